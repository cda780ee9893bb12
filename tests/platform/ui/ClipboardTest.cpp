// The shared clipboard: formats set while open become visible to every process at close as one
// set, in the order set; data objects read a consistent set; malformed folders read as nothing;
// concurrent writers in several processes never mix their sets.
#include "support/TempFolder.h"
#include "ui/clipboard/COleData.h"
#include "ui/clipboard/WinClipboard.h"
#include "ui/window/ADisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

HGLOBAL blockOf(const std::string& text)
{
    HGLOBAL memory = GlobalAlloc(GHND, text.size() + 1);
    std::memcpy(GlobalLock(memory), text.c_str(), text.size() + 1);
    GlobalUnlock(memory);
    return memory;
}

std::string textOf(HGLOBAL memory)
{
    if (!memory || GlobalSize(memory) == 0)
        return {};
    const auto* bytes = static_cast<const char*>(GlobalLock(memory));
    std::string text(bytes, strnlen(bytes, GlobalSize(memory)));
    GlobalUnlock(memory);
    return text;
}

class Clipboard : public ::testing::Test
{
  protected:
    void SetUp() override { setenv("VX_CLIPBOARD_DIR", (m_folder.path() / "clip").c_str(), 1); }
    void TearDown() override { unsetenv("VX_CLIPBOARD_DIR"); }

    vxtest::TempFolder m_folder{"clipboard"};
};

// A desktop clipboard that holds what it is given, and text "another program" put there.
class FakeDesktop : public AHeadlessDisplay
{
  public:
    std::optional<std::string> held;
    bool setDesktopText(const std::string& utf8) override
    {
        held = utf8;
        return true;
    }
    std::optional<std::string> desktopText() override { return held; }
};

std::u16string unitsOf(HGLOBAL memory)
{
    std::u16string units;
    const auto* bytes = static_cast<const unsigned char*>(GlobalLock(memory));
    for (std::size_t i = 0; i + 1 < GlobalSize(memory); i += 2) {
        const char16_t u = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (!u)
            break;
        units += u;
    }
    GlobalUnlock(memory);
    return units;
}

} // namespace

