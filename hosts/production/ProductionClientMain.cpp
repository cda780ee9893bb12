// vx-pm: the production manager's operator commands on the command line. It talks to a running
// production host over the communication link as a client of its server: it lists the setups and
// the jobs, sends a file to a setup as a job and follows a job until it is finished or has failed.
// The server takes no job commands over the link (its messages carry setups, job reports and
// files), so hold, start, abort and delete say so instead of pretending.
#include "ProductionStatusText.h"
#include "quellix/client/AProductionClient.h"

#include "quellix/records/QuellixProtocol.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{

// Exit statuses.
constexpr int kOk = 0;
constexpr int kFailed = 1;      // no server, unknown setup or job, refused, time-out, job failed
constexpr int kUsage = 2;       // the command line is wrong
constexpr int kNotOverLink = 3; // the link has no message for the command

const char* const kUsageText =
    "usage: vx-pm [--host H] [--port N] [--timeout S] COMMAND\n"
    "The production host's queue over the communication link (the host runs with its server on,\n"
    "e.g. vx_host_production --service).\n"
    "\n"
    "Commands:\n"
    "  setups                        the cutter and printer setups: name, kind, port, status\n"
    "  jobs [SETUP]                  the jobs (of one setup): identifier, setup, file, status\n"
    "  send FILE --setup NAME [--hold]\n"
    "                                sends FILE to the setup's job folder; the job it becomes is\n"
    "                                started, or held with --hold; prints the job's identifier\n"
    "  follow JOB                    one line per status change of job JOB (its identifier) until\n"
    "                                it is finished, has failed or is deleted, or --timeout passes\n"
    "  hold|start|abort|delete JOB   not available: the server's link carries no job commands\n"
    "                                (a job is held or started as it is sent)\n"
    "\n"
    "Options:\n"
    "  --host H      the host that runs the production server (default 127.0.0.1)\n"
    "  --port N      its TCP port (default $VX_COMM_PORT, else 47810)\n"
    "  --timeout S   seconds to wait for an answer, and the longest follow (default 10; follow 600)\n"
    "  --help        this text\n"
    "\n"
    "Exit status: 0 done; 1 no server, unknown setup or job, refused, timed out or the job failed;\n"
    "2 wrong command line; 3 the command is not available over the link.\n";

int usage(const char* problem)
{
    std::fprintf(stderr,
                 "vx-pm: %s\nusage: vx-pm [--host H] [--port N] [--timeout S] COMMAND (vx-pm --help lists "
                 "the commands)\n",
                 problem);
    return kUsage;
}

int fail(const std::string& text)
{
    std::fprintf(stderr, "vx-pm: %s\n", text.c_str());
    return kFailed;
}

// A whole decimal number in [min, max].
bool parseNumber(const std::string& text, long min, long max, long& value)
{
    if (text.empty() || text.size() > 10)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    value = std::strtol(text.c_str(), nullptr, 10);
    return value >= min && value <= max;
}

