// Behaviour of the compound file layer through its interfaces: round trips on disk and in memory,
// creation and opening modes, access and sharing rules, element operations and commits.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "StorageTestUtil.h"
#include "vxutil/AComPtr.h"

using namespace storagetest;

namespace
{

// Without STGM_TRANSACTED the storage is direct, so releasing the root commits what was written.
// Blocks that create a file with this mode and then close therefore need no explicit Commit.
constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kReadExcl = STGM_READ | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kRwExcl = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// A failed open is recorded with EXPECT, because gtest's ASSERT macros return void and can't be
// used in a function that returns a string. The marker "<missing>" then makes the caller's
// comparison fail as well, instead of passing for an empty stream.
std::string readStream(IStorage* storage, const char* name)
{
    AComPtr<IStream> s;
    EXPECT_EQ(storage->OpenStream(name, nullptr, kReadExcl, 0, s.put()), S_OK) << name;
    if (!s.get())
        return "<missing>";
    // The size from Stat sets the buffer, so one Read fetches the whole stream. Cutting the string
    // to the count actually read keeps a short read from being hidden by trailing zero bytes.
    STATSTG st;
    s->Stat(&st, STATFLAG_NONAME);
    std::string bytes(st.cbSize, '\0');
    ULONG got = 0;
    EXPECT_EQ(s->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &got), S_OK);
    bytes.resize(got);
    return bytes;
}

// STGM_CREATE empties a stream that already exists under this name, so afterwards the stream holds
// exactly these bytes and nothing of a longer earlier value. A failed ASSERT leaves only this
// helper; the calling test goes on.
void putStream(IStorage* storage, const char* name, const std::string& bytes)
{
    AComPtr<IStream> s;
    ASSERT_EQ(storage->CreateStream(name, kCreate, 0, 0, s.put()), S_OK) << name;
    ULONG written = 0;
    ASSERT_EQ(s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written), S_OK);
}

// Opens the path afresh and reads through that second handle, so the result is what the file on
// disk holds, not the pending state of a root that a test still has open. A failed open gives an
// empty map after recording the failure.
std::map<std::string, std::string> dumpFile(const std::string& path)
{
    AComPtr<IStorage> root;
    EXPECT_EQ(StgOpenStorage(path.c_str(), nullptr, kReadExcl, nullptr, 0, root.put()), S_OK) << path;
    if (!root.get())
        return {};
    return dumpTree(root.get());
}

constexpr CLSID kClass{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};

} // namespace

// The same tree is written to disk, to memory that is copied out, and to memory that is taken
// over. The three files are compared as bytes, and the disk and reopened memory forms also element
// by element against the expected dump.
TEST(CompoundFileRoundTrip, DiskAndMemoryKeepEveryElement)
{
    const Tree tree = bigTree();
    const auto expected = expectedDump(tree);
    TempDir dir;
    {
        // On disk: written at the root's final release.
        AComPtr<IStorage> root;
        ASSERT_EQ(StgCreateDocfile(dir.file("big.cf").c_str(), kCreate, 0, root.put()), S_OK);
        writeTree(root.get(), tree);
        ASSERT_EQ(WriteClassStg(root.get(), kClass), S_OK);
    }
    EXPECT_TRUE(sameTree(dumpFile(dir.file("big.cf")), expected));

    // In memory: create on lock bytes, commit, take the bytes, open them elsewhere.
    std::vector<uint8_t> bytes;
    {
        AComPtr<ILockBytes> lb;
        ASSERT_EQ(CreateILockBytesOnMemory(nullptr, 0, lb.put()), S_OK);
        AComPtr<IStorage> root;
        ASSERT_EQ(StgCreateDocfileOnILockBytes(lb.get(), kCreate, 0, root.put()), S_OK);
        writeTree(root.get(), tree);
        ASSERT_EQ(WriteClassStg(root.get(), kClass), S_OK);
        // The bytes are fetched while the root is still open, so the release at the end of the
        // block would come too late to put the tree into them. The explicit commit does it now.
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
        ASSERT_EQ(GetMemoryOfILockBytes(lb.get(), &bytes), S_OK);
    }
    // Same code path: the memory form is byte for byte the disk form.
    EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == readFile(dir.file("big.cf")));
    {
        // Taking the bytes instead of copying them gives the same file and leaves the block empty.
        AComPtr<ILockBytes> lb;
        ASSERT_EQ(CreateILockBytesOnMemory(nullptr, 0, lb.put()), S_OK);
        AComPtr<IStorage> root;
        ASSERT_EQ(StgCreateDocfileOnILockBytes(lb.get(), kCreate, 0, root.put()), S_OK);
        writeTree(root.get(), tree);
        ASSERT_EQ(WriteClassStg(root.get(), kClass), S_OK);
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
        // The storage is closed before the memory is taken, so nothing still works on the lock
        // bytes when their contents move out.
        root.reset();
        std::vector<uint8_t> taken;
        ASSERT_EQ(TakeMemoryOfILockBytes(lb.get(), &taken), S_OK);
        EXPECT_TRUE(taken == bytes);
        // Starts with one byte so that an empty result proves the call replaced the vector's
        // contents rather than leaving it untouched.
        std::vector<uint8_t> left{1};
        ASSERT_EQ(GetMemoryOfILockBytes(lb.get(), &left), S_OK);
        EXPECT_TRUE(left.empty());
        EXPECT_EQ(TakeMemoryOfILockBytes(nullptr, &taken), E_INVALIDARG);
    }
    AComPtr<ILockBytes> lb;
    ASSERT_EQ(CreateILockBytesOnMemory(bytes.data(), bytes.size(), lb.put()), S_OK);
    AComPtr<IStorage> root;
    ASSERT_EQ(StgOpenStorageOnILockBytes(lb.get(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE | STGM_PRIORITY,
                                         nullptr, 0, root.put()),
              S_OK);
    EXPECT_TRUE(sameTree(dumpTree(root.get()), expected));
}

