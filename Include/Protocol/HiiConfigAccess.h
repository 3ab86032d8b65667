// The HII configuration access protocol a configuration store publishes on
// its own handle (with the store's device path beside it).
#ifndef PROTOCOL_HII_CONFIG_ACCESS_H_
#define PROTOCOL_HII_CONFIG_ACCESS_H_

#include <Protocol/HiiConfigRouting.h>

#define EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID \
  { 0x330D4706, 0xF2A0, 0x4E4F, { 0xA3, 0x69, 0xB6, 0x6F, 0xA8, 0xD5, 0x43, 0x85 } }

extern EFI_GUID gEfiHiiConfigAccessProtocolGuid;

typedef struct EFI_HII_CONFIG_ACCESS_PROTOCOL EFI_HII_CONFIG_ACCESS_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_HII_ACCESS_EXTRACT_CONFIG)(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This,
                                                          CONST EFI_STRING Request, EFI_STRING *Progress,
                                                          EFI_STRING *Results);
typedef EFI_STATUS(EFIAPI *EFI_HII_ACCESS_ROUTE_CONFIG)(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This,
                                                        CONST EFI_STRING Configuration, EFI_STRING *Progress);
// Form browser callback; not used by this firmware.
typedef EFI_STATUS(EFIAPI *EFI_HII_ACCESS_FORM_CALLBACK)(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, UINTN Action,
                                                         UINT16 QuestionId, UINT8 Type, VOID *Value,
                                                         UINTN *ActionRequest);

struct EFI_HII_CONFIG_ACCESS_PROTOCOL {
  EFI_HII_ACCESS_EXTRACT_CONFIG ExtractConfig;
  EFI_HII_ACCESS_ROUTE_CONFIG RouteConfig;
  EFI_HII_ACCESS_FORM_CALLBACK Callback;
};

#endif  // PROTOCOL_HII_CONFIG_ACCESS_H_
