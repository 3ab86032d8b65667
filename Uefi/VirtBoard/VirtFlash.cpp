// The boot flash: 16 MiB mapped at 0x40000000 for reading, written through
// the platform's flash access protocol. Its content comes from flash.bin
// on the system partition, erased (0xFF) when there is none, and goes back
// there when the board saves its state. flash.bin keeps only the erase
// blocks that hold anything ("VFLASH01", the block count, then each block's
// number and bytes); scripts/uefi-esp.py makes it from a board directory's
// bootflash.bin.
#include <Library/BaseLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "VirtBoard.h"

// Emulates the board's boot flash as a memory window from VirtPhysMemMap, served through the flash
// access protocol whose table VirtFlashInit fills in. Reads copy out of the window. Erases fill
// whole blocks with 0xFF and writes copy in, and both set bFlashDirty. VirtFlashInit starts the
// window erased and then lays over it the blocks stored in flash.bin. VirtFlashSave writes back
// only the non-erased blocks, and only when something has changed.
static CONST CHAR16 mFlashFile[] = u"flash.bin";
static CONST CHAR8 mFlashMagic[8] = {'V', 'F', 'L', 'A', 'S', 'H', '0', '1'};
#define FLASH_BLOCKS (VIRT_BOOT_FLASH_SIZE / VIRT_BOOT_FLASH_BLOCK)

static UINT8 *FlashBytes(VOID) { return (UINT8 *)VirtPhysMemMap(VIRT_BOOT_FLASH_BASE, VIRT_BOOT_FLASH_SIZE); }

// Offset is checked first so that SIZE - Offset cannot wrap, and Offset + Length is never formed,
// so a huge Length cannot overflow. For example, Offset SIZE with Length 0 passes, but Offset SIZE
// with Length 1 fails.
static BOOLEAN InFlash(UINT32 Offset, UINT32 Length) {
  return Offset <= VIRT_BOOT_FLASH_SIZE && Length <= VIRT_BOOT_FLASH_SIZE - Offset;
}

