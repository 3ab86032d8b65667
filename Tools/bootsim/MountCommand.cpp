/*
 * Serves one board device to this host through libfuse, in the foreground. RunMountCommand checks
 * the mount point and opens the board directory. It then powers a StorageBoard with a writable
 * card, opens a BoardVolume on the chosen device and hands it to Serve. Serve creates and mounts
 * the FUSE instance, installs signal handlers and runs the loop. It then closes the files the host
 * left open before unmounting. Leaving the inner scope powers the board off. The exit status is
 * kExitDone only when the closing succeeded and the loop ended cleanly.
 */
#include "MountCommand.h"

#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "BoardVolume.h"
#include "ExitCodes.h"
#include "FuseFileSystem.h"
#include "StorageBoard.h"

namespace bootsim {
namespace {

bool IsDirectory(const std::string &path) {
  struct stat st {};
  // stat follows symlinks, so a link to a directory passes. A missing path fails the stat and
  // gives false.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// fuse_loop ends with 0 after an unmount and with the signal's number
// (negated in some versions) after a signal: both are a normal stop.
bool EndedCleanly(int loop) {
  // Example: with SIGINT as 2, a loop result of 2 or -2 both count as a normal stop.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    if (loop == signal || loop == -signal) return true;
  }
  return loop == 0;
}

// Serves the volume until the mount ends: unmounted from outside, or a
// signal (SIGINT, SIGTERM, SIGHUP) that makes the loop end and the mount go.
int Serve(BoardVolume *volume, const MountRequest &request) {
  FuseFileSystem fileSystem(volume);
  // auto_unmount lets the mount be removed even if bootsim is killed. fsname shows the device in
  // the host's mount list.
  std::string options = "auto_unmount,fsname=bootsim:" + request.device + ",subtype=bootsim";
  // libfuse parses the arguments like a command line, so argv[0] must be a program name, with the
  // options after -o.
  std::vector<const char *> argv = {"bootsim", "-o", options.c_str()};
  fuse_args args = FUSE_ARGS_INIT(int(argv.size()), const_cast<char **>(argv.data()));
  // &fileSystem becomes the FUSE private data. It is a local that outlives fuse_destroy below.
  fuse *mount = fuse_new(&args, &FuseFileSystem::Operations(), sizeof(fuse_operations), &fileSystem);
  fuse_opt_free_args(&args);  // the parse may have copied them
  if (mount == nullptr) {
    fmt::print(stderr, "bootsim: libfuse refused the mount options\n");
    return kExitBoardRefused;
  }
  // A failed mount still has an instance from fuse_new, which must be destroyed.
  if (fuse_mount(mount, request.mountPoint.c_str()) != 0) {
    fuse_destroy(mount);
    fmt::print(stderr, "bootsim: cannot mount on {} (is /dev/fuse there and fusermount3 installed?)\n",
               request.mountPoint);
    return kExitBoardRefused;
  }
  fuse_session *session = fuse_get_session(mount);
  // The handlers turn SIGINT, SIGTERM and SIGHUP into an end of fuse_loop instead of ending the
  // process. Removing them afterwards gives later signals their default action again.
  fuse_set_signal_handlers(session);
  fmt::print(stderr, "bootsim: {} of {} mounted on {}; stop with Ctrl-C or fusermount3 -u {}\n", request.device,
             request.directory, request.mountPoint, request.mountPoint);
  int loop = fuse_loop(mount);
  fuse_remove_signal_handlers(session);
  // Files the host still has open are closed before the card stops, so
  // that what they wrote reaches it.
  size_t left = fileSystem.OpenFiles();
  // OpenFiles is read first because CloseAll empties the set. CloseAll returns 0 or a negative
  // errno value, which is why it is negated for strerror.
  int closed = fileSystem.CloseAll();
  fuse_unmount(mount);
  fuse_destroy(mount);
  if (left > 0) fmt::print(stderr, "bootsim: closed {} file(s) the host left open\n", left);
  // A close failure is reported ahead of the loop's status and decides the exit code on its own.
  if (closed != 0) {
    fmt::print(stderr, "bootsim: closing the open files failed: {}\n", std::strerror(-closed));
    return kExitBoardRefused;
  }
  if (!EndedCleanly(loop)) {
    fmt::print(stderr, "bootsim: the mount ended on an error ({})\n", loop);
    return kExitBoardRefused;
  }
  return kExitDone;
}

}  // namespace

void AddMountCommand(tools::ToolCommandLine *commandLine, MountRequest *request) {
  CLI::App *mount = commandLine->AddCommand(
      "mount", "serve a device of the board as a file system on MOUNTPOINT (FUSE), until unmounted",
      "Powers the board on with NandCtl and StorageInit and serves the device\n"
      "in the foreground, every call going through the firmware's own file API\n"
      "(the kvfs driver protocol for cfcard:). fusermount3 -u MOUNTPOINT,\n"
      "Ctrl-C or SIGTERM unmount it: open files are closed and the card is\n"
      "stopped cleanly before bootsim ends. A killed bootsim leaves no mount\n"
      "behind (auto_unmount). rename works within a directory on cfcard: and\n"
      "ofs1:; into another directory, or on mfs:, it is refused with EXDEV, so\n"
      "mv copies. mfs: is the board's RAM device: gone when the mount ends.\n"
      "Exit status: 0 unmounted cleanly, 1 the mount or the card refused, 64\n"
      "usage error, 70 board directory error.\n");
  mount->add_option("DIR", request->directory, "the board directory")->required();
  mount->add_option("MOUNTPOINT", request->mountPoint, "an existing directory")->required();
  // The default "cfcard:" comes from MountRequest. The check rejects any other device while the
  // command line is parsed.
  mount->add_option("--device", request->device, "cfcard: (default), ofs1: or mfs:")
      ->check(CLI::IsMember({"cfcard:", "ofs1:", "mfs:"}));
}

int RunMountCommand(const MountRequest &request) {
  // The mount point is checked before the board directory is opened, so a bad path costs no boot.
  if (!IsDirectory(request.mountPoint)) {
    fmt::print(stderr, "bootsim: {} is not a directory\n", request.mountPoint);
    return kExitLocalFileError;
  }
  sim::BoardSettings settings;
  if (!OpenExistingBoard(request.directory, &settings)) return kExitBoardError;
  int result = kExitDone;
  {
    // The volume is declared after the board, so it is destroyed first, before the board powers
    // off at the end of this scope.
    StorageBoard board(request.directory, settings, StorageBoard::Card::kWritable);
    std::string why;
    std::unique_ptr<BoardVolume> volume = OpenBoardVolume(&board, request.device, &why);
    if (volume == nullptr) {
      // The firmware console is printed with the reason so that the cause of a refused volume is
      // visible.
      fmt::print(stderr, "bootsim: {}\nbootsim: firmware console:\n{}", why, board.Console());
      return kExitBoardRefused;
    }
    result = Serve(volume.get(), request);
  }  // the board powers off: the card is flushed and stopped
  fmt::print(stderr, "bootsim: {} unmounted; the board is off\n", request.device);
  return result;
}

}  // namespace bootsim
