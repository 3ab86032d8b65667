// The eight tffs driver protocol entries: thin wrappers over the I/O system.
#include "TffsProtocol.h"

#include <Library/IoSystemLib.h>
#include <Library/UefiBootServicesTableLib.h>

// Each entry ignores This and forwards its arguments unchanged, so results and error words are
// those of the I/O system.
static INT32 EFIAPI TffsCreat(TFFS_DRIVER_PROTOCOL *This, CONST CHAR8 *Path, INT32 Flags) {
  return IosCreat(Path, Flags);
}

static INT32 EFIAPI TffsOpen(TFFS_DRIVER_PROTOCOL *This, CONST CHAR8 *Path, INT32 Flags, INT32 Mode) {
  return IosOpen(Path, Flags, Mode);
}

static INT32 EFIAPI TffsWrite(TFFS_DRIVER_PROTOCOL *This, INT32 Descriptor, CONST VOID *Buffer, UINT32 Length) {
  return IosWrite(Descriptor, Buffer, Length);
}

static INT32 EFIAPI TffsRead(TFFS_DRIVER_PROTOCOL *This, INT32 Descriptor, VOID *Buffer, UINT32 Length) {
  return IosRead(Descriptor, Buffer, Length);
}

static INT32 EFIAPI TffsLseek(TFFS_DRIVER_PROTOCOL *This, INT32 Descriptor, INT32 Offset, INT32 Whence) {
  return IosLseek(Descriptor, Offset, Whence);
}

static INT32 EFIAPI TffsClose(TFFS_DRIVER_PROTOCOL *This, INT32 Descriptor) { return IosClose(Descriptor); }

static INT32 EFIAPI TffsRemove(TFFS_DRIVER_PROTOCOL *This, CONST CHAR8 *Path) { return IosRemove(Path); }

static INT32 EFIAPI TffsIoctl(TFFS_DRIVER_PROTOCOL *This, INT32 Descriptor, INT32 Function, INTN Argument) {
  return IosIoctl(Descriptor, Function, Argument);
}

// The initializer follows the protocol's field order, from create through ioctl.
static TFFS_DRIVER_PROTOCOL mTffsDriverProtocol = {TffsCreat, TffsOpen,  TffsWrite,  TffsRead,
                                              TffsLseek, TffsClose, TffsRemove, TffsIoctl};

// Every caller gets the same static instance, not a copy.
TFFS_DRIVER_PROTOCOL *TffsDriverProtocolInstance(VOID) { return &mTffsDriverProtocol; }

// The static instance is installed on *Handle. Following UEFI, a *Handle of NULL gets a new
// handle. A NULL Handle pointer is refused before boot services are called.
EFI_STATUS TffsDriverProtocolInstall(EFI_HANDLE *Handle) {
  if (Handle == NULL) return EFI_INVALID_PARAMETER;
  return gBS->InstallProtocolInterface(Handle, &gTffsDriverProtocolGuid, EFI_NATIVE_INTERFACE, &mTffsDriverProtocol);
}
