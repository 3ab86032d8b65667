// A buffer that holds exactly the bytes of one input, for parsers that must
// not read past what they were given. One allocation serves the whole run:
// a new one per input would fill the address sanitizer's quarantine (RSS
// climbs by hundreds of megabytes before it levels off). The bytes behind
// the current size are poisoned, so a read past the end is reported just as
// with an allocation of exactly that size; without the sanitizer this is a
// plain reused buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace fuzz {

class ExactBuffer {
 public:
  ExactBuffer() = default;
  ExactBuffer(const ExactBuffer &) = delete;
  ExactBuffer &operator=(const ExactBuffer &) = delete;
  ~ExactBuffer() { ASAN_UNPOISON_MEMORY_REGION(bytes_.get(), capacity_); }

  // size readable bytes for the caller to fill (never a null pointer, even
  // for 0); reading the first byte behind them is caught.
  uint8_t *Resize(size_t size) {
    if (size > capacity_ || !bytes_) Grow(size);
    if (size > size_) {
      ASAN_UNPOISON_MEMORY_REGION(bytes_.get() + size_, size - size_);
    } else {
      ASAN_POISON_MEMORY_REGION(bytes_.get() + size, size_ - size);
    }
    size_ = size;
    return bytes_.get();
  }

  uint8_t *Data() { return bytes_.get(); }
  size_t Size() const { return size_; }

 private:
  void Grow(size_t size) {
    size_t capacity = capacity_ < 4096 ? 4096 : capacity_;
    while (capacity < size) capacity *= 2;
    ASAN_UNPOISON_MEMORY_REGION(bytes_.get(), capacity_);
    bytes_.reset(new uint8_t[capacity]);
    capacity_ = capacity;
    size_ = 0;
    ASAN_POISON_MEMORY_REGION(bytes_.get(), capacity_);
  }

  std::unique_ptr<uint8_t[]> bytes_;
  size_t capacity_ = 0;
  size_t size_ = 0;
};

}  // namespace fuzz
