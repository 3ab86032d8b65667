// MaintainExtBios: the factory test download. The flash ExtBios is
// repaired and brought in line with the test host's, then the model's test
// files are fetched to "mfs:" and the test logic is loaded.
#include <Library/BaseLib.h>
#include <Library/BoardDevicesLib.h>
#include <Library/BootupCCLib.h>
#include <Library/FileAccessLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "NameList.h"
#include "NetState.h"

#define TEST_EXT_BIOS_NAME "extbios.qbx"
#define TEST_EXT_BIOS_LOCAL "mfs:/extbios.qbx"
#define TEST_LIST_NAME "list.txt"
#define TEST_LIST_LOCAL "mfs:/list.txt"
#define TEST_LOCAL_PREFIX "mfs:/"
#define TEST_LOGIC_1452 "mfs:/and2mcba.bin"
// 0x200000 bytes (2 MiB): the largest ExtBios image read back from mfs:.
#define TEST_IMAGE_BUFFER 0x200000u
// Extra bytes past the list's size; they stay zero, so the text that is read ends in NUL.
#define TEST_LIST_SPARE 256u
// Names of one list.txt: the index of a failed download must stay below
// the result's top digit.
#define TEST_LIST_MAX_NAMES 16u
#define TEST_NAME_SIZE 64u
#define TEST_PATH_SIZE 80u

// Result words: the top digit names the failing step and the low bits carry a status, e.g. a
// download's status ORed with 0x10000000.
#define TEST_DOWNLOAD_FAILED 0x10000000u
#define TEST_FILE_UNREADABLE 0x10000001u
#define TEST_IMAGE_UNUSABLE 0x10000002u
#define TEST_REWRITE_FAILED 0x10000011u
// TEST_LISTED_FILE_STEP is added per list index: index 3 gives 0x63000000, and index 15, the last
// of 16 names, gives 0x6F000000.
#define TEST_LISTED_FILE_FAILED 0x60000000u
#define TEST_LISTED_FILE_STEP 0x01000000u
// Keeps only the low 24 bits of a helper's result, so those bits cannot change the step digit.
#define TEST_STATUS_MASK 0x00FFFFFFu

#define LOGIC_MODE_PLAIN 0u
#define LOGIC_MODE_REVERSED 1u

// Boards 1477 and 1484 have their own directories on the host; every other board id uses the third
// one.
static CONST CHAR8 *ModelDirectory(UINT16 BoardId) {
  if (BoardId == 1477) return "KR236C-D";
  if (BoardId == 1484) return "KR236C-F";
  return "KR236C478C";
}

// Model directory + "/" + Name from the test host into Local.
static EFI_STATUS FetchModelFile(CONST CHAR8 *Host, CONST CHAR8 *Name, CONST CHAR8 *Local, UINT32 *Size) {
  // For board 1477 and list.txt, the remote path is "KR236C-D/list.txt". A directory or path that
  // does not fit gives EFI_BAD_BUFFER_SIZE without any download.
  CHAR8 Directory[TEST_NAME_SIZE];
  CHAR8 Remote[TEST_PATH_SIZE];
  if (!AsciiStrJoin(Directory, sizeof(Directory), ModelDirectory(ReadBoardId()), "/") ||
      !AsciiStrJoin(Remote, sizeof(Remote), Directory, Name)) {
    return EFI_BAD_BUFFER_SIZE;
  }
  return FtpDownloadToFile(Host, Remote, Local, Size);
}

static UINT8 *AllocateZeroed(UINT32 Size) {
  UINT8 *Buffer = (UINT8 *)AllocateZeroPool(Size);
  if (Buffer == NULL) DebugPrint(DEBUG_ERROR, "malloc ERROR\n");
  return Buffer;
}

