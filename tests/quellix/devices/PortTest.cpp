/*
 * Drives the port manager and the ports it creates through their public calls, against devices the
 * process can make for itself: files in a temporary folder, pseudo terminals and a loopback
 * socket. PortTest gives each test a fresh manager and a user folder of its own. A test that needs
 * bindings writes ports.map first, then calls start() to load the libraries, then open() to get a
 * port. PortLibraryTest goes further and builds the program folder too, so that it decides which
 * libraries are found. The Delay tests at the end use no port; they run the message-queue wait on
 * a manual clock.
 */
#include "linux/AClock.h"
#include "linux/AScriptedAgent.h"
#include "quellix/devices/APortMgr.h"
#include "support/FileSizeLimit.h"
#include "support/TempFolder.h"
#include "ui/AMessageBox.h"
#include "win/WinKernel.h"
#include "win/WinMessage.h"
#include "win/WinPath.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

namespace fs = std::filesystem;

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Reads from `fd` until `want` bytes came or 10 s passed without any.
std::string readFd(int fd, std::size_t want)
{
    std::string got;
    char buffer[4096];
    while (got.size() < want) {
        // The 10 s limit starts anew with each wait, so a slow sender that keeps delivering is
        // read to the end and only a silent one ends the loop early.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0)
            break;
        // The read is capped at what is still wanted, so bytes after the first `want` stay in the
        // descriptor for a later call.
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, want - got.size()));
        // Zero means the other side closed. An error ends the loop as well, and the caller gets
        // what came before it.
        if (n <= 0)
            break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

// A pseudo terminal that plays the serial device: the port opens `slave` by its path while the
// test holds `master` as the far end of the line. `slave` stays empty when a step of the setup
// fails, which is what the tests assert on. Tests declare it before the port, so the port is
// destroyed first and the line still exists when it closes.
struct Pty {
    int master = -1;
    std::string slave;
    Pty()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0)
            slave = ::ptsname(master);
    }
    ~Pty()
    {
        if (master >= 0)
            ::close(master);
    }
};

// A TCP socket listening on the loopback address. The address is bound with port 0, so the kernel
// picks a free port and parallel runs do not collide; getsockname then reads the number back.
// `port` stays 0 when bind, listen or getsockname fails.
struct Listener {
    int fd = -1;
    int port = 0;
    Listener()
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(fd, 4) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd); }
};

// A fresh port manager over the shipped library in bin/Ports, with its own per-user port map.
class PortTest : public ::testing::Test
{
  protected:
    // The variable has to be set before a test first asks for the manager, and an instance left by
    // earlier code in the process is dropped so that nothing it loaded carries over.
    void SetUp() override
    {
        ::setenv("VX_USER_DIR", m_user.str().c_str(), 1);
        APortMgr::deleteInstance();
    }
    // Runs before the members are destroyed, so the manager is gone while the user folder still
    // exists. The program folder is set again because PortLibraryTest::use() changes it for the
    // whole process.
    void TearDown() override
    {
        APortMgr::deleteInstance();
        vxSetProgramFolder(std::string());
        ::unsetenv("VX_USER_DIR");
    }
    // The stream is a temporary, so the map is flushed and closed when the statement ends and a
    // following start() finds it whole.
    void writeMap(const std::string& text) { std::ofstream(m_user.file("ports.map")) << text; }
    // Loads the shipped library and checks that this asked the user nothing. Call it after
    // writeMap() and before open().
    APortMgr* start()
    {
        APortMgr* manager = APortMgr::getInstance();
        EXPECT_EQ(manager->initPorts(), 1);
        EXPECT_EQ(m_agent.prompts().size(), 0u);
        return manager;
    }
    // Creates and opens a port that the caller owns. A failed OpenPort is recorded as a test
    // failure but the port is still returned; null comes back only when the manager knows no port
    // of that name. `target` is the output path for FILE:, and ports bound in the map leave it
    // out.
    std::unique_ptr<APort> open(const char* name, const std::string& target = std::string())
    {
        std::unique_ptr<APort> port(APortMgr::getInstance()->createPort(name));
        EXPECT_NE(port, nullptr) << name;
        if (port) {
            EXPECT_EQ(port->OpenPort(nullptr, AString(target.c_str())), 1) << name;
        }
        return port;
    }

    vxtest::TempFolder m_user{"ports-user"};
    AScriptedAgent m_agent;
    // Refers to m_agent, so it must be declared after it: it is then built later and destroyed
    // earlier.
    AUserAgentScope m_scope{m_agent};
};

