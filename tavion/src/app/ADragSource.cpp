/*
 * Offers items and a drag image under a number instead of a pointer, and turns that number back
 * into the source's own lists on the target's side. Setting drag data clears the previous offer,
 * registers the source under a new token and caches the token as a counted payload. doDragDrop
 * adds the same token for the image, runs the loop and then withdraws everything. The two static
 * lookups read the token from the data object and search the registry, which the mutex guards.
 */
#include "tavion/app/ADragSource.h"

#include "gdi/CBitmap.h"
#include "tavion/app/AOleDropSource.h"
#include "tavion/model/AReferItem.h"
#include "ui/clipboard/WinClipboard.h"

#include <cstring>
#include <mutex>
#include <random>
#include <unordered_map>

namespace
{

// The live sources by the token they offer.
std::mutex g_mutex;
std::unordered_map<uint32_t, ADragSource*> g_sources;
uint32_t g_nextToken = 0;

uint32_t readU32(const std::uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

void writeU32(std::uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A token no live source holds, never 0. The first one of the process is drawn at random, so two
// processes (or two runs) seldom share numbers.
uint32_t takeToken(ADragSource* source)
{
    std::lock_guard lock(g_mutex);
    // Setting the lowest bit keeps the first number off 0, which stands for no token. When the
    // counter has passed 0xFFFFFFFF and stands at 0, the next call draws a new random start.
    if (g_nextToken == 0)
        g_nextToken = std::random_device{}() | 1u;
    uint32_t token = g_nextToken++;
    // After a wrap the counter can meet numbers still in use, so it steps on until one is free.
    while (token == 0 || g_sources.count(token))
        token = g_nextToken++;
    g_sources.emplace(token, source);
    return token;
}

// The bytes of a format the data offers, from this process only; empty when absent or foreign.
std::vector<std::uint8_t> ownPayload(const COleDataObject* data, unsigned format)
{
    std::vector<std::uint8_t> bytes;
    // Another process numbers its tokens independently, so its payload could match a live token
    // here by chance; it is rejected before being read.
    if (!data || data->isFromOtherProcess() || format == 0 || format > 0xFFFF)
        return bytes;
    HGLOBAL block = data->GetGlobalData(static_cast<CLIPFORMAT>(format));
    if (!block)
        return bytes;
    const SIZE_T size = GlobalSize(block);
    if (const auto* at = static_cast<const std::uint8_t*>(GlobalLock(block))) {
        bytes.assign(at, at + size);
        GlobalUnlock(block);
    }
    GlobalFree(block);
    return bytes;
}

} // namespace

ADragSource::ADragSource() = default;

ADragSource::~ADragSource()
{
    // The registry holds raw pointers, so the entry must go before the members do; otherwise a
    // late lookup would reach a destroyed source.
    retireToken();
}

CLIPFORMAT ADragSource::getDragImageFormat()
{
    static const auto format = static_cast<CLIPFORMAT>(RegisterClipboardFormat("DragImage"));
    return format;
}

void ADragSource::retireToken()
{
    if (m_token == 0)
        return;
    std::lock_guard lock(g_mutex);
    auto at = g_sources.find(m_token);
    if (at != g_sources.end() && at->second == this)
        g_sources.erase(at);
    m_token = 0;
}

void ADragSource::restart(unsigned format)
{
    Empty();
    m_items.RemoveAll();
    // Must come before takeToken: once m_token is overwritten, the old registry entry could no
    // longer be found and erased.
    retireToken();
    m_format = format;
    m_token = takeToken(this);
}

int ADragSource::setDragImage(CBitmap* image, CBitmap* mask)
{
    auto list = std::make_unique<CImageList>();
    if (!list->Create(16, 16, ILC_COLOR16 | ILC_MASK, 1, 1))
        return 0;
    if (image)
        list->Add(image, mask);
    m_imageList = std::move(list);
    return 1;
}

int ADragSource::setDragData(unsigned format, const AReferItem* item)
{
    restart(format);
    // The "none" entry travels as a list holding one null item.
    m_items.AddTail(const_cast<AReferItem*>(item));
    std::uint8_t token[4];
    writeU32(token, m_token);
    return setDragData(format, token, 4);
}

int ADragSource::setDragData(unsigned format, const AObList* items)
{
    restart(format);
    if (items)
        for (POSITION pos = items->GetHeadPosition(); pos;)
            m_items.AddTail(items->GetNext(pos));
    std::uint8_t token[4];
    writeU32(token, m_token);
    return setDragData(format, token, 4);
}

int ADragSource::setDragData(unsigned format, const std::uint8_t* bytes, unsigned count)
{
    // The default item tag (0) names no clipboard format: the items travel with the drag image
    // alone, and no target takes them.
    if (format == AReferItem::kDefaultDragTag)
        return 1;
    if (format > 0xFFFF)
        return 0;
    HGLOBAL block = GlobalAlloc(GHND, 4 + static_cast<SIZE_T>(count));
    auto* at = block ? static_cast<std::uint8_t*>(GlobalLock(block)) : nullptr;
    if (!at) {
        GlobalFree(block);
        return 0;
    }
    // For an item drag the count is 4 and the bytes are the token, low byte first: token
    // 0x01020305 is stored as 04 00 00 00 05 03 02 01.
    writeU32(at, count);
    if (count)
        std::memcpy(at + 4, bytes, count);
    GlobalUnlock(block);
    // From here the block belongs to the data source, so only the failure path above frees it.
    CacheGlobalData(static_cast<CLIPFORMAT>(format), block);
    return 1;
}

int ADragSource::setImageData()
{
    // Normally setDragData has already taken the token; a drag with only an image gets one here,
    // so that imageListOf can still find its source.
    if (m_token == 0)
        m_token = takeToken(this);
    HGLOBAL block = GlobalAlloc(GHND, 4);
    auto* at = block ? static_cast<std::uint8_t*>(GlobalLock(block)) : nullptr;
    if (!at) {
        GlobalFree(block);
        return 0;
    }
    writeU32(at, m_token);
    GlobalUnlock(block);
    CacheGlobalData(getDragImageFormat(), block);
    return 1;
}

DROPEFFECT ADragSource::doDragDrop(DROPEFFECT allowed, const RECT* startRect)
{
    if (!setImageData())
        return DROPEFFECT_NONE;
    AOleDropSource source;
    const DROPEFFECT effect = DoDragDrop(allowed, startRect, &source);
    // The drag loop is over by now, so targets have had their chance to resolve the token; after
    // the cleanup a lookup with it yields null.
    m_items.RemoveAll();
    retireToken();
    if (m_imageList) {
        m_imageList->Remove(0);
        m_imageList->DeleteImageList();
        m_imageList.reset();
    }
    return effect;
}

AObList* ADragSource::itemsOf(const COleDataObject* data, unsigned format)
{
    const std::vector<std::uint8_t> bytes = ownPayload(data, format);
    // Count and token take 8 bytes; a longer block is accepted because GlobalSize may report more
    // than was allocated.
    if (bytes.size() < 8 || readU32(bytes.data()) != 4)
        return nullptr;
    const uint32_t token = readU32(bytes.data() + 4);
    std::lock_guard lock(g_mutex);
    auto at = g_sources.find(token);
    if (at == g_sources.end() || at->second->m_format != format)
        return nullptr;
    // The lock covers the lookup, not the use of the list. The list stays the source's member and
    // is emptied when its drag loop ends, so a target should not keep the pointer beyond the drop.
    return &at->second->m_items;
}

CImageList* ADragSource::imageListOf(const COleDataObject* data)
{
    const std::vector<std::uint8_t> bytes = ownPayload(data, getDragImageFormat());
    if (bytes.size() < 4)
        return nullptr;
    std::lock_guard lock(g_mutex);
    auto at = g_sources.find(readU32(bytes.data()));
    return at == g_sources.end() ? nullptr : at->second->m_imageList.get();
}
