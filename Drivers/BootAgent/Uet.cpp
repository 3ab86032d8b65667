// The boot protocol UET and its installation on the driver's image handle.
#include <Library/BootupCCLib.h>
#include <Library/DebugLib.h>
#include <Library/NetLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/FlashAccess.h>

#include "BootAgent.h"

EFI_STATUS InitializeUET(BOOT_AGENT_INSTANCE *Instance) {
  // Test mode is settled before the protocol is installed, so no caller that finds UET can reach
  // UetRunBoot before DetectTestMode has run for this load.
  DetectTestMode();
  EFI_STATUS Status = gBS->InstallProtocolInterface(&Instance->ImageHandle, &gUetProtocolGuid, EFI_NATIVE_INTERFACE,
                                                    &Instance->stUet);
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_ERROR, "Status=%r\n", Status);
    DebugPrint(DEBUG_ERROR, "[InitializeUET:]InstallMultipleProtocolInterfaces Error !\n");
    return Status;
  }
  return EFI_SUCCESS;
}

// The product-family flag word. It is compared as the word 0xABCD1234 but
// written as the bytes AB CD 12 34, so it never matches and is rewritten at
// every call; a reader outside this firmware may rely on those bytes.
static VOID UpdateKrFlagWord(VOID) {
  static CONST UINT8 FlagBytes[4] = {0xAB, 0xCD, 0x12, 0x34};
  DebugPrint(DEBUG_ERROR, "\r\ndwKrFlgAddr = %x\n", FLASH_MAPPED_BASE + KR_FLAG_WORD_OFFSET);
  FLASH_ACCESS_PROTOCOL *Flash = NULL;
  EFI_STATUS Status = gBS->LocateProtocol(&gFlashAccessProtocolGuid, NULL, (VOID **)&Flash);
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_ERROR, "Status=%r\n", Status);
    return;
  }
  UINT32 Word = 0;
  Status = Flash->Read(Flash, KR_FLAG_WORD_OFFSET, &Word, sizeof(Word));
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_ERROR, "Status=%r\n", Status);
    return;
  }
  if (Word == KR_FLAG_EXPECTED) return;
  UINT8 Bytes[4] = {FlagBytes[0], FlagBytes[1], FlagBytes[2], FlagBytes[3]};
  Status = Flash->Write(Flash, KR_FLAG_WORD_OFFSET, Bytes, sizeof(Bytes));
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_ERROR, "Flash Write Error,Status=%r\n", Status);
  }
}

EFI_STATUS EFIAPI UetRunBoot(UET_PROTOCOL *This) {
  EFI_STATUS Status = EFI_SUCCESS;

  // The flag word is checked, and rewritten if needed, before anything else on every call,
  // whatever the mode.
  UpdateKrFlagWord();

  if (gTestMode == 1) {
    // Address setup is skipped only when gSkipTestNetConfig is 1. If it fails, the call returns
    // before the boot flow and before the test-boot word is checked.
    if (gSkipTestNetConfig != 1) {
      Status = NetConfigureBoardAddress();
      if (EFI_ERROR(Status)) {
        DebugPrint(DEBUG_ERROR, "Status=%r\n", Status);
        return Status;
      }
    }
    // This is retried every 500 delay units until MaintainExtBios returns 0, and nothing else ends
    // the loop.
    while (MaintainExtBios() != 0) {
      DelayUnits(500);
    }
  }

  if (gSkipBootFlow == 0) {
    // Status is not an error here, because the only failure path returned above.
    DebugPrint(DEBUG_ERROR, "Status=%r\n", Status);
    BootMain();
  }

  // This is checked after the boot flow. A word holding TEST_MODE_MAGIC is set to all ones, so it
  // acts once, and gTestMode is 1 for the next call. A failed write is only printed and leaves the
  // magic for the next call.
  if (ReadMappedFlashWord(TEST_BOOT_WORD_OFFSET) == TEST_MODE_MAGIC) {
    WriteFlashWord(TEST_BOOT_WORD_OFFSET, 0xFFFFFFFFu);
    gTestMode = 1;
  }

  DebugPrint(DEBUG_ERROR, " -> BIOS BSP: Running Mode\n");
  return Status;
}

EFI_STATUS EFIAPI UetSetTestParameters(UET_PROTOCOL *This, CHAR8 *HostAddress, CHAR8 *Directory, CHAR8 *FileName) {
  return SaveTestParameters(HostAddress, Directory, FileName);
}

// UpgradeSoft's integer result is passed on unchanged as the status.
EFI_STATUS EFIAPI UetDownloadSoftwareList(UET_PROTOCOL *This) { return (EFI_STATUS)UpgradeSoft(); }
