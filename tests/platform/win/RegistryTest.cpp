// The registry calls over a memory hive and a hive file: the size-query protocol, typed values,
// case-insensitive names, access checks, deletion and enumeration, persistence through the hive
// file, and rejection of damaged hive files.

#include "support/TempFolder.h"
#include "win/ARegHive.h"
#include "win/WinRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>

using vxtest::TempFolder;

namespace
{

// The copy runs over the string's full length, so zeros inside the text are kept and none is added
// at the end.
std::vector<BYTE> bytesOf(const std::string& s)
{
    return std::vector<BYTE>(s.begin(), s.end());
}

// A REG_SZ image: the text and its terminating zero.
std::vector<BYTE> sz(const std::string& text)
{
    std::vector<BYTE> out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

// The string form the callers write: the text with its terminating zero.
LONG setString(HKEY key, const char* name, const std::string& text)
{
    // The extra byte is the zero that c_str() supplies, so "2" is stored as two bytes. The
    // expected values are built with sz() for the same reason.
    return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>(text.size() + 1));
}

// When the size query fails, rc holds its error and data stays empty, so a caller that compares
// only the data still sees a mismatch.
struct Query {
    LONG rc;
    DWORD type = 0;
    std::vector<BYTE> data;
};

// Reads a value the way callers do: size first, then the data.
Query query(HKEY key, const char* name)
{
    Query q;
    DWORD size = 0;
    // A null data pointer asks for the type and the size alone.
    q.rc = RegQueryValueEx(key, name, nullptr, &q.type, nullptr, &size);
    if (q.rc != ERROR_SUCCESS)
        return q;
    q.data.resize(size);
    // The size goes in as the capacity and comes back as the number of bytes. For an empty value
    // data() may be null, which makes this a second size query that succeeds as well.
    q.rc = RegQueryValueEx(key, name, nullptr, &q.type, q.data.data(), &size);
    q.data.resize(size);
    return q;
}

// The hive sits behind static functions and is shared by the whole process. Switching to a memory
// hive before and after each test keeps keys, and a hive file chosen by one test, away from the
// next.
class Registry : public ::testing::Test
{
  protected:
    void SetUp() override { ARegistry::useMemoryHive(); }
    void TearDown() override { ARegistry::useMemoryHive(); }

    // Opens the key or creates it with the missing levels above it. A failure is recorded but does
    // not stop the test, because a function that returns a value cannot use ASSERT. The caller
    // owns the handle and has to close it; several tests end by expecting no open handles.
    HKEY create(HKEY parent, const char* path, REGSAM access = KEY_ALL_ACCESS, DWORD* disposition = nullptr)
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyEx(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key,
                                 disposition),
                  ERROR_SUCCESS)
            << path;
        return key;
    }
};

} // namespace

TEST_F(Registry, ValuesRoundTripByteForByteWithTheirTypes)
{
    HKEY key = create(HKEY_CURRENT_USER, "Software\\Corvane\\Install\\");
    // The value is stored as its bytes lie in memory, 78 56 34 12 on a little-endian host, and the
    // registry must not reorder them.
    const DWORD number = 0x12345678;
    struct Case {
        const char* name;
        DWORD type;
        std::vector<BYTE> data;
    };
    // The type must not change the data: "NoTerminator" stays three bytes although it is a REG_SZ.
    // The list needs its explicit length of 6, since a string made from the bare literal would end
    // at the first zero.
    const Case cases[] = {
        {"PackageID", REG_SZ, sz("12")},
        {"Empty", REG_SZ, sz("")},
        {"NoTerminator", REG_SZ, bytesOf("abc")},
        {"Flags", REG_DWORD,
         std::vector<BYTE>(reinterpret_cast<const BYTE*>(&number),
                           reinterpret_cast<const BYTE*>(&number) + 4)},
        {"Blob", REG_BINARY, {0, 1, 2, 0xFF, 0, 0x80}},
        {"EmptyBlob", REG_BINARY, {}},
        {"List", REG_MULTI_SZ, bytesOf(std::string("a\0bc\0\0", 6))},
        {"", REG_SZ, sz("default value")},
    };
    // All values are written before the first is read, so a write that disturbed an earlier value
    // would show up below.
    for (const auto& c : cases)
        ASSERT_EQ(RegSetValueEx(key, c.name, 0, c.type, c.data.data(), static_cast<DWORD>(c.data.size())),
                  ERROR_SUCCESS);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Query q = query(key, c.name);
        ASSERT_EQ(q.rc, ERROR_SUCCESS);
        EXPECT_EQ(q.type, c.type);
        EXPECT_EQ(q.data, c.data);
    }
    // The default value answers to a null name as well.
    EXPECT_EQ(query(key, nullptr).data, sz("default value"));
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // Handles are counted, not keys: the key and its values still exist, and the predefined root
    // used to reach them does not count.
    EXPECT_EQ(ARegistry::openHandleCount(), 0u);
}