// Before initPorts an unknown name and a shipped one look the same: both give index 0. Once
// libraries are loaded, an unknown name gives 65535 instead, as the next test shows, so callers
// can tell the two states apart.
TEST_F(PortTest, WithoutLibrariesEveryNameHasIndexZeroAndNoPort)
{
    APortMgr* manager = APortMgr::getInstance();
    EXPECT_EQ(manager->isLoaded(), 0);
    EXPECT_EQ(manager->getPortIndexFromPortName("FILE:"), 0u);
    EXPECT_EQ(manager->getPortIndexFromPortName("NOWHERE"), 0u);
    EXPECT_EQ(manager->createPort("FILE:"), nullptr);
    AStringArray names;
    EXPECT_EQ(manager->initPortsList(names), 0);
}

TEST_F(PortTest, ShippedLibraryReportsItsKindsAndTheMapsNames)
{
    // Covers the forms a map may hold: a comment, a network binding, a device with an option, and
    // a line without an equals sign, which must not keep the other lines from being read.
    writeMap("# bindings\nSHOP = tcp:127.0.0.1:9100\nCOM7: = /dev/null baud=19200\nbroken line\n");
    APortMgr* manager = start();
    EXPECT_EQ(manager->isLoaded(), 1);
    const struct {
        const char* name;
        unsigned index;
    } cases[] = {
        {"COM1:", 1},       {"COM4:", 1}, {"COM7:", 1},     {"LPT1:", 2}, {"USB001", 3},
        {"SHOP", 4},        {"FILE:", 5}, {"file:", 65535}, // the manager compares names with case
        {"NOWHERE", 65535},
    };
    for (const auto& c : cases)
        EXPECT_EQ(manager->getPortIndexFromPortName(c.name), c.index) << c.name;
    EXPECT_EQ(manager->createPort("NOWHERE"), nullptr);
    AStringArray names;
    EXPECT_EQ(manager->initPortsList(names), 1);
    EXPECT_GE(names.Find("SHOP"), 0);
    EXPECT_GE(names.Find("FILE:"), 0);
    AStringArray serial;
    // Index 1 is the serial kind; its five names include COM7:, which this map binds.
    EXPECT_EQ(manager->getPortsListByIndex(serial, 1), 5);
}

TEST_F(PortTest, ListsInUseAndUserPorts)
{
    APortMgr* manager = start();
    // setPortUsage returns 1 only when the call changes the list, so repeating a request, in
    // either direction, gives 0.
    EXPECT_EQ(manager->setPortUsage("COM1:", 1), 1);
    EXPECT_EQ(manager->setPortUsage("COM1:", 1), 0);
    EXPECT_EQ(manager->setPortUsage("COM1:", 0), 1);
    EXPECT_EQ(manager->setPortUsage("COM1:", 0), 0);

    const std::string path = m_user.file("plotter.out");
    EXPECT_EQ(manager->addUserPort(path.c_str()), 1);
    // Adding the same user port again still reports success, but the count below stays at 1.
    EXPECT_EQ(manager->addUserPort(path.c_str()), 1);
    EXPECT_EQ(manager->getUserPortCount(), 1);
    EXPECT_EQ(manager->getPortIndexFromPortName(path.c_str()), 8u);
    // A name a library already serves cannot be taken as a user port, and further down it cannot
    // be deleted as one either.
    EXPECT_EQ(manager->addUserPort("COM1:"), 0);
    AStringArray users;
    EXPECT_EQ(manager->getPortsListByIndex(users, 8), 1);
    EXPECT_EQ(users.GetAt(0), path.c_str());
    EXPECT_EQ(manager->deleteUserPort("COM1:"), 0);
    EXPECT_EQ(manager->deleteUserPort(path.c_str()), 1);
    EXPECT_EQ(manager->getUserPortCount(), 0);
    EXPECT_EQ(manager->getPortIndexFromPortName(path.c_str()), 65535u);
}