TEST_F(Clipboard, TextMeetsTheDesktopInBothTextFormats)
{
    FakeDesktop desktop;
    ADisplay::setCurrent(&desktop);
    const UINT own = RegisterClipboardFormat("VxTestDrawing");

    // Code-page text reaches the desktop as UTF-8 with LF line breaks, and reads as UTF-16 too.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    SetClipboardData(CF_TEXT, blockOf("5 \x80\r\nnext"));
    SetClipboardData(own, blockOf("shape"));
    ASSERT_TRUE(CloseClipboard());
    EXPECT_EQ(desktop.held, std::optional<std::string>("5 \xE2\x82\xAC\nnext"));
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(unitsOf(GetClipboardData(CF_UNICODETEXT)), std::u16string(u"5 \u20AC\r\nnext"));
    EXPECT_EQ(textOf(GetClipboardData(own)), "shape"); // the desktop still holds our own text
    CloseClipboard();
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));

    // A set without text leaves the desktop an empty text, so its older text is not taken back.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    SetClipboardData(own, blockOf("only ours"));
    ASSERT_TRUE(CloseClipboard());
    EXPECT_EQ(desktop.held, std::optional<std::string>(""));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_TRUE(IsClipboardFormatAvailable(own));

    // Text copied in another program replaces everything: both text formats, converted.
    desktop.held = "\xC3\xBC \xE4\xB8\xAD\nend";
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(textOf(GetClipboardData(CF_TEXT)), "\xFC ?\r\nend");
    EXPECT_EQ(unitsOf(GetClipboardData(CF_UNICODETEXT)), std::u16string(u"\u00FC \u4E2D\r\nend"));
    EXPECT_EQ(GetClipboardData(own), nullptr);
    CloseClipboard();

    // Unicode text set here reads as code-page text, and the desktop gets it whole.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    const std::u16string units = u"\u201Cq\u201D \u2713";
    HGLOBAL block = GlobalAlloc(GHND, (units.size() + 1) * 2);
    auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
    for (std::size_t i = 0; i < units.size(); ++i) {
        bytes[2 * i] = static_cast<unsigned char>(units[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<unsigned char>(units[i] >> 8);
    }
    GlobalUnlock(block);
    SetClipboardData(CF_UNICODETEXT, block);
    ASSERT_TRUE(CloseClipboard());
    EXPECT_EQ(desktop.held, std::optional<std::string>("\xE2\x80\x9Cq\xE2\x80\x9D \xE2\x9C\x93"));
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(textOf(GetClipboardData(CF_TEXT)), "\x93q\x94 ?");
    CloseClipboard();
    ADisplay::setCurrent(nullptr);
}

TEST_F(Clipboard, FormatsSetWhileOpenAppearAtCloseInTheOrderSet)
{
    const UINT check = RegisterClipboardFormat("VxTestCheck");
    ASSERT_GE(check, 0xC000u);
    EXPECT_EQ(RegisterClipboardFormat("vxtestcheck"), check);
    const DWORD before = GetClipboardSequenceNumber();
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));

    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    HGLOBAL text = blockOf("hello");
    EXPECT_EQ(SetClipboardData(CF_TEXT, text), text);
    EXPECT_NE(SetClipboardData(check, blockOf("olleh")), nullptr);
    EXPECT_NE(SetClipboardData(CF_DIB, blockOf("dib")), nullptr);
    EXPECT_NE(SetClipboardData(CF_TEXT, blockOf("hello again")), nullptr); // replaces, keeps its place
    EXPECT_EQ(GetClipboardSequenceNumber(), before);                       // nothing shared before close
    EXPECT_TRUE(CloseClipboard());
    EXPECT_EQ(GetClipboardSequenceNumber(), before + 1);
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_TRUE(IsClipboardFormatAvailable(check));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_HDROP));

    ASSERT_TRUE(OpenClipboard(nullptr));
    std::vector<UINT> order;
    for (UINT format = EnumClipboardFormats(0); format; format = EnumClipboardFormats(format))
        order.push_back(format);
    EXPECT_EQ(order, (std::vector<UINT>{CF_TEXT, check, CF_DIB}));
    EXPECT_EQ(textOf(GetClipboardData(CF_TEXT)), "hello again");
    EXPECT_EQ(GetClipboardData(CF_TEXT), GetClipboardData(CF_TEXT)); // one block until close
    EXPECT_EQ(GetClipboardData(CF_METAFILEPICT), nullptr);
    EXPECT_TRUE(CloseClipboard());
    EXPECT_EQ(GetClipboardSequenceNumber(), before + 1); // reading changes nothing

    COleDataObject data;
    ASSERT_TRUE(data.AttachClipboard());
    EXPECT_TRUE(data.IsDataAvailable(CF_DIB));
    EXPECT_FALSE(data.IsDataAvailable(CF_HDROP));
    HGLOBAL copy = data.GetGlobalData(static_cast<CLIPFORMAT>(check));
    EXPECT_EQ(textOf(copy), "olleh");
    GlobalFree(copy);
    data.BeginEnumFormats();
    FORMATETC format{};
    std::vector<UINT> offered;
    while (data.GetNextFormat(&format)) {
        offered.push_back(format.cfFormat);
        EXPECT_EQ(format.tymed, TYMED_HGLOBAL);
    }
    EXPECT_EQ(offered, order);

    // A data source replaces the whole set.
    auto* source = new COleDataSource;
    source->CacheGlobalData(CF_HDROP, blockOf("files"));
    source->SetClipboard();
    EXPECT_EQ(GetClipboardSequenceNumber(), before + 2);
    ASSERT_TRUE(data.AttachClipboard());
    EXPECT_TRUE(data.IsDataAvailable(CF_HDROP));
    EXPECT_FALSE(data.IsDataAvailable(CF_TEXT));
}

TEST_F(Clipboard, CallsOutOfTurnAreRefused)
{
    const UINT unknown = 0xBFFF; // neither standard nor registered
    struct Case {
        const char* name;
        bool open;
        bool emptied;
        UINT format;
    };
    const Case cases[] = {
        {"not open", false, false, CF_TEXT},
        {"not emptied by this opener", true, false, CF_TEXT},
        {"unknown format", true, true, unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.open) {
            ASSERT_TRUE(OpenClipboard(nullptr));
        }
        if (c.emptied) {
            ASSERT_TRUE(EmptyClipboard());
        }
        HGLOBAL memory = blockOf("x");
        EXPECT_EQ(SetClipboardData(c.format, memory), nullptr);
        GlobalFree(memory);
        if (c.open) {
            EXPECT_TRUE(CloseClipboard());
        }
    }
    EXPECT_FALSE(CloseClipboard());
    EXPECT_FALSE(EmptyClipboard());
    EXPECT_EQ(EnumClipboardFormats(0), 0u);
    EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);
    HGLOBAL freed = blockOf("gone");
    GlobalFree(freed);
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    EXPECT_EQ(SetClipboardData(CF_TEXT, freed), nullptr);
    BOOL otherOpened = TRUE;
    std::thread other([&] { otherOpened = OpenClipboard(nullptr); });
    other.join();
    EXPECT_FALSE(otherOpened); // one opener in the process at a time
    EXPECT_TRUE(CloseClipboard());
}

