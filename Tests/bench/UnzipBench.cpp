// bUnzipPlus against a direct call of the same library on the same body:
// a 64 MiB image (text and binary runs) as a zlib body and as an LZMA body,
// and our LZW method against the compress program's own decompressor
// ("compress -d", ncompress) on the same ".Z" body when it is installed.
// Prints MB/s (output bytes per CPU second) for each side and their ratio
// (the other side's time over ours: above 1 is faster); each figure is the
// best of several alternating runs. Aims: zlib and LZMA within 2 % of
// the library, LZW at least as fast as the program. A plain program: the
// figures are host wall-clock time.
//
//   UnzipBench [--rounds N] [zlib] [lzma] [lzw]    (default: all three, 7 rounds)
#include <lzma.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Board/Board.h"
#include "Compressors.h"
#include "Devices/ConsoleUart.h"
#include "package/Unzip.h"

#include <Library/UefiBootServicesTableLib.h>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kImageBytes = 64u << 20;
int gRounds = 7;

Bytes MakeImage(size_t size) {
  static const char *const kWords[] = {"boot ", "flash ", "image ", "kernel ", "package ", "the ", "of ",
                                       "0x80900000 ", "\n", "version ", "board ", "driver ", "ok "};
  std::mt19937 random(1);
  Bytes out;
  out.reserve(size);
  bool text = true;
  while (out.size() < size) {
    size_t run = 4096 + random() % 65536;
    for (size_t i = 0; i < run && out.size() < size; i++) {
      if (text) {
        const char *word = kWords[random() % (sizeof(kWords) / sizeof(kWords[0]))];
        while (*word && out.size() < size) out.push_back(uint8_t(*word++));
      } else {
        uint32_t r = random();
        out.push_back(uint8_t(r % 4 == 0 ? r >> 8 : r % 16));
      }
    }
    text = !text;
  }
  return out;
}

// CPU seconds of this process and of the programs it ran: on a machine
// shared with other work, wall time mostly measures the others.
double CpuSeconds() {
  timespec self;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &self);
  rusage children;
  getrusage(RUSAGE_CHILDREN, &children);
  return double(self.tv_sec) + self.tv_nsec * 1e-9 + double(children.ru_utime.tv_sec) +
         children.ru_utime.tv_usec * 1e-6 + double(children.ru_stime.tv_sec) + children.ru_stime.tv_usec * 1e-6;
}

struct Timing {
  double cpu;
  double wall;
};

Timing Measure(const std::function<bool()> &run) {
  double cpuStart = CpuSeconds();
  auto wallStart = std::chrono::steady_clock::now();
  if (!run()) {
    std::printf("a run failed\n");
    std::exit(1);
  }
  return Timing{CpuSeconds() - cpuStart,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count()};
}

// Best of gRounds for each side, the two sides taking turns. MB/s from CPU
// time; the wall-time ratio follows for comparison.
void Compare(const char *what, const char *otherName, size_t outputBytes, const std::function<bool()> &ours,
             const std::function<bool()> &other) {
  Timing bestOurs{1e30, 1e30}, bestOther{1e30, 1e30};
  for (int round = 0; round < gRounds; round++) {
    Timing a = Measure(ours);
    Timing b = Measure(other);
    bestOurs = Timing{std::min(bestOurs.cpu, a.cpu), std::min(bestOurs.wall, a.wall)};
    bestOther = Timing{std::min(bestOther.cpu, b.cpu), std::min(bestOther.wall, b.wall)};
  }
  double mb = double(outputBytes) / 1e6;
  std::printf("%-5s bUnzipPlus %8.1f MB/s   %-22s %8.1f MB/s   ratio %.3f (wall-time ratio %.3f)\n", what,
              mb / bestOurs.cpu, otherName, mb / bestOther.cpu, bestOther.cpu / bestOurs.cpu,
              bestOther.wall / bestOurs.wall);
}

Bytes ZlibBody(const Bytes &data) {
  uLongf length = compressBound(data.size());
  Bytes body(length + 1);
  body[0] = 8;
  if (compress2(body.data() + 1, &length, data.data(), data.size(), 6) != Z_OK) std::exit(1);
  body.resize(length + 1);
  return body;
}

// liblzma's "alone" encoder at a fast preset; it leaves the size unknown,
// so the real size is filled in (the end marker stays behind the data).
Bytes LzmaBody(const Bytes &data) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 1);
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_alone_encoder(&stream, &options) != LZMA_OK) std::exit(1);
  Bytes body(data.size() + data.size() / 4 + 65536);
  stream.next_in = data.data();
  stream.avail_in = data.size();
  stream.next_out = body.data();
  stream.avail_out = body.size();
  if (lzma_code(&stream, LZMA_FINISH) != LZMA_STREAM_END) std::exit(1);
  body.resize(stream.total_out);
  lzma_end(&stream);
  for (int i = 0; i < 8; i++) body[5 + i] = uint8_t(uint64_t(data.size()) >> (8 * i));
  return body;
}

