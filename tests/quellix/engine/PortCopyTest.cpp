/*
 * Sends files through the engine's port copy jobs and compares what arrives at a file, a loopback
 * socket or a pty with what was sent. A test writes its port map, starts the engine, adds a setup
 * and a held job, and sets the job to 0x400. Repeated calls of QuellixCheck then move it on: they
 * give it a worker thread and collect that thread when it has ended. The listener can stop
 * reading, which keeps a copy blocked in mid-transfer while it is paused, aborted or deleted.
 * Notices gathered during preparation are taken out first, so that those counted later belong to
 * the step under test.
 */
#include "JobTestKit.h"

#include "quellix/engine/APortCopyJob.h"
#include "support/FileSizeLimit.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <thread>

using namespace jobtest;

namespace
{

// The seed makes the contents repeatable, so a failed comparison fails again with the same bytes.
// Sizes below four would not be kept, as the opening mark is always written whole.
std::string randomBytes(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    bytes.replace(0, 4, "NATV");
    for (size_t i = 4; i < size; ++i)
        bytes[i] = static_cast<char>(random() & 0xFF);
    return bytes;
}

// A loopback listener that takes one connection and keeps what it receives. It reads only while
// reading is allowed, so a test can hold the sender in a blocked write.
class Listener
{
  public:
    Listener()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays zero, which lets the system pick a free one; getsockname below reads back
        // which it was.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_socket, 1);
        socklen_t length = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // The thread starts last, when the socket listens and the port is known. A sender may
        // connect as soon as the constructor returns, even before the thread accepts.
        m_thread = std::thread([this] { run(); });
    }
    ~Listener()
    {
        // The thread is stopped and joined before the socket is closed, because it polls and
        // accepts on that socket until it ends.
        m_stop.store(true);
        m_thread.join();
        ::close(m_socket);
    }
    int port() const { return m_port; }
    void allowReading(bool allow)
    {
        // Cleared before reading is allowed again, so that the count speaks only of the time since
        // then.
        m_emptyPolls.store(0);
        m_reading.store(allow);
    }
    size_t size() const
    {
        // The listener thread appends under the same lock, so a size is not read while the string
        // is growing.
        std::lock_guard lock(m_lock);
        return m_data.size();
    }
    std::string data() const
    {
        // The return value is copied while the lock is held, so the caller can compare it while
        // the thread runs on.
        std::lock_guard lock(m_lock);
        return m_data;
    }
    bool closed() const { return m_closed.load(); }
    // Polls in a row that found nothing to read: once the writer stops, what its socket still buffers
    // arrives first and then this grows.
    int emptyPolls() const { return m_emptyPolls.load(); }

