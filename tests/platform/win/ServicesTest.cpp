// Libraries, system information, child processes and folder change notification.

#include "support/TempFolder.h"
#include "win/WinChangeNotify.h"
#include "win/WinKernel.h"
#include "win/WinLibrary.h"
#include "win/WinPath.h"
#include "win/WinProcess.h"
#include "win/WinSystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using vxtest::TempFolder;

// The loop asks for one library by its exact name, in another letter case and without an
// extension, so the loader has to match each spelling to the file. Each round loads, looks up and
// unloads before the next begins.
TEST(Library, LoadedByItsWindowsNameEntriesFoundAndUnloaded)
{
    const std::string folder = vxWinPath(VX_TEST_LIBRARY_DIR);
    for (const std::string& name :
         {folder + "\\SampleLib.dll", folder + "\\samplelib.DLL", folder + "\\SampleLib"}) {
        SCOPED_TRACE(name);
        HMODULE module = LoadLibrary(name.c_str());
        ASSERT_NE(module, nullptr);
        // The lookup returns a generic function pointer, so it is cast to the entry's real
        // signature before the call. The pointer may be used only while the module is loaded,
        // which is why FreeLibrary comes last.
        auto answer = reinterpret_cast<int (*)()>(GetProcAddress(module, "SampleAnswer"));
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer(), 42);
        EXPECT_EQ(GetProcAddress(module, "NoSuchEntry"), nullptr);
        // The error is read straight after the failed lookup, because a later call may replace it.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
        // By Windows convention a pointer value that fits in 16 bits is an ordinal, not the
        // address of a string, so 100 must not be read as text.
        EXPECT_EQ(GetProcAddress(module, reinterpret_cast<LPCSTR>(100)), nullptr); // not the imaging library
        EXPECT_NE(FreeLibrary(module), 0);
    }
    EXPECT_EQ(LoadLibrary((folder + "\\Missing.dll").c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(FreeLibrary(nullptr), 0);
}

TEST(Library, NameMappingAndOrdinals)
{
    // The .DLL ending is replaced by .so, and the plain name comes before the one with the lib
    // prefix. The size is asserted first because c[0] and c[1] are read without a bounds check.
    const auto c = vxLibraryCandidates("/opt/x/LTFIL80N.DLL");
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0], "/opt/x/LTFIL80N.so");
    EXPECT_EQ(c[1], "/opt/x/libLTFIL80N.so");
    EXPECT_EQ(vxOrdinalEntry("LTFIL80N.DLL", 100), "L_FileInfo");
    EXPECT_EQ(vxOrdinalEntry("LTFIL80N.DLL", 101), "");
    // A name with another ending is passed through unchanged as the only candidate.
    EXPECT_EQ(vxLibraryCandidates("/opt/x/plug.8bf"), std::vector<std::string>{"/opt/x/plug.8bf"});
}

TEST(System, ReportsWindowsNt)
{
    // On Windows a clear top bit in the version number marks the NT family.
    EXPECT_EQ(GetVersion() & 0x80000000u, 0u);
}

TEST(System, LanguageIdFromTheLocale)
{
    // A LANGID holds the primary language in its low 10 bits and the sublanguage above them:
    // 0x0C0C is primary 0x0C with sublanguage 3, and 0x0407 is primary 7 with sublanguage 1.
    // Locales without a usable language and country, such as C, POSIX or the three-letter deu,
    // fall back to 0x0409.
    const struct {
        const char* locale;
        LANGID id;
    } cases[] = {{"de_DE.UTF-8", 0x0407}, {"fr_CA", 0x0C0C}, {"en_GB.UTF-8", 0x0809}, {"C", 0x0409},
                 {"POSIX", 0x0409},       {"ja_JP", 0x0411}, {"deu", 0x0409},         {"", 0x0409}};
    for (const auto& c : cases)
        EXPECT_EQ(vxLangIdOfLocale(c.locale), c.id) << c.locale;
}