// Each edit is made twice: on the file through the interfaces, and on the in-memory tree that
// gives the expected dump. Streams that no edit touches must survive both commits unchanged.
TEST(CompoundFileRoundTrip, EditsOfAnOpenedFileKeepUnchangedStreams)
{
    TempDir dir;
    const std::string path = dir.file("edit.cf");
    Tree tree = bigTree();
    {
        AComPtr<IStorage> root;
        ASSERT_EQ(StgCreateDocfile(path.c_str(), kCreate, 0, root.put()), S_OK);
        writeTree(root.get(), tree);
    }
    // Reopen for writing, change a few elements, commit twice (the second commit reads the streams
    // from the file the first one wrote).
    {
        AComPtr<IStorage> root;
        ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, kRwExcl | STGM_TRANSACTED, nullptr, 0, root.put()),
                  S_OK);
        // Nine bytes are below the format's 4096-byte cutoff, so the new value belongs in the mini
        // stream.
        putStream(root.get(), "size4096", "now small");
        ASSERT_EQ(root->DestroyElement("folder3"), S_OK);
        {
            AComPtr<IStream> s;
            ASSERT_EQ(root->OpenStream("size10000", nullptr, kRwExcl, 0, s.put()), S_OK);
            // Three bytes written at 9998 overwrite the last two of the stream and add one past
            // its end. This covers a partial edit and a growth in one call, on a stream whose
            // other bytes still come from the file.
            ASSERT_EQ(s->Seek(9998, STREAM_SEEK_SET, nullptr), S_OK);
            ULONG n = 0;
            ASSERT_EQ(s->Write("XYZ", 3, &n), S_OK);
        }
        ASSERT_EQ(root->Commit(STGC_ONLYIFCURRENT), S_OK);
        putStream(root.get(), "added", "second commit");
        // The root is transacted, so without this second commit the stream "added" would be
        // dropped at the release.
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    }
    tree.streams["size4096"] = "now small";
    // The loop steps forward only when nothing is erased, since erase already returns the next
    // iterator. rfind with position 0 tests for a prefix, and the slash in it keeps a name such as
    // "folder30/x" from matching.
    for (auto it = tree.streams.begin(); it != tree.streams.end();)
        it = it->first.rfind("folder3/", 0) == 0 ? tree.streams.erase(it) : std::next(it);
    std::string& edited = tree.streams["size10000"];
    // Mirrors the stream edit: X and Y replace the bytes at 9998 and 9999, and Z is appended,
    // which makes the length 10001.
    edited.replace(9998, 2, "XY");
    edited += "Z";
    tree.streams["added"] = "second commit";
    EXPECT_TRUE(sameTree(dumpFile(path), expectedDump(tree)));
}

