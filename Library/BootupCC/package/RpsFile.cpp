/*
 * Locates the RPS member of a package in memory and checks it before it is used. The package
 * header is validated and the member is found by PackageRpsFileId. Its program header and its body
 * must both lie in the buffer, and its body CRC must match. The result is the member's address
 * inside pBuff, not a copy, or an RPS_FILE_* code. Each failure also records
 * STARTUP_ERROR_RPS_CHECK.
 */
#include "package/RpsFile.h"

#include <Library/BoardBindingLib.h>
#include <Library/DebugLib.h>
#include <Package/PackageFormat.h>

#include "boot/StartupError.h"
#include "package/PackageCrc.h"
#include <Library/BootupCCLib.h>
#include "package/PackageLookup.h"
#include "records/BootLog.h"

UINTN getRPSFileAddr(CONST UINT8 *pBuff, UINT32 ulFileLength) {
  CONST LOAD_FILE_HEADER_S *pHeader = NULL;
  CONST LOAD_FILE_DESC_S *pExtDesc = NULL;
  UINT32 ulExtFileNum = 0;
  // A package whose header fails validation is reported as RPS_FILE_NOT_FOUND, the same as a
  // missing member.
  if (GetExtFileDescription(pBuff, ulFileLength, &pHeader, &pExtDesc, &ulExtFileNum) != 0) {
    RecordStartupError(STARTUP_ERROR_RPS_CHECK);
    DebugPrint(DEBUG_ERROR, "\r\nBSP_GetFileDescription............................failed\r\n");
    return RPS_FILE_NOT_FOUND;
  }

  DebugPrint(DEBUG_ERROR, "File num %d \r\n", BYTE_SWAP32(pHeader->ulFileNum));
  CONST LOAD_FILE_DESC_S *pDesc = PackageFindFile(pHeader, pExtDesc, ulExtFileNum, PackageRpsFileId(), TRUE);
  // With no descriptor, the offset is 0 here and the NULL case is reported below.
  UINT32 ulOffset = pDesc != NULL ? BYTE_SWAP32(pDesc->ulFileOffset) : 0;
  // Unsigned arithmetic: on the board a crafted offset may wrap the address.
  UINTN ulRPSLoadAddr = (UINTN)pBuff + ulOffset;
  if (ulRPSLoadAddr == 0) return RPS_FILE_NOT_FOUND;
  DebugPrint(DEBUG_ERROR, "ulRPSLoadAddr = %x\r\n", (UINT32)PhysMemAddressOf((CONST VOID *)ulRPSLoadAddr));

  if (pDesc == NULL) {
    RecordStartupError(STARTUP_ERROR_RPS_CHECK);
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "find no file match\n", 0, 0);
    return RPS_FILE_NOT_FOUND;
  }

  // The member's offset is covered by the header CRC but not checked by it:
  // its program header must lie in the buffer before any field is read.
  if (!PackageRangeInside(ulFileLength, ulOffset, PROGRAM_HEADER_SIZE)) {
    RecordStartupError(STARTUP_ERROR_RPS_CHECK);
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC,
             "Loading error in file offset. offset = %x, ulFileLength = %x\n", ulOffset, ulFileLength);
    return RPS_FILE_LENGTH_OR_CRC_ERROR;
  }

  CONST SProgramFileHeader_S *pRPSFileHeader = (CONST SProgramFileHeader_S *)(pBuff + ulOffset);
  UINT32 ulLength = BYTE_SWAP32(pRPSFileHeader->ulLength);
  UINT32 ulBinCrc = BYTE_SWAP32(pRPSFileHeader->ulBodyCrc);
  // ulLength is protected by no CRC: the sum is kept in 64 bits.
  UINT64 ulRPSLoadLen = (UINT64)ulLength + PROGRAM_HEADER_SIZE;
  // This cannot underflow, because the range check above proved ulOffset <= ulFileLength.
  UINT32 ulLeftLen = ulFileLength - ulOffset;
  DebugPrint(DEBUG_ERROR, "BYTE_SWAP32(pRPSFileHeader->ulLength) = %x\r\n", ulLength);
  DebugPrint(DEBUG_ERROR, "sizeof( SProgramFileHeader_S ) = %x\r\n", (UINT32)sizeof(SProgramFileHeader_S));
  DebugPrint(DEBUG_ERROR, "ulRPSLoadLen = %x\r\n", (UINT32)ulRPSLoadLen);
  DebugPrint(DEBUG_ERROR, "ulFileLength = %x\r\n", ulFileLength);
  DebugPrint(DEBUG_ERROR, "pBuff = %x\r\n", (UINT32)PhysMemAddressOf(pBuff));
  DebugPrint(DEBUG_ERROR, "( ulFileLength - ( ulRPSLoadAddr - ( ULONG )pBuff ) ) = %x\r\n", ulLeftLen);

  // Header plus body must fit in what remains after the offset. For example, in a 0x1000-byte file
  // at offset 0x800, 0x800 bytes remain, so any ulLength whose sum with the header exceeds 0x800
  // is refused.
  if ((UINT64)ulLeftLen < ulRPSLoadLen) {
    RecordStartupError(STARTUP_ERROR_RPS_CHECK);
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC, "Loading error in file Len. bin_crc = %x, calc_crc = %x\n",
             ulBinCrc, 0);
    return RPS_FILE_LENGTH_OR_CRC_ERROR;
  }

  UINT16 usCalcCrc = 0;
  // The CRC covers exactly ulLength body bytes after the program header, which the length check
  // has just shown lie in the buffer. Only the low 16 bits of the stored ulBodyCrc are compared.
  CalcCrc16((CONST UINT8 *)pRPSFileHeader + PROGRAM_HEADER_SIZE, ulLength, &usCalcCrc);
  if ((UINT16)ulBinCrc != usCalcCrc) {
    RecordStartupError(STARTUP_ERROR_RPS_CHECK);
    BOOT_LOG(BOOT_DEBUG_ERRORS, LOG_SOURCE_BIOS_FUNC,
             "Loading error in CRC checksum. bin_crc = %x, calc_crc = %x\n", ulBinCrc, (UINT32)usCalcCrc);
    return RPS_FILE_LENGTH_OR_CRC_ERROR;
  }
  return ulRPSLoadAddr;
}
