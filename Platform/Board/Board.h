// One simulated board: clock, memory, register bus, firmware core and the
// device models, with its persistent state in a board directory (boot flash
// image, settings; later the NAND image and the files of "ofs1:").
#pragma once

#include <memory>
#include <string>

#include "Board/BoardSettings.h"
#include "Core/FirmwareCore.h"
#include "Core/VirtualClock.h"
#include "Memory/PhysMemory.h"
#include "Mmio/MmioBus.h"

namespace sim {

class ConsoleUart;
class OamUart;
class SysCtrl;
class BootFlash;
class FlashAccessProtocol;
class NandChip;
class NandController;
class BoardIdRegister;
class DdrErrorCounter;
class Ofs1Folder;
class FreeRunningCounter;
class GpioBank;
class StatusLeds;
class SpiController;
class Fpga;
class FpgaRegisterBank;
class FpgaErrorRegisters;
class BoardSlotRegister;
class SimNetwork;
class CpuCore;
class RegisterBlock;
class BoardTime;
class I2cController;
class BcdClockChip;
class InterruptController;
class SysTimerBlock;

// Addresses of the memory console log the first-stage boot code leaves.
constexpr uint32_t kMemLogDescriptorPointer = 0x2FF00094u;
constexpr uint32_t kMemLogMagicWord = 0x2FF00098u;
constexpr uint32_t kMemLogMagic = 0x6789FEEDu;
constexpr uint32_t kMemLogDescriptor = 0x2FF00100u;
constexpr uint32_t kMemLogBuffer = 0x2FF10000u;

class Board {
 public:
  // An empty directory name makes a board that lives in memory only.
  explicit Board(const std::string &directory = "", const BoardSettings &settings = BoardSettings());
  ~Board();
  Board(const Board &) = delete;
  Board &operator=(const Board &) = delete;

  // What a warm reset does to the devices: the system-on-chip's blocks
  // (SPI controller, GPIO banks) return to their reset state; the FPGA keeps
  // its logic and registers, and board RAM (memory: the result words, the
  // shared area, the image areas) its content. Only a new Board (a
  // power-on) clears the FPGA and starts with RAM zero-filled.
  void WarmReset();

  // Makes this the board the firmware's accessors and tables reach.
  void Activate();
  void Deactivate();

  // What the first-stage boot code does before the drivers run: leaves a
  // memory console log of the given capacity (0: no log).
  void PrepareMemoryConsoleLog(uint32_t capacity);
  std::string MemoryConsoleLogText();

  const std::string &Directory() const { return directory_; }
  const BoardSettings &Settings() const { return settings_; }

  VirtualClock clock;
  PhysMemory memory;
  MmioBus bus{clock};
  FirmwareCore core{clock};
  std::unique_ptr<ConsoleUart> consoleUart;
  std::unique_ptr<OamUart> oamUart;
  std::unique_ptr<SysCtrl> sysCtrl;
  std::unique_ptr<BootFlash> bootFlash;
  std::unique_ptr<FlashAccessProtocol> flashAccess;
  std::unique_ptr<NandChip> nandChip;  // chip type from settings.nandDeviceCode
  std::unique_ptr<NandController> nandController;
  std::unique_ptr<BoardIdRegister> boardId;  // from settings.boardId
  std::unique_ptr<DdrErrorCounter> ddrErrors;  // the DDR controller's error counter
  std::unique_ptr<Ofs1Folder> ofs1;  // files of "ofs1:": folder kOfs1Folder, or a temporary one
  std::unique_ptr<FreeRunningCounter> counter;  // at the rate of sysCtrl's counter clock register
  std::unique_ptr<GpioBank> gpioA;  // lines 0-31: FPGA program line 7, DONE line 6
  std::unique_ptr<StatusLeds> statusLeds;  // the two status LEDs on bank A's lines 25-28
  std::unique_ptr<GpioBank> gpioB;  // lines 32-63: inputs are settings.straps
  std::unique_ptr<GpioBank> gpioC;  // lines 64 and above
  std::unique_ptr<SpiController> spi;  // the FPGA on select line 0
  std::unique_ptr<Fpga> fpga;  // unconfigured at power-on
  std::unique_ptr<FpgaRegisterBank> boardControl;  // the FPGA's register bank at 0x50000000
  std::unique_ptr<FpgaErrorRegisters> fpgaErrors;
  std::unique_ptr<BoardSlotRegister> boardSlot;
  std::unique_ptr<SimNetwork> network;  // NICs and the TCP4/IP4 stack, from settings.net
  std::unique_ptr<CpuCore> cpu;  // the hand-over's processor state; new at every reset
  std::unique_ptr<RegisterBlock> geController;         // Ethernet transmit/receive enables
  std::unique_ptr<RegisterBlock> interruptRegisters;   // the interrupt controller's words the hand-over clears
  std::unique_ptr<BoardTime> time;      // the time of day, from settings.clock (kept in clock.txt)
  std::unique_ptr<I2cController> i2c0;  // bus 0: the clock chip
  std::unique_ptr<I2cController> i2c1;  // bus 1: nothing fitted
  // The RTC chip (hardware version 9 and above) or the register-mapped
  // clock, on bus 0.
  std::unique_ptr<BcdClockChip> clockChip;
  std::unique_ptr<InterruptController> interruptController;  // published as the interrupt controller protocol
  std::unique_ptr<SysTimerBlock> sysTimer;  // the tick timer at 0x20009000, source 40

 private:
  void MapFpgaPath();
  void MapClock();
  void MapHandOverPath();

  std::string directory_;
  BoardSettings settings_;
  bool active_ = false;
};

// The board registers the hand-over to the operating system writes.
bool IsHandOverRegister(uint32_t address);

// File names inside a board directory.
constexpr const char *kBoardSettingsFile = "board.txt";
constexpr const char *kBootFlashFile = "bootflash.bin";
constexpr const char *kNandImageFile = "nand.img";
constexpr const char *kOfs1Folder = "ofs1";
constexpr const char *kBoardClockFile = "clock.txt";

}  // namespace sim
