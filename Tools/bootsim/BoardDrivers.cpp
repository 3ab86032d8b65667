#include "BoardDrivers.h"

#include <Driver/BootAgentEntry.h>
#include <Driver/FpgaLoadEntry.h>
#include <Driver/NandCtlEntry.h>
#include <Driver/StorageInitEntry.h>

namespace bootsim {

std::vector<sim::DriverImage> DriversFor(BoardUse use) {
  // StorageInit mounts the card over NandCtl's page device; BootAgent finds
  // both file systems and the FPGA loader installed.
  std::vector<sim::DriverImage> drivers = {{"NandCtl", NandCtlEntryPoint}, {"StorageInit", StorageInitEntryPoint}};
  if (use == BoardUse::kBoot) {
    drivers.push_back({"FpgaLoad", FpgaLoadEntryPoint});
    drivers.push_back({"BootAgent", BootAgentEntryPoint});
  }
  return drivers;
}

}  // namespace bootsim
