#include "storage/internal/CfbStorage.h"

#include <algorithm>
#include <new>

#include "storage/internal/CfbFormat.h"
#include "storage/internal/CfbStream.h"

namespace cfb
{
namespace
{

constexpr DWORD kCopyMode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

} // namespace

Storage::Storage(std::shared_ptr<Document> doc, std::shared_ptr<Node> node, DWORD mode, bool writable)
    : m_doc(std::move(doc)), m_node(std::move(node)), m_mode(mode), m_writable(writable)
{
}

ULONG Storage::AddRef()
{
    return ++m_refs;
}

ULONG Storage::Release()
{
    const ULONG left = --m_refs;
    if (left == 0) {
        if (!m_node)
            m_doc->close();
        delete this;
    }
    return left;
}

HRESULT Storage::state() const
{
    if (m_doc->closed() || node().removed)
        return STG_E_REVERTED;
    return S_OK;
}

HRESULT Storage::writableState() const
{
    if (const HRESULT hr = state(); FAILED(hr))
        return hr;
    return m_writable ? S_OK : STG_E_ACCESSDENIED;
}

HRESULT Storage::find(const char* name, std::shared_ptr<Node>* found) const
{
    std::u16string wide;
    if (const HRESULT hr = lookupName(name, wide); FAILED(hr))
        return hr == STG_E_INVALIDNAME ? STG_E_FILENOTFOUND : hr;
    const auto& children = node().children;
    const auto it = children.find(upcaseName(wide));
    if (it == children.end())
        return STG_E_FILENOTFOUND;
    *found = it->second;
    return S_OK;
}

HRESULT Storage::create(const char* name, DWORD mode, bool storage, std::shared_ptr<Node>* made)
{
    if (const HRESULT hr = writableState(); FAILED(hr))
        return hr;
    if ((mode & 3) == 3)
        return STG_E_INVALIDFLAG;
    std::u16string wide;
    if (const HRESULT hr = checkName(name, wide); FAILED(hr))
        return hr;
    return createNamed(std::move(wide), mode, storage, made);
}

HRESULT Storage::createNamed(std::u16string name, DWORD mode, bool storage, std::shared_ptr<Node>* made)
{
    if (const HRESULT hr = writableState(); FAILED(hr))
        return hr;
    Node& parent = node();
    auto element = std::make_shared<Node>(std::move(name), storage);
    const auto it = parent.children.find(element->key);
    if (it != parent.children.end()) {
        if (!(mode & STGM_CREATE))
            return STG_E_FILEALREADYEXISTS;
        it->second->markRemoved();
        it->second->parent = nullptr;
        parent.children.erase(it);
    }
    element->parent = &parent;
    parent.children.emplace(element->key, element);
    m_doc->touch();
    *made = std::move(element);
    return S_OK;
}

HRESULT Storage::CreateStream(const char* name, DWORD mode, DWORD, DWORD, IStream** stream)
{
    if (!stream)
        return STG_E_INVALIDPOINTER;
    *stream = nullptr;
    return guarded([&] {
        std::shared_ptr<Node> made;
        if (const HRESULT hr = create(name, mode, false, &made); FAILED(hr))
            return hr;
        *stream = new Stream(m_doc, std::move(made), mode, true);
        return S_OK;
    });
}

HRESULT Storage::OpenStream(const char* name, void*, DWORD mode, DWORD, IStream** stream)
{
    if (!stream)
        return STG_E_INVALIDPOINTER;
    *stream = nullptr;
    return guarded([&] {
        if (const HRESULT hr = state(); FAILED(hr))
            return hr;
        if ((mode & 3) == 3)
            return STG_E_INVALIDFLAG;
        std::shared_ptr<Node> found;
        if (const HRESULT hr = find(name, &found); FAILED(hr))
            return hr;
        if (found->isStorage)
            return STG_E_FILENOTFOUND;
        // Write access asked of an element of a read-only storage gives a read-only element.
        const bool writable = m_writable && (mode & 3) != STGM_READ;
        *stream = new Stream(m_doc, std::move(found), mode, writable);
        return S_OK;
    });
}

HRESULT Storage::CreateStorage(const char* name, DWORD mode, DWORD, DWORD, IStorage** storage)
{
    if (!storage)
        return STG_E_INVALIDPOINTER;
    *storage = nullptr;
    return guarded([&] {
        std::shared_ptr<Node> made;
        if (const HRESULT hr = create(name, mode, true, &made); FAILED(hr))
            return hr;
        *storage = new Storage(m_doc, std::move(made), mode, true);
        return S_OK;
    });
}

HRESULT Storage::OpenStorage(const char* name, IStorage* priority, DWORD mode, void* exclude, DWORD,
                             IStorage** storage)
{
    if (!storage)
        return STG_E_INVALIDPOINTER;
    *storage = nullptr;
    if (priority || exclude)
        return STG_E_INVALIDFUNCTION;
    return guarded([&] {
        if (const HRESULT hr = state(); FAILED(hr))
            return hr;
        if ((mode & 3) == 3)
            return STG_E_INVALIDFLAG;
        std::shared_ptr<Node> found;
        if (const HRESULT hr = find(name, &found); FAILED(hr))
            return hr;
        if (!found->isStorage)
            return STG_E_FILENOTFOUND;
        const bool writable = m_writable && (mode & 3) != STGM_READ;
        *storage = new Storage(m_doc, std::move(found), mode, writable);
        return S_OK;
    });
}

HRESULT Storage::refuseCopyIntoSelf(const Node& source, IStorage* dest) const
{
    const auto* target = dynamic_cast<const Storage*>(dest);
    if (target && FAILED(target->state()))
        return target->state();
    if (target && target->m_doc == m_doc && source.isStorage && source.isSelfOrAncestorOf(&target->node()))
        return STG_E_ACCESSDENIED;
    return S_OK;
}

HRESULT Storage::copyElement(Node& source, IStorage* dest, const char* newName, IStorage** sub)
{
    *sub = nullptr;
    auto* own = dynamic_cast<Storage*>(dest);
    IStream* out = nullptr;
    if (own && !newName) {
        // A name that came from a file may hold what a caller's new name may not (an unpaired
        // surrogate, for one); it is copied as it is.
        std::shared_ptr<Node> made;
        if (const HRESULT hr = own->createNamed(source.name, kCopyMode, source.isStorage, &made); FAILED(hr))
            return hr;
        if (source.isStorage)
            *sub = new Storage(own->m_doc, std::move(made), kCopyMode, true);
        else
            out = new Stream(own->m_doc, std::move(made), kCopyMode, true);
    } else {
        const char* name = newName ? newName : source.utf8Name.c_str();
        const HRESULT hr = source.isStorage ? dest->CreateStorage(name, kCopyMode, 0, 0, sub)
                                            : dest->CreateStream(name, kCopyMode, 0, 0, &out);
        if (FAILED(hr))
            return hr;
    }
    if (source.isStorage)
        return S_OK;
    HRESULT hr = S_OK;
    try {
        std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(source.size, 1u << 20)));
        for (uint64_t pos = 0; pos < source.size && SUCCEEDED(hr);) {
            const size_t n = source.read(m_doc->source(), pos, buffer.data(), buffer.size());
            ULONG written = 0;
            hr = out->Write(buffer.data(), static_cast<ULONG>(n), &written);
            if (SUCCEEDED(hr) && written != n)
                hr = STG_E_WRITEFAULT;
            pos += n;
        }
    } catch (...) {
        hr = currentErrorCode();
    }
    out->Release();
    return hr;
}

