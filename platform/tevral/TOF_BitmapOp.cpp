/*
 * Produces edited or converted rasters from a lent source, in two ways. TOF_BitmapOp copies the
 * source and attaches the edit to the copy as a pending operation, so its doAction writes no
 * pixels itself; FillOperation writes them when it is applied. TOF_ChangeColorMode converts at
 * once, reading RGB rows from a copy of the source and packing them into a new raster, with an
 * extra counting pass first when a palette is needed. Both drop the previous result at the start
 * of doAction and set a new one only on success.
 */
#include "tevral/TOF_BitmapOp.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <unordered_map>
#include <vector>

namespace
{

// The pending fill of a TOF_DeleteBmpContent.
class FillOperation : public HTOBitmapOperation
{
  public:
    FillOperation(const AColor& color, std::unique_ptr<HTOMarquee> marquee)
        : m_color(color), m_marquee(std::move(marquee))
    {
    }

    int apply(HTOBitmap& target, HTOProgressInfo* progress) override
    {
        // Checked here as well as in doAction, because the operation runs later and the height is
        // a divisor below.
        if (!target.isCreated())
            return HTOBitmap::kErrBadInfo;
        const uint32_t value = target.valueForColor(m_color.getRed(), m_color.getGreen(), m_color.getBlue());
        const int width = target.info().width, height = target.info().height;
        if (!m_marquee) {
            target.clearBmp(m_color.getRed(), m_color.getGreen(), m_color.getBlue());
            return HTOBitmap::kDone;
        }
        // Asking for the spans 256 rows at a time bounds the memory they take and sets how often
        // progress is reported. A raster 600 rows high gives bands ending at 256, 512 and 600,
        // reported as 42, 85 and 100.
        constexpr int kBand = 256;
        std::vector<std::vector<int>> spans;
        for (int top = 0; top < height; top += kBand) {
            const int bottom = std::min(height, top + kBand);
            m_marquee->spans(width, top, bottom, spans);
            for (int y = top; y < bottom; ++y) {
                // The span rows count from the band's top, not the raster's. Each holds x pairs
                // with the end excluded: 3, 7, 10, 12 fills pixels 3 to 6 and 10 to 11.
                const auto& row = spans[size_t(y - top)];
                for (size_t i = 0; i + 1 < row.size(); i += 2)
                    for (int x = row[i]; x < row[i + 1]; ++x)
                        target.setPixelValue(x, y, value);
            }
            // The product is formed in 64 bits because bottom * 100 can exceed an int for a very
            // tall raster.
            if (progress && progress->updateBar(double(int64_t(bottom) * 100 / height)))
                return HTOBitmap::kErrCancelled;
        }
        // The pixels changed under the caches.
        target.ClearFinalBmps();
        target.ClearPreviewBmps(1);
        return HTOBitmap::kDone;
    }

  private:
    AColor m_color;
    std::unique_ptr<HTOMarquee> m_marquee;
};

} // namespace

TOF_BitmapOp::~TOF_BitmapOp() = default;

int TOF_BitmapOp::appendHTOBitmap(HTOBitmap* source)
{
    m_source = source;
    return source ? 1 : 0;
}

void TOF_BitmapOp::resetMarquee(HTOMarquee* marquee)
{
    m_marquee.reset(marquee);
}

int TOF_BitmapOp::doAction(HTOProgressInfo* progress)
{
    // A result nobody collected is destroyed here, so a failure further down leaves
    // removeHTOBitmap with null to return.
    m_result.reset();
    if (!m_source || !m_source->isCreated())
        return HTOBitmap::kErrBadInfo;
    if (progress && progress->checkCancel())
        return HTOBitmap::kErrCancelled;
    std::unique_ptr<HTOBitmap> copy(m_source->dup());
    if (!copy)
        return HTOBitmap::kErrNoMemory;
    // The marquee moves into the operation. Another doAction therefore covers the whole raster
    // unless resetMarquee is called again first.
    copy->addOperation(makeOperation(std::move(m_marquee)));
    m_result = std::move(copy);
    return HTOBitmap::kDone;
}

HTOBitmap* TOF_BitmapOp::removeHTOBitmap()
{
    // Ownership leaves with the pointer; a second call returns null until doAction succeeds again.
    return m_result.release();
}

std::unique_ptr<HTOBitmapOperation> TOF_DeleteBmpContent::makeOperation(std::unique_ptr<HTOMarquee> marquee)
{
    return std::make_unique<FillOperation>(m_color, std::move(marquee));
}

// ---------------------------------------------------------------- colour mode change

namespace
{

// Gives 0xRRGGBB, the layout that ColourCount::channel takes apart again (channel 0 is the top
// byte).
uint32_t packRGB(const uint8_t* p)
{
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]);
}