// Each case starts from COM1:,COM3: and shows the list afterwards. COM2: goes between the two,
// while a name already there gives 0 and changes nothing. The order is by character code: "com2:"
// lands behind COM3: because 'c' (99) is greater than 'C' (67), and for the same reason it is no
// duplicate of COM2:.
TEST(PortListTest, AddPortToListKeepsAnAscendingArrayFreeOfDuplicates)
{
    const struct {
        const char* name;
        int result;
        const char* after;
    } cases[] = {
        {"COM2:", 1, "COM1:,COM2:,COM3:"}, {"COM1:", 0, "COM1:,COM3:"},   {"COM3:", 0, "COM1:,COM3:"},
        {"AAA", 1, "AAA,COM1:,COM3:"},     {"ZZZ", 1, "COM1:,COM3:,ZZZ"}, {"com2:", 1, "COM1:,COM3:,com2:"},
    };
    for (const auto& c : cases) {
        AStringArray list;
        list.Add("COM1:");
        list.Add("COM3:");
        EXPECT_EQ(APort::AddPortToList(list, c.name), c.result) << c.name;
        std::string joined;
        for (int i = 0; i < list.GetSize(); ++i)
            joined += (i ? "," : "") + std::string(list.GetAt(i).c_str());
        EXPECT_EQ(joined, c.after) << c.name;
    }
}

// A FILE: port collects its output in a file beside the target and puts it in the target's place
// on closing. Until then the old content stays readable, and afterwards the folder must hold the
// target alone. The second half aborts instead: later writes return 0 and closing throws the
// collected bytes away.
TEST_F(PortTest, FilePortWritesItsTargetWholeWhenClosed)
{
    start();
    const std::string target = m_user.file("job.prn");
    std::ofstream(target) << "old";
    auto port = open("FILE:", target);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->getPortIndex(), 5u);
    EXPECT_EQ(port->CheckEvent(0), 2u);
    EXPECT_EQ(port->WriteToPort("hello ", 6, 1), 6u);
    EXPECT_EQ(port->WriteToPort("port", 4, 1), 4u);
    EXPECT_EQ(readAll(target), "old"); // never written in place
    port->ClosePort(1);
    EXPECT_EQ(readAll(target), "hello port");
    EXPECT_EQ(port->CheckEvent(0), 0u); // closed: failure
    port.reset();
    EXPECT_EQ(m_user.entries(), (std::vector<std::string>{"job.prn"}));

    // An aborted output leaves the target as it was.
    port = open("FILE:", target);
    EXPECT_EQ(port->WriteToPort("partial", 7, 2), 7u);
    port->AbortOutput(1);
    EXPECT_EQ(port->WriteToPort("more", 4, 2), 0u);
    port->ClosePort(1);
    EXPECT_EQ(readAll(target), "hello port");
    EXPECT_EQ(m_user.entries(), (std::vector<std::string>{"job.prn"}));
}

// A file's output goes out in whole blocks after its first write: writes of every length, across
// and onto block boundaries, must still reach the file whole and in order.
TEST_F(PortTest, FilePortKeepsEveryByteOfWritesOfAnyLength)
{
    start();
    const std::string target = m_user.file("big.prn");
    const std::size_t block = std::size_t(1) << 20;
    // Mixes tiny writes with ones of a block, one byte less than a block and more than two blocks,
    // and an empty one, which must return 0 without spoiling the output. Together they make
    // 5,943,497 bytes.
    const std::size_t lengths[] = {65573, 1, 65573 * 15, block, 2 * block + 5, 3, 0, 700000, block - 1, 17};
    // The seed is fixed, so a failure comes back with the same bytes on the next run.
    std::mt19937 random(7);
    std::string expected;
    auto port = open("FILE:", target);
    ASSERT_NE(port, nullptr);
    for (const std::size_t n : lengths) {
        std::string chunk(n, '\0');
        for (char& c : chunk)
            c = static_cast<char>(random());
        EXPECT_EQ(port->WriteToPort(chunk.data(), static_cast<unsigned long>(n), 1), n);
        expected += chunk;
    }
    // Once flushed, the file beside the target holds every byte.
    EXPECT_EQ(port->FlushOutBuffer(), 1);
    // The target does not exist yet, so the one entry in the folder is the file being collected.
    std::vector<std::string> entries = m_user.entries();
    ASSERT_EQ(entries.size(), 1u);
    const std::string flushed = readAll(m_user.file(entries[0]));
    // Compared inside EXPECT_TRUE so that a mismatch prints two sizes and not megabytes of binary
    // data.
    EXPECT_TRUE(flushed == expected) << flushed.size() << " bytes of " << expected.size();
    EXPECT_EQ(port->WriteToPort("tail", 4, 1), 4u);
    expected += "tail";
    port->ClosePort(1);
    const std::string written = readAll(target);
    EXPECT_TRUE(written == expected) << written.size() << " bytes of " << expected.size();
    EXPECT_EQ(m_user.entries(), (std::vector<std::string>{"big.prn"}));
}

