// The space: a process-wide allocator for large temporary blocks. Released
// blocks of up to 64 KB are kept and handed out again for the next request
// they can hold, so frame-to-frame buffers do not churn the heap. Safe to
// call from any thread.
#pragma once

#include <cstddef>

// At least `bytes` (above 0); the first `bytes` are zero when `zero` is set.
// A reused block may be much larger than asked for.
void* SpaceAlloc(size_t bytes, bool zero);
// Releases a block by its address; accepts null. An address the space did
// not hand out, or one already released, is fatal.
void SpaceFree(void* block);
