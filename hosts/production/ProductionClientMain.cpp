// The production server's client on the command line:
//   vx_production_client [--host H] [--port N] [--list] [--send FILE --setup NAME [--hold|--start]]
// lists the printer and cutter setups, sends a file to a setup and follows the job it becomes.
#include "ProductionClient.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::string host = "127.0.0.1", file, setup;
    int port = 0;
    bool list = false;
    int32_t flags = 0x200;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool more = i + 1 < argc;
        if (arg == "--host" && more)
            host = argv[++i];
        else if (arg == "--port" && more)
            port = std::atoi(argv[++i]);
        else if (arg == "--list")
            list = true;
        else if (arg == "--send" && more)
            file = argv[++i];
        else if (arg == "--setup" && more)
            setup = argv[++i];
        else if (arg == "--hold")
            flags = 0x200;
        else if (arg == "--start")
            flags = 0x100;
        else {
            std::fprintf(
                stderr,
                "usage: %s [--host H] [--port N] [--list] [--send FILE --setup NAME [--hold|--start]]\n",
                argv[0]);
            return 2;
        }
    }
    AProductionClient client;
    if (!client.Connect(host, port)) {
        std::fprintf(stderr, "client: no production server at %s port %d\n", host.c_str(), port);
        return 1;
    }
    std::printf("client: connected as number %d\n", client.GetSig().GetClientNumber());
    if (list) {
        std::vector<std::string> setups;
        if (!client.ListSetups(3, setups)) {
            std::fprintf(stderr, "client: no setup list\n");
            return 1;
        }
        for (const std::string& s : setups)
            std::printf("client: setup %s\n", s.c_str());
    }
    if (!file.empty()) {
        std::string chosen;
        if (setup.empty() || !client.SendFile(file, setup, flags, chosen)) {
            std::fprintf(stderr, "client: %s was not taken\n", file.c_str());
            return 1;
        }
        std::printf("client: sent %s as %s\n", file.c_str(), chosen.c_str());
        AProductionClient::JobReport report;
        if (!client.FollowJob(chosen, report, 10000)) {
            std::fprintf(stderr, "client: no job reported for %s\n", chosen.c_str());
            return 1;
        }
        std::printf("client: job %d of setup %s, status 0x%x\n", report.jobId, report.setupName.c_str(),
                    static_cast<unsigned>(report.status));
    }
    client.Close();
    return 0;
}
