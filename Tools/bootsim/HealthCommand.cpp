/*
 * Mounts a board's NAND card, read-only, or writable with --repair, and reports its block counts,
 * erase counts and every file read back whole through the kvfs driver protocol. RunHealthCommand
 * fetches the health report and mount findings first, walks the tree with Walk and ReadBack, then
 * prints what the mount found, either as pending repairs or as done, adding blocks retired during
 * the read-back. An optional wear map is drawn from per-block states. The closing summary line and
 * the exit status depend only on read failures, a failed listing and damage lines.
 */
#include "HealthCommand.h"

#include <vector>

#include <fmt/format.h>

#include <Library/KvfsLib.h>

#include "BoardNames.h"
#include "DirectoryListing.h"
#include "ExitCodes.h"
#include "StorageBoard.h"
#include "SvgFile.h"
#include "WearMap.h"

#include "Devices/Nand/NandChip.h"

namespace bootsim {
namespace {

// One file's read-back: size is what the listing said, readBack what actually came back.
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
  // Reads 64 KiB at a time until kvfs returns 0 at the end or a negative value on failure.
  std::vector<char> chunk(64 * 1024);
  INT32 n = 0;
  while ((n = kvfs->Read(kvfs, fd, chunk.data(), UINT32(chunk.size()))) > 0) check.readBack += uint32_t(n);
  bool closed = kvfs->Close(kvfs, fd) == 0;
  // n == 0 tells a clean end from a failed read; a file shorter or longer than listed also fails,
  // as does a failed close.
  check.ok = n == 0 && closed && check.readBack == size;
  return check;
}

// Depth first, in name order.
void Walk(KVFS_DRIVER_PROTOCOL *kvfs, const std::string &directory, std::vector<FileCheck> *files, bool *listFailed) {
  std::vector<BoardEntry> entries;
  // A directory that cannot be listed sets listFailed and is skipped; its siblings are still
  // walked.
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

// What the mount found left behind by power cuts or failing blocks, as
// parts of one sentence, either still to do or done; empty when nothing.
std::vector<std::string> MountFindingParts(const KVFS_MOUNT_FINDINGS &f, bool done) {
  std::vector<std::string> parts;
  // Each count adds a part only when nonzero, in the singular for 1: 3 stale copies not yet done
  // read '3 stale block copies to erase'.
  auto add = [&parts, done](uint32_t n, const char *one, const char *many, const char *toDo, const char *did) {
    if (n != 0) parts.push_back(fmt::format("{} {} {}", n, n == 1 ? one : many, done ? did : toDo));
  };
  add(f.ulUnfinishedBlocks, "block with unfinished or unreadable pages", "blocks with unfinished or unreadable pages",
      "to rewrite", "rewritten");
  add(f.ulStaleBlocks, "stale block copy", "stale block copies", "to erase", "erased");
  add(f.ulCutCopies, "block copy a cut stopped", "block copies a cut stopped", "to rewrite", "rewritten");
  add(f.ulOrphanBlocks, "block of a deleted object", "blocks of deleted objects", "to erase", "erased");
  add(f.ulUnrecordedBlocks, "block without its erase record", "blocks without their erase record", "to erase again",
      "erased again");
  add(f.ulRenamesSettled, "file replaced by an interrupted rename", "files replaced by an interrupted rename",
      "to remove", "removed");
  return parts;
}

std::string Joined(const std::vector<std::string> &parts) {
  std::string text;
  // Comma-separated with no trailing separator: {"a", "b"} gives "a, b"; no parts give an empty
  // string.
  for (size_t i = 0; i < parts.size(); i++) text += (i == 0 ? "" : ", ") + parts[i];
  return text;
}

// The wear map of the mounted card into path; false with a message when
// it cannot be written.
bool WriteWearMap(StorageBoard &board, const KVFS_HEALTH_REPORT &card, const std::string &directory,
                  const std::string &path) {
  UINT32 count = 0;
  // The first call, with no buffer, only fetches the count; the second fills the states, and the
  // resize keeps only what it reported.
  KvfsGetBlockStates("cfcard:", nullptr, 0, &count);
  std::vector<KVFS_BLOCK_STATE> states(count);
  if (KvfsGetBlockStates("cfcard:", states.data(), count, &count) != EFI_SUCCESS) return false;
  states.resize(count);
  std::string title = fmt::format("cfcard: of {}: {} blocks, {} used, {} bad, erase counts {} to {}", directory,
                                  card.ulBlocks, card.ulUsedBlocks, card.ulBadBlocks, card.ulMinEraseCount,
                                  card.ulMaxEraseCount);
  // The chip's full block count goes in beside the states, so blocks outside kvfs's ranges can be
  // drawn too.
  std::string svg = WearMapSvg(states, board.Board().nandChip->Geometry().blocks, title);
  if (!WriteSvgFile(path, svg)) return false;
  fmt::print("wear map: {}\n", path);
  return true;
}

}  // namespace

void AddHealthCommand(tools::ToolCommandLine *commandLine, HealthRequest *request) {
  CLI::App *health = commandLine->AddCommand(
      "health", "report the NAND card's health",
      "Mounts the card and prints its blocks (used, erased, bad; other: blocks\n"
      "a repair would erase), the erase counts (min, max, spread) and every file\n"
      "with its size, read back whole; the last line is\n"
      "'bootsim: health=ok|bad files=N bytes=N unreadable=N'.\n"
      "The card is mounted read-only (its write-protect line asserted): health\n"
      "changes nothing and says what a repair would do ('pending repair: ...').\n"
      "With --repair the card is mounted writable: what power cuts left behind is\n"
      "mended, blocks that fail are retired, and 'repaired: ...' says what changed.\n"
      "--map FILE.svg also draws the card's blocks as a grid coloured by erase\n"
      "count, with bad blocks, the bad block table and the chip's blocks outside\n"
      "kvfs's ranges marked (hover a cell for its block, content and count).\n"
      "Exit status: 0 healthy, 1 not, 64 usage error, 70 board directory error,\n"
      "74 the map cannot be written.\n");
  health->add_option("DIR", request->directory, "the board directory")->required();
  health->add_flag("--repair", request->repair, "mend what the card needs and say what changed");
  health->add_option("--map", request->map, "write the wear map to FILE.svg")->type_name("FILE.svg");
}

int RunHealthCommand(const HealthRequest &request) {
  sim::BoardSettings settings;
  // A directory that is not an existing board exits before anything is mounted.
  if (!OpenExistingBoard(request.directory, &settings)) return kExitBoardError;
  StorageBoard board(request.directory, settings,
                     request.repair ? StorageBoard::Card::kWritable : StorageBoard::Card::kWriteProtected);
  KVFS_HEALTH_REPORT card{};
  KVFS_MOUNT_FINDINGS found{};
  // No kvfs, no health report or no mount findings: the firmware console is printed to show why,
  // and the card counts as unhealthy.
  if (board.Kvfs() == nullptr || KvfsGetHealthReport("cfcard:", &card) != EFI_SUCCESS ||
      KvfsGetMountFindings(&found) != EFI_SUCCESS) {
    fmt::print(stderr, "bootsim: cfcard: is not available on this board\nbootsim: firmware console:\n{}",
               board.Console());
    return kExitUnhealthy;
  }
  fmt::print("cfcard: blocks {}: used {}, erased {}, bad {}, other {}\n", card.ulBlocks, card.ulUsedBlocks,
             card.ulErasedBlocks, card.ulBadBlocks, card.ulOtherBlocks);
  // The spread is max minus min: counts 3 and 17 give 14.
  fmt::print("erase counts: min {}, max {}, spread {}\n", card.ulMinEraseCount, card.ulMaxEraseCount,
             card.ulMaxEraseCount - card.ulMinEraseCount);

  std::vector<FileCheck> files;
  bool listFailed = false;
  Walk(board.Kvfs(), "cfcard:/", &files, &listFailed);
  uint64_t bytes = 0;
  uint32_t failed = 0;
  for (const FileCheck &file : files) {
    // bytes sums the listed sizes, counting files that failed to read too.
    bytes += file.size;
    if (file.ok) {
      fmt::print("{:>10}  {}  ok\n", file.size, file.path);
    } else {
      failed++;
      fmt::print("{:>10}  {}  READ FAILED ({} bytes came back)\n", file.size, file.path, file.readBack);
    }
  }
  for (const FileCheck &file : files) {
    // The text after the last '/' is the file's name; the prefix up to and including that '/' is
    // its directory.
    if (file.path.substr(file.path.rfind('/') + 1) != kPutTemporaryName) continue;
    fmt::print("{}: left by an interrupted put; the next put into {} replaces it\n", file.path,
               file.path.substr(0, file.path.rfind('/') + 1));
  }
  // Any damage line makes the card unhealthy.
  std::vector<std::string> damaged = KvfsDamageLines();
  for (const std::string &line : damaged) fmt::print("{}\n", line);
  std::vector<std::string> findings = MountFindingParts(found, request.repair);
  if (!request.repair) {
    if (found.ulBlank) fmt::print("cfcard: blank; the first command that writes formats it\n");
    if (!findings.empty()) fmt::print("pending repair: {} (bootsim health --repair does it)\n", Joined(findings));
  } else {
    // With --repair the writable mount formatted a blank card; that is listed as the first repair.
    if (found.ulBlank) findings.insert(findings.begin(), "the blank card formatted");
    // Read failures met while reading the files back retire blocks too.
    KVFS_HEALTH_REPORT after{};
    // Fetched after the read-back, so its bad blocks include any retired while reading.
    KvfsGetHealthReport("cfcard:", &after);
    if (after.ulBadBlocks > found.ulBadBlocks) {
      // Compared with the bad-block count the mount findings recorded: 5 then 7 gives '2 blocks
      // that failed a read retired'.
      uint32_t retired = after.ulBadBlocks - found.ulBadBlocks;
      findings.push_back(fmt::format("{} block{} that failed a read retired (what could be read moved)", retired,
                                     retired == 1 ? "" : "s"));
    }
    fmt::print("repaired: {}\n", findings.empty() ? std::string("nothing needed repair") : Joined(findings));
  }
  // Repair findings do not affect health; only read failures, a failed listing and damage lines
  // do.
  bool healthy = failed == 0 && !listFailed && damaged.empty();
  // A map that cannot be written exits before the summary line is printed.
  if (!request.map.empty() && !WriteWearMap(board, card, request.directory, request.map)) return kExitLocalFileError;
  fmt::print("bootsim: health={} files={} bytes={} unreadable={}{}\n", healthy ? "ok" : "bad", files.size(), bytes,
             failed, listFailed ? " listing-failed" : "");
  return healthy ? kExitDone : kExitUnhealthy;
}

}  // namespace bootsim