// The file's contents serve as the witness here: "old" must still be there after each refused or
// dropped creation, and give way to "new" only after a commit.
TEST(CompoundFileCreate, ModesOnExistingAndMissingFiles)
{
    TempDir dir;
    const std::string path = dir.file("f.cf");
    {
        // A new file is a valid, empty compound file at once.
        AComPtr<IStorage> root;
        ASSERT_EQ(StgCreateDocfile(path.c_str(), kCreate, 0, root.put()), S_OK);
        // The check runs while the root is open and before anything is committed by hand, so
        // creation itself must have written a valid file.
        EXPECT_EQ(StgIsStorageFile(path.c_str()), S_OK);
        putStream(root.get(), "old", "old contents");
    }
    AComPtr<IStorage> root;
    // With neither STGM_CREATE nor STGM_CONVERT, an existing file is not touched, and the out
    // pointer stays null.
    EXPECT_EQ(StgCreateDocfile(path.c_str(), kRwExcl, 0, root.put()), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(root.get(), nullptr);
    EXPECT_EQ(StgCreateDocfile(path.c_str(), STGM_READ | STGM_CREATE, 0, root.put()), STG_E_INVALIDFLAG);
    // Replacing the old contents and keeping them as a stream exclude each other, so asking for
    // both is refused as a bad flag.
    EXPECT_EQ(StgCreateDocfile(path.c_str(), kRwExcl | STGM_CREATE | STGM_CONVERT, 0, root.put()),
              STG_E_INVALIDFLAG);
    EXPECT_EQ(StgCreateDocfile(dir.file("no/such/folder.cf").c_str(), kCreate, 0, root.put()),
              STG_E_PATHNOTFOUND);

    // STGM_CREATE replaces the file, but only when the new one is committed.
    ASSERT_EQ(StgCreateDocfile(path.c_str(), kCreate | STGM_TRANSACTED, 0, root.put()), S_OK);
    putStream(root.get(), "new", "new contents");
    // A second, read-only open succeeds while the transacted root is still open, and it sees the
    // old file, since the new stream exists only in the uncommitted root.
    EXPECT_EQ(dumpFile(path), (std::map<std::string, std::string>{{"old", "old contents"}}));
    root.reset(); // transacted and not committed: dropped
    EXPECT_EQ(dumpFile(path), (std::map<std::string, std::string>{{"old", "old contents"}}));
    ASSERT_EQ(StgCreateDocfile(path.c_str(), kCreate | STGM_TRANSACTED, 0, root.put()), S_OK);
    putStream(root.get(), "new", "new contents");
    ASSERT_EQ(root->Commit(STGC_ONLYIFCURRENT), S_OK);
    root.reset();
    EXPECT_EQ(dumpFile(path), (std::map<std::string, std::string>{{"new", "new contents"}}));
}

TEST(CompoundFileCreate, ConvertKeepsTheOldBytesInContents)
{
    TempDir dir;
    const std::string path = dir.file("plain.txt");
    // The 20 characters of text and 6000 pattern bytes make 6020, above the 4096-byte mini-stream
    // cutoff, so CONTENTS is stored in regular sectors.
    const std::string plain = "not a compound file\n" + patternBytes(6000, 9);
    writeFile(path, plain);
    {
        // Read-only conversion: in memory only.
        AComPtr<IStorage> root;
        ASSERT_EQ(
            StgCreateDocfile(path.c_str(), STGM_CONVERT | STGM_READ | STGM_SHARE_DENY_WRITE, 0, root.put()),
            STG_S_CONVERTED);
        EXPECT_EQ(readStream(root.get(), "CONTENTS"), plain);
        // The temporary pointer lives until the end of the full expression, so put() gives a valid
        // place for the result during the call, and anything returned there by mistake would be
        // released straight after. The other refusal checks use the same form.
        EXPECT_EQ(root->CreateStream("x", kCreate, 0, 0, AComPtr<IStream>().put()), STG_E_ACCESSDENIED);
    }
    EXPECT_EQ(readFile(path), plain);
    {
        AComPtr<IStorage> root;
        // STG_S_CONVERTED is a success code other than S_OK, so the comparison is exact. With
        // write access the conversion reaches the disk when the root is released, together with
        // the stream added next to CONTENTS.
        ASSERT_EQ(StgCreateDocfile(path.c_str(), STGM_CONVERT | kRwExcl, 0, root.put()), STG_S_CONVERTED);
        putStream(root.get(), "extra", "e");
    }
    EXPECT_EQ(StgIsStorageFile(path.c_str()), S_OK);
    EXPECT_EQ(dumpFile(path), (std::map<std::string, std::string>{{"CONTENTS", plain}, {"extra", "e"}}));
}

TEST(CompoundFileOpen, ErrorsForMissingForeignAndBadModes)
{
    TempDir dir;
    writeFile(dir.file("text"), "hello, this is text and certainly longer than nothing");
    // Only the first four of the eight signature bytes of a compound file. A file that ends inside
    // the signature must be treated as foreign, not as a damaged compound file.
    writeFile(dir.file("short"), "\xD0\xCF\x11\xE0");
    writeFile(dir.file("empty"), "");
    // Opening and probing are expected to differ: a foreign file is an error for StgOpenStorage
    // but a plain S_FALSE for StgIsStorageFile. The last two rows use a foreign file with a bad
    // mode, and expect the flag error, so the mode is judged before the contents.
    struct Case {
        const char* file;
        DWORD mode;
        HRESULT open;
        HRESULT isStorage;
    } cases[] = {
        {"missing", kReadExcl, STG_E_FILENOTFOUND, STG_E_FILENOTFOUND},
        {"text", kReadExcl, STG_E_FILEALREADYEXISTS, S_FALSE},
        {"short", kReadExcl, STG_E_FILEALREADYEXISTS, S_FALSE},
        {"empty", kReadExcl, STG_E_FILEALREADYEXISTS, S_FALSE},
        {"text", STGM_READ | 3, STG_E_INVALIDFLAG, S_FALSE},
        {"text", STGM_READ | STGM_CREATE, STG_E_INVALIDFLAG, S_FALSE},
    };
    for (const Case& c : cases) {
        AComPtr<IStorage> root;
        EXPECT_EQ(StgOpenStorage(dir.file(c.file).c_str(), nullptr, c.mode, nullptr, 0, root.put()), c.open)
            << c.file;
        EXPECT_EQ(root.get(), nullptr);
        EXPECT_EQ(StgIsStorageFile(dir.file(c.file).c_str()), c.isStorage) << c.file;
    }
    AComPtr<IStorage> root;
    // A folder exists but can't be opened as a file, so the error is access denied rather than
    // file not found.
    EXPECT_EQ(StgOpenStorage(dir.path().c_str(), nullptr, kReadExcl, nullptr, 0, root.put()),
              STG_E_ACCESSDENIED);
}

// Opening elements for writing succeeds, and the refusal comes only when a change is attempted.
// The file's bytes are compared from before the open to after the close, so a rewrite with equal
// elements but different bytes would show too.
TEST(CompoundFileAccess, ReadOnlyRefusesEveryChangeAndLeavesTheFileAlone)
{
    TempDir dir;
    const std::string path = dir.file("ro.cf");
    {
        AComPtr<IStorage> root;
        ASSERT_EQ(StgCreateDocfile(path.c_str(), kCreate, 0, root.put()), S_OK);
        putStream(root.get(), "s", "data");
        AComPtr<IStorage> sub;
        ASSERT_EQ(root->CreateStorage("sub", kCreate, 0, 0, sub.put()), S_OK);
        putStream(sub.get(), "inner", "inner data");
    }
    const std::string before = readFile(path);
    {
        AComPtr<IStorage> root;
        ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE | STGM_PRIORITY,
                                 nullptr, 0, root.put()),
                  S_OK);
        // Write access asked of elements of a read-only file opens them read-only.
        AComPtr<IStream> s;
        ASSERT_EQ(root->OpenStream("s", nullptr, kRwExcl, 0, s.put()), S_OK);
        AComPtr<IStorage> sub;
        ASSERT_EQ(root->OpenStorage("sub", nullptr, kRwExcl | STGM_TRANSACTED, nullptr, 0, sub.put()), S_OK);
        ULONG n = 0;
        EXPECT_EQ(s->Write("x", 1, &n), STG_E_ACCESSDENIED);
        EXPECT_EQ(s->SetSize(0), STG_E_ACCESSDENIED);
        EXPECT_EQ(root->CreateStream("n", kCreate, 0, 0, AComPtr<IStream>().put()), STG_E_ACCESSDENIED);
        EXPECT_EQ(root->CreateStorage("n", kCreate, 0, 0, AComPtr<IStorage>().put()), STG_E_ACCESSDENIED);
        EXPECT_EQ(sub->CreateStream("n", kCreate, 0, 0, AComPtr<IStream>().put()), STG_E_ACCESSDENIED);
        EXPECT_EQ(root->DestroyElement("s"), STG_E_ACCESSDENIED);
        EXPECT_EQ(sub->DestroyElement("inner"), STG_E_ACCESSDENIED);
        EXPECT_EQ(root->RenameElement("s", "t"), STG_E_ACCESSDENIED);
        EXPECT_EQ(root->SetClass(kClass), STG_E_ACCESSDENIED);
        EXPECT_EQ(root->MoveElementTo("s", sub.get(), "moved", STGMOVE_MOVE), STG_E_ACCESSDENIED);
        // With nothing to write, a commit on a read-only root succeeds instead of reporting denied
        // access, so a caller may commit without asking how the file was opened.
        EXPECT_EQ(root->Commit(STGC_DEFAULT), S_OK);
        EXPECT_EQ(readStream(sub.get(), "inner"), "inner data");
    }
    EXPECT_EQ(readFile(path), before);
}