// Backs the flash ExtBios up once per boot before it is rewritten; an
// incomplete flash image is not backed up, so the file keeps the last
// whole one. 0 or the result word.
static UINT32 BackupBeforeRewrite(VOID) {
  // The ExtBiosBackupMade flag in the shared state limits the backup to once per boot; without
  // that state, every call backs up.
  NET_STATE *Net = NetState();
  if (Net != NULL && Net->ExtBiosBackupMade) return 0;
  if (ExtBiosFlashCheck() != 0) {
    DebugPrint(DEBUG_ERROR, "The Flash extbios check err!! \n\r");
    return TEST_REWRITE_FAILED;
  }
  // Returning 0 lets the rewrite go ahead without a fresh backup.
  if (ExtBiosFlashDamaged()) {
    DebugPrint(DEBUG_ERROR, "The flash extbios is incomplete: %a is kept\n", EXT_BIOS_BACKUP_PATH);
    return 0;
  }
  DebugPrint(DEBUG_ERROR, "\nstart copy extbios file...\n");
  if (BackupExtBiosToFile() != 0) {
    DebugPrint(DEBUG_ERROR, "The Flash extbios check err!!\n\r");
    return TEST_REWRITE_FAILED;
  }
  DebugPrint(DEBUG_ERROR, "\nstart copy extbios file OK...\n");
  if (Net != NULL) Net->ExtBiosBackupMade = TRUE;
  return 0;
}

// Brings the flash ExtBios in line with the test host's; a rewrite resets
// the board. 0 when they agree, else the result word.
static UINT32 MatchHostExtBios(CONST CHAR8 *Host) {
  UINT32 Size = 0;
  EFI_STATUS Status = FetchModelFile(Host, TEST_EXT_BIOS_NAME, TEST_EXT_BIOS_LOCAL, &Size);
  // The partial local file is removed so that no later read uses it.
  if (EFI_ERROR(Status)) {
    FileDelete(TEST_EXT_BIOS_LOCAL);
    DebugPrint(DEBUG_ERROR, "LoadExtBiosFail,No = %x.\n", (UINT32)Status);
    return (UINT32)Status | TEST_DOWNLOAD_FAILED;
  }
  BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "LoadExtBios OK\n", 0, 0);
  UINT8 *Image = AllocateZeroed(TEST_IMAGE_BUFFER);
  if (Image == NULL) return TEST_FILE_UNREADABLE;
  UINT32 Length = 0;
  UINT32 Result = 0;
  // FileReadAll reports success as 1; Length is then the image's size, at most the 2 MiB buffer.
  if (FileReadAll(TEST_EXT_BIOS_LOCAL, Image, TEST_IMAGE_BUFFER, &Length) != 1) {
    DebugPrint(DEBUG_ERROR, "bCopyFileToMemBuf Fail,No = %x.\n", Length);
    Result = TEST_FILE_UNREADABLE;
  } else {
    BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "dwLen = 0x%x\n", Length, 0);
    INT32 FlashCheck = 0;
    // Three outcomes. An unusable image fails, a rewrite is carried out, and any other value means
    // the flash already agrees, so Result stays 0.
    INT32 Compared = ExtBiosCompare(Image, Length, &FlashCheck);
    if (Compared == EXT_BIOS_IMAGE_UNUSABLE) {
      Result = TEST_IMAGE_UNUSABLE | ((UINT32)FlashCheck & TEST_STATUS_MASK);
    } else if (Compared == EXT_BIOS_REWRITE) {
      Result = BackupBeforeRewrite();
      // The copy runs only after the backup step succeeded; a failed backup's word is returned as
      // it is.
      INT32 Copied = Result == 0 ? dwCopyPlyExtBios(Image) : 0;
      if (Result == 0 && Copied == 0) {
        DebugPrint(DEBUG_ERROR, "dwCopyPlyExtBios OK!!\n\r");
        gBS->FreePool(Image);
        ResetBoard();
      }
      if (Result == 0) {
        DebugPrint(DEBUG_ERROR, "dwCopyPlyExtBios error!!\n\r");
        // A failed copy is reported as 0x10000011 plus the copy's low 24 bits.
        Result = TEST_REWRITE_FAILED | ((UINT32)Copied & TEST_STATUS_MASK);
      }
    }
  }
  gBS->FreePool(Image);
  return Result;
}

