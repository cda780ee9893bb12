// A CUPS scheduler of a test's own: cupsd in the foreground with a private configuration and spool
// folders under the test's temporary folder, on a free loopback port, stopped by process id when
// the object goes. Its backend "vxfile" writes each job to the file its device names
// ("vxfile:<path>"); queueFile() is the file the tests' queue uses. Tests point libcups at it with
// CUPS_SERVER=server().
#pragma once

#include "support/ChildProcess.h"
#include "support/TempFolder.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vxtest
{

// A loopback port nobody listens on (asked of the kernel, then given back).
inline int freePort()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
    close(s);
    return ntohs(a.sin_port);
}

inline bool acceptsOnLoopback(int port)
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

// cupsd in the foreground on its own port and folders; the Child stops it by process id.
class CupsScheduler
{
  public:
    explicit CupsScheduler(const TempFolder& folder) : m_port(freePort())
    {
        const std::filesystem::path root = folder.path();
        for (const char* sub : {"conf", "spool", "spool/tmp", "cache", "state", "log", "out"}) {
            std::filesystem::create_directories(root / sub);
            // The backends run as the scheduler's unprivileged user.
            std::filesystem::permissions(root / sub, std::filesystem::perms::all);
        }
        std::filesystem::permissions(root, std::filesystem::perms::all);
        m_queueFile = (root / "out" / "queue.out").string();
        // The scheduler's programs, with a backend of our own that writes each job to the file its
        // device names ("vxfile:<path>").
        m_backends = root / "bin" / "backend";
        std::filesystem::create_directories(m_backends);
        for (const char* sub : {"filter", "daemon", "notifier", "monitor", "cgi-bin"})
            std::filesystem::create_directory_symlink(std::filesystem::path("/usr/lib/cups") / sub,
                                                      root / "bin" / sub);
        const std::filesystem::path backend = root / "bin" / "backend" / "vxfile";
        std::ofstream(backend)
            << "#!/bin/sh\n"
               "if [ $# -eq 0 ]; then echo 'direct vxfile \"Unknown\" \"File\"'; exit 0; fi\n"
               "out=${DEVICE_URI#vxfile:}\n"
               "if [ -n \"$6\" ]; then cat \"$6\" > \"$out\"; else cat > \"$out\"; fi\n";
        using P = std::filesystem::perms;
        std::filesystem::permissions(backend, P::owner_all | P::group_read | P::group_exec | P::others_read |
                                                  P::others_exec);
        const std::string conf = (root / "conf").string();
        std::ofstream(conf + "/cupsd.conf") << "Listen 127.0.0.1:" << m_port << "\n"
                                            << "LogLevel info\nBrowsing Off\nWebInterface No\n"
                                               "DefaultAuthType None\n"
                                               "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                               "<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                                               "  </Limit>\n</Policy>\n";
        std::ofstream(conf + "/cups-files.conf")
            << "ServerRoot " << conf << "\nRequestRoot " << (root / "spool").string() << "\nTempDir "
            << (root / "spool/tmp").string() << "\nCacheDir " << (root / "cache").string() << "\nStateDir "
            << (root / "state").string() << "\nErrorLog " << (root / "log/error_log").string()
            << "\nAccessLog " << (root / "log/access_log").string() << "\nPageLog "
            << (root / "log/page_log").string() << "\nPrintcap " << (root / "state/printcap").string()
            << "\nServerBin " << (root / "bin").string() << "\nDataDir /usr/share/cups\n";
        m_log = (root / "log/error_log").string();
        m_server = std::make_unique<Child>(std::vector<std::string>{"/usr/sbin/cupsd", "-f", "-c",
                                                                    conf + "/cupsd.conf", "-s",
                                                                    conf + "/cups-files.conf"},
                                           environmentWith({}), false);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline && !(m_ready = acceptsOnLoopback(m_port)))
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    bool ready() const { return m_ready; }
    // Adds the enabled raw queue `name` whose device is queueFile(); true when lpadmin agreed.
    bool addFileQueue(const std::string& name) const
    {
        return run({"lpadmin", "-h", server(), "-p", name, "-E", "-v", "vxfile:" + m_queueFile, "-m", "raw"},
                   environmentWith({})) == 0;
    }
    // Installs the backend program `program` as the scheme `scheme` in the scheduler's backend
    // folder, runnable by its owner only (so the scheduler runs it as its own user); true on success.
    bool installBackend(const std::string& program, const std::string& scheme) const
    {
        std::error_code error;
        const std::filesystem::path target = m_backends / scheme;
        std::filesystem::copy_file(program, target, std::filesystem::copy_options::overwrite_existing, error);
        if (!error)
            std::filesystem::permissions(target, std::filesystem::perms::owner_all, error);
        return !error;
    }
    std::string server() const { return "127.0.0.1:" + std::to_string(m_port); }
    const std::string& queueFile() const { return m_queueFile; }
    std::string log() const { return readFile(m_log); }

  private:
    int m_port;
    bool m_ready = false;
    std::string m_queueFile;
    std::string m_log;
    std::filesystem::path m_backends;
    std::unique_ptr<Child> m_server;
};

} // namespace vxtest