// The writer stays open through most of the test while others try to open the same file: in this
// process, by another spelling of the path, and from a child process. Only its release lets the
// next writer in.
TEST(CompoundFileAccess, OnlyOneWriterAtATimeInThisAndOtherProcesses)
{
    TempDir dir;
    const std::string path = dir.file("w.cf");
    AComPtr<IStorage> writer;
    ASSERT_EQ(StgCreateDocfile(path.c_str(), kCreate, 0, writer.put()), S_OK);
    putStream(writer.get(), "s", "first");
    ASSERT_EQ(writer->Commit(STGC_DEFAULT), S_OK);

    AComPtr<IStorage> other;
    // Opening and creating anew are both refused. Creation has to be, even with STGM_CREATE, or it
    // would replace the file under the writer that holds it.
    EXPECT_EQ(StgOpenStorage(path.c_str(), nullptr, kRwExcl, nullptr, 0, other.put()), STG_E_SHAREVIOLATION);
    EXPECT_EQ(StgCreateDocfile(path.c_str(), kCreate, 0, other.put()), STG_E_SHAREVIOLATION);
    // The same file by another spelling of its path.
    const std::string spelled = dir.path().string() + "/./w.cf";
    EXPECT_EQ(StgOpenStorage(spelled.c_str(), nullptr, kRwExcl, nullptr, 0, other.put()),
              STG_E_SHAREVIOLATION);

    // Readers are let in and see the committed file.
    AComPtr<IStorage> reader;
    ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, kReadExcl, nullptr, 0, reader.put()), S_OK);
    EXPECT_EQ(readStream(reader.get(), "s"), "first");

    // Another process is refused too, also after a further commit replaced the file.
    putStream(writer.get(), "s", "second");
    ASSERT_EQ(writer->Commit(STGC_DEFAULT), S_OK);
    // The child reports through its exit code: 0 for the expected sharing violation, 1 if the open
    // succeeded, 2 for another error. A child that did not exit normally gives -1, which also
    // fails the check.
    const auto otherProcessResult = [&] {
        const pid_t pid = fork();
        if (pid == 0) {
            IStorage* st = nullptr;
            const HRESULT hr = StgOpenStorage(path.c_str(), nullptr, kRwExcl, nullptr, 0, &st);
            // _exit skips destructors and exit handlers. The child holds copies of the parent's
            // objects, and a normal exit could run cleanup or flush buffered output that belongs
            // to the parent.
            _exit(hr == STG_E_SHAREVIOLATION ? 0 : (SUCCEEDED(hr) ? 1 : 2));
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(otherProcessResult(), 0);
    // The reader keeps its view of the file it opened.
    EXPECT_EQ(readStream(reader.get(), "s"), "first");

    writer.reset();
    // The reader is still open at this point, so readers don't keep a writer out. The new handle
    // sees the last commit, while the reader went on seeing the first.
    ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, kRwExcl, nullptr, 0, other.put()), S_OK);
    EXPECT_EQ(readStream(other.get(), "s"), "second");
}

