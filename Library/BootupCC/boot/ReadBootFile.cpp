// ReadBootFileFromHd: streams the members this board needs from an open
// package file into the package image at the offsets they have in the
// file. The main header is already in the image; it is checked here first.
#include <Library/BoardBindingLib.h>
#include <Library/BoardDevicesLib.h>
#include <Library/BootupCCLib.h>
#include <Library/DebugLib.h>
#include <Library/FileAccessLib.h>
#include <Package/PackageFormat.h>

#include "boot/BootFlow.h"
#include "boot/StartupError.h"
#include "package/BoardId.h"
#include "package/ExtensionCheck.h"
#include "package/PackageLookup.h"
#include "records/BootLog.h"

// Members listed in the extension table are read in pieces of this size,
// with a progress dot after each.
#define MEMBER_PIECE_SIZE 0x20000u
// At most this many members are loaded per call, over both tables.
#define MAX_LOADED_MEMBERS 6u

// The open package as the readers see it.
typedef struct {
  INT32 Kind;
  INT32 Descriptor;
  UINT32 FileLength;
  UINT8 *Image;
} PACKAGE_STREAM;

static BOOLEAN IsWantedMember(UINT32 FileId) {
  return FileId == PACKAGE_EXT_BIOS_ID || FileId == PACKAGE_BASE_BIOS_ID || FileId == PackageRpsFileId() ||
         FileId == gBoardFpgaFileId || FileId == gLogicFileIds[0] || FileId == gLogicFileIds[1] ||
         FileId == gLogicFileIds[2] || FileId == PackageBoardTypeFileId();
}

static BOOLEAN SeekTo(CONST PACKAGE_STREAM *Stream, UINT32 Offset) {
  if (FileSeek(Stream->Kind, Stream->Descriptor, (INT32)Offset, FS_SEEK_SET) == -1) {
    DebugPrint(DEBUG_ERROR, "SeekKvfs..........................................failed\n");
    return FALSE;
  }
  return TRUE;
}

// Reads Length bytes at the current position to Destination, with the
// status LED showing the load. A short read fails like a failed one: the
// member would be incomplete.
static BOOLEAN ReadPiece(CONST PACKAGE_STREAM *Stream, UINT8 *Destination, UINT32 Length) {
  LedShowReason(LED_REASON_LOADING);
  INT32 Read = FileRead(Stream->Kind, Stream->Descriptor, Destination, Length);
  LedShowReason(LED_REASON_BOOTING);
  if (Read < 0 || (UINT32)Read != Length) {
    DebugPrint(DEBUG_ERROR, "Read kvfs0 File...................................failed\nret:%x\n", (UINT32)Read);
    return FALSE;
  }
  return TRUE;
}

// A member must lie inside the file; reading past its end would leave the
// image with stale bytes where the member should be.
static BOOLEAN MemberInsideFile(CONST PACKAGE_STREAM *Stream, UINT32 Offset, UINT32 Length) {
  if ((UINT64)Offset + Length > Stream->FileLength) {
    DebugPrint(DEBUG_ERROR, "Out of file.......................................failed\n");
    return FALSE;
  }
  return TRUE;
}

// The extension reader's callback.
static INT32 ReadExtensionPart(VOID *Context, UINT32 Offset, VOID *Destination, UINT32 Length) {
  CONST PACKAGE_STREAM *Stream = (CONST PACKAGE_STREAM *)Context;
  DebugPrint(DEBUG_ERROR, "SeekKvfs valule =  %x.\n", Offset);
  if (!MemberInsideFile(Stream, Offset, Length) || !SeekTo(Stream, Offset)) return -1;
  DebugPrint(DEBUG_ERROR, "ulLeftLen =  %x.\n", Length);
  return ReadPiece(Stream, (UINT8 *)Destination, Length) ? 0 : -1;
}

static BOOLEAN LoadExtensionMember(CONST PACKAGE_STREAM *Stream, UINT32 Offset, UINT32 Length) {
  if (!MemberInsideFile(Stream, Offset, Length) || !SeekTo(Stream, Offset)) return FALSE;
  for (UINT32 Done = 0; Done < Length;) {
    UINT32 Piece = Length - Done < MEMBER_PIECE_SIZE ? Length - Done : MEMBER_PIECE_SIZE;
    if (!ReadPiece(Stream, Stream->Image + Offset + Done, Piece)) return FALSE;
    Done += Piece;
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, ".", 0, 0);
  }
  return TRUE;
}

