// The NAND chip and its controller: the board's 512 MiB chip (device code
// 0xDC, 2048-byte pages with 64 spare bytes, 64 pages a block) held
// sparsely, a page taking memory only once programmed (a formatted card
// has one page in most blocks), behind the
// controller's registers at 0x10000000 and its buffer at 0x12000000. The
// controller's own ECC bytes (the last 8 of every spare area) read as
// erased, as on the board; this chip never fails, so the ECC never has
// anything to correct. The programmed pages are kept in nand.bin on the
// system partition.
#include <Library/BaseLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "VirtBoard.h"

// Models a NAND chip and its controller as registers and a data buffer, reached through
// VirtNandRead and VirtNandWrite. The firmware sets the address and length registers and the
// buffer, then writes the operation register. Start dispatches to read, program or erase. These
// move bytes between the buffer and a two-level table of blocks and pages, which is allocated on
// first program and freed on erase, and each reports through Finish. VirtNandLoad fills the table
// from nand.bin, and VirtNandSave writes back the pages that exist when bDirty is set.
#define NAND_REG_BASE 0x10000000u
#define NAND_REG_SIZE 0x1000u
#define NAND_BUFFER_BASE 0x12000000u

#define REG_MODE 0x00u
#define REG_COMMAND 0x0Cu
#define REG_ADDRESS_LOW 0x10u
#define REG_ADDRESS_HIGH 0x14u
#define REG_LENGTH 0x18u
#define REG_OPERATION 0x1Cu
#define REG_STATUS 0x20u
#define REG_ECC_ENGINE 0x5Cu
#define REG_SECTOR 0x84u
#define REG_ECC_RESULT 0x88u
#define REG_CONTROL 0xC0u

#define STATUS_DONE 0x1u
#define CHIP_READY 0xE0u
#define CHIP_FAIL 0x01u
#define ECC_BYTES 8u

static CONST UINT8 mChipId[4] = {0xC2, 0xDC, 0x10, 0x15};
static CONST CHAR16 mNandFile[] = u"nand.bin";
static CONST CHAR8 mNandMagic[8] = {'V', 'N', 'A', 'N', 'D', '0', '0', '2'};

// Header of nand.bin. Its geometry fields let VirtNandLoad refuse a file made for a chip of a
// different size.
typedef struct {
  CHAR8 acMagic[8];
  UINT32 ulRawPageSize;
  UINT32 ulPagesPerBlock;
  UINT32 ulBlocks;
  UINT32 ulStoredPages;  // followed by that many (page number, raw bytes)
} NAND_FILE_HEADER;

static VIRT_NAND *Nand(VOID) { return &mVirtBoard->stNand; }

// Status word: bit 0 means done, and the chip status sits from bit 5 up. For example, CHIP_READY |
// CHIP_FAIL gives 1 | (0xE1 << 5) = 0x1C21.
static VOID Finish(UINT8 ChipStatus) { Nand()->ulStatus = STATUS_DONE | ((UINT32)ChipStatus << 5); }

// The page number comes from the top 16 bits of the low register, with the high register's bits
// above them; the low register's bottom 16 bits are the column. For example, low 0x00410800 with
// high 0 gives row 0x41 and column 0x800.
static UINT32 Row(VOID) { return (Nand()->ulAddressLow >> 16) | (Nand()->ulAddressHigh << 16); }

// Length must fit the controller buffer and, starting at Column, the raw page. Callers pass a
// 16-bit Column, so the sum cannot overflow.
static BOOLEAN FitsPage(UINT32 Column) {
  return Nand()->ulLength <= VIRT_NAND_BUFFER_SIZE && Column + Nand()->ulLength <= VIRT_NAND_RAW_PAGE;
}

// Returns NULL for a page not programmed since its block's last erase. Callers treat that as all
// 0xFF.
static UINT8 *PageOf(UINT32 Row) {
  UINT8 **Block = Nand()->appBlocks[Row / VIRT_NAND_PAGES_PER_BLOCK];
  return Block == NULL ? NULL : Block[Row % VIRT_NAND_PAGES_PER_BLOCK];
}

