#include "tevral/TOF_BitmapOp.h"

#include <new>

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
        if (!target.isCreated())
            return HTOBitmap::kErrBadInfo;
        const uint32_t value = target.valueForColor(m_color.getRed(), m_color.getGreen(), m_color.getBlue());
        const int width = target.info().width, height = target.info().height;
        if (!m_marquee) {
            target.clearBmp(m_color.getRed(), m_color.getGreen(), m_color.getBlue());
            return HTOBitmap::kDone;
        }
        constexpr int kBand = 256;
        std::vector<std::vector<int>> spans;
        for (int top = 0; top < height; top += kBand) {
            const int bottom = std::min(height, top + kBand);
            m_marquee->spans(width, top, bottom, spans);
            for (int y = top; y < bottom; ++y) {
                const auto& row = spans[size_t(y - top)];
                for (size_t i = 0; i + 1 < row.size(); i += 2)
                    for (int x = row[i]; x < row[i + 1]; ++x)
                        target.setPixelValue(x, y, value);
            }
            if (progress && progress->setProgress(short(int64_t(bottom) * 100 / height)))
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
    m_result.reset();
    if (!m_source || !m_source->isCreated())
        return HTOBitmap::kErrBadInfo;
    if (progress && progress->checkCancel())
        return HTOBitmap::kErrCancelled;
    std::unique_ptr<HTOBitmap> copy(m_source->dup());
    if (!copy)
        return HTOBitmap::kErrNoMemory;
    copy->addOperation(makeOperation(std::move(m_marquee)));
    m_result = std::move(copy);
    return HTOBitmap::kDone;
}

HTOBitmap* TOF_BitmapOp::removeHTOBitmap()
{
    return m_result.release();
}

std::unique_ptr<HTOBitmapOperation> TOF_DeleteBmpContent::makeOperation(std::unique_ptr<HTOMarquee> marquee)
{
    return std::make_unique<FillOperation>(m_color, std::move(marquee));
}
