// Independent peers read what this layer writes, and this layer reads what a peer writes:
// Debian's python3-olefile and libgsf's gsf tool.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "StorageTestUtil.h"

using namespace storagetest;

namespace
{

// Besides creating the file, this mode serves the stream added to a gsf file in
// WeReadWhatGsfWrites.
constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
// The expected report spells this class out as text, with the last eight bytes in order as
// 0102-030405060708, so the two have to change together.
constexpr CLSID kClass{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};

// Status 0 needs both the interpreter and the module; if either is missing the status is something
// else and the tests skip. They run the same absolute interpreter path as the one probed here.
bool havePython()
{
    return run("/usr/bin/python3 -c 'import olefile' 2>/dev/null") == 0;
}
// The shell looks the name up without starting gsf, and a failed lookup gives a nonzero status.
bool haveGsf()
{
    return run("command -v gsf >/dev/null 2>&1") == 0;
}

std::string quote(const std::string& s)
{
    // Inside single quotes the shell takes everything literally except a single quote. That one
    // closes the quoting, adds an escaped quote and opens it again, so it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A failed ASSERT leaves this function but not the calling test. The class is set before the
// commit, and the root, opened for exclusive use, is released at the end so that a peer process
// can open the finished file.
void writeOurFile(const std::string& path, const Tree& tree)
{
    IStorage* root = nullptr;
    ASSERT_EQ(StgCreateDocfile(path.c_str(), kCreate, 0, &root), S_OK);
    writeTree(root, tree);
    ASSERT_EQ(WriteClassStg(root, kClass), S_OK);
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    root->Release();
}

// What olefile reports: "D\tpath" per storage, "S\tpath\tsize\tcrc" per stream, "C\tclsid".
const char* kOlefileScript = R"(
import sys, zlib, olefile
sys.stdout.reconfigure(encoding='utf-8')
ole = olefile.OleFileIO(sys.argv[1])
print('C\t' + (ole.root.clsid or ''))
for entry in ole.listdir(streams=True, storages=True):
    path = '/'.join(entry)
    if ole.get_type(entry) == olefile.STGTY_STORAGE:
        print('D\t' + path)
    else:
        data = ole.openstream(entry).read()
        assert len(data) == ole.get_size(entry)
        print('S\t%s\t%d\t%d' % (path, len(data), zlib.crc32(data)))
)";

// Builds from the description alone the text that kOlefileScript should print, in the order
// sortedLines gives it. Contents enter as size and CRC-32, which keeps the report short even for
// streams of megabytes.
std::string expectedOlefileReport(const Tree& tree)
{
    std::map<std::string, std::string> lines;
    for (const auto& [path, bytes] : expectedDump(tree)) {
        if (path.back() == '/')
            lines[path] = "D\t" + path.substr(0, path.size() - 1);
        else
            lines[path] =
                "S\t" + path + "\t" + std::to_string(bytes.size()) + "\t" + std::to_string(crc32(bytes));
    }
    std::string out = "C\t12345678-9ABC-DEF0-0102-030405060708\n";
    std::vector<std::string> sorted;
    for (auto& [k, v] : lines)
        sorted.push_back(v);
    // The map is ordered by path, but the report is compared in order of whole lines, where every
    // D line comes before the S lines.
    std::sort(sorted.begin(), sorted.end());
    for (auto& l : sorted)
        out += l + "\n";
    return out;
}

// olefile may list entries in an order of its own, so both sides are brought to one order: the
// class line first, then the other lines sorted, with blank lines dropped.
std::string sortedLines(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> lines;
    std::string line;
    std::string first;
    while (std::getline(in, line)) {
        if (line.rfind("C\t", 0) == 0)
            first = line + "\n";
        else if (!line.empty())
            lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    std::string out = first;
    for (auto& l : lines)
        out += l + "\n";
    return out;
}

} // namespace

TEST(CompoundFilePeers, OlefileReadsWhatWeWrite)
{
    if (!havePython())
        GTEST_SKIP() << "python3-olefile is not installed";
    TempDir dir;
    const Tree tree = bigTree();
    const std::string file = dir.file("ours.cf");
    writeOurFile(file, tree);
    const std::string script = dir.file("report.py");
    writeFile(script, kOlefileScript);
    std::string report;
    // The script's own assert on the stream size ends Python with a nonzero status, so a size that
    // disagrees with the directory entry fails here, before the reports are compared.
    ASSERT_EQ(run("/usr/bin/python3 " + quote(script) + " " + quote(file), &report), 0);
    const std::string actual = sortedLines(report);
    const std::string expected = expectedOlefileReport(tree);
    // Comparing inside EXPECT_TRUE keeps gtest from printing two reports of thousands of lines;
    // the sizes give a first hint.
    EXPECT_TRUE(actual == expected) << "olefile's report differs (" << actual.size() << " vs "
                                    << expected.size() << " bytes)";
}

TEST(CompoundFilePeers, OlefileReadsAFileBeyondOneHundredNineFatSectors)
{
    if (!havePython())
        GTEST_SKIP() << "python3-olefile is not installed";
    TempDir dir;
    Tree tree;
    // With 512-byte sectors this stream takes 40961 sectors. An allocation table sector describes
    // 128 of them, so at least 321 table sectors are needed. The header has room for 109, and an
    // extension sector lists 127 more, so the remaining 212 or more need two.
    tree.streams["huge"] = patternBytes(20 * 1024 * 1024 + 3, 77); // two extension sectors
    tree.streams["small"] = "tiny";
    const std::string file = dir.file("difat.cf");
    writeOurFile(file, tree);
    // The header must point at allocation table extension sectors.
    const std::string bytes = readFile(file);
    // Makes sure the header is there before u32 indexes into it; a file that could not be read
    // comes back as an empty string.
    ASSERT_GE(bytes.size(), 512u);
    // Reads a little-endian 32-bit value. Going through uint8_t stops a negative char from
    // spreading its sign into the higher bytes, and the top byte is widened to unsigned before its
    // shift so that it never reaches an int's sign bit.
    const auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at]) |
                                     static_cast<uint8_t>(bytes[at + 1]) << 8 |
                                     static_cast<uint8_t>(bytes[at + 2]) << 16 |
                                     static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24);
    };
    // In the compound file header, offset 44 holds the number of allocation table sectors and
    // offset 72 the number of extension sectors. Without these checks a smaller stream could pass
    // the test and never reach the extension path.
    EXPECT_GT(u32(44), 109u);
    EXPECT_GE(u32(72), 2u);
    writeFile(dir.file("report.py"), kOlefileScript);
    std::string report;
    ASSERT_EQ(run("/usr/bin/python3 " + quote(dir.file("report.py")) + " " + quote(file), &report), 0);
    EXPECT_TRUE(sortedLines(report) == expectedOlefileReport(tree)) << report.substr(0, 500);
    // And we read it back.
    IStorage* root = nullptr;
    ASSERT_EQ(StgOpenStorage(file.c_str(), nullptr, STGM_READ, nullptr, 0, &root), S_OK);
    EXPECT_TRUE(sameTree(dumpTree(root), expectedDump(tree)));
    root->Release();
}

