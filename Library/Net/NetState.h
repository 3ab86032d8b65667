// The library's state record and the globals other parts of the library
// read.
#ifndef NET_NET_STATE_H_
#define NET_NET_STATE_H_

#include <Library/NetLib.h>
#include <Protocol/Tcp4.h>

#include "NicList.h"

struct NET_STATE {
  EFI_HANDLE ImageHandle;  // agent of every OpenProtocol
  // One connect and one close may be in progress at a time (the waits
  // block), so all connections share these tokens and their done flags.
  EFI_TCP4_CONNECTION_TOKEN ConnectToken;
  EFI_TCP4_CLOSE_TOKEN CloseToken;
  volatile UINT8 ConnectDone;
  volatile UINT8 CloseDone;
  NET_LIST_ENTRY NicList;          // NicInfo records, eth0 first
  volatile UINT8 Ip4StartTimedOut;  // set by the IP4 start wait's timer
  EFI_EVENT ResetEvent;             // the upgrade's reset timer, made on first use
  BOOLEAN ExtBiosBackupMade;        // test mode backed the flash ExtBios up in this boot
};

// The record in use, or NULL before the driver created one.
NET_STATE *NetState(VOID);

// The one NIC carrying the TCP4 service binding; NULL until
// TcpGetNicHandle found it.
extern EFI_HANDLE gNicHandle;

#endif  // NET_NET_STATE_H_
