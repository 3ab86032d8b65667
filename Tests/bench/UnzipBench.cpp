// bUnzipPlus against a direct call of the same library on the same body:
// a 64 MiB image (text and binary runs) as a zlib body and as an LZMA body,
// and our LZW method against the compress program's own decompressor
// ("compress -d", ncompress) on the same ".Z" body when it is installed.
// Prints MB/s (output bytes) for each side and their ratio; each figure is
// the best of several alternating runs. Aims: zlib and LZMA within 2 % of
// the library, LZW at least as fast as the program. A plain program: the
// figures are host wall-clock time.
#include <lzma.h>
#include <unistd.h>
#include <zlib.h>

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
constexpr int kRounds = 5;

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

double Seconds(const std::function<bool()> &run) {
  auto start = std::chrono::steady_clock::now();
  if (!run()) {
    std::printf("a run failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Best of kRounds for each side, the two sides taking turns.
void Compare(const char *what, const char *otherName, size_t outputBytes, const std::function<bool()> &ours,
             const std::function<bool()> &other) {
  double bestOurs = 1e30, bestOther = 1e30;
  for (int round = 0; round < kRounds; round++) {
    bestOurs = std::min(bestOurs, Seconds(ours));
    bestOther = std::min(bestOther, Seconds(other));
  }
  double mb = double(outputBytes) / 1e6;
  std::printf("%-5s bUnzipPlus %8.1f MB/s   %-22s %8.1f MB/s   ratio %.3f\n", what, mb / bestOurs, otherName,
              mb / bestOther, bestOther / bestOurs);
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

}  // namespace

int main() {
  sim::Board board;
  UefiLibConstructor(nullptr, board.core.SystemTable());
  Bytes image = MakeImage(kImageBytes);
  Bytes out(image.size());
  const UINT32 maxLen = UINT32(out.size());
  std::printf("image: %zu bytes\n", image.size());

  auto ourRun = [&](const Bytes &body, uint32_t method) {
    return [&, method]() {
      UINT32 length = 0;
      bool ok = bUnzipPlus(UINT32(body.size()), body.data(), out.data(), &length, maxLen, method) == 1 &&
                length == image.size();
      board.consoleUart->Clear();
      return ok;
    };
  };

  Bytes zlibBody = ZlibBody(image);
  std::printf("zlib body: %zu bytes\n", zlibBody.size());
  Compare("zlib", "zlib inflate", image.size(), ourRun(zlibBody, 1), [&]() {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return false;
    stream.next_in = zlibBody.data() + 1;
    stream.avail_in = uInt(zlibBody.size() - 1);
    stream.next_out = out.data();
    stream.avail_out = maxLen;
    int result = inflate(&stream, Z_NO_FLUSH);
    bool ok = result == Z_STREAM_END && stream.total_out == image.size();
    inflateEnd(&stream);
    return ok;
  });

  Bytes lzmaBody = LzmaBody(image);
  std::printf("lzma body: %zu bytes\n", lzmaBody.size());
  Compare("lzma", "liblzma alone decoder", image.size(), ourRun(lzmaBody, 3), [&]() {
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_alone_decoder(&stream, UINT64_MAX) != LZMA_OK) return false;
    stream.next_in = lzmaBody.data();
    stream.avail_in = lzmaBody.size();
    stream.next_out = out.data();
    stream.avail_out = out.size();
    lzma_ret result = lzma_code(&stream, LZMA_FINISH);
    bool ok = (result == LZMA_STREAM_END || result == LZMA_OK) && stream.total_out == image.size();
    lzma_end(&stream);
    return ok;
  });

  // The ".Z" body: the compress program's own when installed, else ccpack's.
  std::string imagePath = "/tmp/unzipbench-" + std::to_string(getpid());
  std::string bodyPath = imagePath + ".Z";
  Bytes lzwBody;
  bool haveCompress = ProgramInstalled("compress");
  if (haveCompress) {
    if (!WriteFile(imagePath, image) ||
        std::system(("compress -c -f -b 16 " + imagePath + " > " + bodyPath).c_str()) == -1 ||
        !ReadFile(bodyPath, &lzwBody)) {
      std::printf("compress failed\n");
      return 1;
    }
    unlink(imagePath.c_str());
  } else {
    ccpack::CompressLzw(image, 16, &lzwBody, "image");
  }
  std::printf("lzw body: %zu bytes (%s)\n", lzwBody.size(), haveCompress ? "compress -b 16" : "ccpack");
  if (haveCompress) {
    std::string command = "compress -d -c " + bodyPath + " > /dev/null";
    Compare("lzw", "compress -d (process)", image.size(), ourRun(lzwBody, 2),
            [&]() { return std::system(command.c_str()) == 0; });
  } else {
    std::printf("lzw   compress (ncompress) not installed: our method alone\n");
    Compare("lzw", "(ours again)", image.size(), ourRun(lzwBody, 2), ourRun(lzwBody, 2));
  }
  unlink(bodyPath.c_str());
  return 0;
}
