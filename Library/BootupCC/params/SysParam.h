// The system parameter area's state and the helpers its sources share.
#ifndef BOOTUPCC_SYS_PARAM_H_
#define BOOTUPCC_SYS_PARAM_H_

#include <Library/BootupCCLib.h>
#include <Records/SysParamArea.h>

// The manufacturing information descriptor (g_pManuInfoStruc), 7 words.
typedef struct {
  UINT32 ulBase;
  UINT32 ulDataStart;   // base + 16
  UINT32 ulDataStart2;  // base + 16
  UINT32 ulUnused;      // 0xFFFFFFFF
  UINT32 ulBlockSize;   // erase block size; minus 1024 in mode 1
  UINT32 dwMacInfoAddr;
  UINT32 ulMacInfoUnits;
} MANU_INFO_STRUC;

#define MANU_INFO_HEAD_SIZE 16u
#define MANU_INFO_MAC_SIZE 1024u

struct SYS_PARAM_STATE {
  // System parameter area.
  SYS_PARAM_DESC Drv_spSysParam;
  CHAR8 szDefaultBootLine[SP_BOOT_LINE_SIZE];
  UINT8 *pucRecord;  // SYS_PARAM_SIZE bytes, from start-up on
  BOOLEAN bUp;
  // Manufacturing information area.
  MANU_INFO_STRUC *g_pManuInfoStruc;
  UINT8 *pucManuHead;  // MANU_INFO_HEAD_SIZE bytes
  UINT8 *pucMacInfo;   // MANU_INFO_MAC_SIZE bytes (mode 1)
  UINT32 ulManuMode;
  BOOLEAN bManuUp;
};

// The state of the loaded driver; NULL before one was created.
SYS_PARAM_STATE *SysParamState(VOID);

// The 32-bit sum, with wrap-around, of the Length / 4 little-endian words
// at Data plus the last Length mod 4 bytes read big-endian.
UINT32 SysParamSum(CONST UINT8 *Data, UINT32 Length);

// The record's 32-bit word at Offset (little-endian, any alignment).
UINT32 SysParamWord(CONST UINT8 *Record, UINT32 Offset);
VOID SysParamSetWord(UINT8 *Record, UINT32 Offset, UINT32 Value);
VOID SysParamSetPair(UINT8 *Record, UINT32 Offset, UINT32 Tag, UINT32 Value);

// Recomputes the checksum word of Record.
VOID SysParamUpdateChecksum(UINT8 *Record);

// Tag "VSYS" and a matching checksum.
BOOLEAN SysParamValid(CONST UINT8 *Record);

// The board address the NE ID gives: P + (NE ID AND 0xFFFF).
UINT32 SysParamDerivedAddress(VOID);

// Fills the record with its defaults and saves it.
INT32 Drv_SetSysParamDefault(VOID);

// Rebuilds the stored boot line for Address (host order).
INT32 Drv_BuildBootLine(UINT32 Address);

// The password of a board whose area fell back to its defaults.
#define SYS_PARAM_DEFAULT_PASSWORD "RouterBoot#860"
#define SYS_PARAM_DEFAULT_USER "kolv"
#define SYS_PARAM_HASH_ROUNDS 10000u

#endif  // BOOTUPCC_SYS_PARAM_H_