TEST_F(Clipboard, AMalformedFolderReadsAsNothing)
{
    auto* source = new COleDataSource;
    source->CacheGlobalData(CF_TEXT, blockOf("good"));
    source->SetClipboard();
    const auto dir = m_folder.path() / "clip";
    struct Case {
        const char* name;
        std::string file;
        std::string content;
    };
    const Case cases[] = {
        {"sequence not a number", "sequence", "12abc\n"},
        {"sequence naming no set", "sequence", "999\n"},
        {"format list without its data", "set/formats", "CF_TEXT\nCF_DIB\n"},
        {"format list with a bad escape", "set/formats", "CF_%Z1\n"},
        {"format list without its last line end", "set/formats", "CF_TEXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a good clipboard.
        auto* good = new COleDataSource;
        good->CacheGlobalData(CF_TEXT, blockOf("good"));
        good->SetClipboard();
        const DWORD now = GetClipboardSequenceNumber();
        const auto path =
            c.file == "sequence" ? dir / "sequence" : dir / ("set-" + std::to_string(now)) / "formats";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
        COleDataObject data;
        EXPECT_FALSE(data.AttachClipboard());
        EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
        ASSERT_TRUE(OpenClipboard(nullptr));
        EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);
        EXPECT_TRUE(CloseClipboard());
    }
    // A new change replaces a damaged clipboard.
    auto* repair = new COleDataSource;
    repair->CacheGlobalData(CF_TEXT, blockOf("mended"));
    repair->SetClipboard();
    COleDataObject data;
    ASSERT_TRUE(data.AttachClipboard());
    HGLOBAL text = data.GetGlobalData(CF_TEXT);
    EXPECT_EQ(textOf(text), "mended");
    GlobalFree(text);
}

// Waits for a child to end, at most `seconds` (then it is killed by its id); its exit status, or -1.
int waitForChild(pid_t pid, int seconds = 60)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (got < 0)
            return -1;
        usleep(1000); // another process: only its exit tells
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// Whether /proc/locks shows a process waiting for a lock on the file with inode `inode`.
bool someoneWaitsForLock(ino_t inode)
{
    std::ifstream locks("/proc/locks");
    std::string line;
    const std::string suffix = ":" + std::to_string(inode) + " ";
    while (std::getline(locks, line))
        if (line.find("->") != std::string::npos && line.find(suffix) != std::string::npos)
            return true;
    return false;
}