bool ProgramInstalled(const char *name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

bool WriteFile(const std::string &path, const Bytes &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

bool ReadFile(const std::string &path, Bytes *bytes) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  bytes->clear();
  uint8_t buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) bytes->insert(bytes->end(), buffer, buffer + n);
  std::fclose(f);
  return true;
}

// The expansion under test and the image it must give back.
struct Bench {
  sim::Board board;
  Bytes image;
  Bytes out;

  std::function<bool()> Ours(const Bytes &body, uint32_t method) {
    return [this, &body, method]() {
      UINT32 length = 0;
      bool ok = bUnzipPlus(UINT32(body.size()), body.data(), out.data(), &length, UINT32(out.size()), method) == 1 &&
                length == image.size();
      board.consoleUart->Clear();
      return ok;
    };
  }
};

void BenchZlib(Bench &b) {
  Bytes body = ZlibBody(b.image);
  std::printf("zlib body: %zu bytes\n", body.size());
  Compare("zlib", "zlib inflate", b.image.size(), b.Ours(body, 1), [&]() {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return false;
    stream.next_in = body.data() + 1;
    stream.avail_in = uInt(body.size() - 1);
    stream.next_out = b.out.data();
    stream.avail_out = uInt(b.out.size());
    int result = inflate(&stream, Z_NO_FLUSH);
    bool ok = result == Z_STREAM_END && stream.total_out == b.image.size();
    inflateEnd(&stream);
    return ok;
  });
}

void BenchLzma(Bench &b) {
  Bytes body = LzmaBody(b.image);
  std::printf("lzma body: %zu bytes\n", body.size());
  Compare("lzma", "liblzma alone decoder", b.image.size(), b.Ours(body, 3), [&]() {
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_alone_decoder(&stream, UINT64_MAX) != LZMA_OK) return false;
    stream.next_in = body.data();
    stream.avail_in = body.size();
    stream.next_out = b.out.data();
    stream.avail_out = b.out.size();
    lzma_ret result = lzma_code(&stream, LZMA_FINISH);
    bool ok = (result == LZMA_STREAM_END || result == LZMA_OK) && stream.total_out == b.image.size();
    lzma_end(&stream);
    return ok;
  });
}

// The ".Z" body: the compress program's own when installed, else ccpack's.
bool BenchLzw(Bench &b) {
  std::string imagePath = "/tmp/unzipbench-" + std::to_string(getpid());
  std::string bodyPath = imagePath + ".Z";
  Bytes body;
  bool haveCompress = ProgramInstalled("compress");
  if (haveCompress) {
    bool made = WriteFile(imagePath, b.image) &&
                std::system(("compress -c -f -b 16 " + imagePath + " > " + bodyPath).c_str()) != -1 &&
                ReadFile(bodyPath, &body);
    unlink(imagePath.c_str());
    if (!made) {
      std::printf("compress failed\n");
      return false;
    }
  } else {
    ccpack::CompressLzw(b.image, 16, &body, "image");
  }
  std::printf("lzw body: %zu bytes (%s)\n", body.size(), haveCompress ? "compress -b 16" : "ccpack");
  if (haveCompress) {
    std::string command = "compress -d -c " + bodyPath + " > /dev/null";
    Compare("lzw", "compress -d (process)", b.image.size(), b.Ours(body, 2),
            [&]() { return std::system(command.c_str()) == 0; });
  } else {
    std::printf("lzw   compress (ncompress) not installed: our method against itself\n");
    Compare("lzw", "(ours again)", b.image.size(), b.Ours(body, 2), b.Ours(body, 2));
  }
  unlink(bodyPath.c_str());
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  bool wanted[3] = {false, false, false};
  bool any = false;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      gRounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "zlib" || arg == "lzma" || arg == "lzw") {
      wanted[arg == "zlib" ? 0 : arg == "lzma" ? 1 : 2] = true;
      any = true;
    } else {
      std::printf("usage: UnzipBench [--rounds N] [zlib] [lzma] [lzw]\n");
      return 2;
    }
  }
  Bench b;
  UefiLibConstructor(nullptr, b.board.core.SystemTable());
  b.image = MakeImage(kImageBytes);
  b.out.resize(b.image.size());
  std::printf("image: %zu bytes, best of %d rounds\n", b.image.size(), gRounds);
  if (!any || wanted[0]) BenchZlib(b);
  if (!any || wanted[1]) BenchLzma(b);
  if ((!any || wanted[2]) && !BenchLzw(b)) return 1;
  return 0;
}
