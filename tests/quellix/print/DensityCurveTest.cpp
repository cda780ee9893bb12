// Density files: reading, writing, bounds of damaged files and sampling the curves.
#include "quellix/devices/ADensityCurve.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{

using Bytes = std::vector<uint8_t>;

// Writes a density file field by field, as the file layout describes it.
struct FileBuilder {
    Bytes b;
    // Stores the value least significant byte first by shifting, so the bytes do not depend on the
    // host's byte order. The 64-bit and float writers end here too.
    void i32(int32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    }
    void f64(double v)
    {
        // The bit pattern is copied rather than converted, then written low half first, which
        // gives the little-endian layout of an 8-byte double.
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        i32(int32_t(uint32_t(bits)));
        i32(int32_t(uint32_t(bits >> 32)));
    }
    void f32(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        i32(int32_t(bits));
    }
    void zeros(size_t n) { b.insert(b.end(), n, 0); }
    // The string must not be longer than the field: the padding is an unsigned subtraction, so a
    // longer one would wrap to a huge count. A string that fills the field gets no terminating
    // zero.
    void text(const std::string& s, size_t width)
    {
        b.insert(b.end(), s.begin(), s.end());
        zeros(width - s.size());
    }
};

// One colorant block: a name of at most 32 characters, four doubles kept as they are, and (input,
// output) pairs. A pair of -1, -1 stands for a point that is not set.
struct Colorant {
    std::string name;
    double record[4];
    std::vector<std::pair<float, float>> points;
};

// What build() writes. The defaults give a valid header, so a test changes just the fields it is
// about. The colorant and entry counts in the file come from the vectors and therefore agree with
// the data; a wrong count has to be patched into the bytes afterwards.
struct FileSpec {
    uint32_t version = 0x10001;
    // Also the length of the header in bytes: 384 is the 128-byte form followed by 256 bytes of
    // text, 128 is the plain form with neither date nor text.
    int kind = 384;
    double range[4] = {0, 100, 0, 100};
    uint32_t selected = 1;
    // 0 leaves the whole trailer out of the file, even when entries holds something.
    int trailerState = 1;
    int date[6] = {2026, 3, 14, 15, 9, 26};
    uint32_t tag = 0xC0FFEE;
    std::string text = "press 4, gloss paper";
    std::vector<Colorant> colorants;
    int tableColorants = 2;
    // Written as given, not derived from entries. The reader refuses a negative value or one above
    // the number of entries.
    int filled = 1;
    std::vector<std::array<float, 4>> entries;
};

// Offsets the tests rely on: version at 8, colorant count at 12, kind at 16, the four range
// doubles at 20, selected at 52, trailer state at 56, the date at 60 to 83 and the tag at 84. The
// 40 zeros then bring the header to 128 bytes.
Bytes build(const FileSpec& s)
{
    FileBuilder f;
    f.text("DENA", 4);
    f.i32(-1);
    f.i32(int32_t(s.version));
    f.i32(int32_t(s.colorants.size()));
    f.i32(s.kind);
    for (double r : s.range)
        f.f64(r);
    f.i32(int32_t(s.selected));
    f.i32(s.trailerState);
    for (int d : s.date)
        f.i32(s.kind == 384 ? d : 0);
    f.i32(int32_t(s.tag));
    f.zeros(40);
    if (s.kind == 384)
        f.text(s.text, 256);
    for (size_t c = 0; c < s.colorants.size(); ++c) {
        const Colorant& col = s.colorants[c];
        f.i32(int32_t(col.points.size()));
        f.i32(8);
        f.i32(128);
        // Distance from this block to the next one, 0 in the last. With three points it is 128 + 8
        // * 3 = 152.
        f.i32(c + 1 < s.colorants.size() ? int32_t(128 + 8 * col.points.size()) : 0);
        f.text(col.name, 32);
        for (double r : col.record)
            f.f64(r);
        // Fills the block header up to the 128 bytes announced above: 16 for the four integers, 32
        // for the name, 32 for the doubles and 48 here.
        f.zeros(48);
        for (auto [in, out] : col.points) {
            f.f32(in);
            f.f32(out);
        }
    }
    // The trailer is a 128-byte head (three integers and 116 zeros) followed by 16 bytes for each
    // entry.
    if (s.trailerState != 0) {
        f.i32(s.tableColorants);
        f.i32(int32_t(s.entries.size()));
        f.i32(s.filled);
        f.zeros(116);
        for (const auto& e : s.entries)
            for (float v : e)
                f.f32(v);
    }
    return f.b;
}

