/*
 * Serves the stream elements of a compound file over a Document and a Node that several Stream
 * objects can share. Operations check through state() that the element is still usable, then work
 * on the node, so streams opened on the same node see each other's changes while each keeps its
 * own position and read-ahead window. Changes to the contents happen in memory, raise the node's
 * version, which makes older windows stale, and are reported to the document with touch(). Read,
 * Write, SetSize and Commit turn exceptions into error codes.
 */
#include "storage/internal/CfbStream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "storage/internal/CfbFormat.h"

namespace cfb
{

void fillStat(const Node& node, STATSTG* stat, DWORD flags, DWORD mode)
{
    *stat = STATSTG{};
    if (!(flags & STATFLAG_NONAME)) {
        // One byte is kept back for the terminator, so a name longer than the field is cut rather
        // than left unterminated.
        const size_t n = std::min(node.utf8Name.size(), sizeof stat->name - 1);
        std::memcpy(stat->name, node.utf8Name.data(), n);
        stat->name[n] = '\0';
    }
    stat->type = node.isStorage ? STGTY_STORAGE : STGTY_STREAM;
    stat->cbSize = node.isStorage ? 0 : node.size;
    stat->mtime = node.mtime;
    stat->ctime = node.ctime;
    stat->grfMode = mode;
    stat->clsid = node.clsid;
    stat->grfStateBits = node.stateBits;
}

Stream::Stream(std::shared_ptr<Document> doc, std::shared_ptr<Node> node, DWORD mode, bool writable)
    : m_doc(std::move(doc)), m_node(std::move(node)), m_mode(mode), m_writable(writable)
{
}

ULONG Stream::AddRef()
{
    return ++m_refs;
}

ULONG Stream::Release()
{
    // The count is kept in a local because the member no longer exists after the delete.
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

// An element is dead once its document is closed or its node was removed. The shared pointers
// still keep both objects in memory, so a caller holding an old stream gets an error instead of
// touching freed data.
HRESULT Stream::state() const
{
    if (m_doc->closed() || m_node->removed)
        return STG_E_REVERTED;
    return S_OK;
}

HRESULT Stream::Read(void* buffer, ULONG count, ULONG* read)
{
    if (read)
        *read = 0;
    if (const HRESULT hr = state(); FAILED(hr))
        return hr;
    if (!buffer && count > 0)
        return STG_E_INVALIDPOINTER;
    try {
        const Node& node = *m_node;
        size_t n = 0;
        constexpr size_t kAhead = 64 * 1024;
        // The window serves only small reads of contents still in the file. In-memory data needs
        // none, requests of 32 KiB or more would gain little from it, and a position at or past
        // the end must not reach the size - position subtractions below.
        if (node.inMemory || count >= kAhead / 2 || m_position >= node.size) {
            n = node.read(m_doc->source(), m_position, buffer, count);
        } else {
            // A hit needs the same contents version and the whole request inside the window. The
            // request is first cut to the stream's end: with size 1000 and position 990, a read of
            // 50 needs only 10 bytes.
            const bool hit = m_aheadVersion == node.version && m_position >= m_aheadStart &&
                             m_position + std::min<uint64_t>(count, node.size - m_position) <=
                                 m_aheadStart + m_ahead.size();
            if (!hit) {
                m_ahead.resize(static_cast<size_t>(std::min<uint64_t>(kAhead, node.size - m_position)));
                // The window is marked invalid before the file is read, so if the read throws,
                // half-filled bytes can't pass for a hit later.
                m_aheadVersion = ~uint64_t{0};
                node.read(m_doc->source(), m_position, m_ahead.data(), m_ahead.size());
                m_aheadStart = m_position;
                m_aheadVersion = node.version;
            }
            n = static_cast<size_t>(std::min<uint64_t>(count, node.size - m_position));
            std::memcpy(buffer, m_ahead.data() + (m_position - m_aheadStart), n);
        }
        m_position += n;
        if (read)
            *read = static_cast<ULONG>(n);
        return S_OK;
    } catch (...) {
        return currentErrorCode();
    }
}

HRESULT Stream::Write(const void* buffer, ULONG count, ULONG* written)
{
    if (written)
        *written = 0;
    if (const HRESULT hr = state(); FAILED(hr))
        return hr;
    if (!m_writable)
        return STG_E_ACCESSDENIED;
    if (!buffer && count > 0)
        return STG_E_INVALIDPOINTER;
    if (count == 0)
        return S_OK;
    // The position is tested first so that the subtraction can't wrap; Seek allows positions far
    // beyond the limit.
    if (m_position > kMaxStreamSize || count > kMaxStreamSize - m_position)
        return STG_E_MEDIUMFULL;
    try {
        Node& node = *m_node;
        node.materialize(m_doc->source());
        const auto* p = static_cast<const uint8_t*>(buffer);
        const auto pos = static_cast<size_t>(m_position);
        auto& data = node.data;
        // Appending is kept apart so that the new bytes are not zeroed by resize before being
        // copied over.
        if (pos == data.size()) {
            data.insert(data.end(), p, p + count);
        } else {
            // Writing past the end fills the gap with zeros: size 10, position 20 and 5 bytes give
            // size 25 with bytes 10 to 19 zero.
            if (pos + count > data.size())
                data.resize(pos + count);
            std::memcpy(data.data() + pos, p, count);
        }
        node.size = data.size();
        ++node.version;
        m_position += count;
        m_doc->touch();
        if (written)
            *written = count;
        return S_OK;
    } catch (...) {
        return currentErrorCode();
    }
}

HRESULT Stream::WriteOwned(std::vector<uint8_t>& bytes, ULONG* written,
                           const std::shared_ptr<ABufferPool>& returnTo)
{
    Node& node = *m_node;
    // The vector can replace the node's data only if there is nothing to keep and writing starts
    // at 0. Any other case, errors included, goes through the base class's version.
    const bool take = node.inMemory && node.size == 0 && node.data.empty() && m_position == 0 &&
                      !bytes.empty() && bytes.size() <= kMaxStreamSize;
    if (!take || FAILED(state()) || !m_writable)
        return IStream::WriteOwned(bytes, written, returnTo);
    if (written)
        *written = 0;
    node.adoptData(bytes, returnTo);
    // The size comes from the node, since the caller's vector has been handed over by now.
    node.size = node.data.size();
    ++node.version;
    m_position = node.size;
    m_doc->touch();
    if (written)
        *written = static_cast<ULONG>(node.size);
    return S_OK;
}

HRESULT Stream::Seek(int64_t move, DWORD origin, uint64_t* newPosition)
{
    if (const HRESULT hr = state(); FAILED(hr))
        return hr;
    int64_t base = 0;
    switch (origin) {
    case STREAM_SEEK_SET:
        base = 0;
        break;
    case STREAM_SEEK_CUR:
        base = static_cast<int64_t>(m_position);
        break;
    case STREAM_SEEK_END:
        base = static_cast<int64_t>(m_node->size);
        break;
    default:
        return STG_E_INVALIDFUNCTION;
    }
    // Both checks avoid overflow, and the position changes only after they pass. From the end of a
    // 100-byte stream, -100 gives 0 and -101 is refused; positions past the end are allowed.
    if ((move < 0 && base + move < 0) || (move > 0 && move > INT64_MAX - base))
        return STG_E_INVALIDFUNCTION;
    m_position = static_cast<uint64_t>(base + move);
    if (newPosition)
        *newPosition = m_position;
    return S_OK;
}

HRESULT Stream::SetSize(uint64_t size)
{
    if (const HRESULT hr = state(); FAILED(hr))
        return hr;
    if (!m_writable)
        return STG_E_ACCESSDENIED;
    if (size > kMaxStreamSize)
        return STG_E_MEDIUMFULL;
    try {
        Node& node = *m_node;
        if (size == node.size)
            return S_OK;
        // Emptying a stream needs none of its old bytes, so the file is not read; any other size
        // loads them first, and growth adds zeros. The position stays where it was.
        if (size == 0) {
            node.data.clear();
            node.extents.clear();
            node.inMemory = true;
        } else {
            node.materialize(m_doc->source());
            node.data.resize(static_cast<size_t>(size));
        }
        node.size = size;
        ++node.version;
        m_doc->touch();
        return S_OK;
    } catch (...) {
        return currentErrorCode();
    }
}

HRESULT Stream::Commit(DWORD)
{
    if (const HRESULT hr = state(); FAILED(hr))
        return hr;
    if (m_doc->transacted() || !m_doc->writable())
        return S_OK; // a transacted file is written by its root's commit only
    // A direct file has no pending state of its own: committing any of its elements writes it, so
    // the caller learns whether the changes reached the disk (the root's final release can only
    // log a failure).
    try {
        m_doc->commit();
        return S_OK;
    } catch (...) {
        return currentErrorCode();
    }
}

HRESULT Stream::Revert()
{
    // Nothing is undone here; the call only reports whether the element is still usable.
    return state();
}

HRESULT Stream::Stat(STATSTG* stat, DWORD flags)
{
    if (!stat)
        return STG_E_INVALIDPOINTER;
    if (const HRESULT hr = state(); FAILED(hr))
        return hr;
    fillStat(*m_node, stat, flags, m_mode);
    return S_OK;
}

} // namespace cfb
