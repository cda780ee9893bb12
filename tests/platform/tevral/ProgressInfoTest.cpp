// Bitmap operations report through the progress information they are given: rising shares up to
// the full scale, a stop asked for by either answer, and nothing asked of a missing one.
#include "tevral/HTOBitmap.h"
#include "tevral/HTOProgressInfo.h"
#include "tevral/TOF_BitmapOp.h"
#include "vxutil/AProgressReporter.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

namespace
{

static_assert(!std::is_copy_constructible_v<HTOProgressInfo>);
static_assert(!std::is_copy_assignable_v<HTOProgressInfo>);

// Keeps the shares it is given and counts the cancel checks; a nonzero answer from either method
// asks the operation to stop.
class RecordingProgress : public HTOProgressInfo
{
  public:
    std::vector<double> shares;
    int cancelChecks = 0;
    int stopAtShare = -1; // the update (by count) that answers "stop"
    bool stopAtCheck = false;

    int updateBar(double percent) override
    {
        shares.push_back(percent);
        // The share is stored before the count is compared, so stopAtShare is zero-based: with 1
        // the first update continues and the second stops. At -1 no update stops.
        return stopAtShare >= 0 && int(shares.size()) > stopAtShare ? 1 : 0;
    }
    int checkCancel() override
    {
        ++cancelChecks;
        return stopAtCheck ? 1 : 0;
    }
};

std::unique_ptr<HTOBitmap> raster(int w, int h)
{
    auto b = std::make_unique<HTOBitmap>();
    HTOBitmapInfo i;
    i.width = w;
    i.height = h;
    i.bitsPerPixel = 24;
    i.colorKind = 4;
    i.colorSubKind = 1;
    // EXPECT is used because ASSERT returns without a value, which a function returning a pointer
    // cannot do.
    EXPECT_EQ(b->createBiBmp(i), HTOBitmap::kDone);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b->setPixelValue(x, y, uint32_t(x * 7 + y) & 0xFFFFFFu);
    return b;
}

TEST(ProgressInfo, StartsAtTheEnginesFullScale)
{
    RecordingProgress progress;
    EXPECT_EQ(progress.getFullScale(), 100.0);
}

TEST(ProgressInfo, AColourModeChangeReportsRisingSharesToTheFullScale)
{
    auto source = raster(5, 200);
    RecordingProgress progress;
    TOF_ChangeColorMode change(2);
    // The operation gets a plain pointer while the test keeps owning the source, which must
    // therefore outlive doAction. The result taken out below is a separate bitmap that the caller
    // must delete.
    ASSERT_EQ(change.appendHTOBitmap(source.get()), 1);
    ASSERT_EQ(change.doAction(&progress), HTOBitmap::kDone);
    EXPECT_EQ(progress.cancelChecks, 1);
    ASSERT_EQ(progress.shares.size(), 4u); // rows 64, 128, 192 and the last
    // 64 of 200 rows are 32 percent; the later reports are 64, 96 and 100.
    EXPECT_EQ(progress.shares.front(), 32.0);
    EXPECT_EQ(progress.shares.back(), 100.0);
    for (size_t i = 1; i < progress.shares.size(); ++i)
        EXPECT_GT(progress.shares[i], progress.shares[i - 1]);
    std::unique_ptr<HTOBitmap> out(change.removeHTOBitmap());
    EXPECT_TRUE(out);
}

TEST(ProgressInfo, EitherAnswerStopsTheOperation)
{
    auto source = raster(5, 200);
    RecordingProgress stopAtUpdate;
    stopAtUpdate.stopAtShare = 1;
    TOF_ChangeColorMode change(2);
    ASSERT_EQ(change.appendHTOBitmap(source.get()), 1);
    EXPECT_EQ(change.doAction(&stopAtUpdate), HTOBitmap::kErrCancelled);
    EXPECT_EQ(stopAtUpdate.shares.size(), 2u);
    // A cancelled run leaves no result to take, but the source stays appended, so the same
    // operation can be run again below.
    EXPECT_EQ(change.removeHTOBitmap(), nullptr);

    RecordingProgress stopAtCheck;
    stopAtCheck.stopAtCheck = true;
    EXPECT_EQ(change.doAction(&stopAtCheck), HTOBitmap::kErrCancelled);
    // The cancel check comes before the first update, so no share is reported.
    EXPECT_TRUE(stopAtCheck.shares.empty());

    // Without progress information the operation runs to its end.
    EXPECT_EQ(change.doAction(nullptr), HTOBitmap::kDone);
}

TEST(ProgressInfo, AReporterShowsWholePercentagesOfAnyShare)
{
    AProgressReporter reporter(AProgressReporter::kStyleBar, 1);
    HTOReporterProgress progress(reporter);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double share;
        int shown;
    } table[] = {{99.9, 99}, {nan, 0}, {-3, 0}, {1e12, 100}, {inf, 100}, {-inf, 0}, {0.5, 0}, {64, 64}};
    // All rows use one reporter, so a smaller share must also replace a larger one, as when 0
    // follows 100.
    for (const auto& row : table) {
        EXPECT_EQ(progress.updateBar(row.share), 0);
        EXPECT_EQ(reporter.getPercent(), row.shown) << row.share;
    }
    EXPECT_EQ(progress.checkCancel(), 0);
}

} // namespace
