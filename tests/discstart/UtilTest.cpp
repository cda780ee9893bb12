// The launcher's registry and disk utilities and its text helpers.

#include "DiscTestSupport.h"
#include "discstart/DiscSystem.h"
#include "discstart/DiscText.h"
#include "discstart/DiskUtil.h"
#include "discstart/RegistryUtil.h"
#include "ui/forms/AFormError.h"

#include <gtest/gtest.h>

using namespace disctest;

TEST(DiskUtil, AddBackslashAndQuotePath)
{
    // In a quoted path the backslash goes inside the closing quote, and one that is already there
    // is not doubled. An empty path becomes a single backslash.
    const std::pair<std::string, std::string> add[] = {
        {"C:\\dir", "C:\\dir\\"},
        {"C:\\dir\\", "C:\\dir\\"},
        {"\"C:\\my dir\"", "\"C:\\my dir\\\""},
        {"\"C:\\my dir\\\"", "\"C:\\my dir\\\""},
        {"", "\\"},
    };
    for (const auto& [in, out] : add)
        EXPECT_EQ(DiskUtil::AddBackslash(in), out) << in;

    struct Case {
        std::string in;
        int mode;
        std::string out;
    };
    // Mode -1 adds quotes, but leaves a path that opens with a quote as it is, even when the
    // closing one is missing. Mode 0 removes a full pair and leaves an unquoted path alone. Mode 1
    // leaves the half-quoted path unchanged.
    const Case quote[] = {
        {"C:\\a b", -1, "\"C:\\a b\""}, {"\"C:\\a b", -1, "\"C:\\a b"}, {"\"C:\\a b\"", -1, "\"C:\\a b\""},
        {"\"C:\\a b\"", 0, "C:\\a b"},  {"\"C:\\a b", 1, "\"C:\\a b"},  {"C:\\a b", 0, "C:\\a b"},
    };
    for (const Case& c : quote)
        EXPECT_EQ(DiskUtil::QuotePath(c.in, c.mode), c.out) << c.in << " " << c.mode;
}

TEST(DiskUtil, LanguageNamesFromIdsAndLocales)
{
    // The low ten bits of an id hold the main language, so 0x0409 and 0x0809 are both English. The
    // Chinese ids share the low part 0x04 and differ only above it, so they need the whole id to
    // be told apart.
    const std::pair<uint16_t, const char*> names[] = {
        {0x0404, "Chinese Traditional"},
        {0x0804, "Chinese Simplified"},
        {0x0C04, "Chinese Other"},
        {0x0407, "German"},
        {0x0409, "English"},
        {0x0809, "English"},
        {0x040A, "Spanish"},
        {0x040C, "French"},
        {0x0410, "Italian"},
        {0x0411, "Japanese"},
        {0x0412, "Korean"},
        {0x0416, "Portuguese"},
        {0x0413, "Other"} /* Dutch */,
        {0x0000, "Other"},
    };
    for (const auto& [id, name] : names)
        EXPECT_EQ(DiskUtil::GetOsLanguageName(id), name) << std::hex << id;

    // A locale is first turned into an id and then into a name, so both steps are checked
    // together. An encoding after the dot may be present or absent, and "C" and "POSIX" count as
    // English.
    const std::pair<const char*, const char*> locales[] = {
        {"de_DE.UTF-8", "German"},
        {"zh_TW.UTF-8", "Chinese Traditional"},
        {"zh_CN", "Chinese Simplified"},
        {"nl_NL", "Other"},
        {"C", "English"},
        {"POSIX", "English"},
        {"ja_JP.eucJP", "Japanese"},
        {"xx_YY", "Other"},
    };
    for (const auto& [locale, name] : locales)
        EXPECT_EQ(DiskUtil::GetOsLanguageName(discLangIdFromLocale(locale)), name) << locale;
}

TEST(DiskUtil, WindowsFolderEndsInABackslash)
{
    const std::string folder = DiskUtil::GetWindowsFolder();
    // The checks below read characters 1 and 2, so a shorter text has to stop the test here.
    ASSERT_GE(folder.size(), 3u);
    EXPECT_EQ(folder.substr(1, 2), ":\\");
    EXPECT_EQ(folder.back(), '\\');
    // Four bytes cannot hold the folder. The call then returns the size it needs, which callers
    // recognise by its being larger than the buffer they passed.
    char small[4];
    EXPECT_GT(discWindowsDirectory(small, sizeof small), sizeof small)
        << "too small a buffer reports the size";
}

