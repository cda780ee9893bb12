/*
 * Turns numeric image ids into 24-bit button bitmaps. An id is looked up module by module, decoded
 * and copied pixel by pixel, with light grey exchanged for a colour the caller chooses. Button
 * images are then brought to 16 by 15 pixels, optionally with a triangle image combined in, and a
 * missing image falls back to a default one and then to plain grey.
 */
#include "tavion/ui/AToolBitmaps.h"

#include "ui/resources/AResources.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tool_bitmaps
{

namespace
{
constexpr int kWidth = 16;
constexpr int kHeight = 15;
constexpr unsigned kDefaultButton = 16384;
constexpr unsigned kTriangle = 1000;
constexpr COLORREF kLightGrey = RGB(192, 192, 192);

std::unique_ptr<CBitmap> blank()
{
    auto bitmap = std::make_unique<CBitmap>();
    bitmap->CreateBitmap(kWidth, kHeight, 1, 24);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            bitmap->SetPixel(x, y, kLightGrey);
    return bitmap;
}
} // namespace

std::unique_ptr<CBitmap> load(unsigned id, COLORREF lightGrey)
{
    // Ids must fit in 16 bits and be non-zero, which also keeps the cast to int below lossless.
    if (id == 0 || id > 0xFFFF)
        return nullptr;
    std::vector<std::string> modules = ui::AResourceSet::modules();
    // This library's own images first.
    std::vector<std::string> order{"tavion_ui"};
    for (const std::string& name : modules)
        if (name != "tavion_ui")
            order.push_back(name);
    for (const std::string& name : order) {
        const ui::AResourceSet* set = ui::AResourceSet::find(name);
        const ui::AImageResource* image =
            set ? set->image(ui::AImageResource::kBitmap, static_cast<int>(id)) : nullptr;
        const ui::AEmbeddedFile* file = image ? set->imageFile(*image) : nullptr;
        if (!file)
            continue;
        int width = 0, height = 0;
        std::vector<uint32_t> argb;
        // The first module that has the file decides: if decoding fails, the result is null and
        // later modules are not tried.
        if (!ui::decodeImageFile(file->data, file->size, &width, &height, &argb, nullptr) || width <= 0 ||
            height <= 0)
            return nullptr;
        auto bitmap = std::make_unique<CBitmap>();
        if (!bitmap->CreateBitmap(width, height, 1, 24))
            return nullptr;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint32_t p = argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                        static_cast<std::size_t>(x)];
                // The decoded pixel is 0xAARRGGBB while COLORREF keeps red in the low byte, so the
                // channels are repacked; alpha is dropped. 0xFF102030 becomes RGB(16, 32, 48).
                COLORREF c = RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
                if (c == kLightGrey)
                    c = lightGrey;
                bitmap->SetPixel(x, y, c);
            }
        return bitmap;
    }
    return nullptr;
}

std::unique_ptr<CBitmap> withTriangle(const CBitmap& image)
{
    auto out = blank();
    std::unique_ptr<CBitmap> triangle = load(kTriangle);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            COLORREF c = x < image.GetWidth() && y < image.GetHeight() ? image.GetPixel(x, y) : kLightGrey;
            // White in the triangle image keeps the button's pixel, black forces black. Without a
            // triangle image the button is copied unchanged.
            if (triangle && x < triangle->GetWidth() && y < triangle->GetHeight())
                c &= triangle->GetPixel(x, y); // the AND raster operation
            out->SetPixel(x, y, c);
        }
    return out;
}

std::unique_ptr<CBitmap> buttonImage(unsigned id, bool triangle)
{
    std::unique_ptr<CBitmap> image = load(id);
    if (!image)
        image = load(kDefaultButton);
    if (!image)
        image = blank();
    // No fitting is needed on this path, since withTriangle already returns the fixed size.
    if (triangle)
        return withTriangle(*image);
    // Anchored at the top left: a 16 by 16 image loses its last row, a smaller one keeps grey at
    // the right and bottom.
    if (image->GetWidth() != kWidth || image->GetHeight() != kHeight) {
        auto fitted = blank();
        for (int y = 0; y < kHeight && y < image->GetHeight(); ++y)
            for (int x = 0; x < kWidth && x < image->GetWidth(); ++x)
                fitted->SetPixel(x, y, image->GetPixel(x, y));
        return fitted;
    }
    return image;
}

} // namespace tool_bitmaps