TEST(CompoundFileElements, NamesAreCheckedAndCompareWithoutCase)
{
    TempDir dir;
    AComPtr<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(dir.file("n.cf").c_str(), kCreate, 0, root.put()), S_OK);
    // 31 is the limit because a directory entry has room for 32 UTF-16 units including the
    // terminating zero. The 32-character name in the table is the first that no longer fits.
    const std::string longest(31, 'n');
    struct Case {
        std::string name;
        HRESULT expected;
    } cases[] = {
        {longest, S_OK},
        {std::string(32, 'n'), STG_E_INVALIDNAME},
        {"", STG_E_INVALIDNAME},
        {"a/b", STG_E_INVALIDNAME},
        {"a\\b", STG_E_INVALIDNAME},
        {"a:b", STG_E_INVALIDNAME},
        {"a!b", STG_E_INVALIDNAME},
        {"bad\xC3", STG_E_INVALIDNAME},
        {"\x05SummaryInformation", S_OK},
        {"Grüße", S_OK},
    };
    for (const Case& c : cases) {
        AComPtr<IStream> s;
        // The mode lacks STGM_CREATE, so a name that is already taken would be reported rather
        // than replaced. The table covers the separators, a UTF-8 sequence cut after its first
        // byte, and a leading control character, which is allowed.
        EXPECT_EQ(root->CreateStream(c.name.c_str(), kRwExcl, 0, 0, s.put()), c.expected) << c.name;
    }
    EXPECT_EQ(root->CreateStream(nullptr, kRwExcl, 0, 0, AComPtr<IStream>().put()), STG_E_INVALIDPOINTER);
    // Case-insensitive: the same element ("GRÜSSE" differs in length, so it is another one).
    EXPECT_EQ(root->CreateStream("GRÜSSE", kRwExcl, 0, 0, AComPtr<IStream>().put()), S_OK);
    // The ü and Ü fold together while ß stays as it is, so this name equals "Grüße" from the table
    // and is refused.
    EXPECT_EQ(root->CreateStream("GRÜßE", kRwExcl, 0, 0, AComPtr<IStream>().put()), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(root->CreateStream(std::string(31, 'N').c_str(), kRwExcl, 0, 0, AComPtr<IStream>().put()),
              STG_E_FILEALREADYEXISTS);
    // Looking up the 31 capitals finds the stream created with small letters, which is empty
    // because nothing was written to it.
    EXPECT_EQ(readStream(root.get(), std::string(31, 'N').c_str()), "");
}

TEST(CompoundFileElements, CreateOpenDestroyRenameAndEnumerate)
{
    TempDir dir;
    AComPtr<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(dir.file("e.cf").c_str(), kCreate, 0, root.put()), S_OK);
    putStream(root.get(), "Header", "h");
    putStream(root.get(), "b", "bee");
    AComPtr<IStorage> page;
    ASSERT_EQ(root->CreateStorage("Page 1", kCreate, 0, 0, page.put()), S_OK);
    putStream(page.get(), "Objects", "objects");

    // Kinds must match.
    EXPECT_EQ(root->OpenStream("Page 1", nullptr, kReadExcl, 0, AComPtr<IStream>().put()),
              STG_E_FILENOTFOUND);
    EXPECT_EQ(root->OpenStorage("Header", nullptr, kReadExcl, nullptr, 0, AComPtr<IStorage>().put()),
              STG_E_FILENOTFOUND);
    EXPECT_EQ(root->OpenStream("nothing", nullptr, kReadExcl, 0, AComPtr<IStream>().put()),
              STG_E_FILENOTFOUND);
    EXPECT_EQ(root->DestroyElement("nothing"), STG_E_FILENOTFOUND);

    // Enumeration follows the directory order: shorter names first, then by upper-cased name.
    {
        putStream(root.get(), "a", "");
        putStream(root.get(), "C", "");
        AComPtr<IEnumSTATSTG> e;
        ASSERT_EQ(root->EnumElements(0, nullptr, 0, e.put()), S_OK);
        STATSTG records[10];
        ULONG fetched = 0;
        // Ten records are asked for and five exist, so Next delivers the five and returns S_FALSE
        // to say that it fell short.
        EXPECT_EQ(e->Next(10, records, &fetched), S_FALSE);
        std::vector<std::string> names;
        for (ULONG i = 0; i < fetched; ++i)
            names.push_back(records[i].name);
        // The one-letter names come first, ordered as A, B, C although their cases are mixed.
        // "Header" and "Page 1" both have six characters, so H before P decides.
        EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "C", "Header", "Page 1"}));
        EXPECT_EQ(records[4].type, STGTY_STORAGE);
        EXPECT_EQ(records[1].cbSize, 3u);
        EXPECT_EQ(e->Reset(), S_OK);
        // After Reset, skipping four leaves only "Page 1". Next accepts a null count when a single
        // record is asked for, and the following Skip has nothing left to pass over.
        EXPECT_EQ(e->Skip(4), S_OK);
        EXPECT_EQ(e->Next(1, records, nullptr), S_OK);
        EXPECT_STREQ(records[0].name, "Page 1");
        EXPECT_EQ(e->Skip(1), S_FALSE);
    }

    // Destroying a storage reverts what was opened below it.
    AComPtr<IStream> objects;
    ASSERT_EQ(page->OpenStream("Objects", nullptr, kRwExcl, 0, objects.put()), S_OK);
    // The name differs in case from "Page 1" and still finds it. Both the storage handle and the
    // stream handle below it stay valid objects for the caller, but each call on them must now
    // answer STG_E_REVERTED.
    ASSERT_EQ(root->DestroyElement("page 1"), S_OK);
    char c;
    ULONG n = 0;
    EXPECT_EQ(objects->Read(&c, 1, &n), STG_E_REVERTED);
    EXPECT_EQ(page->CreateStream("x", kCreate, 0, 0, AComPtr<IStream>().put()), STG_E_REVERTED);

    // Renaming.
    EXPECT_EQ(root->RenameElement("b", "Header"), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(root->RenameElement("b", "bee stream"), S_OK);
    // The contents move with the new name, and the old name is no longer found.
    EXPECT_EQ(readStream(root.get(), "Bee Stream"), "bee");
    EXPECT_EQ(root->OpenStream("b", nullptr, kReadExcl, 0, AComPtr<IStream>().put()), STG_E_FILENOTFOUND);

    // STGM_CREATE replaces a stream by an empty one.
    putStream(root.get(), "Header", "");
    EXPECT_EQ(readStream(root.get(), "Header"), "");
}

