// The recording cutter driver that the setup and engine tests use: what it logs is what it was
// given, and its script makes it answer, fail and overflow as those tests need.

#include "support/RecordingCutter.h"
#include "support/TempFolder.h"

#include <cstdlib>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace
{

// Collects the bytes portIO() is asked to write. It stands at file scope because the callback is a
// plain function pointer and cannot capture a local. Nothing clears it, so the exact match below
// counts on one output job per process.
std::string g_written;

int32_t portIO(const char* buffer, int32_t count, uint32_t, APort*, int32_t, uint32_t flags, int32_t*)
{
    if ((flags & kCutIoWrite) && count > 0)
        g_written.append(buffer, std::size_t(count));
    return 0;
}

struct Env {
    // Made before dlopen(), so the library finds both variables whether it reads them on loading
    // or on a later call.
    Env(const std::string& log, const std::string& script)
    {
        setenv("VX_RECORDING_CUTTER_LOG", log.c_str(), 1);
        setenv("VX_RECORDING_CUTTER", script.c_str(), 1);
    }
    ~Env()
    {
        unsetenv("VX_RECORDING_CUTTER_LOG");
        unsetenv("VX_RECORDING_CUTTER");
    }
};

TEST(RecordingCutter, LogsEveryCallWithTheRecordAndListsAsPassed)
{
    vxtest::TempFolder dir("reccut");
    Env env(dir.file("log"), "steps=3;overflow=1;size=12.5,30");
    void* lib = dlopen(vxtest::recordingCutterPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto create = reinterpret_cast<ACreateNewCutterDriverFn>(dlsym(lib, kCutExportCreate));
    ASSERT_NE(create, nullptr);
    ACutterDriver* d = create();
    ACutterDriverRecord r;
    r.version = 3;
    r.recordSize = kCutterRecordSize;
    ACutterDriverRecord::SetText(r.jobFile, "/jobs/a.plt");
    r.command = kCutCmdOutput;
    r.copyGap = 0.75;
    r.jobId = 4242;
    r.callback = portIO;
    r.list1Size = 512;
    r.list1 = static_cast<char*>(d->Memory(512, nullptr, 0));
    // Text in the middle of the list, past zero bytes a string copy would stop at, shows that the
    // log holds the full 512 bytes.
    std::strcpy(r.list1 + 256, "second");
    ASSERT_EQ(d->StartOutput(&r, 0), 0);
    // Step() takes no record: the driver works on the one given to StartOutput(), so r has to stay
    // alive until its command turns to done.
    while (r.command != kCutCmdDone)
        ASSERT_EQ(d->Step(), 0);
    EXPECT_EQ(g_written, "STEP1;STEP2;STEP3;");
    EXPECT_EQ(r.progress, 100);
    d->PollSize(&r, 0);
    EXPECT_EQ(r.PolledWidth(), 12.5);
    d->OptionDialog(&r, 0);
    // With overflow=1 the dialog fills text1 up to its last byte and reports the list as 1024
    // bytes longer than the 512 passed in.
    EXPECT_EQ(r.text1[255], 'X');
    EXPECT_EQ(r.list1Size, 512 + 1024);
    // The list goes back to the driver that allocated it. Both this call and the destructor run
    // code inside the library, so they come before dlclose().
    d->Memory(0, r.list1, 1);
    delete d;
    dlclose(lib);

    const auto calls = vxtest::readRecordedCutterCalls(dir.file("log"));
    std::vector<uint32_t> slots;
    for (const auto& c : calls)
        slots.push_back(c.slot);
    // Memory is 10, StartOutput 1, the three steps 2, PollSize 5, OptionDialog 8, the release
    // through Memory 10 again and the destructor 0.
    EXPECT_EQ(slots, (std::vector<uint32_t>{10, 1, 2, 2, 2, 5, 8, 10, 0}));
    ASSERT_TRUE(calls[1].hasRecord);
    EXPECT_STREQ(calls[1].record.jobFile, "/jobs/a.plt");
    EXPECT_EQ(double(calls[1].record.copyGap), 0.75);
    EXPECT_EQ(calls[1].record.jobId, 4242u);
    EXPECT_EQ(ACutterPortIO(calls[1].record.callback), &portIO);
    EXPECT_EQ(calls[1].list1.size(), 512u);
    EXPECT_EQ(calls[1].list1.substr(256, 6), "second");
    EXPECT_EQ(calls[0].arg1, 512);
    EXPECT_EQ(calls[7].arg2, 1);
    EXPECT_EQ(calls[3].arg1, 1); // the step number before the second step
}

TEST(RecordingCutter, FlatFormHasOnlyTheFlatExports)
{
    vxtest::TempFolder dir("reccut");
    Env env(dir.file("log"), "fail=6;failresult=-9");
    void* lib = dlopen(vxtest::recordingCutterPath(true).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    EXPECT_EQ(dlsym(lib, kCutExportCreate), nullptr);
    auto show = reinterpret_cast<ACutShowMeFn>(dlsym(lib, kCutExportShowMe));
    auto poll = reinterpret_cast<ACutPollSizeFn>(dlsym(lib, kCutExportPollSize));
    auto move = reinterpret_cast<ACutInterativeFn>(dlsym(lib, kCutExportInteractive));
    auto abort = reinterpret_cast<ACutAbortFn>(dlsym(lib, kCutExportAbort));
    ASSERT_TRUE(show && poll && move && abort);
    ACutterDriverRecord r;
    // fail=6 hits the ShowMe export, which the flat form logs as 106; the poll after it still
    // succeeds.
    EXPECT_EQ(show(&r), -9);
    EXPECT_EQ(poll(&r), 0);
    // The script names no size here, so this height is the driver's own default.
    EXPECT_EQ(r.PolledHeight(), 48.0);
    EXPECT_EQ(abort(nullptr), 0);
    dlclose(lib);
    const auto calls = vxtest::readRecordedCutterCalls(dir.file("log"));
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].slot, 106u);
    EXPECT_EQ(calls[2].slot, 103u);
    EXPECT_FALSE(calls[2].hasRecord);
}

} // namespace