// The weights add up to 1000 and the 500 rounds to nearest, so the result stays within 0..255.
// Pure red gives (76245 + 500) / 1000 = 76.
int luminance(const uint8_t* p)
{
    return (299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000;
}

// The palette of at most 256 colours for the counted colours, and each colour's entry.
struct Quantised {
    std::vector<ST_RGB> palette;
    // Keyed by the packed colour. A byte is enough for the entry because the palette never exceeds
    // 256 colours.
    std::unordered_map<uint32_t, uint8_t> index;
};

struct ColourCount {
    uint32_t rgb;
    uint64_t count;
    int channel(int c) const { return int(rgb >> (16 - 8 * c)) & 0xFF; }
};

// Median cut: the box with the widest channel range is split at the median (by pixel count) of
// that channel until there are 256 boxes or no box can be split; an entry is its box's average.
void medianCut(std::vector<ColourCount>& colours, Quantised& out)
{
    // A box is the run begin..end (end excluded) of the colours vector. Splitting sorts and cuts
    // inside one run only, so the boxes keep covering every colour exactly once.
    struct Box {
        size_t begin, end;
        int widest = 0, range = 0;
    };
    auto measure = [&](Box& box) {
        int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
        for (size_t i = box.begin; i < box.end; ++i)
            for (int c = 0; c < 3; ++c) {
                lo[c] = std::min(lo[c], colours[i].channel(c));
                hi[c] = std::max(hi[c], colours[i].channel(c));
            }
        // Starting below zero makes even a box of one colour choose a channel, with range 0. On a
        // tie the earlier channel wins.
        box.range = -1;
        for (int c = 0; c < 3; ++c)
            if (hi[c] - lo[c] > box.range) {
                box.range = hi[c] - lo[c];
                box.widest = c;
            }
    };
    std::vector<Box> boxes{{0, colours.size()}};
    measure(boxes[0]);
    while (boxes.size() < 256) {
        // An index equal to the size means no box chosen yet. Boxes of a single colour are passed
        // over, as they cannot be divided.
        size_t pick = boxes.size();
        for (size_t b = 0; b < boxes.size(); ++b)
            if (boxes[b].end - boxes[b].begin > 1 &&
                (pick == boxes.size() || boxes[b].range > boxes[pick].range))
                pick = b;
        if (pick == boxes.size() || boxes[pick].range <= 0)
            break;
        Box& box = boxes[pick];
        const int c = box.widest;
        std::sort(colours.begin() + long(box.begin), colours.begin() + long(box.end),
                  [c](const ColourCount& a, const ColourCount& b) { return a.channel(c) < b.channel(c); });
        uint64_t total = 0, half = 0;
        for (size_t i = box.begin; i < box.end; ++i)
            total += colours[i].count;
        // The loop stops before the last colour, so both parts keep at least one. Counts 5, 1, 2
        // (total 8) split after the first, since 5 * 2 >= 8; counts 1, 1, 6 never reach half and
        // split before the last.
        size_t split = box.begin + 1;
        for (size_t i = box.begin; i + 1 < box.end; ++i) {
            half += colours[i].count;
            split = i + 1;
            if (half * 2 >= total)
                break;
        }
        Box upper{split, box.end};
        box.end = split;
        measure(box);
        measure(upper);
        // This has to come last: box refers into the vector, and push_back may move its storage.
        boxes.push_back(upper);
    }
    for (const Box& box : boxes) {
        // The average is weighted by pixel count and rounded to nearest. Three pixels of 10 and
        // one of 13 give (43 + 2) / 4 = 11. n cannot be 0, as no box is empty and each colour was
        // counted at least once.
        uint64_t sum[3] = {0, 0, 0}, n = 0;
        for (size_t i = box.begin; i < box.end; ++i) {
            for (int c = 0; c < 3; ++c)
                sum[c] += uint64_t(colours[i].channel(c)) * colours[i].count;
            n += colours[i].count;
        }
        const auto entry = uint8_t(out.palette.size());
        out.palette.push_back(ST_RGB{uint8_t((sum[0] + n / 2) / n), uint8_t((sum[1] + n / 2) / n),
                                     uint8_t((sum[2] + n / 2) / n)});
        for (size_t i = box.begin; i < box.end; ++i)
            out.index[colours[i].rgb] = entry;
    }
}

} // namespace

int TOF_ChangeColorMode::appendHTOBitmap(HTOBitmap* source)
{
    m_source = source;
    return source ? 1 : 0;
}

