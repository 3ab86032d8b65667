// The board's time of day across power-offs: kept in the board directory,
// going on with the host's time while the board is off and with the
// virtual clock while it runs, unless board.txt pins the start.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Board/Board.h"
#include "Board/BoardDirectory.h"
#include "Board/BoardTime.h"
#include "Devices/I2c/BcdClockChip.h"

namespace sim {
namespace {

constexpr uint64_t kNs = 1000000000u;
constexpr uint64_t kFixedStart = 1767225600;  // 2026-01-01 00:00:00

class BoardTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "boardtime-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory = pattern;
    file = BoardFilePath(directory, kBoardClockFile);
  }
  void TearDown() override { std::filesystem::remove_all(directory); }

  // One power-on to power-off: the board runs for runNs of virtual time.
  uint64_t PowerCycle(const std::string &setting, uint64_t runNs, uint64_t *endNs = nullptr) {
    VirtualClock clock;
    BoardTime time(clock, setting, file, [this] { return host; });
    uint64_t start = time.NowNs();
    clock.Advance(runNs);
    if (endNs != nullptr) *endNs = time.NowNs();
    EXPECT_TRUE(time.Save());
    return start;
  }

  std::string directory;
  std::string file;
  uint64_t host = 1800000000 * kNs;
};

TEST_F(BoardTimeTest, RunningTimeGoesOnWithTheBoardAndWithTheHostWhileOff) {
  uint64_t end = 0;
  EXPECT_EQ(PowerCycle(kBoardClockRunning, 5 * kNs, &end), host);  // never ran: the host's time
  EXPECT_EQ(end, host + 5 * kNs);

  host += 60 * kNs;  // off for a minute
  EXPECT_EQ(PowerCycle(kBoardClockRunning, 2 * kNs, &end), host + 5 * kNs);

  // A host clock set back adds nothing; the board's time never goes back.
  uint64_t before = end;
  host -= 3600 * kNs;
  EXPECT_EQ(PowerCycle(kBoardClockRunning, 0), before);
}

TEST_F(BoardTimeTest, PinnedStartIsTheSameAtEveryPowerOn) {
  const std::string pinned = "2024-03-01 00:00:00";
  EXPECT_EQ(PowerCycle(pinned, 9 * kNs), 1709251200 * kNs);
  host += 3600 * kNs;
  EXPECT_EQ(PowerCycle(pinned, 0), 1709251200 * kNs);
  EXPECT_FALSE(std::filesystem::exists(file));  // a pinned board keeps no time
}

TEST_F(BoardTimeTest, ABoardWithoutDirectoryStartsAtAFixedTime) {
  VirtualClock clock;
  BoardTime time(clock, kBoardClockRunning, "", [] { return uint64_t(0); });
  EXPECT_EQ(time.NowNs(), kFixedStart * kNs);
}

TEST_F(BoardTimeTest, AnUnreadableClockFileStartsAgainFromTheHost) {
  std::ofstream(file) << "board_ns = nonsense\n";
  EXPECT_EQ(PowerCycle(kBoardClockRunning, 0), host);
}

TEST_F(BoardTimeTest, BoardKeepsItsTimeAcrossPowerOffs) {
  BoardSettings settings;
  uint64_t firstEnd = 0;
  {
    Board board(directory, settings);
    board.clock.Advance(3 * kNs);
    firstEnd = board.time->NowNs();
  }
  Board board(directory, settings);
  EXPECT_GE(board.time->NowNs(), firstEnd);
  EXPECT_LT(board.time->NowNs(), firstEnd + 60 * kNs);
}

TEST(BoardClockSettingTest, AcceptsRunningOrAValidTime) {
  const struct {
    const char *text;
    bool valid;
  } cases[] = {
      {"running", true},
      {"2026-01-01 00:00:00", true},
      {"2099-12-31 23:59:59", true},
      {"2024-02-29 12:00:00", true},
      {"2023-02-29 12:00:00", false},
      {"1969-12-31 23:59:59", false},
      {"2100-01-01 00:00:00", false},
      {"2026-13-01 00:00:00", false},
      {"2026-01-01 24:00:00", false},
      {"2026-01-01 00:00:00 UTC", false},
      {"now", false},
      {"", false},
  };
  for (const auto &c : cases) EXPECT_EQ(IsBoardClockSetting(c.text), c.valid) << c.text;
}

TEST(BoardClockSettingTest, BoardTxtRefusesABadClock) {
  std::string path = (std::filesystem::temp_directory_path() / "boardtime-settings.txt").string();
  std::ofstream(path) << "clock = 2026-02-30 00:00:00\n";
  BoardSettings settings;
  std::string error;
  EXPECT_FALSE(BoardSettings::Load(path, &settings, &error));
  EXPECT_NE(error.find("clock must be running"), std::string::npos) << error;
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace sim
