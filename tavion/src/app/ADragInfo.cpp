/*
 * Reads the data of a drag through the global memory blocks that the data object hands out.
 * getDataSize and getDataBuffer both parse the counted layout with countedPayload, afresh on each
 * call, while getDataAsPtr leaves the lookup to the token registry of ADragSource.
 */
#include "tavion/app/ADragInfo.h"

#include "tavion/app/ADragSource.h"
#include "ui/clipboard/COleData.h"
#include "ui/clipboard/WinClipboard.h"

namespace
{

// The counted payload's bytes after the count; false when absent or its count is larger than
// what follows.
bool countedPayload(const COleDataObject* data, unsigned format, std::vector<std::uint8_t>& out)
{
    out.clear();
    if (!data || format == 0 || format > 0xFFFF)
        return false;
    HGLOBAL block = data->GetGlobalData(static_cast<CLIPFORMAT>(format));
    if (!block)
        return false;
    const SIZE_T size = GlobalSize(block);
    bool ok = false;
    if (const auto* at = static_cast<const std::uint8_t*>(GlobalLock(block))) {
        if (size >= 4) {
            const std::uint64_t count =
                static_cast<std::uint64_t>(at[0]) | static_cast<std::uint64_t>(at[1]) << 8 |
                static_cast<std::uint64_t>(at[2]) << 16 | static_cast<std::uint64_t>(at[3]) << 24;
            // GlobalSize may exceed the size asked for, so surplus bytes are ignored: in a 16-byte
            // block a count of 4 yields bytes 4 to 7, while a count of 13 fails because only 12
            // follow. The upper bound keeps the size within the int of getDataSize.
            if (count <= size - 4 && count <= 0x7FFFFFFF) {
                out.assign(at + 4, at + 4 + count);
                ok = true;
            }
        }
        GlobalUnlock(block);
    }
    GlobalFree(block);
    return ok;
}

} // namespace

int ADragInfo::countItems() const
{
    if (!m_data)
        return 0;
    static const UINT source = RegisterClipboardFormat("Source");
    int count = 0;
    FORMATETC format{};
    // Rewinds the enumeration, so that repeated calls count from the first format again.
    m_data->BeginEnumFormats();
    while (m_data->GetNextFormat(&format))
        if (format.cfFormat != source)
            ++count;
    return count;
}

int ADragInfo::getDataSize(unsigned format, int) const
{
    std::vector<std::uint8_t> bytes;
    return countedPayload(m_data, format, bytes) ? static_cast<int>(bytes.size()) : 0;
}

void* ADragInfo::getDataAsPtr(unsigned format, int) const
{
    return ADragSource::itemsOf(m_data, format);
}

void* ADragInfo::getDataBuffer(unsigned format, int) const
{
    if (!countedPayload(m_data, format, m_buffer) || m_buffer.empty())
        return nullptr;
    return m_buffer.data();
}
