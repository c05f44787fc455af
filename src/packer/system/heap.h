#pragma once

// Process-wide settings of the C library's allocator.
namespace packer::heap {

// The window checks a package of up to 2 MB afresh on every refresh, with buffers of the same
// sizes each time. By default the allocator maps each such buffer anew, or trims the heap after
// it, and the next refresh pays for the page faults again; this keeps the freed memory for reuse
// instead. Call once at program start, before other threads exist.
void keep_freed_memory();

}  // namespace packer::heap
