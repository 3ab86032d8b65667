// The board control register bank at 0x50000000, held by the FPGA's logic
// (see Fpga.h): register n is the upper byte of the 16-bit word at
// 0x50000000 + 2n, so a 16-bit write of v << 8 sets it and a 16-bit read
// returns it in bits 8-15. The lower byte of each word reads 0 and ignores
// writes. Without logic every byte reads 0xFF.
#pragma once

#include <cstdint>

#include "Devices/Fpga/Fpga.h"
#include "Mmio/MmioBus.h"

namespace sim {

constexpr uint32_t kBoardControlBase = 0x50000000u;
constexpr uint32_t kBoardControlSize = 2 * Fpga::kRegisterCount;

class FpgaRegisterBank : public MmioDevice {
 public:
  explicit FpgaRegisterBank(Fpga &fpga) : fpga_(fpga) {}

  uint32_t Read(uint32_t offset, unsigned width) override;
  void Write(uint32_t offset, unsigned width, uint32_t value) override;

 private:
  Fpga &fpga_;
};

}  // namespace sim
