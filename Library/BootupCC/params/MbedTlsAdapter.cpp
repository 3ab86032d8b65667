// The only firmware source compiled with mbed TLS's headers (see
// cmake/ThirdParty.cmake). The generator and the md context live on this
// frame and are freed before it returns.
#include <mbedtls/hmac_drbg.h>
#include <mbedtls/md.h>
#include <mbedtls/pkcs5.h>

#include "params/MbedTlsAdapter.h"

// Holds the firmware callback and its context, so EntropyBridge can call it with mbed TLS's
// signature.
typedef struct {
  MBED_ENTROPY_SOURCE Source;
  VOID *Context;
} ENTROPY_BRIDGE;

// Any nonzero result from the firmware source becomes the DRBG's entropy-failure code.
static int EntropyBridge(void *Context, unsigned char *Output, size_t Length) {
  CONST ENTROPY_BRIDGE *Bridge = (CONST ENTROPY_BRIDGE *)Context;
  return Bridge->Source(Bridge->Context, Output, Length) == 0 ? 0 : MBEDTLS_ERR_HMAC_DRBG_ENTROPY_SOURCE_FAILED;
}

INT32 MbedHmacDrbgDraw(MBED_ENTROPY_SOURCE Source, VOID *Context, UINT8 *Output, UINTN Length) {
  ENTROPY_BRIDGE Bridge = {Source, Context};
  mbedtls_hmac_drbg_context Drbg;
  // The context is initialised before seeding so that the free call below is valid on every path,
  // including a failed seed.
  mbedtls_hmac_drbg_init(&Drbg);
  int Result = mbedtls_hmac_drbg_seed(&Drbg, mbedtls_md_info_from_type(MBEDTLS_MD_SHA256), EntropyBridge, &Bridge,
                                      NULL, 0);
  if (Result == 0) {
    // With prediction resistance on, each random call reseeds from Source first, so the entropy
    // callback runs again.
    mbedtls_hmac_drbg_set_prediction_resistance(&Drbg, MBEDTLS_HMAC_DRBG_PR_ON);
    Result = mbedtls_hmac_drbg_random(&Drbg, Output, Length);
  }
  mbedtls_hmac_drbg_free(&Drbg);
  return Result;
}

INT32 MbedPbkdf2HmacSha256(CONST UINT8 *Password, UINTN PasswordLength, CONST UINT8 *Salt, UINTN SaltLength,
                           UINT32 Iterations, UINT8 *Output, UINT32 OutputLength, INT32 *FailedStep) {
  mbedtls_md_context_t Md;
  mbedtls_md_init(&Md);
  // The last argument, 1, allocates the HMAC state that PBKDF2 needs.
  int Result = mbedtls_md_setup(&Md, mbedtls_md_info_from_type(MBEDTLS_MD_SHA256), 1);
  if (Result != 0) {
    *FailedStep = MBED_PBKDF2_SETUP_FAILED;
  } else {
    Result = mbedtls_pkcs5_pbkdf2_hmac(&Md, Password, PasswordLength, Salt, SaltLength, Iterations, OutputLength,
                                       Output);
    if (Result != 0) *FailedStep = MBED_PBKDF2_DERIVE_FAILED;
  }
  // The context is freed on both the success and failure paths.
  mbedtls_md_free(&Md);
  return Result;
}