HRESULT Storage::copyTree(Node& source, IStorage* dest, bool asElement, const char* newName,
                          const char* const* exclude)
{
    // One level of the walk: a storage being copied, the copy made of it, and the children still to
    // copy. The walk keeps its own stack, so any depth the reader takes can be copied.
    struct Level {
        Node* source;
        IStorage* copy; // held with a reference
        std::vector<std::shared_ptr<Node>> children;
        size_t next = 0;
    };
    std::vector<Level> stack;
    const auto childrenOf = [](Node& node, const char* const* skip) {
        std::vector<std::shared_ptr<Node>> out;
        for (const auto& entry : node.children) {
            bool excluded = false;
            for (const char* const* ex = skip; ex && *ex && !excluded; ++ex) {
                std::u16string wide;
                excluded = utf8ToUtf16(*ex, wide) && upcaseName(wide) == entry.second->key;
            }
            if (!excluded)
                out.push_back(entry.second);
        }
        return out;
    };
    const auto unwind = [&](HRESULT hr) {
        for (Level& level : stack)
            level.copy->Release();
        stack.clear();
        return hr;
    };
    try {
        if (asElement) {
            IStorage* sub = nullptr;
            if (const HRESULT hr = copyElement(source, dest, newName, &sub); FAILED(hr) || !sub)
                return hr;
            stack.push_back(Level{&source, sub, childrenOf(source, nullptr)});
        } else {
            dest->AddRef();
            stack.push_back(Level{&source, dest, childrenOf(source, exclude)});
        }
        while (!stack.empty()) {
            Level& level = stack.back();
            if (level.next == level.children.size()) {
                // A storage's class is set once its children are in place.
                const HRESULT hr = level.copy->SetClass(level.source->clsid);
                level.copy->Release();
                stack.pop_back();
                if (FAILED(hr))
                    return unwind(hr);
                continue;
            }
            Node& child = *level.children[level.next++];
            IStorage* sub = nullptr;
            if (const HRESULT hr = copyElement(child, level.copy, nullptr, &sub); FAILED(hr))
                return unwind(hr);
            if (sub)
                stack.push_back(Level{&child, sub, childrenOf(child, nullptr)});
        }
        return S_OK;
    } catch (...) {
        return unwind(currentErrorCode());
    }
}

