// The zlib adapter: zlib's memory comes only from the caller's allocator,
// and running out of it is an ordinary failure.
#include <gtest/gtest.h>

#include <cstdlib>

#include "UnzipTestSupport.h"
#include "package/ZlibAdapter.h"

namespace unziptest {
namespace {

// An allocator that serves a set number of blocks from the heap, then
// refuses.
struct CountingAllocator {
  int blocksLeft;
  int live = 0;
  static VOID *Alloc(VOID *opaque, UINT32 items, UINT32 size) {
    auto *self = static_cast<CountingAllocator *>(opaque);
    if (self->blocksLeft-- <= 0) return nullptr;
    self->live++;
    return calloc(items, size);
  }
  static VOID Free(VOID *opaque, VOID *address) {
    static_cast<CountingAllocator *>(opaque)->live--;
    free(address);
  }
};

TEST(ZlibAdapterTest, AllocationFailureInsideZlibIsAnOrdinaryFailure) {
  Bytes data = MakeContent(Content::kText, 100000);
  Bytes body = ZlibBody(data);
  // No room for zlib's state. (A stream that ends inside one call into an
  // output that holds it needs nothing else: no window is taken.)
  {
    CountingAllocator counting{0};
    ZLIB_ALLOCATOR allocator = {CountingAllocator::Alloc, CountingAllocator::Free, &counting};
    GuardedOutput out(data.size());
    UINT32 produced = 77;
    EXPECT_FALSE(ZlibInflateStream(body.data() + 1, UINT32(body.size() - 1), out.Data(), out.MaxLen(), &allocator,
                                   &produced));
    EXPECT_EQ(counting.live, 0);  // whatever it took is given back
  }
}

}  // namespace
}  // namespace unziptest