// The valid file most tests start from. Both colorants have three points, and the middle one of
// Magenta is unset, so loading has to carry the -1 marker through. The 22 entries differ in their
// first value, which shows whether an index reaches the right one. The whole file is 384 + 2 * 152
// + 128 + 22 * 16 = 1168 bytes.
FileSpec twoColorants()
{
    FileSpec s;
    s.colorants = {{"Cyan", {0.1, 0.9, 2.0, 3.0}, {{0, 0}, {40, 30}, {100, 100}}},
                   {"Magenta", {0, 1, 0, 1}, {{0, 0}, {-1, -1}, {100, 90}}}};
    for (int i = 0; i < 22; ++i)
        s.entries.push_back({float(i), 0.5f, -2.0f, 1e6f});
    return s;
}

class DensityCurveTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The process id and test name keep tests that run at the same time apart; some of them
        // count the files in this folder.
        dir = fs::temp_directory_path() / ("vx-density-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run with the same process id may have left.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string write(const std::string& name, const Bytes& bytes)
    {
        std::string path = (dir / name).string();
        // The stream is a temporary, so it is closed at the end of this statement and the file is
        // complete before its path is used. An existing file of that name is truncated.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    static Bytes read(const std::string& path)
    {
        // A file that cannot be opened reads as empty, so a comparison with expected bytes fails
        // rather than passes.
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // The save stamps the date: compare everything else.
    static Bytes withoutDate(Bytes b)
    {
        // The date is six 4-byte integers from offset 60. Shorter data is returned unchanged, so
        // the fill cannot run past its end.
        if (b.size() >= 84)
            std::fill(b.begin() + 60, b.begin() + 84, 0);
        return b;
    }

    fs::path dir;
};

TEST_F(DensityCurveTest, FileBuiltFromTheLayoutDecodes)
{
    FileSpec spec = twoColorants();
    std::string path = write("two.den", build(spec));
    ADensityCurve curve;
    ASSERT_EQ(curve.Load(path.c_str()), kDensityOk);

    int colorants = 0, points = 0;
    curve.GetCounts(&colorants, &points);
    EXPECT_EQ(colorants, 2);
    EXPECT_EQ(points, 3);
    EXPECT_STREQ(curve.GetColorantName(0), "Cyan");
    EXPECT_STREQ(curve.GetColorantName(1), "Magenta");
    double record[4];
    ASSERT_EQ(curve.GetColorantRecord(0, record), kDensityOk);
    EXPECT_EQ(record[0], 0.1);
    EXPECT_EQ(record[3], 3.0);
    float in = 0, out = 0;
    curve.GetPoint(0, 1, &in, &out);
    EXPECT_EQ(in, 40.0f);
    EXPECT_EQ(out, 30.0f);
    curve.GetPoint(1, 1, &in, &out);
    // The unset marker comes back as stored; loading does not replace it with an interpolated
    // point.
    EXPECT_EQ(in, -1.0f);
    EXPECT_STREQ(curve.text, "press 4, gloss paper");
    EXPECT_EQ(curve.tag, 0xC0FFEEu);
    EXPECT_EQ(curve.selectedColorant, 1u);
    EXPECT_EQ(curve.version, 0x10001u);
    EXPECT_FALSE(curve.modified);
    int y, mo, d, h, mi, sec;
    curve.GetDate(&y, &mo, &d, &h, &mi, &sec);
    EXPECT_EQ(y * 10000 + mo * 100 + d, 20260314);
    EXPECT_EQ(h * 10000 + mi * 100 + sec, 150926);
    EXPECT_EQ(curve.GetMeasurementCount(), 22);
    float entry[4];
    ASSERT_EQ(curve.GetMeasurement(21, entry), kDensityOk);
    EXPECT_EQ(entry[0], 21.0f);
    EXPECT_EQ(entry[3], 1e6f);
    // 22 entries have the indexes 0 to 21, so this is the first one out of range.
    EXPECT_EQ(curve.GetMeasurement(22, entry), kDensityBadArgument);
    // The tag pointer is optional: the check gives the same answer without it.
    EXPECT_EQ(uint32_t(1), uint32_t(ADensityCheckFile(path.c_str(), nullptr)));
    uint32_t tag = 0;
    EXPECT_EQ(ADensityCheckFile(path.c_str(), &tag), 1);
    EXPECT_EQ(tag, 0xC0FFEEu);
}

TEST_F(DensityCurveTest, BothKindsAndVersionsReloadToTheSameBytes)
{
    for (uint32_t version : {0x10000u, 0x10001u}) {
        for (int kind : {128, 384}) {
            SCOPED_TRACE(::testing::Message() << "version " << version << " kind " << kind);
            FileSpec spec = twoColorants();
            spec.version = version;
            spec.kind = kind;
            std::string original = write("orig.den", build(spec));
            ADensityCurve curve;
            ASSERT_EQ(curve.Load(original.c_str()), kDensityOk);
            std::string saved = (dir / "saved.den").string();
            ASSERT_EQ(curve.Save(saved.c_str()), kDensityOk);

            // A plain header comes back dated, with an empty text: what the file would be if
            // written in the dated form from the start.
            FileSpec expected = spec;
            expected.kind = 384;
            if (kind == 128)
                expected.text.clear();
            EXPECT_EQ(withoutDate(read(saved)), withoutDate(build(expected)));

            ADensityCurve again;
            ASSERT_EQ(again.Load(saved.c_str()), kDensityOk);
            EXPECT_EQ(again.version, version);
            std::string resaved = (dir / "resaved.den").string();
            ASSERT_EQ(again.Save(resaved.c_str()), kDensityOk);
            // Saving what was just saved must change nothing but the date, so repeated load and
            // save cycles do not drift.
            EXPECT_EQ(withoutDate(read(resaved)), withoutDate(read(saved)));
        }
    }
}

TEST_F(DensityCurveTest, FiveColorantsLoadAsFour)
{
    FileSpec spec = twoColorants();
    spec.colorants = {};
    for (const char* name : {"Cyan", "Magenta", "Yellow", "Black", "Extra"})
        spec.colorants.push_back({name, {0, 1, 0, 1}, {{0, 0}, {50, 60}, {100, 100}}});
    // No trailer is written, which leaves the colorant limit as the one unusual thing about this
    // file.
    spec.trailerState = 0;
    spec.selected = 4;
    ADensityCurve curve;
    ASSERT_EQ(curve.Load(write("five.den", build(spec)).c_str()), kDensityOk);
    int colorants = 0;
    curve.GetCounts(&colorants, nullptr);
    EXPECT_EQ(colorants, 4);
    EXPECT_STREQ(curve.GetColorantName(3), "Black");
    EXPECT_EQ(curve.GetColorantName(4), nullptr);
    // The selected value is kept as it stands in the file, although the fifth colorant was
    // dropped.
    EXPECT_EQ(curve.selectedColorant, 4u);
}

TEST_F(DensityCurveTest, DamagedFilesFailWithFileError)
{
    const Bytes good = build(twoColorants());
    // Overwrites one 32-bit field in a copy of the good file, so each such case differs from a
    // file that loads in a single field.
    auto patched = [&](size_t at, int32_t value) {
        Bytes b = good;
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(uint32_t(value) >> (8 * i));
        return b;
    };
    // The first block starts after the header and text, at 384. Two blocks of 128 + 24 bytes
    // follow, which puts the trailer at 384 + 304 = 688.
    const size_t firstRecord = 128 + 256;
    const size_t trailer = firstRecord + 2 * (128 + 3 * 8);
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // The cuts fall inside each part in turn: 60 bytes into a block header, 140 bytes into a block
    // (in the middle of its second point), 64 bytes into the trailer head, and one byte before the
    // end. The huge counts overflow 32-bit sizes: 0x40000000 entries of 16 bytes are 2^34 bytes,
    // which would wrap to 0 and seem to fit. 23 is one more than the 22 entries present.
    std::vector<Case> cases = {
        {"empty", {}},
        {"short header", Bytes(good.begin(), good.begin() + 100)},
        {"short text block", Bytes(good.begin(), good.begin() + 200)},
        {"short record", Bytes(good.begin(), good.begin() + long(firstRecord) + 60)},
        {"short points", Bytes(good.begin(), good.begin() + long(firstRecord) + 140)},
        {"short trailer", Bytes(good.begin(), good.begin() + long(trailer) + 64)},
        {"short entries", Bytes(good.begin(), good.end() - 1)},
        {"magic", patched(0, 0x414E4544 + 1)},
        {"marker", patched(4, 0)},
        {"version", patched(8, 0x10002)},
        {"negative colorants", patched(12, -1)},
        {"too many colorants", patched(12, 1000000)},
        {"more colorants than blocks", patched(12, 3)},
        {"point size", patched(firstRecord + 4, 7)},
        {"no points", patched(firstRecord, 0)},
        {"negative points", patched(firstRecord, -5)},
        {"more points than written", patched(firstRecord, 4)},
        {"huge points", patched(firstRecord, 0x7FFFFFFF)},
        {"negative entries", patched(trailer + 4, -1)},
        {"huge entries", patched(trailer + 4, 0x40000000)},
        {"entries beyond the file", patched(trailer + 4, 23)},
        {"filled above entries", patched(trailer + 8, 23)},
        {"negative filled", patched(trailer + 8, -1)},
        {"negative table colorants", patched(trailer, -3)},
        {"trailer but none follows", patched(56, 1)},
    };
    // The patch of the last case writes the 1 that is already there; this cut is what damages it.
    // The header announces a trailer and the file ends where that would begin.
    cases.back().bytes.resize(trailer);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ADensityCurve curve;
        EXPECT_EQ(curve.Load(write("bad.den", c.bytes).c_str()), kDensityFileError);
        // The same bytes from memory must be refused as well. In the empty case the size is 0 and
        // the pointer may be null.
        EXPECT_EQ(curve.Load(c.bytes.data(), c.bytes.size()), kDensityFileError);
    }
    ADensityCurve curve;
    EXPECT_EQ(curve.Load((dir / "missing.den").c_str()), kDensityFileError);
    // A folder is refused as a missing file is.
    EXPECT_EQ(curve.Load(dir.c_str()), kDensityFileError);
    EXPECT_EQ(ADensityCheckFile(write("bad.den", patched(8, 0x20000)).c_str(), nullptr), 0);
}

TEST_F(DensityCurveTest, LinksAreNotFollowed)
{
    std::string target = write("real.den", build(twoColorants()));
    fs::create_symlink(target, dir / "link.den");
    ADensityCurve curve;
    EXPECT_EQ(curve.Load((dir / "link.den").c_str()), kDensityFileError);
}

TEST_F(DensityCurveTest, DescriptorZeroIsAValidFile)
{
    std::string path = write("two.den", build(twoColorants()));
    // open() returns the lowest free descriptor, so with standard input closed the density file
    // gets 0. A test for "descriptor > 0" would take that for a failure. The copy made here lets
    // standard input be put back before the results are checked.
    int saved = ::dup(0);
    ASSERT_GE(saved, 0);
    ::close(0);
    ADensityCurve curve;
    int status = curve.Load(path.c_str());
    int check = ADensityCheckFile(path.c_str(), nullptr);
    ::dup2(saved, 0);
    ::close(saved);
    EXPECT_EQ(status, kDensityOk);
    EXPECT_EQ(check, 1);
}

TEST_F(DensityCurveTest, SaveReplacesTheWholeFile)
{
    // The old file is much longer than the new one, so bytes left over from it would show in the
    // size.
    std::string path = write("curve.den", Bytes(100000, 0xAB));
    ADensityCurve curve;
    ASSERT_EQ(curve.Allocate(1, 2), kDensityOk);
    ASSERT_EQ(curve.Save(path.c_str()), kDensityOk);
    // Header, text, one block header and two points of 8 bytes: 528 bytes, with no trailer since
    // no measurement was set.
    EXPECT_EQ(fs::file_size(path), 128u + 256u + 128u + 16u);
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    EXPECT_EQ(curve.Save((dir / "no" / "such.den").c_str()), kDensityFileError);
}

TEST_F(DensityCurveTest, FailedSaveLeavesTheOldFileWhole)
{
    const Bytes old = build(twoColorants());
    std::string path = write("curve.den", old);
    ADensityCurve curve;
    // 4 * 4000 points of 8 bytes are 128000 bytes, about twice the limit set below, so the save is
    // bound to fail part way.
    ASSERT_EQ(curve.Allocate(4, 4000), kDensityOk);

    // Writes beyond 64 KiB fail in this process for the length of the save.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Exceeding the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
    // write fail with an error that Save can report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Just the soft limit is lowered: an unprivileged process could not raise the hard limit
    // again.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    int status = curve.Save(path.c_str());
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(status, kDensityFileError);
    EXPECT_EQ(read(path), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// Samples of a known natural spline through (0, 0), (50, 25), (100, 100): its second derivative
// at the middle point is 0.03.
TEST_F(DensityCurveTest, SamplesMatchTheSplineTable)
{
    ADensityCurve curve;
    ASSERT_EQ(curve.Allocate(1, 3), kDensityOk);
    // Only the middle point is set; the expected values rest on Allocate having put the ends at
    // (0, 0) and (100, 100).
    curve.SetPoint(0, 1, 50, 25);
    float values[5];
    curve.Sample(0, 5, values, 0);
    // At input 25 the chord gives 12.5 and the spline lies 0.03 * 50 * 50 / 16 = 4.6875 below it,
    // hence 7.8125. At 75 it is 62.5 - 4.6875 = 57.8125.
    const float plain[5] = {0.0f, 7.8125f, 25.0f, 57.8125f, 100.0f};
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(values[k], plain[k], 1e-4) << k;

    // The last argument both reverses the order and takes the complement: values[1] is 100 -
    // 57.8125 = 42.1875, and the result still rises from 0 to 100.
    curve.Sample(0, 5, values, 1);
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(values[4 - k], 100.0f - plain[k], 1e-4) << k;

    // The second pair scales the results by 255 / 100, so the middle sample of 25 becomes 63.75.
    curve.SetOutputRange(0, 1, 0, 255);
    curve.Sample(0, 5, values, 0);
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(values[k], plain[k] * 2.55f, 1e-3) << k;

    // A single sample has no step, and dividing the range by count - 1 would divide by zero. The
    // expected value is the complement of the curve's start: 255 - 0.
    curve.Sample(0, 1, values, 1);
    EXPECT_NEAR(values[0], 255.0f, 1e-4);

    // Beyond the ends the curve continues straight.
    curve.SetOutputRange(0, 100, 0, 100);
    // The slope at the end is that of the last chord, 1.5, plus 50 * 0.03 / 6 = 0.25. Ten units
    // further on at 1.75 gives 117.5.
    EXPECT_NEAR(curve.Evaluate(0, 110), 100 + 10 * (75.0 / 50 + 50 * 0.03 / 6), 1e-9);
}

// The five points are the three of the spline table out of order, two of them twice. Unsorted they
// would give negative intervals, and a repeated input an interval of zero width to divide by.
TEST_F(DensityCurveTest, UnsortedAndRepeatedPointsGiveTheSameCurve)
{
    ADensityCurve curve;
    ASSERT_EQ(curve.Allocate(1, 5), kDensityOk);
    curve.SetPoint(0, 0, 100, 100);
    curve.SetPoint(0, 1, 50, 25);
    curve.SetPoint(0, 2, 0, 0);
    curve.SetPoint(0, 3, 50, 25);
    curve.SetPoint(0, 4, 100, 100);
    float values[5];
    curve.Sample(0, 5, values, 0);
    const float plain[5] = {0.0f, 7.8125f, 25.0f, 57.8125f, 100.0f};
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(values[k], plain[k], 1e-4) << k;
}

// For the second colorant the inputs are valid numbers and just the outputs are -1, so a negative
// output is enough to make a point unusable.
TEST_F(DensityCurveTest, UnsetAndUnusablePointsKeepALine)
{
    ADensityCurve curve;
    ASSERT_EQ(curve.Allocate(2, 6), kDensityOk);
    // Inner points unset: a straight line through the ends.
    EXPECT_NEAR(curve.Evaluate(0, 37.5), 37.5, 1e-9);
    // No usable point at all: the identity.
    for (int k = 0; k < 6; ++k)
        curve.SetPoint(1, k, float(k), -1.0f);
    EXPECT_NEAR(curve.Evaluate(1, 42.0), 42.0, 1e-9);
    // Equal ends of a range count as a span of 1.
    curve.SetRanges(5, 5, 7, 7);
    EXPECT_TRUE(std::isfinite(curve.Evaluate(0, 6.0)));
}

TEST_F(DensityCurveTest, InsertPointsKeepsEveryPointNameAndMeasurement)
{
    ADensityCurve curve;
    ASSERT_EQ(curve.Allocate(2, 3), kDensityOk);
    curve.SetColorantName(1, "Yellow");
    curve.SetPoint(1, 1, 40, 30);
    curve.SetPoint(1, 2, 100, 80);
    const float entry[4] = {1, 2, 3, 4};
    curve.SetMeasurement(5, entry);
    EXPECT_EQ(curve.InsertPoints(1), kDensityBadArgument);
    // The argument is the number of steps each interval is split into, so 1 would add nothing and
    // is refused. Three points have two intervals: 2 * 3 + 1 = 7 points, and old point k moves to
    // 3 * k. The points between, such as 4, start unset.
    ASSERT_EQ(curve.InsertPoints(3), kDensityOk);
    int points = 0;
    curve.GetCounts(nullptr, &points);
    ASSERT_EQ(points, 7);
    float in, out;
    curve.GetPoint(1, 6, &in, &out);
    EXPECT_EQ(in, 100.0f);
    EXPECT_EQ(out, 80.0f);
    curve.GetPoint(1, 3, &in, &out);
    EXPECT_EQ(in, 40.0f);
    EXPECT_EQ(out, 30.0f);
    curve.GetPoint(1, 4, &in, &out);
    EXPECT_EQ(in, -1.0f);
    EXPECT_STREQ(curve.GetColorantName(1), "Yellow");
    float got[4];
    curve.GetMeasurement(5, got);
    EXPECT_EQ(got[3], 4.0f);
}

TEST_F(DensityCurveTest, ColorantNamesKeepTheirTerminator)
{
    ADensityCurve curve;
    ASSERT_EQ(curve.Allocate(2, 2), kDensityOk);
    std::string longName(300, 'x');
    ASSERT_EQ(curve.SetColorantName(0, longName.c_str()), kDensityOk);
    // In memory a name has room for 256 characters with its terminator, so 300 are cut to 255 and
    // the call still succeeds.
    EXPECT_EQ(std::strlen(curve.GetColorantName(0)), 255u);
    EXPECT_EQ(curve.GetColorantName(1)[0], '\0');
    EXPECT_EQ(curve.SetColorantName(2, "Black"), kDensityBadArgument);
    EXPECT_EQ(curve.SetColorantName(-1, "Black"), kDensityBadArgument);

    // The file keeps 32 characters of it; a name of exactly 32 has no terminator there.
    std::string path = (dir / "names.den").string();
    ASSERT_EQ(curve.Save(path.c_str()), kDensityOk);
    ADensityCurve back;
    ASSERT_EQ(back.Load(path.c_str()), kDensityOk);
    EXPECT_EQ(std::string(back.GetColorantName(0)), std::string(32, 'x'));
}

TEST_F(DensityCurveTest, DatesAreCheckedButKept)
{
    ADensityCurve a, b;
    // An impossible date is reported through the status but stored all the same, so a caller that
    // ignores the status keeps the bad month.
    EXPECT_EQ(a.SetDate(2026, 13, 1, 0, 0, 0), kDensityBadDate);
    int month = 0;
    a.GetDate(nullptr, &month, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(month, 13);
    char text[128];
    // No date has been set on b yet, and formatting refuses that too.
    EXPECT_EQ(b.FormatDate(text, 1), kDensityBadDate);
    EXPECT_EQ(b.SetDate(2026, 12, 31, 23, 59, 59), kDensityOk);
    EXPECT_EQ(b.FormatDate(text, 1), kDensityOk);
    EXPECT_NE(std::string(text).find("2026"), std::string::npos);
    // The fields are compared as stored, without a validity check: month 13 of 2026 counts as
    // later than 31 December.
    EXPECT_EQ(a.CompareDate(b), 1);
    EXPECT_EQ(b.CompareDate(a), -1);
    a.CopyFrom(b);
    EXPECT_EQ(a.CompareDate(b), 0);
}

} // namespace
