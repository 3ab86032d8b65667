/*
 * Builds one simulated board. The constructor creates the device models and maps each onto the
 * register bus at its base. Three helpers wire the FPGA, hand-over and clock paths. The board then
 * activates itself and installs the flash access, ofs1 file device and interrupt controller
 * protocols before the network. Activate publishes its clock, bus, memory and processor through
 * Active(); WarmReset replaces the processor and resets the chip's own blocks while RAM and FPGA
 * state persist. The memory console log helpers write and read a descriptor and buffer at fixed
 * addresses.
 */
#include "Board/Board.h"

#include <stdexcept>

#include "Board/ActivePlatform.h"
#include "Board/BoardDirectory.h"
#include "Board/BoardTime.h"
#include "Board/HardwareVersion.h"
#include "Devices/BoardIdRegister.h"
#include "Devices/BoardSlotRegister.h"
#include "Devices/CpuCore.h"
#include "Devices/RegisterBlock.h"
#include "Devices/DdrErrorCounter.h"
#include "Devices/Fpga/Fpga.h"
#include "Devices/Fpga/FpgaErrorRegisters.h"
#include "Devices/Fpga/FpgaRegisterBank.h"
#include "Devices/FreeRunningCounter.h"
#include "Devices/GpioBank.h"
#include "Devices/I2c/BcdClockChip.h"
#include "Devices/I2c/I2cController.h"
#include "Devices/InterruptController.h"
#include "Devices/StatusLeds.h"
#include "Devices/SysTimerBlock.h"
#include "Devices/SpiController.h"
#include "Devices/BootFlash.h"
#include "Devices/ConsoleUart.h"
#include "Devices/FlashAccessProtocol.h"
#include "Devices/Nand/NandChip.h"
#include "Devices/Nand/NandController.h"
#include "Devices/OamUart.h"
#include "FileSystems/Ofs1Folder.h"
#include "Net/SimNetwork.h"
#include "Devices/SysCtrl.h"