// A write that fails (the disk is full) fails the job's output, and the target keeps its old
// bytes rather than a part of the new ones.
TEST_F(PortTest, FilePortThatCannotWriteWholeLeavesItsTarget)
{
    start();
    const std::string target = m_user.file("job.prn");
    std::ofstream(target) << "old";
    // A file size limit stands in for a full disk: writes past it fail.
    vxtest::FileSizeLimit limit(3u << 20);
    ASSERT_TRUE(limit.set());
    auto port = open("FILE:", target);
    const std::string piece(300000, 'x');
    int failedAt = -1;
    // Ten pieces make 3,000,000 bytes and fit under the limit of 3,145,728; the eleventh would
    // pass it. The loop allows twenty, because a port that holds bytes back may notice the failure
    // some writes later.
    for (int i = 0; i < 20 && failedAt < 0; ++i)
        if (port->WriteToPort(piece.data(), piece.size(), 1) != piece.size())
            failedAt = i;
    EXPECT_GE(failedAt, 0) << "no write failed";
    EXPECT_EQ(port->WriteToPort("x", 1, 1), 0u); // nor does a later one succeed
    EXPECT_EQ(port->FlushOutBuffer(), 0);
    // Closed while the limit is still in force: after a failed write, closing must discard the
    // output and not replace the target.
    port->ClosePort(1);
    limit.restore();
    const std::string kept = readAll(target);
    EXPECT_TRUE(kept == "old") << "the target now holds " << kept.size() << " bytes";
    EXPECT_EQ(m_user.entries(), (std::vector<std::string>{"job.prn"}));
}

TEST_F(PortTest, RawTcpPortReachesALoopbackListener)
{
    Listener listener;
    ASSERT_GT(listener.port, 0);
    writeMap("SHOP = tcp:127.0.0.1:" + std::to_string(listener.port) + "\n");
    start();
    auto port = open("SHOP");
    ASSERT_NE(port, nullptr);
    // The port is already connected here: the kernel completes a connection into the listen queue
    // before accept is called, so one thread can do both.
    const int peer = ::accept(listener.fd, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    EXPECT_EQ(port->GetPortStatus() & 1, 0);
    const std::string data(1 << 20, 'x');
    std::string received;
    // The reader needs its own thread, since 1 MiB may be more than the socket buffers hold and
    // the write would then wait for someone to read. It asks for one byte more than is sent, so it
    // ends when ClosePort closes the connection, and a surplus byte would show in the comparison.
    std::thread reader([&] { received = readFd(peer, data.size() + 1); });
    EXPECT_EQ(port->WriteToPort(data.data(), data.size(), 7), data.size());
    port->ClosePort(1);
    reader.join();
    EXPECT_EQ(received, data);
    ::close(peer);
}

TEST_F(PortTest, SerialPortOnAPtyDeliversAndReadsBack)
{
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    writeMap("COM7: = " + pty.slave + " baud=19200\n");
    start();
    auto port = open("COM7:");
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->getPortIndex(), 1u);
    EXPECT_EQ(port->CanRead(), 1);
    EXPECT_EQ(port->WriteToPort("PU0,0;", 6, 1), 6u);
    EXPECT_EQ(readFd(pty.master, 6), "PU0,0;");

    // The carriage return must arrive unchanged. A terminal in its default mode would turn it into
    // a newline and hold input back by lines, so this also shows that the port switched the line
    // to raw mode.
    ASSERT_EQ(::write(pty.master, "OK\r", 3), 3);
    char buffer[16] = {};
    EXPECT_EQ(port->ReadFromPort(buffer, sizeof buffer), 3u);
    EXPECT_EQ(std::string(buffer, 3), "OK\r");
    // Starts from 9 so that the zeros checked below must have been written by the call.
    unsigned long waiting = 9, more = 9;
    EXPECT_EQ(port->CheckRxBuffer(&waiting, &more), 1u);
    EXPECT_EQ(waiting, 0u);
    EXPECT_EQ(more, 0u);
}