TEST(DiscText, NumbersFollowTheRuntime)
{
    // leadingNumber() reads as far as the text forms a number and ignores the rest, so "  9.5pt"
    // gives 9.5. Text with no number at the start gives 0 rather than an error.
    const std::pair<const char*, double> leading[] = {
        {"12", 12}, {"  9.5pt", 9.5}, {"-3", -3}, {"abc", 0}, {"", 0}, {".5", 0.5}, {"+", 0}, {"7.", 7},
    };
    for (const auto& [text, value] : leading)
        EXPECT_EQ(DiscText::leadingNumber(text), value) << text;

    // The whole text has to be a number here. A half is rounded to the even neighbour, so 2.5
    // gives 2 and 3.5 gives 4.
    const std::pair<const char*, int16_t> ints[] = {
        {" 12 ", 12}, {"2.5", 2}, {"3.5", 4}, {"-1", -1}, {"32767", 32767}};
    for (const auto& [text, value] : ints)
        EXPECT_EQ(DiscText::parseInt16(text), value) << text;
    // "12x" fails although leadingNumber() accepts such text, and so does an empty text.
    for (const char* bad : {"", "x12", "12x", "1 2", "-"})
        EXPECT_THROW(DiscText::parseInt16(bad), AFormError) << bad;
    // The first two lie just outside the range of -32768 to 32767. The error is caught by hand
    // because its number has to be 6, which EXPECT_THROW could not check.
    for (const char* big : {"32768", "-32769", "99999999999"}) {
        try {
            DiscText::parseInt16(big);
            ADD_FAILURE() << big;
        } catch (const AFormError& e) {
            EXPECT_EQ(e.number(), 6) << big;
        }
    }
}

TEST(RegistryUtil, WritesStringsWithOneZeroAndReadsThemBack)
{
    ARegistry::useMemoryHive();
    // The path is given with a closing backslash, yet the key is opened below without one, so both
    // spellings lead to the same key.
    RegistryUtil::SaveRegistryValue("Software\\Corvane\\Install\\", HKEY_CURRENT_USER, "PackageID", "12",
                                    REG_SZ);

    // The value is read back through the registry calls themselves, so the stored bytes are
    // checked without relying on the reading helper.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Corvane\\Install", 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    DWORD type = 0;
    BYTE data[16];
    // On entry size is the room in data, and on return the bytes stored: '1', '2' and one zero, so
    // 3.
    DWORD size = sizeof data;
    ASSERT_EQ(RegQueryValueEx(key, "PackageID", nullptr, &type, data, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), std::string("12\0", 3));

    // A value another program stored without the terminating zero keeps its last character.
    const BYTE bare[] = {'6', '1'};
    // Only the two characters are stored. A reader that cut off the last byte without looking at
    // it would return "6".
    ASSERT_EQ(RegSetValueEx(key, "Bare", 0, REG_SZ, bare, 2), ERROR_SUCCESS);
    const BYTE empty[] = {0};
    ASSERT_EQ(RegSetValueEx(key, "Empty", 0, REG_SZ, empty, 1), ERROR_SUCCESS);
    const BYTE number[] = {0x2A, 0, 0, 0};
    // The bytes 2A 00 00 00 are 42 with the low byte first. As REG_DWORD they read as "42", and
    // the same bytes stored as REG_BINARY are refused.
    ASSERT_EQ(RegSetValueEx(key, "Number", 0, REG_DWORD, number, 4), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, "Blob", 0, REG_BINARY, number, 4), ERROR_SUCCESS);

    // The text starts out filled, so a call that failed to overwrite it would show.
    std::string value = "stale";
    EXPECT_EQ(RegistryUtil::QueryValueData(key, "Bare", value), ERROR_SUCCESS);
    EXPECT_EQ(value, "61");
    EXPECT_EQ(RegistryUtil::QueryValueData(key, "Empty", value), ERROR_SUCCESS);
    EXPECT_EQ(value, "");
    EXPECT_EQ(RegistryUtil::QueryValueData(key, "Number", value), ERROR_SUCCESS);
    EXPECT_EQ(value, "42");
    EXPECT_EQ(RegistryUtil::QueryValueData(key, "Blob", value), -1);
    // The text held "42" before this call, so a refused type also has to clear it. Callers find no
    // old value there after an error.
    EXPECT_EQ(value, "");
    EXPECT_NE(RegistryUtil::QueryValueData(key, "Missing", value), ERROR_SUCCESS);
    EXPECT_EQ(value, "");
    RegCloseKey(key);

    // ReadRegistryValue() returns only text, so a missing value or key looks the same as an empty
    // one.
    const std::pair<std::string, std::string> reads[] = {
        {"PackageID", "12"},
        {"Bare", "61"},
        {"Missing", ""},
        {"Number", "42"},
    };
    for (const auto& [name, expected] : reads)
        EXPECT_EQ(RegistryUtil::ReadRegistryValue("Software\\Corvane\\Install\\", HKEY_CURRENT_USER, name),
                  expected)
            << name;
    EXPECT_EQ(RegistryUtil::ReadRegistryValue("Software\\Nobody", HKEY_CURRENT_USER, "PackageID"), "");

    RegistryUtil::SaveRegistryValue("Software\\T", HKEY_CURRENT_USER, "D", "7", REG_DWORD);
    RegistryUtil::SaveRegistryValue("Software\\T", HKEY_CURRENT_USER, "X", "7", REG_BINARY);
    EXPECT_EQ(RegistryUtil::ReadRegistryValue("Software\\T", HKEY_CURRENT_USER, "D"), "7");
    EXPECT_EQ(RegistryUtil::ReadRegistryValue("Software\\T", HKEY_CURRENT_USER, "X"), "")
        << "other types write nothing";
    // The test's own key counts too, so this check has to follow RegCloseKey().
    EXPECT_EQ(ARegistry::openHandleCount(), 0u) << "every key opened is closed";
}
