#include "packer/system/heap.h"

// <cstddef> brings in the C library's feature macros, so __GLIBC__ is known below.
#include <cstddef>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace packer::heap {

void keep_freed_memory() {
#if defined(__GLIBC__)
    // Blocks below 32 MiB come from the heap, and up to 64 MiB of free heap stays mapped. Both are
    // far above one package's buffers and far below what the machine has.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
}

}  // namespace packer::heap