// The model's list.txt, split into List (whose slots the caller owns).
static UINT32 FetchTestList(CONST CHAR8 *Host, NAME_LIST *List) {
  UINT32 Size = 0;
  EFI_STATUS Status = FetchModelFile(Host, TEST_LIST_NAME, TEST_LIST_LOCAL, &Size);
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_ERROR, "Load list Fail,No = %x.\n", (UINT32)Status);
    return (UINT32)Status | TEST_DOWNLOAD_FAILED;
  }
  BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, "Load list OK\n", 0, 0);
  // The buffer is Size + 256 zeroed bytes and at most Size + 255 are read, so at least the last
  // byte stays NUL for the print and the parser.
  CHAR8 *Text = (CHAR8 *)AllocateZeroed(Size + TEST_LIST_SPARE);
  if (Text == NULL) return TEST_FILE_UNREADABLE;
  UINT32 Read = 0;
  INT32 Whole = FileReadAll(TEST_LIST_LOCAL, Text, Size + TEST_LIST_SPARE - 1, &Read);
  DebugPrint(DEBUG_ERROR, "\nGetSize = %x", Size);
  DebugPrint(DEBUG_ERROR, "%a \n", Text);
  UINT32 Result = 0;
  // The read must return exactly the downloaded size; any other count fails.
  if (Whole != 1 || Read != Size) {
    DebugPrint(DEBUG_ERROR, "LoadExtBiosFail,No = %x.\n", Read);
    Result = TEST_FILE_UNREADABLE;
  } else {
    INT32 Parsed = NameListParse(Text, Size, List);
    if (Parsed == NAME_LIST_TOO_LONG) {
      DebugPrint(DEBUG_ERROR, "Name %d of %a is longer than %d characters\n", List->ulTooLong, TEST_LIST_NAME,
                 TEST_NAME_SIZE - 1);
      Result = TEST_FILE_UNREADABLE;
    } else if (Parsed == NAME_LIST_TRUNCATED) {
      DebugPrint(DEBUG_ERROR, "%a names more than %d files: the rest are not fetched\n", TEST_LIST_NAME,
                 TEST_LIST_MAX_NAMES);
    }
  }
  gBS->FreePool(Text);
  return Result;
}

// Both pointers point into the list's slots, so they are valid only until MaintainExtBios frees
// those slots.
typedef struct {
  CONST CHAR8 *szLeft;  // the listed left and right test logic files
  CONST CHAR8 *szRight;
} TEST_LOGIC;

// Fetches every listed name except extbios.qbx to "mfs:/<name>". The first failure ends the loop
// and puts its index in the result word.
static UINT32 FetchListedFiles(CONST CHAR8 *Host, CONST NAME_LIST *List, TEST_LOGIC *Logic) {
  DebugPrint(DEBUG_ERROR, "file number is %d\n", List->ulCount);
  for (UINT32 Index = 0; Index < List->ulCount; Index++) DebugPrint(DEBUG_ERROR, "%a\n", NameListAt(List, Index));
  for (UINT32 Index = 0; Index < List->ulCount; Index++) {
    CONST CHAR8 *Name = NameListAt(List, Index);
    if (AsciiStrCmp(Name, TEST_EXT_BIOS_NAME) == 0) continue;
    CHAR8 Local[TEST_PATH_SIZE];
    UINT32 Size = 0;
    if (!AsciiStrJoin(Local, sizeof(Local), TEST_LOCAL_PREFIX, Name) ||
        EFI_ERROR(FetchModelFile(Host, Name, Local, &Size))) {
      DebugPrint(DEBUG_ERROR, "\nRestore extbios...Please wait\n");
      DebugPrint(DEBUG_ERROR, "get bootline ERROR\n");
      return TEST_LISTED_FILE_FAILED + TEST_LISTED_FILE_STEP * Index;
    }
    // A later match replaces an earlier one. A ".bin" name that contains both "left" and "right"
    // sets both sides.
    if (AsciiStriStr(Name, ".bin") != NULL && AsciiStriStr(Name, "right") != NULL) Logic->szRight = Name;
    if (AsciiStriStr(Name, ".bin") != NULL && AsciiStriStr(Name, "left") != NULL) Logic->szLeft = Name;
  }
  return 0;
}

