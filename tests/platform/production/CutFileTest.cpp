// Cut files: what the writer lays down is what the reader gives back, record by record, and a
// damaged file is refused with an error instead of being read past its end.

#include "production/CutFile.h"
#include "support/TempFolder.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

ACutFileHeader sampleHeader()
{
    ACutFileHeader h;
    h.jobName = "Sign";
    h.manufacturerName = "Maker";
    h.modelName = "Cutter 60";
    h.placement1 = 1.5;
    h.placement2 = 2.5;
    h.scaledHeight = 3;
    h.scaledWidth = 4;
    h.mediaWidth = 24;
    h.mediaHeight = 48;
    h.copyGap = 0.25;
    h.copies = 3;
    h.cutFlags = 0x101;
    h.cutShort3 = 7;
    return h;
}

TEST(CutFile, WrittenRecordsReadBackWithTheirHeader)
{
    ACutFileWriter w(sampleHeader());
    std::vector<double> contour;
    for (int i = 0; i < 130; ++i) { // more than one record holds
        contour.push_back(i * 0.01);
        contour.push_back(1.0);
    }
    w.AddContour(contour.data(), 130);
    const double curve[8] = {0, 0, 1, 2, 3, 2, 4, 0};
    w.AddBeziers(curve, 1);
    const char text[5] = {'a', 'b', 'c', 'd', 'e'};
    const uint32_t len = 5;
    std::vector<uint8_t> payload(4);
    std::memcpy(payload.data(), &len, 4);
    payload.insert(payload.end(), text, text + 5);
    w.AddRaw(21, 0, payload.data(), payload.size());
    w.AddRaw(7, 0, text, 5); // as long as the last text record
    w.End();
    w.AddLines(contour.data(), 2); // nothing after the end

    const auto& bytes = w.Bytes();
    ASSERT_EQ(bytes.size(), 1732u + (2 + 127 * 16) + (2 + 3 * 16) + (2 + 64) + (2 + 9) + (2 + 5) + 2);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[3], 4);
    EXPECT_EQ(bytes[6] | bytes[7] << 8, 868);

    ACutFileReader r;
    ASSERT_TRUE(r.Load(bytes)) << r.Error();
    EXPECT_EQ(r.Header().jobName, "Sign");
    EXPECT_EQ(r.Header().modelName, "Cutter 60");
    EXPECT_EQ(r.Header().placement2, 2.5);
    EXPECT_EQ(r.Header().scaledWidth, 4);
    EXPECT_EQ(r.Header().copyGap, 0.25);
    EXPECT_EQ(r.Header().copies, 3);
    EXPECT_EQ(r.Header().cutFlags, 0x101u);
    ACutRecord rec;
    ASSERT_EQ(r.Next(rec), 1);
    EXPECT_EQ(rec.kind, kCutLineStart);
    EXPECT_EQ(rec.count, 127);
    EXPECT_EQ(rec.Value(2 * 126), 1.26);
    ASSERT_EQ(r.Next(rec), 1);
    EXPECT_EQ(rec.kind, kCutLineRun); // the long contour goes on
    EXPECT_EQ(rec.count, 3);
    EXPECT_EQ(rec.Value(4), 1.29);
    ASSERT_EQ(r.Next(rec), 1);
    EXPECT_EQ(rec.kind, kCutBezierRun);
    EXPECT_EQ(rec.Value(7), 0.0);
    EXPECT_EQ(rec.Value(5), 2.0);
    ASSERT_EQ(r.Next(rec), 1);
    EXPECT_EQ(rec.kind, 21);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.data), rec.size), "abcde");
    ASSERT_EQ(r.Next(rec), 1);
    EXPECT_EQ(rec.kind, 7);
    EXPECT_EQ(rec.size, 5u);
    EXPECT_EQ(r.Next(rec), 0);
    EXPECT_EQ(r.Next(rec), 0);
    r.Rewind();
    ASSERT_EQ(r.Next(rec), 1);
    EXPECT_EQ(rec.count, 127);
}