// The file name of a job: what follows the last backslash or slash of its path.
std::string fileName(const std::string& path)
{
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string jobLine(const AProductionClient::JobReport& job)
{
    std::string line = std::to_string(job.jobId) + "\t" + job.setupName + "\t" + fileName(job.jobFile) +
                       "\t" + vxJobStatusText(static_cast<uint32_t>(job.status));
    if (AProductionClient::IsFailed(job.status) && !job.errorText.empty())
        line += " (" + job.errorText + ")";
    return line;
}

struct Options {
    std::string host = "127.0.0.1";
    int port = 0;
    int timeoutMs = -1; // -1: the command's default
    std::string command;
    std::vector<std::string> args;
    std::string setup;
    bool hold = false;
};

bool findSetup(AProductionClient& client, const std::string& name, int timeoutMs, bool& known)
{
    std::vector<AProductionClient::SetupEntry> setups;
    if (!client.ListSetupEntries(setups, timeoutMs))
        return false;
    known = false;
    for (const auto& s : setups)
        known = known || s.name == name;
    return true;
}

int listSetups(AProductionClient& client, int timeoutMs)
{
    std::vector<AProductionClient::SetupEntry> setups;
    if (!client.ListSetupEntries(setups, timeoutMs))
        return fail("the server did not list its setups");
    for (const auto& s : setups)
        std::printf("%s\t%s\t%s\t%s\n", s.name.c_str(), s.kind == 1 ? "cutter" : "printer", s.port.c_str(),
                    vxSetupStatusText(s.status).c_str());
    return kOk;
}

int listJobs(AProductionClient& client, const std::string& setup, int timeoutMs)
{
    if (!setup.empty()) {
        bool known = false;
        if (!findSetup(client, setup, timeoutMs, known))
            return fail("the server did not list its setups");
        if (!known)
            return fail("no setup \"" + setup + "\" on the server");
    }
    if (!client.SyncJobs(setup, timeoutMs))
        return fail("the server did not report its jobs");
    for (const auto& job : client.GetJobs())
        if (setup.empty() || job.setupName == setup)
            std::printf("%s\n", jobLine(job).c_str());
    return kOk;
}

int sendFile(AProductionClient& client, const Options& o, int timeoutMs)
{
    const std::string& path = o.args[0];
    struct stat info {
    };
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return fail("no file " + path + " to send");
    bool known = false;
    if (!findSetup(client, o.setup, timeoutMs, known))
        return fail("the server did not list its setups");
    if (!known)
        return fail("no setup \"" + o.setup + "\" on the server");
    // The jobs there are before: the new one is none of them.
    if (!client.SyncJobs(std::string(), timeoutMs))
        return fail("the server did not report its jobs");
    std::vector<int32_t> before;
    for (const auto& job : client.GetJobs())
        before.push_back(job.jobId);
    std::string chosen;
    // 0x200 puts the job on hold, 0x100 starts it.
    if (!client.SendFile(path, o.setup, o.hold ? 0x200 : 0x100, chosen, timeoutMs))
        return fail("the server did not take " + path);
    AProductionClient::JobReport report;
    if (!client.FollowNewJob(o.setup, chosen, before, report, timeoutMs))
        return fail("sent " + path + " as " + chosen + ", but no job was reported for it");
    std::printf("sent %s to \"%s\" as %s: job %d, %s\n", path.c_str(), o.setup.c_str(), chosen.c_str(),
                report.jobId, vxJobStatusText(static_cast<uint32_t>(report.status)).c_str());
    return kOk;
}

int followJob(AProductionClient& client, int32_t jobId, int answerMs, int limitMs)
{
    if (!client.SyncJobs(std::string(), answerMs))
        return fail("the server did not report its jobs");
    AProductionClient::JobReport job;
    if (!client.GetJob(jobId, job))
        return fail("no job " + std::to_string(jobId) + " on the server");
    std::printf("%s\n", jobLine(job).c_str());
    std::fflush(stdout);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    int32_t last = job.status;
    while (!AProductionClient::IsFinished(last) && !AProductionClient::IsFailed(last)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
                .count();
        AProductionClient::JobReport report;
        if (left <= 0 || !client.NextReport(jobId, report, static_cast<int>(left))) {
            if (!client.IsConnected())
                return fail("the server went while job " + std::to_string(jobId) + " was followed");
            return fail("job " + std::to_string(jobId) + " is still " +
                        vxJobStatusText(static_cast<uint32_t>(last)) + " after " +
                        std::to_string(limitMs / 1000) + " s");
        }
        if (report.messageId == kMsgJobDelete) {
            std::printf("%d\tdeleted\n", jobId);
            return AProductionClient::IsFinished(last) ? kOk : kFailed;
        }
        if (report.status == last)
            continue;
        last = report.status;
        std::printf("%s\n", jobLine(report).c_str());
        std::fflush(stdout);
    }
    return AProductionClient::IsFailed(last) ? kFailed : kOk;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool more = i + 1 < argc;
        long value = 0;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsageText, stdout);
            return kOk;
        } else if (arg == "--host") {
            if (!more)
                return usage("--host needs a host");
            o.host = argv[++i];
        } else if (arg == "--port") {
            if (!more || !parseNumber(argv[i + 1], 1, 65535, value))
                return usage("--port needs a port number from 1 to 65535");
            o.port = static_cast<int>(value);
            ++i;
        } else if (arg == "--timeout") {
            if (!more || !parseNumber(argv[i + 1], 1, 86400, value))
                return usage("--timeout needs a number of seconds from 1 to 86400");
            o.timeoutMs = static_cast<int>(value * 1000);
            ++i;
        } else if (arg == "--setup") {
            if (!more)
                return usage("--setup needs a setup name");
            o.setup = argv[++i];
        } else if (arg == "--hold") {
            o.hold = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usage(("unknown option " + arg).c_str());
        } else if (o.command.empty()) {
            o.command = arg;
        } else {
            o.args.push_back(arg);
        }
    }
    if (o.command.empty())
        return usage("no command");

    const std::string& c = o.command;
    const size_t wanted = c == "setups" ? 0 : c == "jobs" ? o.args.size() : 1;
    if (c != "setups" && c != "jobs" && c != "send" && c != "follow" && c != "hold" && c != "start" &&
        c != "abort" && c != "delete")
        return usage(("unknown command " + c).c_str());
    if (o.args.size() != wanted || (c == "jobs" && o.args.size() > 1))
        return usage((c + ": wrong number of arguments").c_str());
    if ((c == "send") != !o.setup.empty())
        return usage(c == "send" ? "send needs --setup NAME" : "--setup belongs to send");
    if (o.hold && c != "send")
        return usage("--hold belongs to send");
    long jobId = 0;
    if ((c == "follow" || c == "hold" || c == "start" || c == "abort" || c == "delete") &&
        !parseNumber(o.args[0], 1, 0x7FFFFFFF, jobId))
        return usage((c + ": JOB is a job's identifier (a number)").c_str());
    if (c == "hold" || c == "start" || c == "abort" || c == "delete") {
        std::fprintf(stderr,
                     "vx-pm: %s: not available: the production server's link carries no job commands (its "
                     "messages carry setups, job reports and files); a job is held or started as it is "
                     "sent (send --hold)\n",
                     c.c_str());
        return kNotOverLink;
    }

    const int answerMs = o.timeoutMs > 0 ? o.timeoutMs : 10000;
    AProductionClient client;
    if (!client.Connect(o.host, o.port, answerMs)) {
        const std::string port = o.port ? std::to_string(o.port) : "the link's default port";
        return fail("no production server at " + o.host + " (" + port + ")");
    }
    int status = kOk;
    if (c == "setups")
        status = listSetups(client, answerMs);
    else if (c == "jobs")
        status = listJobs(client, o.args.empty() ? std::string() : o.args[0], answerMs);
    else if (c == "send")
        status = sendFile(client, o, answerMs);
    else
        status =
            followJob(client, static_cast<int32_t>(jobId), answerMs, o.timeoutMs > 0 ? o.timeoutMs : 600000);
    client.Close();
    return status;
}
