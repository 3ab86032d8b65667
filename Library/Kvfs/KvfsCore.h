// The kvfs core: the page cache (KvfsPageCache), block management
// (KvfsBlockMg) and bad blocks (KvfsBadBlock) are one unit that calls
// itself in a circle: a flush takes erased blocks and recovers failed
// writes; block copies and recovery write through page buffers; both
// record failing blocks, and the recovery pass over those records drops
// cached pages, releases blocks and writes the bad block table through
// the cache again. Their sources include this header, not each other's.
#ifndef KVFS_CORE_H_
#define KVFS_CORE_H_

#include "KvfsBadBlock.h"
#include "KvfsBlockMg.h"
#include "KvfsPageCache.h"

#endif  // KVFS_CORE_H_
