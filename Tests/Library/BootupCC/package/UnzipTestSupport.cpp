/*
 * Makes the inputs for the decompression tests and wraps the compressors that turn them into
 * bodies. MakeContent gives bytes that depend only on kind, size and seed. The zlib, liblzma and
 * ccpack wrappers call those libraries directly, and the compress and xz wrappers run the
 * installed program on a temporary file. Any compressor failure aborts the process, so callers get
 * a body or nothing at all. GuardedOutput fills the destination and a guard region behind it with
 * one pattern. UnzipTest maps the counter stub before it sets the counter clock.
 */
#include "UnzipTestSupport.h"

#include <lzma.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

#include "Compressors.h"
#include "Devices/ConsoleUart.h"
#include "Devices/SysCtrl.h"
#include "Support/RunProgram.h"

namespace unziptest {

// Every push checks the size, so the output is exactly size bytes even when a word is cut short.
// For example, kText with size 3 and the word "boot " gives "boo".
Bytes MakeContent(Content kind, size_t size, uint32_t seed) {
  static const char *const kWords[] = {"boot ", "flash ", "image ", "kernel ", "package ", "the ", "of ",
                                       "0x80900000 ", "\n", "version ", "board ", "lzma ", "ok "};
  // The fixed seed makes each run of a test see the same bytes for the same arguments.
  std::mt19937 random(seed);
  Bytes out;
  out.reserve(size);
  // Only kMixed reads this flag, and its first run is text.
  bool text = true;
  while (out.size() < size) {
    switch (kind) {
      case Content::kZeros: out.push_back(0); break;
      case Content::kRandom: out.push_back(uint8_t(random())); break;
      case Content::kText: {
        // The modulo is over the 13 words of kWords, so any word can be picked.
        const char *word = kWords[random() % (sizeof(kWords) / sizeof(kWords[0]))];
        while (*word && out.size() < size) out.push_back(uint8_t(*word++));
        break;
      }
      case Content::kMixed: {
        // Runs of a few KiB: words, or machine-code-like bytes with
        // repeated small values.
        size_t run = 1024 + random() % 8192;
        // In a text run each iteration appends a whole word, so run counts words there and bytes
        // only in the binary runs.
        for (size_t i = 0; i < run && out.size() < size; i++) {
          if (text) {
            const char *word = kWords[random() % (sizeof(kWords) / sizeof(kWords[0]))];
            while (*word && out.size() < size) out.push_back(uint8_t(*word++));
          } else {
            uint32_t r = random();
            // One draw in four keeps bits 8 to 15 of r, and the rest give a value from 0 to 15.
            // For example, r = 0x1234 gives 0x12 and r = 0x1235 gives 5.
            out.push_back(uint8_t(r % 4 == 0 ? r >> 8 : r % 16));
          }
        }
        // Runs alternate kind whether or not the size was reached in this one.
        text = !text;
        break;
      }
    }
  }
  return out;
}

Bytes ZlibBody(const Bytes &data, int level) {
  // compressBound is zlib's worst case for this input, so compress2 cannot run out of room. length
  // goes in as the capacity and comes back as the bytes written.
  uLongf length = compressBound(data.size());
  Bytes stream(length);
  if (compress2(stream.data(), &length, data.data(), data.size(), level) != Z_OK) std::abort();
  stream.resize(length);
  // The leading byte 8 comes before the zlib stream, and the tests pass body.data() + 1 to skip
  // it.
  stream.insert(stream.begin(), 8);
  return stream;
}

Bytes CcpackLzwBody(const Bytes &data, uint32_t maxBits) {
  Bytes body;
  ccpack::CompressLzw(data, maxBits, &body, "test");
  return body;
}

Bytes CcpackLzmaBody(const Bytes &data) {
  Bytes body;
  std::string error;
  if (!ccpack::CompressLzma(data, &body, "test", &error)) std::abort();
  return body;
}

Bytes LiblzmaAloneBody(const Bytes &data, uint32_t preset) {
  lzma_options_lzma options;
  if (lzma_lzma_preset(&options, preset)) std::abort();
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_alone_encoder(&stream, &options) != LZMA_OK) std::abort();
  // The output buffer holds 1.5 times the input plus 1024 bytes. If the encoder needed more,
  // lzma_code would not return LZMA_STREAM_END and the process would abort.
  Bytes body(data.size() + data.size() / 2 + 1024);
  stream.next_in = data.data();
  stream.avail_in = data.size();
  stream.next_out = body.data();
  stream.avail_out = body.size();
  lzma_ret result = lzma_code(&stream, LZMA_FINISH);
  if (result != LZMA_STREAM_END) std::abort();
  body.resize(stream.total_out);
  lzma_end(&stream);
  return body;
}