// The page's bytes, erased, taken from the pool when first programmed.
static UINT8 *NewPage(UINT32 Row) {
  UINT8 ***Block = &Nand()->appBlocks[Row / VIRT_NAND_PAGES_PER_BLOCK];
  // Both levels are created lazily. The block's page table is zero-filled so unused pages stay
  // NULL. A new page is filled with 0xFF so bytes a program leaves alone read as erased.
  if (*Block == NULL) {
    if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, VIRT_NAND_PAGES_PER_BLOCK * sizeof(UINT8 *), (VOID **)Block))) {
      return NULL;
    }
    gBS->SetMem(*Block, VIRT_NAND_PAGES_PER_BLOCK * sizeof(UINT8 *), 0);
  }
  UINT8 **Page = &(*Block)[Row % VIRT_NAND_PAGES_PER_BLOCK];
  if (*Page == NULL) {
    if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, VIRT_NAND_RAW_PAGE, (VOID **)Page))) return NULL;
    gBS->SetMem(*Page, VIRT_NAND_RAW_PAGE, 0xFF);
  }
  return *Page;
}

static VOID ReadPage(UINT32 Row, UINT32 Column) {
  VIRT_NAND *N = Nand();
  if (Row >= VIRT_NAND_BLOCKS * VIRT_NAND_PAGES_PER_BLOCK || !FitsPage(Column)) return Finish(CHIP_READY | CHIP_FAIL);
  CONST UINT8 *Page = PageOf(Row);
  for (UINT32 Index = 0; Index < N->ulLength; Index++) {
    UINT32 At = Column + Index;
    // The last ECC_BYTES of each raw page always read 0xFF whatever is stored, and an unprogrammed
    // page reads 0xFF throughout.
    N->aucBuffer[Index] = Page == NULL || At >= VIRT_NAND_RAW_PAGE - ECC_BYTES ? 0xFF : Page[At];
  }
  Finish(CHIP_READY);
}

// Programming only clears bits, as on the chip.
static VOID ProgramPage(UINT32 Row, UINT32 Column) {
  VIRT_NAND *N = Nand();
  if (Row >= VIRT_NAND_BLOCKS * VIRT_NAND_PAGES_PER_BLOCK || !FitsPage(Column)) return Finish(CHIP_READY | CHIP_FAIL);
  UINT8 *Page = NewPage(Row);
  if (Page == NULL) return Finish(CHIP_READY | CHIP_FAIL);
  for (UINT32 Index = 0; Index < N->ulLength; Index++) {
    UINT32 At = Column + Index;
    // The AND means a later program can clear more bits but never set one; only EraseBlock brings
    // back 0xFF. The ECC bytes are never stored.
    if (At < VIRT_NAND_RAW_PAGE - ECC_BYTES) Page[At] &= N->aucBuffer[Index];
  }
  N->bDirty = TRUE;
  Finish(CHIP_READY);
}

static VOID EraseBlock(VOID) {
  VIRT_NAND *N = Nand();
  UINT32 Row = N->ulAddressLow;
  // Erase takes the whole low register as the row, unlike read and program, and accepts only a
  // block's first page. For example, low 0x40 erases block 1, while low 0x41 fails.
  if (N->ulAddressHigh != 0 || Row % VIRT_NAND_PAGES_PER_BLOCK != 0 ||
      Row >= VIRT_NAND_BLOCKS * VIRT_NAND_PAGES_PER_BLOCK) {
    return Finish(CHIP_READY | CHIP_FAIL);
  }
  UINT8 **Block = N->appBlocks[Row / VIRT_NAND_PAGES_PER_BLOCK];
  if (Block != NULL) {
    for (UINT32 Page = 0; Page < VIRT_NAND_PAGES_PER_BLOCK; Page++) {
      if (Block[Page] != NULL) gBS->FreePool(Block[Page]);
    }
    gBS->FreePool(Block);
    N->appBlocks[Row / VIRT_NAND_PAGES_PER_BLOCK] = NULL;
    // Erasing a block that holds no pages changes nothing, so the chip is not marked dirty.
    N->bDirty = TRUE;
  }
  Finish(CHIP_READY);
}