TEST(CompoundFilePeers, GsfListsAndCatsWhatWeWrite)
{
    if (!haveGsf())
        GTEST_SKIP() << "gsf is not installed";
    TempDir dir;
    const Tree tree = bigTree();
    const std::string file = dir.file("ours.cf");
    writeOurFile(file, tree);
    std::string listing;
    ASSERT_EQ(run("gsf list " + quote(file), &listing), 0);
    std::map<std::string, std::string> listed; // path -> "size" or "dir"
    // Groups are the kind, the size and the name. The timestamp may be absent, and the name runs
    // to the end of the line, so blanks as in "Page 1" survive. A line such as "f 64 size64" gives
    // the name size64 with size 64.
    const std::regex line(R"(^([fd])\s+(?:\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)?\s*(\d+) (.*)$)");
    std::istringstream in(listing);
    std::string text;
    while (std::getline(in, text)) {
        std::smatch m;
        // Lines of another shape, such as headings, are passed over, and so is the root entry,
        // which expectedDump does not contain.
        if (!std::regex_match(text, m, line) || m[3] == "*root*")
            continue;
        listed[m[3]] = m[1] == "d" ? "dir" : m[2].str();
    }
    std::map<std::string, std::string> expected;
    const auto dump = expectedDump(tree);
    // Iterators are used because judging a storage needs a look at the entry after it.
    for (auto it = dump.begin(); it != dump.end(); ++it) {
        const std::string& path = it->first;
        if (path.back() == '/') {
            // gsf shows a storage without elements like an empty stream.
            const auto next = std::next(it);
            // Keys are sorted and a storage's key ends in '/', so its first element, if it has
            // one, comes right after it. "emptystorage/" is followed by "folder0/", which does not
            // start with it, so it counts as empty.
            const bool empty = next == dump.end() || next->first.rfind(path, 0) != 0;
            expected[path.substr(0, path.size() - 1)] = empty ? "0" : "dir";
        } else {
            expected[path] = std::to_string(it->second.size());
        }
    }
    EXPECT_EQ(listed.size(), expected.size());
    EXPECT_TRUE(listed == expected);

    // Contents of streams of every kind: empty, around the mini-stream cutoff, large, deep, long names.
    for (const auto& [path, bytes] : tree.streams) {
        // Every stream read costs a gsf process, so the thousands in the numbered folders are left
        // to the size comparison above. Read here are the streams at the root, in the innermost
        // folder d39, under Page 1 and in the storage with the 31-character name.
        const bool sample = path.find('/') == std::string::npos || path.find("d39/") != std::string::npos ||
                            path.find("Page 1") != std::string::npos ||
                            path.rfind("abcdefghijklmnopqrstuvwxyz01234/", 0) == 0;
        if (!sample)
            continue;
        std::string got;
        ASSERT_EQ(run("gsf cat " + quote(file) + " " + quote(path), &got), 0) << path;
        EXPECT_TRUE(got == bytes) << path << ": " << got.size() << " bytes, expected " << bytes.size();
    }
}

