// The I/O system with scripted drivers: device lookup, path join,
// descriptors, ioctl, lseek, links and remove.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Support/BoardFixture.h"

#include <Library/FileAccessLib.h>
#include <Library/IoSystemLib.h>
#include <Protocol/KvfsDriver.h>

namespace {

// A driver whose answers a test sets; it records every call with the
// device it came through and the name it was given.
struct ScriptedDriver {
  std::vector<std::string> calls;  // "open dev name", "delete dev name", ...
  // Returned by both open and create. Setting it to IOS_FOLLOW_LINK also makes open overwrite the
  // name it was given with linkTarget.
  INTN openAnswer = 7;
  std::string linkTarget;          // written into the name on IOS_FOLLOW_LINK
  int32_t size = 100;              // the one file's size
  // IOS_FIOSEEK stores this value and IOS_FIOWHERE returns it. IOS_FIONREAD reports size minus
  // position, so with position 10 it reports 90.
  int32_t position = 0;
  // Handed back as the result of every close, so a test can check that IosClose passes the
  // driver's answer through.
  INT32 closeAnswer = 0;
};

// The driver functions receive no context of their own, so they reach the running test's script
// through this pointer. SetUp sets it before any driver can be called, and TearDown clears it.
ScriptedDriver *g_script = nullptr;

std::string Name(IOS_DEV_HDR *device) { return device->szName; }

// Records the call before answering, so a failed or redirected open still shows in calls. On a
// link answer the I/O system reopens using the rewritten name.
INTN ScriptedOpen(IOS_DEV_HDR *device, CHAR8 *name, INT32 flags, INT32 mode) {
  g_script->calls.push_back("open " + Name(device) + " " + name);
  if (g_script->openAnswer == IOS_FOLLOW_LINK) std::strcpy(name, g_script->linkTarget.c_str());
  return g_script->openAnswer;
}
INTN ScriptedCreate(IOS_DEV_HDR *device, CHAR8 *name, INT32 flags) {
  g_script->calls.push_back("create " + Name(device) + " " + name);
  return g_script->openAnswer;
}
INT32 ScriptedDelete(IOS_DEV_HDR *device, CHAR8 *name) {
  g_script->calls.push_back("delete " + Name(device) + " " + name);
  return 0;
}
INT32 ScriptedClose(INTN value) {
  g_script->calls.push_back("close");
  return g_script->closeAnswer;
}
// The argument is either a plain value or a pointer, depending on the function. IOS_FIONREAD
// writes through it as an INT32 pointer, while IOS_FIOSEEK takes it as the new position. Any other
// function is refused with -1.
INT32 ScriptedIoctl(INTN value, INT32 function, INTN argument) {
  g_script->calls.push_back("ioctl " + std::to_string(function));
  switch (function) {
    case IOS_FIONREAD: *reinterpret_cast<INT32 *>(argument) = g_script->size - g_script->position; return 0;
    case IOS_FIOSEEK: g_script->position = INT32(argument); return 0;
    case IOS_FIOWHERE: return g_script->position;
    default: return -1;
  }
}

// Fills the create, delete, open, close and ioctl slots and leaves the fifth and sixth slots
// empty.
const IOS_DRIVER_FUNCS kFullDriver = {ScriptedCreate, ScriptedDelete, ScriptedOpen, ScriptedClose,
                                      nullptr,        nullptr,        ScriptedIoctl};
// Only open is present, so every other operation must get the I/O system's default answer.
const IOS_DRIVER_FUNCS kBareDriver = {nullptr, nullptr, ScriptedOpen, nullptr, nullptr, nullptr, nullptr};

class IoSystemTest : public simtest::BoardTest {
 protected:
  // FileAccessStateCreate starts an empty I/O system, so no device or driver from an earlier test
  // is seen. Descriptors therefore start again at 3. Both drivers are installed in every test, and
  // an index below zero means the install was refused.
  void SetUp() override {
    BoardTest::SetUp();
    g_script = &script;
    ASSERT_NE(FileAccessStateCreate(), nullptr);  // an empty I/O system
    full = IosDrvInstall(&kFullDriver);
    bare = IosDrvInstall(&kBareDriver);
    ASSERT_GE(full, 0);
    ASSERT_GE(bare, 0);
  }
  // Clearing the pointer keeps it from outliving script, which is destroyed with the fixture.
  void TearDown() override {
    g_script = nullptr;
    BoardTest::TearDown();
  }