TEST(Process, StartedWaitedAndExitCodeRead)
{
    TempFolder dir;
    DWORD pid = 0;
    // The script writes to a relative name, so the file appears in the temporary folder only if
    // the child really started there. Its exit code of 3 cannot be mistaken for plain success.
    HANDLE p = vxStartProcess("/bin/sh", {"-c", "pwd > where; exit 3"}, dir.path(), &pid);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(pid, 0u);
    ASSERT_EQ(WaitForSingleObject(p, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_NE(GetExitCodeProcess(p, &code), 0);
    EXPECT_EQ(code, 3u);
    std::ifstream where(dir.file("where"));
    std::string line;
    std::getline(where, line);
    EXPECT_EQ(line, dir.path());
    EXPECT_NE(CloseHandle(p), 0);
    // Once closed, the handle no longer gives access to the process, so the same query must now
    // fail.
    EXPECT_EQ(GetExitCodeProcess(p, &code), 0);
}

TEST(Process, StartFailuresAndNoInheritedHandles)
{
    EXPECT_EQ(vxStartProcess("/no/such/program", {}, ""), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // The program exists here, so the missing folder is the only cause of failure, and it has to
    // give a different error from a missing program.
    EXPECT_EQ(vxStartProcess("/bin/sh", {}, "/no/such/folder"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

    // An open descriptor of this process (not close-on-exec) does not reach the child.
    TempFolder dir;
    FILE* open = std::fopen(dir.file("held").c_str(), "w");
    ASSERT_NE(open, nullptr);
    const int fd = fileno(open);
    // The child looks for the same descriptor number in its own table. The test command exits with
    // 0 if the entry exists and 1 if it does not, so the code 1 expected below means that nothing
    // was inherited.
    HANDLE p = vxStartProcess("/bin/sh", {"-c", "test -e /proc/self/fd/" + std::to_string(fd)}, "");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(WaitForSingleObject(p, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(p, &code);
    EXPECT_EQ(code, 1u);
    CloseHandle(p);
    std::fclose(open);
}

// Children bound to this process start in its memory until their exec: they must still start as
// any other child does, with their own folder, output, signal mask and group, and nothing else.
TEST(Process, BoundChildrenStartWithTheirOwnBindingsOnly)
{
    // Reads a whole file into a string. It is used only after the child that writes the file has
    // been waited for, so the content is complete.
    const auto slurp = [](const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The casts give both elements one type, which the loop needs to deduce the list's type.
    for (const unsigned flags :
         {unsigned(kProcessDiesWithParent), unsigned(kProcessDiesWithParent | kProcessOwnGroup)}) {
        SCOPED_TRACE(flags);
        TempFolder dir;
        const int out = ::open(dir.file("out").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        const int err = ::open(dir.file("err").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        const int held = ::open(dir.file("held").c_str(), O_CREAT | O_WRONLY, 0600); // not close-on-exec
        ASSERT_GE(out, 0);
        ASSERT_GE(err, 0);
        ASSERT_GE(held, 0);
        // Both sets are emptied first so that they have defined content before the calls that fill
        // them.
        sigset_t before, after;
        sigemptyset(&before);
        sigemptyset(&after);
        ::pthread_sigmask(SIG_SETMASK, nullptr, &before);
        // The child's folder, output and error; no descriptor of ours but those two; its own
        // process group exactly when asked.
        const std::string script =
            "pwd; echo said >&2; "
            "test -e /proc/self/fd/" +
            std::to_string(held) +
            " && echo held; "
            "read -r a b c d group rest < /proc/self/stat; [ \"$group\" = \"$$\" ] && echo leads; exit 3";
        DWORD pid = 0;
        // In /proc/self/stat the fifth field is the process group, which the script reads into
        // group after skipping four fields. It equals $$, the shell's own id, only when the shell
        // leads its group. The closing exit 3 fixes the exit code whatever the checks before it
        // gave.
        HANDLE p = vxStartProcessEx("/bin/sh", {"-c", script}, dir.path(), out, err, flags, &pid);
        ::pthread_sigmask(SIG_SETMASK, nullptr, &after);
        // The start must leave the calling thread's signal mask as it was. This is compared before
        // the handle is asserted, so it is also checked when the start fails.
        for (int signal = 1; signal < SIGRTMIN; ++signal)
            EXPECT_EQ(sigismember(&before, signal), sigismember(&after, signal))
                << "the starter's mask, " << signal;
        ASSERT_NE(p, nullptr);
        EXPECT_NE(pid, 0u);
        // The wait is limited to ten seconds, so a child that hangs fails the test instead of
        // blocking the run.
        ASSERT_EQ(WaitForSingleObject(p, 10000), WAIT_OBJECT_0);
        DWORD code = 0;
        ASSERT_NE(GetExitCodeProcess(p, &code), 0);
        EXPECT_EQ(code, 3u);
        CloseHandle(p);
        const std::string leads = (flags & kProcessOwnGroup) ? "leads\n" : "";
        // The whole output is compared, so an inherited descriptor would show up as an extra held
        // line after the folder.
        EXPECT_EQ(slurp(dir.file("out")), dir.path().string() + "\n" + leads);
        EXPECT_EQ(slurp(dir.file("err")), "said\n");
        // The mask as the program finds it (the shell clears its own at its start, grep does not).
        const int mask = ::open(dir.file("mask").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(mask, 0);
        p = vxStartProcessEx("/bin/grep", {"^SigBlk", "/proc/self/status"}, "", mask, -1, flags);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(WaitForSingleObject(p, 10000), WAIT_OBJECT_0);
        CloseHandle(p);
        ::close(mask);
        // The mask is printed as 16 hexadecimal digits with one bit per signal, signal n being bit
        // n-1. A blocked SIGTERM, number 15, would show as 4000 at the end; all zeros means that
        // nothing is blocked.
        EXPECT_EQ(slurp(dir.file("mask")), "SigBlk:\t0000000000000000\n");
        ::close(out);
        ::close(err);
        ::close(held);

        // Failures before the program runs come back as the start's error.
        EXPECT_EQ(vxStartProcessEx("/no/such/program", {}, "", -1, -1, flags), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
        EXPECT_EQ(vxStartProcessEx("/bin/sh", {}, "/no/such/folder", -1, -1, flags), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    }
}

TEST(Process, WaitTimesOutAndCooperativeEnd)
{
    // A child that ends on SIGTERM.
    HANDLE p = vxStartProcess("/bin/sh", {"-c", "exec sleep 30"}, "");
    ASSERT_NE(p, nullptr);
    // A timeout of 0 only polls: it reports the present state without waiting.
    EXPECT_EQ(WaitForSingleObject(p, 0), WAIT_TIMEOUT);
    DWORD code = 0;
    GetExitCodeProcess(p, &code);
    // The query also succeeds for a running process and then gives STILL_ACTIVE, so the code
    // counts as an exit code only after the process has ended.
    EXPECT_EQ(code, STILL_ACTIVE);
    // The second argument is the exit code to report and the third the grace time in milliseconds.
    // The shell was replaced through exec, so the signal reaches sleep itself. A process ended by
    // a signal has no exit code of its own, so the 9 read below is the one passed here.
    ASSERT_NE(vxEndProcess(p, 9, 10000), 0);
    GetExitCodeProcess(p, &code);
    EXPECT_EQ(code, 9u);
    CloseHandle(p);

    // A child that ignores SIGTERM is killed after the grace time.
    p = vxStartProcess("/bin/sh", {"-c", "trap '' TERM; exec sleep 30"}, "");
    ASSERT_NE(p, nullptr);
    // An ignored signal stays ignored across exec, so sleep ignores SIGTERM as the shell did. The
    // grace time is only 50 milliseconds because it is expected to run out.
    ASSERT_NE(vxEndProcess(p, 5, 50), 0);
    GetExitCodeProcess(p, &code);
    EXPECT_EQ(code, 5u);
    CloseHandle(p);
}

namespace
{

// A wake handle for the tests: a waitable object another thread signals.
class WakeObject : public AWaitObject
{
  public:
    bool signalled() const override { return m_set; }
    // Stays true once set, so a wait that begins after the signal still sees it. The wake test
    // changes it inside update() while another thread may be waiting.
    bool m_set = false;
};

// The stream is a temporary that is destroyed at the end of the statement, so the file is already
// closed on return. The watches below depend on that close, since it marks a finished write.
void writeFile(const std::string& path)
{
    std::ofstream(path) << "x";
}

} // namespace

TEST(ChangeNotification, FilesWrittenOrMovedInWakeTheWaiter)
{
    TempFolder dir;
    TempFolder other;
    HANDLE watch = FindFirstChangeNotification(dir.path().c_str(), 0, FILE_NOTIFY_CHANGE_LAST_WRITE);
    ASSERT_NE(watch, INVALID_HANDLE_VALUE);
    EXPECT_EQ(WaitForSingleObject(watch, 0), WAIT_TIMEOUT);

    writeFile(dir.file("a.txt"));
    EXPECT_EQ(WaitForSingleObject(watch, INFINITE), WAIT_OBJECT_0);
    // Re-arming clears the signal of the first file. Without it the next wait could return at once
    // for the old change and prove nothing about the move.
    ASSERT_NE(FindNextChangeNotification(watch), 0);

    // The file is written outside the watched folder and then renamed into it, so the move is the
    // only thing that can wake the watch.
    writeFile(other.file("b.txt"));
    ASSERT_EQ(std::rename(other.file("b.txt").c_str(), dir.file("b.txt").c_str()), 0);
    EXPECT_EQ(WaitForSingleObject(watch, INFINITE), WAIT_OBJECT_0);
    ASSERT_NE(FindNextChangeNotification(watch), 0);
    EXPECT_NE(FindCloseChangeNotification(watch), 0);
    EXPECT_EQ(WaitForSingleObject(watch, 0), WAIT_FAILED);

    // Failure is reported as INVALID_HANDLE_VALUE, not as null, so callers have to compare with
    // that value.
    EXPECT_EQ(FindFirstChangeNotification(dir.file("missing").c_str(), 0, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST(ChangeNotification, NamesOfClosedAndMovedInFilesAreKeptInOrder)
{
    TempFolder dir;
    TempFolder other;
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0700), 0);
    HANDLE watch = FindFirstChangeNotification(dir.path().c_str(), 0,
                                               FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE);
    ASSERT_NE(watch, INVALID_HANDLE_VALUE);
    // A file still open for writing is not named until it is closed.
    const int open = ::open(dir.file("open.prn").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(open, 0);
    writeFile(dir.file("a.ps"));
    writeFile(other.file("b.prt"));
    ASSERT_EQ(std::rename(other.file("b.prt").c_str(), dir.file("b.prt").c_str()), 0);
    ASSERT_EQ(::mkdir(dir.file("newdir").c_str(), 0700), 0); // folders are not named
    writeFile(dir.file("sub") + "/deep.ps");                 // nor files below the folder
    writeFile(dir.file("c.ps"));
    // Waits for names until `count` have come (bounded), re-arming before each take.
    const auto collect = [&](std::size_t count) {
        std::vector<std::string> names;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (names.size() < count && std::chrono::steady_clock::now() < deadline) {
            // Short waits let the loop look at its deadline again even when no change comes.
            if (WaitForSingleObject(watch, 200) != WAIT_OBJECT_0)
                continue;
            // With the re-arm before the take, no re-arm lies between a take and the next wait,
            // where it could clear the signal for names not yet taken.
            EXPECT_NE(FindNextChangeNotification(watch), 0);
            AChangedFiles more = vxTakeChangedFiles(watch);
            EXPECT_FALSE(more.overflowed);
            names.insert(names.end(), more.names.begin(), more.names.end());
        }
        return names;
    };
    // The order is that of closing or moving in. deep.ps was written before c.ps, so if files in
    // subfolders were reported it would stand in this list.
    EXPECT_EQ(collect(3), (std::vector<std::string>{"a.ps", "b.prt", "c.ps"}));
    ::close(open);
    // open.prn was created before the others but is named last, because only its close counts.
    EXPECT_EQ(collect(1), std::vector<std::string>{"open.prn"});
    EXPECT_TRUE(vxTakeChangedFiles(watch).names.empty()) << "taken once";
    EXPECT_TRUE(vxTakeChangedFiles(nullptr).names.empty());
    FindCloseChangeNotification(watch);
}

TEST(ChangeNotification, ABurstOfFilesIsNamedInFullWithFewWakes)
{
    // A writer of many files does not wake the reader for each: the names of a burst come in
    // few takes, all of them, in order, and closing the notification right after ends at once.
    TempFolder dir;
    HANDLE watch = FindFirstChangeNotification(dir.path().c_str(), 0, FILE_NOTIFY_CHANGE_LAST_WRITE);
    ASSERT_NE(watch, INVALID_HANDLE_VALUE);
    constexpr int kFiles = 2000;
    std::vector<std::string> want;
    for (int i = 0; i < kFiles; ++i)
        want.push_back("f" + std::to_string(i) + ".prn");
    // The writer reads want by reference while this thread also reads it. That needs no lock
    // because the list is complete before the thread starts and is not changed afterwards.
    std::thread writer([&] {
        for (const std::string& name : want)
            writeFile(dir.file(name));
    });
    std::vector<std::string> names;
    int takes = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (names.size() < want.size() && std::chrono::steady_clock::now() < deadline) {
        if (WaitForSingleObject(watch, 200) != WAIT_OBJECT_0)
            continue;
        ASSERT_NE(FindNextChangeNotification(watch), 0);
        AChangedFiles more = vxTakeChangedFiles(watch);
        ASSERT_FALSE(more.overflowed);
        // Wakes that bring no names are not counted, so takes measures how well the names are
        // grouped.
        if (!more.names.empty())
            ++takes;
        names.insert(names.end(), more.names.begin(), more.names.end());
    }
    writer.join();
    EXPECT_EQ(names, want);
    // The limit is 2000 / 4 = 500, so on average more than four names must come with each counted
    // take.
    EXPECT_LT(takes, kFiles / 4);

    // Leaves a fresh change untaken, so that the close is timed while there may still be something
    // to deliver.
    writeFile(dir.file("last.prn"));
    const auto closing = std::chrono::steady_clock::now();
    EXPECT_NE(FindCloseChangeNotification(watch), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(2));
}

TEST(ChangeNotification, WakeHandleStopsTheWaiterAtOnce)
{
    TempFolder dir;
    HANDLE watch = FindFirstChangeNotification(dir.path().c_str(), 0, FILE_NOTIFY_CHANGE_LAST_WRITE);
    ASSERT_NE(watch, INVALID_HANDLE_VALUE);
    auto wake = std::make_shared<WakeObject>();
    HANDLE wakeHandle = AddKernelHandle(wake);
    DWORD result = 0;
    std::thread waiter([&] {
        // The position in this array decides the result: the watch is index 0 and the wake handle
        // index 1, hence WAIT_OBJECT_0 + 1 below. The 0 passed to the wait means that any one
        // handle is enough.
        const HANDLE both[2] = {watch, wakeHandle};
        result = WaitForMultipleObjects(2, both, 0, INFINITE);
    });
    // The flag is set inside update() so that the change is made together with notifying the
    // waiters; setting it directly could leave the thread asleep.
    wake->update([&] { wake->m_set = true; });
    waiter.join();
    // The result is written by the other thread and may be read here only because join() has
    // returned.
    EXPECT_EQ(result, WAIT_OBJECT_0 + 1);
    CloseHandle(wakeHandle);
    FindCloseChangeNotification(watch);
}

TEST(ChangeNotification, FolderThatDisappearsFails)
{
    TempFolder dir;
    const std::string folder = dir.file("hot");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    HANDLE watch = FindFirstChangeNotification(folder.c_str(), 0, FILE_NOTIFY_CHANGE_LAST_WRITE);
    ASSERT_NE(watch, INVALID_HANDLE_VALUE);
    ASSERT_EQ(::rmdir(folder.c_str()), 0);
    // The loss of the folder wakes the waiter like a change does. Only the re-arm that follows
    // tells the two apart, so its result has to be checked.
    EXPECT_EQ(WaitForSingleObject(watch, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(FindNextChangeNotification(watch), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    FindCloseChangeNotification(watch);
}

TEST(ChangeNotification, OneFolderWatchedWithTwoFiltersWakesEachForItsOwnEvents)
{
    TempFolder dir;
    HANDLE names = FindFirstChangeNotification(dir.path().c_str(), 0, FILE_NOTIFY_CHANGE_FILE_NAME);
    HANDLE writes = FindFirstChangeNotification(dir.path().c_str(), 0, FILE_NOTIFY_CHANGE_LAST_WRITE);
    ASSERT_NE(names, INVALID_HANDLE_VALUE);
    ASSERT_NE(writes, INVALID_HANDLE_VALUE);

    // A file created and still open: a new name, not a finished write.
    const int open = ::open(dir.file("a.prn").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(open, 0);
    EXPECT_EQ(WaitForSingleObject(names, 10000), WAIT_OBJECT_0);
    // Asked after the name watch has woken, so the event has had time to arrive and a poll is
    // enough.
    EXPECT_EQ(WaitForSingleObject(writes, 0), WAIT_TIMEOUT);
    ASSERT_NE(FindNextChangeNotification(names), 0);
    // Closing it wakes both (every notification watches finished writes).
    ::close(open);
    EXPECT_EQ(WaitForSingleObject(writes, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(vxTakeChangedFiles(writes).names, std::vector<std::string>{"a.prn"});
    // Both watches are re-armed before the file is removed. Otherwise the signal left from the
    // close would satisfy the name wait and break the timeout expected of the write watch.
    ASSERT_NE(FindNextChangeNotification(writes), 0);
    EXPECT_EQ(WaitForSingleObject(names, 10000), WAIT_OBJECT_0);
    ASSERT_NE(FindNextChangeNotification(names), 0);
    // Removing it wakes the name watch only.
    ASSERT_EQ(::unlink(dir.file("a.prn").c_str()), 0);
    EXPECT_EQ(WaitForSingleObject(names, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(writes, 0), WAIT_TIMEOUT);

    // Closing one leaves the other watching the folder.
    EXPECT_NE(FindCloseChangeNotification(names), 0);
    writeFile(dir.file("b.prn"));
    EXPECT_EQ(WaitForSingleObject(writes, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(vxTakeChangedFiles(writes).names, std::vector<std::string>{"b.prn"});
    EXPECT_NE(FindCloseChangeNotification(writes), 0);
}

TEST(ChangeNotification, MoreFoldersThanTheSystemGivesInotifyInstancesAreWatched)
{
    // The system lets a user open 128 inotify instances by default; the notifications share one,
    // so 200 folders are watched at once, and after all are closed a new one starts afresh.
    TempFolder dir;
    constexpr int kFolders = 200;
    std::vector<HANDLE> watches;
    for (int i = 0; i < kFolders; ++i) {
        const std::string folder = dir.file("f" + std::to_string(i));
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        HANDLE h = FindFirstChangeNotification(folder.c_str(), 0, FILE_NOTIFY_CHANGE_LAST_WRITE);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << i;
        watches.push_back(h);
    }
    // Writes to the first, a middle and the last folder, so a watch beyond the 128th is tested
    // too.
    for (int i : {0, 99, kFolders - 1})
        writeFile(dir.file("f" + std::to_string(i)) + "/x.ps");
    for (int i : {0, 99, kFolders - 1}) {
        EXPECT_EQ(WaitForSingleObject(watches[static_cast<std::size_t>(i)], 10000), WAIT_OBJECT_0) << i;
        EXPECT_EQ(vxTakeChangedFiles(watches[static_cast<std::size_t>(i)]).names,
                  std::vector<std::string>{"x.ps"});
    }
    // Folder 1 had no file written, so a signal here would mean that changes are passed to the
    // wrong watch.
    EXPECT_EQ(WaitForSingleObject(watches[1], 0), WAIT_TIMEOUT) << "a folder without a change";
    for (HANDLE h : watches)
        FindCloseChangeNotification(h);

    // The folder f5 was watched before but had no file written, so only y.ps may be named by the
    // new watch.
    HANDLE again = FindFirstChangeNotification(dir.file("f5").c_str(), 0, FILE_NOTIFY_CHANGE_LAST_WRITE);
    ASSERT_NE(again, INVALID_HANDLE_VALUE);
    writeFile(dir.file("f5") + "/y.ps");
    EXPECT_EQ(WaitForSingleObject(again, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(vxTakeChangedFiles(again).names, std::vector<std::string>{"y.ps"});
    FindCloseChangeNotification(again);
}