static EFI_STATUS EFIAPI FlashErase(FLASH_ACCESS_PROTOCOL *This, UINT32 Offset, UINT32 Length) {
  if (!InFlash(Offset, Length)) return EFI_INVALID_PARAMETER;
  if (Length == 0) return EFI_SUCCESS;
  // The range widens to whole erase blocks. With block size B, Offset B+1 and Length 1 give First
  // = B and End = B+2 rounded up to 2B, so all of block 1 becomes 0xFF.
  UINT32 First = Offset - Offset % VIRT_BOOT_FLASH_BLOCK;
  UINT32 End = Offset + Length;
  End += (VIRT_BOOT_FLASH_BLOCK - End % VIRT_BOOT_FLASH_BLOCK) % VIRT_BOOT_FLASH_BLOCK;
  gBS->SetMem(FlashBytes() + First, End - First, 0xFF);
  mVirtBoard->bFlashDirty = TRUE;
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI FlashEraseBlock(FLASH_ACCESS_PROTOCOL *This, UINT32 BlockNumber) {
  if (BlockNumber >= VIRT_BOOT_FLASH_SIZE / VIRT_BOOT_FLASH_BLOCK) return EFI_INVALID_PARAMETER;
  return FlashErase(This, BlockNumber * VIRT_BOOT_FLASH_BLOCK, VIRT_BOOT_FLASH_BLOCK);
}

// The range reads back as written: the chip erases what a write needs by
// itself, which in memory is a plain copy.
static EFI_STATUS EFIAPI FlashWrite(FLASH_ACCESS_PROTOCOL *This, UINT32 Offset, VOID *Source, UINT32 Length) {
  // A NULL Source is refused even when Length is 0, but a zero-length write still marks the flash
  // dirty.
  if (Source == NULL || !InFlash(Offset, Length)) return EFI_INVALID_PARAMETER;
  if (Length != 0) gBS->CopyMem(FlashBytes() + Offset, Source, Length);
  mVirtBoard->bFlashDirty = TRUE;
  return EFI_SUCCESS;
}

// Fills the protocol's reserved slot and answers EFI_UNSUPPORTED to any call.
static EFI_STATUS EFIAPI FlashReserved(FLASH_ACCESS_PROTOCOL *This) { return EFI_UNSUPPORTED; }

static EFI_STATUS EFIAPI FlashRead(FLASH_ACCESS_PROTOCOL *This, UINT32 Offset, VOID *Destination, UINT32 Length) {
  if (Destination == NULL || !InFlash(Offset, Length)) return EFI_INVALID_PARAMETER;
  if (Length != 0) gBS->CopyMem(Destination, FlashBytes() + Offset, Length);
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI FlashGetInfo(FLASH_ACCESS_PROTOCOL *This, FLASH_ACCESS_INFO *Info) {
  if (Info == NULL) return EFI_INVALID_PARAMETER;
  Info->Version = 1;
  Info->Flags = 0;
  Info->FlashSize = VIRT_BOOT_FLASH_SIZE;
  Info->BlockSize = VIRT_BOOT_FLASH_BLOCK;
  Info->BlockCount = VIRT_BOOT_FLASH_SIZE / VIRT_BOOT_FLASH_BLOCK;
  Info->MappedBase = VIRT_BOOT_FLASH_BASE;
  Info->Ready = 1;
  return EFI_SUCCESS;
}

EFI_STATUS VirtFlashInit(VOID) {
  FLASH_ACCESS_PROTOCOL *Flash = &mVirtBoard->stFlashAccess;
  Flash->Erase = FlashErase;
  Flash->EraseBlock = FlashEraseBlock;
  Flash->Write = FlashWrite;
  Flash->Reserved = FlashReserved;
  Flash->Read = FlashRead;
  Flash->GetInfo = FlashGetInfo;

  UINT8 *Bytes = FlashBytes();
  // NULL means the window could not be backed with pages.
  if (Bytes == NULL) return EFI_OUT_OF_RESOURCES;
  // The window is erased before loading, so blocks missing from flash.bin read as 0xFF.
  gBS->SetMem(Bytes, VIRT_BOOT_FLASH_SIZE, 0xFF);
  EFI_FILE_PROTOCOL *File = NULL;
  EFI_STATUS Status = VirtEspOpen(mFlashFile, &File);
  if (Status == EFI_NOT_FOUND || Status == EFI_NOT_READY) return EFI_SUCCESS;  // a new board: erased
  if (EFI_ERROR(Status)) return Status;
  CHAR8 Magic[sizeof(mFlashMagic)];
  UINT32 Stored = 0;
  Status = VirtEspRead(File, Magic, sizeof(Magic));
  if (!EFI_ERROR(Status)) Status = VirtEspRead(File, &Stored, sizeof(Stored));
  // A block count above FLASH_BLOCKS cannot fit this layout, so the file is refused before any
  // block is read.
  if (!EFI_ERROR(Status) && (InternalCompareMem(Magic, mFlashMagic, sizeof(Magic)) != 0 || Stored > FLASH_BLOCKS)) {
    Status = EFI_INCOMPATIBLE_VERSION;
  }
  // Each record is a block number followed by VIRT_BOOT_FLASH_BLOCK bytes. A number out of range
  // stops loading with EFI_VOLUME_CORRUPTED. Blocks read before an error stay in the window, and
  // the error is returned after the file is closed.
  for (UINT32 Index = 0; !EFI_ERROR(Status) && Index < Stored; Index++) {
    UINT32 Block = 0;
    Status = VirtEspRead(File, &Block, sizeof(Block));
    if (!EFI_ERROR(Status) && Block >= FLASH_BLOCKS) Status = EFI_VOLUME_CORRUPTED;
    if (!EFI_ERROR(Status)) Status = VirtEspRead(File, Bytes + Block * VIRT_BOOT_FLASH_BLOCK, VIRT_BOOT_FLASH_BLOCK);
  }
  File->Close(File);
  return Status;
}

static BOOLEAN BlockErased(CONST UINT8 *Block) {
  for (UINT32 Index = 0; Index < VIRT_BOOT_FLASH_BLOCK; Index++) {
    if (Block[Index] != 0xFF) return FALSE;
  }
  return TRUE;
}

// Made in memory and written at once, as nand.bin is.
EFI_STATUS VirtFlashSave(VOID) {
  if (!mVirtBoard->bFlashDirty) return EFI_SUCCESS;
  CONST UINT8 *Bytes = FlashBytes();
  UINT32 Stored = 0;
  // Non-erased blocks are counted first so the buffer length is known. With 3 such blocks it is 8
  // + 4 + 3 × (4 + block size) bytes.
  for (UINT32 Block = 0; Block < FLASH_BLOCKS; Block++) Stored += !BlockErased(Bytes + Block * VIRT_BOOT_FLASH_BLOCK);
  UINTN Length = sizeof(mFlashMagic) + sizeof(Stored) + Stored * (sizeof(UINT32) + VIRT_BOOT_FLASH_BLOCK);
  UINT8 *Content = NULL;
  EFI_STATUS Status = gBS->AllocatePool(EfiBootServicesData, Length, (VOID **)&Content);
  if (EFI_ERROR(Status)) return Status;
  gBS->CopyMem(Content, (VOID *)mFlashMagic, sizeof(mFlashMagic));
  gBS->CopyMem(Content + sizeof(mFlashMagic), &Stored, sizeof(Stored));
  UINT8 *At = Content + sizeof(mFlashMagic) + sizeof(Stored);
  for (UINT32 Block = 0; Block < FLASH_BLOCKS; Block++) {
    if (BlockErased(Bytes + Block * VIRT_BOOT_FLASH_BLOCK)) continue;
    gBS->CopyMem(At, &Block, sizeof(Block));
    gBS->CopyMem(At + sizeof(Block), (VOID *)(Bytes + Block * VIRT_BOOT_FLASH_BLOCK), VIRT_BOOT_FLASH_BLOCK);
    At += sizeof(Block) + VIRT_BOOT_FLASH_BLOCK;
  }
  EFI_FILE_PROTOCOL *File = NULL;
  Status = VirtEspCreate(mFlashFile, &File);
  if (!EFI_ERROR(Status)) {
    Status = VirtEspWrite(File, Content, Length);
    EFI_STATUS Closed = File->Close(File);
    if (!EFI_ERROR(Status)) Status = Closed;
  }
  gBS->FreePool(Content);
  // On any failure bFlashDirty stays set, so a later save writes again.
  if (!EFI_ERROR(Status)) mVirtBoard->bFlashDirty = FALSE;
  return Status;
}