  ScriptedDriver script;
  INT32 full = -1, bare = -1;
  // Devices are registered by address and lookups return these same addresses, so the headers must
  // live as long as the fixture.
  IOS_DEV_HDR ofs1{}, ofs1x{}, mfs{};
};

// "ofs1:x/a.cc" starts with both "ofs1:" and "ofs1:x"; the longer name wins, leaving "/a.cc". A
// path with no known device prefix goes to the default device with its whole text as the
// remainder.
TEST_F(IoSystemTest, LongestDeviceNameWinsAndTheDefaultPathCatchesTheRest) {
  ASSERT_EQ(IosDevAdd(&ofs1, "ofs1:", full), 0);
  ASSERT_EQ(IosDevAdd(&ofs1x, "ofs1:x", full), 0);
  ASSERT_EQ(IosDevAdd(&mfs, "mfs:", full), 0);
  struct Case {
    const char *path;
    IOS_DEV_HDR *device;
    const char *remainder;
  } cases[] = {
      {"ofs1:x/a.cc", &ofs1x, "/a.cc"},
      {"ofs1:/a.cc", &ofs1, "/a.cc"},
      {"ofs1:y", &ofs1, "y"},
      {"mfs:/m.cc", &mfs, "/m.cc"},
      {"/a.cc", &ofs1, "/a.cc"},      // no device: the default "ofs1:"
      {"cfcard:/a", &ofs1, "cfcard:/a"},
  };
  for (const Case &c : cases) {
    const CHAR8 *remainder = nullptr;
    EXPECT_EQ(IosDevFind(c.path, &remainder), c.device) << c.path;
    EXPECT_STREQ(remainder, c.remainder) << c.path;
  }
  // A second add of a name already present is refused, as are an empty name and a driver index one
  // past the last slot.
  EXPECT_EQ(IosDevAdd(&ofs1x, "ofs1:x", full), -1) << "a device is added once";
  EXPECT_EQ(IosDevAdd(&ofs1x, "", full), -1);
  EXPECT_EQ(IosDevAdd(&ofs1x, "name", IOS_MAX_DRIVERS), -1);
}

// With no device at all, even the default lookup fails. The open is refused before any driver is
// reached.
TEST_F(IoSystemTest, NoDeviceAtAllIsReported) {
  const CHAR8 *remainder = nullptr;
  EXPECT_EQ(IosDevFind("ofs1:/a", &remainder), nullptr);
  EXPECT_EQ(Console(), "S_iosLib_DEVICE_NOT_FOUND\n");
  EXPECT_EQ(IosOpen("ofs1:/a", FS_O_RDWR, 0), -1);
  EXPECT_TRUE(script.calls.empty());
}

// A path that names a device or starts at the root is kept as it is. Otherwise the default path is
// put in front, with a "/" added only when the default has a directory part that does not already
// end in one.
TEST_F(IoSystemTest, PathJoinCompletesPathsWithTheDefault) {
  ASSERT_EQ(IosDevAdd(&ofs1, "ofs1:", full), 0);
  ASSERT_EQ(IosDevAdd(&mfs, "mfs:", full), 0);
  struct Case {
    const char *defaultPath;
    const char *path;
    const char *joined;
  } cases[] = {
      {"ofs1:", "", "ofs1:"},
      {"ofs1:", nullptr, "ofs1:"},
      {"ofs1:/dir", "mfs:/a", "mfs:/a"},     // names a device: unchanged
      {"ofs1:", "a.cc", "ofs1:a.cc"},
      {"ofs1:/dir", "a.cc", "ofs1:/dir/a.cc"},
      {"ofs1:/dir/", "a.cc", "ofs1:/dir/a.cc"},
      {"ofs1:/dir", "/a.cc", "/a.cc"},       // rooted: no device, no directory
      {"ofs1:/dir", "~a", "ofs1:~a"},
      {"ofs1:/dir", "$a", "ofs1:$a"},
      {"ofs1:/dir", "\\a", "ofs1:\\a"},
  };
  for (const Case &c : cases) {
    CHAR8 joined[IOS_PATH_MAX];
    ASSERT_EQ(IosPathJoin(c.defaultPath, c.path, joined), 0);
    EXPECT_STREQ(joined, c.joined) << c.defaultPath << " + " << (c.path ? c.path : "(null)");
  }
  // 255 characters fit; one more is refused, never cut (a cut path would
  // name another file).
  CHAR8 joined[IOS_PATH_MAX];
  // The prefix "ofs1:/dir/" is 10 characters, so a 245-character name makes exactly 255.
  std::string fits(255 - 10, 'n');
  ASSERT_EQ(IosPathJoin("ofs1:/dir", fits.c_str(), joined), 0);
  EXPECT_EQ(std::string(joined), "ofs1:/dir/" + fits);
  // Both a join one character too long and a far longer one are refused, and the output buffer is
  // left as an empty string.
  for (const std::string &tooLong : {fits + "x", std::string(400, 'n')}) {
    EXPECT_EQ(IosPathJoin("ofs1:/dir", tooLong.c_str(), joined), -1) << tooLong.size();
    EXPECT_EQ(IosErrno(), IOS_ERR_NAME_TOO_LONG);
    EXPECT_STREQ(joined, "");
  }
  // A path that names a device bypasses the join, but at 5 + 251 = 256 characters it is still
  // refused.
  EXPECT_EQ(IosPathJoin("ofs1:/dir", ("mfs:/" + std::string(251, 'm')).c_str(), joined), -1);
}

TEST_F(IoSystemTest, DescriptorsStartAtThreeAndLowOnesAreRejected) {
  ASSERT_EQ(IosDevAdd(&ofs1, "ofs1:", full), 0);
  EXPECT_EQ(IosOpen("ofs1:/a", FS_O_RDWR, 0), 3);
  EXPECT_EQ(IosOpen("ofs1:/b", FS_O_RDWR, 0), 4);
  // The values -1 through 2 lie below IOS_FIRST_FD, 5 was never opened, and the last value is one
  // past the table. Each must fail in close, read and ioctl.
  for (INT32 fd : {-1, 0, 1, 2, 5, IOS_FIRST_FD + IOS_MAX_FILES}) {
    char buffer[4];
    EXPECT_EQ(IosClose(fd), -1) << fd;
    EXPECT_EQ(IosErrno(), IOS_ERR_INVALID_FD) << fd;
    EXPECT_EQ(IosRead(fd, buffer, 4), -1) << fd;
    EXPECT_EQ(IosIoctl(fd, IOS_FIOWHERE, 0), -1) << fd;
  }
  EXPECT_EQ(IosClose(3), 0);
  EXPECT_EQ(IosClose(3), -1) << "closed once";
  // The lowest free entry is handed out first, so the freed 3 comes back before 5.
  EXPECT_EQ(IosOpen("ofs1:/c", FS_O_RDWR, 0), 3) << "the freed entry is taken again";
  EXPECT_EQ(IosClose(3), 0);
  EXPECT_EQ(IosClose(4), 0);
}

TEST_F(IoSystemTest, TheTableFillsUpWithAMessage) {
  // Each open keeps a copy of its name, so the pool count taken before any open shows whether
  // every copy is freed again.
  size_t poolBefore = board->core.PoolBlocksInUse();
  ASSERT_EQ(IosDevAdd(&ofs1, "ofs1:", full), 0);
  for (int i = 0; i < IOS_MAX_FILES; ++i) ASSERT_EQ(IosOpen("ofs1:/a", FS_O_RDWR, 0), IOS_FIRST_FD + i);
  EXPECT_EQ(IosOpen("ofs1:/a", FS_O_RDWR, 0), -1);
  EXPECT_EQ(Console(), "S_iosLib_TOO_MANY_OPEN_FILES\n");
  for (int i = 0; i < IOS_MAX_FILES; ++i) EXPECT_EQ(IosClose(IOS_FIRST_FD + i), 0);
  EXPECT_EQ(board->core.PoolBlocksInUse(), poolBefore) << "name copies are freed with their descriptors";
}

TEST_F(IoSystemTest, OpenWithoutANameFails) {
  ASSERT_EQ(IosDevAdd(&ofs1, "ofs1:", full), 0);
  // Both an empty and a null name are refused with a message before any driver is called.
  EXPECT_EQ(IosOpen("", FS_O_RDWR, 0), -1);
  EXPECT_EQ(IosOpen(nullptr, FS_O_RDWR, 0), -1);
  EXPECT_EQ(Console(), "s_ioLib: no filename!\ns_ioLib: no filename!\n");
  EXPECT_TRUE(script.calls.empty());
  // "." is the default path itself.
  INT32 fd = IosOpen(".", FS_O_RDWR, 0);
  ASSERT_EQ(fd, 3);
  EXPECT_EQ(script.calls.back(), "open ofs1: ");
  CHAR8 name[IOS_PATH_MAX];
  EXPECT_EQ(IosIoctl(fd, IOS_FIOGETNAME, INTN(name)), 0);
  EXPECT_STREQ(name, "ofs1:");
  EXPECT_EQ(IosClose(fd), 0);
}

TEST_F(IoSystemTest, FailedOpenFreesTheDescriptor) {
  ASSERT_EQ(IosDevAdd(&ofs1, "ofs1:", full), 0);
  // A driver open or create that fails must release the descriptor it was going to fill, so the
  // next open still gets 3.
  script.openAnswer = -1;
  EXPECT_EQ(IosOpen("ofs1:/a", FS_O_RDWR, 0), -1);
  EXPECT_EQ(IosCreat("ofs1:/a", FS_O_RDWR), -1);
  script.openAnswer = 7;
  EXPECT_EQ(IosOpen("ofs1:/a", FS_O_RDWR, 0), 3);
  EXPECT_EQ(IosClose(3), 0);
}

TEST_F(IoSystemTest, GetNameIsAnsweredWithoutTheDriver) {
  ASSERT_EQ(IosDevAdd(&ofs1, "ofs1:", full), 0);
  INT32 fd = IosOpen("ofs1:/dir/a.cc", FS_O_RDWR, 0);
  ASSERT_EQ(fd, 3);
  // Clearing calls makes it possible to show that IOS_FIOGETNAME is answered from the stored name
  // copy, without an ioctl reaching the driver.
  script.calls.clear();
  CHAR8 name[IOS_PATH_MAX];
  EXPECT_EQ(IosIoctl(fd, IOS_FIOGETNAME, INTN(name)), 0);
  EXPECT_STREQ(name, "ofs1:/dir/a.cc");
  EXPECT_TRUE(script.calls.empty());
  EXPECT_EQ(IosClose(fd), 0);
}

// SEEK_END adds the driver's IOS_FIONREAD count to the IOS_FIOWHERE position. For example, 10 + 90
// gives an end of 100. SEEK_CUR adds the offset to the position. A result below zero, a whence
// value other than the three known ones, or 0x7FFFFFFF + 100 (which does not fit an INT32) gives
// -1.
TEST_F(IoSystemTest, LseekIsBuiltOnIoctl) {
  ASSERT_EQ(IosDevAdd(&ofs1, "ofs1:", full), 0);
  INT32 fd = IosOpen("ofs1:/a", FS_O_RDWR, 0);
  struct Case {
    int32_t start, offset, whence, result;
  } cases[] = {
      {10, -5, FS_SEEK_END, 95},  // 10 + 90 available - 5
      {10, 0, FS_SEEK_END, 100},
      {10, 5, FS_SEEK_CUR, 15},
      {10, 42, FS_SEEK_SET, 42},
      {10, -11, FS_SEEK_CUR, -1},  // before the start
      {10, 0, 3, -1},
      {10, 0x7FFFFFFF, FS_SEEK_END, -1},  // past what a position can hold
  };
  for (const Case &c : cases) {
    script.position = c.start;
    EXPECT_EQ(IosLseek(fd, c.offset, c.whence), c.result) << c.offset << " from " << c.whence;
    // A successful seek reaches the driver through IOS_FIOSEEK, so the scripted position must now
    // equal the result.
    if (c.result >= 0) { EXPECT_EQ(script.position, c.result); }
  }
  EXPECT_EQ(IosClose(fd), 0);
}

TEST_F(IoSystemTest, ADriverWithoutOperationsAnswersByDefault) {
  ASSERT_EQ(IosDevAdd(&mfs, "mfs:", bare), 0);
  INT32 fd = IosOpen("mfs:/a", FS_O_RDWR, 0);
  ASSERT_EQ(fd, 3);
  char buffer[4];
  // Without read or write, the call fails and the driver error is set to NOT_SUPPORTED.
  EXPECT_EQ(IosRead(fd, buffer, 4), -1);
  EXPECT_EQ(IosDriverErrno(), IOS_DRV_ERR_NOT_SUPPORTED);
  EXPECT_EQ(IosWrite(fd, buffer, 4), -1);
  INT32 available = 99;
  // A missing ioctl still answers IOS_FIONREAD with 0 available and prints a message for
  // IOS_FIOSEEK.
  EXPECT_EQ(IosIoctl(fd, IOS_FIONREAD, INTN(&available)), 0);
  EXPECT_EQ(available, 0);
  EXPECT_EQ(IosIoctl(fd, IOS_FIOSEEK, 0), -1);
  EXPECT_EQ(Console(), "S_ioLib_UNKNOWN_REQUEST\n");
  // A missing create counts as success; a missing close answers 0.
  EXPECT_EQ(IosCreat("mfs:/b", FS_O_RDWR), 4);
  EXPECT_EQ(IosClose(fd), 0);
  EXPECT_EQ(IosClose(4), 0);
}

TEST_F(IoSystemTest, LinksAreFollowedTwentyTimesAtMost) {
  ASSERT_EQ(IosDevAdd(&ofs1, "ofs1:", full), 0);
  ASSERT_EQ(IosDevAdd(&mfs, "mfs:", full), 0);
  // Every open answers with a link to mfs:/target, so the chain never ends. The device is looked
  // up again for each target, which is why the second call goes through "mfs:".
  script.openAnswer = IOS_FOLLOW_LINK;
  script.linkTarget = "mfs:/target";
  EXPECT_EQ(IosOpen("ofs1:/link", FS_O_RDWR, 0), -1);
  EXPECT_EQ(Console(), "Too many levels of symbolic links\n");
  // Twenty follows are allowed; after that the open fails with a message and the descriptor is
  // freed.
  ASSERT_EQ(script.calls.size(), 21u) << "the first open and twenty links";
  EXPECT_EQ(script.calls[0], "open ofs1: /link");
  EXPECT_EQ(script.calls[1], "open mfs: /target");
  script.openAnswer = 7;
  EXPECT_EQ(IosOpen("ofs1:/x", FS_O_RDONLY, 0), 3) << "the descriptor went back";
  EXPECT_EQ(IosClose(3), 0);
}

// The driver resolves a link on the second call; a target without a device
// stays on the device it came from.
INTN LinkOnceOpen(IOS_DEV_HDR *device, CHAR8 *name, INT32 flags, INT32 mode) {
  // The size check runs after the push, so only the very first call asks for a link. Every later
  // call opens with 9.
  g_script->calls.push_back("open " + Name(device) + " " + name);
  if (g_script->calls.size() > 1) return 9;
  std::strcpy(name, g_script->linkTarget.c_str());
  return IOS_FOLLOW_LINK;
}

// "/real" names no device, so it is resolved on mfs:, where the link was found, and not on the
// default ofs1:. The stored name is built the same way.
TEST_F(IoSystemTest, ALinkTargetWithoutDeviceStaysOnTheDevice) {
  const IOS_DRIVER_FUNCS linking = {nullptr, nullptr, LinkOnceOpen, nullptr, nullptr, nullptr, nullptr};
  INT32 driver = IosDrvInstall(&linking);
  ASSERT_EQ(IosDevAdd(&ofs1, "ofs1:", full), 0);
  ASSERT_EQ(IosDevAdd(&mfs, "mfs:", driver), 0);
  script.linkTarget = "/real";
  INT32 fd = IosOpen("mfs:/link", FS_O_RDWR, 0);
  ASSERT_EQ(fd, 3);
  EXPECT_EQ(script.calls, (std::vector<std::string>{"open mfs: /link", "open mfs: /real"}));
  CHAR8 name[IOS_PATH_MAX];
  EXPECT_EQ(IosIoctl(fd, IOS_FIOGETNAME, INTN(name)), 0);
  EXPECT_STREQ(name, "mfs:/real");
  EXPECT_EQ(IosClose(fd), 0);
}

TEST_F(IoSystemTest, RemoveOfNothingCallsNoDriver) {
  ASSERT_EQ(IosDevAdd(&ofs1, "ofs1:", full), 0);
  // An empty or null name is refused with IOS_ERR_NO_FILENAME, and no driver's delete is called.
  EXPECT_EQ(IosRemove(""), -1);
  EXPECT_EQ(IosErrno(), IOS_ERR_NO_FILENAME);
  EXPECT_EQ(IosRemove(nullptr), -1);
  EXPECT_TRUE(script.calls.empty());
  EXPECT_EQ(IosRemove("ofs1:/a"), 0);
  EXPECT_EQ(script.calls, (std::vector<std::string>{"delete ofs1: /a"}));
}

TEST_F(IoSystemTest, RemoveOnADriverWithoutDeleteFails) {
  ASSERT_EQ(IosDevAdd(&mfs, "mfs:", bare), 0);
  // A driver with no delete slot makes remove fail with NOT_SUPPORTED.
  EXPECT_EQ(IosRemove("mfs:/a"), -1);
  EXPECT_EQ(IosDriverErrno(), IOS_DRV_ERR_NOT_SUPPORTED);
}

// The name copy cannot be allocated: what the driver took is given back,
// and a file that was only opened is not deleted.
TEST_F(IoSystemTest, NoMemoryForTheNameGivesTheFileBack) {
  ASSERT_EQ(IosDevAdd(&ofs1, "ofs1:", full), 0);
  // With every allocation failing, the name copy cannot be made after the driver has already
  // answered. An opened file is only closed, while a created file is closed and then deleted.
  board->core.FailAllAllocations(true);
  EXPECT_EQ(IosOpen("ofs1:/kept", FS_O_RDWR, 0), -1);
  EXPECT_EQ(script.calls, (std::vector<std::string>{"open ofs1: /kept", "close"}));
  script.calls.clear();
  EXPECT_EQ(IosCreat("ofs1:/new", FS_O_RDWR), -1);
  EXPECT_EQ(script.calls, (std::vector<std::string>{"create ofs1: /new", "close", "delete ofs1: /new"}));
  board->core.FailAllAllocations(false);
  // Both failed calls released their descriptors, so 3 is free again.
  EXPECT_EQ(IosOpen("ofs1:/a", FS_O_RDWR, 0), 3) << "both descriptors went back";
  EXPECT_EQ(IosClose(3), 0);
}

// The open hook stores the descriptor and the free hook stores it negated, so one vector shows
// both which calls happened and their order.
std::vector<INT32> g_hookCalls;
void OpenHook(INT32 fd) { g_hookCalls.push_back(fd); }
void FreeHook(INT32 fd) { g_hookCalls.push_back(-fd); }

TEST_F(IoSystemTest, HooksSeeOpenAndFree) {
  ASSERT_EQ(IosDevAdd(&ofs1, "ofs1:", full), 0);
  g_hookCalls.clear();
  IosHooksSet(OpenHook, FreeHook);
  INT32 fd = IosOpen("ofs1:/a", FS_O_RDWR, 0);
  // Set after the open so that only close returns 5. The free hook must run even when the driver's
  // close returns something other than 0.
  script.closeAnswer = 5;
  EXPECT_EQ(IosClose(fd), 5) << "the driver's close result";
  EXPECT_EQ(g_hookCalls, (std::vector<INT32>{3, -3}));
}

}  // namespace
