// 64 clients on loopback each send a file (10 MB; VX_BENCH_SERVER_MB changes it) in blocks of
// 16384 bytes through the production server into one setup's job folder, each file becoming a held
// job; the reference reads the same frames from 64 connections with a bare poll loop and writes
// the data bytes to files. Goal: ours at least 0.7 of the reference's speed. The two sides run
// alternated in pairs after one uncounted pair; after each run (outside the clock) every file it
// made must hold the whole sample, the files are removed and the disk synced, so that no run's
// write-back falls into the next one's.
#include "support/BenchRatios.h"

#include "quellix/client/AProductionClient.h"
#include "quellix/devices/ASetupDatabase.h"
#include "quellix/engine/AJobDatabase.h"
#include "quellix/engine/AProductionServer.h"
#include "quellix/engine/AQuellixApp.h"
#include "quellix/records/ACMSendFileDataInfo.h"
#include "quellix/records/QuellixProtocol.h"
#include "win/WinPath.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

constexpr int kClients = 64;

size_t fileBytes()
{
    const char* mb = std::getenv("VX_BENCH_SERVER_MB");
    const long n = mb ? std::atol(mb) : 10;
    return static_cast<size_t>(n > 0 ? n : 10) << 20;
}

fs::path scratch()
{
    static const fs::path root = [] {
        char name[] = "/tmp/vx-bench-server-XXXXXX";
        if (!::mkdtemp(name))
            std::abort();
        return fs::path(name);
    }();
    return root;
}

// The file every client sends.
const fs::path& sample()
{
    static const fs::path path = [] {
        const fs::path p = scratch() / "sample.prn";
        std::ofstream out(p, std::ios::binary);
        std::string block(1 << 20, 'x');
        std::memcpy(block.data(), "NATV", 4);
        for (size_t done = 0; done < fileBytes(); done += block.size())
            out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), fileBytes() - done)));
        return p;
    }();
    return path;
}

// The engine's folders and environment, once.
void prepareOurs()
{
    const fs::path program = scratch() / "Program";
    fs::create_directories(program);
    fs::create_directories(scratch() / "user");
    if (!fs::exists(program / "Ports"))
        fs::create_directory_symlink(VX_BENCH_PORTS_DIR, program / "Ports");
    ::setenv("VX_USER_DIR", (scratch() / "user").c_str(), 1);
    ::setenv("VX_COMM_PORT", "0", 1);
    ::setenv("VX_COMM_DIR", scratch().c_str(), 1);
    vxSetProgramFolder(program.string());
    sample();
}

// Every regular file under `folder` of the sample's size whose first and last bytes are the
// sample's; empty when there are `kClients` of them, what is wrong otherwise.
std::string checkFiles(const fs::path& folder)
{
    static const std::string head = [] {
        std::ifstream in(sample(), std::ios::binary);
        std::string bytes(64, '\0');
        in.read(bytes.data(), 64);
        return bytes;
    }();
    int whole = 0;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
        if (!entry.is_regular_file() || entry.file_size() != fileBytes())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string first(64, '\0'), last(64, '\0');
        in.read(first.data(), 64);
        in.seekg(-64, std::ios::end);
        in.read(last.data(), 64);
        if (in && first == head && last == std::string(64, 'x'))
            ++whole;
    }
    if (whole == kClients)
        return {};
    return std::to_string(whole) + " of " + std::to_string(kClients) + " files in " + folder.string() +
           " hold the whole sample";
}

// The outputs of a run are checked, removed and the disk synced, outside the clock.
void endRun(const fs::path& folder, std::string& failure)
{
    if (failure.empty())
        failure = checkFiles(folder);
    std::error_code ec;
    fs::remove_all(folder, ec);
    ::sync();
}

