/*
 * Drops print files into temporary folders, runs PMScanPrintFileHeader on them and checks its
 * three outcomes together: the returned code, the file's new name, which comes back through the
 * path argument, and the driver settings. Small builders make the input, with padded for print
 * files and settingsFile for binary settings files. Tables cover naming, settings and number
 * parsing, and separate tests cover long titles, pipes, links and names that lead out of the
 * folder. Scans that could block on a pipe go through scanAnswers, which runs them on a thread and
 * frees them if they hang.
 */
#include "quellix/engine/PMPrintFileScan.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// The default of 2000 bytes takes a short header past the 1024-byte mark that the short-file test
// uses. Text that is already long enough comes back unchanged.
std::string padded(const std::string& head, std::size_t size = 2000)
{
    std::string text = head;
    if (text.size() < size)
        text.append(size - text.size(), ' ');
    return text;
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A settings file of 748 bytes: two settings, resolution, copies and the marker.
std::string settingsFile(int16_t first, int16_t second, const char* marker)
{
    // Numbers are stored low byte first whatever the host's order: 72 becomes 48 00 in hex, and -1
    // becomes FF FF.
    std::string bytes(748, '\0');
    auto put = [&](int at, int16_t value) {
        bytes[at] = char(value & 0xFF);
        bytes[at + 1] = char((value >> 8) & 0xFF);
    };
    put(256, first);
    put(258, second);
    put(260, 72);
    put(262, 9);
    // Replaces as many bytes as the marker has, so the size stays at 748. That holds for markers
    // of up to 12 characters, the room left after offset 736; a longer one would make the file
    // grow.
    bytes.replace(736, std::strlen(marker), marker);
    return bytes;
}

// One row of the table: what lies in the folder before the scan, and what the code, the name and
// the four settings must be after it.
struct ScanCase {
    const char* label;
    std::string content;
    std::map<std::string, std::string> others; // files already in the folder
    int result;
    std::string finalName; // "" when the file is gone
    int16_t first, second, resolution, copies;
};

TEST(PrintFileScanTest, HotFolderFilesGetTheirNamesAndSettings)
{
    // The name comes from the last part of the title's path, with its dot replaced:
    // "C:\Work\Sign.vx" gives "Sign_vx.PS".
    const std::string title = "%!PS-Adobe-3.0\r\n%%Title: C:\\Work\\Sign.vx\r\n";
    // The title has 263 characters, of which 252 are kept, so the final "TAIL" must not show up in
    // the name.
    const std::string longTitle = "%%Title: " + std::string(259, 'L') + "TAIL\n";
    // Unmarked settings files have their two settings converted, and resolution and copies come
    // from the print file's keys: stored 1 and 2 become 4 and 4, stored 2 and 0 become 8 and 2. A
    // file with the ".SETFILE." marker is taken as it is, so its 9 copies win over the key's 5.
    // Stored values without a conversion, such as 7 and -1, pass through. A taken name gets "-0",
    // then "-1".
    const ScanCase cases[] = {
        {"titled", padded(title), {}, 0, "Sign_vx.PS", 0, 0, 0, 0},
        {"titled twice", padded(title), {{"Sign_vx.PS", "first"}}, 0, "Sign_vx-0.PS", 0, 0, 0, 0},
        {"titled thrice",
         padded(title),
         {{"Sign_vx.PS", "a"}, {"Sign_vx-0.PS", "b"}},
         0,
         "Sign_vx-1.PS",
         0,
         0,
         0,
         0},
        {"untitled", padded("%!PS\n"), {}, 0, "UNKNOWN.PRT", 0, 0, 0, 0},
        {"odd characters",
         padded("%%Title: a/b.c:d*e\"f?g<h>i|j\n"),
         {},
         0,
         "a_b_c_d_e_f_g_h_i_j.PS",
         0,
         0,
         0,
         0},
        {"empty", "", {}, 10, "", 0, 0, 0, 0},
        {"short", title, {}, 0, "Sign_vx.PS", 0, 0, 0, 0},
        {"named settings, older form",
         padded(title + "%%VextoResolution: \t600\n%%VextoCopies: 3\n%%VextoDriverSettings: job.set\n"),
         {{"job.set", settingsFile(1, 2, "")}},
         1,
         "Sign_vx.PS",
         4,
         4,
         600,
         3},
        {"folder settings, older form",
         padded(title + "%%VextoCopies: 0\n"),
         {{"OTHER.SET", settingsFile(2, 0, "old")}},
         3,
         "Sign_vx.PS",
         8,
         2,
         0,
         0},
        {"settings already current",
         padded(title + "%%VextoCopies: 5\n"),
         {{"A.SET", settingsFile(1, 1, ".SETFILE.")}},
         2,
         "Sign_vx.PS",
         1,
         1,
         72,
         9},
        {"named settings missing",
         padded(title + "%%VextoDriverSettings: gone.set\n"),
         {},
         2,
         "Sign_vx.PS",
         0,
         0,
         0,
         0},
        {"settings values outside the table",
         padded(title),
         {{"B.SET", settingsFile(7, -1, "")}},
         3,
         "Sign_vx.PS",
         7,
         -1,
         0,
         0},
        {"name too long: cut to fit", padded(longTitle), {}, 0, std::string(252, 'L') + ".PS", 0, 0, 0, 0},
    };
    for (const ScanCase& c : cases) {
        // Each case has its own folder, because files left by an earlier one would change both the
        // numbering of names and the settings found.
        vxtest::TempFolder folder("scan");
        for (const auto& [name, bytes] : c.others)
            std::ofstream(folder.file(name), std::ios::binary) << bytes;
        const std::string original = folder.file("PRN123.TMP");
        std::ofstream(original, std::ios::binary) << c.content;

        AString path(original.c_str());
        ADriverSettings settings;
        EXPECT_EQ(PMScanPrintFileHeader(path, settings), c.result) << c.label;
        // The complete listing is compared, so a PRN123.TMP left behind or an extra file fails the
        // case too. For the empty print file nothing is added: it must be gone.
        std::vector<std::string> expected;
        for (const auto& [name, bytes] : c.others)
            expected.push_back(name);
        if (!c.finalName.empty()) {
            expected.push_back(c.finalName);
            EXPECT_EQ(std::string(path.c_str()), folder.file(c.finalName)) << c.label;
            EXPECT_EQ(readAll(folder.file(c.finalName)), c.content) << c.label;
        }
        // Vectors compare position by position, so order matters: "Sign_vx-0.PS" sorts before
        // "Sign_vx.PS" because '-' comes before '.'.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(folder.entries(), expected) << c.label;
        for (const auto& [name, bytes] : c.others) // nothing overwritten
            EXPECT_EQ(readAll(folder.file(name)), bytes) << c.label << " " << name;
        EXPECT_EQ(settings.get(ADriverSettings::kFirstSetting), c.first) << c.label;
        EXPECT_EQ(settings.get(ADriverSettings::kSecondSetting), c.second) << c.label;
        EXPECT_EQ(settings.get(ADriverSettings::kResolution), c.resolution) << c.label;
        EXPECT_EQ(settings.get(ADriverSettings::kCopies), c.copies) << c.label;
    }
}

// A print file shorter than the first block is read for its keys as the same file padded is: it
// gets the same name and the same settings.
TEST(PrintFileScanTest, AShortPrintFileIsReadAsThePaddedOne)
{
    const std::string head = "%!PS-Adobe-3.0\n%%Title: Short job\n%%VextoResolution: 300\n%%VextoCopies: 2\n"
                             "%%VextoDriverSettings: job.set\nshowpage\n";
    // Guards the test's premise: if the header grew to 1024 bytes, the first content would no
    // longer be a short file.
    ASSERT_LT(head.size(), 1024u);
    // The same header runs twice, once as it is and once filled to 2000 bytes, against a single
    // set of expectations.
    for (const std::string& content : {head, padded(head)}) {
        SCOPED_TRACE(content.size());
        vxtest::TempFolder folder("scan");
        std::ofstream(folder.file("job.set"), std::ios::binary) << settingsFile(0, 2, "");
        const std::string file = folder.file("PRN7.TMP");
        std::ofstream(file, std::ios::binary) << content;
        AString path(file.c_str());
        ADriverSettings settings;
        EXPECT_EQ(PMScanPrintFileHeader(path, settings), kScanNamedSettings);
        EXPECT_EQ(std::string(path.c_str()), folder.file("Short job.PS"));
        EXPECT_EQ(readAll(folder.file("Short job.PS")), content);
        // The stored 0 and 2 are converted to 2 and 4. Resolution and copies below are the keys'
        // 300 and 2, not the 72 and 9 that settingsFile writes.
        EXPECT_EQ(settings.get(ADriverSettings::kFirstSetting), 2);
        EXPECT_EQ(settings.get(ADriverSettings::kSecondSetting), 4);
        EXPECT_EQ(settings.get(ADriverSettings::kResolution), 300);
        EXPECT_EQ(settings.get(ADriverSettings::kCopies), 2);
    }
}

// True when `text` is whole UTF-8 (no sequence cut short).
bool wholeUtf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The top bits of the first byte give the length: 0xC3 shifted right by 5 is 6, so two
        // bytes. A continuation byte such as 0xA9 matches no pattern, gets 0 and is rejected as a
        // start.
        const std::size_t length = lead < 0x80         ? 1
                                   : (lead >> 5) == 6  ? 2
                                   : (lead >> 4) == 14 ? 3
                                   : (lead >> 3) == 30 ? 4
                                                       : 0;
        // The second half catches a sequence cut off by the end of the text, and must come before
        // the loop below, which reads up to i + length.
        if (length == 0 || i + length > text.size())
            return false;
        // Each following byte must have 10 as its top two bits: 0xA9 & 0xC0 is 0x80.
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

// A title too long for a file name is cut so that the name, with its number when the name is
// taken, fits the file system's limit, and never inside a character.
TEST(PrintFileScanTest, ALongTitleIsCutSoTheNameFits)
{
    // The single "a" puts every two-byte character at an odd offset, so a plain cut at 252 or 250
    // bytes would split one. The expected cuts are one byte shorter, at 251 and 249.
    std::string accented = "a";
    for (int i = 0; i < 200; ++i)
        accented += "\xC3\xA9"; // e acute
    // The limit is 255 bytes with the ending included: ".PS" leaves 252 for the title and "-0.PS"
    // leaves 250. The lengths 253, 252 and 250 are cut both times, only for the numbered name, and
    // not at all.
    const struct {
        const char* label;
        std::string title;
        std::string first, second;
    } cases[] = {
        {"253 characters", std::string(253, 'T'), std::string(252, 'T') + ".PS",
         std::string(250, 'T') + "-0.PS"},
        {"252 characters", std::string(252, 'U'), std::string(252, 'U') + ".PS",
         std::string(250, 'U') + "-0.PS"},
        {"250 characters", std::string(250, 'V'), std::string(250, 'V') + ".PS",
         std::string(250, 'V') + "-0.PS"},
        {"two-byte characters", accented, accented.substr(0, 251) + ".PS", accented.substr(0, 249) + "-0.PS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        vxtest::TempFolder folder("scan");
        // Both passes share one folder, so the second scan finds the first name taken and has to
        // make the numbered one from the same title.
        for (const std::string& expected : {c.first, c.second}) {
            ASSERT_LE(expected.size(), 255u);
            const std::string file = folder.file("PRN9.TMP");
            std::ofstream(file, std::ios::binary) << padded("%%Title: " + c.title + "\r\n");
            AString path(file.c_str());
            ADriverSettings settings;
            PMScanPrintFileHeader(path, settings);
            const std::string name = std::filesystem::path(path.c_str()).filename().string();
            // Comparing the exact name also shows that no more was cut than necessary.
            EXPECT_EQ(name, expected);
            EXPECT_TRUE(wholeUtf8(name)) << name;
            EXPECT_TRUE(std::filesystem::exists(folder.file(expected)));
        }
        EXPECT_FALSE(std::filesystem::exists(folder.file("PRN9.TMP")));
    }
}

// The title in drop.ps would give another name if it were applied, so an unchanged path shows that
// this file was not renamed.
TEST(PrintFileScanTest, OtherFilesKeepTheirNamesAndMissingOnesGiveZero)
{
    vxtest::TempFolder folder("scan");
    const std::string file = folder.file("drop.ps");
    std::ofstream(file) << padded("%%Title: Name\n");
    AString path(file.c_str());
    ADriverSettings settings;
    EXPECT_EQ(PMScanPrintFileHeader(path, settings), 0);
    EXPECT_EQ(std::string(path.c_str()), file);
    // No file is created under this name, so the scan has to cope with a path that leads nowhere.
    AString missing(folder.file("none.TMP").c_str());
    EXPECT_EQ(PMScanPrintFileHeader(missing, settings), 0);
}

// The number is kept in 16 bits: 65537 is 65536 + 1 and leaves 1. The fourteen nines are expected
// to give 0xE7FF, which is the low 16 bits of eleven nines (0x174876E7FF), so not all digits
// count. Tabs and spaces before the number are skipped, reading stops at the "x" of "12x", and a
// negative number or a key without a colon gives 0.
TEST(PrintFileScanTest, KeyValuesAreBounded)
{
    const struct {
        const char* line;
        int16_t copies;
    } cases[] = {
        {"%%VextoCopies: 3\n", 3},     {"%%VextoCopies: 0\n", 0},
        {"%%VextoCopies: -4\n", 0},    {"%%VextoCopies:\t\t 12x\n", 12},
        {"%%VextoCopies: 65537\n", 1}, {"%%VextoCopies: 99999999999999\n", int16_t(0xE7FF)},
        {"%%VextoCopies\n", 0},
    };
    for (const auto& c : cases) {
        vxtest::TempFolder folder("scan");
        // An unmarked settings file is needed for the copies key to count at all. It holds 9
        // copies itself, so an expected 0 or 3 can only come from the key.
        std::ofstream(folder.file("x.set"), std::ios::binary) << settingsFile(0, 0, "");
        const std::string file = folder.file("J.TMP");
        std::ofstream(file) << padded(std::string(c.line) + "%%VextoDriverSettings: x.set\n");
        AString path(file.c_str());
        ADriverSettings settings;
        EXPECT_EQ(PMScanPrintFileHeader(path, settings), 1) << c.line;
        EXPECT_EQ(settings.get(ADriverSettings::kCopies), c.copies) << c.line;
    }
}

// Scans `path` on a thread; true when the scan came back within a few seconds. A scan stuck in
// the open of a named pipe is released by a writer's open so the test ends.
bool scanAnswers(AString& path, ADriverSettings& settings, int& result, const std::string& pipe)
{
    // The thread writes to the caller's variables by reference, so they may be read only after
    // this function has returned.
    auto scan = std::async(std::launch::async, [&] { result = PMScanPrintFileHeader(path, settings); });
    // Remembers whether the scan finished unaided, before the loop below starts to help it.
    const bool answered = scan.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // Must run until the scan is done, since the future's destructor would otherwise wait for ever
    // on a stuck thread. A non-blocking open for writing fails while nobody reads the pipe and
    // succeeds once the scan is waiting in its own open; closing again then gives the scan an end
    // of file. It repeats because the scan may open the pipe more than once.
    while (scan.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    return answered;
}

// The scan reads only regular files of the hot folder: a named pipe (as the print file or as its
// settings) is not waited on, and a symbolic link is not followed.
TEST(PrintFileScanTest, PipesAndLinksAreNotRead)
{
    vxtest::TempFolder folder("scan");
    const std::string pipe = folder.file("pipe.TMP");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    AString pipePath(pipe.c_str());
    ADriverSettings settings;
    // Starts at a value none of the checks expects, so a result that was never written can't pass.
    int result = -1;
    EXPECT_TRUE(scanAnswers(pipePath, settings, result, pipe)) << "the scan blocked on the pipe";
    EXPECT_EQ(result, kScanNoSettings);

    const std::string settingsPipe = folder.file("fifo.set");
    ASSERT_EQ(::mkfifo(settingsPipe.c_str(), 0600), 0);
    const std::string job = folder.file("JOB.TMP");
    std::ofstream(job, std::ios::binary) << padded("%%Title: Job\n%%VextoDriverSettings: fifo.set\n");
    AString jobPath(job.c_str());
    EXPECT_TRUE(scanAnswers(jobPath, settings, result, settingsPipe)) << "the scan blocked on the settings";
    // A pipe named as the settings file gives the same code as a settings file that doesn't exist
    // in the table above.
    EXPECT_EQ(result, kScanSettingsUnchanged);

    // The link's target is a proper titled print file in a folder of its own, so following the
    // link would show as a rename there or as another code here.
    vxtest::TempFolder outside("scan-out");
    const std::string target = outside.file("far.TMP");
    std::ofstream(target, std::ios::binary) << padded("%%Title: Far\n");
    const std::string link = folder.file("link.TMP");
    std::filesystem::create_symlink(target, link);
    AString linkPath(link.c_str());
    EXPECT_EQ(PMScanPrintFileHeader(linkPath, settings), kScanNoSettings);
    EXPECT_EQ(outside.entries(), std::vector<std::string>{"far.TMP"});
    // One settings object went through all three scans, so this also shows that neither pipe left
    // anything in it.
    EXPECT_EQ(settings.get(ADriverSettings::kFirstSetting), 0);
}

// The settings a print file names come from its own folder: a name with separators or parent
// steps is not read.
TEST(PrintFileScanTest, SettingsNamedOutsideTheFolderAreNotRead)
{
    vxtest::TempFolder root("scan");
    // Two levels deep, so that two parent steps from "hot" arrive at the root, where "outside"
    // lies. The settings file really exists there, so only a refusal to read it explains the
    // unchanged settings.
    std::filesystem::create_directories(root.path() / "x" / "hot");
    std::filesystem::create_directories(root.path() / "outside");
    std::ofstream((root.path() / "outside" / "secret.SET").string(), std::ios::binary)
        << settingsFile(1, 2, "");
    // Backslashes and forward slashes are both tried, as either may separate folders in a name.
    for (const char* name : {"..\\..\\outside\\secret.SET", "../../outside/secret.SET"}) {
        const std::string file = (root.path() / "x" / "hot" / "J.TMP").string();
        std::ofstream(file, std::ios::binary)
            << padded(std::string("%%VextoCopies: 3\n%%VextoDriverSettings: ") + name + "\n");
        AString path(file.c_str());
        ADriverSettings settings;
        EXPECT_EQ(PMScanPrintFileHeader(path, settings), kScanSettingsUnchanged) << name;
        EXPECT_EQ(settings.get(ADriverSettings::kFirstSetting), 0) << name;
        // The key asks for 3 copies, yet 0 remains: keys are applied together with unmarked
        // settings, and none were read.
        EXPECT_EQ(settings.get(ADriverSettings::kCopies), 0) << name;
        // Uses the path as the scan left it, which may no longer be J.TMP, so the second name
        // starts with an empty hot folder.
        std::filesystem::remove(std::string(path.c_str()));
    }
}

// The settings found in the folder are those of its first regular "*.SET" file: a link (to
// settings outside the folder) or a named pipe of that name is passed over with a log line.
TEST(PrintFileScanTest, FolderSettingsComeFromARegularFileOfTheFolder)
{
    vxtest::TempFolder outside("scan-out");
    // Stored 1 and 1 differ from the 2 and 0 of C.SET, so the values read at the end tell which
    // file was used.
    std::ofstream(outside.file("secret.SET"), std::ios::binary) << settingsFile(1, 1, "");
    vxtest::TempFolder folder("scan");
    std::filesystem::create_symlink(outside.file("secret.SET"), folder.file("A.SET"));
    // The names put the link first, the pipe second and the regular file last, so the scan has two
    // entries to pass over.
    ASSERT_EQ(::mkfifo(folder.file("B.SET").c_str(), 0600), 0);
    std::ofstream(folder.file("C.SET"), std::ios::binary) << settingsFile(2, 0, "");
    const std::string file = folder.file("J.TMP");
    std::ofstream(file, std::ios::binary) << padded("%%Title: Job\n%%VextoCopies: 4\n");
    AString path(file.c_str());
    ADriverSettings settings;
    ::testing::internal::CaptureStderr();
    int result = -1;
    EXPECT_TRUE(scanAnswers(path, settings, result, folder.file("B.SET"))) << "the scan blocked on the pipe";
    // The scan's thread has finished by now, as scanAnswers waits for it, so the captured text is
    // complete.
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, kScanFolderSettings);
    // 8 is the converted form of C.SET's stored 2; the link's target holds 1, which converts to 4.
    EXPECT_EQ(settings.get(ADriverSettings::kFirstSetting), 8) << "the settings of C.SET";
    EXPECT_EQ(settings.get(ADriverSettings::kSecondSetting), 2);
    EXPECT_EQ(settings.get(ADriverSettings::kCopies), 4);
    EXPECT_NE(log.find("A.SET"), std::string::npos) << log;
    EXPECT_NE(log.find("B.SET"), std::string::npos) << log;
}

} // namespace
