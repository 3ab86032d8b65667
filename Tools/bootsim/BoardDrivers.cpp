#include "BoardDrivers.h"

#include <Driver/BootAgentEntry.h>
#include <Driver/FpgaLoadEntry.h>
#include <Driver/NandCtlEntry.h>
#include <Driver/StorageInitEntry.h>
#include <Driver/SysTimerEntry.h>

namespace bootsim {

std::vector<sim::DriverImage> DriversFor(BoardUse use) {
  // StorageInit mounts the card over NandCtl's page device; BootAgent finds
  // both file systems and the FPGA loader installed. A boot runs on the
  // periodic tick, so SysTimer comes first, as the core loads its
  // architectural drivers before the others.
  std::vector<sim::DriverImage> drivers;
  if (use == BoardUse::kBoot) drivers.push_back({"SysTimer", SysTimerEntryPoint});
  drivers.push_back({"NandCtl", NandCtlEntryPoint});
  drivers.push_back({"StorageInit", StorageInitEntryPoint});
  if (use == BoardUse::kBoot) {
    drivers.push_back({"FpgaLoad", FpgaLoadEntryPoint});
    drivers.push_back({"BootAgent", BootAgentEntryPoint});
  }
  return drivers;
}

}  // namespace bootsim
