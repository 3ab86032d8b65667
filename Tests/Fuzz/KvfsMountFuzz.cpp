// A small kvfs card (8 blocks of 32 pages) built from the input, then
// mounted, listed and read whole: no crash, no hang, no sanitizer report,
// and nothing left held. The input is a list of page records, each
// [page number][29 tag bytes][32 data bytes]: the rest of the page reads
// 0xFF, and the ECC code of both areas is made for the bytes as given, so
// the tags reach kvfs's parsing instead of failing the ECC check. Pages no
// record names are erased.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Devices/Nand/NandChip.h"
#include "Devices/Nand/NandEcc.h"
#include "FuzzBoard.h"
#include "Support/NandCtlTestSupport.h"

#include <Library/KvfsLib.h>

#include "KvfsDriverProtocol.h"
#include "KvfsMount.h"
#include "KvfsObject.h"
#include "KvfsPageCache.h"

namespace {

constexpr uint32_t kBlocks = 8;
constexpr uint32_t kPages = 32;
constexpr uint32_t kPageSize = 2048;
constexpr uint32_t kSpare = 64;
constexpr size_t kTagBytes = 29;
constexpr size_t kDataBytes = 32;
constexpr size_t kRecord = 1 + kTagBytes + kDataBytes;

void SetUpCard(fuzz::FuzzBoard &board) {
  simtest::ReplaceNandChip(board.Sim(), sim::NandGeometry::Custom(0xF2, kPageSize, kSpare, kPages, kBlocks));
  board.Sim().nandChip->Faults().Clear();
  if (simtest::LoadNandCtl(board.Sim()) != EFI_SUCCESS) __builtin_trap();
  if (KvfsLibStateCreate() == nullptr) __builtin_trap();
  kvfs_ObjectsInit();
}

fuzz::FuzzBoard &Board() {
  static fuzz::FuzzBoard board(SetUpCard);
  return board;
}

uint8_t mRaw[kPageSize + kSpare];
bool mWritten[kBlocks * kPages];

// Depth-first through the listing; every file read to its end.
void Walk(const char *path, int depth) {
  INT32 fd = kvfsOpen(path, FS_O_RDWR, FS_MODE_DIR);
  if (fd < 0) return;
  CHAR8 name[104];
  FileInfoRecord info;
  char child[40][64];
  bool isDir[40];
  int count = 0;
  for (INT32 r = kvfs_ReadDir(fd, name, 0, (UINT8 *)&info); r == 0 && count < 40;
       r = kvfs_ReadDir(fd, name, 1, (UINT8 *)&info)) {
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || std::strlen(name) > 20) continue;
    std::snprintf(child[count], sizeof(child[count]), "%s/%s", path, name);
    isDir[count] = (info.aucObjectHeader[3] & 1) != 0;
    count++;
  }
  kvfs_close(fd);
  for (int i = 0; i < count; i++) {
    if (isDir[i] && depth < 4) Walk(child[i], depth + 1);
    INT32 file = kvfsOpen(child[i], FS_O_RDONLY, 0);
    if (file < 0) continue;
    static UINT8 buffer[8192];
    while (kvfs_read(file, buffer, sizeof(buffer)) > 0) {
    }
    kvfs_close(file);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::FuzzBoard &board = Board();
  board.BeginInput();
  sim::NandChip &chip = *board.Sim().nandChip;
  const sim::NandEccLayout layout{kPageSize, kSpare};
  // Pages the last input wrote or the last mount programmed go back to erased.
  for (uint32_t block = 0; block < kBlocks; block++) {
    if (chip.BlockCounters(block).programs == 0 && chip.BlockCounters(block).erases == 0) {
      bool any = false;
      for (uint32_t p = 0; p < kPages; p++) any = any || mWritten[block * kPages + p];
      if (!any) continue;
    }
    std::memset(mRaw, 0xFF, sizeof(mRaw));
    for (uint32_t p = 0; p < kPages; p++) {
      chip.WriteRaw(block * kPages + p, std::vector<uint8_t>(mRaw, mRaw + sizeof(mRaw)));
      mWritten[block * kPages + p] = false;
    }
  }
  chip.ResetCounters();
  for (size_t at = 0; at + kRecord <= size; at += kRecord) {
    uint32_t page = data[at] % (kBlocks * kPages);
    std::memset(mRaw, 0xFF, sizeof(mRaw));
    std::memcpy(mRaw + kPageSize, data + at + 1, kTagBytes);
    std::memcpy(mRaw, data + at + 1 + kTagBytes, kDataBytes);
    sim::NandEccEncode(layout, mRaw, true, true);
    chip.WriteRaw(page, std::vector<uint8_t>(mRaw, mRaw + sizeof(mRaw)));
    mWritten[page] = true;
  }
  KVFS_BLOCK_RANGE range{0, kBlocks - 1};
  KVFS_DEVICE *dev = nullptr;
  gKvfsMountKeepsOrphans = 0;
  if (kvfs_Mount("cfcard:", &range, 1, nullptr, &dev) == KVFS_OK) {
    Walk("cfcard:", 0);
    if (kvfs_PageBufInUse(dev) != 0) __builtin_trap();
    kvfs_UnmountObjects(dev);
  }
  kvfs_ForgetObjects();
  kvfs_ForgetDevices();
  board.EndInput();
  return 0;
}
