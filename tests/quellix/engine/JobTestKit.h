/*
 * Runs one engine per test and turns its window messages back into broadcasts that can be
 * compared. SetUp prepares the folders only; a test calls start() itself, and addSetup() works
 * only after that, since the start makes the setup database. Messages posted to the host window
 * wait in the queue until pump() dispatches them; recordWindow then appends them to the list
 * behind posted(), which takeBroadcasts() empties. TearDown stops the engine before it resets the
 * folders and counts the threads.
 */
#pragma once

// A running engine for the job tests: a program folder with the shipped ports, a host window that
// records every broadcast, setups made on demand and test identifiers for the intake.

#include "framework/CWinApp.h"
#include "linux/AScriptedAgent.h"
#include "production/RipLibrary.h"
#include "quellix/devices/ASetupDatabase.h"
#include "quellix/engine/AJob.h"
#include "quellix/engine/AJobDatabase.h"
#include "quellix/engine/APMBroadcaster.h"
#include "quellix/engine/AQuellixApp.h"
#include "quellix/engine/AQuellixPrefFile.h"
#include "quellix/engine/ARipManager.h"
#include "quellix/engine/IdentType.h"
#include "support/TempFolder.h"
#include "ui/window/CWnd.h"
#include "win/WinMessage.h"
#include "win/WinPath.h"
#include "win/WinThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace jobtest
{

namespace fs = std::filesystem;

struct Broadcast {
    unsigned type;
    uint32_t wParam;
    int32_t lParam;
    bool operator==(const Broadcast& other) const
    {
        return type == other.type && wParam == other.wParam && lParam == other.lParam;
    }
};

// A static inside an inline function is one object for all sources that include this header. It
// outlives a test, so SetUp and start() clear it.
inline std::vector<Broadcast>& posted()
{
    static std::vector<Broadcast> list;
    return list;
}

// The message number is compared with the one the broadcaster holds for each type, and the
// matching type is stored. Other messages, and those dispatched while there is no broadcaster,
// leave no entry.
inline LRESULT recordWindow(HWND, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (APMBroadcaster* b = vxQuellixState().broadcaster.load())
        for (unsigned type = 0; type < kBroadcastTypeCount; ++type)
            if (b->GetMessageId(type) == message)
                posted().push_back({type, static_cast<uint32_t>(wParam), static_cast<int32_t>(lParam)});
    return 0;
}

class HostApp : public CWinApp
{
  public:
    HostApp() : CWinApp("Job host test")
    {
        m_window.Attach(CreateMessageWindow(recordWindow));
        m_pMainWnd = &m_window;
    }
    ~HostApp() override
    {
        // The application must not point at a destroyed window. m_window itself is destroyed only
        // after this body, so its handle is detached first.
        m_pMainWnd = nullptr;
        DestroyMessageWindow(m_window.Detach());
    }

  private:
    CWnd m_window;
};

// A filter that carries a type code.
class TestFilter : public RipBase
{
  public:
    explicit TestFilter(uint32_t code) : m_code(code) {}
    uint32_t GetTypeCode() const override { return m_code; }

  private:
    uint32_t m_code;
};

// Recognises a file whose first four bytes are its code.
class TestIdentifier : public RipIdentifier
{
  public:
    explicit TestIdentifier(const char* name) : RipIdentifier(name) {}
    RipBase* identify(const char* data, int length, const char*, int, int) override
    {
        // Counted before the checks, so files that are too short or start with '#' count too.
        ++calls;
        if (length < 4)
            return nullptr;
        // The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended over the
        // others. The first byte ends up highest: "ABCD" gives 0x41424344.
        const uint32_t code = (static_cast<uint32_t>(static_cast<unsigned char>(data[0])) << 24) |
                              (static_cast<uint32_t>(static_cast<unsigned char>(data[1])) << 16) |
                              (static_cast<uint32_t>(static_cast<unsigned char>(data[2])) << 8) |
                              static_cast<uint32_t>(static_cast<unsigned char>(data[3]));
        if (data[0] == '#')
            return nullptr; // "#..." files are not identified
        return new TestFilter(code);
    }
    std::atomic<int> calls{0}; // files read and asked about
};

inline void pump()
{
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessage(&msg);
}

class EngineFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        fs::create_directories(m_program);
        ::setenv("VX_USER_DIR", (m_root.path() / "user").c_str(), 1);
        fs::create_directories(m_root.path() / "user");
        vxSetProgramFolder(m_program.string());
        // The RIPs work in the program folder here, where the tests put the stand-in's script.
        vxSetRipWorkFolder(m_program.string());
        fs::create_directory_symlink(VX_TEST_PORTS_DIR, m_program / "Ports");
        m_threadsBefore = RunningThreadCount();
        posted().clear();
    }
    void TearDown() override
    {
        stop();
        vxSetRipWorkFolder(std::string());
        vxSetProgramFolder(std::string());
        ::unsetenv("VX_USER_DIR");
        EXPECT_EQ(RunningThreadCount(), m_threadsBefore) << "no thread outlives the engine";
    }
    void start(int threadLimit = 2, int fileTypes = 0xFFFF, int serviceFlags = 0)
    {
        ASSERT_EQ(QuellixInit(serviceFlags, fileTypes, nullptr, nullptr, &m_host, threadLimit), 1);
        gCoreJobDB->GetIdentType()->Insert(&m_identifier);
        // Broadcasts of the start itself are delivered and dropped, so a test sees only what came
        // after it.
        pump();
        posted().clear();
    }
    void stop()
    {
        // gCorePref is null before a start and after an exit, so TearDown can call this whatever
        // the test did.
        if (gCorePref)
            QuellixExit();
    }
    // A setup of that type on that port, its job folder under the root; active when asked.
    ASetup* addSetup(const char* name, int16_t type, const char* port, bool active = true, int autoPrint = 1)
    {
        ASetupCommonRec record;
        record.setupName = name;
        record.setupType = type;
        record.portName = port;
        const fs::path folder = m_root.path() / "jobs" / name;
        fs::create_directories(folder);
        record.jobFolder = vxWinPath(folder.string()).c_str();
        record.autoPrint = autoPrint;
        ASetup* setup = gCoreSetupDB->AddSetup(&record);
        // A null from AddSetup is passed on to the caller. With active false the status stays as
        // AddSetup left it.
        if (setup && active)
            setup->setRawStatus(ASetup::kActive);
        return setup;
    }
    fs::path folderOf(const char* setup) const { return m_root.path() / "jobs" / setup; }
    static AString win(const fs::path& path) { return AString(vxWinPath(path.string()).c_str()); }
    static void write(const fs::path& path, const std::string& bytes)
    {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
    static std::string read(const fs::path& path)
    {
        // A file that cannot be opened reads as an empty string, just like an empty file.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<Broadcast> takeBroadcasts()
    {
        pump();
        std::vector<Broadcast> out;
        out.swap(posted());
        return out;
    }

    // The order of these members matters: m_program is built from m_root, and the scope refers to
    // m_agent, so it must be destroyed before it.
    vxtest::TempFolder m_root{"quellix-jobs"};
    fs::path m_program = m_root.path() / "Program";
    HostApp m_host;
    TestIdentifier m_identifier{"TEST"};
    size_t m_threadsBefore = 0;
    AScriptedAgent m_agent;
    AUserAgentScope m_agentScope{m_agent};
};

} // namespace jobtest
