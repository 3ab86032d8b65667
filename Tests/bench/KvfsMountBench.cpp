// Mount time of a populated "cfcard:" on the board's 512 MiB chip: 300
// files in 10 directories, 48 MiB in all, written through the kvfs driver
// protocol; then the shutdown close (with its snapshot save), the mount of
// the next power-on (from the snapshot, which it then erases) and the mount
// of the power-on after (by the block scan, no snapshot left). Prints for
// each the chip-busy time, board time (register accesses and busy waits
// included), the host's wall-clock time and the NAND page loads.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "Board/Board.h"
#include "Devices/Nand/NandChip.h"
#include "NandCtl.h"

#include <Library/KvfsLib.h>

#include "KvfsDriverProtocol.h"
#include "KvfsMount.h"
#include "KvfsObject.h"

#include <Library/UefiBootServicesTableLib.h>

namespace {

constexpr uint32_t kDirs = 10;
constexpr uint32_t kFilesPerDir = 30;
constexpr uint32_t kFileBytes = 160u << 10;

struct Mark {
  uint64_t chipNs;
  uint64_t boardNs;
  uint64_t reads;
  std::chrono::steady_clock::time_point wall;
};

Mark Now(sim::Board &board) {
  return Mark{board.nandChip->Busy().TotalNs(), board.clock.NowNs(), board.nandChip->Totals().reads,
              std::chrono::steady_clock::now()};
}

void Print(const char *what, const Mark &a, const Mark &b) {
  std::printf("%s: chip %.1f ms, board %.1f ms, wall-clock %.1f ms, %llu page loads\n", what,
              double(b.chipNs - a.chipNs) / 1e6, double(b.boardNs - a.boardNs) / 1e6,
              std::chrono::duration<double, std::milli>(b.wall - a.wall).count(),
              (unsigned long long)(b.reads - a.reads));
}

const char *SnapshotOutcome(UINT32 outcome) {
  switch (outcome) {
    case KVFS_MOUNT_SNAPSHOT_USED: return "used";
    case KVFS_MOUNT_SNAPSHOT_DAMAGED: return "damaged";
    case KVFS_MOUNT_SNAPSHOT_STALE: return "stale";
    default: return "none";
  }
}

// The next power-on: the card is mounted again from what is on the chip.
bool PowerOnMount(sim::Board &board, const char *what, UINT32 expected) {
  kvfs_ForgetObjects();
  kvfs_ForgetDevices();
  KvfsStopCfcard();
  Mark before = Now(board);
  KVFS_MOUNT_REPORT report{};
  KVFS_DEVICE *dev = nullptr;
  if (kvfs_MountCfcard(&report, &dev) != KVFS_OK) {
    std::printf("mount failed\n");
    return false;
  }
  Mark after = Now(board);
  Print(what, before, after);
  if (report.ulSnapshot != expected) {
    std::printf("the snapshot was %s, not %s\n", SnapshotOutcome(report.ulSnapshot), SnapshotOutcome(expected));
    return false;
  }
  return true;
}

}  // namespace

int main() {
  sim::Board board;
  if (NandCtlEntryPoint(board.core.CreateImageHandle("NandCtl"), board.core.SystemTable()) != EFI_SUCCESS ||
      KvfsLibStateCreate() == nullptr || KvfsStartCfcard() != EFI_SUCCESS) {
    std::printf("cfcard: did not start\n");
    return 1;
  }
  KVFS_DRIVER_PROTOCOL *kvfs = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gKvfsDriverProtocolGuid, nullptr, (VOID **)&kvfs))) return 1;
  std::vector<uint8_t> content(kFileBytes, 0x5A);
  for (uint32_t d = 0; d < kDirs; d++) {
    std::string dir = "cfcard:/dir" + std::to_string(d);
    INT32 fd = kvfs->Mkdir(kvfs, dir.c_str(), FS_O_RDWR, 0);
    if (fd >= 0) kvfs->Close(kvfs, fd);
    for (uint32_t f = 0; f < kFilesPerDir; f++) {
      std::string path = dir + "/file" + std::to_string(f);
      fd = kvfs->Create(kvfs, path.c_str(), FS_O_RDWR, 0);
      if (fd < 0 || kvfs->Write(kvfs, fd, content.data(), kFileBytes) != INT32(kFileBytes)) {
        std::printf("writing %s failed\n", path.c_str());
        return 1;
      }
      kvfs->Close(kvfs, fd);
    }
  }
  KVFS_HEALTH_REPORT health{};
  KvfsGetHealthReport("cfcard:", &health);
  std::printf("cfcard: %u blocks, %u used, %u directories, %u files\n", health.ulBlocks, health.ulUsedBlocks,
              health.ulDirectories, health.ulFiles);

  Mark beforeClose = Now(board);
  kvfs_SetSafeClose();
  Mark afterClose = Now(board);
  Print("shutdown close with the snapshot save", beforeClose, afterClose);

  if (!PowerOnMount(board, "mount from the snapshot", KVFS_MOUNT_SNAPSHOT_USED)) return 1;
  // That mount erased the chain: the next one scans the same card.
  if (!PowerOnMount(board, "mount by the block scan", KVFS_MOUNT_SNAPSHOT_NONE)) return 1;
  return 0;
}
