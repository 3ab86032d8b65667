#include "FileCommands.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <fmt/format.h>

#include <Library/FileAccessLib.h>
#include <Library/KvfsLib.h>

#include "BoardNames.h"
#include "BoardProgress.h"
#include "DirectoryListing.h"
#include "ExitCodes.h"
#include "Interruption.h"
#include "StorageBoard.h"

namespace bootsim {
namespace {

constexpr uint32_t mChunk = 64 * 1024;

struct Failure {
  int code;
  std::string message;
};

bool StartsWith(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }

// Only the two lasting devices; "mfs:" would be gone before the next run.
bool IsBoardPath(const std::string &path) {
  return (StartsWith(path, "cfcard:/") || StartsWith(path, "ofs1:/")) && path.size() < 260;
}

CLI::Validator BoardPath() {
  return CLI::Validator(
      [](std::string &path) { return IsBoardPath(path) ? std::string() : "'" + path + "' is not on cfcard:/ or ofs1:/"; },
      "");
}

// Makes every directory above the file (DirEnsure, as the firmware does).
void EnsureParents(const std::string &path) {
  size_t root = path.find(":/") + 2;
  for (size_t slash = path.find('/', root); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    DirEnsure(path.substr(0, slash).c_str(), FS_O_RDWR, 0);
  }
}

std::string WriteFailureReason(const std::string &path) {
  KVFS_HEALTH_REPORT report;
  if (!StartsWith(path, "cfcard:") || EFI_ERROR(KvfsGetHealthReport("cfcard:", &report))) return "";
  // Down to the blocks kvfs keeps for its own copies, the card is full.
  if (report.ulErasedBlocks > report.ulReservedBlocks) return "";
  return fmt::format(": the card is full ({} of {} blocks used, {} bad)", report.ulUsedBlocks, report.ulBlocks,
                     report.ulBadBlocks);
}

bool ListBoardDirectory(KVFS_DRIVER_PROTOCOL *kvfs, const std::string &path, std::vector<BoardEntry> *entries) {
  return StartsWith(path, "cfcard:") ? ListKvfsDirectory(kvfs, path, entries) : ListFileApiDirectory(path, entries);
}

bool IsBoardDirectory(KVFS_DRIVER_PROTOCOL *kvfs, const std::string &path) {
  std::vector<BoardEntry> entries;
  return ListBoardDirectory(kvfs, path, &entries);
}

// Removes put's temporary file; the message part says what became of path.
std::string DropTemporary(const std::string &temporary, const std::string &path) {
  return FileDelete(temporary.c_str()) >= 0 ? "the incomplete file was removed and " + path + " is as it was"
                                            : path + " is as it was; " + temporary + " could not be removed";
}

// The new content goes to a temporary file beside path and takes path's
// name only once it is whole on the board, so an interrupted or failing
// put leaves path as it was (a rename replaces it in one step).
bool Put(KVFS_DRIVER_PROTOCOL *kvfs, const std::string &local, const std::string &path, Failure *failure) {
  std::error_code ec;
  if (std::filesystem::is_directory(local, ec)) {
    *failure = {kExitLocalFileError, "cannot read " + local + ": it is a directory"};
    return false;
  }
  std::ifstream in(local, std::ios::binary);
  if (!in) {
    *failure = {kExitLocalFileError, "cannot read " + local + ": " + std::strerror(errno)};
    return false;
  }
  std::vector<char> content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (content.size() > 0x7FFFFFFFu) {
    *failure = {kExitLocalFileError, local + " is too large for the board"};
    return false;
  }
  if (IsBoardDirectory(kvfs, path)) {
    *failure = {kExitBoardRefused, path + " is a directory; put never replaces a directory"};
    return false;
  }
  std::string warning = BootRecordWarning(path);
  if (!warning.empty()) fmt::print(stderr, "bootsim: warning: {}\n", warning);
  EnsureParents(path);
  const std::string temporary = PutTemporaryFor(path);
  INT32 kind = 0;
  INT32 fd = FileRecreate(&kind, temporary.c_str());  // a leftover of an earlier put goes
  if (fd < 0) {
    *failure = {kExitBoardRefused, "cannot create " + temporary + WriteFailureReason(path)};
    return false;
  }
  bool ok = true;
  bool interrupted = false;
  for (size_t done = 0; done < content.size() && ok;) {
    if (Interrupted()) {
      interrupted = true;
      ok = false;
      break;
    }
    uint32_t length = uint32_t(std::min<size_t>(mChunk, content.size() - done));
    INT32 written = FileWrite(kind, fd, content.data() + done, length);
    ok = written == INT32(length);
    done += length;
  }
  if (FileClose(kind, fd) < 0) ok = false;
  if (interrupted || Interrupted()) {
    *failure = {kExitInterrupted, "interrupted: " + DropTemporary(temporary, path)};
    return false;
  }
  if (!ok) {
    std::string reason = WriteFailureReason(path);
    *failure = {kExitBoardRefused, "writing " + path + " failed" + reason + "; " + DropTemporary(temporary, path)};
    return false;
  }
  if (FileRename(temporary.c_str(), path.c_str()) != 0) {
    std::string reason = WriteFailureReason(path);
    *failure = {kExitBoardRefused, "cannot replace " + path + reason + "; " + DropTemporary(temporary, path)};
    return false;
  }
  return true;
}

bool Get(const std::string &path, const std::string &local, Failure *failure) {
  INT32 size = FileGetSize(path.c_str());
  if (size < 0) {
    *failure = {kExitBoardRefused, path + ": no such file"};
    return false;
  }
  std::vector<char> content(size_t(size) + 1);
  UINT32 read = 0;
  // FileReadAll reports an empty file as a failed read: it has nothing to read.
  if (size > 0 &&
      (FileReadAll(path.c_str(), content.data(), UINT32(content.size()), &read) != 1 || read != UINT32(size))) {
    *failure = {kExitBoardRefused, "reading " + path + " failed"};
    return false;
  }
  std::ofstream out(local, std::ios::binary | std::ios::trunc);
  out.write(content.data(), read);
  out.close();
  if (!out) {
    *failure = {kExitLocalFileError, "cannot write " + local + ": " + std::strerror(errno)};
    return false;
  }
  return true;
}

bool List(KVFS_DRIVER_PROTOCOL *kvfs, const std::string &path, Failure *failure) {
  std::vector<BoardEntry> entries;
  bool listed = ListBoardDirectory(kvfs, path, &entries);
  if (!listed) {
    *failure = {kExitBoardRefused, FileGetSize(path.c_str()) >= 0 ? path + " is a file, not a directory"
                                                                   : path + ": no such directory"};
    return false;
  }
  for (const BoardEntry &entry : entries) {
    if (entry.isDirectory) {
      fmt::print("{:>10}  {}/\n", "dir", entry.name);
    } else {
      fmt::print("{:>10}  {}\n", entry.size, entry.name);
    }
  }
  // Entries the card could not read are not listed; say so and fail.
  std::vector<std::string> damaged = StartsWith(path, "cfcard:") ? KvfsDamageLines() : std::vector<std::string>();
  if (!damaged.empty()) {
    for (const std::string &line : damaged) fmt::print(stderr, "bootsim: {}\n", line);
    *failure = {kExitBoardRefused, "the listing of " + path + " is incomplete: the card has damaged objects"};
    return false;
  }
  return true;
}

// Files and empty directories go, on either device alike.
bool Remove(KVFS_DRIVER_PROTOCOL *kvfs, const std::string &path, Failure *failure) {
  std::vector<BoardEntry> entries;
  bool directory = ListBoardDirectory(kvfs, path, &entries);
  if (directory && !entries.empty()) {
    *failure = {kExitBoardRefused, path + " is a directory that is not empty"};
    return false;
  }
  if (!directory && FileGetSize(path.c_str()) < 0) {
    *failure = {kExitBoardRefused, path + ": no such file or directory"};
    return false;
  }
  if (FileDelete(path.c_str()) < 0) {
    *failure = {kExitBoardRefused, "cannot remove " + path};
    return false;
  }
  return true;
}

const char mFileDetails[] =
    "DEVICE is cfcard: (the NAND card, nand.img) or ofs1: (the folder ofs1 in\n"
    "the board directory). The board must exist (bootsim new DIR).\n"
    "put writes to .bootsim-put.tmp beside the file and renames it over the\n"
    "file once whole: a failed or interrupted put leaves the old file as it\n"
    "was. ls and get mount the card read-only and never change it.\n"
    "Exit status: 0 done, 1 the board refused (no such file or directory, card\n"
    "unavailable, write failed; the firmware console is shown on stderr),\n"
    "64 usage error, 70 board directory error (no board, or the board is busy\n"
    "with another bootsim command), 74 local file error.\n";

}  // namespace

void AddFileCommands(tools::ToolCommandLine *commandLine, FileRequest *request) {
  CLI::App *put = commandLine->AddCommand(
      "put",
      "copy a local file onto the board; missing directories above it are made, an existing file is replaced "
      "only once the new one is whole",
      mFileDetails);
  put->add_option("DIR", request->directory, "the board directory")->required();
  put->add_option("LOCAL", request->local, "the file to copy")->required();
  put->add_option("DEVICE:/path", request->path, "where the file goes")
      ->required()
      ->check(BoardPath())
      ->check(CLI::Validator(CheckNewBoardPath, ""));

  CLI::App *get = commandLine->AddCommand("get", "copy a file off the board", mFileDetails);
  get->add_option("DIR", request->directory, "the board directory")->required();
  get->add_option("DEVICE:/path", request->path, "the file on the board")->required()->check(BoardPath());
  get->add_option("LOCAL", request->local, "where to write it")->required();

  CLI::App *ls = commandLine->AddCommand(
      "ls", "list a directory on the board: one entry a line, the size in bytes (or \"dir\") and the name",
      mFileDetails);
  ls->add_option("DIR", request->directory, "the board directory")->required();
  ls->add_option("DEVICE:/path", request->path, "the directory to list")->required()->check(BoardPath());

  CLI::App *rm = commandLine->AddCommand("rm", "remove a file or an empty directory from the board", mFileDetails);
  rm->add_option("DIR", request->directory, "the board directory")->required();
  rm->add_option("DEVICE:/path", request->path, "the file to remove")->required()->check(BoardPath());
}

bool IsFileCommand(const std::string &command) {
  return command == "put" || command == "get" || command == "ls" || command == "rm";
}

int RunFileCommand(const std::string &command, const FileRequest &request) {
  // A put stops at the next chunk; the others are short and finish.
  CatchInterruptions();
  sim::BoardSettings settings;
  if (!OpenExistingBoard(request.directory, &settings)) return kExitBoardError;

  // ls and get only look: the card stays exactly as it is.
  bool writes = command == "put" || command == "rm";
  StorageBoard board(request.directory, settings,
                     writes ? StorageBoard::Card::kWritable : StorageBoard::Card::kWriteProtected);
  const std::string &path = request.path;
  Failure failure{kExitDone, ""};
  bool ok = false;
  BoardProgress progress(board.Board(), command + " " + path);
  if (StartsWith(path, "cfcard:") && board.Kvfs() == nullptr) {
    failure = {kExitBoardRefused, "cfcard: is not available on this board"};
  } else if (command == "put") {
    ok = Put(board.Kvfs(), request.local, path, &failure);
  } else if (command == "get") {
    ok = Get(path, request.local, &failure);
  } else if (command == "ls") {
    ok = List(board.Kvfs(), path, &failure);
  } else {
    ok = Remove(board.Kvfs(), path, &failure);
  }
  progress.Erase();
  if (ok) return kExitDone;
  fmt::print(stderr, "bootsim: {}\n", failure.message);
  if (failure.code == kExitBoardRefused) fmt::print(stderr, "bootsim: firmware console:\n{}", board.Console());
  return failure.code;
}

}  // namespace bootsim
