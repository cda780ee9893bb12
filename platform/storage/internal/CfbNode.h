// One element of a compound file held in memory: a storage with its children, or a stream whose
// bytes are either in memory (new or changed) or still in the source, as a list of extents.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "storage/internal/CfbNames.h"
#include "storage/internal/CfbSource.h"
#include "vxutil/ABufferPool.h"

namespace cfb
{

// A run of stream bytes that lies contiguously in the source.
struct Extent {
    uint64_t streamOffset = 0;
    uint64_t sourceOffset = 0;
    uint64_t length = 0;
};

class Node
{
  public:
    using Children = std::map<std::u16string, std::shared_ptr<Node>, NameLess>; // key: upper-cased name

    Node(std::u16string name, bool isStorage);
    // Releases deep trees without recursion.
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    std::u16string name;
    std::u16string key;
    std::string utf8Name;
    bool isStorage;
    CLSID clsid{};
    uint32_t stateBits = 0;
    uint64_t ctime = 0;
    uint64_t mtime = 0;
    Node* parent = nullptr; // owned by the parent's children map; not followed once removed
    Children children;

    // Stream contents.
    uint64_t size = 0;
    bool inMemory = true;
    std::vector<uint8_t> data; // when inMemory
    // Where data's storage goes when the node lets go of it (a buffer taken over from a writer's
    // pool); null: it is freed.
    std::shared_ptr<ABufferPool> dataPool;
    std::vector<Extent> extents; // when not, ascending by streamOffset, covering [0, size)

    // Set when the element was destroyed or reverted; open handles then fail with STG_E_REVERTED.
    bool removed = false;
    // Counts changes of the contents (read-ahead buffers of open streams check it).
    uint64_t version = 0;

    void rename(std::u16string newName);
    // Marks this element and everything below it as removed (iteratively).
    void markRemoved();
    // Whether this storage is other or one of its ancestors.
    bool isSelfOrAncestorOf(const Node* other) const;

    // Copies up to count bytes at pos into buffer; returns the number copied.
    size_t read(Source* source, uint64_t pos, void* buffer, size_t count) const;
    // Brings source-backed contents into memory so they can change.
    void materialize(Source* source);
    // Points the contents at one run of the source, dropping the memory copy.
    void setSourceRun(uint64_t sourceOffset);
    // Takes over a buffer as the whole contents; its storage goes to returnTo once dropped.
    void adoptData(std::vector<uint8_t>& bytes, std::shared_ptr<ABufferPool> returnTo);
    // Lets go of the memory copy (back to its pool, or freed).
    void releaseData();
};

} // namespace cfb
