// The SPI load of an FPGA logic image through FpgaLoad and the board's
// models: a 4 MiB image (or N MiB, the first argument) in mode 0. Prints the
// host's wall-clock time of the simulated load and the board's virtual time
// against the 10 µs a byte the loader waits, and the timing error the
// counter model's clock step per read brings: the same smaller load timed
// with the default step and with exact counter reads (step 0).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <random>
#include <vector>

#include "Board/Board.h"
#include "Devices/Fpga/Fpga.h"
#include "Devices/FreeRunningCounter.h"
#include "Devices/SpiController.h"

#include <Driver/FpgaLoadEntry.h>
#include <Protocol/FpgaLoader.h>

namespace {

struct LoadRun {
  INT32 result = -1;
  double wallSeconds = 0;
  double cpuSeconds = 0;  // this process's CPU time: the wall clock of an idle machine
  double boardSeconds = 0;
  uint64_t bytesSent = 0;
  uint64_t busAccesses = 0;
  bool streamMatches = false;
};

// A fresh board with FpgaLoad loaded; the load of Image timed.
LoadRun TimeLoad(const std::vector<uint8_t> &image, uint64_t counterStepNs) {
  LoadRun run;
  sim::Board board;
  board.counter->SetReadStepNs(counterStepNs);
  board.fpga->SetBitstreamLength(uint32_t(image.size()));
  if (FpgaLoadEntryPoint(board.core.CreateImageHandle("FpgaLoad"), board.core.SystemTable()) != EFI_SUCCESS) {
    return run;
  }
  FPGA_LOADER_PROTOCOL *loader = nullptr;
  if (EFI_ERROR(board.core.BootServices()->LocateProtocol(&gFpgaLoaderProtocolGuid, nullptr,
                                                           reinterpret_cast<VOID **>(&loader)))) {
    return run;
  }
  uint64_t startNs = board.clock.NowNs();
  uint64_t startAccesses = board.bus.AccessCount();
  auto wallStart = std::chrono::steady_clock::now();
  std::clock_t cpuStart = std::clock();
  run.result = loader->LoadFpgaImage(FPGA_LOAD_MODE_AS_IS, image.data(), UINT32(image.size()));
  run.cpuSeconds = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  run.boardSeconds = double(board.clock.NowNs() - startNs) / 1e9;
  run.busAccesses = board.bus.AccessCount() - startAccesses;
  run.bytesSent = board.spi->FramesSent();
  const std::vector<uint8_t> &stream = board.fpga->ReceivedStream();
  run.streamMatches = stream.size() == image.size() + 1024 &&
                      std::equal(image.begin(), image.end(), stream.begin());
  return run;
}

std::vector<uint8_t> Image(size_t bytes) {
  std::vector<uint8_t> image(bytes);
  std::mt19937 random(7);
  for (uint8_t &b : image) b = uint8_t(random());
  return image;
}

}  // namespace

int main(int argc, char **argv) {
  double mib = argc > 1 ? std::atof(argv[1]) : 4.0;
  std::vector<uint8_t> image = Image(size_t(mib * 1048576));
  const uint64_t step = sim::FreeRunningCounter::kDefaultReadStepNs;

  LoadRun big = TimeLoad(image, step);
  if (big.result != 0 || !big.streamMatches) {
    std::printf("load failed: result %d, stream %s\n", big.result, big.streamMatches ? "ok" : "wrong");
    return 1;
  }
  double bytes = double(big.bytesSent);
  std::printf("FPGA load of %.2f MiB (%llu bytes with the closing bytes), counter step %llu ns a read\n", mib,
              static_cast<unsigned long long>(big.bytesSent), static_cast<unsigned long long>(step));
  std::printf("  wall clock   %8.2f s   (%.0f ns a byte, %.1f bus accesses a byte; CPU time %.2f s)\n",
              big.wallSeconds, big.wallSeconds * 1e9 / bytes, double(big.busAccesses) / bytes, big.cpuSeconds);
  std::printf("  board time   %8.2f s   (%.2f us a byte)\n", big.boardSeconds, big.boardSeconds * 1e6 / bytes);
  std::printf("  10 us a byte %8.2f s   (the waits alone)\n", bytes * 10e-6);
  std::printf("  serial line  %8.2f s   (8 clocks a byte at 144 MHz / 28; the rest: bus accesses, reset, check)\n",
              bytes * 8 * 28 / 144e6);

  // The error of the coarse counter: a smaller load with exact reads.
  std::vector<uint8_t> sample = Image(256 * 1024);
  LoadRun coarse = TimeLoad(sample, step);
  LoadRun exact = TimeLoad(sample, 0);
  if (coarse.result != 0 || exact.result != 0) {
    std::printf("sample load failed\n");
    return 1;
  }
  double perByteNs = (coarse.boardSeconds - exact.boardSeconds) * 1e9 / double(coarse.bytesSent);
  std::printf("  counter step error: +%.0f ns a byte (%.1f%% of a 10 us wait; board time +%.1f%%), from 256 KiB\n",
              perByteNs, perByteNs / 100.0, 100.0 * (coarse.boardSeconds / exact.boardSeconds - 1));
  std::printf("    exact reads: %.3f s board, %.2f s wall; step %llu ns: %.3f s board, %.2f s wall\n",
              exact.boardSeconds, exact.wallSeconds, static_cast<unsigned long long>(step), coarse.boardSeconds,
              coarse.wallSeconds);
  std::printf("  every wait lasts at least its time; 4 MiB at exact reads would be about %.2f s board time\n",
              big.boardSeconds - perByteNs * bytes / 1e9);
  return 0;
}
