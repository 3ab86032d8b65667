// kvfs through its driver protocol against the raw chip: a 16 MiB file
// written and read back with Create/Write/Open/Read on "cfcard:", and the
// boot-log pattern (BiosLog 1000 times: open, seek to the end, append one
// short entry, close). Prints, from the chip model's timing counters, the
// chip time kvfs needs against the time the raw chip needs for the same
// data bytes, and the pages programmed per page of payload. A plain
// program: the figures come from the virtual chip, not from the host's
// clock.
#include <cstdio>
#include <string>
#include <vector>

#include "Board/Board.h"
#include "Devices/Nand/NandChip.h"
#include "NandCtl.h"

#include <Library/BootupCCLib.h>
#include "records/BootLog.h"
#include "KvfsBlockMg.h"
#include "KvfsDriverProtocol.h"
#include "KvfsObject.h"

#include <Library/UefiBootServicesTableLib.h>

namespace {

constexpr uint32_t kFileBytes = 16u << 20;
constexpr uint32_t kChunk = 64u << 10;  // bytes per Write/Read call
constexpr uint32_t kLogEntries = 1000;
const char kFilePath[] = "cfcard:/bench16m.bin";
const char kLogPath[] = "cfcard:/bioslog.log";

struct Snapshot {
  sim::NandBusyTime busy;
  sim::NandCounters totals;
};

Snapshot Take(sim::NandChip &chip) { return Snapshot{chip.Busy(), chip.Totals()}; }

double BusyNs(const Snapshot &a, const Snapshot &b) { return double(b.busy.TotalNs() - a.busy.TotalNs()); }

int32_t FileSize(KVFS_DRIVER_PROTOCOL *kvfs, const char *path) {
  INT32 fd = kvfs->Open(kvfs, path, FS_O_RDONLY, 0);
  if (fd < 0) return -1;
  INT32 size = kvfs->Seek(kvfs, fd, 0, FS_SEEK_END);
  kvfs->Close(kvfs, fd);
  return size;
}

UINT32 mSeconds = 1700000000;
UINT32 TickingNow() { return ++mSeconds; }

// Where the page programs of the boot-log appends go. Each program is told
// by the page it left on the chip: a block's erase record (page 0, one per
// erase), a file header copy, a page holding the entry's own bytes (its
// newest copy), or a page copied because its block moved.
struct ProgramCauses {
  uint64_t entryPages = 0;
  uint64_t headerCopies = 0;
  uint64_t movedPages = 0;
  uint64_t eraseRecords = 0;
};

class ProgramCounter {
 public:
  explicit ProgramCounter(sim::NandChip &chip) : chip_(chip), before_(chip.Geometry().blocks) { Mark(); }

  void Mark() {
    for (uint32_t b = 0; b < before_.size(); b++) before_[b] = chip_.BlockCounters(b).programs;
  }

  // Sorts the programs since Mark(). The entry's bytes are [From, To) of a
  // file whose first block holds FirstPages data pages.
  void Classify(uint32_t From, uint32_t To, uint32_t FirstPages, ProgramCauses *Causes) {
    const sim::NandGeometry &g = chip_.Geometry();
    for (uint32_t b = 0; b < before_.size(); b++) {
      uint64_t programs = chip_.BlockCounters(b).programs - before_[b];
      if (programs == 0) continue;
      uint32_t frontier = 0;  // the highest programmed page of the block
      for (uint32_t p = 0; p < g.pagesPerBlock; p++) {
        if (chip_.ReadRaw(b * g.pagesPerBlock + p)[g.pageSize + 2] != 0xFF || p == 0) frontier = p;
      }
      for (uint64_t n = 0; n < programs; n++) {
        uint32_t page = n > frontier ? 0 : frontier - uint32_t(n);
        std::vector<uint8_t> raw = chip_.ReadRaw(b * g.pagesPerBlock + page);
        const uint8_t *tag = raw.data() + g.pageSize;
        if (page == 0) {
          Causes->eraseRecords++;
        } else if (tag[1] == KVFS_TYPE_FILE && KvfsGet32(tag + 8) == 0) {
          Causes->headerCopies++;
        } else if (HoldsEntry(tag, From, To, FirstPages)) {
          Causes->entryPages++;
        } else {
          Causes->movedPages++;
        }
      }
    }
    Mark();
  }