HRESULT Storage::CopyTo(DWORD excludeCount, const void*, void* excludeNames, IStorage* dest)
{
    if (!dest)
        return STG_E_INVALIDPOINTER;
    if (excludeCount > 0)
        return STG_E_INVALIDFUNCTION; // excluding by interface kind is not offered
    return guarded([&] {
        if (const HRESULT hr = state(); FAILED(hr))
            return hr;
        Node& self = node();
        if (const HRESULT hr = refuseCopyIntoSelf(self, dest); FAILED(hr))
            return hr;
        return copyTree(self, dest, false, nullptr, static_cast<const char* const*>(excludeNames));
    });
}

HRESULT Storage::MoveElementTo(const char* name, IStorage* dest, const char* newName, DWORD flags)
{
    if (!dest)
        return STG_E_INVALIDPOINTER;
    if (flags != STGMOVE_MOVE && flags != STGMOVE_COPY)
        return STG_E_INVALIDFLAG;
    return guarded([&] {
        if (const HRESULT hr = flags == STGMOVE_MOVE ? writableState() : state(); FAILED(hr))
            return hr;
        std::shared_ptr<Node> found;
        if (const HRESULT hr = find(name, &found); FAILED(hr))
            return hr;
        std::u16string target;
        const char* copyName = newName;
        if (const HRESULT hr = checkName(newName, target); FAILED(hr)) {
            // The element's own name is always good for its copy, even where a new name could
            // not be like it.
            if (!newName || FAILED(lookupName(newName, target)) || target != found->name)
                return hr;
            copyName = nullptr;
        }
        const auto* other = dynamic_cast<const Storage*>(dest);
        if (other && other->m_doc == m_doc && &other->node() == &node() && upcaseName(target) == found->key)
            return S_OK; // onto itself
        if (const HRESULT hr = refuseCopyIntoSelf(*found, dest); FAILED(hr))
            return hr;
        if (const HRESULT hr = copyTree(*found, dest, true, copyName, nullptr); FAILED(hr))
            return hr;
        return flags == STGMOVE_MOVE ? DestroyElement(name) : S_OK;
    });
}