TEST(CompoundFilePeers, WeReadWhatGsfWrites)
{
    if (!haveGsf())
        GTEST_SKIP() << "gsf is not installed";
    TempDir dir;
    const Tree tree = bigTree();
    // Lay the tree out as folders and files, then let gsf pack it.
    const std::filesystem::path top = dir.path() / "top";
    for (const auto& s : tree.storages)
        std::filesystem::create_directories(top / s);
    for (const auto& [path, bytes] : tree.streams) {
        const std::filesystem::path p = top / path;
        // Parents of streams need not be listed in storages, so they are made here; a folder that
        // already exists is no error.
        std::filesystem::create_directories(p.parent_path());
        writeFile(p.string(), bytes);
    }
    const std::string file = dir.file("gsf.ole");
    // Changing the folder first lets gsf see the plain name top, which becomes the storage at the
    // root of its file. The output path is used after the change, so it has to be absolute.
    ASSERT_EQ(
        run("cd " + quote(dir.path().string()) + " && gsf createole " + quote(file) + " top >/dev/null 2>&1"),
        0);
    // The same tree one level down, as gsf stores the folder itself; expectedDump adds the "top/"
    // entry from these paths.
    Tree prefixed;
    for (const auto& [path, bytes] : tree.streams)
        prefixed.streams["top/" + path] = bytes;
    for (const auto& s : tree.storages)
        prefixed.storages.push_back("top/" + s);
    IStorage* root = nullptr;
    ASSERT_EQ(StgOpenStorage(file.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &root),
              S_OK);
    EXPECT_TRUE(sameTree(dumpTree(root), expectedDump(prefixed)));
    root->Release();

    // And what we write from it goes back to gsf unchanged.
    ASSERT_EQ(StgOpenStorage(file.c_str(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0, &root),
              S_OK);
    IStorage* topStorage = nullptr;
    ASSERT_EQ(
        root->OpenStorage("top", nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0, &topStorage),
        S_OK);
    IStream* added = nullptr;
    ASSERT_EQ(topStorage->CreateStream("added by us", kCreate, 0, 0, &added), S_OK);
    ULONG n = 0;
    ASSERT_EQ(added->Write("ours", 4, &n), S_OK);
    // The new stream, its storage and the root are all released before gsf opens the file, which
    // was held for exclusive use.
    added->Release();
    topStorage->Release();
    root->Release();
    std::string got;
    ASSERT_EQ(run("gsf cat " + quote(file) + " 'top/added by us'", &got), 0);
    EXPECT_EQ(got, "ours");
    // An older stream is read again to show that adding one did not disturb the rest. run replaces
    // the contents of got, so nothing remains from the previous call.
    ASSERT_EQ(run("gsf cat " + quote(file) + " top/large", &got), 0);
    EXPECT_TRUE(got == tree.streams.at("large"));
}
