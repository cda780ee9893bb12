// Reads a density curve from arbitrary bytes. A read either fails with the file error or yields a
// curve inside the loader's bounds whose colorants can all be sampled into finite-sized tables;
// any input ends in bounded time.
#include "quellix/devices/ADensityCurve.h"

#include <cstdint>
#include <vector>

namespace
{

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ADensityCurve curve;
    int status = curve.Load(data, size);
    if (status != kDensityOk) {
        check(status == kDensityFileError);
        return 0;
    }
    int colorants = -1, points = -1;
    curve.GetCounts(&colorants, &points);
    check(colorants >= 0 && colorants <= ADensityCurve::kMaxColorants);
    check(colorants == 0 || (points >= 1 && points <= ADensityCurve::kMaxPoints));
    check(curve.GetMeasurementCount() <= ADensityCurve::kMaxMeasurements);
    check(curve.selectedColorant <= uint32_t(colorants));
    std::vector<float> table(256);
    for (int c = 0; c < colorants; ++c) {
        check(curve.GetColorantName(c) != nullptr);
        curve.Sample(c, int(table.size()), table.data(), c & 1);
    }
    if (points > 0 && points < 1024)
        check(curve.InsertPoints(2) == kDensityOk);
    return 0;
}
