/*
 * Builds the default password's salt and hash. CreatePasswordHash seeds a PASSWORD_ENTROPY on its
 * own frame with GetRandomSeed and hands it to MbedHmacDrbgDraw, with PasswordEntropySource as the
 * callback. It hex-encodes the drawn salt into the caller's buffer and passes that text,
 * SaltLength * 2 characters, to PasswordHashFromSalt as the PBKDF2 salt. Each call starts from a
 * new seed, because nothing is kept between calls.
 */
#include "params/PasswordHash.h"

#include <Library/BaseLib.h>
#include <Library/BoardDevicesLib.h>
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include "params/MbedTlsAdapter.h"

// Caps the raw salt bytes, so a SaltSize above 128 characters still yields at most 64 bytes, or
// 128 hex characters.
#define PASSWORD_SALT_MAX_BYTES 64u
// Caps the PBKDF2 output held on the stack: a HashSize above 256 characters still yields 128
// bytes, or 256 hex characters.
#define PASSWORD_HASH_MAX_BYTES 128u

// Only the low 32 bits of the 64-bit counter are kept.
static UINT32 CounterLow(VOID) { return (UINT32)TimerReadCounter64(); }

INT32 GetRandomSeed(UINT8 Seed[PASSWORD_SEED_SIZE]) {
  UINT32 Start = CounterLow();
  // Bytes 0 to 3 hold the starting count, least significant byte first.
  for (UINT32 Index = 0; Index < 4; Index++) Seed[Index] = (UINT8)(Start >> (8 * Index));
  // Each byte decides how long to wait before the next read, so the
  // counter moves by an amount that depends on the bytes drawn.
  for (UINT32 Index = 4; Index < PASSWORD_SEED_SIZE - 1; Index++) {
    // The low byte of the new count is multiplied by the previous byte forced odd. An odd factor
    // is invertible mod 256, so a zero previous byte cannot force this byte to zero.
    Seed[Index] = (UINT8)(CounterLow() * (UINT32)(Seed[Index - 1] | 1u));
    // Stall takes microseconds, so each wait lasts 0 to 255 microseconds.
    gBS->Stall(Seed[Index]);
  }
  // The last seed byte is always 0. GetRandomSeed has no failure path.
  Seed[PASSWORD_SEED_SIZE - 1] = 0;
  return 0;
}

INT32 PasswordEntropySource(VOID *Entropy, UINT8 *Output, UINTN Length) {
  PASSWORD_ENTROPY *State = (PASSWORD_ENTROPY *)Entropy;
  DebugPrint(DEBUG_ERROR, "in hmac_drbg_self_test_entropy, len is %d, test_offset is %d\n", (UINT32)Length,
             State->ulPosition);
  // The window restarts at 0 whenever it would reach the seed's end. For example, position 3 with
  // Length 16 gives 19, which is under 36, so seed bytes 3 to 18 are returned. Length 40 resets
  // the position to 0.
  if (State->ulPosition + Length >= PASSWORD_SEED_SIZE) State->ulPosition = 0;
  // FromSeed is at most Length. With Length 40 at position 0 it is 36, and the remaining 4 bytes
  // come from the counter below.
  UINTN FromSeed = PASSWORD_SEED_SIZE - State->ulPosition;
  if (FromSeed > Length) FromSeed = Length;
  InternalCopyMem(Output, State->aucSeed + State->ulPosition, FromSeed);
  for (UINTN Index = FromSeed; Index < Length; Index++) Output[Index] = (UINT8)CounterLow();
  // The position moves one byte per call, not by Length, so successive requests overlap in the
  // seed.
  State->ulPosition++;
  return 0;
}

INT32 HexEncode(CONST UINT8 *Bytes, UINTN Count, CHAR8 *Output, UINTN OutputSize) {
  static CONST CHAR8 Digits[] = "0123456789abcdef";
  // The check uses integer halving, so an odd OutputSize loses its last character. OutputSize 7
  // holds only 3 bytes, and Count 4 fails.
  if (OutputSize / 2 < Count) {
    DebugPrint(DEBUG_ERROR, "length is too short\n");
    return -1;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    Output[2 * Index] = Digits[Bytes[Index] >> 4];
    Output[2 * Index + 1] = Digits[Bytes[Index] & 0x0F];
  }
  return 0;
}

INT32 PasswordHashFromSalt(CONST UINT8 *Password, UINTN PasswordLength, CONST CHAR8 *SaltText, UINTN SaltSize,
                           CHAR8 *Hash, UINTN HashSize, UINT32 Iterations) {
  UINT8 Derived[PASSWORD_HASH_MAX_BYTES];
  // An odd HashSize leaves its last character unwritten. For example, HashSize 65 derives 32
  // bytes, which encode to 64 characters.
  UINT32 DerivedLength = (UINT32)(HashSize / 2);
  if (DerivedLength > sizeof(Derived)) DerivedLength = sizeof(Derived);
  INT32 FailedStep = 0;
  INT32 Result = MbedPbkdf2HmacSha256(Password, PasswordLength, (CONST UINT8 *)SaltText, SaltSize, Iterations, Derived,
                                      DerivedLength, &FailedStep);
  if (Result != 0) {
    // FailedStep is only set on failure, and it starts at 0 here.
    DebugPrint(DEBUG_ERROR, FailedStep == MBED_PBKDF2_SETUP_FAILED ? "set up err\n" : "encrypt failed\n");
    DebugPrint(DEBUG_ERROR, "test fail\n");
    return Result;
  }
  // HexEncode cannot fail here, because 2 x DerivedLength never exceeds HashSize.
  return HexEncode(Derived, DerivedLength, Hash, HashSize);
}

INT32 CreatePasswordHash(CONST UINT8 *Password, UINTN PasswordLength, CHAR8 *Salt, UINTN SaltSize, CHAR8 *Hash,
                         UINTN HashSize, UINT32 Iterations) {
  PASSWORD_ENTROPY Entropy;
  InternalSetMem(&Entropy, sizeof(Entropy), 0);
  INT32 Result = GetRandomSeed(Entropy.aucSeed);
  if (Result != 0) {
    DebugPrint(DEBUG_ERROR, "get_random fail, return (%d)\n", Result);
    return Result;
  }
  UINT8 SaltBytes[PASSWORD_SALT_MAX_BYTES];
  // For example, SaltSize 32 draws 16 bytes, which encode to 32 characters.
  UINTN SaltLength = SaltSize / 2 < sizeof(SaltBytes) ? SaltSize / 2 : sizeof(SaltBytes);
  Result = MbedHmacDrbgDraw(PasswordEntropySource, &Entropy, SaltBytes, SaltLength);
  if (Result != 0) {
    DebugPrint(DEBUG_ERROR, "failed\n");
    DebugPrint(DEBUG_ERROR, "create salt fail\n");
    return Result;
  }
  Result = HexEncode(SaltBytes, SaltLength, Salt, SaltSize);
  if (Result != 0) return Result;
  // The salt length passed on is the encoded length, not SaltSize, which can differ when SaltSize
  // is odd or above 128.
  return PasswordHashFromSalt(Password, PasswordLength, Salt, SaltLength * 2, Hash, HashSize, Iterations);
}
