/*
 * Builds one board per run and lets every input start from the state set-up left. The constructor
 * runs the target's set-up before RecordStartState, so whatever set-up writes becomes the
 * baseline. BeginInput uses the boot flash's per-block program and erase counters to rewrite only
 * the blocks the last input touched. It then copies back the kept memory ranges and clears the
 * UART text and the unowned-register record, which EndInput checks.
 */
#include "FuzzBoard.h"

#include <cstring>

#include "Devices/BootFlash.h"
#include "Devices/ConsoleUart.h"
#include "Devices/FlashAccessProtocol.h"
#include "FuzzConsole.h"

#include <Library/UefiBootServicesTableLib.h>

namespace fuzz {

FuzzBoard::FuzzBoard(SetUp setUp) {
  UefiLibConstructor(nullptr, board_.core.SystemTable());
  DropUncheckedText();
  if (setUp != nullptr) setUp(*this);
  RecordStartState();
}

void FuzzBoard::KeepMemory(uint32_t address, uint32_t length) {
  const uint8_t *host = board_.memory.Map(address, length);
  if (host == nullptr) __builtin_trap();  // a set-up mistake, not a finding
  // The copy is taken at call time, so set-up writes to this range after the call are not part of
  // what BeginInput puts back.
  keptMemory_.push_back(KeptMemory{address, std::vector<uint8_t>(host, host + length)});
}

void FuzzBoard::RecordStartState() {
  sim::BootFlash &flash = *board_.bootFlash;
  flashBlocks_.assign(flash.BlockCount(), std::vector<uint8_t>());
  for (uint32_t block = 0; block < flash.BlockCount(); ++block) {
    const uint8_t *begin = flash.Data() + block * flash.BlockSize();
    const uint8_t *end = begin + flash.BlockSize();
    bool erased = true;
    for (const uint8_t *p = begin; p < end && erased; ++p) erased = *p == 0xFF;
    // An all-0xFF block is stored as an empty vector, which RestoreFlashBlock turns back into a
    // 0xFF fill.
    if (!erased) flashBlocks_[block].assign(begin, end);
  }
  // Zeroing the counters here means set-up's own flash writes are never counted as changes made by
  // an input.
  flash.ResetCounters();
  board_.flashAccess->ClearWriteCalls();
}

void FuzzBoard::RestoreFlashBlock(uint32_t block) {
  sim::BootFlash &flash = *board_.bootFlash;
  uint32_t offset = block * flash.BlockSize();
  const std::vector<uint8_t> &content = flashBlocks_[block];
  if (content.empty()) {
    flash.FillRaw(offset, flash.BlockSize(), 0xFF);
  } else {
    flash.WriteRaw(offset, content.data(), flash.BlockSize());
  }
}

void FuzzBoard::BeginInput() {
  sim::BootFlash &flash = *board_.bootFlash;
  // The flash counts every program and erase per block, so the blocks the
  // last input changed are known without comparing 16 MiB.
  if (flash.Totals().programOps != 0 || flash.Totals().erases != 0) {
    for (uint32_t block = 0; block < flash.BlockCount(); ++block) {
      sim::BootFlashCounters activity = flash.BlockCounters(block);
      if (activity.programOps != 0 || activity.erases != 0) RestoreFlashBlock(block);
    }
    flash.ResetCounters();
  }
  board_.flashAccess->ClearWriteCalls();
  // Each range was mapped successfully in KeepMemory with the same address and length.
  for (KeptMemory &kept : keptMemory_) {
    std::memcpy(board_.memory.Map(kept.address, uint32_t(kept.content.size())), kept.content.data(),
                kept.content.size());
  }
  board_.consoleUart->Clear();
  board_.bus.ClearUnowned();
}

void FuzzBoard::EndInput() {
  if (!board_.bus.Unowned().empty()) __builtin_trap();
}

}  // namespace fuzz
