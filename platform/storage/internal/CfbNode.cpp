#include "storage/internal/CfbNode.h"

#include <algorithm>
#include <cstring>

#include "storage/internal/CfbFormat.h"

namespace cfb
{

Node::Node(std::u16string n, bool storage) : isStorage(storage)
{
    rename(std::move(n));
}

Node::~Node()
{
    std::vector<std::shared_ptr<Node>> pending;
    for (auto& entry : children)
        pending.push_back(std::move(entry.second));
    children.clear();
    while (!pending.empty()) {
        std::shared_ptr<Node> node = std::move(pending.back());
        pending.pop_back();
        if (node.use_count() == 1) {
            for (auto& entry : node->children)
                pending.push_back(std::move(entry.second));
            node->children.clear();
        }
    }
    releaseData();
}

void Node::rename(std::u16string newName)
{
    name = std::move(newName);
    key = upcaseName(name);
    utf8Name = utf16ToUtf8(name);
}

void Node::markRemoved()
{
    std::vector<Node*> pending{this};
    while (!pending.empty()) {
        Node* node = pending.back();
        pending.pop_back();
        node->removed = true;
        for (auto& entry : node->children)
            pending.push_back(entry.second.get());
    }
}

bool Node::isSelfOrAncestorOf(const Node* other) const
{
    // A removed element's ancestors may be gone already; it is nobody's descendant any more.
    for (const Node* n = other; n; n = n->removed ? nullptr : n->parent)
        if (n == this)
            return true;
    return false;
}

size_t Node::read(Source* source, uint64_t pos, void* buffer, size_t count) const
{
    if (pos >= size || count == 0)
        return 0;
    count = static_cast<size_t>(std::min<uint64_t>(count, size - pos));
    if (inMemory) {
        std::memcpy(buffer, data.data() + pos, count);
        return count;
    }
    if (!source)
        fail(STG_E_REVERTED, "the file is closed");
    // First extent that ends after pos.
    auto it = std::upper_bound(extents.begin(), extents.end(), pos,
                               [](uint64_t p, const Extent& e) { return p < e.streamOffset + e.length; });
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < count && it != extents.end()) {
        const uint64_t inExtent = pos + done - it->streamOffset;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(count - done, it->length - inExtent));
        source->readAt(it->sourceOffset + inExtent, out + done, n);
        done += n;
        ++it;
    }
    if (done != count)
        fail(STG_E_READFAULT, "stream extents do not cover the stream");
    return count;
}

void Node::materialize(Source* source)
{
    if (inMemory)
        return;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (size > 0)
        read(source, 0, bytes.data(), bytes.size());
    data = std::move(bytes);
    extents.clear();
    inMemory = true;
}

void Node::setSourceRun(uint64_t sourceOffset)
{
    extents.clear();
    if (size > 0)
        extents.push_back(Extent{0, sourceOffset, size});
    releaseData();
    inMemory = false;
}

void Node::adoptData(std::vector<uint8_t>& bytes, std::shared_ptr<ABufferPool> returnTo)
{
    releaseData();
    data.swap(bytes);
    bytes.clear();
    dataPool = std::move(returnTo);
}

void Node::releaseData()
{
    if (dataPool)
        dataPool->give(data);
    data.clear();
    data.shrink_to_fit();
    dataPool.reset();
}

} // namespace cfb
