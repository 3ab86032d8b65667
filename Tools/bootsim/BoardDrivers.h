// Which firmware drivers a bootsim run loads, in load order: a boot loads
// them all; the storage commands (put, get, ls, rm, health) only those that
// bring "cfcard:" and "ofs1:" up, so that nothing boots.
#pragma once

#include <vector>

#include "Board/BootManager.h"

namespace bootsim {

enum class BoardUse { kBoot, kStorage };

std::vector<sim::DriverImage> DriversFor(BoardUse use);

}  // namespace bootsim