// One side's test logic loaded and its memory tested; FALSE when the load
// failed.
static BOOLEAN TestLogicSide(CONST CHAR8 *Name, CONST CHAR8 *Missing, CONST CHAR8 *Finished) {
  // A missing name counts as done, so the right side is still tried after the left one is missing.
  if (Name == NULL) {
    DebugPrint(DEBUG_ERROR, "%a", Missing);
    return TRUE;
  }
  CHAR8 Local[TEST_PATH_SIZE];
  AsciiStrJoin(Local, sizeof(Local), TEST_LOCAL_PREFIX, Name);
  // Both sides load in reversed mode; the 1452 file loads in plain mode.
  EFI_STATUS Status = loadTestFPGAfromMfs(LOGIC_MODE_REVERSED, Local);
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_ERROR, "loadTestFPGAfromMfs failed(%r).\n", Status);
    return FALSE;
  }
  FpgaMemoryTest();
  BOOT_LOG(BOOT_DEBUG_PROGRESS, LOG_SOURCE_BIOS_FUNC, Finished, 0, 0);
  return TRUE;
}

// Board 1452 loads its fixed file and ignores the list's logic names. Boards other than 1452, 1477
// and 1484 load nothing.
static VOID LoadTestLogic(CONST TEST_LOGIC *Logic) {
  UINT16 BoardId = ReadBoardId();
  if (BoardId == BOARD_ID_1452) {
    EFI_STATUS Status = loadTestFPGAfromMfs(LOGIC_MODE_PLAIN, TEST_LOGIC_1452);
    if (EFI_ERROR(Status)) DebugPrint(DEBUG_ERROR, "loadTestFPGAfromMfs (%r).\n", Status);
    return;
  }
  if (BoardId != 1477 && BoardId != 1484) return;
  DebugPrint(DEBUG_ERROR, "\nNow Fpga Test is beginning\n\n");
  // The right side runs only when the left one was missing or loaded.
  if (TestLogicSide(Logic->szLeft, "\nLeft Fpga Logic file is not existed\n", "\nLeft Fpga Logic file test is finished\n")) {
    TestLogicSide(Logic->szRight, "\nRight Fpga Logic file is not existed\n",
                  "\nRight Fpga Logic file test is finished\n");
  }
}

// Order of steps: the equipment text gives the host, the card directories are made sure of, the
// flash ExtBios is repaired and then matched to the host's (a rewrite resets the board). Only a
// matching ExtBios leads on to the list, its files and the test logic. Returns 0 or the first
// failing step's result word.
UINT32 MaintainExtBios(VOID) {
  CHAR8 Host[EQUIP_HOST_MAX + 1];
  CHAR8 Directory[EQUIP_DIRECTORY_MAX + 1];
  CHAR8 FileName[EQUIP_FILE_MAX + 1];
  ParseIctText(Host, Directory, FileName);
  DirEnsure("cfcard:/qbx", FS_O_RDWR, 0);
  DirEnsure("cfcard:/fpga", FS_O_RDWR, 0);
  ExtBiosRepair();
  UINT32 Result = MatchHostExtBios(Host);
  if (Result != 0) return Result;

  NAME_LIST List;
  List.ulMaxNames = TEST_LIST_MAX_NAMES;
  List.ulSlotSize = TEST_NAME_SIZE;
  // 16 zeroed slots of 64 bytes each. They are freed only after the test logic is loaded, because
  // Logic points into them.
  List.pSlots = (CHAR8 *)AllocateZeroed(TEST_LIST_MAX_NAMES * TEST_NAME_SIZE);
  if (List.pSlots == NULL) return TEST_FILE_UNREADABLE;
  TEST_LOGIC Logic = {NULL, NULL};
  Result = FetchTestList(Host, &List);
  if (Result == 0) Result = FetchListedFiles(Host, &List, &Logic);
  if (Result == 0) LoadTestLogic(&Logic);
  gBS->FreePool(List.pSlots);
  return Result;
}