static BOOLEAN LoadMainMember(CONST PACKAGE_STREAM *Stream, UINT32 Offset, UINT32 Length) {
  DebugPrint(DEBUG_ERROR, "SeekKvfs valule =  %x.\n", Offset);
  if (!MemberInsideFile(Stream, Offset, Length) || !SeekTo(Stream, Offset)) return FALSE;
  DebugPrint(DEBUG_ERROR, "ulReadCount =  %x.\n", Length);
  return ReadPiece(Stream, Stream->Image + Offset, Length);
}

// The file's length from a seek to its end; FALSE when it cannot be learned.
static BOOLEAN LearnFileLength(PACKAGE_STREAM *Stream) {
  INT32 Start = FileSeek(Stream->Kind, Stream->Descriptor, 0, FS_SEEK_SET);
  INT32 End = Start == -1 ? -1 : FileSeek(Stream->Kind, Stream->Descriptor, 0, FS_SEEK_END);
  if (Start == -1 || End < 0) {
    DebugPrint(DEBUG_ERROR, "SeekKvfs:fail .\n");
    return FALSE;
  }
  Stream->FileLength = (UINT32)End;
  return TRUE;
}

static BOOLEAN HeaderCrcMatches(CONST LOAD_FILE_HEADER_S *Header) {
  UINT16 Crc = 0;
  CalcCrc16(Header, PACKAGE_HEADER_CRC_LENGTH, &Crc);
  return Crc == BYTE_SWAP32(Header->ulCrc);
}

INT32 ReadBootFileFromHd(INT32 Descriptor, UINT32 ImageAddress, INT32 FileKind) {
  if (ImageAddress == 0) {
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\n\rReadBootFileFromHd:para error.\n\r", 0, 0);
    return -1;
  }
  PACKAGE_STREAM Stream = {FileKind, Descriptor, 0, NULL};
  if (!LearnFileLength(&Stream)) return -1;
  // The image mirrors the file: a package longer than its window would be
  // streamed over the memory behind it.
  Stream.Image = (UINT8 *)PhysMemMap(ImageAddress, PACKAGE_BUFFER_SIZE);
  if (Stream.Image == NULL || Stream.FileLength > PACKAGE_BUFFER_SIZE ||
      Stream.FileLength < PACKAGE_MAIN_HEADER_SIZE) {
    DebugPrint(DEBUG_ERROR, "The package of %x bytes does not fit the package buffer!\n", Stream.FileLength);
    return -1;
  }

  BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\r\nBoard ID=0x%x\n", MmioRead32(BOARD_ID_REGISTER), 0);
  SelectBoardFpgaFileId();

  CONST LOAD_FILE_HEADER_S *Header = (CONST LOAD_FILE_HEADER_S *)Stream.Image;
  DebugPrint(DEBUG_ERROR, "sizeof( LOAD_FILE_HEADER_S ) = %x\n", (UINT32)sizeof(LOAD_FILE_HEADER_S));
  if (!HeaderCrcMatches(Header)) {
    RecordStartupError(STARTUP_ERROR_PACKAGE_CRC);
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "\n\rBoot file CRC check error.\n\r", 0, 0);
    return -1;
  }
  DebugPrint(DEBUG_ERROR, "\nLoading...........................................begin\n");

  PACKAGE_FILE_READER Reader = {ReadExtensionPart, &Stream};
  CONST LOAD_FILE_DESC_S *ExtDesc = NULL;
  UINT32 ExtFileNum = 0;
  if (PackageLoadExtension(Header, Stream.Image, Stream.FileLength, &Reader, &ExtDesc, &ExtFileNum) != 0) return -1;

  UINT32 Loaded = 0;
  for (UINT32 Index = 0; Index < ExtFileNum && Loaded < MAX_LOADED_MEMBERS; Index++) {
    CONST LOAD_FILE_DESC_S *Desc = &ExtDesc[Index];
    if (!IsWantedMember(PackageReadBe32(&Desc->ulFileId))) continue;
    if (!LoadExtensionMember(&Stream, PackageReadBe32(&Desc->ulFileOffset), PackageReadBe32(&Desc->ulFileLen))) {
      return -1;
    }
    Loaded++;
  }

  UINT32 FileNum = BYTE_SWAP32(Header->ulFileNum);
  DebugPrint(DEBUG_ERROR, "ulFileNum =  %x.\n", FileNum);
  for (UINT32 Slot = 0; Slot < FileNum && Slot <= PACKAGE_EXTENSION_SLOT && Loaded < MAX_LOADED_MEMBERS; Slot++) {
    CONST LOAD_FILE_DESC_S *Desc = &Header->astFileDesc[Slot];
    if (!IsWantedMember(BYTE_SWAP32(Desc->ulFileId))) continue;
    if (!LoadMainMember(&Stream, BYTE_SWAP32(Desc->ulFileOffset), BYTE_SWAP32(Desc->ulFileLen))) return -1;
    Loaded++;
  }
  return 0;
}
