// FtpReadReply over a TCP4 stand-in that hands out scripted segments (or
// nothing, in which case its Poll lets board time pass): replies that share
// a segment, a receive that times out, and a line longer than the buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>

#include "Support/BoardFixture.h"

#include <Library/NetLib.h>

#include "FtpClient.h"

namespace {

// Holds at most one pending receive token; Poll completes it from the front of segments or, with
// nothing to deliver, lets board time pass.
class ScriptedTcp4 {
 public:
  ScriptedTcp4() {
    // Zeroing leaves every other protocol function null; only Receive and Poll are filled in.
    std::memset(&protocol_, 0, sizeof protocol_);
    protocol_.self = this;
    protocol_.iface.Receive = Receive;
    protocol_.iface.Poll = Poll;
  }
  EFI_TCP4_PROTOCOL *Interface() { return &protocol_.iface; }
  std::deque<std::string> segments;  // an empty queue answers nothing
  sim::Board *board = nullptr;
  int receives = 0;

 private:
  // iface is the first member, so the protocol pointer handed to the client can be cast back to
  // the Record to reach self.
  struct Record {
    EFI_TCP4_PROTOCOL iface;
    ScriptedTcp4 *self;
  };
  static ScriptedTcp4 *From(EFI_TCP4_PROTOCOL *p) { return reinterpret_cast<Record *>(p)->self; }
  static EFI_STATUS EFIAPI Receive(EFI_TCP4_PROTOCOL *p, EFI_TCP4_IO_TOKEN *token) {
    ScriptedTcp4 *tcp = From(p);
    // A Receive while a token is pending is refused; receives counts only the accepted ones.
    if (tcp->pending_ != nullptr) return EFI_ACCESS_DENIED;
    ++tcp->receives;
    tcp->pending_ = token;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Poll(EFI_TCP4_PROTOCOL *p) {
    ScriptedTcp4 *tcp = From(p);
    // Each idle Poll moves the board clock by 1'000'000 ns, 1 ms, so the client's time-outs run
    // out in board time.
    if (tcp->pending_ == nullptr || tcp->segments.empty()) {
      tcp->board->clock.Advance(1'000'000);
      return EFI_SUCCESS;
    }
    EFI_TCP4_IO_TOKEN *token = tcp->pending_;
    tcp->pending_ = nullptr;
    std::string &segment = tcp->segments.front();
    // At most the token's DataLength bytes are copied; the rest of the segment stays at the front
    // for the next receive.
    size_t n = std::min<size_t>(segment.size(), token->Packet.RxData->DataLength);
    std::memcpy(token->Packet.RxData->FragmentTable[0].FragmentBuffer, segment.data(), n);
    segment.erase(0, n);
    if (segment.empty()) tcp->segments.pop_front();
    // DataLength is rewritten to the bytes delivered, and signalling the event runs Notify, which
    // sets RxDone.
    token->Packet.RxData->DataLength = UINT32(n);
    token->CompletionToken.Status = EFI_SUCCESS;
    gBS->SignalEvent(token->CompletionToken.Event);
    return EFI_SUCCESS;
  }
  Record protocol_;
  EFI_TCP4_IO_TOKEN *pending_ = nullptr;
};

class FtpReadReplyTest : public simtest::BoardTest {
 protected:
  // The control connection is wired to the fake with one receive fragment and an event whose
  // Notify sets RxDone.
  void SetUp() override {
    BoardTest::SetUp();
    tcp.board = board.get();
    std::memset(&control, 0, sizeof control);
    control.Tcp4 = tcp.Interface();
    control.RxToken.Packet.RxData = &control.RxData;
    control.RxData.FragmentCount = 1;
    gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Notify, &control, &control.RxToken.CompletionToken.Event);
  }
  static VOID EFIAPI Notify(EFI_EVENT, VOID *context) { static_cast<TcpConnection *>(context)->RxDone = 1; }

  std::string Read(EFI_STATUS expected = EFI_SUCCESS) {
    UINT32 code = 0;
    CHAR8 *text = nullptr;
    EXPECT_EQ(FtpReadReply(&control, &code, &text), expected);
    // Returns the reply as "code|text" so one comparison checks both.
    return std::to_string(code) + "|" + text;
  }

  ScriptedTcp4 tcp;
  TcpConnection control;
};

TEST_F(FtpReadReplyTest, RepliesSharingASegmentAreReadOneAfterTheOther) {
  // Two whole replies and the start of a third arrive in one segment: both read with a single
  // receive, and the partial third waits for the next segment.
  tcp.segments = {"150 Opening\r\n226 Transfer complete\r\n350 Rest"};
  EXPECT_EQ(Read(), "150|Opening");
  EXPECT_EQ(Read(), "226|Transfer complete");
  EXPECT_EQ(tcp.receives, 1);
  tcp.segments = {"arting at 0\r\n"};
  EXPECT_EQ(Read(), "350|Restarting at 0");
  EXPECT_EQ(tcp.receives, 2);
}

TEST_F(FtpReadReplyTest, TextEndsAtTheLastLinesEndOfLine) {
  // The text comes from the last line of a multi-line reply, and a bare line feed also ends a
  // line.
  tcp.segments = {"227-Here it comes\r\n227 Entering Passive Mode (10,0,0,10,117,48)\n", "220 next\r\n"};
  EXPECT_EQ(Read(), "227|Entering Passive Mode (10,0,0,10,117,48)");
  EXPECT_EQ(Read(), "220|next");
  tcp.segments = {"200\r\n"};
  EXPECT_EQ(Read(), "200|");
}

TEST_F(FtpReadReplyTest, ALineLongerThanTheBufferKeepsItsCodeAndEnds) {
  // The first reply's 4000 x's exceed the buffer; the code and text still come from the last line,
  // and the next reply is intact.
  tcp.segments = {"220-" + std::string(4000, 'x') + "\r\n", "226 " + std::string(3000, 'y') + "\r\n250 after\r\n"};
  std::string reply = Read();
  EXPECT_EQ(reply.substr(0, 8), "226|yyyy");
  EXPECT_LT(reply.size(), size_t(TCP_REPLY_BUFFER_SIZE));
  EXPECT_EQ(Read(), "250|after");
}

TEST_F(FtpReadReplyTest, AReceiveThatTimedOutMakesTheConnectionUnreadable) {
  tcp.segments.clear();
  uint64_t start = board->clock.NowNs();
  EXPECT_EQ(Read(EFI_TIMEOUT), "0|");
  // With no segments, polling advances 1 ms at a time until at least 10 s of board time have
  // passed.
  EXPECT_GE(board->clock.NowNs() - start, 10'000'000'000ull);
  EXPECT_EQ(Console(), "TcpReceive is timeout,return EFI_TIMEOUT.\n");
  // The timed-out token is still queued: no second receive, no second wait,
  // and a late reply is never taken for the answer to a later command.
  tcp.segments = {"226 late\r\n"};
  // The second read fails at once with no new receive, even though a reply is now waiting.
  start = board->clock.NowNs();
  EXPECT_EQ(Read(EFI_TIMEOUT), "0|");
  EXPECT_EQ(board->clock.NowNs(), start);
  EXPECT_EQ(tcp.receives, 1);
}

}  // namespace