TEST_F(Registry, SizeQueryProtocol)
{
    HKEY key = create(HKEY_CURRENT_USER, "Software\\Test");
    ASSERT_EQ(setString(key, "Name", "hello"), ERROR_SUCCESS); // 6 bytes with the zero

    DWORD type = 0;
    DWORD size = 0;
    // Without a buffer the call succeeds although it delivers no data; it reports the type and the
    // size needed.
    EXPECT_EQ(RegQueryValueEx(key, "Name", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(type, REG_SZ);

    struct Case {
        DWORD bufferSize;
        LONG rc;
        DWORD sizeAfter;
    };
    // The text has five characters but its zero counts too, so a buffer of 5 is one short. A call
    // that fails this way still reports 6, which lets the caller enlarge the buffer and try again.
    const Case cases[] = {
        {0, ERROR_MORE_DATA, 6}, {5, ERROR_MORE_DATA, 6}, {6, ERROR_SUCCESS, 6}, {128, ERROR_SUCCESS, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bufferSize);
        char buffer[128];
        // The marker shows whether a refused call wrote part of the value.
        std::memset(buffer, '#', sizeof buffer);
        // The size is both input and output, so it has to be set again in each round; otherwise
        // the 6 from the round before would be taken as the capacity.
        size = c.bufferSize;
        EXPECT_EQ(RegQueryValueEx(key, "Name", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size),
                  c.rc);
        EXPECT_EQ(size, c.sizeAfter);
        if (c.rc == ERROR_SUCCESS)
            EXPECT_STREQ(buffer, "hello");
        else
            EXPECT_EQ(buffer[0], '#'); // nothing written into a buffer that is too small
    }

    BYTE buffer[8];
    // A buffer without a size is refused, because the call could not know how much fits.
    EXPECT_EQ(RegQueryValueEx(key, "Name", nullptr, nullptr, buffer, nullptr), ERROR_INVALID_PARAMETER);
    DWORD reserved = 0;
    // The reserved argument must be null. A pointer is refused even when the number behind it is
    // zero.
    EXPECT_EQ(RegQueryValueEx(key, "Name", &reserved, nullptr, nullptr, &size), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueEx(key, "Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // Existence check without any output.
    EXPECT_EQ(RegQueryValueEx(key, "Name", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST_F(Registry, NamesCompareWithoutCaseAndKeepTheirSpelling)
{
    DWORD disposition = 0;
    HKEY key = create(HKEY_CURRENT_USER, "Software\\Vexto\\Preferences", KEY_ALL_ACCESS, &disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    ASSERT_EQ(setString(key, "DefName", "Ann"), ERROR_SUCCESS);
    // The second write replaces the data but not the name, so the enumeration below finds a single
    // value that is still spelled "DefName".
    ASSERT_EQ(setString(key, "DEFNAME", "Bob"), ERROR_SUCCESS); // same value

    HKEY again = create(HKEY_CURRENT_USER, "SOFTWARE\\vexto\\PREFERENCES", KEY_ALL_ACCESS, &disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    EXPECT_EQ(query(again, "defname").data, sz("Bob"));

    char name[64];
    // The length goes in as the room including the zero, here 64, and comes back as the characters
    // without it, here 7. It has to be reset before the next call.
    DWORD length = sizeof name;
    ASSERT_EQ(RegEnumValue(again, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, "DefName");
    EXPECT_EQ(length, 7u);
    length = sizeof name;
    // Running out of items at index 1 proves that the write under the other spelling added no
    // second value.
    EXPECT_EQ(RegEnumValue(again, 1, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

    HKEY software = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "software", 0, KEY_READ, &software), ERROR_SUCCESS);
    length = sizeof name;
    // The key was last opened in lower case, yet the enumeration returns the spelling used when it
    // was created.
    ASSERT_EQ(RegEnumKeyEx(software, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, "Vexto");
    RegCloseKey(software);
    RegCloseKey(again);
    RegCloseKey(key);
}

TEST_F(Registry, OpenCreateAndPathRules)
{
    struct Case {
        const char* path;
        LONG createRc;
    };
    const Case cases[] = {
        {"A\\B\\C", ERROR_SUCCESS},  {"A\\B\\C\\", ERROR_SUCCESS}, // one trailing backslash is ignored
        {"\\A", ERROR_BAD_PATHNAME}, {"A\\\\B", ERROR_BAD_PATHNAME},
        {"\\", ERROR_BAD_PATHNAME},  {"A\\B\\\\", ERROR_BAD_PATHNAME},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        HKEY key = nullptr;
        EXPECT_EQ(
            RegCreateKeyEx(HKEY_CURRENT_USER, c.path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            c.createRc);
        if (c.createRc == ERROR_SUCCESS) {
            ASSERT_NE(key, nullptr);
            RegCloseKey(key);
        } else {
            EXPECT_EQ(key, nullptr);
        }
    }
    // A key name may have at most 255 characters, so this one is a single character too long.
    const std::string tooLong(256, 'k');
    // The handle starts out non-null, so the check below proves that a failed call clears it.
    HKEY key = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, tooLong.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                             nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(key, nullptr);

    // Open does not create; a missing key leaves a null handle.
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "A\\X", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
    // The roots are separate trees.
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "A", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    // An empty sub-key opens the key itself, as a new handle.
    HKEY a = nullptr;
    HKEY self = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "A", 0, KEY_ALL_ACCESS, &a), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyEx(a, "", 0, KEY_ALL_ACCESS, &self), ERROR_SUCCESS);
    // Both handles refer to one key, yet each is separate and needs its own close.
    EXPECT_NE(a, self);
    // A value set through one handle must be visible through the other, since they share the key
    // and hold no copies.
    ASSERT_EQ(setString(self, "V", "x"), ERROR_SUCCESS);
    EXPECT_EQ(query(a, "V").rc, ERROR_SUCCESS);
    RegCloseKey(self);
    RegCloseKey(a);
    EXPECT_EQ(ARegistry::openHandleCount(), 0u);
}

TEST_F(Registry, HandlesAreChecked)
{
    HKEY key = create(HKEY_CURRENT_USER, "K");
    // The closed value is kept and used again in the loop. Every open and create in there fails,
    // so no new handle is issued that could happen to equal it.
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // A closed handle, and one never issued, are refused by every call.
    for (HKEY bad : {key, reinterpret_cast<HKEY>(0x12345)}) {
        DWORD size = 0;
        EXPECT_EQ(RegCloseKey(bad), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegQueryValueEx(bad, "v", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
        EXPECT_EQ(setString(bad, "v", "x"), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegDeleteValue(bad, "v"), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegDeleteKey(bad, "v"), ERROR_INVALID_HANDLE);
        HKEY out = nullptr;
        // The empty sub-key would open the key itself, so the parent handle has to be checked
        // before the path is looked at.
        EXPECT_EQ(RegOpenKeyEx(bad, "", 0, KEY_READ, &out), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegCreateKeyEx(bad, "x", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr),
                  ERROR_INVALID_HANDLE);
    }
    // Predefined keys are always open.
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
    // Closing a predefined key reports success but changes nothing, which the open through
    // HKEY_CURRENT_USER just below confirms.
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    HKEY out = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "K", 0, KEY_READ, &out), ERROR_SUCCESS);
    RegCloseKey(out);
}

// The rights belong to the handle, not to the key: four handles to the same key are open together,
// and each is held to the mask it was opened with.
TEST_F(Registry, AccessMaskIsEnforced)
{
    HKEY writer = create(HKEY_CURRENT_USER, "Acc");
    ASSERT_EQ(setString(writer, "v", "x"), ERROR_SUCCESS);

    HKEY reader = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Acc", 0, KEY_READ, &reader), ERROR_SUCCESS);
    EXPECT_EQ(query(reader, "v").rc, ERROR_SUCCESS);
    // KEY_READ covers querying and enumerating but neither setting values nor creating sub-keys,
    // so these three calls fail while the query above succeeds.
    EXPECT_EQ(setString(reader, "v", "y"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValue(reader, "v"), ERROR_ACCESS_DENIED);
    HKEY child = nullptr;
    EXPECT_EQ(RegCreateKeyEx(reader, "New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
              ERROR_ACCESS_DENIED);

    HKEY setOnly = nullptr;
    // The right to write does not bring the right to read: with KEY_SET_VALUE alone, both the
    // query and the enumeration are refused.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Acc", 0, KEY_SET_VALUE, &setOnly), ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueEx(setOnly, "v", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
    char name[16];
    DWORD length = sizeof name;
    EXPECT_EQ(RegEnumKeyEx(setOnly, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_ACCESS_DENIED);

    // Mask 63, as the installer opens its keys, allows reading and writing.
    HKEY both = create(HKEY_CURRENT_USER, "Acc", 63);
    // 63 is 0x3F, the low six bits of the mask. They include querying and setting values, so one
    // handle can do both.
    EXPECT_EQ(setString(both, "v", "z"), ERROR_SUCCESS);
    EXPECT_EQ(query(both, "v").data, sz("z"));
    for (HKEY k : {writer, reader, setOnly, both})
        RegCloseKey(k);
}

TEST_F(Registry, DeleteValuesAndKeys)
{
    HKEY prefs = create(HKEY_CURRENT_USER, "App\\Preferences");
    ASSERT_EQ(setString(prefs, "One", "1"), ERROR_SUCCESS);
    // Deleting finds the value under another spelling, and the second attempt then reports that it
    // is gone.
    EXPECT_EQ(RegDeleteValue(prefs, "ONE"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValue(prefs, "One"), ERROR_FILE_NOT_FOUND);
    // This value stays in the key, so the later deletion of "preferences" shows that values alone
    // do not stand in the way.
    ASSERT_EQ(setString(prefs, "Two", "2"), ERROR_SUCCESS);

    HKEY app = create(HKEY_CURRENT_USER, "App");
    HKEY nested = create(HKEY_CURRENT_USER, "App\\Nested\\Deeper");
    // A key with sub-keys is not deleted; a key with only values is.
    EXPECT_EQ(RegDeleteKey(app, "Nested"), ERROR_ACCESS_DENIED);
    // The deepest key goes first, which then makes "Nested" deletable. An open handle to it does
    // not prevent the deletion.
    EXPECT_EQ(RegDeleteKey(app, "Nested\\Deeper"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKey(app, "Nested"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKey(app, "preferences"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKey(app, "Preferences"), ERROR_FILE_NOT_FOUND);
    // An empty or null name is refused, so a missing argument cannot delete the key behind the
    // handle.
    EXPECT_EQ(RegDeleteKey(app, ""), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegDeleteKey(app, nullptr), ERROR_INVALID_PARAMETER);

    // Handles to deleted keys report it instead of reaching another key.
    DWORD size = 0;
    // The handle itself is still open, so the error differs from the one for a bad handle. It can
    // and must still be closed, which succeeds below.
    EXPECT_EQ(RegQueryValueEx(prefs, "Two", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(setString(prefs, "Two", "x"), ERROR_KEY_DELETED);
    EXPECT_EQ(setString(nested, "x", "x"), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(prefs), ERROR_SUCCESS);
    RegCloseKey(nested);
    RegCloseKey(app);
}

TEST_F(Registry, EnumerationProtocol)
{
    HKEY lanman = create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Network\\LanMan");
    // The shares are made out of order on purpose, since sub-keys are expected back sorted by name
    // and not in the order of creation.
    for (const char* share : {"zeta", "Alpha", "beta"})
        RegCloseKey(create(lanman, share));

    std::vector<std::string> names;
    // The loop has no bound of its own: it ends at ERROR_NO_MORE_ITEMS, and any other error leaves
    // the test through the ASSERT.
    for (DWORD i = 0;; ++i) {
        char name[256];
        // Both lengths are set inside the loop because each call overwrites them with the length
        // of what it returned.
        DWORD length = sizeof name;
        char keyClass[8];
        DWORD classLength = sizeof keyClass;
        FILETIME time{1, 1};
        const LONG rc = RegEnumKeyEx(lanman, i, name, &length, nullptr, keyClass, &classLength, &time);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(rc, ERROR_SUCCESS);
        EXPECT_EQ(length, std::strlen(name));
        // The keys were created with a null class, so the class comes back with length zero.
        EXPECT_EQ(classLength, 0u);
        names.emplace_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "zeta"}));

    char small[5];
    DWORD length = sizeof small; // "Alpha" needs 6 with the zero
    EXPECT_EQ(RegEnumKeyEx(lanman, 0, small, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

    // Values enumerate in the order they were first set, with the data protocol of queries.
    HKEY share = create(lanman, "ALPHA");
    const DWORD flags = 0x102;
    ASSERT_EQ(RegSetValueEx(share, "Flags", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&flags), 4),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(share, "Parm1enc", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
    // Four bytes are the text without its zero. The registry adds none, so the size listed below
    // is 4 and not 5.
    ASSERT_EQ(RegSetValueEx(share, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>("C:\\X"), 4),
              ERROR_SUCCESS);
    const char* expected[] = {"Flags", "Parm1enc", "Path"};
    const DWORD sizes[] = {4, 0, 4};
    for (DWORD i = 0; i < 3; ++i) {
        char name[32];
        DWORD nameLength = sizeof name;
        DWORD type = 0;
        // One byte is too small for the first and the third value but enough for the empty one.
        // That covers both outcomes in a single loop, and the size needed is reported either way.
        BYTE data[1];
        DWORD dataSize = sizeof data;
        EXPECT_EQ(RegEnumValue(share, i, name, &nameLength, nullptr, &type, data, &dataSize),
                  sizes[i] > 1 ? ERROR_MORE_DATA : ERROR_SUCCESS);
        EXPECT_EQ(dataSize, sizes[i]);
        // The name length is restored first because the call above has used it as output.
        nameLength = sizeof name;
        // With no data buffer the same entry succeeds and reports its size, just as a query does.
        // The name is compared only after this successful call.
        EXPECT_EQ(RegEnumValue(share, i, name, &nameLength, nullptr, &type, nullptr, &dataSize),
                  ERROR_SUCCESS);
        EXPECT_STREQ(name, expected[i]);
    }
    // Null data is accepted only with a size of zero, as for "Parm1enc" above; with a size of 3
    // there is nothing to read the bytes from.
    EXPECT_EQ(RegSetValueEx(share, "Bad", 0, REG_BINARY, nullptr, 3), ERROR_INVALID_PARAMETER);
    RegCloseKey(share);
    RegCloseKey(lanman);
}

// Four threads open, write and close at the same time, each on a key of its own, so they compete
// for the shared tree and the handle table but never for one value.
TEST_F(Registry, ThreadsShareTheHiveSafely)
{
    HKEY key = create(HKEY_CURRENT_USER, "Threads");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value, because the loop variable moves on while the
        // thread runs.
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                HKEY k = nullptr;
                const std::string path = "Threads\\T" + std::to_string(t);
                // A thread that fails just stops. The check after the join notices, since its key
                // is then missing or does not hold the last number.
                if (RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                   &k, nullptr) != ERROR_SUCCESS)
                    return;
                const DWORD v = static_cast<DWORD>(i);
                RegSetValueEx(k, "n", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
                RegCloseKey(k);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 4; ++t) {
        HKEY k = nullptr;
        ASSERT_EQ(RegOpenKeyEx(key, ("T" + std::to_string(t)).c_str(), 0, KEY_READ, &k), ERROR_SUCCESS);
        DWORD v = 0;
        DWORD size = 4;
        EXPECT_EQ(RegQueryValueEx(k, "n", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size),
                  ERROR_SUCCESS);
        // The counter runs from 0 to 199, so the last write of each thread must be what remains.
        EXPECT_EQ(v, 199u);
        RegCloseKey(k);
    }
    RegCloseKey(key);
    EXPECT_EQ(ARegistry::openHandleCount(), 0u);
}

// ---- the hive file ----

namespace
{

// A missing file reads as an empty string, not as an error, so callers cannot tell it from an
// empty file.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The old content is replaced as a whole. The temporary stream closes at the end of the statement,
// so a rename that follows moves a complete file.
void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Skipping names that start with a dot also drops the entries for the folder itself and its
// parent. The result is sorted because readdir promises no order, and a folder that cannot be
// opened gives an empty list.
std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir))
            if (e->d_name[0] != '.')
                names.emplace_back(e->d_name);
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Returns the bytes of a small valid hive file with nested keys, two roots, and string and binary
// values. Tests use it as another process's file or damage a copy of it.
std::string sampleHive()
{
    ARegHive hive;
    auto& install = hive.root(ARegHive::CurrentUser).subKey("Software").subKey("Corvane").subKey("Install");
    install.setValue("PackageID", REG_SZ, sz("12"));
    install.subKey("12").setValue("APP_NAME", REG_SZ, sz("Vexto"));
    hive.root(ARegHive::LocalMachine).subKey("Software").setValue("Blob", REG_BINARY, {1, 2, 3});
    const auto bytes = hive.serialize();
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

TEST_F(Registry, HiveFilePersistsEveryChange)
{
    TempFolder dir;
    const std::string path = dir.file("user/registry.hive"); // folder created on the first write
    ARegistry::useHiveFile(path);
    // A hive file that does not exist yet is a normal start and not a load error.
    EXPECT_EQ(ARegistry::loadError(), "");
    HKEY key = create(HKEY_CURRENT_USER, "Software\\Corvane\\Install\\12\\Install\\LIST");
    ASSERT_EQ(setString(key, "NUM", "2"), ERROR_SUCCESS);
    const DWORD number = 7;
    ASSERT_EQ(RegSetValueEx(key, "Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4),
              ERROR_SUCCESS);
    RegCloseKey(key);

    // Read back through a fresh load of the file, as the next process would.
    ARegistry::useMemoryHive();
    ARegistry::useHiveFile(path);
    EXPECT_EQ(ARegistry::loadError(), "");
    HKEY again = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "software\\corvane\\install\\12\\install\\list", 0, 63, &again),
              ERROR_SUCCESS);
    // The path was written in mixed case and is opened in lower case, so the lookup must ignore
    // case after a load as well.
    EXPECT_EQ(query(again, "NUM").data, sz("2"));
    EXPECT_EQ(query(again, "Count").type, REG_DWORD);
    ASSERT_EQ(RegDeleteValue(again, "NUM"), ERROR_SUCCESS);
    RegCloseKey(again);

    // The close above gave up the last open handle, which is a point where the hive is written, so
    // the file must already show the deletion.
    const std::string saved = readFile(path);
    const auto parsed = ARegHive::parse(reinterpret_cast<const BYTE*>(saved.data()), saved.size());
    const ARegHive::Key* list = parsed.root(ARegHive::CurrentUser).findSubKey("Software");
    // Once a part is missing, the pointer stays null for the rest of the walk, and the single
    // check below covers every level. "Install" stands twice because the path contains it twice.
    for (const char* part : {"Corvane", "Install", "12", "Install", "LIST"})
        list = list ? list->findSubKey(part) : nullptr;
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->findValue("NUM"), nullptr);
    ASSERT_NE(list->findValue("Count"), nullptr);
    // Nothing but the hive and its lock file may remain, so a temporary file left by the write
    // would be noticed.
    EXPECT_EQ(filesIn(dir.file("user")), (std::vector<std::string>{"registry.hive", "registry.hive.lock"}));
}

TEST_F(Registry, ChangesOfAnotherProcessArePickedUp)
{
    TempFolder dir;
    const std::string path = dir.file("registry.hive");
    ARegistry::useHiveFile(path);
    HKEY key = create(HKEY_CURRENT_USER, "Software");
    ASSERT_EQ(setString(key, "Mine", "1"), ERROR_SUCCESS);

    // With the change flushed, nothing is pending here. A pending change would be kept over the
    // other process's file and the first check below would fail.
    ASSERT_EQ(RegFlushKey(key), ERROR_SUCCESS);

    // Another process replaces the file with its own content.
    writeFile(path + ".new", sampleHive());
    // The rename swaps the complete file in one step, so a reader finds either the old content or
    // the new and never half of it.
    ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);

    // The handle was opened before the file was replaced. It must now reach the key "Software" of
    // the new content, where "Mine" does not exist.
    EXPECT_EQ(query(key, "Mine").rc, ERROR_FILE_NOT_FOUND);
    HKEY install = nullptr;
    ASSERT_EQ(RegOpenKeyEx(key, "Corvane\\Install", 0, KEY_ALL_ACCESS, &install), ERROR_SUCCESS);
    EXPECT_EQ(query(install, "PackageID").data, sz("12"));
    // A change made now keeps the other process's content.
    ASSERT_EQ(setString(install, "LangUserOS", "English"), ERROR_SUCCESS);
    const std::string saved = readFile(path);
    const auto parsed = ARegHive::parse(reinterpret_cast<const BYTE*>(saved.data()), saved.size());
    EXPECT_NE(parsed.root(ARegHive::LocalMachine).findSubKey("software")->findValue("Blob"), nullptr);
    RegCloseKey(install);
    RegCloseKey(key);
}

TEST_F(Registry, DamagedHiveFileIsKeptAsideAndRegistryStartsEmpty)
{
    const std::string good = sampleHive();
    struct Case {
        const char* name;
        std::string bytes;
    };
    // One bit changes past the header while the length stays the same, so the size check alone
    // cannot notice it.
    std::string flipped = good;
    flipped[good.size() / 2] ^= 0x01;
    std::string badMagic = good;
    badMagic[0] = 'W';
    // The header is 16 bytes: the mark, the payload size and the checksum. The rows cut the file
    // before, right after and just short of the full payload, add a byte beyond the declared size,
    // or change content in place.
    const Case cases[] = {
        {"empty", ""},
        {"header only", good.substr(0, 16)},
        {"truncated", good.substr(0, good.size() - 1)},
        {"extended", good + "x"},
        {"bit flip", flipped},
        {"bad magic", badMagic},
        {"text", "this is not a hive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row keeps the file set aside by one row from being found by the
        // next.
        TempFolder dir;
        const std::string path = dir.file("registry.hive");
        writeFile(path, c.bytes);
        // Only the load is captured, so the message found below must come from it and not from
        // later calls.
        testing::internal::CaptureStderr();
        ARegistry::useHiveFile(path);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(ARegistry::loadError(), "");
        EXPECT_NE(log.find("registry.hive"), std::string::npos);

        // The damaged file is kept aside untouched, and the registry works on an empty hive.
        const auto files = filesIn(dir.path());
        // The end of the name is not fixed, so the file is searched by its prefix.
        const auto aside = std::find_if(files.begin(), files.end(), [](const std::string& f) {
            return f.rfind("registry.hive.damaged-", 0) == 0;
        });
        ASSERT_NE(aside, files.end());
        EXPECT_EQ(readFile(dir.file(*aside)), c.bytes);
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
        // Creating a key and setting a value must work straight after the failed load, so a
        // damaged file does not leave the program without a registry.
        key = create(HKEY_CURRENT_USER, "Software");
        EXPECT_EQ(setString(key, "v", "x"), ERROR_SUCCESS);
        RegCloseKey(key);
        // The registry leaves the file before the folder object goes out of scope at the end of
        // the round.
        ARegistry::useMemoryHive();
    }
}

TEST(RegHive, ParserRejectsEveryTruncationAndCorruption)
{
    const std::string good = sampleHive();
    const auto* data = reinterpret_cast<const BYTE*>(good.data());
    EXPECT_NO_THROW(ARegHive::parse(data, good.size()));
    // Each proper prefix is tried, from nothing at all to one byte short, so the parser has to
    // check the length before every read.
    for (std::size_t n = 0; n < good.size(); ++n)
        EXPECT_THROW(ARegHive::parse(data, n), ARegHiveError) << "length " << n;
    for (std::size_t i = 0; i < good.size(); ++i) {
        std::string bad = good;
        // The mask turns exactly one bit, so the byte always differs from the original. A CRC-32
        // detects any single changed bit in the payload, and changed header bytes no longer match
        // the mark, the size or the checksum.
        bad[i] = static_cast<char>(bad[i] ^ 0x40);
        EXPECT_THROW(ARegHive::parse(reinterpret_cast<const BYTE*>(bad.data()), bad.size()), ARegHiveError)
            << "byte " << i;
    }
}

namespace
{

// A hive file around a hand-made payload, with a correct checksum, so the structural checks are
// what rejects it.
std::string wrapPayload(const std::string& payload)
{
    // Build a valid empty hive and splice the payload in, recomputing size and checksum the
    // same way the writer does: serialize an empty hive, then compare layout.
    std::uint32_t crc = 0xFFFFFFFFu;
    // This is the usual CRC-32 in its reflected form: each byte enters at the low end, and for
    // each of its eight bits the register shifts right and takes in the polynomial when a 1 falls
    // out. It starts as all ones and is inverted at the end.
    for (unsigned char b : payload) {
        crc ^= b;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    crc ^= 0xFFFFFFFFu;
    // Eight characters of mark are followed by the payload size and the checksum, four bytes each
    // with the low byte first. A payload of 300 bytes is written as 2C 01 00 00.
    std::string out = "VXREGHV1";
    for (std::uint32_t v : {static_cast<std::uint32_t>(payload.size()), crc})
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>(v >> (8 * i)));
    return out + payload;
}

// The low byte comes first, so 258 becomes 02 01. The string is built from a list of characters,
// which keeps zero bytes.
std::string u16(std::uint16_t v)
{
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8)};
}

// As above with four bytes: 1000 becomes E8 03 00 00.
std::string u32(std::uint32_t v)
{
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
}

// A key is its name length and name, the value count and the values, then the sub-key count and
// the sub-keys. The counts are passed apart from the content, so a test can claim more entries
// than are there.
std::string key(const std::string& name, const std::string& values, std::uint32_t valueCount,
                const std::string& subKeys, std::uint32_t subKeyCount)
{
    return u16(static_cast<std::uint16_t>(name.size())) + name + u32(valueCount) + values + u32(subKeyCount) +
           subKeys;
}

// Both counts are zero, which makes this the smallest key: "d" takes 2 + 1 + 4 + 4 = 11 bytes.
std::string emptyKey(const std::string& name)
{
    return key(name, "", 0, "", 0);
}

// The four roots follow in a fixed order with their count in front. Only the second can be
// replaced, so a fault in it is the sole reason for a rejection.
std::string roots(const std::string& currentUser)
{
    return u32(4) + emptyKey("HKEY_CLASSES_ROOT") + currentUser + emptyKey("HKEY_LOCAL_MACHINE") +
           emptyKey("HKEY_USERS");
}

} // namespace

TEST(RegHive, ParserChecksStructure)
{
    // A value is its name length and name, the type, the data size and the data. This one takes 2
    // + 1 + 4 + 4 + 1 = 12 bytes.
    const std::string value = u16(1) + "v" + u32(REG_SZ) + u32(1) + std::string(1, '\0');
    // Each round wraps the key made so far in another one. Starting from one key, kMaxDepth + 2
    // rounds give kMaxDepth + 3 levels, which is past the limit even before the root is counted.
    std::string deep = emptyKey("d");
    for (int i = 0; i < ARegHive::kMaxDepth + 2; ++i)
        deep = key("d", "", 0, deep, 1);
    struct Case {
        const char* name;
        std::string payload;
        bool valid;
    };
    // The huge counts must end in ARegHiveError, not in a failed attempt to reserve memory for
    // them. "Sub" and "SUB" are the same name, so they count as duplicates. The trailing byte is
    // added before wrapping, so size and checksum cover it and only the structure gives it away.
    const Case cases[] = {
        {"well formed", roots(key("HKEY_CURRENT_USER", value, 1, emptyKey("Sub"), 1)), true},
        {"huge value count", roots(key("HKEY_CURRENT_USER", value, 0x7FFFFFFF, "", 0)), false},
        {"huge sub-key count", roots(key("HKEY_CURRENT_USER", "", 0, emptyKey("Sub"), 0xFFFFFFFF)), false},
        {"value larger than file",
         roots(key("HKEY_CURRENT_USER", u16(1) + "v" + u32(1) + u32(1000), 1, "", 0)), false},
        {"duplicate keys", roots(key("HKEY_CURRENT_USER", "", 0, emptyKey("Sub") + emptyKey("SUB"), 2)),
         false},
        {"duplicate values", roots(key("HKEY_CURRENT_USER", value + value, 2, "", 0)), false},
        {"empty key name", roots(key("HKEY_CURRENT_USER", "", 0, emptyKey(""), 1)), false},
        {"backslash in key name", roots(key("HKEY_CURRENT_USER", "", 0, emptyKey("a\\b"), 1)), false},
        {"wrong root", roots(emptyKey("HKEY_ELSEWHERE")), false},
        {"three roots",
         u32(3) + emptyKey("HKEY_CLASSES_ROOT") + emptyKey("HKEY_CURRENT_USER") +
             emptyKey("HKEY_LOCAL_MACHINE"),
         false},
        {"too deep", roots(key("HKEY_CURRENT_USER", "", 0, deep, 1)), false},
        {"trailing bytes", roots(emptyKey("HKEY_CURRENT_USER")) + "x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = wrapPayload(c.payload);
        const auto* data = reinterpret_cast<const BYTE*>(file.data());
        // The valid row matters for all the others: it shows that the hand-made layout is the one
        // the parser reads, so each rejection comes from the fault in its row.
        if (c.valid)
            EXPECT_NO_THROW(ARegHive::parse(data, file.size()));
        else
            EXPECT_THROW(ARegHive::parse(data, file.size()), ARegHiveError);
    }
}

TEST(RegHive, SerializeParseRoundTrip)
{
    ARegHive hive;
    auto& k = hive.root(ARegHive::ClassesRoot).subKey("Photoshop.PlugIn").subKey("DefaultIcon");
    k.setValue("", REG_SZ, sz("c:\\adobe\\photoshop\\ps.exe,1"));
    // 70000 bytes do not fit a 16-bit length, so a data size cut to two bytes would be noticed
    // here.
    hive.root(ARegHive::Users).subKey("x").setValue("big", REG_BINARY, std::vector<BYTE>(70000, 0xAB));
    const auto bytes = hive.serialize();
    const ARegHive back = ARegHive::parse(bytes.data(), bytes.size());
    // Comparing the bytes of a second serialization covers names, types, data and order at once.
    EXPECT_EQ(back.serialize(), bytes);
    EXPECT_EQ(back.root(ARegHive::Users).findSubKey("X")->findValue("BIG")->data.size(), 70000u);
}

// Three processes each add 40 values to one key, and every one of the 120 must remain. A process
// that wrote its own view over the file without taking in the others' changes would lose some.
TEST_F(Registry, ProcessesSharingTheHiveFileLoseNoChange)
{
    TempFolder dir;
    const std::string path = dir.file("registry.hive");
    ARegistry::useHiveFile(path);
    constexpr int kProcesses = 3;
    constexpr int kValues = 40;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        // The child inherits the registry as it stands, already set to the hive file and with
        // nothing changed yet.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // A failed expectation in the child would not reach the parent's results, so failures
            // are counted and handed over through the exit status.
            int failures = 0;
            for (int i = 0; i < kValues; ++i) {
                HKEY key = nullptr;
                if (RegCreateKeyEx(HKEY_CURRENT_USER, "Shared", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                   nullptr) != ERROR_SUCCESS) {
                    ++failures;
                    continue;
                }
                // The names are unique across the processes, as in p2v39, so a missing one shows
                // whose change was lost.
                const std::string name = "p" + std::to_string(p) + "v" + std::to_string(i);
                if (setString(key, name.c_str(), name) != ERROR_SUCCESS)
                    ++failures;
                RegCloseKey(key);
            }
            // A normal exit: what is still pending is written then.
            std::exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        // Waiting for all children before the check ensures that their writes at exit have
        // happened too.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Every value written by every process is in the file.
    HKEY key = nullptr;
    // This process chose the file before the children wrote to it, so the open must notice the
    // newer content.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Shared", 0, KEY_READ, &key), ERROR_SUCCESS);
    for (int p = 0; p < kProcesses; ++p)
        for (int i = 0; i < kValues; ++i) {
            const std::string name = "p" + std::to_string(p) + "v" + std::to_string(i);
            EXPECT_EQ(query(key, name.c_str()).data, sz(name)) << name;
        }
    RegCloseKey(key);
}

TEST_F(Registry, ChangesNotYetWrittenSurviveAnotherProcessWrite)
{
    TempFolder dir;
    const std::string path = dir.file("registry.hive");
    ARegistry::useHiveFile(path);
    HKEY key = create(HKEY_CURRENT_USER, "Software");
    // The key stays open and nothing is flushed, so the change exists only in memory when the file
    // is replaced.
    ASSERT_EQ(setString(key, "Mine", "1"), ERROR_SUCCESS);

    // Another process writes the file while this one's change is still pending.
    writeFile(path + ".new", sampleHive());
    ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);

    // The reload must take in the other file and apply the pending change on top of it, instead of
    // dropping either.
    EXPECT_EQ(query(key, "Mine").data, sz("1"));
    // This is the last open handle, so closing it writes the merged content that is checked next.
    RegCloseKey(key);
    const std::string saved = readFile(path);
    const auto parsed = ARegHive::parse(reinterpret_cast<const BYTE*>(saved.data()), saved.size());
    const ARegHive::Key* software = parsed.root(ARegHive::CurrentUser).findSubKey("Software");
    ASSERT_NE(software, nullptr);
    // "Mine" comes from this process and the sub-key from the other one; both in one file prove
    // the merge.
    EXPECT_NE(software->findValue("Mine"), nullptr);
    EXPECT_NE(software->findSubKey("Corvane"), nullptr);
}

TEST_F(Registry, HiveIsWrittenAtFlushLastCloseAndExitOnly)
{
    TempFolder dir;
    const std::string path = dir.file("registry.hive");
    ARegistry::setFlushDelay(3600 * 1000); // only the explicit points write in this test
    ARegistry::useHiveFile(path);
    // The counter runs on through the whole process, so only the difference from here on has a
    // meaning.
    const std::size_t before = ARegistry::fileWriteCount();
    // This handle stays open during the loop, so none of the closes inside it is the last one.
    HKEY outer = create(HKEY_CURRENT_USER, "Software\\Corvane");
    for (int i = 0; i < 50; ++i) {
        HKEY inner = create(outer, ("Install\\" + std::to_string(i)).c_str());
        ASSERT_EQ(setString(inner, "NUM", std::to_string(i)), ERROR_SUCCESS);
        RegCloseKey(inner); // not the last open key: nothing written
    }
    EXPECT_EQ(ARegistry::fileWriteCount(), before);
    // readFile gives an empty string for a missing file too, so it does not matter whether the
    // file exists yet.
    EXPECT_FALSE(readFile(path).size() > 0);
    RegCloseKey(outer); // the last open key: written
    // All fifty keys and their values go out in a single write.
    EXPECT_EQ(ARegistry::fileWriteCount(), before + 1);

    // Closing the last key again soon after a write leaves the change to the writer (or a flush).
    outer = create(HKEY_CURRENT_USER, "Software\\Corvane");
    ASSERT_EQ(setString(outer, "Last", "x"), ERROR_SUCCESS);
    RegCloseKey(outer);
    EXPECT_EQ(ARegistry::fileWriteCount(), before + 1);
    outer = create(HKEY_CURRENT_USER, "Software\\Corvane");
    // An explicit flush does not wait for the delay that held back the close before it.
    ASSERT_EQ(RegFlushKey(outer), ERROR_SUCCESS);
    EXPECT_EQ(ARegistry::fileWriteCount(), before + 2);
    ASSERT_EQ(RegFlushKey(outer), ERROR_SUCCESS); // nothing pending: no write
    EXPECT_EQ(ARegistry::fileWriteCount(), before + 2);
    RegCloseKey(outer);
    // This close is again the last one, but nothing has changed since the flush, so the count
    // stays.
    EXPECT_EQ(ARegistry::fileWriteCount(), before + 2);

    // Exit writes what is pending: a child process changes a value and exits with a key open.
    // ThreadSanitizer cannot follow a forked child of a threaded process that starts threads of its
    // own (the registry's writer); the other sanitizer builds run this part.
#if !defined(__SANITIZE_THREAD__)
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        HKEY key = nullptr;
        RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Corvane", 0, KEY_ALL_ACCESS, &key);
        setString(key, "FromChild", "y");
        // The handle is left open and no flush is asked for, so only the work done at exit can
        // bring the value into the file.
        std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Corvane", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(query(key, "FromChild").data, sz("y"));
    RegCloseKey(key);
#endif
    // The delay is a setting of the whole process, so it is put back for the tests that follow.
    ARegistry::setFlushDelay(ARegistry::kDefaultFlushDelayMs);
}

TEST_F(Registry, WriterThreadWritesAPendingChangeAfterTheDelay)
{
    TempFolder dir;
    const std::string path = dir.file("registry.hive");
    ARegistry::setFlushDelay(1);
    ARegistry::useHiveFile(path);
    HKEY key = create(HKEY_CURRENT_USER, "Software");
    const std::size_t before = ARegistry::fileWriteCount();
    // The key stays open and nothing is flushed until the wait is over, so a write counted in the
    // loop must come from the writer thread.
    ASSERT_EQ(setString(key, "Soon", "1"), ERROR_SUCCESS);
    // The writer runs on real time; the bound only keeps a broken writer from hanging the test, and
    // is wide because a loaded machine can hold a file write and its flush to disk for seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ARegistry::fileWriteCount() == before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Exactly one more write is expected: the writer must not repeat itself once the change is
    // saved.
    EXPECT_EQ(ARegistry::fileWriteCount(), before + 1);
    RegCloseKey(key);
    ARegistry::flush();
    ARegistry::setFlushDelay(ARegistry::kDefaultFlushDelayMs);
}

TEST(RegHive, LoadIsLinearInTheValuesOfAKey)
{
    // A hive whose key "Many" holds `count` values, and the best of three parse times of it.
    const auto makeHive = [](int count) {
        ARegHive hive;
        auto& key = hive.root(ARegHive::CurrentUser).subKey("Many");
        // The values go straight into the vector with no lookup by name, so building the large
        // hive does not itself take quadratic time.
        for (int i = 0; i < count; ++i)
            key.values.push_back(ARegHive::Value{"v" + std::to_string(i), REG_DWORD, {1, 0, 0, 0}});
        return hive;
    };
    // The processor time of this thread, not the wall clock: on a loaded machine the wall clock also
    // counts the time the thread waits to run, which can fall on either size.
    const auto cpuNow = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    };
    const auto bestParse = [&](const std::vector<std::uint8_t>& bytes, std::size_t expected) {
        // Starting from the largest duration lets the first round replace it. The smallest of
        // three drops rounds that were slowed by something else.
        auto best = std::chrono::nanoseconds::max();
        for (int round = 0; round < 3; ++round) {
            const auto start = cpuNow();
            const auto parsed = ARegHive::parse(bytes.data(), bytes.size());
            // The time is taken before the size check, so only the parse is measured.
            best = std::min(best, cpuNow() - start);
            EXPECT_EQ(parsed.root(ARegHive::CurrentUser).findSubKey("many")->values.size(), expected);
        }
        return std::chrono::duration<double>(best).count();
    };
    // Thirty-two times the values: linear loading takes about 32 times as long (more when the large
    // hive no longer fits the caches), a quadratic one about 1,000 times. The bound of 200 lies far
    // from both, so comparing the two sizes holds on a slow or loaded machine and under any
    // sanitizer; the floor keeps timer granularity out of tiny parse times.
    ARegHive hive = makeHive(80000);
    const double small = bestParse(makeHive(2500).serialize(), 2500u);
    const double large = bestParse(hive.serialize(), 80000u);
    // If the small parse took 0.00002 s, the floor raises it to 0.0001 s and the large one may
    // take up to 0.02 s.
    EXPECT_LT(large, 200.0 * std::max(small, 1e-4))
        << "2500 values: " << small << " s, 80000: " << large << " s";
    // makeHive has already made "v17", so the value added next collides with it once case is
    // ignored.
    auto& key = hive.root(ARegHive::CurrentUser).subKey("Many");
    // A duplicate differing only in case is still refused.
    key.values.push_back(ARegHive::Value{"V17", REG_DWORD, {}});
    // Serializing writes the duplicate as it stands; finding it is left to the parser, which must
    // do so among 80000 values.
    const auto dup = hive.serialize();
    EXPECT_THROW(ARegHive::parse(dup.data(), dup.size()), ARegHiveError);
}