TEST(CutFile, OtherKindsAreSkippedByTheirSizes)
{
    ACutFileWriter w(sampleHeader());
    const std::vector<uint8_t> zeros(1000, 0);
    w.AddRaw(9, 0, zeros.data(), 40);
    w.AddRaw(13, 0, zeros.data(), 776);
    w.AddRaw(4, 2, zeros.data(), 80);
    w.AddRaw(34, 1, zeros.data(), 64);
    w.AddRaw(5, 0, zeros.data(), 24);
    w.AddRaw(29, 3, zeros.data(), 3);
    w.AddRaw(33, 0, zeros.data(), 5);
    w.AddRaw(18, 0, nullptr, 0);
    w.AddRaw(40, 9, nullptr, 0); // unknown kinds carry nothing
    const double p[2] = {1, 2};
    w.AddLines(p, 1);
    w.End();
    ACutFileReader r;
    ASSERT_TRUE(r.Load(w.Bytes()));
    ACutRecord rec;
    std::vector<int> kinds;
    while (r.Next(rec) == 1)
        kinds.push_back(rec.kind);
    EXPECT_EQ(kinds, (std::vector<int>{9, 13, 4, 34, 5, 29, 33, 18, 40, 2}));
    EXPECT_EQ(rec.Value(1), 2.0);
    EXPECT_TRUE(r.Error().empty());
}

TEST(CutFile, DamagedFilesAreRefused)
{
    ACutFileWriter w(sampleHeader());
    const double p[4] = {1, 2, 3, 4};
    w.AddContour(p, 2);
    w.End();
    const std::vector<uint8_t> good = w.Bytes();

    ACutFileReader r;
    EXPECT_FALSE(r.Load(std::vector<uint8_t>(good.begin(), good.begin() + 1731)));
    EXPECT_NE(r.Error().find("header"), std::string::npos);

    std::vector<uint8_t> old = good;
    old[4] = 4; // an older header version is converted by the intake, never read here
    EXPECT_FALSE(r.Load(old));

    ACutRecord rec;
    // A record whose count runs past the end of the file.
    std::vector<uint8_t> cut(good.begin(), good.begin() + 1732 + 2 + 20);
    ASSERT_TRUE(r.Load(cut));
    EXPECT_EQ(r.Next(rec), -1);
    EXPECT_NE(r.Error().find("past the end"), std::string::npos);
    // A negative count.
    std::vector<uint8_t> negative = good;
    negative[1733] = 0xF0;
    ASSERT_TRUE(r.Load(negative));
    EXPECT_EQ(r.Next(rec), -1);
    // A text record whose length is larger than the file.
    ACutFileWriter t(sampleHeader());
    const uint32_t huge = 0xFFFFFFF0u;
    t.AddRaw(21, 0, &huge, 4);
    ASSERT_TRUE(r.Load(t.Bytes()));
    EXPECT_EQ(r.Next(rec), -1);
    // A lone kind byte at the end.
    std::vector<uint8_t> lone(good.begin(), good.begin() + 1732);
    lone.push_back(2);
    ASSERT_TRUE(r.Load(lone));
    EXPECT_EQ(r.Next(rec), -1);
}

TEST(CutFile, SavedFilesReplaceTheTargetAndOnlyRegularFilesAreOpened)
{
    vxtest::TempFolder dir("cutfile");
    ACutFileWriter w(sampleHeader());
    w.End();
    ASSERT_TRUE(w.Save(dir.file("a.plt")));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.plt"});
    ACutFileReader r;
    ASSERT_TRUE(r.Open(dir.file("a.plt"))) << r.Error();
    EXPECT_EQ(r.Header().jobName, "Sign");

    std::filesystem::create_symlink(dir.file("a.plt"), dir.file("link.plt"));
    EXPECT_FALSE(r.Open(dir.file("link.plt")));
    ASSERT_EQ(::mkfifo(dir.file("pipe.plt").c_str(), 0600), 0);
    EXPECT_FALSE(r.Open(dir.file("pipe.plt"))); // refused at once, not waited on
    EXPECT_NE(r.Error().find("regular"), std::string::npos);
    EXPECT_FALSE(r.Open(dir.file("missing.plt")));
}

} // namespace
