// The HII configuration routing protocol: moves configuration strings
// ("GUID=...&NAME=...&PATH=...&OFFSET=...&WIDTH=...&VALUE=...") between
// callers and the configuration stores, and converts them to and from byte
// blocks. Result strings come from the pool; the caller frees them.
#ifndef PROTOCOL_HII_CONFIG_ROUTING_H_
#define PROTOCOL_HII_CONFIG_ROUTING_H_

#include <Protocol/DevicePath.h>

// Callers locate the routing protocol by this GUID, through gEfiHiiConfigRoutingProtocolGuid
// declared below; the extern means that object is defined in another translation unit.
#define EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID \
  { 0x587E72D7, 0xCC50, 0x4F79, { 0x82, 0x09, 0xCA, 0x29, 0x1F, 0xC1, 0xA1, 0x0F } }

extern EFI_GUID gEfiHiiConfigRoutingProtocolGuid;

// A UCS-2 string. In the signatures below, CONST EFI_STRING makes the pointer itself constant
// (CHAR16 *CONST), not the characters it points at.
typedef CHAR16 *EFI_STRING;

// Declared ahead so that each function pointer type can take the interface pointer as This before
// the table is defined.
typedef struct EFI_HII_CONFIG_ROUTING_PROTOCOL EFI_HII_CONFIG_ROUTING_PROTOCOL;

// Request names the store and the fields to read. Progress is left pointing into Request where
// parsing stopped, so on failure it marks the offending part.
typedef EFI_STATUS(EFIAPI *EFI_HII_EXTRACT_CONFIG)(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                   CONST EFI_STRING Request, EFI_STRING *Progress,
                                                   EFI_STRING *Results);
// Gathers the current configuration of every store into one Results string.
typedef EFI_STATUS(EFIAPI *EFI_HII_EXPORT_CONFIG)(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This, EFI_STRING *Results);
// Passes Configuration to the store that its GUID, NAME and PATH header names. Progress marks how
// far the string was consumed.
typedef EFI_STATUS(EFIAPI *EFI_HII_ROUTE_CONFIG)(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                 CONST EFI_STRING Configuration, EFI_STRING *Progress);
// Builds a response string from Block for each OFFSET/WIDTH pair in ConfigRequest; BlockSize
// bounds the offsets. For example, OFFSET=0&WIDTH=4 against a 252-byte block takes bytes 0 to 3 as
// its VALUE.
typedef EFI_STATUS(EFIAPI *EFI_HII_BLOCK_TO_CONFIG)(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                    CONST EFI_STRING ConfigRequest, CONST UINT8 *Block,
                                                    CONST UINTN BlockSize, EFI_STRING *Config,
                                                    EFI_STRING *Progress);
// *BlockSize: in, the room in Block; out, the bytes the response covers.
typedef EFI_STATUS(EFIAPI *EFI_HII_CONFIG_TO_BLOCK)(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                    CONST EFI_STRING ConfigResp, UINT8 *Block, UINTN *BlockSize,
                                                    EFI_STRING *Progress);
// From ConfigResp, picks the alternate configuration that matches Guid, Name, DevicePath and
// AltCfgId, and returns it in AltCfgResp.
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_ALT_CFG)(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                CONST EFI_STRING ConfigResp, CONST EFI_GUID *Guid,
                                                CONST EFI_STRING Name,
                                                CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                                CONST UINT16 *AltCfgId, EFI_STRING *AltCfgResp);

// The members form the call table in a fixed order, and callers reach each entry by its position,
// so reordering or inserting members breaks them.
struct EFI_HII_CONFIG_ROUTING_PROTOCOL {
  EFI_HII_EXTRACT_CONFIG ExtractConfig;
  EFI_HII_EXPORT_CONFIG ExportConfig;
  EFI_HII_ROUTE_CONFIG RouteConfig;
  EFI_HII_BLOCK_TO_CONFIG BlockToConfig;
  EFI_HII_CONFIG_TO_BLOCK ConfigToBlock;
  EFI_HII_GET_ALT_CFG GetAltConfig;
};

#endif  // PROTOCOL_HII_CONFIG_ROUTING_H_