static VOID Start(UINT32 Operation) {
  VIRT_NAND *N = Nand();
  N->ulOperation = Operation;
  N->ulStatus = 0;
  // Only the low byte picks the operation, and each pair of codes is handled alike.
  switch (Operation & 0xFF) {
    case 0x44:  // reset
      return Finish(CHIP_READY);
    case 0x66:  // read ID
      // Fills as many bytes as the length asks, up to the buffer size. Bytes past the four ID
      // bytes are 0.
      for (UINT32 Index = 0; Index < N->ulLength && Index < VIRT_NAND_BUFFER_SIZE; Index++) {
        N->aucBuffer[Index] = Index < sizeof(mChipId) ? mChipId[Index] : 0;
      }
      return Finish(CHIP_READY);
    case 0x6F:
    case 0xEE:
      return ReadPage(Row(), N->ulAddressLow & 0xFFFF);
    case 0x7D:
    case 0xFD:
      return ProgramPage(Row(), N->ulAddressLow & 0xFFFF);
    case 0x6D:
    case 0xED:
      return EraseBlock();
    default:  // the sector operations of 8 KiB-page chips: not this chip's
      return Finish(CHIP_READY | CHIP_FAIL);
  }
}

// Maps an offset to its backing field. Offsets not listed read as 0 and drop writes, except the
// ECC engine register, which VirtNandRead answers with 1.
static UINT32 *RegisterOf(UINT32 Offset) {
  VIRT_NAND *N = Nand();
  switch (Offset) {
    case REG_MODE: return &N->ulMode;
    case REG_COMMAND: return &N->ulCommand;
    case REG_ADDRESS_LOW: return &N->ulAddressLow;
    case REG_ADDRESS_HIGH: return &N->ulAddressHigh;
    case REG_LENGTH: return &N->ulLength;
    case REG_OPERATION: return &N->ulOperation;
    case REG_STATUS: return &N->ulStatus;
    case REG_SECTOR: return &N->ulSector;
    case REG_CONTROL: return &N->ulControl;
    default: return NULL;
  }
}

BOOLEAN VirtNandRead(UINT32 Address, UINT32 Width, UINT32 *Value) {
  // Width bytes are assembled little-endian, so a 4-byte read at the buffer base returns byte 0 in
  // bits 0 to 7.
  if (Address >= NAND_BUFFER_BASE && Address + Width <= NAND_BUFFER_BASE + VIRT_NAND_BUFFER_SIZE) {
    *Value = 0;
    for (UINT32 Index = 0; Index < Width; Index++) {
      *Value |= (UINT32)Nand()->aucBuffer[Address - NAND_BUFFER_BASE + Index] << (8 * Index);
    }
    return TRUE;
  }
  if (Address < NAND_REG_BASE || Address >= NAND_REG_BASE + NAND_REG_SIZE) return FALSE;
  UINT32 Offset = Address - NAND_REG_BASE;
  UINT32 *Register = RegisterOf(Offset);
  *Value = Register != NULL ? *Register : Offset == REG_ECC_ENGINE ? 1 : 0;  // the ECC engine is done at once
  return TRUE;
}

BOOLEAN VirtNandWrite(UINT32 Address, UINT32 Width, UINT32 Value) {
  if (Address >= NAND_BUFFER_BASE && Address + Width <= NAND_BUFFER_BASE + VIRT_NAND_BUFFER_SIZE) {
    for (UINT32 Index = 0; Index < Width; Index++) {
      Nand()->aucBuffer[Address - NAND_BUFFER_BASE + Index] = (UINT8)(Value >> (8 * Index));
    }
    return TRUE;
  }
  if (Address < NAND_REG_BASE || Address >= NAND_REG_BASE + NAND_REG_SIZE) return FALSE;
  UINT32 Offset = Address - NAND_REG_BASE;
  // Writing the operation register runs the whole operation at once. Start stores the value rather
  // than this function.
  if (Offset == REG_OPERATION) {
    Start(Value);
  } else if (RegisterOf(Offset) != NULL) {
    *RegisterOf(Offset) = Value;
  }
  return TRUE;
}

