// The firmware's one way into mbed TLS. Only MbedTlsAdapter.cpp sees its
// headers; the rest of the firmware calls this in its own types.
#ifndef BOOTUPCC_MBED_TLS_ADAPTER_H_
#define BOOTUPCC_MBED_TLS_ADAPTER_H_

#include <Uefi/UefiBaseType.h>

// Fills Output with Length bytes of entropy; 0 on success.
typedef INT32 (*MBED_ENTROPY_SOURCE)(VOID *Context, UINT8 *Output, UINTN Length);

// Draws Length random bytes from an HMAC_DRBG over SHA-256 seeded from
// Source (no personalisation string) with prediction resistance on; the
// generator is freed again. 0, or the library's error code.
INT32 MbedHmacDrbgDraw(MBED_ENTROPY_SOURCE Source, VOID *Context, UINT8 *Output, UINTN Length);

// Where MbedPbkdf2HmacSha256 failed.
#define MBED_PBKDF2_SETUP_FAILED 1
#define MBED_PBKDF2_DERIVE_FAILED 2

// PBKDF2-HMAC-SHA256 through an md context. 0, or the library's error code
// with *FailedStep set to one of the values above.
INT32 MbedPbkdf2HmacSha256(CONST UINT8 *Password, UINTN PasswordLength, CONST UINT8 *Salt, UINTN SaltLength,
                           UINT32 Iterations, UINT8 *Output, UINT32 OutputLength, INT32 *FailedStep);

#endif  // BOOTUPCC_MBED_TLS_ADAPTER_H_
