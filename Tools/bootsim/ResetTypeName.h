// How bootsim names the reset a run ended with.
#pragma once

#include <cstdint>

#include <Uefi/UefiSpec.h>

namespace bootsim {

inline const char *ResetTypeName(uint32_t type) {
  switch (type) {
    case EfiResetCold: return "cold";
    case EfiResetWarm: return "warm";
    case EfiResetShutdown: return "shutdown";
    default: return "platform";
  }
}

}  // namespace bootsim