  private:
    // A loop with three states: no connection yet, reading held back, and reading. Each turn waits
    // a short time at most, so a stop request is noticed soon.
    void run()
    {
        int client = -1;
        // Bounded: the test ends within its own time.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!m_stop.load() && std::chrono::steady_clock::now() < deadline) {
            if (client < 0) {
                pollfd p{m_socket, POLLIN, 0};
                if (::poll(&p, 1, 20) > 0)
                    client = ::accept(m_socket, nullptr, nullptr);
                continue;
            }
            // While held, the connection is left untouched. Its buffers fill up and the sender's
            // next write blocks. These turns do not count as empty polls.
            if (!m_reading.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            pollfd p{client, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) {
                m_emptyPolls.fetch_add(1);
                continue;
            }
            // Data has come, so the count of quiet polls in a row starts again.
            m_emptyPolls.store(0);
            char buffer[65536];
            const ssize_t got = ::read(client, buffer, sizeof buffer);
            // Zero means the sender closed the connection; an error is treated as the end as well.
            if (got <= 0) {
                m_closed.store(true);
                ::close(client);
                client = -2;
                while (!m_stop.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return;
            }
            // The lock covers only the append and not the read, so size() and data() need not wait
            // for the network.
            std::lock_guard lock(m_lock);
            m_data.append(buffer, static_cast<size_t>(got));
        }
        // Reached when the stop request or the deadline comes while a connection is still open.
        if (client >= 0)
            ::close(client);
    }

    int m_socket = -1;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_reading{true};
    std::atomic<bool> m_closed{false};
    std::atomic<int> m_emptyPolls{0};
    // Mutable so that the const getters can lock it.
    mutable std::mutex m_lock;
    std::string m_data;
};

class PortCopyTest : public EngineFixture
{
  protected:
    // The tests call this before start(), so the mapping is in place when the engine comes up.
    void mapPort(const std::string& lines) { write(m_root.path() / "user" / "ports.map", lines); }
    // A held job of the setup for the file, its done mode and output file set.
    APortCopyJob* job(const char* setup, const char* name, const std::string& bytes, unsigned doneMode = 1,
                      const fs::path& output = {})
    {
        const fs::path path = folderOf(setup) / name;
        write(path, bytes);
        AJob* made = gCoreJobDB->AddaJob(win(path).c_str(), setup, nullptr, 0, 0);
        auto* copy = dynamic_cast<APortCopyJob*>(made);
        // A plain expectation, since a fatal assertion cannot leave a function that returns a
        // value. Callers must test the pointer themselves.
        EXPECT_NE(copy, nullptr);
        if (copy) {
            // With done mode 1 a finished job deletes its file and leaves the job list; with 2 it
            // stays in the list with status 0x200. This decides whether a test waits for gone() or
            // for that status.
            copy->JobCommonInfo().doneMode = static_cast<uint16_t>(doneMode);
            // Without an output name the field is left alone, which is what makes a file port ask
            // for one.
            if (!output.empty())
                copy->JobCommonInfo().outputFile = win(output);
        }
        return copy;
    }
    // Runs checks until `done` holds (at most `seconds`).
    template <class Done> bool checkUntil(Done done, int seconds = 20)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            // A check runs before the first look at the condition, so even a condition that holds
            // at once has seen one check.
            QuellixCheck();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Looks the job up by its id, because a pointer kept from before is no longer valid once the
    // job is deleted.
    bool gone(uint32_t id) { return gCoreJobDB->GetJob(id) == nullptr; }
};

TEST_F(PortCopyTest, ACopyReachesAFilePortByteForByteAndTheJobIsDoneAndDeleted)
{
    start();
    addSetup("File", 2, "FILE:", true, 0);
    // The odd 123 bytes after three whole megabytes leave a last block that is not full.
    const std::string bytes = randomBytes(3 * 1048576 + 123, 1);
    const fs::path output = m_root.path() / "out" / "copy.prn";
    fs::create_directories(output.parent_path());
    APortCopyJob* copy = job("File", "a.prn", bytes, 1, output);
    ASSERT_NE(copy, nullptr);
    // Kept now, since the job will be gone when its notices are compared.
    const uint32_t id = copy->GetJobId();
    ASSERT_EQ(copy->SetJobStatus(0x400, 1), 1);
    // Throws away the notices of adding and starting the job.
    takeBroadcasts();
    ASSERT_TRUE(checkUntil([&] { return gone(id); }));
    EXPECT_EQ(read(output), bytes);
    EXPECT_FALSE(fs::exists(folderOf("File") / "a.prn")) << "done mode 1 deletes the job file";
    const auto sent = takeBroadcasts();
    auto has = [&](Broadcast b) { return std::find(sent.begin(), sent.end(), b) != sent.end(); };
    EXPECT_TRUE(has({kBroadcastUpdateJobStatus, id, 2})) << "a .prn file runs in status 2";
    EXPECT_TRUE(has({kBroadcastUpdateJobStatus, id, 0x40200}));
    EXPECT_TRUE(has({kBroadcastDeleteJob, id, 0}));
    EXPECT_EQ(gCoreJobDB->GetRunningThreads(), 0);
}

// The last bytes of a copy to a file go out when the job completes its output: when they cannot
// be written (a full disk), the job ends in error and the target keeps what it held.
TEST_F(PortCopyTest, ACopyWhoseLastBytesCannotBeWrittenEndsInErrorAndLeavesTheTarget)
{
    start();
    addSetup("File", 2, "FILE:", true, 0);
    const std::string bytes = randomBytes(3 * 1048576 + 123, 9);
    const fs::path output = m_root.path() / "out" / "copy.prn";
    fs::create_directories(output.parent_path());
    // Known old contents, so that even a partly written target would be noticed.
    write(output, "old");
    APortCopyJob* copy = job("File", "a.prn", bytes, 1, output);
    ASSERT_NE(copy, nullptr);
    const uint32_t id = copy->GetJobId();
    // A file size limit stands in for the full disk: the whole blocks fit, the last bytes do not.
    vxtest::FileSizeLimit limit(3 * 1048576 + 50);
    // The limit is 3145778 bytes and the data 3145851, so the final 73 bytes do not fit.
    ASSERT_TRUE(limit.set());
    ASSERT_EQ(copy->SetJobStatus(0x400, 1), 1);
    // Waits for the error and for the worker to be gone. The status alone could be seen while the
    // thread is still attached and counted as running.
    const bool ended = checkUntil([&] {
        AJob* j = gCoreJobDB->GetJob(id);
        return j && j->GetJobStatus() == AJob::kError && !j->HasWorker();
    });
    // Lifted before the assertion, so that the rest of the test does not run under the limit.
    limit.restore();
    ASSERT_TRUE(ended);
    EXPECT_EQ(gCoreJobDB->GetJob(id)->GetErrorNumber(), AJob::kErrOutputNotCompleted);
    // The old contents are complete, so the bytes already copied did not go straight into the
    // target.
    EXPECT_EQ(read(output), "old");
    EXPECT_EQ(gCoreJobDB->GetRunningThreads(), 0);
}

TEST_F(PortCopyTest, PrintReadyFilesRunInStatus4AndOthersIn2)
{
    start();
    addSetup("File", 2, "FILE:", true, 0);
    const fs::path out = m_root.path() / "out";
    fs::create_directories(out);
    // The two names differ in extension, and the first is in capitals, so its match must not
    // depend on case.
    for (const auto& [name, running] :
         std::vector<std::pair<const char*, int>>{{"LABEL.PRT", 4}, {"label.txt", 2}}) {
        SCOPED_TRACE(name);
        APortCopyJob* copy = job("File", name, randomBytes(5000, 2), 2, out / name);
        ASSERT_NE(copy, nullptr);
        const uint32_t id = copy->GetJobId();
        copy->SetJobStatus(0x400, 1);
        takeBroadcasts();
        ASSERT_TRUE(checkUntil([&] { return copy->GetJobStatus() == 0x200 && !copy->HasWorker(); }));
        const auto sent = takeBroadcasts();
        // The running status is looked for among the notices, because a small copy may start and
        // end before the test can read it from the job.
        EXPECT_NE(std::find(sent.begin(), sent.end(), Broadcast{kBroadcastUpdateJobStatus, id, running}),
                  sent.end());
        EXPECT_EQ(copy->GetBlockSize(), APortCopyJob::kLargeBlock);
        // Done mode 2 keeps the finished job, so it is removed before the next name is tried.
        gCoreJobDB->DeleteJob(copy, 1);
    }
}

TEST_F(PortCopyTest, AFilePortWithoutOutputNameAsksForOneOnce)
{
    start();
    addSetup("File", 2, "FILE:", true, 0);
    APortCopyJob* copy = job("File", "ask.prn", "NATVdata");
    ASSERT_NE(copy, nullptr);
    copy->SetJobStatus(0x400, 1);
    takeBroadcasts();
    QuellixCheck();
    // The second check is the point of the test: the job is still without a name, and must not ask
    // again.
    QuellixCheck();
    // The started bit 0x400 remains and 0x400000 is added while the name is awaited.
    EXPECT_EQ(copy->GetJobStatus(), 0x400400);
    const auto sent = takeBroadcasts();
    EXPECT_EQ(
        std::count(sent.begin(), sent.end(), Broadcast{kBroadcastShowSaveAs, copy->GetJobId(), 0x400400}), 1);
}

TEST_F(PortCopyTest, ACopyReachesALoopbackListener)
{
    Listener listener;
    mapPort("SHOP = tcp:127.0.0.1:" + std::to_string(listener.port()) + " timeout=10000\n");
    start();
    addSetup("Net", 2, "SHOP", true, 0);
    const std::string bytes = randomBytes(2 * 1048576 + 7, 3);
    APortCopyJob* copy = job("Net", "net.prn", bytes, 2);
    ASSERT_NE(copy, nullptr);
    copy->SetJobStatus(0x400, 1);
    ASSERT_TRUE(checkUntil([&] { return copy->GetJobStatus() == 0x200 && !copy->HasWorker(); }));
    // The job can be done while bytes are still on their way. Only when the listener has seen the
    // end of the connection is its data complete.
    ASSERT_TRUE(checkUntil([&] { return listener.closed(); }));
    EXPECT_EQ(listener.data(), bytes);
}

TEST_F(PortCopyTest, ACopyReachesAPtyInSmallBlocks)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    // Copied into a string, since ptsname may return a static buffer that a later call overwrites.
    const std::string slave = ::ptsname(master);
    mapPort("COM1: = " + slave + " baud=9600 timeout=10000\n");
    start();
    addSetup("Serial", 2, "COM1:", true, 0);
    // 21604 bytes, which is seven times 3072 and 100 more, so the copy does not end on a whole
    // block.
    const std::string bytes = randomBytes(3072 * 7 + 100, 4);
    std::string received;
    std::atomic<bool> stop{false};
    // The master side must be read while the copy runs, or the pty's buffer would fill and the
    // writer would block.
    std::thread reader([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!stop.load() && received.size() < bytes.size() &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            char buffer[4096];
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got > 0)
                received.append(buffer, static_cast<size_t>(got));
        }
    });
    APortCopyJob* copy = job("Serial", "tty.prn", bytes, 2);
    ASSERT_NE(copy, nullptr);
    copy->SetJobStatus(0x400, 1);
    const bool finished = checkUntil([&] { return copy->GetJobStatus() == 0x200 && !copy->HasWorker(); });
    // Stopped only on failure. After a good copy the last bytes may still be in the pty, and the
    // reader goes on until it has them all or its own deadline passes.
    if (!finished)
        stop.store(true);
    // The received string has no lock, so it may be compared only after the join. The master is
    // closed after it too, as the reader polls it.
    reader.join();
    ::close(master);
    ASSERT_TRUE(finished) << std::hex << copy->GetJobStatus();
    EXPECT_EQ(copy->GetBlockSize(), APortCopyJob::kSmallBlock);
    EXPECT_EQ(received, bytes);
}

