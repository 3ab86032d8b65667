// The result words in board RAM (Records/ResultWords.h), reached through
// the board's memory map. A word that is not board memory reads 0 and
// takes no writes.
#ifndef BOOTUPCC_RESULT_WORDS_H_
#define BOOTUPCC_RESULT_WORDS_H_

#include <Records/ResultWords.h>
#include <Library/BootupCCLib.h>
#include <Uefi/UefiBaseType.h>

// ResultWordRead and ResultWordWrite are in Library/BootupCCLib.h.

// After a BIOS write: the second-stage boot ROM's count and its switch are
// cleared, so it counts the new BIOS's boots from zero.
VOID ClearBootRomCountWords(VOID);

#endif  // BOOTUPCC_RESULT_WORDS_H_
