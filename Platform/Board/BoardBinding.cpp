// The firmware's board binding (Library/BoardBindingLib.h), served by the
// active simulated board.
#include <cstdio>
#include <cstdlib>

#include "Board/ActivePlatform.h"
#include "Devices/CpuCore.h"

#include <Library/BoardBindingLib.h>

namespace sim {

// The single ActivePlatform of the process, built on first use; every binding function below
// reaches the simulated board only through its bus, memory, cpu and clock pointers.
ActivePlatform &Active() {
  static ActivePlatform active;
  return active;
}

// With no bus set, a register access ends the process instead of returning a value, since no
// device could answer it.
static MmioBus &Bus() {
  MmioBus *bus = Active().bus;
  if (bus == nullptr) {
    std::fprintf(stderr, "sim: register access with no board active\n");
    std::abort();
  }
  return *bus;
}

}  // namespace sim

// Addresses are cut to 32 bits before they reach the bus, and the 8- and 16-bit reads keep only
// the low bytes of the bus result.
UINT8 MmioRead8(UINTN Address) { return UINT8(sim::Bus().Read(UINT32(Address), 1)); }
UINT16 MmioRead16(UINTN Address) { return UINT16(sim::Bus().Read(UINT32(Address), 2)); }
UINT32 MmioRead32(UINTN Address) { return sim::Bus().Read(UINT32(Address), 4); }
// Each write hands back the value it was given.
UINT8 MmioWrite8(UINTN Address, UINT8 Value) {
  sim::Bus().Write(UINT32(Address), 1, Value);
  return Value;
}
UINT16 MmioWrite16(UINTN Address, UINT16 Value) {
  sim::Bus().Write(UINT32(Address), 2, Value);
  return Value;
}
UINT32 MmioWrite32(UINTN Address, UINT32 Value) {
  sim::Bus().Write(UINT32(Address), 4, Value);
  return Value;
}

// With no memory model set, mapping gives nullptr and PhysMemAddressOf gives 0, so callers see a
// failure rather than a crash.
VOID *PhysMemMap(PHYS_ADDR Address, UINT32 Length) {
  sim::PhysMemory *memory = sim::Active().memory;
  return memory == nullptr ? nullptr : memory->Map(Address, Length);
}

PHYS_ADDR PhysMemAddressOf(CONST VOID *Pointer) {
  sim::PhysMemory *memory = sim::Active().memory;
  return memory == nullptr || Pointer == nullptr ? 0 : memory->AddressOf(Pointer);
}

UINT32 CpuOperation(UINT32 Operation, UINT32 Value, UINT32 Argument) {
  sim::CpuCore *cpu = sim::Active().cpu;
  if (cpu == nullptr) {
    std::fprintf(stderr, "sim: CPU operation with no board active\n");
    std::abort();
  }
  return cpu->Operation(Operation, Value, Argument);
}

// With no clock set, a spin returns at once; otherwise the clock jumps ahead by Iterations times
// kSpinIterationNs in one step, and NoteWait records that span from the start time.
VOID CpuSpinLoop(UINT32 Iterations) {
  sim::VirtualClock *clock = sim::Active().clock;
  if (clock == nullptr) return;
  uint64_t start = clock->NowNs();
  clock->Advance(uint64_t(Iterations) * sim::kSpinIterationNs);
  clock->NoteWait(start, uint64_t(Iterations) * sim::kSpinIterationNs);
}
