// The hash of the default password: a salt from an HMAC_DRBG seeded from
// the board's counter, PBKDF2-HMAC-SHA256 over the salt's hex text, both
// stored as lower-case hex text.
#ifndef BOOTUPCC_PASSWORD_HASH_H_
#define BOOTUPCC_PASSWORD_HASH_H_

#include <Uefi/UefiBaseType.h>

#define PASSWORD_SEED_SIZE 36u

// The seed and the entropy source's position in it.
typedef struct {
  UINT8 aucSeed[PASSWORD_SEED_SIZE];
  UINT32 ulPosition;
} PASSWORD_ENTROPY;

// Fills the seed from the free-running counter; 0.
INT32 GetRandomSeed(UINT8 Seed[PASSWORD_SEED_SIZE]);

// The generator's entropy source over Entropy (a PASSWORD_ENTROPY): never
// reads past the seed; bytes beyond it come from fresh counter reads.
INT32 PasswordEntropySource(VOID *Entropy, UINT8 *Output, UINTN Length);

// Lower-case hex of Count bytes, high nibble first, no terminator. -1
// ("length is too short\n") when Output holds fewer than 2 x Count
// characters; Output is then untouched.
INT32 HexEncode(CONST UINT8 *Bytes, UINTN Count, CHAR8 *Output, UINTN OutputSize);

// The hash text (HashSize characters: PBKDF2 output of HashSize / 2 bytes)
// of Password with SaltText as salt.
INT32 PasswordHashFromSalt(CONST UINT8 *Password, UINTN PasswordLength, CONST CHAR8 *SaltText, UINTN SaltSize,
                           CHAR8 *Hash, UINTN HashSize, UINT32 Iterations);

// Draws a salt (SaltSize hex characters) and hashes Password with it. 0, or
// the failing step's error.
INT32 CreatePasswordHash(CONST UINT8 *Password, UINTN PasswordLength, CHAR8 *Salt, UINTN SaltSize, CHAR8 *Hash,
                         UINTN HashSize, UINT32 Iterations);

#endif  // BOOTUPCC_PASSWORD_HASH_H_
