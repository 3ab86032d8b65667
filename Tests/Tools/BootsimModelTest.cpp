// bootsim's storage commands against a model of the board's files, one
// process per command as a user runs them: random puts (some stopped by
// Ctrl-C at a random moment, some failing on a full card), gets, rms,
// listings, boots and health checks on both devices. After every stopped
// or failed put, every file the model holds reads back intact and the file
// being written is its old or its new self; listings show exactly the
// model's files and never put's temporary.
//
// Seeded; BOOTSIM_MODEL_SEEDS=N runs N seeds (a longer soak than the
// default few).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Support/RunProgram.h"

namespace {

using simtest::RunResult;

RunResult RunBootsim(const std::string &args) { return simtest::RunProgram(BOOTSIM_PATH, args); }

// The board paths the model uses: files in the root and in a directory of
// each device.
const char *const kPaths[] = {"cfcard:/a", "cfcard:/b.cc", "cfcard:/d/c", "cfcard:/d/e", "ofs1:/a", "ofs1:/d/c"};

std::string DirectoryOf(const std::string &path) { return path.substr(0, path.rfind('/') + 1); }
std::string NameOf(const std::string &path) { return path.substr(path.rfind('/') + 1); }

struct Tally {
  int puts = 0, stopped = 0, full = 0, gets = 0, removes = 0, listings = 0, boots = 0;
};

class BootsimModel {
 public:
  BootsimModel(const std::string &dir, uint32_t seed) : dir_(dir), board_(dir + "/board"), random_(seed) {}

  void Start() {
    ASSERT_EQ(RunBootsim("new " + board_).exitCode, 0);
    std::ofstream(board_ + "/board.txt", std::ios::app) << "nand_chip = 0xF2\n";  // the 64 MiB card fills
  }

  // Step Full puts a file larger than the card: it fails on the full
  // card (every mount of a card that full is slow, so once a seed).
  void Step(int step, int full) {
    SCOPED_TRACE("step " + std::to_string(step));
    const std::string path = kPaths[random_() % std::size(kPaths)];
    unsigned pick = random_() % 100;
    if (step == full) {
      Put(path, kLargerThanTheCard);
    } else if (pick < 50) {
      Put(path, Size());
    } else if (pick < 65) {
      Get(path);
    } else if (pick < 80) {
      Remove(path);
    } else if (pick < 92) {
      List(DirectoryOf(path));
    } else if (pick < 95) {
      Boot();
    } else {
      Health();
    }
  }

  // Every file the model holds reads back as it holds it, and no other
  // name of the model's is there; every listing shows just them.
  void CheckAll() {
    for (const char *path : kPaths) Get(path);
    std::set<std::string> directories;
    for (const char *path : kPaths) directories.insert(DirectoryOf(path));
    for (const std::string &directory : directories) List(directory);
  }

  void Health() {
    RunResult r = RunBootsim("health " + board_);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    for (const auto &[path, content] : files_) {
      if (path.rfind("cfcard:", 0) != 0) continue;
      EXPECT_NE(r.out.find(std::to_string(content.size()) + "  " + path + "  ok\n"), std::string::npos)
          << path << "\n" << r.out;
    }
    EXPECT_EQ(r.out.find(".bootsim-put.tmp"), std::string::npos) << r.out;
  }

  Tally tally;

 private:
  static constexpr size_t kLargerThanTheCard = 66 << 20;

  size_t Size() {
    static const size_t kSizes[] = {0, 1, 3000, 200000, 2 << 20, 8 << 20};
    size_t size = kSizes[random_() % std::size(kSizes)];
    return size > 1 ? size - random_() % 1000 : size;
  }

  std::string Content(size_t size) {
    std::string content(size, '\0');
    uint32_t word = random_();
    for (size_t i = 0; i < size; i += 4) {
      word = word * 1664525u + 1013904223u;
      for (size_t k = 0; k < 4 && i + k < size; k++) content[i + k] = char(word >> (8 * k));
    }
    return content;
  }

  void Put(const std::string &path, size_t size) {
    tally.puts++;
    const std::string content = Content(size);
    const std::string local = dir_ + "/put.bin";
    std::ofstream(local, std::ios::binary | std::ios::trunc) << content;
    const std::string args = "put " + board_ + " " + local + " " + path;
    std::optional<std::string> old;
    if (files_.count(path) != 0) old = files_[path];
    bool interrupt = content.size() > 100000 && size != kLargerThanTheCard && random_() % 100 < 50;
    if (!interrupt) {
      RunResult r = simtest::RunProgram("/bin/sh", std::string("-c '") + BOOTSIM_PATH + " " + args + " 2>&1'");
      if (r.exitCode == 0) {
        files_[path] = content;
        return;
      }
      // Only a full card refuses a put of these names.
      EXPECT_EQ(r.exitCode, 1) << r.out;
      EXPECT_NE(r.out.find("the card is full"), std::string::npos) << r.out;
      tally.full++;
      ExpectOneOf(path, {old});
      return;
    }
    auto delay = std::chrono::milliseconds(random_() % 300);
    int status = simtest::RunProgramAndSignal(BOOTSIM_PATH, args, delay, SIGINT);
    SCOPED_TRACE(path + ": put stopped after " + std::to_string(delay.count()) + " ms, status " +
                 std::to_string(status));
    EXPECT_TRUE(status == 0 || status == 1 || status == 130 || status == -1) << status;
    if (status == 130) tally.stopped++;
    if (status == 1) tally.full++;
    // A put that said it finished wrote its file; one that said it stopped
    // or failed left the old one. Killed before it could say (-1): either.
    if (status == 0) {
      ExpectOneOf(path, {content});
    } else if (status == -1) {
      ExpectOneOf(path, {old, content});
    } else {
      ExpectOneOf(path, {old});
    }
  }