TEST_F(PortTest, AbortFreesAWriteBlockedOnASilentDevice)
{
    Pty pty; // nobody reads the master: the device takes a few kilobytes and then nothing
    ASSERT_FALSE(pty.slave.empty());
    writeMap("COM8: = " + pty.slave + "\n");
    start();
    auto port = open("COM8:");
    ASSERT_NE(port, nullptr);
    // Far more than a pseudo terminal buffers, so the write cannot finish without a reader.
    const std::string data(16 << 20, 'z');
    // The start value is the largest possible, so the comparison after the join fails unless the
    // writer really stored a short count.
    std::atomic<unsigned long> written{~0ul};
    std::thread writer([&] { written = port->WriteToPort(data.data(), data.size(), 3); });
    // The first bytes at the master show that the write is under way; abort it then.
    pollfd p{pty.master, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 10000), 1);
    port->AbortOutput(1);
    writer.join();
    EXPECT_LT(written.load(), data.size());
    EXPECT_EQ(port->getAbortMode(), 1);
    char buffer[4];
    EXPECT_EQ(port->ReadFromPort(buffer, sizeof buffer), 0u); // an aborted port reads nothing
}

// The same silent device, but with no second thread to abort the write: the timeout in the map
// line has to end it. The write then returns a short count, and the port reads nothing afterwards.
TEST_F(PortTest, ASilentDeviceEndsAWriteAfterItsTimeOut)
{
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    writeMap("COM9: = " + pty.slave + " timeout=50\n");
    start();
    auto port = open("COM9:");
    ASSERT_NE(port, nullptr);
    const std::string data(16 << 20, 'z');
    EXPECT_LT(port->WriteToPort(data.data(), data.size(), 3), data.size());
    char buffer[4];
    EXPECT_EQ(port->ReadFromPort(buffer, sizeof buffer), 0u);
}

// A port can be created for a device that is not there; the lack shows as bit 0 of GetPortStatus.
// The second port, on a device that exists, proves that the bit is not set for every closed port.
TEST_F(PortTest, MissingDeviceIsReportedBusyAndDoesNotOpen)
{
    writeMap("COM5: = " + m_user.file("no-such-device") +
             "\n"
             "COM6: = /dev/null\n");
    start();
    std::unique_ptr<APort> missing(APortMgr::getInstance()->createPort("COM5:"));
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->GetPortStatus() & 1, 1);
    std::unique_ptr<APort> present(APortMgr::getInstance()->createPort("COM6:"));
    EXPECT_EQ(present->GetPortStatus() & 1, 0);
}

TEST_F(PortTest, WorkerThreadsAndTheHostShareTheListsUnderTheLock)
{
    APortMgr* manager = start();
    std::vector<std::thread> workers;
    // Each worker writes to a target of its own, so the threads share the manager's lists but do
    // not replace each other's files.
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&, t] {
            const std::string target = m_user.file("worker" + std::to_string(t) + ".prn");
            for (int i = 0; i < 40; ++i) {
                std::unique_ptr<APort> port(manager->createPort("FILE:"));
                if (!port || port->OpenPort(nullptr, AString(target.c_str())) != 1) {
                    ADD_FAILURE() << "worker " << t;
                    return;
                }
                EXPECT_EQ(port->WriteToPort("data", 4, unsigned(i)), 4u);
                port.reset(); // closes, renames and leaves the in-use list
            }
        });
    const std::string user = m_user.file("user.out");
    // Adds and removes entries in the same lists while the workers create and drop ports. The
    // index has to be 8 right after each addition, whatever the workers are doing.
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(manager->addUserPort(user.c_str()), 1);
        EXPECT_EQ(manager->getPortIndexFromPortName(user.c_str()), 8u);
        EXPECT_EQ(manager->deleteUserPort(user.c_str()), 1);
        manager->setPortUsage("HOST", 1);
        manager->setPortUsage("HOST", 0);
    }
    for (auto& worker : workers)
        worker.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(readAll(m_user.file("worker" + std::to_string(t) + ".prn")), "data");
    EXPECT_EQ(manager->setPortUsage("FILE:", 0), 0); // every port left the list
}

// Libraries of a program folder of the test's own: the shipped one beside a damaged one.
class PortLibraryTest : public PortTest
{
  protected:
    // The base goes first, as it sets the user folder and drops the old manager. The program
    // folder takes effect later, through use().
    void SetUp() override
    {
        PortTest::SetUp();
        fs::create_directories(m_program.path() / "Ports");
    }
    void addShipped()
    {
        // A link to the built library is enough, since the manager only has to find it under this
        // folder.
        fs::create_symlink(fs::path(VX_BINARY_DIR) / "bin" / "Ports" / "StdPorts.so",
                           m_program.path() / "Ports" / "StdPorts.so");
    }
    void addDamaged() { std::ofstream(m_program.file("Ports/Broken.so")) << "not a library"; }
    void use() { vxSetProgramFolder(m_program.str()); }
    vxtest::TempFolder m_program{"ports-program"};
};

