// TcpConnection records: a TCP4 child with its transmit and receive
// tokens, and the configuration every connection uses.
#include <Library/BaseLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "TcpTransport.h"

// Shared by every connection: TcpConfigure passes its address as ControlOption, so a change here
// applies to each child configured afterwards. Both buffers are 0x200000 bytes (2 MiB).
EFI_TCP4_OPTION gTcpOption = {
    0x200000,  // ReceiveBufferSize
    0x200000,  // SendBufferSize
    0,         // MaxSynBackLog
    10,        // ConnectionTimeout
    0,         // DataRetries
    60,        // FinTimeout
    0,         // TimeWaitTimeout
    6,         // KeepAliveProbes
    0,         // KeepAliveTime
    0,         // KeepAliveInterval
    FALSE,     // EnableNagle
    FALSE,     // EnableTimeStamp
    TRUE,      // EnableWindowScaling
    FALSE,     // EnableSelectiveAck
    FALSE,     // EnablePathMtuDiscovery
};

// Called from the event notify at TPL_CALLBACK while TcpWaitDone polls. The context is the
// connection itself, so the connection must stay in place while a token is queued.
static VOID EFIAPI TcpTxNotify(EFI_EVENT Event, VOID *Context) { ((TcpConnection *)Context)->TxDone = 1; }
static VOID EFIAPI TcpRxNotify(EFI_EVENT Event, VOID *Context) { ((TcpConnection *)Context)->RxDone = 1; }

// Handles and events are cleared first so the failure path can tell what exists. On success each
// token points at the connection's own TxData or RxData, each with one fragment whose buffer and
// length TcpSend and TcpReceive fill per call.
EFI_STATUS TcpConnectionCreate(TcpConnection *Connection) {
  Connection->ChildHandle = NULL;
  Connection->TxToken.CompletionToken.Event = NULL;
  Connection->RxToken.CompletionToken.Event = NULL;
  Connection->TxDone = 0;
  Connection->RxDone = 0;
  Connection->ReplyUnreadStart = 0;
  Connection->ReplyUnreadLength = 0;
  Connection->RxTimedOut = FALSE;
  Connection->Tcp4 = TcpCreateChild(&Connection->ChildHandle);
  // No events exist yet, so there is nothing to undo.
  if (Connection->Tcp4 == NULL) return EFI_NOT_FOUND;

  EFI_STATUS Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, TcpTxNotify, Connection,
                                       &Connection->TxToken.CompletionToken.Event);
  if (!EFI_ERROR(Status)) {
    Connection->TxData.Push = TRUE;
    Connection->TxData.Urgent = FALSE;
    Connection->TxData.FragmentCount = 1;
    Connection->TxToken.Packet.TxData = &Connection->TxData;
    Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, TcpRxNotify, Connection,
                              &Connection->RxToken.CompletionToken.Event);
  }
  if (!EFI_ERROR(Status)) {
    Connection->RxData.UrgentFlag = FALSE;
    Connection->RxData.FragmentCount = 1;
    Connection->RxToken.Packet.RxData = &Connection->RxData;
    return EFI_SUCCESS;
  }
  // Reached when either event creation failed: the child is destroyed, and the transmit event is
  // closed if it was made.
  TcpDestroyChild(Connection->ChildHandle);
  if (Connection->TxToken.CompletionToken.Event != NULL) gBS->CloseEvent(Connection->TxToken.CompletionToken.Event);
  return Status;
}

// Expects a connection that TcpConnectionCreate completed, since the child and both events are
// used without checks.
VOID TcpConnectionDestroy(TcpConnection *Connection) {
  // Resetting the child aborts whatever is still queued in it, a timed-out
  // request included, before its events go.
  Connection->Tcp4->Configure(Connection->Tcp4, NULL);
  gBS->CloseEvent(Connection->TxToken.CompletionToken.Event);
  gBS->CloseEvent(Connection->RxToken.CompletionToken.Event);
  TcpDestroyChild(Connection->ChildHandle);
}

// StationPort 0 leaves the local port to the stack, and ActiveFlag makes this an active (client)
// open that TcpConnect starts. The four address bytes are copied into the configuration.
EFI_STATUS TcpConfigure(EFI_TCP4_PROTOCOL *Tcp4, CONST UINT8 RemoteAddress[4], UINT16 RemotePort) {
  EFI_TCP4_CONFIG_DATA Config;
  InternalSetMem(&Config, sizeof(Config), 0);
  Config.TypeOfService = 0;
  Config.TimeToLive = 128;
  Config.AccessPoint.UseDefaultAddress = TRUE;  // DHCP or static, as the stack is configured
  Config.AccessPoint.StationPort = 0;
  InternalCopyMem(Config.AccessPoint.RemoteAddress.Addr, RemoteAddress, 4);
  Config.AccessPoint.RemotePort = RemotePort;
  Config.AccessPoint.ActiveFlag = TRUE;
  Config.ControlOption = &gTcpOption;
  return Tcp4->Configure(Tcp4, &Config);
}