// Refused copies and moves come first, while the tree is whole. Then one copy goes to a second
// file and one move stays within the first, and both files are read back from disk.
TEST(CompoundFileElements, CopyAndMoveBetweenStoragesAndFiles)
{
    TempDir dir;
    AComPtr<IStorage> a;
    ASSERT_EQ(StgCreateDocfile(dir.file("a.cf").c_str(), kCreate, 0, a.put()), S_OK);
    Tree tree;
    tree.streams = {{"x/one", patternBytes(5000, 1)}, {"x/y/two", "2"}, {"top", "t"}};
    writeTree(a.get(), tree);
    AComPtr<IStorage> x;
    ASSERT_EQ(a->OpenStorage("x", nullptr, kRwExcl, nullptr, 0, x.put()), S_OK);
    ASSERT_EQ(x->SetClass(kClass), S_OK);
    AComPtr<IStorage> y;
    ASSERT_EQ(x->OpenStorage("y", nullptr, kRwExcl, nullptr, 0, y.put()), S_OK);
    // Into itself is refused; into a destroyed storage too.
    EXPECT_EQ(x->CopyTo(0, nullptr, nullptr, y.get()), STG_E_ACCESSDENIED);
    {
        AComPtr<IStorage> gone, goneChild;
        ASSERT_EQ(a->CreateStorage("gone", kCreate, 0, 0, gone.put()), S_OK);
        // The handle to "gone" is released but its child stays open, so destroying "gone" must
        // reach a handle two levels below the root. That child is then a dead target for both
        // CopyTo and MoveElementTo.
        ASSERT_EQ(gone->CreateStorage("child", kCreate, 0, 0, goneChild.put()), S_OK);
        gone.reset();
        ASSERT_EQ(a->DestroyElement("gone"), S_OK);
        EXPECT_EQ(x->CopyTo(0, nullptr, nullptr, goneChild.get()), STG_E_REVERTED);
        EXPECT_EQ(a->MoveElementTo("top", goneChild.get(), "t", STGMOVE_COPY), STG_E_REVERTED);
    }
    EXPECT_EQ(a->MoveElementTo("x", y.get(), "x", STGMOVE_MOVE), STG_E_ACCESSDENIED);

    AComPtr<IStorage> b;
    ASSERT_EQ(StgCreateDocfile(dir.file("b.cf").c_str(), kCreate, 0, b.put()), S_OK);
    // The exclusion list ends with a null pointer, and "TOP" must match the stream "top", so names
    // are compared without case here too.
    const char* exclude[] = {"TOP", nullptr};
    ASSERT_EQ(a->CopyTo(0, nullptr, exclude, b.get()), S_OK);
    // Done after the copy, so the stream "moved" shows up under x in the first file only.
    ASSERT_EQ(a->MoveElementTo("top", x.get(), "moved", STGMOVE_MOVE), S_OK);
    // Storages are released from the innermost outwards, and each root's release commits its file,
    // so both dumps below read finished files.
    y.reset();
    x.reset();
    a.reset();
    b.reset();
    EXPECT_EQ(dumpFile(dir.file("b.cf")),
              (std::map<std::string, std::string>{
                  {"x/", ""}, {"x/one", tree.streams["x/one"]}, {"x/y/", ""}, {"x/y/two", "2"}}));
    EXPECT_EQ(
        dumpFile(dir.file("a.cf")),
        (std::map<std::string, std::string>{
            {"x/", ""}, {"x/moved", "t"}, {"x/one", tree.streams["x/one"]}, {"x/y/", ""}, {"x/y/two", "2"}}));
    AComPtr<IStorage> reopened;
    ASSERT_EQ(StgOpenStorage(dir.file("b.cf").c_str(), nullptr, kReadExcl, nullptr, 0, reopened.put()), S_OK);
    AComPtr<IStorage> copied;
    ASSERT_EQ(reopened->OpenStorage("x", nullptr, kReadExcl, nullptr, 0, copied.put()), S_OK);
    CLSID id{};
    ASSERT_EQ(ReadClassStg(copied.get(), &id), S_OK);
    // The class id was set on x before the copy, so finding it in the second file shows that
    // CopyTo carries a storage's class along with its elements.
    EXPECT_EQ(id, kClass);
}

