/*
 * Looks up the kvfs or tffs driver protocol through boot services and fills a FILE_PROTOCOL with
 * the one Kind asks for, leaving the other pointer NULL.
 */
#include "FileProtocols.h"

#include <Library/DebugLib.h>
#include <Library/FileAccessLib.h>
#include <Library/UefiBootServicesTableLib.h>

static VOID *FileLocate(EFI_GUID *Guid) {
  VOID *Interface = NULL;
  // Without boot services, or when LocateProtocol fails, the result is NULL and never a stale
  // Interface.
  if (gBS == NULL || EFI_ERROR(gBS->LocateProtocol(Guid, NULL, &Interface))) return NULL;
  return Interface;
}

KVFS_DRIVER_PROTOCOL *FileLocateKvfs(VOID) { return (KVFS_DRIVER_PROTOCOL *)FileLocate(&gKvfsDriverProtocolGuid); }

TFFS_DRIVER_PROTOCOL *FileLocateTffs(VOID) { return (TFFS_DRIVER_PROTOCOL *)FileLocate(&gTffsDriverProtocolGuid); }

BOOLEAN FileProtocolLocate(INT32 Kind, CONST CHAR8 *Missing, UINT32 Line, FILE_PROTOCOL *Protocol) {
  Protocol->Kvfs = Kind == FS_KIND_KVFS ? FileLocateKvfs() : NULL;
  // Any Kind other than FS_KIND_KVFS is treated as tffs.
  Protocol->Tffs = Kind == FS_KIND_KVFS ? NULL : FileLocateTffs();
  if (Protocol->Kvfs != NULL || Protocol->Tffs != NULL) return TRUE;
  // Missing is the format string and Line its only argument, so a format without a %d just ignores
  // Line.
  DebugPrint(DEBUG_ERROR, Missing, Line);
  return FALSE;
}
