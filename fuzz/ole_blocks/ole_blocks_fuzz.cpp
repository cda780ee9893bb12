// Reads arbitrary bytes as an OLE block of the clipboard: byte 0 picks the reader (0 the object
// descriptor, 1 the metafile picture, 2 the device-independent bitmap), the rest is the block. A
// block that reads is written again, and what is written reads back the same; nothing may read
// beyond the block or make more than it holds.
#include "gdi/CBitmap.h"
#include "ole/OleDataFormats.h"
#include "ole/OlePresentation.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

void descriptor(const std::vector<uint8_t>& block)
{
    AOleObjectDescriptor read;
    std::string error;
    if (!AfxOleReadObjectDescriptor(block, &read, &error)) {
        if (error.empty())
            std::abort(); // a refusal says why
        return;
    }
    // The names come from the block: a UTF-16 unit of two bytes gives at most three of UTF-8.
    if (read.userType.size() + read.source.size() > block.size() / 2 * 3)
        std::abort();
    // Written and read again: the same numbers, and names that then stay as they are.
    AOleObjectDescriptor back, again;
    if (!AfxOleReadObjectDescriptor(AfxOleMakeObjectDescriptor(read), &back) ||
        !AfxOleReadObjectDescriptor(AfxOleMakeObjectDescriptor(back), &again))
        std::abort();
    if (back.clsid != read.clsid || back.drawAspect != read.drawAspect || back.cx != read.cx ||
        back.cy != read.cy || back.x != read.x || back.y != read.y || back.status != read.status ||
        again.userType != back.userType || again.source != back.source)
        std::abort();
}

void metafile(const std::vector<uint8_t>& block)
{
    std::vector<uint8_t> picture;
    int32_t cx = 0, cy = 0;
    std::string error;
    if (!AfxOleReadMetaFilePict(block, &picture, &cx, &cy, &error)) {
        if (error.empty())
            std::abort();
        return;
    }
    if (picture.size() + kOleMetaFilePictHeader > block.size())
        std::abort();
    std::vector<uint8_t> again;
    int32_t cx2 = 0, cy2 = 0;
    // The height is written as its magnitude.
    const int32_t height = int32_t(cy < 0 ? 0u - uint32_t(cy) : uint32_t(cy));
    if (!AfxOleReadMetaFilePict(AfxOleMakeMetaFilePict(picture, cx, cy), &again, &cx2, &cy2) ||
        again != picture || cx2 != cx || cy2 != height)
        std::abort();
}

void bitmap(const std::vector<uint8_t>& block)
{
    CBitmap read;
    std::string error;
    if (!oleDibToBitmap(block, &read, &error)) {
        if (error.empty())
            std::abort();
        return;
    }
    const long width = read.GetWidth(), height = read.GetHeight();
    if (width <= 0 || height <= 0)
        std::abort();
    CBitmap back;
    if (!oleDibToBitmap(oleBitmapToDib(read, 3780, 3780), &back) || back.GetWidth() != width ||
        back.GetHeight() != height)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::vector<uint8_t> block(data + 1, data + size);
    switch (data[0] % 3) {
    case 0:
        descriptor(block);
        break;
    case 1:
        metafile(block);
        break;
    default:
        bitmap(block);
        break;
    }
    return 0;
}