// Ours: the seconds from the clients' start until every file is a job; `failure` says what failed.
double serverOnce(std::string& failure)
{
    const fs::path jobs = scratch() / "jobs";
    fs::remove_all(jobs);
    fs::create_directories(jobs);
    if (!QuellixInit(kServiceCommServer, 0xFFFF, nullptr, nullptr, nullptr, 2)) {
        failure = "the engine did not start";
        return 0;
    }
    ASetupCommonRec record;
    record.setupName = "Bench";
    record.setupType = 2;
    record.portName = "FILE:";
    record.jobFolder = vxWinPath(jobs.string()).c_str();
    gCoreSetupDB->AddSetup(&record)->setRawStatus(ASetup::kActive);
    AProductionServer* server = AProductionServer::GetServer();
    const int port = server->GetTcpPort();
    const auto start = std::chrono::steady_clock::now();

    std::atomic<int> finished{0}, failed{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back([&, i] {
            AProductionClient client("bench" + std::to_string(i));
            std::string chosen;
            if (!client.Connect("127.0.0.1", port, 60000) ||
                !client.SendFile(sample().string(), "Bench", 0x200, chosen, 60000))
                failed.fetch_add(1);
            // The server has run every block once the connection's queue drained; the
            // client stays until its job is there.
            while (gCoreJobDB->GetNumberOfJobs() < kClients && failed.load() == 0 && client.IsConnected())
                client.PumpMessages(50);
            finished.fetch_add(1);
        });
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while ((gCoreJobDB->GetNumberOfJobs() < kClients && failed.load() == 0) &&
           std::chrono::steady_clock::now() < until)
        server->PumpMessages(5);
    while (finished.load() < kClients)
        server->PumpMessages(5);
    for (auto& t : clients)
        t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (failed.load() || gCoreJobDB->GetNumberOfJobs() != kClients)
        failure = "not every file became a job";
    QuellixExit();
    endRun(jobs, failure);
    return seconds;
}

// The same frames as the link sends for each block.
std::vector<uint8_t> frameOf(const uint8_t* data, uint32_t count)
{
    ACMSendFileDataInfo block;
    block.SetFileName("sample.prn");
    block.SetSetupName("Bench");
    block.SetData(data, count);
    std::vector<uint8_t> frame(12 + ACMSendFileDataInfo::kBodySize);
    frame[0] = 'Q';
    frame[1] = 'X';
    frame[2] = 'L';
    frame[3] = 1;
    const uint32_t id = kMsgSendFileData, length = ACMSendFileDataInfo::kBodySize;
    std::memcpy(frame.data() + 4, &id, 4);
    std::memcpy(frame.data() + 8, &length, 4);
    uint32_t n = length;
    block.Get(reinterpret_cast<char*>(frame.data() + 12), n);
    return frame;
}

// The reference: the seconds from the clients' start until every connection is read and closed.
double sinkOnce(std::string& failure)
{
    {
        const fs::path sink = scratch() / "sink";
        fs::remove_all(sink);
        fs::create_directories(sink);
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener, kClients);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
        const auto start = std::chrono::steady_clock::now();

        std::thread reader([&] {
            std::vector<pollfd> fds;
            std::vector<int> files;
            std::vector<std::vector<uint8_t>> pending;
            int closed = 0;
            while (static_cast<int>(fds.size()) < kClients) {
                const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                fds.push_back({fd, POLLIN, 0});
                files.push_back(::open((sink / ("f" + std::to_string(fds.size()))).c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
                pending.emplace_back();
            }
            std::vector<uint8_t> buffer(1 << 16);
            const size_t frame = 12 + ACMSendFileDataInfo::kBodySize;
            while (closed < kClients) {
                ::poll(fds.data(), fds.size(), 1000);
                for (size_t i = 0; i < fds.size(); ++i) {
                    if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                        continue;
                    const ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
                    if (n <= 0) {
                        ::close(fds[i].fd);
                        ::close(files[i]);
                        fds[i].fd = -1;
                        ++closed;
                        continue;
                    }
                    auto& p = pending[i];
                    p.insert(p.end(), buffer.begin(), buffer.begin() + n);
                    size_t at = 0;
                    while (p.size() - at >= frame) {
                        uint32_t count;
                        std::memcpy(&count, p.data() + at + 12 + 328, 4);
                        if (::write(files[i], p.data() + at + 12 + ACMSendFileDataInfo::kDataOffset, count) <
                            0)
                            std::abort();
                        at += frame;
                    }
                    p.erase(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(at));
                }
            }
        });
        std::vector<std::thread> clients;
        for (int i = 0; i < kClients; ++i)
            clients.emplace_back([&] {
                const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                    std::abort();
                std::ifstream in(sample(), std::ios::binary);
                std::vector<uint8_t> data(ACMSendFileDataInfo::kDataMax);
                while (in.read(reinterpret_cast<char*>(data.data()),
                               static_cast<std::streamsize>(data.size())) ||
                       in.gcount() > 0) {
                    const auto frame = frameOf(data.data(), static_cast<uint32_t>(in.gcount()));
                    for (size_t sent = 0; sent < frame.size();) {
                        const ssize_t n = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
                        if (n <= 0)
                            std::abort();
                        sent += static_cast<size_t>(n);
                    }
                }
                ::close(fd);
            });
        for (auto& t : clients)
            t.join();
        reader.join();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ::close(listener);
        endRun(sink, failure);
        return seconds;
    }
}

void BM_ServerPaired(benchmark::State& state)
{
    prepareOurs();
    std::string failure;
    const auto ours = [&] { return serverOnce(failure); };
    const auto bare = [&] { return sinkOnce(failure); };
    vxbench::PairedRuns runs;
    runs.WarmUp(ours, bare);
    for (auto _ : state) {
        if (!failure.empty())
            break;
        runs.Pair(ours, bare);
        state.SetIterationTime(runs.Last());
    }
    if (!failure.empty()) {
        state.SkipWithError(failure.c_str());
        return;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kClients *
                            static_cast<int64_t>(fileBytes()));
    runs.Report(state, "server transfer / bare socket sink speed", 0.7, vxbench::Goal::atLeast);
}

} // namespace

BENCHMARK(BM_ServerPaired)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // BM_ServerPaired records its figure itself.
    const int result = vxbench::runAndReport(argc, argv, {});
    std::error_code ec;
    fs::remove_all(scratch(), ec);
    return result;
}
