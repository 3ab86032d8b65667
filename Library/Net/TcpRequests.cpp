// The four blocking requests: each queues one TCP4 token and polls the
// stack until the token completes or the request time-out passes. A
// timed-out send or receive stays queued until the connection is
// destroyed.
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "NetState.h"
#include "TcpTransport.h"

// The context is the flag's address, so one callback serves both connect and close, each with its
// own flag in the shared state.
static VOID EFIAPI SetDoneFlag(EFI_EVENT Event, VOID *Context) { *(volatile UINT8 *)Context = 1; }

// The timer has no notify, so CheckEvent reports EFI_SUCCESS once it has expired. Completion is
// seen only because Poll drives the stack, which signals the token's event; that event's notify
// then sets *Done. If the timer cannot be made, nothing is polled and the current flag is
// returned.
BOOLEAN TcpWaitDone(EFI_TCP4_PROTOCOL *Tcp4, volatile UINT8 *Done, CONST CHAR8 *TimeoutMessage) {
  EFI_EVENT Timer = NULL;
  if (EFI_ERROR(gBS->CreateEvent(EVT_TIMER, TPL_CALLBACK, NULL, NULL, &Timer))) return *Done != 0;
  gBS->SetTimer(Timer, TimerRelative, TCP_REQUEST_TIMEOUT);
  while (*Done == 0) {
    if (gBS->CheckEvent(Timer) == EFI_SUCCESS) {
      DebugPrint(DEBUG_ERROR, TimeoutMessage);
      break;
    }
    Tcp4->Poll(Tcp4);
  }
  gBS->CloseEvent(Timer);
  return *Done != 0;
}

// Uses the one connect token and flag in the shared state, so only one connect can wait at a time.
// The event is made per call and closed on every path after it.
EFI_STATUS TcpConnect(EFI_TCP4_PROTOCOL *Tcp4) {
  NET_STATE *Net = NetState();
  if (Net == NULL) return EFI_NOT_STARTED;
  EFI_TCP4_CONNECTION_TOKEN *Token = &Net->ConnectToken;
  Net->ConnectDone = 0;
  EFI_STATUS Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, SetDoneFlag, (VOID *)&Net->ConnectDone,
                                       &Token->CompletionToken.Event);
  if (EFI_ERROR(Status)) return Status;
  Token->CompletionToken.Status = EFI_NOT_READY;
  Status = Tcp4->Connect(Tcp4, Token);
  if (EFI_ERROR(Status)) {
    gBS->CloseEvent(Token->CompletionToken.Event);
    Token->CompletionToken.Event = NULL;
    return Status;
  }
  BOOLEAN Completed = TcpWaitDone(Tcp4, &Net->ConnectDone, "TcpConnect is timeout,return EFI_TIMEOUT.\n");
  gBS->CloseEvent(Token->CompletionToken.Event);
  // The token may stay queued in the child: it must not signal a closed
  // event.
  Token->CompletionToken.Event = NULL;
  // No completion within 10 seconds gives EFI_TIMEOUT; otherwise the caller gets the status the
  // stack put in the token.
  return Completed ? Token->CompletionToken.Status : EFI_TIMEOUT;
}

// Done is the connection's TxDone. It is cleared before Transmit so a flag left over from the
// previous send cannot end this wait. Data must stay valid while the token is queued.
EFI_STATUS TcpSend(EFI_TCP4_PROTOCOL *Tcp4, EFI_TCP4_IO_TOKEN *Token, VOID *Data, UINT32 Length,
                   volatile UINT8 *Done) {
  *Done = 0;
  EFI_TCP4_TRANSMIT_DATA *TxData = Token->Packet.TxData;
  TxData->DataLength = Length;
  TxData->FragmentTable[0].FragmentLength = Length;
  TxData->FragmentTable[0].FragmentBuffer = Data;
  EFI_STATUS Status = Tcp4->Transmit(Tcp4, Token);
  if (EFI_ERROR(Status)) return Status;
  if (!TcpWaitDone(Tcp4, Done, "TcpSend is timeout,return EFI_TIMEOUT.\n")) return EFI_TIMEOUT;
  return Token->CompletionToken.Status;
}

// On any failure *Length becomes 0. On completion it is the DataLength the stack reported, which
// can be less than the room given.
EFI_STATUS TcpReceive(EFI_TCP4_PROTOCOL *Tcp4, EFI_TCP4_IO_TOKEN *Token, VOID *Buffer, UINT32 *Length,
                      volatile UINT8 *Done) {
  *Done = 0;
  EFI_TCP4_RECEIVE_DATA *RxData = Token->Packet.RxData;
  RxData->DataLength = *Length;
  RxData->FragmentTable[0].FragmentLength = *Length;
  RxData->FragmentTable[0].FragmentBuffer = Buffer;
  EFI_STATUS Status = Tcp4->Receive(Tcp4, Token);
  if (EFI_ERROR(Status)) {
    *Length = 0;
    return Status;
  }
  if (!TcpWaitDone(Tcp4, Done, "TcpReceive is timeout,return EFI_TIMEOUT.\n")) {
    *Length = 0;
    return EFI_TIMEOUT;
  }
  *Length = RxData->DataLength;
  return Token->CompletionToken.Status;
}

EFI_STATUS TcpClose(EFI_TCP4_PROTOCOL *Tcp4) {
  NET_STATE *Net = NetState();
  if (Net == NULL) return EFI_NOT_STARTED;
  EFI_TCP4_CLOSE_TOKEN *Token = &Net->CloseToken;
  Net->CloseDone = 0;
  EFI_STATUS Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, SetDoneFlag, (VOID *)&Net->CloseDone,
                                       &Token->CompletionToken.Event);
  if (EFI_ERROR(Status)) return Status;
  // FALSE asks the stack for a graceful close rather than an abort.
  Token->AbortOnClose = FALSE;
  Status = Tcp4->Close(Tcp4, Token);
  if (EFI_ERROR(Status)) {
    gBS->CloseEvent(Token->CompletionToken.Event);
    Token->CompletionToken.Event = NULL;
    return Status;
  }
  BOOLEAN Completed = TcpWaitDone(Tcp4, &Net->CloseDone, "TcpClose is timeout,return EFI_TIMEOUT.\n");
  gBS->CloseEvent(Token->CompletionToken.Event);
  Token->CompletionToken.Event = NULL;
  return Completed ? Token->CompletionToken.Status : EFI_TIMEOUT;
}
