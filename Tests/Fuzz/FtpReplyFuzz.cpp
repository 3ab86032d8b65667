// Arbitrary bytes from an FTP server's control connection, read reply by
// reply with FtpReadReply (through a TCP4 stand-in that hands the bytes
// out in segments), each reply's text parsed as a passive reply, and the
// input's tail parsed as address text. The first byte sets the segment
// size. Every reply's text must end inside the reply buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Board/Board.h"
#include "Devices/ConsoleUart.h"

#include <Library/NetLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "FtpClient.h"

namespace {

// Serves Receive from the fuzz input; the end of the input is the peer's
// FIN. Tokens complete in Poll, through their events.
struct InputTcp4 {
  EFI_TCP4_PROTOCOL protocol;  // first: the interface pointer is the record's
  const uint8_t *data = nullptr;
  size_t size = 0;
  size_t position = 0;
  size_t segment = 1;
  EFI_TCP4_IO_TOKEN *pending = nullptr;

  static InputTcp4 *From(EFI_TCP4_PROTOCOL *self) { return reinterpret_cast<InputTcp4 *>(self); }
  static EFI_STATUS EFIAPI Receive(EFI_TCP4_PROTOCOL *self, EFI_TCP4_IO_TOKEN *token) {
    if (From(self)->pending != nullptr) return EFI_ACCESS_DENIED;
    From(self)->pending = token;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Poll(EFI_TCP4_PROTOCOL *self) {
    InputTcp4 *tcp = From(self);
    EFI_TCP4_IO_TOKEN *token = tcp->pending;
    if (token == nullptr) return EFI_SUCCESS;
    tcp->pending = nullptr;
    EFI_TCP4_RECEIVE_DATA *rx = token->Packet.RxData;
    size_t n = tcp->size - tcp->position;
    if (n > tcp->segment) n = tcp->segment;
    if (n > rx->DataLength) n = rx->DataLength;
    std::memcpy(rx->FragmentTable[0].FragmentBuffer, tcp->data + tcp->position, n);
    tcp->position += n;
    rx->DataLength = UINT32(n);
    token->CompletionToken.Status = n == 0 ? EFI_CONNECTION_FIN : EFI_SUCCESS;
    gBS->SignalEvent(token->CompletionToken.Event);
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Unsupported() { return EFI_UNSUPPORTED; }
};

struct FuzzState {
  sim::Board board;
  InputTcp4 tcp;
  TcpConnection control;
  FuzzState() {
    UefiLibConstructor(nullptr, board.core.SystemTable());
    std::memset(&tcp.protocol, 0, sizeof tcp.protocol);
    tcp.protocol.Receive = InputTcp4::Receive;
    tcp.protocol.Poll = InputTcp4::Poll;
    std::memset(&control, 0, sizeof control);
    control.Tcp4 = &tcp.protocol;
    control.RxToken.Packet.RxData = &control.RxData;
    control.RxData.FragmentCount = 1;
    gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Notify, &control, &control.RxToken.CompletionToken.Event);
  }
  static VOID EFIAPI Notify(EFI_EVENT, VOID *context) { static_cast<TcpConnection *>(context)->RxDone = 1; }
};

FuzzState &State() {
  static FuzzState *state = new FuzzState();  // set up once, kept for every input
  return *state;
}

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  FuzzState &state = State();
  state.board.consoleUart->Clear();
  state.tcp.data = data + 1;
  state.tcp.size = size - 1;
  state.tcp.position = 0;
  state.tcp.segment = data[0] == 0 ? TCP_REPLY_BUFFER_SIZE : data[0];
  state.tcp.pending = nullptr;
  TcpConnection &control = state.control;
  control.ReplyUnreadStart = 0;
  control.ReplyUnreadLength = 0;
  control.RxTimedOut = FALSE;

  const CHAR8 *first = control.ReplyBuffer;
  const CHAR8 *end = control.ReplyBuffer + sizeof(control.ReplyBuffer);
  for (int reply = 0; reply < 64; ++reply) {
    UINT32 code = 0;
    CHAR8 *text = nullptr;
    EFI_STATUS status = FtpReadReply(&control, &code, &text);
    Check(text >= first && text < end);
    Check(std::memchr(text, '\0', size_t(end - text)) != nullptr);
    Check(code <= 999);
    Check(control.ReplyUnreadStart + control.ReplyUnreadLength <= TCP_REPLY_BUFFER_SIZE);
    if (status != EFI_SUCCESS) break;
    UINT8 address[4];
    UINT16 port = 0;
    FtpParsePassiveReply(text, address, &port);
  }

  // The tail as address text, as the passive parser and the front ends see it.
  std::string tail(reinterpret_cast<const char *>(data), size < 40 ? size : 40);
  UINT8 address[4];
  AsciiIpTextToAddress(tail.c_str(), address);
  return 0;
}
