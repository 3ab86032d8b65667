// SHA-256 of a byte range as 64 lowercase hex digits (mbed TLS).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bootsim {

std::string Sha256Hex(const uint8_t *data, size_t length);

}  // namespace bootsim