TEST_F(PortCopyTest, PauseResumeAndAbortWorkMidCopy)
{
    Listener listener;
    mapPort("SHOP = tcp:127.0.0.1:" + std::to_string(listener.port()) + " timeout=20000\n");
    start();
    addSetup("Net", 2, "SHOP", true, 0);
    // At 24 megabytes the file is meant to be far larger than what the sockets buffer, so the copy
    // cannot finish while the listener is held.
    const std::string bytes = randomBytes(24 * 1048576, 5);
    APortCopyJob* copy = job("Net", "big.prn", bytes, 2);
    ASSERT_NE(copy, nullptr);
    // Held back before the job starts, so the worker runs into a full connection.
    listener.allowReading(false);
    copy->SetJobStatus(0x400, 1);
    ASSERT_TRUE(checkUntil([&] { return copy->HasWorker(); }));
    EXPECT_EQ(copy->GetJobStatus(), 2);

    // Pause: the copy stops at its next block.
    EXPECT_EQ(copy->SetJobStatus(0x40, 1), 1);
    // The pause bit 0x40 is added to the running status 2, which is how the job knows what to go
    // back to.
    EXPECT_EQ(copy->GetJobStatus(), 0x42);
    // Reading must resume before the wait below: a worker blocked in a write cannot reach the
    // block boundary at which it pauses.
    listener.allowReading(true);
    WaitUntilThreadPaused(copy->GetWorkerHandle());
    // What the sockets already buffer still arrives; wait until the listener finds nothing more.
    const auto drainDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Five empty polls of 20 ms each mean about a tenth of a second without data. The deadline
    // keeps a copy that does not pause from hanging the test.
    while (listener.emptyPolls() < 5 && std::chrono::steady_clock::now() < drainDeadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(listener.emptyPolls(), 5) << "the buffered bytes drain";
    const size_t paused = listener.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(listener.size(), paused) << "nothing moves while paused";
    // Fewer bytes than the file holds, so the pause fell in the middle and not after the end.
    EXPECT_LT(paused, bytes.size());

    // Resume: the copy goes on.
    EXPECT_EQ(copy->Resume(0), 1);
    EXPECT_EQ(copy->GetJobStatus(), 2);
    ASSERT_TRUE(checkUntil([&] { return listener.size() > paused; }));

    // Abort while the port blocks: the write wakes and the thread ends with 128.
    listener.allowReading(false);
    // Gives the resumed copy time to fill the buffers again and block in its write.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(copy->SetJobStatus(0x80, 1), 1);
    HANDLE worker = copy->GetWorkerHandle();
    ASSERT_NE(worker, nullptr);
    // The wait is limited, so a write that the abort does not wake fails the test instead of
    // hanging it.
    EXPECT_EQ(WaitForSingleObject(worker, 20000), WAIT_OBJECT_0);
    DWORD exitCode = 0;
    EXPECT_TRUE(GetExitCodeThread(worker, &exitCode));
    EXPECT_EQ(exitCode, APortCopyJob::kAbortExitCode);
    EXPECT_EQ(copy->GetJobStatus(), 0x80);
    // The thread has ended by itself, but the job still holds it; this check takes it off the job
    // and gives back its place in the thread count.
    QuellixCheck();
    EXPECT_FALSE(copy->HasWorker());
    EXPECT_EQ(gCoreJobDB->GetRunningThreads(), 0);
    listener.allowReading(true);
}

TEST_F(PortCopyTest, WithALimitOfOneASecondCopyWaitsAndASaveAsRunsAnyway)
{
    Listener listener;
    mapPort("SHOP = tcp:127.0.0.1:" + std::to_string(listener.port()) + " timeout=20000\n");
    // One copy thread at most.
    start(1);
    addSetup("Net", 2, "SHOP", true, 0);
    addSetup("File", 2, "FILE:", true, 0);
    // The first copy cannot finish while nobody reads, so it keeps the only thread for as long as
    // the test needs.
    listener.allowReading(false);
    APortCopyJob* first = job("Net", "first.prn", randomBytes(16 * 1048576, 6), 2);
    const fs::path output = m_root.path() / "second-out.prn";
    const std::string secondBytes = randomBytes(10000, 7);
    APortCopyJob* second = job("File", "second.prn", secondBytes, 2, output);
    ASSERT_TRUE(first && second);
    first->SetJobStatus(0x400, 1);
    ASSERT_TRUE(checkUntil([&] { return first->HasWorker(); }));
    second->SetJobStatus(0x400, 1);
    // Several checks, so that the second job has had more than one chance to start wrongly.
    for (int i = 0; i < 5; ++i)
        QuellixCheck();
    EXPECT_EQ(second->GetJobStatus(), 0x400) << "no thread is free";
    EXPECT_FALSE(fs::exists(output));

    const fs::path saved = m_root.path() / "saved.prn";
    ASSERT_EQ(second->SaveAs(win(saved).c_str(), 4), 1);
    // The save-as adds 0x20 to the started status, and the bit goes when it ends. The job is then
    // back at 0x400, still waiting for its turn.
    EXPECT_EQ(second->GetJobStatus(), 0x420);
    ASSERT_TRUE(checkUntil([&] { return !second->HasWorker() && second->GetJobStatus() == 0x400; }));
    EXPECT_EQ(read(saved), secondBytes);
    // The one counted thread is that of the first copy.
    EXPECT_EQ(gCoreJobDB->GetRunningThreads(), 1) << "the save-as took none and gave none back";

    // Deleted before the first job is aborted. Otherwise the thread set free would be given to
    // this job by the next check, and the count below might not be zero.
    gCoreJobDB->DeleteJob(second, 1);
    first->SetJobStatus(0x80, 1);
    ASSERT_TRUE(checkUntil([&] { return !first->HasWorker(); }));
    EXPECT_EQ(gCoreJobDB->GetRunningThreads(), 0);
    listener.allowReading(true);
}

// A file of no known kind has no output: held, it waits; started, it ends in error with a word
// rather than staying started for ever.
TEST_F(PortCopyTest, AStartedFileOfUnknownKindEndsInError)
{
    start();
    addSetup("File", 2, "FILE:", true, 0);
    const fs::path path = folderOf("File") / "x.dat";
    write(path, "#unknown");
    AJob* unknown = gCoreJobDB->AddaJob(win(path).c_str(), "File", nullptr, 0, 0);
    ASSERT_NE(unknown, nullptr);
    // The checks must leave a held job alone, even one that could not run.
    for (int i = 0; i < 2; ++i)
        QuellixCheck();
    EXPECT_EQ(unknown->GetJobStatus(), 1) << "held, it waits";
    takeBroadcasts();
    unknown->SetJobStatus(0x400, 1);
    // Repeated checks after the error show that it is reported once and that the job is not
    // started again.
    for (int i = 0; i < 3; ++i)
        QuellixCheck();
    EXPECT_EQ(unknown->GetJobStatus(), AJob::kError);
    EXPECT_FALSE(unknown->HasWorker());
    EXPECT_EQ(unknown->GetErrorNumber(), AJob::kErrNoOutputForFile);
    EXPECT_FALSE(unknown->GetJobErrString().IsEmpty());
    const auto sent = takeBroadcasts();
    EXPECT_EQ(std::count(sent.begin(), sent.end(),
                         Broadcast{kBroadcastQuellixError, unknown->GetJobId(),
                                   static_cast<int32_t>(kBroadcastErrorParam)}),
              1)
        << "one word, not one per check";
    EXPECT_EQ(std::count(sent.begin(), sent.end(),
                         Broadcast{kBroadcastUpdateJobStatus, unknown->GetJobId(), AJob::kError}),
              1);
}

TEST_F(PortCopyTest, ABurstOf200JobsSendsOneBusyNoticePerChangeOfStatus)
{
    const fs::path out = m_root.path() / "out" / "lpt.prn";
    fs::create_directories(out.parent_path());
    // Writes nothing but creates the file, which is what the port needs to count as ready.
    write(out, ""); // the device is there and writable
    mapPort("LPT1: = " + out.string() + "\n");
    start();
    ASetup* setup = addSetup("Lpt", 2, "LPT1:", true, 0);
    ASSERT_NE(setup, nullptr);
    const uint32_t setupId = setup->GetSetupID();
    std::vector<uint32_t> ids;
    for (int i = 0; i < 200; ++i) {
        APortCopyJob* copy =
            job("Lpt", ("burst" + std::to_string(i) + ".prn").c_str(), randomBytes(64, i), 1);
        ASSERT_NE(copy, nullptr);
        ASSERT_EQ(copy->SetJobStatus(0x400, 1), 1);
        // Ids are kept instead of pointers, as done mode 1 deletes the jobs while the burst is
        // worked off.
        ids.push_back(copy->GetJobId());
    }
    takeBroadcasts();
    auto count = [](const std::vector<Broadcast>& sent, Broadcast b) {
        return std::count(sent.begin(), sent.end(), b);
    };

    // The setup is busy with other work for 20 checks: every job hears "setup busy" once.
    setup->setRawStatus(ASetup::kActive | ASetup::kBusy);
    // Twenty checks over 200 waiting jobs would give 4000 notices if they were sent per check and
    // not per change.
    for (int i = 0; i < 20; ++i)
        QuellixCheck();
    std::vector<Broadcast> sent = takeBroadcasts();
    for (uint32_t id : ids)
        ASSERT_EQ(count(sent, {kBroadcastUpdateJobStatus, id, AJob::kSetupBusy}), 1) << id;
    // With one notice found per job, a total of 200 leaves no room for others, such as a setup
    // notice for the raw status set above.
    EXPECT_EQ(sent.size(), ids.size()) << "nothing else changed";

    // The setup frees: the jobs run one after the other; none hears "setup busy" again while it
    // waits, and the setup's notices alternate between busy and free.
    setup->SetSetupStatus(ASetup::kActive, 1);
    // 200 jobs one after the other: room for slow (instrumented) builds.
    ASSERT_TRUE(checkUntil([&] { return gCoreJobDB->GetNumberOfJobs() == 0; }, 180)) << [&] {
        // This lambda runs only when the assertion fails. It counts the remaining jobs by status,
        // to show where the burst got stuck.
        std::map<int, int> statuses;
        for (AJob* j : gCoreJobDB->GetJobs())
            ++statuses[j->GetJobStatus()];
        std::string text = "setup " + std::to_string(setup->GetSetupStatus());
        for (auto [st, n] : statuses)
            text += " " + std::to_string(st) + ":" + std::to_string(n);
        return text;
    }();
    sent = takeBroadcasts();
    for (uint32_t id : ids) {
        // These notices date from after the setup was freed. A job waiting while another one runs
        // must not be told again that the setup is busy.
        EXPECT_EQ(count(sent, {kBroadcastUpdateJobStatus, id, AJob::kSetupBusy}), 0) << id;
        EXPECT_EQ(count(sent, {kBroadcastDeleteJob, id, 0}), 1) << id;
    }
    // The order of arrival is kept, because the last loop compares neighbours.
    std::vector<int32_t> setupNotices;
    for (const Broadcast& b : sent)
        if (b.type == kBroadcastUpdateSetup && b.wParam == setupId)
            setupNotices.push_back(b.lParam);
    // At most a busy and a free notice per job (fewer when a job ran and ended within one check).
    EXPECT_GE(setupNotices.size(), 2u);
    // For 200 jobs the bound is 401: two notices per job and one more for the setup being freed by
    // hand.
    EXPECT_LE(setupNotices.size(), 2 * ids.size() + 1);
    // Begins at the second notice. Two equal ones in a row would mean a notice without a change of
    // status.
    for (size_t i = 1; i < setupNotices.size(); ++i)
        ASSERT_NE(setupNotices[i], setupNotices[i - 1]) << "notice " << i;
}

TEST_F(PortCopyTest, AJobThatWaitedForABusySetupIsTriedAgainUntilItsPortIsReady)
{
    // The port's device is not there yet.
    const fs::path out = m_root.path() / "out" / "lpt.prn";
    // The folder "out" has not been made either, so the port cannot be opened for now.
    mapPort("LPT1: = " + out.string() + "\n");
    start();
    ASetup* setup = addSetup("Lpt", 2, "LPT1:", true, 0);
    ASSERT_NE(setup, nullptr);
    const std::string bytes = randomBytes(256, 7);
    APortCopyJob* copy = job("Lpt", "late.prn", bytes, 1);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->SetJobStatus(AJob::kStarted, 1), 1);
    const uint32_t id = copy->GetJobId();

    setup->setRawStatus(ASetup::kActive | ASetup::kBusy);
    QuellixCheck();
    ASSERT_EQ(copy->GetJobStatus(), AJob::kSetupBusy);
    // The setup frees while the port is still not ready: the job stays one to try again.
    setup->SetSetupStatus(ASetup::kActive, 1);
    // These checks run with a free setup and no device, the state in which a job could be
    // forgotten.
    for (int i = 0; i < 3; ++i)
        QuellixCheck();
    // Only the bit is tested, as the job may wait under more than one status; what counts is that
    // a later check still considers it for a thread.
    ASSERT_NE(copy->GetJobStatus() & AJob::kReadyForThread, 0) << copy->GetJobStatus();

    // The device appears: the job is sent and ends.
    fs::create_directories(out.parent_path());
    // The empty file makes the port ready. Nothing restarts the job, so the next checks must find
    // it by themselves.
    write(out, "");
    ASSERT_TRUE(checkUntil([&] { return gone(id); }));
    // The whole text arrives, so the failed attempts before left nothing behind in the output.
    EXPECT_EQ(read(out), bytes);
}

TEST_F(PortCopyTest, DeletingARunningJobStopsAndJoinsItsThread)
{
    Listener listener;
    mapPort("SHOP = tcp:127.0.0.1:" + std::to_string(listener.port()) + " timeout=20000\n");
    start();
    addSetup("Net", 2, "SHOP", true, 0);
    // Keeps the worker busy in a blocked write, so that the delete meets a thread that is still
    // running.
    listener.allowReading(false);
    APortCopyJob* copy = job("Net", "del.prn", randomBytes(16 * 1048576, 8), 2);
    ASSERT_NE(copy, nullptr);
    copy->SetJobStatus(0x400, 1);
    ASSERT_TRUE(checkUntil([&] { return copy->HasWorker(); }));
    // No check runs after this call, so the deletion itself has to end the thread and correct the
    // count. The pointer must not be used from here on.
    gCoreJobDB->ForceDeleteJob(copy->GetJobId());
    EXPECT_EQ(gCoreJobDB->GetNumberOfJobs(), 0);
    EXPECT_EQ(gCoreJobDB->GetRunningThreads(), 0);
    listener.allowReading(true);
}

} // namespace