TEST(CompoundFileStreams, SeekReadWriteAndSize)
{
    TempDir dir;
    AComPtr<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(dir.file("s.cf").c_str(), kCreate, 0, root.put()), S_OK);
    AComPtr<IStream> s;
    ASSERT_EQ(root->CreateStream("s", kCreate, 0, 0, s.put()), S_OK);
    ULONG n = 0;
    uint64_t pos = 0;
    ASSERT_EQ(s->Write("hello", 5, &n), S_OK);
    // Writing past the end fills the gap with zeros.
    ASSERT_EQ(s->Seek(3, STREAM_SEEK_END, &pos), S_OK);
    // Five bytes are in the stream, so three past the end is position 8. The seek alone is allowed
    // there; the write that follows makes the size 9 and bytes 5 to 7 zero.
    EXPECT_EQ(pos, 8u);
    ASSERT_EQ(s->Write("!", 1, &n), S_OK);
    EXPECT_EQ(s->Seek(-100, STREAM_SEEK_CUR, &pos), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(s->Seek(0, 7, &pos), STG_E_INVALIDFUNCTION);
    ASSERT_EQ(s->Seek(1, STREAM_SEEK_SET, nullptr), S_OK);
    char buf[32] = {};
    ASSERT_EQ(s->Read(buf, sizeof buf, &n), S_OK);
    // Reading from position 1 gives the remaining 8 of 9 bytes. The explicit length is needed
    // because the literal contains zeros, at which a plain C string would end.
    EXPECT_EQ(std::string(buf, n), std::string("ello\0\0\0!", 8));
    ASSERT_EQ(s->Read(buf, sizeof buf, &n), S_OK);
    // At the end of the stream a read still returns S_OK with a count of zero, so reading loops
    // must look at the count, not only at the result.
    EXPECT_EQ(n, 0u);
    ASSERT_EQ(s->SetSize(2), S_OK);
    STATSTG st;
    ASSERT_EQ(s->Stat(&st, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(st.cbSize, 2u);
    EXPECT_STREQ(st.name, "s");
    EXPECT_EQ(st.type, STGTY_STREAM);
    EXPECT_EQ(s->SetSize(uint64_t{1} << 40), STG_E_MEDIUMFULL);
    // Seeking far past the end is accepted, but one byte written at 0x7FFFFFFF would make the
    // stream 0x80000000 bytes long, and that is refused as too large.
    ASSERT_EQ(s->Seek(0x7FFFFFFF, STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(s->Write("x", 1, &n), STG_E_MEDIUMFULL);
}

TEST(CompoundFileCommit, DirectReleaseCommitsTransactedReleaseDropsRevertRestores)
{
    TempDir dir;
    const std::string path = dir.file("t.cf");
    {
        AComPtr<IStorage> root;
        ASSERT_EQ(StgCreateDocfile(path.c_str(), kCreate, 0, root.put()), S_OK);
        putStream(root.get(), "kept", "1");
    }
    EXPECT_EQ(dumpFile(path), (std::map<std::string, std::string>{{"kept", "1"}}));
    {
        AComPtr<IStorage> root;
        ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, kRwExcl | STGM_TRANSACTED, nullptr, 0, root.put()),
                  S_OK);
        AComPtr<IStream> kept;
        ASSERT_EQ(root->OpenStream("kept", nullptr, kRwExcl, 0, kept.put()), S_OK);
        putStream(root.get(), "dropped", "2");
        ASSERT_EQ(root->Revert(), S_OK);
        ULONG n = 0;
        // The stream "kept" itself survives the revert, but a handle opened before it does not. It
        // has to be opened again, as the read below does.
        EXPECT_EQ(kept->Write("x", 1, &n), STG_E_REVERTED);
        EXPECT_EQ(root->OpenStream("dropped", nullptr, kReadExcl, 0, AComPtr<IStream>().put()),
                  STG_E_FILENOTFOUND);
        EXPECT_EQ(readStream(root.get(), "kept"), "1");
        putStream(root.get(), "dropped", "3");
    }
    EXPECT_EQ(dumpFile(path), (std::map<std::string, std::string>{{"kept", "1"}}));

    // Releasing the root closes the file: what is still open below it is reverted.
    AComPtr<IStream> orphan;
    {
        AComPtr<IStorage> root;
        ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, kRwExcl, nullptr, 0, root.put()), S_OK);
        ASSERT_EQ(root->OpenStream("kept", nullptr, kRwExcl, 0, orphan.put()), S_OK);
        ULONG n = 0;
        // A newly opened stream starts at position 0, so this overwrites the single byte "1".
        ASSERT_EQ(orphan->Write("A", 1, &n), S_OK);
    }
    ULONG n = 0;
    EXPECT_EQ(orphan->Write("B", 1, &n), STG_E_REVERTED);
    // The "A" was committed by the root's release, while the "B" refused afterwards left no trace.
    EXPECT_EQ(dumpFile(path), (std::map<std::string, std::string>{{"kept", "A"}}));

    // Nothing changed: neither a commit nor the final release rewrites the file.
    struct stat before {
    }, after{};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    {
        AComPtr<IStorage> root;
        ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, kRwExcl, nullptr, 0, root.put()), S_OK);
        EXPECT_EQ(readStream(root.get(), "kept"), "A");
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    }
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    // A commit with changes puts a new file in place of the old one, which would have a different
    // inode. An equal number therefore shows that the file was left alone.
    EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST(CompoundFileClass, ClassIdsOfRootAndStorages)
{
    TempDir dir;
    const std::string path = dir.file("c.cf");
    // Differs from kClass so that reading the root's id for the storage, or the reverse, would be
    // noticed.
    const CLSID inner{0xCAFEBABE, 1, 2, {9, 8, 7, 6, 5, 4, 3, 2}};
    {
        AComPtr<IStorage> root;
        ASSERT_EQ(StgCreateDocfile(path.c_str(), kCreate, 0, root.put()), S_OK);
        ASSERT_EQ(WriteClassStg(root.get(), kClass), S_OK);
        AComPtr<IStorage> sub;
        ASSERT_EQ(root->CreateStorage("sub", kCreate, 0, 0, sub.put()), S_OK);
        ASSERT_EQ(WriteClassStg(sub.get(), inner), S_OK);
    }
    AComPtr<IStorage> root;
    ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, kReadExcl, nullptr, 0, root.put()), S_OK);
    CLSID id{};
    ASSERT_EQ(ReadClassStg(root.get(), &id), S_OK);
    EXPECT_EQ(id, kClass);
    AComPtr<IStorage> sub;
    ASSERT_EQ(root->OpenStorage("sub", nullptr, kReadExcl, nullptr, 0, sub.put()), S_OK);
    ASSERT_EQ(ReadClassStg(sub.get(), &id), S_OK);
    EXPECT_EQ(id, inner);
    EXPECT_EQ(ReadClassStg(nullptr, &id), STG_E_INVALIDPOINTER);
}

