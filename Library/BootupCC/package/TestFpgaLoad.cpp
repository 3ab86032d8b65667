// loadTestFPGAfromMfs: test logic from a member file on storage instead of
// a package.
#include <Library/DebugLib.h>
#include <Library/FileAccessLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Package/PackageFormat.h>

#include "package/FpgaUpdate.h"
#include "package/Unzip.h"
#include "records/BootLog.h"

// The longest path the open message shows.
#define TEST_FPGA_PATH_SHOWN 128u

// The open message prints the path with "%s", a wide string: it gets a
// bounded wide copy of the narrow path.
static CONST CHAR16 *WidePath(CONST CHAR8 *Path, CHAR16 *Wide) {
  UINTN Index = 0;
  for (; Path != NULL && Index < TEST_FPGA_PATH_SHOWN - 1 && Path[Index] != '\0'; Index++) {
    Wide[Index] = (CHAR16)(UINT8)Path[Index];
  }
  Wide[Index] = 0;
  return Wide;
}

// The whole file in a pool buffer; EFI_ABORTED when it cannot be sized or
// read. The file is closed again whatever happens.
static EFI_STATUS ReadMemberFile(CONST CHAR8 *Path, UINT8 **File, UINT32 *Size) {
  INT32 Kind = 0;
  INT32 Descriptor = Path != NULL ? FileOpen(&Kind, Path, FS_O_RDONLY, 0) : -1;
  if (Descriptor < 0) {
    CHAR16 Wide[TEST_FPGA_PATH_SHOWN];
    DebugPrint(DEBUG_ERROR, "open \"%s\" ERROR.\n", WidePath(Path, Wide));
    return EFI_DEVICE_ERROR;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  INT32 Length = FileSeek(Kind, Descriptor, 0, FS_SEEK_END);
  if (Length < 0 || FileSeek(Kind, Descriptor, 0, FS_SEEK_SET) != 0) {
    DebugPrint(DEBUG_ERROR, "get file status fail!ret:%x\n", (UINT32)Length);
    Status = EFI_ABORTED;
  } else if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, (UINTN)Length + 1, (VOID **)File))) {
    DebugPrint(DEBUG_ERROR, "malloc ERROR\n");
    Status = EFI_ABORTED;
  } else {
    INT32 Read = FileRead(Kind, Descriptor, *File, (UINT32)Length);
    if (Read != Length) {
      DebugPrint(DEBUG_ERROR, "read mfs: File failed!ret:%x\n", (UINT32)Read);
      gBS->FreePool(*File);
      *File = NULL;
      Status = EFI_ABORTED;
    }
    *Size = (UINT32)Length;
  }
  FileClose(Kind, Descriptor);
  return Status;
}

EFI_STATUS loadTestFPGAfromMfs(UINT32 Mode, CONST CHAR8 *Path) {
  UINT8 *File = NULL;
  UINT32 Size = 0;
  EFI_STATUS Status = ReadMemberFile(Path, &File, &Size);
  if (EFI_ERROR(Status)) return Status;

  UINT8 *Image = NULL;
  Status = gBS->AllocatePool(EfiBootServicesData, FPGA_IMAGE_MAX_LENGTH + FPGA_LOADER_CLOSING_BYTES, (VOID **)&Image);
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_ERROR, "Status=%r\n", Status);
    gBS->FreePool(File);
    return Status;
  }
  // The body is what follows the program header, as far as the header
  // says and the file holds.
  UINT32 BodyLength = 0;
  if (Size > PROGRAM_HEADER_SIZE) {
    UINT32 Stated = BYTE_SWAP32(((CONST SProgramFileHeader_S *)File)->ulLength);
    BodyLength = Size - PROGRAM_HEADER_SIZE;
    if (Stated < BodyLength) BodyLength = Stated;
  }
  UINT32 ImageLength = 0;
  if (bUnzipPlus(BodyLength, File + PROGRAM_HEADER_SIZE, Image, &ImageLength, FPGA_IMAGE_MAX_LENGTH,
                 UNZIP_METHOD_LZMA) == 0) {
    DebugPrint(DEBUG_ERROR, "\r\nUncompress Fpga data error\n");
    Status = EFI_COMPROMISED_DATA;
  } else {
    FPGA_LOADER_PROTOCOL *Loader = NULL;
    Status = FpgaLoaderLocate(&Loader);
    if (!EFI_ERROR(Status)) {
      // The loader's own failures (DONE never high, scratch register) are
      // positive: they fail the load as much as a negative status does.
      INT32 Result = Loader->LoadFpgaImage(Mode, Image, ImageLength);
      Status = Result < 0 ? (EFI_STATUS)Result : Result > 0 ? EFI_LOAD_ERROR : EFI_SUCCESS;
      if (Result != 0) DebugPrint(DEBUG_ERROR, "Status=%r\n", Status);
    }
  }
  gBS->FreePool(Image);
  gBS->FreePool(File);
  return Status;
}
