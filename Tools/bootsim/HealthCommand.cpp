#include "HealthCommand.h"

#include <vector>

#include <fmt/format.h>

#include <Library/KvfsLib.h>

#include "DirectoryListing.h"
#include "ExitCodes.h"
#include "StorageBoard.h"
#include "SvgFile.h"
#include "WearMap.h"

#include "Devices/Nand/NandChip.h"

namespace bootsim {
namespace {

struct FileCheck {
  std::string path;
  uint32_t size;
  uint32_t readBack;  // bytes that came back
  bool ok;
};

FileCheck ReadBack(KVFS_DRIVER_PROTOCOL *kvfs, const std::string &path, uint32_t size) {
  FileCheck check{path, size, 0, false};
  INT32 fd = kvfs->Open(kvfs, path.c_str(), FS_O_RDONLY, 0);
  if (fd < 0) return check;
  std::vector<char> chunk(64 * 1024);
  INT32 n = 0;
  while ((n = kvfs->Read(kvfs, fd, chunk.data(), UINT32(chunk.size()))) > 0) check.readBack += uint32_t(n);
  bool closed = kvfs->Close(kvfs, fd) == 0;
  check.ok = n == 0 && closed && check.readBack == size;
  return check;
}

// Depth first, in name order.
void Walk(KVFS_DRIVER_PROTOCOL *kvfs, const std::string &directory, std::vector<FileCheck> *files, bool *listFailed) {
  std::vector<BoardEntry> entries;
  if (!ListKvfsDirectory(kvfs, directory, &entries)) {
    *listFailed = true;
    return;
  }
  for (const BoardEntry &entry : entries) {
    std::string path = JoinBoardPath(directory, entry.name);
    if (entry.isDirectory) {
      Walk(kvfs, path, files, listFailed);
    } else {
      files->push_back(ReadBack(kvfs, path, entry.size));
    }
  }
}

// The wear map of the mounted card into path; false with a message when
// it cannot be written.
bool WriteWearMap(StorageBoard &board, const KVFS_HEALTH_REPORT &card, const std::string &directory,
                  const std::string &path) {
  UINT32 count = 0;
  KvfsGetBlockStates("cfcard:", nullptr, 0, &count);
  std::vector<KVFS_BLOCK_STATE> states(count);
  if (KvfsGetBlockStates("cfcard:", states.data(), count, &count) != EFI_SUCCESS) return false;
  states.resize(count);
  std::string title = fmt::format("cfcard: of {}: {} blocks, {} used, {} bad, erase counts {} to {}", directory,
                                  card.ulBlocks, card.ulUsedBlocks, card.ulBadBlocks, card.ulMinEraseCount,
                                  card.ulMaxEraseCount);
  std::string svg = WearMapSvg(states, board.Board().nandChip->Geometry().blocks, title);
  if (!WriteSvgFile(path, svg)) return false;
  fmt::print("wear map: {}\n", path);
  return true;
}

}  // namespace

void AddHealthCommand(tools::ToolCommandLine *commandLine, HealthRequest *request) {
  CLI::App *health = commandLine->AddCommand(
      "health", "report the NAND card's health",
      "Mounts the card and prints its blocks (used, erased, bad), the erase\n"
      "counts (min, max, spread) and every file with its size, read back whole;\n"
      "the last line is 'bootsim: health=ok|bad files=N bytes=N unreadable=N'.\n"
      "--map FILE.svg also draws the card's blocks as a grid coloured by erase\n"
      "count, with bad blocks, the bad block table and the chip's blocks outside\n"
      "kvfs's ranges marked (hover a cell for its block, content and count).\n"
      "Exit status: 0 healthy, 1 not, 64 usage error, 70 board directory error,\n"
      "74 the map cannot be written.\n");
  health->add_option("DIR", request->directory, "the board directory")->required();
  health->add_option("--map", request->map, "write the wear map to FILE.svg")->type_name("FILE.svg");
}

int RunHealthCommand(const HealthRequest &request) {
  const std::string &directory = request.directory;
  sim::BoardSettings settings;
  if (!OpenExistingBoard(directory, &settings)) return kExitBoardError;
  StorageBoard board(directory, settings);
  KVFS_HEALTH_REPORT card{};
  if (board.Kvfs() == nullptr || KvfsGetHealthReport("cfcard:", &card) != EFI_SUCCESS) {
    fmt::print(stderr, "bootsim: cfcard: is not available on this board\nbootsim: firmware console:\n{}",
               board.Console());
    return kExitUnhealthy;
  }
  fmt::print("cfcard: blocks {}: used {}, erased {}, bad {}, other {}\n", card.ulBlocks, card.ulUsedBlocks,
             card.ulErasedBlocks, card.ulBadBlocks, card.ulOtherBlocks);
  fmt::print("erase counts: min {}, max {}, spread {}\n", card.ulMinEraseCount, card.ulMaxEraseCount,
             card.ulMaxEraseCount - card.ulMinEraseCount);

  std::vector<FileCheck> files;
  bool listFailed = false;
  Walk(board.Kvfs(), "cfcard:/", &files, &listFailed);
  uint64_t bytes = 0;
  uint32_t failed = 0;
  for (const FileCheck &file : files) {
    bytes += file.size;
    if (file.ok) {
      fmt::print("{:>10}  {}  ok\n", file.size, file.path);
    } else {
      failed++;
      fmt::print("{:>10}  {}  READ FAILED ({} bytes came back)\n", file.size, file.path, file.readBack);
    }
  }
  std::vector<std::string> damaged = KvfsDamageLines();
  for (const std::string &line : damaged) fmt::print("{}\n", line);
  bool healthy = failed == 0 && !listFailed && damaged.empty();
  if (!request.map.empty() && !WriteWearMap(board, card, directory, request.map)) return kExitLocalFileError;
  fmt::print("bootsim: health={} files={} bytes={} unreadable={}{}\n", healthy ? "ok" : "bad", files.size(), bytes,
             failed, listFailed ? " listing-failed" : "");
  return healthy ? kExitDone : kExitUnhealthy;
}

}  // namespace bootsim
