/*
 * Builds and parses the byte blocks that carry embedded items between programs, and moves such
 * blocks into and out of global memory. The make functions append little-endian fields to a
 * vector, which AfxOleGlobalFromBytes turns into a handle; on the way back AfxOleGetBytes copies a
 * data object's block into a vector for the read functions. Those check lengths and offsets first
 * and fill the caller's outputs once the whole block has been accepted.
 */
#include "ole/OleDataFormats.h"

#include "ole/OlePresentation.h"
#include "vxutil/ACodePage.h"
#include "win/WinGlobal.h"

#include <cstring>
#include <utility>

namespace
{

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

uint32_t get32(const std::vector<uint8_t>& in, std::size_t at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(in[at + std::size_t(i)]) << (8 * i);
    return v;
}

void putClsid(std::vector<uint8_t>& out, const CLSID& c)
{
    put32(out, c.Data1);
    out.push_back(uint8_t(c.Data2));
    out.push_back(uint8_t(c.Data2 >> 8));
    out.push_back(uint8_t(c.Data3));
    out.push_back(uint8_t(c.Data3 >> 8));
    out.insert(out.end(), c.Data4, c.Data4 + 8);
}

// Each byte of text is widened on its own: "AB" becomes 41 00 42 00 and a two-byte terminator, 6
// bytes.
void putWide(std::vector<uint8_t>& out, const std::string& text)
{
    std::u32string points;
    for (unsigned char c : text)
        points.push_back(vxCodePointOf1252(c));
    for (char16_t u : vxCodePointsToUtf16(points)) {
        out.push_back(uint8_t(u));
        out.push_back(uint8_t(u >> 8));
    }
    out.push_back(0);
    out.push_back(0);
}

// A NUL-terminated UTF-16 name at `at`, bounded by the block; false when it runs off the end.
bool getWide(const std::vector<uint8_t>& in, std::size_t at, std::string* out)
{
    // Offset 0 stands for a name that is not there, which reads as empty rather than as an error.
    if (at == 0) {
        out->clear();
        return true;
    }
    std::u16string units;
    for (std::size_t i = at;; i += 2) {
        if (i + 2 > in.size())
            return false;
        const char16_t u = char16_t(in[i] | (in[i + 1] << 8));
        if (u == 0)
            break;
        units.push_back(u);
    }
    out->clear();
    for (char32_t c : vxUtf16ToCodePoints(units)) {
        const int b = vx1252ByteOf(c);
        // A character with no byte in the 1252 code page becomes a question mark, so one odd
        // letter does not cost the whole name.
        out->push_back(b < 0 ? '?' : char(b));
    }
    return true;
}

bool fail(std::string* error, const char* why)
{
    if (error)
        *error = why;
    return false;
}

} // namespace

CLIPFORMAT AfxOleEmbedSourceFormat()
{
    // Registered on the first call and kept. Windows gives programs that register the same name
    // the same id.
    static const CLIPFORMAT format = CLIPFORMAT(RegisterClipboardFormat("Embed Source"));
    return format;
}

CLIPFORMAT AfxOleEmbeddedObjectFormat()
{
    static const CLIPFORMAT format = CLIPFORMAT(RegisterClipboardFormat("Embedded Object"));
    return format;
}

CLIPFORMAT AfxOleObjectDescriptorFormat()
{
    static const CLIPFORMAT format = CLIPFORMAT(RegisterClipboardFormat("Object Descriptor"));
    return format;
}

std::vector<uint8_t> AfxOleMakeObjectDescriptor(const AOleObjectDescriptor& d)
{
    std::vector<uint8_t> out;
    put32(out, 0); // size, set below
    putClsid(out, d.clsid);
    put32(out, d.drawAspect);
    put32(out, uint32_t(d.cx));
    put32(out, uint32_t(d.cy));
    put32(out, uint32_t(d.x));
    put32(out, uint32_t(d.y));
    put32(out, d.status);
    put32(out, 0);
    put32(out, 0);
    // Each offset is known only once the data before it is in place, so the slots at 44 and 48
    // start as zero and are filled in at the end. With user type "AB" and an empty source the
    // offsets are 52 and 58 and the size is 60.
    const uint32_t typeAt = uint32_t(out.size());
    putWide(out, d.userType);
    const uint32_t sourceAt = uint32_t(out.size());
    putWide(out, d.source);
    const uint32_t size = uint32_t(out.size());
    std::memcpy(out.data(), &size, 4);
    for (int i = 0; i < 4; ++i) {
        out[44 + std::size_t(i)] = uint8_t(typeAt >> (8 * i));
        out[48 + std::size_t(i)] = uint8_t(sourceAt >> (8 * i));
    }
    return out;
}

