// 64 MiB on and off a board's card two ways: `bootsim put` and `bootsim
// get` (each a whole command: power-on, the copy, a clean stop), and fio's
// sequential write and read through `bootsim mount`. Aims: the mount
// within 1.5x of put/get (the FUSE round trip must not dominate) and a put
// of 64 MiB under 5 s. A plain program; figures are host wall-clock time,
// the best of a few rounds. Needs /dev/fuse, fio and fusermount3.
//
//   MountBench [--rounds N]          (default 3)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Support/MountInfo.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kBytes = 64u << 20;
constexpr double kMiB = double(kBytes) / (1 << 20);

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Wall-clock seconds of a shell command, or -1 when it fails.
double Timed(const std::string &command) {
  Clock::time_point start = Clock::now();
  int status = std::system(command.c_str());
  return status == 0 ? Seconds(start) : -1;
}

// bootsim mount in the background until Stop.
class Mount {
 public:
  Mount(const std::string &board, const std::string &mountPoint) : mountPoint_(mountPoint) {
    pid_ = fork();
    if (pid_ == 0) {
      freopen("/dev/null", "w", stderr);
      execl(BOOTSIM_PATH, BOOTSIM_PATH, "mount", board.c_str(), mountPoint.c_str(), nullptr);
      _exit(127);
    }
    for (int i = 0; i < 2000 && !simtest::IsMounted(mountPoint); i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  bool Up() const { return simtest::IsMounted(mountPoint_); }
  // Unmounts and waits until bootsim has stopped the card.
  bool Stop() {
    bool unmounted = std::system(("fusermount3 -u " + mountPoint_).c_str()) == 0;
    int status = 0;
    waitpid(pid_, &status, 0);
    return unmounted && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  std::string mountPoint_;
  pid_t pid_ = -1;
};

struct Figures {
  double put = 1e9, get = 1e9;
  double fioWrite = 1e9, fioRead = 1e9;  // the fio command alone
  double mountCycle = 1e9;               // mount, fio write, unmount: what put does
};

void Print(const char *what, double seconds) {
  std::printf("  %-52s %7.3f s  %7.1f MiB/s\n", what, seconds, kMiB / seconds);
}

}  // namespace

int main(int argc, char **argv) {
  int rounds = 3;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
  }
  if (access("/dev/fuse", R_OK | W_OK) != 0) {
    std::printf("skipped: no /dev/fuse\n");
    return 0;
  }
  std::string dir = std::filesystem::temp_directory_path() / ("mountbench-" + std::to_string(getpid()));
  std::string board = dir + "/board", mnt = dir + "/mnt", local = dir + "/data.bin";
  std::filesystem::create_directories(mnt);
  {
    std::mt19937 random(1);
    std::vector<uint32_t> words(kBytes / 4);
    for (uint32_t &w : words) w = random();
    std::ofstream(local, std::ios::binary).write(reinterpret_cast<const char *>(words.data()), kBytes);
  }
  std::string bootsim = BOOTSIM_PATH;
  if (std::system((bootsim + " new " + board + " > /dev/null").c_str()) != 0) return 1;
  std::string fio = "fio --name=seq --filename=" + mnt + "/fio.bin --size=64M --bs=1M --ioengine=psync"
                    " --output=/dev/null";

  Figures best;
  for (int round = 0; round < rounds; ++round) {
    double put = Timed(bootsim + " put " + board + " " + local + " cfcard:/put.bin");
    double get = Timed(bootsim + " get " + board + " cfcard:/put.bin " + dir + "/got.bin");
    Timed(bootsim + " rm " + board + " cfcard:/put.bin");

    Clock::time_point cycle = Clock::now();
    Mount mount(board, mnt);
    if (!mount.Up()) {
      std::fprintf(stderr, "bootsim mount did not come up\n");
      return 1;
    }
    double write = Timed(fio + " --rw=write");
    bool stopped = mount.Stop();
    double mountCycle = Seconds(cycle);
    Mount again(board, mnt);
    double read = Timed(fio + " --rw=read");
    std::system(("rm -f " + mnt + "/fio.bin").c_str());
    stopped = again.Stop() && stopped;
    if (put < 0 || get < 0 || write < 0 || read < 0 || !stopped) {
      std::fprintf(stderr, "a run failed (put %.3f get %.3f fio write %.3f read %.3f)\n", put, get, write, read);
      return 1;
    }
    best.put = std::min(best.put, put);
    best.get = std::min(best.get, get);
    best.fioWrite = std::min(best.fioWrite, write);
    best.fioRead = std::min(best.fioRead, read);
    best.mountCycle = std::min(best.mountCycle, mountCycle);
  }

  std::printf("64 MiB on and off the card (best of %d):\n", rounds);
  Print("bootsim put (power-on, copy, clean stop)", best.put);
  Print("bootsim get", best.get);
  Print("fio sequential write through bootsim mount", best.fioWrite);
  Print("fio sequential read through bootsim mount", best.fioRead);
  Print("mount + fio write + unmount (card stopped)", best.mountCycle);
  std::printf("ratio mount/put: write %.2fx, read %.2fx (aim: at most 1.50x)\n", best.fioWrite / best.put,
              best.fioRead / best.get);
  std::printf("put of 64 MiB: %.3f s (aim: under 5 s)\n", best.put);
  std::filesystem::remove_all(dir);
  return 0;
}