  // Path reads as one of Allowed (nullopt: absent); the model takes what
  // it is. Every other file must be exactly as the model holds it, and the
  // directory of path lists no more than the model's files.
  void ExpectOneOf(const std::string &path, const std::vector<std::optional<std::string>> &allowed) {
    std::optional<std::string> found = Read(path);
    bool known = false;
    for (const std::optional<std::string> &a : allowed) known = known || found == a;
    EXPECT_TRUE(known) << path << ": neither the old nor the new file ("
                       << (found ? std::to_string(found->size()) + " bytes" : "absent") << ")";
    if (found) {
      files_[path] = *found;
    } else {
      files_.erase(path);
    }
    for (const char *other : kPaths) {
      if (other != path) Get(other);
    }
    List(DirectoryOf(path));
  }

  std::optional<std::string> Read(const std::string &path) {
    const std::string local = dir_ + "/get.bin";
    std::filesystem::remove(local);
    RunResult r = RunBootsim("get " + board_ + " " + path + " " + local);
    if (r.exitCode != 0) return std::nullopt;
    return simtest::ReadWholeFile(local);
  }

  void Get(const std::string &path) {
    tally.gets++;
    std::optional<std::string> found = Read(path);
    std::optional<std::string> expected;
    if (files_.count(path) != 0) expected = files_[path];
    EXPECT_TRUE(found == expected) << path << ": "
                                   << (found ? std::to_string(found->size()) + " bytes" : "absent") << ", the model "
                                   << (expected ? std::to_string(expected->size()) + " bytes" : "absent");
  }

  void Remove(const std::string &path) {
    tally.removes++;
    RunResult r = RunBootsim("rm " + board_ + " " + path);
    EXPECT_EQ(r.exitCode, files_.count(path) != 0 ? 0 : 1) << path;
    files_.erase(path);
  }

  // The listing holds the model's files of the directory with their sizes
  // (a boot adds its own files beside them) and never put's temporary.
  void List(const std::string &directory) {
    tally.listings++;
    RunResult r = RunBootsim("ls " + board_ + " " + directory);
    if (r.exitCode != 0) {
      // Only a directory no put ever made is missing.
      for (const auto &entry : files_) EXPECT_NE(DirectoryOf(entry.first), directory) << entry.first;
      return;
    }
    EXPECT_EQ(r.out.find(".bootsim-put.tmp"), std::string::npos) << r.out;
    for (const char *path : kPaths) {
      if (DirectoryOf(path) != directory) continue;
      std::string line = "  " + NameOf(path) + "\n";
      bool listed = r.out.find(line) != std::string::npos;
      EXPECT_EQ(listed, files_.count(path) != 0) << path << "\n" << r.out;
      if (listed && files_.count(path) != 0) {
        EXPECT_NE(r.out.find(std::to_string(files_[path].size()) + line), std::string::npos) << path << "\n" << r.out;
      }
    }
  }

  void Boot() {
    tally.boots++;
    RunResult r = RunBootsim("boot " + board_);
    EXPECT_NE(r.exitCode, -1);
  }

  std::string dir_;
  std::string board_;
  std::mt19937 random_;
  std::map<std::string, std::string> files_;
};

class BootsimModelTest : public testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/bootsim-model-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string dir;
};

constexpr int kSteps = 24;

TEST_P(BootsimModelTest, EveryFileIsIntactAndAnInterruptedPutLeavesItsFileOldOrNew) {
  BootsimModel model(dir, GetParam());
  model.Start();
  const int full = int(GetParam() * 7 % kSteps);
  for (int step = 0; step < kSteps && !HasFailure(); step++) model.Step(step, full);
  model.CheckAll();
  model.Health();
  RecordProperty("puts", model.tally.puts);
  RecordProperty("stopped_by_ctrl_c", model.tally.stopped);
  RecordProperty("full_card", model.tally.full);
}

uint32_t SeedCount() {
  const char *text = std::getenv("BOOTSIM_MODEL_SEEDS");
  int count = text != nullptr ? std::atoi(text) : 0;
#if defined(__SANITIZE_ADDRESS__)
  const uint32_t kDefault = 1;  // every command takes several times as long
#else
  const uint32_t kDefault = 2;
#endif
  return count > 0 ? uint32_t(count) : kDefault;
}

INSTANTIATE_TEST_SUITE_P(Seeds, BootsimModelTest, testing::Range(1u, 1u + SeedCount()));

}  // namespace