namespace sim {
namespace {

// The count applies only to EchoFirst and FailFirst; None and EchoAll ignore it.
void ApplyPlug(const OamPlugSetting &setting, LoopbackPlug &plug) {
  switch (setting.kind) {
    case OamPlugKind::None: plug.SetNone(); break;
    case OamPlugKind::EchoAll: plug.SetEchoAll(); break;
    case OamPlugKind::EchoFirst: plug.SetEchoFirst(setting.count); break;
    case OamPlugKind::FailFirst: plug.SetFailFirstBursts(setting.count); break;
  }
}

}  // namespace

Board::Board(const std::string &directory, const BoardSettings &settings)
    : directory_(directory), settings_(settings) {
  consoleUart = std::make_unique<ConsoleUart>();
  oamUart = std::make_unique<OamUart>(clock);
  sysCtrl = std::make_unique<SysCtrl>();
  // An empty directory gives an empty path, so the flash has no backing file. The window is mapped
  // into memory so that physical-memory reads reach the flash contents.
  bootFlash = std::make_unique<BootFlash>(clock, directory.empty() ? "" : BoardFilePath(directory, kBootFlashFile));
  bootFlash->MapWindow(memory);
  // The protocol wraps bootFlash by reference, so it is built after the flash and destroyed with
  // the board.
  flashAccess = std::make_unique<FlashAccessProtocol>(*bootFlash);

  bus.Map("console UART", ConsoleUart::kBase, ConsoleUart::kSize, consoleUart.get());
  bus.Map("OAM UART", kOamUartBase, kOamUartSize, oamUart.get());
  bus.Map("system control", kSysCtrlBase, kSysCtrlSize, sysCtrl.get());
  // The NAND geometry is chosen from the device code in the settings.
  nandChip = std::make_unique<NandChip>(clock, NandGeometry::ForDeviceCode(settings_.nandDeviceCode),
                                        directory.empty() ? "" : BoardFilePath(directory, kNandImageFile));
  nandController = std::make_unique<NandController>(*nandChip);
  nandController->Map(bus);
  boardId = std::make_unique<BoardIdRegister>(settings_.boardId);
  bus.Map("board ID", kBoardIdRegisterBase, kBoardIdRegisterSize, boardId.get());
  ddrErrors = std::make_unique<DdrErrorCounter>();
  bus.Map("DDR error counter", kDdrErrorCounterBase, kDdrErrorCounterSize, ddrErrors.get());
  // This runs after oamUart exists, because it configures that UART's loopback plug.
  ApplyPlug(settings_.oamPlug, oamUart->Plug());
  MapFpgaPath();
  MapHandOverPath();
  // MapClock creates time, which the ofs1 lambda below and the clock chip dereference whenever
  // they are called.
  MapClock();
  // "ofs1:" time stamps come from the board's time, as the clock chip's do.
  ofs1 = std::make_unique<Ofs1Folder>(directory.empty() ? "" : BoardFilePath(directory, kOfs1Folder),
                                      [this] { return time->NowSeconds(); });

  // Activation comes after MapHandOverPath has made the processor, so Active() gets a non-null
  // cpu. It also comes before any protocol install, so the installs run with this board's core
  // activated.
  Activate();
  // Protocols the platform firmware provides before any driver loads.
  EFI_HANDLE flashHandle = nullptr;
  EFI_STATUS status = core.BootServices()->InstallProtocolInterface(&flashHandle, &gFlashAccessProtocolGuid,
                                                                     EFI_NATIVE_INTERFACE, flashAccess->Interface());
  // A failed install throws out of the constructor and ends the board's construction.
  if (EFI_ERROR(status)) throw std::runtime_error("cannot install the flash access protocol");
  EFI_HANDLE ofs1Handle = nullptr;
  status = core.BootServices()->InstallProtocolInterface(&ofs1Handle, &gBoardFileDeviceProtocolGuid,
                                                         EFI_NATIVE_INTERFACE, ofs1->Protocol());
  if (EFI_ERROR(status)) throw std::runtime_error("cannot install the ofs1 file device");
  // The interrupt controller is created after activation. sysTimer needs both it and core, so it
  // must follow.
  interruptController = std::make_unique<InterruptController>(clock);
  EFI_HANDLE interruptHandle = nullptr;
  status = core.BootServices()->InstallProtocolInterface(&interruptHandle, &gInterruptControllerProtocolGuid,
                                                         EFI_NATIVE_INTERFACE, interruptController->Interface());
  if (EFI_ERROR(status)) throw std::runtime_error("cannot install the interrupt controller protocol");
  sysTimer = std::make_unique<SysTimerBlock>(core, *interruptController);
  bus.Map("system timer", kSysTimerBase, kSysTimerSize, sysTimer.get());
  network = std::make_unique<SimNetwork>(clock, core, settings_.net);
  network->Install();
}

// The FPGA and what the firmware reaches it through: SPI controller, GPIO
// lines, register bank, error registers, straps, slot word and the
// free-running counter its waits use.
void Board::MapFpgaPath() {
  counter = std::make_unique<FreeRunningCounter>(clock, *sysCtrl, bus);
  bus.Map("free-running counter", kFreeRunningCounterBase, kFreeRunningCounterSize, counter.get());
  fpga = std::make_unique<Fpga>();
  spi = std::make_unique<SpiController>(clock);
  spi->ConnectSlave(kFpgaSpiSelectLine, fpga.get());
  bus.Map("SPI controller", kSpiControllerBase, kSpiControllerSize, spi.get());
  gpioA = std::make_unique<GpioBank>("GPIO bank A");
  // The PROGRAM line reads high from its external pull until firmware drives it, and each level
  // change is forwarded to the FPGA.
  gpioA->SetExternalLevels(1u << kFpgaProgramLine);  // pulled high on the board
  // DONE is read from the FPGA at each read, so it follows configuration as it happens.
  gpioA->ConnectInput(kFpgaDoneLine, "the FPGA's DONE", [this] { return fpga->DoneLine(); });
  gpioA->OnLevelChange(kFpgaProgramLine, [this](bool high) { fpga->SetProgramLine(high); });
  statusLeds = std::make_unique<StatusLeds>(*gpioA, clock);
  gpioB = std::make_unique<GpioBank>("GPIO bank B");
  // The strap settings appear as bank B's external input levels, which HardwareVersionOf also
  // takes in MapClock.
  gpioB->SetExternalLevels(settings_.straps);
  gpioC = std::make_unique<GpioBank>("GPIO bank C");
  bus.Map("GPIO bank A", kGpioBankABase, kGpioBankSize, gpioA.get());
  bus.Map("GPIO bank B", kGpioBankBBase, kGpioBankSize, gpioB.get());
  bus.Map("GPIO bank C", kGpioBankCBase, kGpioBankSize, gpioC.get());
  boardControl = std::make_unique<FpgaRegisterBank>(*fpga);
  bus.Map("board control registers", kBoardControlBase, kBoardControlSize, boardControl.get());
  fpgaErrors = std::make_unique<FpgaErrorRegisters>(clock);
  bus.Map("FPGA error registers", kFpgaErrorRegistersBase, kFpgaErrorRegistersSize, fpgaErrors.get());
  boardSlot = std::make_unique<BoardSlotRegister>();
  bus.Map("board slot word", kBoardSlotRegisterBase, kBoardSlotRegisterSize, boardSlot.get());
}

// What the hand-over to the operating system touches: the processor, the
// Ethernet controller and the interrupt controller. The hand-over's
// register writes are recorded in the processor's sequence.
void Board::MapHandOverPath() {
  cpu = std::make_unique<CpuCore>(clock);
  geController = std::make_unique<RegisterBlock>(kGeControllerSize);
  geController->SetWord(kGeTxRxEnableOffset, 0x6u);  // transmit and receive on
  bus.Map("GE controller", kGeControllerBase, kGeControllerSize, geController.get());
  interruptRegisters = std::make_unique<RegisterBlock>(kInterruptControllerSize);
  bus.Map("interrupt controller", kInterruptControllerBase, kInterruptControllerSize, interruptRegisters.get());
  // Every bus write passes through this observer, but only exact hand-over addresses are recorded.
  // The lambda reads the cpu member, so after WarmReset writes go to the new processor.
  bus.SetWriteObserver([this](uint32_t address, unsigned, uint32_t value) {
    if (IsHandOverRegister(address)) cpu->RecordRegisterWrite(address, value);
  });
}

// Matches whole word addresses only; a write to any other offset in the same blocks is not
// recorded.
bool IsHandOverRegister(uint32_t address) {
  switch (address) {
    case kGeControllerBase + kGeTxRxEnableOffset:
    case 0x20000068u:
    case 0x20000070u:
    case 0x2000006Cu:
    case 0x2000C008u:
    case 0x2000CC00u:
      return true;
    default:
      return false;
  }
}

// The time of day and the clock chip this board's hardware version carries.
void Board::MapClock() {
  time = std::make_unique<BoardTime>(clock, settings_.clock,
                                     directory_.empty() ? "" : BoardFilePath(directory_, kBoardClockFile));
  i2c0 = std::make_unique<I2cController>(clock);
  i2c1 = std::make_unique<I2cController>(clock);
  bus.Map("I2C bus 0", kI2cBus0Base, kI2cControllerSize, i2c0.get());
  bus.Map("I2C bus 1", kI2cBus1Base, kI2cControllerSize, i2c1.get());
  // The hardware version from board ID and straps picks the chip: at kFirstRtcChipVersion or above
  // it is the RTC chip, below it the register clock.
  BcdClockChip::Kind kind = HardwareVersionOf(settings_.boardId, settings_.straps) >= kFirstRtcChipVersion
                                ? BcdClockChip::Kind::RtcChip
                                : BcdClockChip::Kind::RegisterClock;
  // The chip reads time through BoardTime on every call, so it follows the board's time rather
  // than keeping its own.
  clockChip = std::make_unique<BcdClockChip>(kind, [this] { return time->NowNs(); });
  i2c0->Attach(clockChip->Address(), clockChip.get());
}

void Board::WarmReset() {
  // The new processor drops every hand-over write recorded so far. Active() is updated only while
  // this board is active, because otherwise it belongs to another board.
  cpu = std::make_unique<CpuCore>(clock);
  if (active_) Active().cpu = cpu.get();
  // This restores the GE enable word to the value set in MapHandOverPath; the rest of the block
  // keeps its words.
  geController->SetWord(kGeTxRxEnableOffset, 0x6u);
  spi->Reset();
  gpioA->Reset();
  gpioB->Reset();
  gpioC->Reset();
  // The FPGA's warm reset leaves it configured, unlike a new Board.
  fpga->WarmReset();
}

Board::~Board() {
  // Time is saved first, while every member is still alive; then the board leaves Active() and
  // unmaps the flash window.
  time->Save();  // power-off: the board keeps its time
  Deactivate();
  bootFlash->UnmapWindow();
}

void Board::Activate() {
  ActivePlatform &active = Active();
  active.clock = &clock;
  active.bus = &bus;
  active.memory = &memory;
  active.cpu = cpu.get();
  core.Activate();
  active_ = true;
}

void Board::Deactivate() {
  if (!active_) return;
  ActivePlatform &active = Active();
  // Active() is cleared only if it still refers to this board's bus, so a board activated later
  // stays published.
  if (active.bus == &bus) active = ActivePlatform();
  active_ = false;
}

void Board::PrepareMemoryConsoleLog(uint32_t capacity) {
  // Zeroing the magic word alone is enough for MemoryConsoleLogText to report no log.
  if (capacity == 0) {
    memory.Write32(kMemLogMagicWord, 0);
    return;
  }
  // The record size counts a 16-byte header before the text. For example, a capacity of 0x1000
  // stores 0x1010, and the text starts at kMemLogBuffer + 0x10.
  memory.Write32(kMemLogDescriptor + 0x10, capacity + 16);  // total size of the buffer record
  memory.Write32(kMemLogDescriptor + 0x14, 1);              // enabled
  memory.Write32(kMemLogDescriptor + 0x18, kMemLogBuffer);
  memory.Write32(kMemLogBuffer + 4, 0);  // overflow count
  memory.Write32(kMemLogBuffer + 8, 0);  // used length
  memory.Write32(kMemLogDescriptorPointer, kMemLogDescriptor);
  // The magic is written last, after the descriptor and its pointer are in place.
  memory.Write32(kMemLogMagicWord, kMemLogMagic);
}

std::string Board::MemoryConsoleLogText() {
  // The used length at buffer + 8 sets how many bytes are read from buffer + 0x10. If that span
  // cannot be mapped, the result is empty.
  if (memory.Read32(kMemLogMagicWord) != kMemLogMagic) return "";
  uint32_t used = memory.Read32(kMemLogBuffer + 8);
  const uint8_t *text = memory.Map(kMemLogBuffer + 0x10, used);
  return text == nullptr ? "" : std::string(reinterpret_cast<const char *>(text), used);
}

}  // namespace sim
