// Address types shared by the network protocols. Addresses are kept in
// network byte order, byte by byte.
#ifndef UEFI_NETWORK_TYPES_H_
#define UEFI_NETWORK_TYPES_H_

#include <Uefi/UefiBaseType.h>

typedef struct {
  UINT8 Addr[4];
} EFI_IPv4_ADDRESS;

typedef struct {
  UINT8 Addr[16];
} EFI_IPv6_ADDRESS;

typedef union {
  UINT32 Addr[4];
  EFI_IPv4_ADDRESS v4;
  EFI_IPv6_ADDRESS v6;
} EFI_IP_ADDRESS;

// A hardware address; Ethernet uses the first six bytes.
typedef struct {
  UINT8 Addr[32];
} EFI_MAC_ADDRESS;

// Completion statuses of the transport protocols.
#define EFI_CONNECTION_FIN EFI_ENCODE_ERROR(104)
#define EFI_CONNECTION_RESET EFI_ENCODE_ERROR(105)
#define EFI_CONNECTION_REFUSED EFI_ENCODE_ERROR(106)

#endif  // UEFI_NETWORK_TYPES_H_