EFI_STATUS VirtNandLoad(VOID) {
  VIRT_NAND *N = Nand();
  // The buffer starts as 0xFF and the status as done, whether or not nand.bin exists.
  gBS->SetMem(N->aucBuffer, sizeof(N->aucBuffer), 0xFF);
  N->ulStatus = STATUS_DONE;
  EFI_FILE_PROTOCOL *File = NULL;
  EFI_STATUS Status = VirtEspOpen(mNandFile, &File);
  if (Status == EFI_NOT_FOUND || Status == EFI_NOT_READY) return EFI_SUCCESS;  // a new chip: erased
  if (EFI_ERROR(Status)) return Status;
  NAND_FILE_HEADER Header;
  Status = VirtEspRead(File, &Header, sizeof(Header));
  if (!EFI_ERROR(Status) && (InternalCompareMem(Header.acMagic, mNandMagic, sizeof(mNandMagic)) != 0 ||
                             Header.ulRawPageSize != VIRT_NAND_RAW_PAGE ||
                             Header.ulPagesPerBlock != VIRT_NAND_PAGES_PER_BLOCK || Header.ulBlocks != VIRT_NAND_BLOCKS)) {
    Status = EFI_INCOMPATIBLE_VERSION;
  }
  // Each stored page is a row followed by VIRT_NAND_RAW_PAGE bytes. A row out of range, or one
  // already loaded, marks the file as damaged. Pages loaded before an error stay in the table.
  for (UINT32 Index = 0; !EFI_ERROR(Status) && Index < Header.ulStoredPages; Index++) {
    UINT32 Row = 0;
    Status = VirtEspRead(File, &Row, sizeof(Row));
    if (!EFI_ERROR(Status) && (Row >= VIRT_NAND_BLOCKS * VIRT_NAND_PAGES_PER_BLOCK || PageOf(Row) != NULL)) {
      Status = EFI_VOLUME_CORRUPTED;
    }
    UINT8 *Page = EFI_ERROR(Status) ? NULL : NewPage(Row);
    if (!EFI_ERROR(Status) && Page == NULL) Status = EFI_OUT_OF_RESOURCES;
    if (!EFI_ERROR(Status)) Status = VirtEspRead(File, Page, VIRT_NAND_RAW_PAGE);
  }
  File->Close(File);
  return Status;
}

// The file is made in memory and written at once: the system partition's
// writes are slow one by one.
EFI_STATUS VirtNandSave(VOID) {
  VIRT_NAND *N = Nand();
  if (!N->bDirty) return EFI_SUCCESS;
  UINT32 Stored = 0;
  // Counting first fixes the buffer length. For example, 10 stored pages need the header plus 10 ×
  // (4 + VIRT_NAND_RAW_PAGE) bytes.
  for (UINT32 Row = 0; Row < VIRT_NAND_BLOCKS * VIRT_NAND_PAGES_PER_BLOCK; Row++) Stored += PageOf(Row) != NULL;
  UINTN Length = sizeof(NAND_FILE_HEADER) + Stored * (sizeof(UINT32) + VIRT_NAND_RAW_PAGE);
  UINT8 *Content = NULL;
  EFI_STATUS Status = gBS->AllocatePool(EfiBootServicesData, Length, (VOID **)&Content);
  if (EFI_ERROR(Status)) return Status;
  NAND_FILE_HEADER *Header = (NAND_FILE_HEADER *)Content;
  gBS->CopyMem(Header->acMagic, (VOID *)mNandMagic, sizeof(mNandMagic));
  Header->ulRawPageSize = VIRT_NAND_RAW_PAGE;
  Header->ulPagesPerBlock = VIRT_NAND_PAGES_PER_BLOCK;
  Header->ulBlocks = VIRT_NAND_BLOCKS;
  Header->ulStoredPages = Stored;
  UINT8 *At = Content + sizeof(NAND_FILE_HEADER);
  for (UINT32 Row = 0; Row < VIRT_NAND_BLOCKS * VIRT_NAND_PAGES_PER_BLOCK; Row++) {
    if (PageOf(Row) == NULL) continue;
    gBS->CopyMem(At, &Row, sizeof(Row));
    // The stored ECC bytes are always 0xFF, as NewPage left them, because ProgramPage never writes
    // them.
    gBS->CopyMem(At + sizeof(Row), PageOf(Row), VIRT_NAND_RAW_PAGE);
    At += sizeof(Row) + VIRT_NAND_RAW_PAGE;
  }
  EFI_FILE_PROTOCOL *File = NULL;
  Status = VirtEspCreate(mNandFile, &File);
  if (!EFI_ERROR(Status)) {
    Status = VirtEspWrite(File, Content, Length);
    EFI_STATUS Closed = File->Close(File);
    if (!EFI_ERROR(Status)) Status = Closed;
  }
  gBS->FreePool(Content);
  // On a failure bDirty stays set, so the next save tries again.
  if (!EFI_ERROR(Status)) N->bDirty = FALSE;
  return Status;
}
