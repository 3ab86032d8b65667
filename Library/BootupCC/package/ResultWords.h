// The result words in board RAM (Records/ResultWords.h), reached through
// the board's memory map. A word that is not board memory reads 0 and
// takes no writes.
#ifndef BOOTUPCC_RESULT_WORDS_H_
#define BOOTUPCC_RESULT_WORDS_H_

#include <Records/ResultWords.h>
#include <Uefi/UefiBaseType.h>

UINT32 ResultWordRead(UINT32 Address);
VOID ResultWordWrite(UINT32 Address, UINT32 Value);

// After a BIOS write: the second-stage boot ROM's count and its switch are
// cleared, so it counts the new BIOS's boots from zero.
VOID ClearBootRomCountWords(VOID);

#endif  // BOOTUPCC_RESULT_WORDS_H_
