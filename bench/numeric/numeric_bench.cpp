#include "tavion/ui/ANumericText.h"
#include "vxutil/AUnits.h"

#include "support/BenchRatios.h"

#include <charconv>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{

constexpr int kValues = 1'000'000;

// Lengths in inches between a hundredth of an inch and 40 inches, and some negative ones.
const std::vector<double>& lengths()
{
    static const std::vector<double> values = [] {
        std::mt19937_64 random(44);
        std::uniform_real_distribution<double> magnitude(0.01, 40.0);
        std::vector<double> out(kValues);
        for (double& v : out)
            v = (random() % 8 == 0 ? -1.0 : 1.0) * magnitude(random);
        return out;
    }();
    return values;
}

void BM_FieldFormatAndSave(benchmark::State& state)
{
    AUnits::initialize();
    ANumericDisplay display;
    display.unit = kUnitMillimeters;
    display.hasRuler = true;
    const std::vector<double>& values = lengths();
    std::string text;
    text.reserve(64);
    for (auto _ : state) {
        double sum = 0;
        for (double v : values) {
            formatFigure(text, v, kNumLength, 1, display);
            double back = 0;
            if (saveFigure(text.c_str(), v, kNumLength, display, back) == ANumericSave::kChanged)
                sum += back;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_FieldFormatAndSave)->Unit(benchmark::kMillisecond);

void BM_ToCharsAndFromChars(benchmark::State& state)
{
    AUnits::initialize();
    const double factor = AUnits::factor(kUnitMillimeters);
    const char* symbol = AUnits::symbol(kUnitMillimeters);
    const std::size_t symbolLength = std::strlen(symbol);
    const std::vector<double>& values = lengths();
    char text[64];
    for (auto _ : state) {
        double sum = 0;
        for (double v : values) {
            char* end =
                std::to_chars(text, text + sizeof text - 8, v * factor, std::chars_format::fixed, 1).ptr;
            std::memcpy(end, symbol, symbolLength);
            end += symbolLength;
            *end = '\0';
            double back = 0;
            const auto parsed = std::from_chars(text, end, back);
            if (parsed.ec == std::errc() && static_cast<std::size_t>(end - parsed.ptr) == symbolLength &&
                std::memcmp(parsed.ptr, symbol, symbolLength) == 0)
                sum += back / factor;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ToCharsAndFromChars)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return vxbench::runAndReport(
        argc, argv,
        {{"numeric field format and save / to_chars and from_chars", "BM_FieldFormatAndSave",
          "BM_ToCharsAndFromChars", 3.0, vxbench::Goal::atMost}});
}
