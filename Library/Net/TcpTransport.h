// The blocking TCP client layer over the firmware's TCP4 stack: every
// operation issues one asynchronous request and drives the stack with Poll
// until the request completes or 10 seconds pass.
#ifndef NET_TCP_TRANSPORT_H_
#define NET_TCP_TRANSPORT_H_

#include <Protocol/Tcp4.h>

#define TCP_COMMAND_BUFFER_SIZE 1500
#define TCP_REPLY_BUFFER_SIZE 1500
// A request's time-out, in 100 ns units (10 seconds).
#define TCP_REQUEST_TIMEOUT 100000000u

// One TCP4 child: the control connection of an FTP exchange or one of its
// data connections. Tokens and transfer descriptors are set up once; a send
// or receive only fills lengths and the buffer pointer.
typedef struct {
  EFI_TCP4_PROTOCOL *Tcp4;
  EFI_HANDLE ChildHandle;
  EFI_TCP4_IO_TOKEN TxToken;  // packet: TxData
  EFI_TCP4_IO_TOKEN RxToken;  // packet: RxData
  EFI_TCP4_TRANSMIT_DATA TxData;
  EFI_TCP4_RECEIVE_DATA RxData;
  CHAR8 CommandBuffer[TCP_COMMAND_BUFFER_SIZE];
  // The reply being assembled, plus room for the terminating NUL of a
  // reply that fills it.
  CHAR8 ReplyBuffer[TCP_REPLY_BUFFER_SIZE + 1];
  volatile UINT8 TxDone;
  volatile UINT8 RxDone;
  // Bytes that arrived after the last line of the previous reply (a server
  // may send two replies in one segment): they begin the next reply.
  UINT32 ReplyUnreadStart;
  UINT32 ReplyUnreadLength;
  // A receive timed out and its token is still queued in the child: the
  // connection can no longer be read.
  BOOLEAN RxTimedOut;
} TcpConnection;

extern EFI_TCP4_OPTION gTcpOption;

EFI_STATUS TcpGetNicHandle(VOID);
EFI_TCP4_PROTOCOL *TcpCreateChild(EFI_HANDLE *ChildHandle);
EFI_STATUS TcpDestroyChild(EFI_HANDLE ChildHandle);

EFI_STATUS TcpConnectionCreate(TcpConnection *Connection);
VOID TcpConnectionDestroy(TcpConnection *Connection);

// RemoteAddress: four bytes, network order.
EFI_STATUS TcpConfigure(EFI_TCP4_PROTOCOL *Tcp4, CONST UINT8 RemoteAddress[4], UINT16 RemotePort);
EFI_STATUS TcpConnect(EFI_TCP4_PROTOCOL *Tcp4);
EFI_STATUS TcpSend(EFI_TCP4_PROTOCOL *Tcp4, EFI_TCP4_IO_TOKEN *Token, VOID *Data, UINT32 Length,
                   volatile UINT8 *Done);
// *Length: in, the room at Buffer; out, the bytes received (also with
// EFI_CONNECTION_FIN, when the stack delivered some with it).
EFI_STATUS TcpReceive(EFI_TCP4_PROTOCOL *Tcp4, EFI_TCP4_IO_TOKEN *Token, VOID *Buffer, UINT32 *Length,
                      volatile UINT8 *Done);
EFI_STATUS TcpClose(EFI_TCP4_PROTOCOL *Tcp4);

// Polls the stack until *Done is set or the request time-out passes; on
// the time-out prints TimeoutMessage. TRUE when the request completed.
BOOLEAN TcpWaitDone(EFI_TCP4_PROTOCOL *Tcp4, volatile UINT8 *Done, CONST CHAR8 *TimeoutMessage);

#endif  // NET_TCP_TRANSPORT_H_
