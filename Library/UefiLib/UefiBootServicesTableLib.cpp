#include <Library/UefiBootServicesTableLib.h>

EFI_SYSTEM_TABLE *gST = NULL;
EFI_BOOT_SERVICES *gBS = NULL;
EFI_RUNTIME_SERVICES *gRT = NULL;
VOID *gHobList = NULL;

// The HOB list's configuration table entry. Firmware orders its tables as
// it likes, so the entry is found by its GUID, never by its place.
static CONST EFI_GUID mHobListGuid = {0x7739F24C, 0x93D7, 0x11D4, {0x9A, 0x3A, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};

static BOOLEAN IsHobListGuid(CONST EFI_GUID *Guid) {
  CONST UINT8 *A = (CONST UINT8 *)Guid;
  CONST UINT8 *B = (CONST UINT8 *)&mHobListGuid;
  for (UINTN Index = 0; Index < sizeof(EFI_GUID); Index++) {
    if (A[Index] != B[Index]) return FALSE;
  }
  return TRUE;
}

EFI_STATUS UefiLibConstructor(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  gST = SystemTable;
  gBS = SystemTable->BootServices;
  gRT = SystemTable->RuntimeServices;
  gHobList = NULL;
  for (UINTN Index = 0; Index < SystemTable->NumberOfTableEntries; Index++) {
    if (IsHobListGuid(&SystemTable->ConfigurationTable[Index].VendorGuid)) {
      gHobList = SystemTable->ConfigurationTable[Index].VendorTable;
    }
  }
  return EFI_SUCCESS;
}

VOID UefiLibDestructor(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {}