TEST(CompoundFileMemory, LockBytesRules)
{
    AComPtr<ILockBytes> lb;
    ASSERT_EQ(CreateILockBytesOnMemory(nullptr, 0, lb.put()), S_OK);
    {
        AComPtr<IStorage> root;
        ASSERT_EQ(StgCreateDocfileOnILockBytes(lb.get(), kCreate, 0, root.put()), S_OK);
        putStream(root.get(), "Header", "clip");
    } // final release commits
    std::vector<uint8_t> bytes;
    ASSERT_EQ(GetMemoryOfILockBytes(lb.get(), &bytes), S_OK);
    ASSERT_GE(bytes.size(), 1536u);
    {
        AComPtr<IStorage> root;
        // The lock bytes now hold a file, so creating without STGM_CREATE is refused just as it is
        // for an existing file on disk.
        EXPECT_EQ(StgCreateDocfileOnILockBytes(lb.get(), kRwExcl, 0, root.put()), STG_E_FILEALREADYEXISTS);
        ASSERT_EQ(StgOpenStorageOnILockBytes(lb.get(), nullptr, kReadExcl, nullptr, 0, root.put()), S_OK);
        EXPECT_EQ(readStream(root.get(), "Header"), "clip");
    }
    AComPtr<ILockBytes> garbage;
    ASSERT_EQ(CreateILockBytesOnMemory("garbage", 7, garbage.put()), S_OK);
    AComPtr<IStorage> root;
    // Foreign bytes in memory give the same error as a foreign file on disk, and a null lock-bytes
    // pointer has its own.
    EXPECT_EQ(StgOpenStorageOnILockBytes(garbage.get(), nullptr, kReadExcl, nullptr, 0, root.put()),
              STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(StgOpenStorageOnILockBytes(nullptr, nullptr, kReadExcl, nullptr, 0, root.put()),
              STG_E_INVALIDPOINTER);
}

// Two handles on one stream are used side by side: one reads in small pieces, the other writes.
// Whatever the reader has buffered must never hide a change, whether pending or committed.
TEST(CompoundFileStreams, SmallReadsOfAFileStreamSeeEveryChange)
{
    TempDir dir;
    const std::string path = dir.file("r.cf");
    const std::string original = patternBytes(200000, 3);
    {
        AComPtr<IStorage> root;
        ASSERT_EQ(StgCreateDocfile(path.c_str(), kCreate, 0, root.put()), S_OK);
        putStream(root.get(), "s", original);
    }
    AComPtr<IStorage> root;
    ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, kRwExcl | STGM_TRANSACTED, nullptr, 0, root.put()), S_OK);
    AComPtr<IStream> reader, writer;
    ASSERT_EQ(root->OpenStream("s", nullptr, kReadExcl, 0, reader.put()), S_OK);
    ASSERT_EQ(root->OpenStream("s", nullptr, kRwExcl, 0, writer.put()), S_OK);
    // Small reads in order, then jumping around, match the bytes.
    std::string got;
    char chunk[7];
    ULONG n = 0;
    // 200000 is not a multiple of 7, so the last piece has 3 bytes and still returns S_OK. The
    // loop ends at the next read, which gives a count of zero.
    while (reader->Read(chunk, sizeof chunk, &n) == S_OK && n > 0)
        got.append(chunk, n);
    EXPECT_TRUE(got == original);
    // The positions jump back and forth, and the read at 65530 runs through 65536, across a 64 KiB
    // boundary.
    for (uint64_t at : {uint64_t{199990}, uint64_t{5}, uint64_t{65530}, uint64_t{131072}}) {
        ASSERT_EQ(reader->Seek(static_cast<int64_t>(at), STREAM_SEEK_SET, nullptr), S_OK);
        ASSERT_EQ(reader->Read(chunk, sizeof chunk, &n), S_OK);
        EXPECT_EQ(std::string(chunk, n), original.substr(at, 7)) << at;
    }
    // A change through another handle shows at once, and after a commit too.
    ASSERT_EQ(reader->Seek(10, STREAM_SEEK_SET, nullptr), S_OK);
    // This read makes the reader fetch the old bytes at 10, so the later checks would catch a
    // stale buffer.
    ASSERT_EQ(reader->Read(chunk, 3, &n), S_OK);
    ASSERT_EQ(writer->Seek(10, STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(writer->Write("abc", 3, &n), S_OK);
    ASSERT_EQ(reader->Seek(10, STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(reader->Read(chunk, 3, &n), S_OK);
    EXPECT_EQ(std::string(chunk, 3), "abc");
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    ASSERT_EQ(writer->Seek(10, STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(writer->Write("XYZ", 3, &n), S_OK);
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    // The bytes at 10 were read ahead before the first change: they must not come back.
    ASSERT_EQ(reader->Seek(10, STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(reader->Read(chunk, 4, &n), S_OK);
    // Four bytes are read where three were changed: the first three must be the latest write, and
    // the fourth, at 13, must still be the original.
    EXPECT_EQ(std::string(chunk, 4), "XYZ" + original.substr(13, 1));
}
