/*
 * Hashes a byte range with mbed TLS's one-shot SHA-256 and spells the 32-byte digest as lowercase
 * hex, two digits a byte.
 */
#include "Sha256.h"

#include <fmt/format.h>
#include <mbedtls/sha256.h>
#include <mbedtls/version.h>

namespace bootsim {

std::string Sha256Hex(const uint8_t *data, size_t length) {
  unsigned char digest[32];
#if MBEDTLS_VERSION_MAJOR >= 3
  // The final 0 asks for SHA-256, not SHA-224.
  mbedtls_sha256(data, length, digest, 0);
#else
  mbedtls_sha256_ret(data, length, digest, 0);
#endif
  std::string hex;
  for (unsigned char byte : digest) hex += fmt::format("{:02x}", byte);
  return hex;
}

}  // namespace bootsim
