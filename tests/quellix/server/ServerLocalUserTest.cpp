// A file named by its path over the local socket is taken with the rights of the user at the other
// end (as the kernel names it), not the service's: another user gets no file it could not read
// itself, a file it may read is copied and stays, and only its own file leaves its folder. The
// other user is a throwaway user id that a child process takes before it connects.

#include "ServerTestKit.h"

#include "comm/ACommLog.h"
#include "quellix/records/ACMSendLocalJob.h"

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

using namespace servertest;
namespace fs = jobtest::fs;

// A user and group id that no account has.
uid_t unusedId()
{
    for (uid_t id = 54321; id < 54421; ++id)
        if (!::getpwuid(id) && !::getgrgid(id))
            return id;
    return 0;
}

// Connects to the local socket at `path` as user `uid` (a child process that takes the id first)
// and returns the connected descriptor; -1 on failure.
int connectAs(uid_t uid, const std::string& path)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        // Only calls that are safe after a fork of a threaded program.
        ::close(pair[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.c_str(), std::min(path.size() + 1, sizeof addr.sun_path - 1));
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            ::_exit(3);
        char one = 1;
        iovec io{&one, 1};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr msg{};
        msg.msg_iov = &io;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
        ::_exit(::sendmsg(pair[1], &msg, 0) == 1 ? 0 : 4);
    }
    ::close(pair[1]);
    int fd = -1;
    if (child > 0) {
        char one = 0;
        iovec io{&one, 1};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr msg{};
        msg.msg_iov = &io;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        if (::recvmsg(pair[0], &msg, MSG_CMSG_CLOEXEC) == 1)
            if (cmsghdr* c = CMSG_FIRSTHDR(&msg); c && c->cmsg_type == SCM_RIGHTS)
                std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
    }
    ::close(pair[0]);
    return fd;
}

class ServerLocalUserTest : public ServerFixture
{
  protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "taking another user's id needs root";
        m_user = unusedId();
        ASSERT_NE(m_user, 0u);
        startServer();
        ASSERT_NE(server(), nullptr);
        addSetup("Holding", 2, "FILE:", true, 0);
        // The other user may reach the socket and the test's folders; the socket's own mode is
        // the first fence, the rights checked per file the second, which this test is about.
        for (fs::path p = m_root.path(); p != p.root_path(); p = p.parent_path())
            if (p == m_root.path() || p.filename().string().rfind("quellix", 0) == 0)
                ::chmod(p.c_str(), 0755);
        ::chmod(server()->GetLocalPath().c_str(), 0666);
    }
    AJob* jobOf(const fs::path& file)
    {
        for (AJob* job : gCoreJobDB->GetJobs())
            if (job->GetJobCommonInfo().jobFile.CompareNoCase(win(file).c_str()) == 0)
                return job;
        return nullptr;
    }
    // A file with its owner, mode and folder mode.
    void place(const fs::path& file, const std::string& bytes, uid_t owner, mode_t mode, mode_t folderMode,
               uid_t folderOwner)
    {
        fs::create_directories(file.parent_path());
        write(file, bytes);
        ASSERT_EQ(::chown(file.c_str(), owner, owner), 0);
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        ASSERT_EQ(::chown(file.parent_path().c_str(), folderOwner, folderOwner), 0);
        ASSERT_EQ(::chmod(file.parent_path().c_str(), folderMode), 0);
    }
    uid_t m_user = 0;
};

TEST_F(ServerLocalUserTest, AnotherUsersPathsAreTakenWithThatUsersRights)
{
    const fs::path root = m_root.path();
    // Root's file that the mode would let anyone read, in root's private folder.
    place(root / "private" / "secret.ppp", "NATVsecret", 0, 0644, 0700, 0);
    // Root's file in a shared folder: readable, not the user's.
    place(root / "shared" / "open.ppp", "NATVopen", 0, 0644, 0755, 0);
    // The user's own file in the user's own folder.
    place(root / "mine" / "own.ppp", "NATVown", m_user, 0600, 0755, m_user);
    // The user's link to root's private file.
    ASSERT_EQ(::symlink((root / "private" / "secret.ppp").c_str(), (root / "mine" / "link.ppp").c_str()), 0);
    ASSERT_EQ(::lchown((root / "mine" / "link.ppp").c_str(), m_user, m_user), 0);

    const int fd = connectAs(m_user, server()->GetLocalPath());
    ASSERT_GE(fd, 0) << "the other user could not connect";
    RecordingClient* other = adopt(clientSig(vxQuellixState().computerName.c_str()), fd);
    ASSERT_NE(other, nullptr);

    std::vector<std::string> refusals;
    const ACommLogSink previous = vxCommSetLogSink([&](const std::string& line, const std::string&) {
        if (line.find("refused") != std::string::npos)
            refusals.push_back(line);
    });
    struct Row {
        fs::path file;
        bool taken;
        bool sourceStays;
        const char* content;
        const char* reason;
    } rows[] = {
        {root / "private" / "secret.ppp", false, true, "NATVsecret", "may not read"},
        {root / "mine" / "link.ppp", false, true, nullptr, "may not read"},
        {root / "shared" / "open.ppp", true, true, "NATVopen", nullptr},
        {root / "mine" / "own.ppp", true, false, "NATVown", nullptr},
    };
    for (const Row& row : rows) {
        const size_t jobsBefore = gCoreJobDB->GetNumberOfJobs();
        const size_t refusedBefore = refusals.size();
        ACMSendLocalJob job;
        job.SetPath(0, win(row.file).c_str());
        job.SetSetupName(0, "Holding");
        ASSERT_EQ(other->SendMsg(kMsgSendLocalJob, &job), 1);
        ASSERT_TRUE(sync(other));
        EXPECT_EQ(fs::exists(fs::symlink_status(row.file)), row.sourceStays) << row.file;
        const fs::path copy = folderOf("Holding") / (row.file.stem().string() + ".ps");
        if (row.taken) {
            EXPECT_EQ(gCoreJobDB->GetNumberOfJobs(), jobsBefore + 1) << row.file;
            ASSERT_TRUE(fs::exists(copy)) << row.file;
            EXPECT_EQ(read(copy), row.content);
            EXPECT_NE(jobOf(copy), nullptr);
            if (row.sourceStays) {
                EXPECT_EQ(read(row.file), row.content) << "a file not the user's own is copied, not moved";
            }
        } else {
            EXPECT_EQ(gCoreJobDB->GetNumberOfJobs(), jobsBefore) << row.file;
            EXPECT_FALSE(fs::exists(copy)) << row.file;
            ASSERT_EQ(refusals.size(), refusedBefore + 1) << row.file;
            EXPECT_NE(refusals.back().find(row.reason), std::string::npos) << refusals.back();
            EXPECT_NE(refusals.back().find("user " + std::to_string(m_user)), std::string::npos)
                << refusals.back();
        }
    }
    vxCommSetLogSink(previous);
    EXPECT_EQ(read(root / "private" / "secret.ppp"), "NATVsecret");
}

} // namespace
