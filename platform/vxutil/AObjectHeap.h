// The storage of a drawing's objects. A page of a million figures spreads over a few hundred MB,
// and each walk over them (an insertion, its undo and redo, a move of the selection) comes to a
// new 4 KiB page every few objects: most of those visits pay for an address translation missing
// from the TLB, which on a virtual machine is a walk of two page tables. The objects still come
// from the C library's heap (freed memory goes back to it and is reused and trimmed as any other),
// but what the heap grows by is advised for huge pages (2 MiB, one translation for about 9,000
// figures), and the heap grows in steps of whole huge pages.
//
// This is a setting of the process's heap: from the first object on, the main heap grows (and,
// when trimmed, keeps at most) kHeapGrowthStep beyond what it needs, and its new memory is
// advised for huge pages whoever allocates from it (each step is a mapping of its own: the
// step's first bytes are touched before it is advised). The advice is a hint: a kernel without
// transparent huge pages, or with none free, gives 4 KiB pages as before.
#pragma once

#include <cstddef>

namespace vxheap
{

#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Another allocator than the C library's own heap (the sanitizers bring theirs): nothing is
// advised.
inline constexpr bool kAdvised = false;
#else
inline constexpr bool kAdvised = true;
#endif

// How much the main heap grows by (and keeps when trimmed) beyond what it needs.
inline constexpr size_t kHeapGrowthStep = size_t{32} << 20;

// Storage for one object (aligned as malloc aligns). Throws std::bad_alloc.
void* takeObject(size_t bytes);
// Gives back storage that takeObject gave.
void giveObject(void* object) noexcept;

} // namespace vxheap
