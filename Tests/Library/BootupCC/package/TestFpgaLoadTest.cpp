// loadTestFPGAfromMfs: test logic from a member file on "mfs:".
#include <gtest/gtest.h>

#include <string>

#include "ApplyTestSupport.h"
#include "Devices/Fpga/Fpga.h"
#include "package/FpgaUpdate.h"

#include <Library/IoSystemLib.h>

namespace applytest {
namespace {

bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

class TestFpgaLoadTest : public ApplyTest {
 protected:
  // Each test gets a 2000-byte bitstream, and the simulated FPGA is told its length.
  void SetUp() override {
    ApplyTest::SetUp();
    bits = Bitstream(2000, 3);
    board->fpga->SetBitstreamLength(uint32_t(bits.size()));
  }
  // A member file: its program header and body, as a package carries it.
  Bytes MemberFile(const Member &member) {
    // A one-member package is built and only the bytes from that member's start onward are kept,
    // leaving out the package header and table.
    pkgtest::Package package = MakePackage({member});
    uint32_t at = package.memberOffsets[0];
    return Bytes(package.bytes.begin() + at, package.bytes.end());
  }
  void PutFile(const std::string &path, const Bytes &content) {
    // Creating, writing all bytes and closing must each succeed, or the test stops here.
    INT32 fd = IosCreat(path.c_str(), FS_O_RDWR);
    ASSERT_GE(fd, IOS_FIRST_FD);
    ASSERT_EQ(IosWrite(fd, content.data(), UINT32(content.size())), INT32(content.size()));
    ASSERT_EQ(IosClose(fd), 0);
  }
  Bytes Received() const {
    const std::vector<uint8_t> &stream = board->fpga->ReceivedStream();
    // The stream is cut to the bitstream's length, so only the first bits.size() bytes the FPGA
    // received are compared.
    return Bytes(stream.begin(), stream.begin() + std::min(stream.size(), bits.size()));
  }

  Bytes bits;
};

// mode is passed to the loader; reversed says the FPGA must receive Reversed(bits) instead of the
// bitstream as it is.
struct ModeCase {
  UINT32 mode;
  bool reversed;
};

class TestFpgaLoadModeTest : public TestFpgaLoadTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(TestFpgaLoadModeTest, LogicFromTheFileIsLoadedInTheGivenMode) {
  PutFile("mfs:/test.bin", MemberFile(LogicMember(0x10000011, 4, bits)));
  // The pool use before the load is recorded so the test can check that the loader gives back all
  // the memory it takes.
  size_t poolBefore = board->core.PoolBytesInUse();
  EXPECT_EQ(loadTestFPGAfromMfs(GetParam().mode, "mfs:/test.bin"), EFI_SUCCESS) << Console();
  EXPECT_TRUE(board->fpga->Configured());
  EXPECT_EQ(Received(), GetParam().reversed ? Reversed(bits) : bits);
  EXPECT_EQ(board->core.PoolBytesInUse(), poolBefore);
}

INSTANTIATE_TEST_SUITE_P(Modes, TestFpgaLoadModeTest, testing::Values(ModeCase{0, false}, ModeCase{1, true}));

TEST_F(TestFpgaLoadTest, MissingFileIsADeviceError) {
  EXPECT_EQ(loadTestFPGAfromMfs(0, "mfs:/none.bin"), EFI_DEVICE_ERROR);
  EXPECT_TRUE(Has(Console(), "open \"mfs:/none.bin\" ERROR.\n")) << Console();
  EXPECT_FALSE(board->fpga->Configured());
}

TEST_F(TestFpgaLoadTest, BodyThatDoesNotExpandIsRefused) {
  Member logic = LogicMember(0x10000011, 4, bits);
  // A body of constant 0x66 bytes does not expand.
  logic.body.assign(logic.body.size(), 0x66);
  PutFile("mfs:/bad.bin", MemberFile(logic));
  size_t poolBefore = board->core.PoolBytesInUse();
  EXPECT_EQ(loadTestFPGAfromMfs(0, "mfs:/bad.bin"), EFI_COMPROMISED_DATA);
  EXPECT_TRUE(Has(Console(), "\r\nUncompress Fpga data error\n"));
  // No program pulse means configuration was never started.
  EXPECT_EQ(board->fpga->ProgramPulses(), 0u);
  EXPECT_EQ(board->core.PoolBytesInUse(), poolBefore);
}

TEST_F(TestFpgaLoadTest, FileShorterThanItsProgramHeaderIsRefused) {
  // 100 bytes, too short to hold a program header.
  PutFile("mfs:/short.bin", Bytes(100, 0x5D));
  EXPECT_EQ(loadTestFPGAfromMfs(0, "mfs:/short.bin"), EFI_COMPROMISED_DATA);
  EXPECT_EQ(board->fpga->ProgramPulses(), 0u);
}

struct LoaderFailureCase {
  const char *name;
  // fault puts the simulated FPGA into a failing state before the file is written and loaded.
  void (*fault)(sim::Fpga &fpga);
  EFI_STATUS status;
};

class TestFpgaLoadFailureTest : public TestFpgaLoadTest, public testing::WithParamInterface<LoaderFailureCase> {};

// The loader reports these as positive results; the caller must still see
// a failure (it would otherwise test logic that never came up).
TEST_P(TestFpgaLoadFailureTest, LoadThatFailsIsReportedAsAFailure) {
  GetParam().fault(*board->fpga);
  PutFile("mfs:/test.bin", MemberFile(LogicMember(0x10000011, 4, bits)));
  EXPECT_EQ(loadTestFPGAfromMfs(0, "mfs:/test.bin"), GetParam().status);
  EXPECT_TRUE(Has(Console(), "Status=Load Error\n")) << Console();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, TestFpgaLoadFailureTest,
    testing::Values(LoaderFailureCase{"DoneNeverRises", [](sim::Fpga &f) { f.SetDoneNeverRises(true); }, EFI_LOAD_ERROR},
                    LoaderFailureCase{"ScratchRegisterWrong", [](sim::Fpga &f) { f.SetScratchWrong(true); },
                                      EFI_LOAD_ERROR}),
    [](const testing::TestParamInfo<LoaderFailureCase> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace applytest
