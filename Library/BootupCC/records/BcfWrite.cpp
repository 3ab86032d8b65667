// FlashRecToBcf: the boot record's working set written back as a boot
// configuration file, so that file and record agree again.
#include <Library/BaseLib.h>
#include <Library/BootupCCLib.h>
#include <Library/DebugLib.h>
#include <Library/FileAccessLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "records/BcfParse.h"
#include "records/BootLog.h"
#include "records/FlashRec.h"

// Between a keyword and its value.
#define BCF_VALUE_GAP "    "
#define BCF_LINE_END "\n\r"

// Appends Text to the buffer at *Used, never past its end.
static VOID BcfAppend(CHAR8 *Buffer, UINTN *Used, CONST CHAR8 *Text, UINTN Length) {
  if (Length > BCF_FILE_SIZE - *Used) Length = BCF_FILE_SIZE - *Used;
  InternalCopyMem(Buffer + *Used, Text, Length);
  *Used += Length;
}

static VOID BcfFormat(CONST BOOT_FILE_SET *Working, CHAR8 *Buffer) {
  UINTN Used = 0;
  for (UINT32 Index = 0; Index < BCF_KEYWORD_COUNT; Index++) {
    CONST BCF_KEYWORD *Keyword = &mBcfKeywords[Index];
    CONST CHAR8 *Value = (CONST CHAR8 *)Working + Keyword->ulFieldOffset;
    BcfAppend(Buffer, &Used, Keyword->szKeyword, AsciiStrLen(Keyword->szKeyword));
    BcfAppend(Buffer, &Used, BCF_VALUE_GAP, sizeof(BCF_VALUE_GAP) - 1);
    BcfAppend(Buffer, &Used, Value, AsciiStrnLen(Value, BOOT_PATH_SIZE - 1));
    BcfAppend(Buffer, &Used, BCF_LINE_END, sizeof(BCF_LINE_END) - 1);
  }
}

VOID FlashRecToBcf(INT32 FileKind, INT32 Descriptor) {
  if (Descriptor == -1) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\n\rIn FlashRecToBcf() fd parameter is incorrect!", 0, 0);
    return;
  }
  CHAR8 *Buffer = NULL;
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, BCF_FILE_SIZE, (VOID **)&Buffer))) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\n\rCannot malloc memory!", 0, 0);
    return;
  }
  InternalSetMem(Buffer, BCF_FILE_SIZE, 0);
  FlashRec Record;
  InternalSetMem(&Record, sizeof(Record), 0);
  // A first configuration writes the empty default; a flash that could not
  // be read says nothing about the record, and the operator's file stays.
  INT32 Got = FlashRecGet(&Record);
  if (Got != 0 && Got != -1) {
    DebugPrint(DEBUG_ERROR, "Read flash rec error %d !\n", Got);
  } else {
    BcfFormat(&Record.stWorkingBootFile, Buffer);
    INT32 Written = FileWrite(FileKind, Descriptor, Buffer, BCF_FILE_SIZE);
    if (Written < 0) DebugPrint(DEBUG_ERROR, "Write File failed!ret:%x\n", Written);
  }
  gBS->FreePool(Buffer);
}