bool AfxOleReadObjectDescriptor(const std::vector<uint8_t>& in, AOleObjectDescriptor* out, std::string* error)
{
    if (in.size() < 52)
        return fail(error, "the object descriptor is shorter than its fixed part");
    const uint32_t size = get32(in, 0);
    if (size < 52 || size > in.size())
        return fail(error, "the object descriptor's size is wrong");
    // Global memory may be larger than was asked for, so the block is cut to its own declared
    // size, and a name that has no terminator within that size is refused.
    const std::vector<uint8_t> block(in.begin(), in.begin() + size);
    // Filled in here and copied at the end, so a refused block leaves the caller's descriptor as
    // it was.
    AOleObjectDescriptor d;
    d.clsid.Data1 = get32(block, 4);
    d.clsid.Data2 = uint16_t(block[8] | (block[9] << 8));
    d.clsid.Data3 = uint16_t(block[10] | (block[11] << 8));
    std::memcpy(d.clsid.Data4, &block[12], 8);
    d.drawAspect = get32(block, 20);
    d.cx = int32_t(get32(block, 24));
    d.cy = int32_t(get32(block, 28));
    d.x = int32_t(get32(block, 32));
    d.y = int32_t(get32(block, 36));
    d.status = get32(block, 40);
    const uint32_t typeAt = get32(block, 44), sourceAt = get32(block, 48);
    if ((typeAt && typeAt < 52) || (sourceAt && sourceAt < 52) || !getWide(block, typeAt, &d.userType) ||
        !getWide(block, sourceAt, &d.source))
        return fail(error, "a name of the object descriptor lies outside it");
    if (out)
        *out = d;
    return true;
}

std::vector<uint8_t> AfxOleMakeMetaFilePict(const std::vector<uint8_t>& picture, int32_t cx, int32_t cy)
{
    std::vector<uint8_t> out;
    put32(out, uint32_t(MM_ANISOTROPIC));
    put32(out, uint32_t(cx));
    // The height's magnitude, taken in unsigned arithmetic: the most negative height has no
    // positive counterpart in 32 signed bits.
    put32(out, cy < 0 ? 0u - uint32_t(cy) : uint32_t(cy));
    put32(out, 0);
    out.insert(out.end(), picture.begin(), picture.end());
    return out;
}

bool AfxOleReadMetaFilePict(const std::vector<uint8_t>& bytes, std::vector<uint8_t>* picture, int32_t* cx,
                            int32_t* cy, std::string* error)
{
    if (bytes.size() < kOleMetaFilePictHeader)
        return fail(error, "the picture is shorter than its header");
    std::vector<uint8_t> body(bytes.begin() + kOleMetaFilePictHeader, bytes.end());
    // Playing into a null context parses every record and draws nothing, so damage is found before
    // any output is written. The empty rectangle is not looked at in that case.
    if (!oleMetaFileExtent(body, nullptr, nullptr) || !olePlayMetaFile(body, nullptr, ARect(), error))
        return fail(error, "the picture is damaged");
    if (cx)
        *cx = int32_t(get32(bytes, 4));
    if (cy)
        *cy = int32_t(get32(bytes, 8));
    if (picture)
        *picture = std::move(body);
    return true;
}

HGLOBAL AfxOleGlobalFromBytes(const std::vector<uint8_t>& bytes)
{
    // An empty vector still asks for one byte, because Win32 treats a movable block of zero bytes
    // as discarded memory.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, bytes.empty() ? 1 : bytes.size());
    if (!memory)
        return nullptr;
    if (void* block = GlobalLock(memory)) {
        if (!bytes.empty())
            std::memcpy(block, bytes.data(), bytes.size());
        GlobalUnlock(memory);
    }
    return memory;
}

HGLOBAL AfxOleGlobalFromBytes(std::vector<uint8_t>&& bytes)
{
    // Nothing to take over: the copying overload supplies the one-byte block.
    if (bytes.empty())
        return AfxOleGlobalFromBytes(static_cast<const std::vector<uint8_t>&>(bytes));
    return GlobalAllocFromBytes(std::move(bytes));
}

bool AfxOleGetBytes(const COleDataObject* data, CLIPFORMAT format, std::vector<uint8_t>* out)
{
    if (!data)
        return false;
    HGLOBAL memory = data->GetGlobalData(format);
    if (!memory)
        return false;
    // The handle is this function's to release, so every path from here on must reach GlobalFree.
    const SIZE_T size = GlobalSize(memory);
    bool ok = false;
    // A block over the limit is refused, not cut short, and out keeps what it held.
    if (size <= kClipboardMaxSize) {
        if (const void* block = GlobalLock(memory)) {
            const auto* p = static_cast<const uint8_t*>(block);
            out->assign(p, p + size);
            GlobalUnlock(memory);
            ok = true;
        }
    }
    GlobalFree(memory);
    return ok;
}
