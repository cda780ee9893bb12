// The swap plan a message class makes of its swap table gives the bytes the table gives field by
// field, whatever the table: merged runs, gaps, strides, other widths, overlaps, too many runs.
#include "comm/AMsgCodec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{

struct PlanCase {
    std::string name;
    std::vector<AMsgField> fields;
    size_t runs; // runs of the plan (0: swapped field by field)
};

std::vector<PlanCase> Cases()
{
    std::vector<AMsgField> many;
    for (uint32_t i = 0; i < 2 * AMsgSwapPlan::kMaxRuns; ++i)
        many.push_back({i * 16, static_cast<uint16_t>(i % 2 ? 4 : 8), 1, 0});
    // Small tables are swapped by their fields' offsets, larger ones by runs: both sides of the
    // limit, tables of every width in any order, and fields beyond the first 64 KiB.
    std::vector<AMsgField> spread;
    for (uint32_t i = 0; i < AMsgSwapPlan::kMaxRuns; ++i)
        spread.push_back({static_cast<uint32_t>((AMsgSwapPlan::kMaxRuns - 1 - i) * 24),
                          static_cast<uint16_t>(i % 3 == 0   ? 2
                                                : i % 3 == 1 ? 8
                                                             : 4),
                          1, 0});
    return {
        {"TwentyFourFields", {{0, 4, 24, 8}}, 1},
        {"TwentyFiveFields", {{0, 4, 25, 8}}, 1},
        {"EveryWidthInAnyOrder", spread, AMsgSwapPlan::kMaxRuns},
        {"FieldsBeyond64KiB", {{0, 8}, {65532, 4}, {70000, 2, 2}}, 3},
        {"Empty", {}, 0},
        {"ThreeNeighbours", {{0, 4, 1}, {4, 4, 1}, {8, 4, 1}}, 1},
        {"SingleThenList", {{0, 4}, {388, 4, 6}}, 2},
        {"SinglesWithGap", {{0, 4}, {580, 4}, {1160, 4}}, 1},
        {"ListsOfOneStride", {{8, 8, 3, 12}, {44, 8, 2, 12}}, 1},
        {"ListsOfOtherStrides", {{8, 8, 3, 12}, {44, 8, 2, 16}}, 2},
        {"WidthsMixed", {{0, 2, 3}, {6, 4, 2}, {14, 8, 1}, {22, 2}}, 4},
        // Packed 32-bit fields go two at a time: odd and even runs, spaced ones left single.
        {"WordPairsOddEvenAndSpaced", {{0, 4, 5}, {40, 4, 4, 8}, {80, 4, 2}, {96, 8}}, 4},
        {"OddWidths", {{0, 3, 2}, {6, 1, 1}, {7, 5, 1}}, 3},
        {"EmptyFieldSkipped", {{0, 4}, {4, 4, 0}, {4, 4}}, 1},
        {"Overlapping", {{0, 4}, {2, 4}}, 0},
        {"StrideBelowWidth", {{0, 4, 3, 2}}, 0},
        {"ManyRuns", many, 0},
    };
}

class SwapPlan : public ::testing::TestWithParam<PlanCase>
{
};

TEST_P(SwapPlan, GivesTheBytesOfTheTable)
{
    const PlanCase& c = GetParam();
    const size_t size = vxFieldsEnd(c.fields.data(), c.fields.size()) + 7;
    std::vector<uint8_t> wire(size);
    for (size_t i = 0; i < size; ++i)
        wire[i] = static_cast<uint8_t>(i * 37 + 11);

    std::vector<uint8_t> expected = wire;
    vxSwapFields(expected.data(), c.fields.data(), c.fields.size());

    const AMsgSwapPlan plan(c.fields.data(), c.fields.size());
    EXPECT_EQ(plan.RunCount(), c.runs);
    // From the received bytes into their copy, and in place.
    std::vector<uint8_t> copy = wire;
    plan.Apply(copy.data(), wire.data());
    EXPECT_EQ(copy, expected);
    std::vector<uint8_t> inPlace = wire;
    plan.Apply(inPlace.data(), inPlace.data());
    EXPECT_EQ(inPlace, expected);
}

INSTANTIATE_TEST_SUITE_P(Tables, SwapPlan, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<PlanCase>& info) { return info.param.name; });

} // namespace

namespace
{

// A table of nothing but packed 32-bit fields from the first byte is known as such (a body of
// those words is then swapped whole, without a copy first); any other table is not.
TEST(SwapPlanWords, OnlyPackedWordsFromTheFirstByteCount)
{
    const struct {
        const char* name;
        std::vector<AMsgField> fields;
        uint32_t words;
    } cases[] = {
        {"ThreeNeighbours", {{0, 4, 1}, {4, 4, 1}, {8, 4, 1}}, 3},
        {"OneList", {{0, 4, 5}}, 5},
        {"FromTheSecondWord", {{4, 4, 3}}, 0},
        {"Strided", {{0, 4, 3, 8}}, 0},
        {"WordsThenAShort", {{0, 4, 2}, {8, 2}}, 0},
        {"Doubles", {{0, 8, 2}}, 0},
        {"Overlapping", {{0, 4}, {2, 4}}, 0},
        {"Empty", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AMsgSwapPlan plan(c.fields.data(), c.fields.size());
        EXPECT_EQ(plan.LeadingWords(), c.words);
    }
    // Swapping the words whole gives the bytes of the table field by field.
    std::vector<uint8_t> wire(20);
    for (size_t i = 0; i < wire.size(); ++i)
        wire[i] = static_cast<uint8_t>(i * 37 + 11);
    const AMsgField five[] = {{0, 4, 5}};
    std::vector<uint8_t> expected = wire;
    vxSwapFields(expected.data(), five);
    std::vector<uint8_t> swapped(wire.size());
    vxSwapWords<5>(swapped.data(), wire.data());
    EXPECT_EQ(swapped, expected);
}

} // namespace
