// Dotted-decimal address text to four bytes. Every part is checked as soon
// as it grows past 255, so no number of digits can wrap around.
#include <Library/DebugLib.h>
#include <Library/NetLib.h>

// ASCII texts of this length or more are refused.
#define IP_TEXT_MAX_LENGTH 30

EFI_STATUS IpTextToAddress(CONST CHAR16 *Text, UINT8 Address[4]) {
  UINT8 Bytes[4] = {0, 0, 0, 0};
  UINTN Index = 0;
  UINT32 Count = 0;
  for (;;) {
    UINT32 Value = 0;
    for (; Text[Index] != '.' && Text[Index] != 0; Index++) {
      CHAR16 Character = Text[Index];
      if (Character < '0' || Character > '9') {
        DebugPrint(DEBUG_ERROR, "IP invalid : because of having character isn't integer\n");
        return EFI_INVALID_PARAMETER;
      }
      Value = Value * 10 + (UINT32)(Character - '0');
      if (Value > 255) {
        DebugPrint(DEBUG_ERROR, "The integer in IP address must less than 255\n");
        return EFI_INVALID_PARAMETER;
      }
    }
    Bytes[Count++] = (UINT8)Value;
    if (Text[Index] == 0 || Count == 4) break;
    Index++;  // over the '.'
  }
  if (Count != 4 || Text[Index] != 0 || Bytes[3] >= 255) {
    DebugPrint(DEBUG_ERROR, "IP address is invalid,please input again\n");
    return EFI_INVALID_PARAMETER;
  }
  for (UINT32 Byte = 0; Byte < 4; Byte++) Address[Byte] = Bytes[Byte];
  return EFI_SUCCESS;
}

EFI_STATUS AsciiIpTextToAddress(CONST CHAR8 *Text, UINT8 Address[4]) {
  CHAR16 Wide[IP_TEXT_MAX_LENGTH];
  UINTN Length = 0;
  while (Length < IP_TEXT_MAX_LENGTH && Text[Length] != '\0') Length++;
  if (Length >= IP_TEXT_MAX_LENGTH) {
    DebugPrint(DEBUG_ERROR, "The lenth of IpString longer than 16,error!\n");
    return EFI_INVALID_PARAMETER;
  }
  for (UINTN Index = 0; Index < Length; Index++) Wide[Index] = (CHAR16)(UINT8)Text[Index];
  Wide[Length] = 0;
  return IpTextToAddress(Wide, Address);
}