// A reader in another process waits while a writer holds the lock, so it never sees the half-made
// set the writer has published so far, and reads the set once it is whole.
TEST_F(Clipboard, AReaderWaitsForTheWriterToFinish)
{
    auto* first = new COleDataSource;
    first->CacheGlobalData(CF_TEXT, blockOf("first"));
    first->SetClipboard();
    const auto dir = m_folder.path() / "clip";
    const DWORD next = GetClipboardSequenceNumber() + 1;
    const int lockFd = open((dir / "lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lockFd, 0);
    ASSERT_EQ(flock(lockFd, LOCK_EX), 0);
    // Half a set: listed, but its data not yet written.
    const auto set = dir / ("set-" + std::to_string(next));
    std::filesystem::create_directory(set);
    std::ofstream(set / "formats") << "CF_TEXT\n";
    std::ofstream(dir / "sequence", std::ios::trunc) << next << "\n";

    const pid_t reader = fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        close(lockFd); // the writer's lock stays the parent's alone
        COleDataObject data;
        const bool attached = data.AttachClipboard();
        HGLOBAL text = attached ? data.GetGlobalData(CF_TEXT) : nullptr;
        const bool whole = textOf(text) == "second";
        GlobalFree(text);
        _exit(whole ? 0 : 1);
    }
    struct stat info {
    };
    ASSERT_EQ(fstat(lockFd, &info), 0);
    // The reader's wait shows in the kernel's lock table; bounded by a deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool waiting = false;
    while (!waiting && std::chrono::steady_clock::now() < deadline)
        if (!(waiting = someoneWaitsForLock(info.st_ino)))
            std::this_thread::yield();
    EXPECT_TRUE(waiting);
    std::ofstream(set / "0", std::ios::binary) << std::string("second", 7);
    close(lockFd); // the writer is done
    EXPECT_EQ(waitForChild(reader), 0) << "the reader saw a half-made clipboard";
}

// Writer processes put pairs of formats that belong together (a text and its reverse, marked with
// the writer and round) and read the clipboard back; a reader must never see a text of one set with
// the check of another.
TEST_F(Clipboard, ProcessesShareItAndConcurrentWritersNeverMix)
{
    const UINT check = RegisterClipboardFormat("VxTestCheck");
    constexpr int kWriters = 4;
    constexpr int kRounds = 40;
    auto consistent = [check](std::string* seen) {
        COleDataObject data;
        if (!data.AttachClipboard())
            return false;
        HGLOBAL text = data.GetGlobalData(CF_TEXT);
        HGLOBAL reverse = data.GetGlobalData(static_cast<CLIPFORMAT>(check));
        const std::string a = textOf(text);
        std::string b = textOf(reverse);
        GlobalFree(text);
        GlobalFree(reverse);
        std::reverse(b.begin(), b.end());
        if (seen)
            *seen = a;
        return !a.empty() && a == b;
    };
    std::vector<pid_t> children;
    for (int writer = 0; writer < kWriters; ++writer) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool good = true;
            for (int round = 0; round < kRounds && good; ++round) {
                std::string text = "writer " + std::to_string(writer) + " round " + std::to_string(round);
                // Large enough that a torn read would show.
                text += std::string(static_cast<std::size_t>(40000 * (round % 7)),
                                    static_cast<char>('a' + writer));
                std::string reversed(text.rbegin(), text.rend());
                auto* source = new COleDataSource;
                source->CacheGlobalData(CF_TEXT, blockOf(text));
                source->CacheGlobalData(static_cast<CLIPFORMAT>(check), blockOf(reversed));
                source->SetClipboard();
                good = consistent(nullptr);
            }
            _exit(good ? 0 : 1);
        }
        children.push_back(pid);
    }
    int readsWhileWriting = 0;
    bool allConsistent = true;
    for (int round = 0; round < 4 * kRounds; ++round) {
        if (GetClipboardSequenceNumber() == 0)
            continue;
        allConsistent = consistent(nullptr) && allConsistent;
        ++readsWhileWriting;
    }
    for (pid_t pid : children)
        EXPECT_EQ(waitForChild(pid), 0) << "a writer read a mixed clipboard";
    EXPECT_TRUE(allConsistent);
    std::string last;
    EXPECT_TRUE(consistent(&last));
    EXPECT_EQ(last.rfind("writer ", 0), 0u);
    EXPECT_EQ(GetClipboardSequenceNumber(), static_cast<DWORD>(kWriters * kRounds));
    (void)readsWhileWriting;
}

namespace
{

// The text a paste finds, read in a child process that is given 10 s; "<hung>" when it takes longer.
std::string pasteInChild(const std::filesystem::path& scratch)
{
    const auto answer = scratch / "answer";
    std::filesystem::remove(answer);
    const pid_t pid = fork();
    if (pid == 0) {
        std::string text = "<none>";
        COleDataObject data;
        if (data.AttachClipboard()) {
            HGLOBAL block = data.GetGlobalData(CF_TEXT);
            text = block ? textOf(block) : "<no text>";
            GlobalFree(block);
        }
        std::ofstream(answer) << text;
        _exit(0);
    }
    if (pid < 0 || waitForChild(pid, 10) != 0)
        return "<hung>";
    std::ifstream in(answer);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Whether a copy of `text` in a child process, given 10 s, is published.
bool copyInChild(const std::string& text)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const DWORD before = GetClipboardSequenceNumber();
        auto* source = new COleDataSource;
        source->CacheGlobalData(CF_TEXT, blockOf(text));
        source->SetClipboard();
        _exit(GetClipboardSequenceNumber() != before ? 0 : 1);
    }
    return pid > 0 && waitForChild(pid, 10) == 0;
}

void copy(const std::string& text)
{
    auto* source = new COleDataSource;
    source->CacheGlobalData(CF_TEXT, blockOf(text));
    source->SetClipboard();
}

} // namespace

