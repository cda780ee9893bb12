// Thread messages across processes: a posted name, wParam and lParam arrive as the registered
// message in the receiving thread's queue, from another thread and from another process; posts
// to a thread without channel fail; malformed datagrams are dropped; a full receiver makes the
// sender give up after its time limit.

#include "win/WinKernel.h"
#include "win/WinMessage.h"
#include "win/WinThreadChannel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

// Takes the next posted message of the calling thread, waiting at most 5 s.
bool nextMessage(MSG& message)
{
    for (int i = 0; i < 100; ++i) {
        if (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE))
            return true;
        WaitForThreadMessage(50);
    }
    return false;
}

sockaddr_un addressOf(DWORD id, socklen_t& length)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const int n = std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1, "vx-thread-%u", id);
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<size_t>(n));
    return address;
}

} // namespace

TEST(ThreadChannel, AMessageFromAnotherThreadReachesTheQueueAsTheRegisteredName)
{
    AThreadChannel channel;
    ASSERT_TRUE(channel.isOpen());
    EXPECT_EQ(channel.id(), vxSystemThreadId());
    const UINT expected = RegisterWindowMessage("VX_ChannelTest_Start");
    std::thread sender([&] {
        EXPECT_TRUE(vxPostThreadMessageAcross(channel.id(), "VX_ChannelTest_Start", 0x123456789ABCull, -42));
        EXPECT_TRUE(vxPostThreadMessageAcross(channel.id(), "vx_channeltest_start", 2, 3));
    });
    sender.join();
    MSG message{};
    ASSERT_TRUE(nextMessage(message));
    EXPECT_EQ(message.message, expected);
    EXPECT_EQ(message.wParam, 0x123456789ABCull);
    EXPECT_EQ(message.lParam, -42);
    ASSERT_TRUE(nextMessage(message));
    EXPECT_EQ(message.message, expected); // names ignore case as registered names do
    EXPECT_EQ(message.wParam, 2u);
    // The receiving thread counts a message just after it queued it: bounded wait for the count.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (channel.delivered() < 2u && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(channel.delivered(), 2u);
}

TEST(ThreadChannel, AMessageFromAnotherProcessArrivesInOrder)
{
    AThreadChannel channel;
    ASSERT_TRUE(channel.isOpen());
    const DWORD target = channel.id();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool ok = true;
        for (int i = 0; i < 20; ++i)
            ok = vxPostThreadMessageAcross(target, "VX_ChannelTest_Band", static_cast<WPARAM>(i), 1000 + i) &&
                 ok;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const UINT band = RegisterWindowMessage("VX_ChannelTest_Band");
    for (int i = 0; i < 20; ++i) {
        MSG message{};
        ASSERT_TRUE(nextMessage(message)) << i;
        EXPECT_EQ(message.message, band);
        EXPECT_EQ(message.wParam, static_cast<WPARAM>(i));
        EXPECT_EQ(message.lParam, 1000 + i);
    }
}

TEST(ThreadChannel, PostsWithoutChannelOrWithBadNamesFail)
{
    DWORD closedId = 0;
    {
        AThreadChannel channel;
        ASSERT_TRUE(channel.isOpen());
        closedId = channel.id();
        // One channel per thread: a second one on the same thread does not open.
        AThreadChannel second;
        EXPECT_FALSE(second.isOpen());
    }
    SetLastError(0);
    EXPECT_FALSE(vxPostThreadMessageAcross(closedId, "VX_ChannelTest_Gone", 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));

    AThreadChannel channel;
    ASSERT_TRUE(channel.isOpen());
    EXPECT_FALSE(vxPostThreadMessageAcross(channel.id(), "", 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(vxPostThreadMessageAcross(channel.id(), nullptr, 0, 0));
    const std::string longName(256, 'x');
    EXPECT_FALSE(vxPostThreadMessageAcross(channel.id(), longName.c_str(), 0, 0));
    EXPECT_TRUE(vxPostThreadMessageAcross(channel.id(), std::string(255, 'y').c_str(), 0, 0));
    MSG message{};
    ASSERT_TRUE(nextMessage(message));
    EXPECT_EQ(message.message, RegisterWindowMessage(std::string(255, 'y').c_str()));
}

TEST(ThreadChannel, MalformedDatagramsAreDroppedAndCounted)
{
    AThreadChannel channel;
    ASSERT_TRUE(channel.isOpen());
    socklen_t length = 0;
    const sockaddr_un address = addressOf(channel.id(), length);
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    unsigned char good[kMaxChannelDatagram];
    const size_t size = vxEncodeChannelDatagram("VX_ChannelTest_Ok", 7, 8, good);
    ASSERT_GT(size, 0u);
    unsigned char bad[kMaxChannelDatagram + 8];
    std::memcpy(bad, good, size);
    const auto sendRaw = [&](const unsigned char* data, size_t n) {
        EXPECT_EQ(::sendto(fd, data, n, 0, reinterpret_cast<const sockaddr*>(&address), length),
                  static_cast<ssize_t>(n));
    };
    sendRaw(bad, size - 1); // short
    bad[size] = 0;
    sendRaw(bad, size + 1); // long
    bad[0] = 'W';
    sendRaw(bad, size); // magic
    std::memcpy(bad, good, size);
    bad[7] = 0;
    sendRaw(bad, size); // a NUL in the name
    std::memcpy(bad, good, size);
    bad[4] = 200;
    sendRaw(bad, size); // the name's length beyond the datagram
    sendRaw(good, size);
    ::close(fd);
    MSG message{};
    ASSERT_TRUE(nextMessage(message));
    EXPECT_EQ(message.message, RegisterWindowMessage("VX_ChannelTest_Ok"));
    EXPECT_EQ(message.wParam, 7u);
    EXPECT_EQ(channel.dropped(), 5u);
    EXPECT_FALSE(PeekMessage(&message, nullptr, 0, 0, PM_REMOVE));
}

TEST(ThreadChannel, AFullReceiverMakesTheSenderGiveUpInTime)
{
    // A bound socket nobody reads, under an id no living thread has here.
    const DWORD id = 0x7FFFFF00u;
    socklen_t length = 0;
    const sockaddr_un address = addressOf(id, length);
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), length), 0);
    int posted = 0;
    bool failed = false;
    for (; posted < 100000 && !failed; ++posted)
        failed = !vxPostThreadMessageAcross(id, "VX_ChannelTest_Flood", 0, 0, 30);
    EXPECT_TRUE(failed);
    EXPECT_EQ(GetLastError(), 1460u);
    EXPECT_GT(posted, 1);
    ::close(fd);
}

// A channel ends at once: its reader does not sleep out its poll first (each program holding one,
// such as the RIP, waited up to 50 ms more at its end).
TEST(ThreadChannel, EndsWithoutWaitingForItsReadersPoll)
{
    std::vector<double> ms;
    for (int i = 0; i < 5; ++i) {
        auto channel = std::make_unique<AThreadChannel>();
        ASSERT_TRUE(channel->isOpen());
        std::this_thread::sleep_for(std::chrono::milliseconds(5)); // the reader is in its poll
        const auto start = std::chrono::steady_clock::now();
        channel.reset();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    EXPECT_LT(ms[2], 20.0) << "the median end took " << ms[2] << " ms";
}