TEST_F(PortLibraryTest, DamagedLibraryIsAnsweredThroughTheAgent)
{
    // One row for each outcome: no library at all, a damaged one beside a good one with Yes and
    // with No, and a damaged one alone. The last shows that Yes means "go on", not "succeed":
    // nothing was loaded, so the result is 0, and no second prompt follows.
    const struct {
        bool shipped;
        bool damaged;
        int answer;
        int result;
        const char* ending;
    } cases[] = {
        {false, false, 0, 0, "Can not find Port Libraries"},
        {true, true, IDYES, 1, "Broken.so may be corrupted, do you want to continue?"},
        {true, true, IDNO, 0, "Broken.so may be corrupted, do you want to continue?"},
        {false, true, IDYES, 0, "Broken.so may be corrupted, do you want to continue?"},
    };
    for (const auto& c : cases) {
        fs::remove_all(m_program.path() / "Ports");
        fs::create_directories(m_program.path() / "Ports");
        if (c.shipped)
            addShipped();
        if (c.damaged)
            addDamaged();
        use();
        m_agent.clear();
        // The row without an answer leaves the prompt unscripted, and the agent counts that as 1
        // below.
        if (c.answer)
            m_agent.answerMessageBox(c.answer);
        APortMgr::deleteInstance();
        APortMgr* manager = APortMgr::getInstance();
        EXPECT_EQ(manager->initPorts(), c.result) << c.ending;
        const auto prompts = m_agent.prompts();
        ASSERT_EQ(prompts.size(), 1u) << c.ending;
        const std::string text = prompts[0].text;
        // Only the end of the text is compared. The min keeps the start position from wrapping
        // round when the text is shorter than the expected ending.
        EXPECT_EQ(text.substr(text.size() - std::min(text.size(), std::string(c.ending).size())), c.ending);
        EXPECT_EQ(m_agent.unscripted(), c.answer ? 0 : 1);
        // "Broken.so" sorts first, so a No leaves nothing loaded.
        EXPECT_EQ(manager->isLoaded(), c.result);
    }
}

TEST(DelayTest, WaitsOnTheQueueAcrossTheTickWrapAndRunsMessages)
{
    // Starts 16 ms before the 32-bit tick count wraps. After 100 ms the full clock is past the
    // wrap, and GetTickCount gives the low 32 bits, 84.
    AManualClock clock(0xFFFFFFF0ull);
    AClockScope scope(clock);
    // Static because the window procedure is a lambda without captures and can reach no local
    // variable. It is reset below, so a repeated run in one process starts from 0.
    static std::atomic<int> handled{0};
    handled = 0;
    HWND window = CreateMessageWindow([](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
        if (message == WM_USER + 1)
            ++handled;
        return 0;
    });
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(PostMessage(window, WM_USER + 1, 0, 0));
    Delay(0); // returns at once, without running the message
    EXPECT_EQ(handled.load(), 0);

    // Moves the clock in two steps, each after Delay has gone to sleep. The first 60 ms are too
    // few, so Delay must sleep again for the rest; the other 40 complete exactly 100.
    std::thread mover([&] {
        clock.waitForSleepers(1);
        clock.advance(60);
        clock.waitForSleepers(1);
        clock.advance(40);
    });
    Delay(100);
    mover.join();
    EXPECT_EQ(handled.load(), 1);
    EXPECT_EQ(clock.milliseconds(), 0xFFFFFFF0ull + 100);
    EXPECT_EQ(GetTickCount(), static_cast<DWORD>(0xFFFFFFF0ull + 100));
    DestroyMessageWindow(window);
}

TEST(DelayTest, LeavesAQuitRequestForTheThreadsLoop)
{
    AManualClock clock;
    AClockScope scope(clock);
    // Runs on its own thread because a quit request belongs to the queue of the thread that posted
    // it. Delay must stop on the request and leave it there, so that the thread's own loop still
    // gets it with exit code 7.
    std::thread thread([] {
        PostQuitMessage(7);
        Delay(1000); // no time passes on the manual clock: only the quit request ends the wait
        MSG message{};
        EXPECT_EQ(GetMessage(&message, nullptr, 0, 0), 0);
        EXPECT_EQ(message.message, WM_QUIT);
        EXPECT_EQ(message.wParam, 7u);
    });
    thread.join();
}

} // namespace