// Pipes and links put into the folder by name neither block a copy or a paste nor lead out of it.
TEST_F(Clipboard, PipesAndLinksInTheFolderNeitherBlockNorLeadOut)
{
    const auto dir = m_folder.path() / "clip";
    const auto outside = m_folder.path() / "secret";
    std::ofstream(outside) << "secret";
    struct Case {
        const char* name;
        const char* file; // in the current set but for "sequence"
        bool link;
    };
    const Case cases[] = {
        {"a pipe for the sequence number", "sequence", false},
        {"a pipe for the format list", "formats", false},
        {"a pipe for a format", "0", false},
        {"a link for a format", "0", true},
        {"a link for the sequence number", "sequence", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        copy("good");
        ASSERT_EQ(pasteInChild(m_folder.path()), "good");
        const std::string set = "set-" + std::to_string(GetClipboardSequenceNumber());
        const auto path = std::string(c.file) == "sequence" ? dir / "sequence" : dir / set / c.file;
        std::filesystem::remove(path);
        if (c.link)
            std::filesystem::create_symlink(outside, path);
        else
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        EXPECT_EQ(pasteInChild(m_folder.path()), "<none>");
        EXPECT_TRUE(copyInChild("after")) << "the copy hung or failed";
        EXPECT_EQ(pasteInChild(m_folder.path()), "after");
        std::filesystem::remove(dir / set / c.file);
    }
    // The current set itself a link to a whole set elsewhere: not pasted.
    copy("good");
    ASSERT_EQ(pasteInChild(m_folder.path()), "good");
    const auto set = dir / ("set-" + std::to_string(GetClipboardSequenceNumber()));
    const auto elsewhere = m_folder.path() / "elsewhere-set";
    std::filesystem::rename(set, elsewhere);
    std::filesystem::create_directory_symlink(elsewhere, set);
    EXPECT_EQ(pasteInChild(m_folder.path()), "<none>");
    EXPECT_TRUE(copyInChild("after")) << "the copy hung or failed";
    EXPECT_EQ(pasteInChild(m_folder.path()), "after");
    std::ifstream in(outside);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "secret");
}

// A folder that others may write into is not used; once it is private again it is.
TEST_F(Clipboard, AFolderOthersMayWriteIsRefused)
{
    const auto dir = m_folder.path() / "clip";
    copy("private");
    ASSERT_EQ(pasteInChild(m_folder.path()), "private");
    for (mode_t mode : {0777, 0770, 0702}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(chmod(dir.c_str(), mode), 0);
        EXPECT_EQ(pasteInChild(m_folder.path()), "<none>");
        EXPECT_FALSE(copyInChild("shared"));
    }
    ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
    EXPECT_EQ(pasteInChild(m_folder.path()), "private");
    // A link in the folder's place is refused as well.
    std::filesystem::rename(dir, m_folder.path() / "real");
    std::filesystem::create_directory_symlink(m_folder.path() / "real", dir);
    EXPECT_EQ(pasteInChild(m_folder.path()), "<none>");
}

// A format, or all formats of a set together, larger than what a paste can afford reads as no
// clipboard.
TEST_F(Clipboard, ASetLargerThanAPasteCanAffordReadsAsNothing)
{
    const auto dir = m_folder.path() / "clip";
    auto sparse = [](const std::filesystem::path& path, std::size_t size) {
        std::filesystem::remove(path);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
        close(fd);
    };
    copy("small");
    auto set = dir / ("set-" + std::to_string(GetClipboardSequenceNumber()));
    sparse(set / "0", kClipboardMaxSize + 1);
    EXPECT_EQ(pasteInChild(m_folder.path()), "<none>");
    // Two formats of more than half the limit each.
    copy("small");
    set = dir / ("set-" + std::to_string(GetClipboardSequenceNumber()));
    std::ofstream(set / "formats", std::ios::trunc) << "CF_TEXT\nCF_DIB\n";
    sparse(set / "0", kClipboardMaxSize / 2 + 1);
    sparse(set / "1", kClipboardMaxSize / 2 + 1);
    EXPECT_EQ(pasteInChild(m_folder.path()), "<none>");
    // Within the limit, the set reads.
    sparse(set / "0", 1000);
    sparse(set / "1", 1000);
    EXPECT_EQ(pasteInChild(m_folder.path()), std::string());
}
