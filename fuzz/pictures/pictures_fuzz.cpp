// Decodes arbitrary bytes as a picture file and round-trips what decodes.
#include "plugins/filters/codecs/ImageCodecs.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A small raster limit keeps hostile sizes from taking the memory a real picture may use.
    constexpr uint64_t kLimit = uint64_t(1) << 24;
    ADecodedImage image;
    std::string error;
    if (!vxDecodeImage(data, size, image, &error, kLimit) || !image.raster)
        return 0;
    const HTOBitmapInfo& info = image.raster->info();
    if (uint64_t(info.width) * uint64_t(info.height) > (uint64_t(1) << 20))
        return 0;
    std::vector<uint8_t> bytes;
    if (vxEncodePng(*image.raster, image.xDPI, image.yDPI, bytes, &error)) {
        ADecodedImage back;
        vxDecodePng(bytes.data(), bytes.size(), back, &error, kLimit);
    }
    if (vxEncodeTiff(*image.raster, image.xDPI, image.yDPI, bytes, &error)) {
        ADecodedImage back;
        vxDecodeTiff(bytes.data(), bytes.size(), back, &error, kLimit);
    }
    if (vxEncodeJpeg(*image.raster, image.xDPI, image.yDPI, bytes, &error, 75)) {
        ADecodedImage back;
        vxDecodeJpeg(bytes.data(), bytes.size(), back, &error, kLimit);
    }
    return 0;
}
