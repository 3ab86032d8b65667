/*
 * Measures and checks packed device paths, and writes the HII configuration request for a NIC's
 * IPv4 configuration store into a bounded wide-character buffer. NicConfigRequestLength sizes the
 * buffer that NicConfigRequest then fills through PutChar. PutChar keeps the text NUL-terminated
 * and sets Overflow instead of writing past Room. Both path walks stop after 64 nodes, so a path
 * without an end node cannot keep them running.
 */
#include "NicConfigString.h"

#include <Protocol/NicIp4Config.h>

#include "NicList.h"

// The nodes walked before a path without an end node is given up.
#define NIC_DEVICE_PATH_MAX_NODES 64

// Node lengths are stored little-endian in two bytes, so {0x14, 0x00} gives 20.
static UINTN NodeLength(CONST EFI_DEVICE_PATH_PROTOCOL *Node) {
  return (UINTN)Node->Length[0] | ((UINTN)Node->Length[1] << 8);
}

UINTN NicDevicePathSize(CONST EFI_DEVICE_PATH_PROTOCOL *Path, UINTN MaxLength) {
  UINTN Size = 0;
  for (UINTN Nodes = 0; Nodes < NIC_DEVICE_PATH_MAX_NODES; Nodes++) {
    // Checking that a node header fits before reading it keeps the walk within MaxLength.
    if (Size + sizeof(EFI_DEVICE_PATH_PROTOCOL) > MaxLength) return 0;
    CONST EFI_DEVICE_PATH_PROTOCOL *Node = (CONST EFI_DEVICE_PATH_PROTOCOL *)((CONST UINT8 *)Path + Size);
    UINTN Length = NodeLength(Node);
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || Size + Length > MaxLength) return 0;
    Size += Length;
    if (Node->Type == END_DEVICE_PATH_TYPE && Node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE) return Size;
  }
  return 0;
}

BOOLEAN NicDevicePathHasVendor(CONST EFI_DEVICE_PATH_PROTOCOL *Path, CONST EFI_GUID *Guid) {
  CONST UINT8 *Cursor = (CONST UINT8 *)Path;
  for (UINTN Nodes = 0; Nodes < NIC_DEVICE_PATH_MAX_NODES; Nodes++) {
    CONST EFI_DEVICE_PATH_PROTOCOL *Node = (CONST EFI_DEVICE_PATH_PROTOCOL *)Cursor;
    UINTN Length = NodeLength(Node);
    // A zero or too-short length would never advance Cursor, so it ends the walk like an end node.
    if (Node->Type == END_DEVICE_PATH_TYPE || Length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) return FALSE;
    if (Node->Type == HARDWARE_DEVICE_PATH && Node->SubType == HW_VENDOR_DP && Length >= sizeof(VENDOR_DEVICE_PATH)) {
      // Nodes are packed, so the GUID is read byte by byte where it lies.
      CONST UINT8 *First = Cursor + sizeof(EFI_DEVICE_PATH_PROTOCOL);
      CONST UINT8 *Second = (CONST UINT8 *)Guid;
      UINTN Same = 0;
      while (Same < sizeof(EFI_GUID) && First[Same] == Second[Same]) Same++;
      if (Same == sizeof(EFI_GUID)) return TRUE;
    }
    Cursor += Length;
  }
  return FALSE;
}

static VOID PutChar(NIC_CONFIG_STRING *Out, CHAR16 Character) {
  // One slot is kept for the NUL: with Room 3, two characters fit and a third sets Overflow.
  if (Out->Length + 1 < Out->Room) {
    Out->Buffer[Out->Length++] = Character;
    Out->Buffer[Out->Length] = 0;
  } else {
    Out->Overflow = TRUE;
  }
}

static VOID PutText(NIC_CONFIG_STRING *Out, CONST CHAR8 *Text) {
  while (*Text != '\0') PutChar(Out, (CHAR16)*Text++);
}

static VOID PutHex(NIC_CONFIG_STRING *Out, UINT32 Value, UINTN Digits) {
  static CONST CHAR8 HexDigits[] = "0123456789abcdef";
  while (Digits > 0) {
    Digits--;
    // Digits go from the most to the least significant: Value 0xfc with 2 digits writes 'f' then
    // 'c'.
    PutChar(Out, (CHAR16)HexDigits[(Value >> (Digits * 4)) & 0xF]);
  }
}

static CONST CHAR16 mVariableName[] = EFI_NIC_IP4_CONFIG_VARIABLE_NAME;

UINTN NicConfigRequestLength(UINTN PathSize) {
  UINTN NameLength = sizeof(mVariableName) / sizeof(CHAR16) - 1;
  // 5 for "GUID=", two hex digits per GUID byte, 6 for "&NAME=", four per name character, 6 for
  // "&PATH=", two per path byte, 18 for "&OFFSET=0&WIDTH=" with its two width digits, and 1 for
  // the NUL.
  return 5 + 2 * sizeof(EFI_GUID) + 6 + 4 * NameLength + 6 + 2 * PathSize + 18 + 1;
}

VOID NicConfigRequest(NIC_CONFIG_STRING *Out, CONST EFI_DEVICE_PATH_PROTOCOL *Path, UINTN PathSize) {
  PutText(Out, "GUID=");
  CONST UINT8 *Guid = (CONST UINT8 *)&gEfiNicIp4ConfigVariableGuid;
  // The GUID is written byte by byte in memory order, not in its textual field form.
  for (UINTN Index = 0; Index < sizeof(EFI_GUID); Index++) PutHex(Out, Guid[Index], 2);
  PutText(Out, "&NAME=");
  for (UINTN Index = 0; mVariableName[Index] != 0; Index++) PutHex(Out, mVariableName[Index], 4);
  PutText(Out, "&PATH=");
  CONST UINT8 *Bytes = (CONST UINT8 *)Path;
  for (UINTN Index = 0; Index < PathSize; Index++) PutHex(Out, Bytes[Index], 2);
  PutText(Out, "&OFFSET=0&WIDTH=");
  // Only two digits are written, so the width must stay below 0x100.
  PutHex(Out, NIC_IP4_CONFIG_BLOCK_SIZE, 2);
}
