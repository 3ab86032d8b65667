// BootFromMfs: the test-mode boot of the package the factory test put on
// the RAM device. It keeps no record but the back count, which stops it
// after three attempts.
#include <Library/BoardBindingLib.h>
#include <Library/DebugLib.h>
#include <Library/FileAccessLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "boot/BootFlow.h"
#include "package/BoardTypeFile.h"
#include "records/BootLog.h"
#include "records/FlashRecFields.h"

#define MFS_SETTLE_MICROSECONDS 10000u
#define MFS_SETTLE_SPIN 8196u
#define MFS_MAX_ATTEMPTS 3u

// Every path through this function returns -1; a full success ends in StartOsImage. The flash back
// count limits the attempts. The package is loaded, its board type is checked and it is applied
// before hand-over.
INT32 BootFromMfs(VOID) {
  gBS->Stall(MFS_SETTLE_MICROSECONDS);
  CpuSpinLoop(MFS_SETTLE_SPIN);
  BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "Bios:Board boot from mfs Start!\n", 0, 0);
  if (BSP_FileCheck(MFS_TEST_PACKAGE) != 0) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "The stWorkingBootFile is not ok!\n", 0, 0);
    return -1;
  }
  // Counts 0, 1 and 2 pass. The count is raised before the file is even opened, so each call that
  // gets past here counts. After three failed calls the count is 3 and the fourth call stops here.
  if (FlashRecGetBackCount() >= MFS_MAX_ATTEMPTS) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\nopen mfs:/itf/mcbzb.cc  3 times %a\n", MFS_TEST_PACKAGE, 0);
    return -1;
  }
  FlashRecIncBackCount();
  SelectPackage(MFS_TEST_PACKAGE);
  INT32 Kind = 0;
  INT32 Descriptor = FileOpen(&Kind, MFS_TEST_PACKAGE, FS_O_RDWR, 0);
  if (Descriptor == -1) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\r\nOpen file UP_ERROR!\n", 0, 0);
    return -1;
  }
  // The descriptor is closed right after the load, whatever its result. ApplyPackage later gets -1
  // as its descriptor.
  INT32 Loaded = LoadBootFile(MFS_TEST_PACKAGE, Kind, Descriptor);
  FileClose(Kind, Descriptor);
  if (Loaded != 0) return -1;
  StatRecord Stat;
  // The size from FileStat is the length both mapped for the board type check and given to
  // ApplyPackage.
  INT32 Result = FileStat(MFS_TEST_PACKAGE, &Stat);
  if (Result != 0) {
    DebugPrint(DEBUG_ERROR, "get file status fail!ret:%x\n", (UINT32)Result);
    return -1;
  }
  CONST VOID *Package = PhysMemMap(PACKAGE_BUFFER_ADDRESS, Stat.ulSize);
  // A failed mapping is reported the same way as a board type the file does not support.
  if (Package == NULL || CheckBoardTypeFile(Package, Stat.ulSize) != 0) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "Board type in File is not supported!\n", 0, 0);
    return -1;
  }
  if (ApplyPackage(PACKAGE_BUFFER_ADDRESS, OS_IMAGE_LOAD_ADDRESS, Stat.ulSize, Kind, -1) != APPLY_PACKAGE_DONE) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "The package file is wrong!\n", 0, 0);
    return -1;
  }
  BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "Bios:Board boot from mfs End!\n", 0, 0);
  SetBiosSoftInfo();
  // The boot log on the card was written during this boot too.
  CloseKvfsForHandOver();
  StartOsImage(OS_IMAGE_LOAD_ADDRESS);
  return -1;
}