int TOF_ChangeColorMode::doAction(HTOProgressInfo* progress)
{
    m_result.reset();
    if (!m_source || !m_source->isCreated())
        return HTOBitmap::kErrBadInfo;
    HTOBitmapInfo info;
    info.width = m_source->info().width;
    info.height = m_source->info().height;
    // The mode fixes the layout of the new raster; an unknown one is refused before the source is
    // copied.
    switch (m_mode) {
    case 0:
    case 4:
        info.bitsPerPixel = 24;
        info.colorKind = 4;
        info.colorSubKind = 1;
        break;
    case 1:
        info.bitsPerPixel = 1;
        info.colorKind = 1;
        break;
    case 2:
        info.bitsPerPixel = 8;
        info.colorKind = 2;
        break;
    case 3:
        info.bitsPerPixel = 8;
        info.colorKind = 3;
        break;
    default:
        return HTOBitmap::kErrBadInfo;
    }
    if (progress && progress->checkCancel())
        return HTOBitmap::kErrCancelled;
    // The final image of the source; the source itself is left alone.
    std::unique_ptr<HTOBitmap> flat(m_source->dup());
    if (!flat)
        return HTOBitmap::kErrNoMemory;
    const int width = info.width, height = info.height;
    std::vector<uint8_t> row;
    try {
        row.resize(size_t(width) * 3);
        Quantised quantised;
        // The palette must be complete before createBiBmp is called, so the palette mode reads all
        // rows once just to count colours.
        if (m_mode == 3) {
            std::unordered_map<uint32_t, uint64_t> counts;
            for (int y = 0; y < height; ++y) {
                flat->toRGB24(0, y, width, y + 1, row.data(), row.size());
                for (int x = 0; x < width; ++x)
                    ++counts[packRGB(&row[size_t(x) * 3])];
            }
            std::vector<ColourCount> colours;
            colours.reserve(counts.size());
            for (const auto& [rgb, count] : counts)
                colours.push_back(ColourCount{rgb, count});
            counts.clear();
            // The same raster gives the same palette whatever the map's order.
            std::sort(colours.begin(), colours.end(),
                      [](const ColourCount& a, const ColourCount& b) { return a.rgb < b.rgb; });
            // With few enough colours the conversion is exact: each gets its own entry, in
            // ascending 0xRRGGBB order.
            if (colours.size() <= 256) {
                for (const ColourCount& c : colours) {
                    quantised.index[c.rgb] = uint8_t(quantised.palette.size());
                    quantised.palette.push_back(
                        ST_RGB{uint8_t(c.channel(0)), uint8_t(c.channel(1)), uint8_t(c.channel(2))});
                }
            } else {
                medianCut(colours, quantised);
            }
            info.paletteCount = int32_t(quantised.palette.size());
        }
        auto result = std::make_unique<HTOBitmap>();
        const int made = result->createBiBmp(info, m_mode == 3 ? quantised.palette.data() : nullptr);
        if (made < 0)
            return made;
        const size_t outBytes = size_t(HTOBitmap::rowBytes(width, info.bitsPerPixel));
        std::vector<uint8_t> converted(outBytes);
        for (int y = 0; y < height; ++y) {
            flat->toRGB24(0, y, width, y + 1, row.data(), row.size());
            // The two-level case only ORs bits in, so bits left from the previous row would show
            // up in this one.
            std::fill(converted.begin(), converted.end(), uint8_t(0));
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = &row[size_t(x) * 3];
                switch (m_mode) {
                case 1:
                    // The leftmost pixel is the highest bit. A light pixel at x = 10 sets 0x20 in
                    // byte 1; dark pixels leave their bit 0.
                    if (luminance(p) >= 128)
                        converted[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
                    break;
                case 2:
                    converted[size_t(x)] = uint8_t(luminance(p));
                    break;
                case 3:
                    // The lookup relies on the counting pass having read the same rows from the
                    // same copy, so that each colour has an entry.
                    converted[size_t(x)] = quantised.index.at(packRGB(p));
                    break;
                default:
                    std::copy(p, p + 3, &converted[size_t(x) * 3]);
                }
            }
            result->setBits(0, y, width, y + 1, converted.data(), converted.size());
            // Reports after every 64th row and after the last: a height of 100 reports 64 and then
            // 100.
            if (progress && (y % 64 == 63 || y + 1 == height) &&
                progress->updateBar(double(int64_t(y + 1) * 100 / height)))
                return HTOBitmap::kErrCancelled;
        }
        // Handed over only when all rows are written. On the earlier returns the unfinished raster
        // is freed by its unique_ptr.
        m_result = std::move(result);
    } catch (const std::bad_alloc&) {
        return HTOBitmap::kErrNoMemory;
    }
    return HTOBitmap::kDone;
}
