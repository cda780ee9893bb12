// A million lengths formatted as a numeric field shows them (millimetres, one decimal, with the
// unit) and read back as the field saves them, against std::to_chars and std::from_chars doing the
// same text and the same parse. Both sides run alternated in pairs after one uncounted pair, and
// before the runs every value's text and read-back value of both sides are compared.
#include "tavion/ui/ANumericText.h"
#include "vxutil/AUnits.h"

#include "support/BenchRatios.h"

#include <charconv>
#include <cmath>
#include <cstdio>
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

ANumericDisplay fieldDisplay()
{
    ANumericDisplay display;
    display.unit = kUnitMillimeters;
    display.hasRuler = true;
    return display;
}

// Ours: the field's text of a value and the value read back from it (NaN: not read).
double oursOne(const ANumericDisplay& display, double v, std::string& text)
{
    formatFigure(text, v, kNumLength, 1, display);
    double back = 0;
    return saveFigure(text.c_str(), v, kNumLength, display, back) == ANumericSave::kChanged ? back : NAN;
}

// The reference: the same text by to_chars and the symbol, parsed back by from_chars.
struct Bare {
    double factor = AUnits::factor(kUnitMillimeters);
    const char* symbol = AUnits::symbol(kUnitMillimeters);
    std::size_t symbolLength = std::strlen(symbol);

    double one(double v, char (&text)[64], char*& end) const
    {
        end = std::to_chars(text, text + sizeof text - 8, v * factor, std::chars_format::fixed, 1).ptr;
        std::memcpy(end, symbol, symbolLength);
        end += symbolLength;
        *end = '\0';
        double back = 0;
        const auto parsed = std::from_chars(text, end, back);
        if (parsed.ec == std::errc() && static_cast<std::size_t>(end - parsed.ptr) == symbolLength &&
            std::memcmp(parsed.ptr, symbol, symbolLength) == 0)
            return back / factor;
        return NAN;
    }
};

double runOurs()
{
    const ANumericDisplay display = fieldDisplay();
    std::string text;
    text.reserve(64);
    double sum = 0;
    for (double v : lengths())
        sum += oursOne(display, v, text);
    return sum;
}

double runBare()
{
    const Bare bare;
    char text[64];
    char* end = nullptr;
    double sum = 0;
    for (double v : lengths())
        sum += bare.one(v, text, end);
    return sum;
}

// Every value's text and read-back value agree on both sides; the first difference otherwise.
std::string compareOutputs()
{
    const ANumericDisplay display = fieldDisplay();
    const Bare bare;
    std::string ours;
    char text[64];
    char* end = nullptr;
    for (double v : lengths()) {
        const double a = oursOne(display, v, ours);
        const double b = bare.one(v, text, end);
        if (ours != std::string(text, end) || !(std::fabs(a - b) <= 1e-12 * std::fabs(b)))
            return "for " + std::to_string(v) + " in: ours \"" + ours + "\" -> " + std::to_string(a) +
                   ", to_chars \"" + std::string(text, end) + "\" -> " + std::to_string(b);
    }
    return {};
}

void BM_NumericPaired(benchmark::State& state)
{
    AUnits::initialize();
    const std::string difference = compareOutputs();
    if (!difference.empty()) {
        state.SkipWithError(("the texts differ " + difference).c_str());
        return;
    }
    vxbench::PairedRuns runs;
    double oursSum = 0, bareSum = 0;
    const auto ours = [&] { benchmark::DoNotOptimize(oursSum = runOurs()); };
    const auto bare = [&] { benchmark::DoNotOptimize(bareSum = runBare()); };
    runs.WarmUp(ours, bare);
    for (auto _ : state) {
        runs.Pair(ours, bare);
        state.SetIterationTime(runs.Last());
    }
    runs.Report(state, "numeric field format and save / to_chars and from_chars", 3.0, vxbench::Goal::atMost);
}
BENCHMARK(BM_NumericPaired)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(11);

} // namespace

int main(int argc, char** argv)
{
    // BM_NumericPaired records its figure itself.
    return vxbench::runAndReport(argc, argv, {});
}