HRESULT Storage::Commit(DWORD)
{
    return guarded([&] {
        if (const HRESULT hr = state(); FAILED(hr))
            return hr;
        // The root's commit writes the file. Below the root, a transacted file's elements are
        // committed with the root; a direct file is written by the commit of any of its elements,
        // so whoever commits learns whether the changes reached the disk.
        if (m_doc->writable() && (!m_node || !m_doc->transacted()))
            m_doc->commit();
        return S_OK;
    });
}

HRESULT Storage::Revert()
{
    return guarded([&] {
        if (const HRESULT hr = state(); FAILED(hr))
            return hr;
        if (!m_node) {
            m_doc->revert();
            return S_OK;
        }
        // Changes below the root are reverted with the root only.
        return (m_mode & STGM_TRANSACTED) ? STG_E_INVALIDFUNCTION : S_OK;
    });
}

HRESULT Storage::EnumElements(DWORD, void*, DWORD, IEnumSTATSTG** e)
{
    if (!e)
        return STG_E_INVALIDPOINTER;
    *e = nullptr;
    return guarded([&] {
        if (const HRESULT hr = state(); FAILED(hr))
            return hr;
        std::vector<STATSTG> records;
        records.reserve(node().children.size());
        for (const auto& entry : node().children) {
            records.emplace_back();
            fillStat(*entry.second, &records.back(), STATFLAG_DEFAULT, 0);
        }
        *e = new ElementEnumerator(std::move(records));
        return S_OK;
    });
}

HRESULT Storage::DestroyElement(const char* name)
{
    return guarded([&] {
        if (const HRESULT hr = writableState(); FAILED(hr))
            return hr;
        std::shared_ptr<Node> found;
        if (const HRESULT hr = find(name, &found); FAILED(hr))
            return hr;
        found->markRemoved();
        found->parent = nullptr;
        node().children.erase(found->key);
        m_doc->touch();
        return S_OK;
    });
}

HRESULT Storage::RenameElement(const char* oldName, const char* newName)
{
    return guarded([&] {
        if (const HRESULT hr = writableState(); FAILED(hr))
            return hr;
        std::shared_ptr<Node> found;
        if (const HRESULT hr = find(oldName, &found); FAILED(hr))
            return hr;
        std::u16string wide;
        if (const HRESULT hr = checkName(newName, wide); FAILED(hr))
            return hr;
        auto& children = node().children;
        const std::u16string key = upcaseName(wide);
        if (key != found->key && children.count(key))
            return STG_E_FILEALREADYEXISTS;
        children.erase(found->key);
        found->rename(std::move(wide));
        children.emplace(found->key, found);
        m_doc->touch();
        return S_OK;
    });
}

HRESULT Storage::SetClass(const CLSID& clsid)
{
    if (const HRESULT hr = writableState(); FAILED(hr))
        return hr;
    node().clsid = clsid;
    m_doc->touch();
    return S_OK;
}

HRESULT Storage::Stat(STATSTG* stat, DWORD flags)
{
    if (!stat)
        return STG_E_INVALIDPOINTER;
    if (const HRESULT hr = state(); FAILED(hr))
        return hr;
    fillStat(node(), stat, flags, m_mode);
    return S_OK;
}

ULONG ElementEnumerator::AddRef()
{
    return ++m_refs;
}

ULONG ElementEnumerator::Release()
{
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

HRESULT ElementEnumerator::Next(ULONG count, STATSTG* records, ULONG* fetched)
{
    if (fetched)
        *fetched = 0;
    if (!records || (count > 1 && !fetched))
        return STG_E_INVALIDPOINTER;
    ULONG n = 0;
    while (n < count && m_next < m_records.size())
        records[n++] = m_records[m_next++];
    if (fetched)
        *fetched = n;
    return n == count ? S_OK : S_FALSE;
}

HRESULT ElementEnumerator::Skip(ULONG count)
{
    const size_t left = m_records.size() - m_next;
    m_next += std::min<size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
}

HRESULT ElementEnumerator::Reset()
{
    m_next = 0;
    return S_OK;
}

} // namespace cfb
