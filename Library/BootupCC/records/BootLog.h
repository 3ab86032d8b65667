// The logging convention of BootAgent (BOOT_LOG, BiosLog and the source
// names) is part of the library's interface, in Library/BootupCCLib.h.
#ifndef BOOTUPCC_BOOT_LOG_H_
#define BOOTUPCC_BOOT_LOG_H_

#include <Library/BootupCCLib.h>
#include <Library/DebugLib.h>

#endif  // BOOTUPCC_BOOT_LOG_H_
