// A whole boot of a package whose RPS expands to 64 MiB, from the card:
// the wall-clock time of `bootsim boot` against the floor of work no boot
// can avoid for that package (one read of the package file and one liblzma
// decode of its RPS body), and the board's virtual boot time split into
// phases by the firmware's own console lines. Aim: the boot within 1.5x of
// the floor. A plain program; figures are host wall-clock time, the best of
// a few runs.
//
//   BootBench [--rounds N]          (default 3)
#include <lzma.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Board/Board.h"
#include "Board/BootManager.h"
#include "Compressors.h"
#include "Devices/ConsoleUart.h"
#include "MemberFile.h"
#include "PackageWriter.h"

#include <Driver/BootAgentEntry.h>
#include <Driver/FpgaLoadEntry.h>
#include <Driver/NandCtlEntry.h>
#include <Driver/StorageInitEntry.h>
#include <Library/BootupCCLib.h>
#include <Package/PackageFormat.h>

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr size_t kImageBytes = 64u << 20;
int mRounds = 3;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Text lines with runs of binary, like an OS image: LZMA has real work.
Bytes MakeImage() {
  Bytes image;
  image.reserve(kImageBytes);
  uint32_t state = 12345;
  for (uint32_t line = 0; image.size() < kImageBytes; ++line) {
    std::string text = "kernel symbol " + std::to_string(line * 2654435761u) + " at offset " + std::to_string(line) + "\n";
    image.insert(image.end(), text.begin(), text.end());
    if (line % 16 == 0) {
      for (int i = 0; i < 64; ++i) {
        state = state * 1103515245u + 12345u;
        image.push_back(uint8_t(state >> 24));
      }
    }
  }
  image.resize(kImageBytes);
  return image;
}

bool WriteFile(const std::string &path, const Bytes &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

double ReadFileSeconds(const std::string &path) {
  Clock::time_point start = Clock::now();
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buffer(1 << 20);
  while (in.read(buffer.data(), std::streamsize(buffer.size())) || in.gcount() > 0) {
  }
  return Seconds(start);
}

double DecodeSeconds(const Bytes &body, Bytes *out) {
  Clock::time_point start = Clock::now();
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_alone_decoder(&stream, UINT64_MAX) != LZMA_OK) return -1;
  stream.next_in = body.data();
  stream.avail_in = body.size();
  stream.next_out = out->data();
  stream.avail_out = out->size();
  lzma_ret ret = lzma_code(&stream, LZMA_FINISH);
  lzma_end(&stream);
  return ret == LZMA_STREAM_END || ret == LZMA_OK ? Seconds(start) : -1;
}

// Virtual time at the first console line holding each marker, in order.
struct Phase {
  const char *name;
  const char *endMarker;
  uint64_t endNs = 0;
};

Phase mPhases[] = {
    {"drivers, record, sources, package file checks (storage reads)",
     "Loading...........................................begin"},
    {"members streamed from the card (storage reads)", "bootFromHd........................................done"},
    {"FPGA and BIOS comparison with the fixed waits, RPS CRC", "Uncompressing type"},
    {"decompression", "Uncompressing.....................................done"},
    {"kvfs close and hand-over", "Starting OS Image"},
};

std::string mConsole;
sim::Board *mBoard = nullptr;

void OnConsole(char c) {
  mConsole.push_back(c);
  if (c != '\n') return;
  for (Phase &phase : mPhases) {
    if (phase.endNs == 0 && mConsole.find(phase.endMarker) != std::string::npos) phase.endNs = mBoard->clock.NowNs();
  }
}

int Run(const std::string &command) { return std::system(command.c_str()); }

}  // namespace

int main(int argc, char **argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0) mRounds = std::max(1, std::atoi(argv[i + 1]));
  }
  std::string dir = std::filesystem::temp_directory_path() / ("bootbench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string package = dir + "/big.cc";

  std::printf("making a package with a %zu MiB RPS (LZMA)...\n", kImageBytes >> 20);
  Bytes image = MakeImage();
  Bytes body;
  std::string error;
  if (!ccpack::CompressLzma(image, &body, "rps", &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  ccpack::ProgramHeaderFields fields;
  fields.id = PackageRpsFileId();
  fields.compressionType = uint32_t(ccpack::Compression::kLzma);
  std::vector<ccpack::PackageMember> members(1);
  members[0].id = fields.id;
  members[0].file = ccpack::MakeMemberFile(fields, body);
  Bytes bytes;
  if (!ccpack::WritePackage(members, ccpack::PackageLayoutOptions(), &bytes, &error) || !WriteFile(package, bytes)) {
    std::fprintf(stderr, "cannot make the package: %s\n", error.c_str());
    return 1;
  }
  std::printf("package: %zu bytes, RPS body %zu bytes\n", bytes.size(), body.size());

  std::string board = dir + "/board";
  std::string bootsim = BOOTSIM_PATH;
  if (Run(bootsim + " new " + board + " > /dev/null") != 0 ||
      Run(bootsim + " put " + board + " " + package + " cfcard:/big.cc > /dev/null") != 0) {
    std::fprintf(stderr, "cannot put the package on the board\n");
    return 1;
  }

  double bestBoot = 1e9, bestFloor = 1e9;
  Bytes decoded(kImageBytes + 4096);
  for (int round = 0; round < mRounds; ++round) {
    Clock::time_point start = Clock::now();
    int status = Run(bootsim + " boot " + board + " > " + dir + "/boot.txt 2>&1");
    double boot = Seconds(start);
    if (status != 0) {
      std::fprintf(stderr, "the boot did not start the OS (see %s/boot.txt)\n", dir.c_str());
      return 1;
    }
    double floor = ReadFileSeconds(package) + DecodeSeconds(body, &decoded);
    bestBoot = std::min(bestBoot, boot);
    bestFloor = std::min(bestFloor, floor);
  }
  std::printf("bootsim boot (wall clock):              %8.3f s\n", bestBoot);
  std::printf("floor: read the package + liblzma decode %8.3f s\n", bestFloor);
  std::printf("ratio: %.2fx (aim: at most 1.50x)\n", bestBoot / bestFloor);

  // The same boot in this process, to split the board's virtual time.
  sim::BoardSettings settings;
  {
    sim::Board inProcess(board, settings);
    mBoard = &inProcess;
    inProcess.consoleUart->SetEcho(OnConsole);
    sim::BootResult result = sim::PowerOnAndBoot(inProcess, {{"NandCtl", NandCtlEntryPoint},
                                                              {"StorageInit", StorageInitEntryPoint},
                                                              {"FpgaLoad", FpgaLoadEntryPoint},
                                                              {"BootAgent", BootAgentEntryPoint}});
    std::printf("virtual boot time: %.3f s (%s)\n", double(result.end.timeNs) / 1e9,
                sim::RunOutcomeName(result.end.outcome));
    uint64_t from = 0;
    for (const Phase &phase : mPhases) {
      if (phase.endNs == 0) continue;
      std::printf("  %-62s %8.3f s\n", phase.name, double(phase.endNs - from) / 1e9);
      from = phase.endNs;
    }
    mBoard = nullptr;
  }
  std::filesystem::remove_all(dir);
  return 0;
}
