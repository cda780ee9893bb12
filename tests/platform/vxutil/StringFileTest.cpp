// Strings, paths, files, times and progress.
#include "vxutil/AException.h"
#include "vxutil/AFile.h"
#include "vxutil/AFilePath.h"
#include "vxutil/AMemFile.h"
#include "vxutil/AProgressReporter.h"
#include "vxutil/AStdioFile.h"
#include "vxutil/AString.h"
#include "vxutil/ATime.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>

namespace
{

TEST(String, SubstringsClampInsteadOfOverrunning)
{
    AString s("Hello, World");
    struct Case {
        AString got;
        const char* expected;
    };
    // The string holds 12 characters, indices 0 to 11. Mid(10, 99) therefore has only the two at
    // 10 and 11 to give, and Mid(50) starts past the end and is empty. A negative start counts as
    // 0 without shortening the count, so Mid(-3, 2) still gives two characters.
    const Case cases[] = {
        {s.Left(5), "Hello"},
        {s.Left(99), "Hello, World"},
        {s.Left(-1), ""},
        {s.Right(5), "World"},
        {s.Right(99), "Hello, World"},
        {s.Mid(7), "World"},
        {s.Mid(7, 2), "Wo"},
        {s.Mid(50), ""},
        {s.Mid(-3, 2), "He"},
        {s.Mid(10, 99), "ld"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected);
    // Reading past the end yields 0 instead of failing.
    EXPECT_EQ(s.GetAt(99), 0);
    EXPECT_EQ(s.Find('o'), 4);
    // The start index is part of the search range, and the result counts from the front of the
    // string, not from that start: the second 'o' is at 8.
    EXPECT_EQ(s.Find('o', 5), 8);
    EXPECT_EQ(s.Find("World"), 7);
    EXPECT_EQ(s.Find('o', 99), -1);
    EXPECT_EQ(s.ReverseFind('o'), 8);
    // The result is the first position holding any of the given characters. The comma at 5
    // matches, and the '!' does not occur at all.
    EXPECT_EQ(s.FindOneOf(",!"), 5);
}

TEST(String, EditingOperations)
{
    AString s("  a-b-c \t\n");
    s.Trim();
    EXPECT_EQ(s, "a-b-c");
    // Inserted text is not searched again; otherwise putting "--" for "-" would never end. The
    // result is the number of replacements, here 2.
    EXPECT_EQ(s.Replace("-", "--"), 2);
    EXPECT_EQ(s, "a--b--c");
    // An empty search text matches nowhere, so the string stays as it is and the count is 0.
    EXPECT_EQ(s.Replace("", "x"), 0);
    s.MakeUpper();
    EXPECT_EQ(s, "A--B--C");
    EXPECT_EQ(s.Remove('-'), 4);
    s.MakeLower();
    EXPECT_EQ(s, "abc");
    // Inserting at 1 turns "abc" into "aXYbc"; deleting one character at 0 then leaves "XYbc".
    s.Insert(1, "XY");
    s.Delete(0, 1);
    EXPECT_EQ(s, "XYbc");
    AString t("xxhixx");
    t.Trim("x");
    EXPECT_EQ(t, "hi");
    EXPECT_EQ(AString("abc").CompareNoCase("ABC"), 0);
    EXPECT_LT(AString("abc").Compare("abd"), 0);
    EXPECT_GT(AString("b").Compare("a"), 0);
    EXPECT_EQ(AString(nullptr), "");
    EXPECT_EQ(AString("abc", 2), "ab");
    EXPECT_EQ(AString('-', 3) + "x" + AString("y"), "---xy");
}

TEST(String, FormattingIgnoresTheProcessLocale)
{
    // Switch the process to a locale with a decimal comma when the system has one.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the text the returned pointer refers to.
    std::string saved = previous ? previous : "C";
    // The second locale is tried only if the first is not installed. With neither, the locale
    // stays as it was and the checks still run, but then they say nothing about a decimal comma.
    bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    AString s;
    s.Format("%.2f|%d|%s", 3.14159, -42, "txt");
    AString d;
    d.LocalDecimalFormat(2.5, 3);
    std::string big(1000, 'q');
    AString longer;
    longer.Format("%s%d", big.c_str(), 7);
    // The locale belongs to the whole process, so it is put back once the formatted texts are
    // made; the checks below only compare the stored results.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(s, "3.14|-42|txt") << (comma ? "with a decimal-comma locale" : "in the C locale");
    EXPECT_EQ(d, "2.500");
    EXPECT_EQ(longer.GetLength(), 1001);

    double v = 0;
    EXPECT_TRUE(vxnum::parseDouble(" 1.25e3 ", v));
    EXPECT_EQ(v, 1250.0);
    EXPECT_FALSE(vxnum::parseDouble("1,5", v));
    // A failed parse leaves the output alone: v still holds the 1250 from the successful call.
    EXPECT_EQ(v, 1250.0);
    EXPECT_EQ(vxnum::formatDouble(0.1), "0.1");
    long long i = 0;
    EXPECT_TRUE(vxnum::parseInt("-17", i));
    EXPECT_EQ(i, -17);
    EXPECT_FALSE(vxnum::parseInt("12abc", i));
}

TEST(FilePath, PartsOfWindowsAndHostPaths)
{
    struct Case {
        const char* path;
        const char* dir;
        const char* name;
        const char* title;
        const char* ext;
    };
    // The directory keeps its closing separator, so directory plus name gives the path back, as
    // title plus extension gives the name. A drive colon ends the directory too, and the extension
    // starts at the last dot, which leaves "a.b" as the title of "a.b.txt".
    const Case cases[] = {
        {"C:\\Work\\Art\\logo.vx", "C:\\Work\\Art\\", "logo.vx", "logo", ".vx"},
        {"/home/u/a.b.txt", "/home/u/", "a.b.txt", "a.b", ".txt"},
        {"C:file", "C:", "file", "file", ""},
        {"plain", "", "plain", "plain", ""},
        {"dir\\", "dir\\", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        AFilePath p(c.path);
        EXPECT_EQ(p.GetDirectory(), c.dir);
        EXPECT_EQ(p.GetFileName(), c.name);
        EXPECT_EQ(p.GetFileTitle(), c.title);
        EXPECT_EQ(p.GetExtension(), c.ext);
    }
    AFilePath p("C:\\Work\\logo.vx");
    p.SetExtension("rfl");
    EXPECT_EQ(p, "C:\\Work\\logo.rfl");
    p.SetFileName("other.txt");
    EXPECT_EQ(p, "C:\\Work\\other.txt");
    // Append adds the missing separator in the style the path already uses: a backslash here, a
    // slash for "/tmp" below.
    AFilePath q("C:\\Work");
    q.Append("Plugins");
    EXPECT_EQ(q, "C:\\Work\\Plugins");
    AFilePath r("/tmp");
    r.Append("x");
    EXPECT_EQ(r, "/tmp/x");
    EXPECT_EQ(AFilePath("a\\b").hostPath(), "a/b");
    AFilePath exe = AFilePath::GetExecutableDir();
    EXPECT_TRUE(exe.exists());
    EXPECT_EQ(exe.str().back(), '/');
}

TEST(FilePath, PlatformHooksMapPathsAndMoveTheProgramFolder)
{
    // The mapper cuts off the three characters "C:\" and would throw on a shorter path, so only
    // such paths may be mapped while it is installed.
    AFilePath::setHostPathMapper([](std::string_view p) { return "/mapped/" + std::string(p.substr(3)); });
    AFilePath::setProgramFolderFunction([] { return std::string("/opt/prog"); });
    std::string mapped = AFilePath("C:\\x").hostPath();
    AFilePath folder = AFilePath::GetExecutableDir();
    // Both hooks are static and would affect later tests, so they are cleared before the results
    // are checked. Null brings the default mapping back, as the last check shows.
    AFilePath::setHostPathMapper(nullptr);
    AFilePath::setProgramFolderFunction(nullptr);
    EXPECT_EQ(mapped, "/mapped/x");
    EXPECT_EQ(folder, "/opt/prog/");
    EXPECT_EQ(AFilePath("C:\\x").hostPath(), "C:/x");
}

class FileTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() /
              ("vxutil-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what a run that ended before TearDown may have left under the same name.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

TEST_F(FileTest, DiskFileWriteSeekReadAndErrors)
{
    std::string path = (dir / "data.bin").string();
    {
        AFile f(path.c_str(), AFile::modeCreate | AFile::modeWrite); // 258: create for writing
        f.Write("abcdef", 6);
        // Overwrites in place: "abcdef" becomes "abXYef", still 6 bytes, and SetLength(5) then
        // cuts it to "abXYe".
        f.Seek(2, AFile::begin);
        f.Write("XY", 2);
        EXPECT_EQ(f.GetLength(), 6u);
        f.SetLength(5);
        f.Close();
    }
    AFile f;
    ASSERT_TRUE(f.Open(path.c_str(), AFile::modeRead));
    // Zero-filled so that the five bytes read end in a terminator for the string comparison.
    char buf[10] = {};
    EXPECT_EQ(f.Read(buf, sizeof buf), 5u);
    EXPECT_STREQ(buf, "abXYe");
    EXPECT_EQ(f.Read(buf, 1), 0u);
    // The position is 5, so moving back 100 would land before the start of the file.
    EXPECT_THROW(f.Seek(-100, AFile::current), AFileException);

    AFileException err;
    AFile missing;
    EXPECT_FALSE(missing.Open((dir / "none").string().c_str(), AFile::modeRead, &err));
    EXPECT_EQ(err.m_cause, AFileException::fileNotFound);
    EXPECT_THROW(AFile((dir / "none").string().c_str(), AFile::modeRead), AFileException);
}

TEST_F(FileTest, StdioFileReadsLinesWithEitherLineEnd)
{
    std::string path = (dir / "lines.txt").string();
    {
        AStdioFile f(path.c_str(), AFile::modeCreate | AFile::modeWrite);
        f.WriteString("first\r\nsecond\n\nlast");
    }
    AStdioFile f(path.c_str(), AFile::modeRead);
    std::vector<std::string> lines;
    AString line;
    // An empty line still counts as read; only the end of the file stops the loop, and a last line
    // without a line end is returned first.
    while (f.ReadString(line))
        lines.push_back(line.str());
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "second", "", "last"}));
}

TEST(MemFile, GrowsSeeksAndDetaches)
{
    AMemFile f;
    f.Write("hello", 5);
    // Seeking past the end is allowed; the next write fills the gap at 5 to 7 with zeros, giving 8
    // + 1 = 9 bytes.
    f.Seek(8, AFile::begin);
    f.Write("!", 1);
    EXPECT_EQ(f.GetLength(), 9u);
    f.SeekToBegin();
    char buf[9];
    EXPECT_EQ(f.Read(buf, 9), 9u);
    EXPECT_EQ(buf[6], 0);
    // A write that starts inside and runs past the end overwrites and grows.
    f.Seek(7, AFile::begin);
    f.Write("abc", 3);
    EXPECT_EQ(f.GetLength(), 10u);
    // The length is given explicitly because the expected text begins with zero bytes, which would
    // otherwise end it at once.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.bytes().data()) + 5, 5), std::string("\0\0abc", 5));
    f.SetLength(9);
    f.Seek(0, AFile::end);
    f.Write("!", 1); // appended at the end again
    // Detach hands over the bytes and leaves the file empty.
    std::vector<uint8_t> bytes = f.Detach();
    ASSERT_EQ(bytes.size(), 10u);
    EXPECT_EQ(bytes[9], '!');
    bytes.resize(9);
    EXPECT_EQ(f.GetLength(), 0u);

    // A fixed buffer (attached without growth) refuses to grow.
    AMemFile fixed;
    fixed.Attach(bytes, 0);
    fixed.Seek(0, AFile::end);
    EXPECT_THROW(fixed.Write("x", 1), AFileException);
    fixed.SeekToBegin();
    fixed.Write("H", 1);
    EXPECT_EQ(fixed.bytes()[0], 'H');
}

TEST(Time, SecondsAndLocalParts)
{
    ATime t(2026, 12, 12, 9, 30, 15);
    EXPECT_EQ(t.GetYear(), 2026);
    EXPECT_EQ(t.GetMonth(), 12);
    EXPECT_EQ(t.GetDay(), 12);
    EXPECT_EQ(t.GetHour(), 9);
    EXPECT_EQ(t.GetMinute(), 30);
    EXPECT_EQ(t.GetSecond(), 15);
    // Days count from 1 for Sunday, so Saturday is 7.
    EXPECT_EQ(t.GetDayOfWeek(), 7); // a Saturday
    EXPECT_EQ((t + 60) - t, 60);
    EXPECT_EQ(t.Format("%Y-%m-%d %H:%M"), "2026-12-12 09:30");
    ATime far(int64_t(1) << 40); // beyond 32 bits
    EXPECT_EQ(far.GetTime(), int64_t(1) << 40);
    EXPECT_LT(t, far);
}

TEST(ProgressReporter, ReportsPercentTextAndCancel)
{
    AProgressReporter r(AProgressReporter::kStyleBar, 1, 0);
    EXPECT_TRUE(r.isRunning());
    r.setPrefix("Saving : ");
    // Values above 100 are clamped. A return of 0 means carry on; anything else means cancelled.
    EXPECT_EQ(r.setProgress(150), 0);
    EXPECT_EQ(r.getPercent(), 100);
    AString text("step");
    EXPECT_EQ(r.setProgress(&text, 20), 0);
    EXPECT_EQ(r.getText(), "step");
    // The request stays in force for each later call until beginProgress clears it.
    r.requestCancel();
    EXPECT_NE(r.setProgress(30), 0);
    EXPECT_NE(r.checkCancel(), 0);
    r.endProgress();
    r.beginProgress(); // a new run starts without the old cancel
    EXPECT_EQ(r.checkCancel(), 0);

    VXSetProgressReporter(&r);
    EXPECT_EQ(VXGetProgressReporter(), &r);
    {
        AProgressReporter temp;
        // This takes the place of r. When temp is destroyed the installed pointer becomes null; it
        // does not go back to r.
        VXSetProgressReporter(&temp);
    }
    EXPECT_EQ(VXGetProgressReporter(), nullptr); // a destroyed reporter is not left installed
}

} // namespace