void SetLzmaSize(Bytes *body, uint64_t size) {
  // Writes size little-endian into bytes 5 to 12, so body must hold at least 13 bytes. For
  // example, 0x1234 puts 0x34 in byte 5, 0x12 in byte 6 and zero in bytes 7 to 12.
  for (int i = 0; i < 8; i++) (*body)[5 + i] = uint8_t(size >> (8 * i));
}

bool HaveProgram(const char *name) {
  // This is true only when the output is exactly "yes" and a newline, which the echo prints only
  // after the lookup succeeds.
  return simtest::RunProgram("command", std::string("-v ") + name + " >/dev/null && echo yes").out == "yes\n";
}

namespace {

// Runs "program args FILE" on data written to a temporary file and takes
// its standard output.
bool RunOnData(const char *program, const std::string &args, const Bytes &data, Bytes *out) {
  if (!HaveProgram(program)) return false;
  // mkstemp replaces the X's in place, so the template must be a writable array, not a literal.
  char path[] = "/tmp/unziptest-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) std::abort();
  // Empty data writes nothing and leaves an empty file. A short write aborts.
  if (!data.empty() && write(fd, data.data(), data.size()) != ssize_t(data.size())) std::abort();
  close(fd);
  simtest::RunResult result = simtest::RunProgram(program, args + " " + path);
  // The file is removed before the exit code is checked, so an abort below leaves no temporary
  // file behind.
  unlink(path);
  // compress exits 2 when the output is not smaller; the output is still whole.
  if (result.exitCode != 0 && result.exitCode != 2) std::abort();
  out->assign(result.out.begin(), result.out.end());
  return true;
}

}  // namespace

bool CompressProgramBody(const Bytes &data, const std::string &args, Bytes *body) {
  // With -c the compressed body comes back on standard output instead of in a file.
  return RunOnData("compress", "-c -f " + args, data, body);
}

bool XzLzmaBody(const Bytes &data, Bytes *body) { return RunOnData("xz", "--format=lzma -c", data, body); }

// The vector is maxLen plus kGuardSize bytes, all kPattern, so any byte a decoder leaves untouched
// still reads 0xA5.
GuardedOutput::GuardedOutput(size_t maxLen) : maxLen_(maxLen), bytes_(maxLen + kGuardSize, kPattern) {}

bool GuardedOutput::GuardIntact() const {
  // Only the guard region is checked, and bytes below maxLen_ may hold anything.
  for (size_t i = maxLen_; i < bytes_.size(); i++) {
    if (bytes_[i] != kPattern) return false;
  }
  return true;
}

void UnzipTest::SetUp() {
  BoardTest::SetUp();
  // The stub goes onto the bus before the clock register is set, so the first reads already come
  // from it.
  counter.Replace(board->bus, board->counter.get());
  SetCounterClock(25, 4);  // 25 MHz / 25 x 4 / 4 = 1 MHz
}

void UnzipTest::SetCounterClock(uint32_t r, uint32_t f) {
  // r fills bits 0 to 5 and f fills bits 6 to 17, with bits 18 and 21 set, and larger values are
  // masked. For example, r = 25 and f = 4 give 0x19 | 0x100 | 0x40000 | 0x200000 = 0x240119.
  board->sysCtrl->SetRegister(kCounterClockOffset, (r & 0x3F) | ((f & 0xFFF) << 6) | (1u << 18) | (1u << 21));
}

void UnzipTest::ClearConsole() { board->consoleUart->Clear(); }

}  // namespace unziptest
