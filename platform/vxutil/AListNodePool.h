// The storage of the nodes of AObList and APtrList (three words each). A drawing keeps several
// nodes per object (its parent's children, the position records and the reports of an edit), and
// an edit of a page of objects makes and frees them by the hundred thousand: through the general
// allocator each node is a call of its own, and the nodes of a list end up scattered over freed
// chunks, a cache miss apiece on every walk. Here each thread hands out nodes from slabs of its
// own (64 KiB), without a lock, one slab after the other; a slab whose nodes have all come back
// hands them out from its start again, in order, so that a list made in one go lies in a few
// slabs in its own order. A node given back on another thread goes to its slab's owner through an
// atomic list. Slabs are kept for the process's life (a thread that ends leaves its slabs to the
// next one): the memory stays at the most nodes ever in use.
#pragma once

#include <cstddef>

namespace vxlist
{

// The size every node fits in.
inline constexpr size_t kNodeBytes = 3 * sizeof(void*);

// Each thread hands out nodes in two streams, each from a slab of its own: nodes that walks over a
// page of objects read (a parent's children, the position records of an edit) and nodes that
// those walks pass over (a transaction's reports, which an undo or redo of a stored step does
// not read). Kept apart, the nodes a walk reads lie closer together, in fewer cache lines.
enum class Stream : unsigned char { walked, apart };
inline constexpr int kStreams = 2;

// A node's storage (uninitialised, aligned as a pointer). Throws std::bad_alloc.
void* takeNode(Stream stream = Stream::walked);
// Gives back the storage of a node that takeNode gave (on any thread).
void giveNode(void* node) noexcept;

} // namespace vxlist
