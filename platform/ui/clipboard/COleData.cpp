/*
 * Moves data between global memory blocks and the clipboard. The source side owns the blocks it
 * caches until the clipboard takes them; the object side holds copies of the bytes and makes a new
 * block for each request. An attach replaces what the object held before and starts the format
 * walk over.
 */
#include "ui/clipboard/COleData.h"

#include "ui/clipboard/internal/ClipboardStore.h"

#include <algorithm>
#include <cstring>

COleDataSource::~COleDataSource()
{
    Empty();
}

void COleDataSource::CacheGlobalData(CLIPFORMAT format, HGLOBAL data, LPFORMATETC)
{
    auto at = std::find_if(m_cache.begin(), m_cache.end(),
                           [&](const auto& entry) { return entry.first == format; });
    if (at != m_cache.end()) {
        // The same handle may be cached twice for a format; freeing it then would leave the entry
        // pointing to a freed block.
        if (at->second != data)
            GlobalFree(at->second);
        at->second = data;
        return;
    }
    m_cache.emplace_back(format, data);
}

void COleDataSource::Empty()
{
    for (auto& [format, data] : m_cache)
        GlobalFree(data);
    m_cache.clear();
}

void COleDataSource::SetClipboard()
{
    if (OpenClipboard(nullptr)) {
        // Needed before the loop: SetClipboardData refuses data until the opening thread has
        // emptied the clipboard.
        EmptyClipboard();
        // The clipboard takes each block; what it refuses stays cached and is freed below.
        for (auto& [format, data] : m_cache)
            if (SetClipboardData(format, data))
                data = nullptr;
        // Closing writes the set to the store and then frees the blocks the clipboard took, so
        // their entries must already be null here.
        CloseClipboard();
    }
    m_cache.erase(std::remove_if(m_cache.begin(), m_cache.end(), [](const auto& e) { return !e.second; }),
                  m_cache.end());
    // The destructor calls Empty, which frees the blocks still cached: the refused ones, or all of
    // them when the clipboard could not be opened.
    delete this;
}

std::vector<std::pair<CLIPFORMAT, std::vector<BYTE>>> COleDataSource::renderedFormats() const
{
    std::vector<std::pair<CLIPFORMAT, std::vector<BYTE>>> out;
    for (const auto& [format, data] : m_cache) {
        std::vector<BYTE> bytes(GlobalSize(data));
        if (!bytes.empty()) {
            const void* at = GlobalLock(data);
            // A block that cannot be locked is left out, while one of size 0 is kept as a format
            // without bytes.
            if (!at)
                continue;
            std::memcpy(bytes.data(), at, bytes.size());
            GlobalUnlock(data);
        }
        out.emplace_back(format, std::move(bytes));
    }
    return out;
}

COleDataObject::~COleDataObject() = default;

void COleDataObject::attachFormats(std::vector<std::pair<CLIPFORMAT, std::vector<BYTE>>> formats,
                                   bool fromOtherProcess)
{
    // Must come first, since it also resets the two flags set below.
    Release();
    m_data = std::move(formats);
    m_foreign = fromOtherProcess;
    m_attached = true;
}

BOOL COleDataObject::AttachClipboard()
{
    // Done before reading, so a failed read leaves the object empty and not attached. The store is
    // read directly, without opening the clipboard.
    Release();
    std::vector<clipboard::Entry> contents;
    if (!clipboard::readSet(contents))
        return FALSE;
    // The store knows formats by name; each is turned into this process's number. A number above
    // 0xFFFF is dropped, as the cast would cut it to a different format.
    for (clipboard::Entry& entry : contents)
        if (const UINT format = clipboard::formatOfName(entry.name); format && format <= 0xFFFF)
            m_data.emplace_back(static_cast<CLIPFORMAT>(format), std::move(entry.bytes));
    m_attached = true;
    return TRUE;
}

void COleDataObject::Release()
{
    m_data.clear();
    m_attached = false;
    m_foreign = false;
    m_next = 0;
}

BOOL COleDataObject::IsDataAvailable(CLIPFORMAT format, LPFORMATETC) const
{
    return std::any_of(m_data.begin(), m_data.end(), [&](const auto& e) { return e.first == format; })
               ? TRUE
               : FALSE;
}

HGLOBAL COleDataObject::GetGlobalData(CLIPFORMAT format, LPFORMATETC) const
{
    auto at = std::find_if(m_data.begin(), m_data.end(), [&](const auto& e) { return e.first == format; });
    if (at == m_data.end())
        return nullptr;
    HGLOBAL memory = GlobalAlloc(GHND, at->second.size());
    if (memory && !at->second.empty()) {
        std::memcpy(GlobalLock(memory), at->second.data(), at->second.size());
        GlobalUnlock(memory);
    }
    return memory;
}

void COleDataObject::BeginEnumFormats()
{
    // The position is kept in the object, so only one walk can run at a time.
    m_next = 0;
}

BOOL COleDataObject::GetNextFormat(LPFORMATETC formatEtc)
{
    if (!formatEtc || m_next >= m_data.size())
        return FALSE;
    *formatEtc = FORMATETC{m_data[m_next].first, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    ++m_next;
    return TRUE;
}