 private:
  // The page's key is one the entry's bytes lie in.
  bool HoldsEntry(const uint8_t *Tag, uint32_t From, uint32_t To, uint32_t FirstPages) const {
    const uint32_t pageSize = chip_.Geometry().pageSize;
    const uint32_t perBlock = chip_.Geometry().pagesPerBlock - 1;
    for (uint32_t page = From / pageSize; page <= (To - 1) / pageSize; page++) {
      uint32_t type = page < FirstPages ? KVFS_TYPE_FILE : KVFS_TYPE_DATA;
      uint32_t object = page < FirstPages ? 0 : (page - FirstPages) / perBlock + 1;
      uint32_t pageId = page < FirstPages ? page + 1 : (page - FirstPages) % perBlock;
      if (Tag[1] == type && KvfsGet32(Tag + 8) == pageId && (type == KVFS_TYPE_FILE || KvfsGet32(Tag + 20) == object)) {
        return true;
      }
    }
    return false;
  }

  sim::NandChip &chip_;
  std::vector<uint64_t> before_;
};

}  // namespace

int main() {
  sim::Board board;
  sim::NandChip &chip = *board.nandChip;
  if (NandCtlEntryPoint(board.core.CreateImageHandle("NandCtl"), board.core.SystemTable()) != EFI_SUCCESS) {
    std::printf("NandCtl did not start\n");
    return 1;
  }
  if (KvfsLibStateCreate() == nullptr) {
    std::printf("no pool for kvfs\n");
    return 1;
  }
  if (KvfsStartCfcard() != EFI_SUCCESS) {
    std::printf("cfcard: did not start\n");
    return 1;
  }
  KVFS_DRIVER_PROTOCOL *kvfs = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gKvfsDriverProtocolGuid, nullptr, (VOID **)&kvfs))) {
    std::printf("kvfs driver protocol not installed\n");
    return 1;
  }

  const sim::NandTiming &t = chip.Timing();
  const uint32_t pageSize = chip.Geometry().pageSize;
  const double payloadPages = double(kFileBytes) / double(pageSize);
  const double rawWrite = payloadPages * double(t.pageProgramNs + uint64_t(pageSize) * t.transferNsPerByte);
  const double rawRead = payloadPages * double(t.pageReadNs + uint64_t(pageSize) * t.transferNsPerByte);

  std::vector<uint8_t> chunk(kChunk);
  Snapshot beforeWrite = Take(chip);
  INT32 fd = kvfs->Create(kvfs, kFilePath, FS_O_RDWR, 0);
  if (fd < 0) {
    std::printf("create failed\n");
    return 1;
  }
  for (uint32_t done = 0; done < kFileBytes; done += kChunk) {
    for (uint32_t i = 0; i < kChunk; i++) chunk[i] = uint8_t((done + i) * 7 + (done >> 16));
    if (kvfs->Write(kvfs, fd, chunk.data(), kChunk) != INT32(kChunk)) {
      std::printf("write at %u failed\n", done);
      return 1;
    }
  }
  if (kvfs->Close(kvfs, fd) != 0) {
    std::printf("close after write failed\n");
    return 1;
  }
  Snapshot afterWrite = Take(chip);

  // A restart of the card first, so the read comes from the chip rather
  // than from pages still cached since the write.
  KvfsStopCfcard();
  if (KvfsStartCfcard() != EFI_SUCCESS ||
      EFI_ERROR(gBS->LocateProtocol(&gKvfsDriverProtocolGuid, nullptr, (VOID **)&kvfs))) {
    std::printf("restart of cfcard: failed\n");
    return 1;
  }
  Snapshot beforeRead = Take(chip);
  fd = kvfs->Open(kvfs, kFilePath, FS_O_RDONLY, 0);
  if (fd < 0) {
    std::printf("open for read failed\n");
    return 1;
  }
  for (uint32_t done = 0; done < kFileBytes; done += kChunk) {
    if (kvfs->Read(kvfs, fd, chunk.data(), kChunk) != INT32(kChunk)) {
      std::printf("read at %u failed\n", done);
      return 1;
    }
    for (uint32_t i = 0; i < kChunk; i++) {
      if (chunk[i] != uint8_t((done + i) * 7 + (done >> 16))) {
        std::printf("read back differs at %u\n", done + i);
        return 1;
      }
    }
  }
  kvfs->Close(kvfs, fd);
  Snapshot afterRead = Take(chip);
  kvfs->Delete(kvfs, kFilePath);

  gBiosLogMode = 2;
  Snapshot beforeLog = Take(chip);
  for (uint32_t n = 0; n < kLogEntries; n++) {
    BiosLog(LOG_SOURCE_BIOS_FUNC, 100 + n, "boot step %d, a short line as the %a holds\n", n,
            "boot log");
  }
  Snapshot afterLog = Take(chip);
  const int32_t logBytes = FileSize(kvfs, kLogPath);

  // The same with a clock that ticks a second between entries (every close
  // finds the header's time older) and a log already past its file's first
  // block, where the close-time header rewrite costs most.
  kvfs->Delete(kvfs, kLogPath);
  {
    std::vector<uint8_t> filler(200000, 'x');
    INT32 fd = kvfs->Create(kvfs, kLogPath, FS_O_RDWR, 0);
    kvfs->Write(kvfs, fd, filler.data(), UINT32(filler.size()));
    kvfs->Close(kvfs, fd);
  }
  KVFS_BLOCK_NODE *logNode = nullptr;  // follows the file through block moves
  uint32_t firstPages = 0;
  {
    INT32 fd = kvfs->Open(kvfs, kLogPath, FS_O_RDONLY, 0);
    KvfsHandle *handle = kvfs_GetHandle(fd);
    if (handle == nullptr || handle->pObject == nullptr || handle->pObject->pNode == nullptr) {
      std::printf("the log file did not open\n");
      return 1;
    }
    logNode = handle->pObject->pNode;
    firstPages = handle->pObject->ulFirstBlockPages;
    kvfs->Close(kvfs, fd);
  }
  gKvfsNowHook = TickingNow;
  ProgramCauses causes;
  ProgramCounter counter(chip);
  uint64_t tickingChipNs = 0;
  uint64_t tickingBoardNs = 0;
  sim::NandCounters tickingTotals;
  for (uint32_t n = 0; n < kLogEntries; n++) {
    const uint32_t from = logNode->ulSize;
    Snapshot before = Take(chip);
    const uint64_t clockBefore = board.clock.NowNs();
    BiosLog(LOG_SOURCE_BIOS_FUNC, 100 + n, "boot step %d, a short line as the %a holds\n", n, "boot log");
    tickingBoardNs += board.clock.NowNs() - clockBefore;
    Snapshot after = Take(chip);
    tickingChipNs += uint64_t(BusyNs(before, after));
    tickingTotals.programs += after.totals.programs - before.totals.programs;
    tickingTotals.erases += after.totals.erases - before.totals.erases;
    counter.Classify(from, logNode->ulSize, firstPages, &causes);
  }
  gKvfsNowHook = kvfs_Now;

  const double kvfsWrite = BusyNs(beforeWrite, afterWrite);
  const double kvfsRead = BusyNs(beforeRead, afterRead);
  std::printf("kvfs driver protocol, a %u MiB file in %u-byte calls, chip pages of %u bytes\n", kFileBytes >> 20,
              kChunk, pageSize);
  std::printf("write: kvfs %.1f ms, raw chip %.1f ms, speed ratio %.3f, %.2f MiB/s\n", kvfsWrite / 1e6,
              rawWrite / 1e6, rawWrite / kvfsWrite, double(kFileBytes >> 20) / (kvfsWrite / 1e9));
  std::printf("read:  kvfs %.1f ms, raw chip %.1f ms, speed ratio %.3f, %.2f MiB/s\n", kvfsRead / 1e6, rawRead / 1e6,
              rawRead / kvfsRead, double(kFileBytes >> 20) / (kvfsRead / 1e9));
  std::printf("write: pages programmed per page of payload %.4f, erases %llu\n",
              double(afterWrite.totals.programs - beforeWrite.totals.programs) / payloadPages,
              (unsigned long long)(afterWrite.totals.erases - beforeWrite.totals.erases));
  std::printf("read:  chip page loads per page of payload %.4f\n",
              double(afterRead.totals.reads - beforeRead.totals.reads) / payloadPages);

  const uint64_t logPrograms = afterLog.totals.programs - beforeLog.totals.programs;
  const double logPayloadPages = double(logBytes) / double(pageSize);
  std::printf("boot log: %u BiosLog calls, %d bytes (%.1f per entry), %llu pages programmed, %llu erases, "
              "%.1f ms chip time\n",
              kLogEntries, logBytes, double(logBytes) / kLogEntries, (unsigned long long)logPrograms,
              (unsigned long long)(afterLog.totals.erases - beforeLog.totals.erases), BusyNs(beforeLog, afterLog) / 1e6);
  std::printf("boot log: pages programmed per page of payload %.2f, per entry %.2f\n",
              double(logPrograms) / logPayloadPages, double(logPrograms) / kLogEntries);
  std::printf("boot log, ticking clock, past the first block: %.2f pages programmed and %.3f erases per entry, "
              "%.2f ms chip time and %.2f ms board time (register accesses included) per entry\n",
              double(tickingTotals.programs) / kLogEntries, double(tickingTotals.erases) / kLogEntries,
              double(tickingChipNs) / 1e6 / kLogEntries, double(tickingBoardNs) / 1e6 / kLogEntries);
  std::printf("boot log, ticking clock, programs per entry by cause: entry's pages %.2f, header copies %.2f, "
              "pages copied by block moves %.2f, erase records %.3f\n",
              double(causes.entryPages) / kLogEntries, double(causes.headerCopies) / kLogEntries,
              double(causes.movedPages) / kLogEntries, double(causes.eraseRecords) / kLogEntries);
  KvfsStopCfcard();
  return 0;
}
