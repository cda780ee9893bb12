/*
 * Runs both ends of a link transfer in one process: a client on a second thread sends a page while
 * the calling thread pumps the server that receives it. The client's results reach the calling
 * thread through captured locals, read after the join. The job is then looked up by the reported
 * number and deleted.
 */
#include "ProductionServerRun.h"

#include "quellix/client/AProductionClient.h"
#include "quellix/engine/AJob.h"
#include "quellix/engine/AJobDatabase.h"
#include "quellix/engine/AProductionServer.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

bool vxRunServerJob(const std::string& page, const std::string& setupName,
                    const std::function<bool(const std::function<bool()>&, unsigned)>& loop,
                    void (*log)(const std::string& line))
{
    AProductionServer* server = AProductionServer::GetServer();
    const int port = server ? server->GetTcpPort() : 0;
    // Port 0 stands for both no server and a server without a TCP port.
    if (!port) {
        log("server: not listening on TCP (port in use?); the client's page is not sent");
        return true;
    }
    log("server: listening on loopback port " + std::to_string(port));
    std::string file = page;
    // A name of this process's own: host runs may go on side by side.
    const std::filesystem::path own =
        std::filesystem::temp_directory_path() / ("vx-link-page-" + std::to_string(::getpid()) + ".prn");
    if (file.empty()) {
        std::ofstream out(own, std::ios::binary);
        out << "NATV print-ready page sent over the link\n";
        file = own.string();
    }
    std::atomic<bool> done{false};
    bool ok = false;
    AProductionClient::JobReport report;
    std::string chosen;
    std::thread client([&] {
        AProductionClient c;
        // The first step that fails skips the rest and leaves `ok` false. The limits 10000 + 10000
        // + 20000 add up to the 40000 given to the loop below.
        ok = c.Connect("127.0.0.1", port, 10000) && c.SendFile(file, setupName, 0x200, chosen, 10000) &&
             c.FollowJob(chosen, report, 20000);
        c.Close();
        done.store(true);
    });
    loop(
        [&] {
            server->PumpMessages(0);
            return done.load();
        },
        40000);
    // The loop can run out of time with the client still busy; this is the last pump before the
    // join blocks this thread.
    if (!done.load())
        server->PumpMessages(100);
    client.join();
    std::error_code ec;
    // Waits for the join because the client reads this file. A page named by the caller is in
    // `file`, not `own`, and stays.
    std::filesystem::remove(own, ec);
    if (!ok) {
        log("client: the page did not become a job");
        return false;
    }
    log("client: sent " + file + " to \"" + setupName + "\" as " + chosen + "; job " +
        std::to_string(report.jobId) + " reported, status " + std::to_string(report.status));
    AJobDatabase* jobs = gCoreJobDB;
    AJob* job = jobs ? jobs->GetJob(static_cast<unsigned>(report.jobId)) : nullptr;
    if (!job)
        return false;
    log(std::string("client: the job is ") + (job->GetSendingMode() == 8 ? "held" : "not held") +
        "; deleted again with its file");
    jobs->ForceDeleteJob(job->GetJobId());
    return true;
}
