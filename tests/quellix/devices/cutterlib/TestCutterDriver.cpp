// A cutter driver of the object form that records every request it gets, for the setups'
// device-operation tests.
#include "TestCutterDriver.h"

#include <cstdlib>
#include <cstring>

namespace
{

// The one state behind each driver object, so calls and live counts stay readable after an object
// is deleted.
TestCutterControl g_control;

std::vector<std::string> entries(const char* block, int32_t size)
{
    std::vector<std::string> out;
    // Only whole entries are read: a null block gives no entries and a partial one at the end is
    // dropped. strnlen keeps an entry that fills its slot without a zero from running into the
    // next.
    for (int32_t i = 0; block && i + kCutListEntrySize <= size; i += kCutListEntrySize)
        out.emplace_back(block + i, strnlen(block + i, kCutListEntrySize));
    return out;
}

class RecordingDriver : public ACutterDriver
{
  public:
    RecordingDriver() { ++g_control.liveObjects; }
    ~RecordingDriver() override { --g_control.liveObjects; }

    int32_t StartOutput(ACutterDriverRecord*, int32_t) override { return -1; }
    int32_t Step() override { return -1; }
    void Abort() override {}
    int32_t Interactive(ACutterDriverRecord* record, int32_t) override { return note("interactive", record); }
    int32_t PollSize(ACutterDriverRecord* record, int32_t) override
    {
        // Noted before the size is written back, so the stored copy shows the record as the caller
        // filled it.
        note("poll", record);
        record->SetPolledSize(g_control.pollWidth, g_control.pollHeight);
        return 0;
    }
    int32_t ShowMe(ACutterDriverRecord* record, int32_t) override { return note("show", record); }
    int32_t HasConfigDialog() override
    {
        g_control.calls.push_back({"hasdialog", ACutterDriverRecord(), {}, {}});
        return g_control.hasDialog;
    }
    int32_t OptionDialog(ACutterDriverRecord* record, int32_t) override
    {
        // Record and lists are copied before onDialog runs, since that may change them.
        g_control.calls.push_back({"dialog", *record, entries(record->list1, record->list1Size),
                                   entries(record->list2, record->list2Size)});
        if (g_control.onDialog)
            g_control.onDialog(record);
        return 0;
    }
    void* Memory(int32_t size, void* block, int32_t flag) override
    {
        // Flag 1 frees and any other flag allocates zeroed memory. Freeing null leaves the count
        // alone, so liveBlocks ends at 0 when each block given out came back through here.
        if (flag == 1) {
            if (block)
                --g_control.liveBlocks;
            std::free(block);
            return nullptr;
        }
        if (g_control.memoryFails || size <= 0)
            return nullptr;
        ++g_control.liveBlocks;
        return std::calloc(1, static_cast<size_t>(size));
    }

  private:
    int32_t note(const char* operation, ACutterDriverRecord* record)
    {
        g_control.calls.push_back({operation, *record, {}, {}});
        // The write goes through the record's own callback and port, as a real driver's output
        // would; its result is kept for the test.
        if (!g_control.writeOnCall.empty() && record->callback) {
            int32_t unused = 0;
            g_control.callbackResult = record->callback(g_control.writeOnCall.data(),
                                                        static_cast<int32_t>(g_control.writeOnCall.size()), 0,
                                                        record->port, 0, kCutIoWrite, &unused);
        }
        return 0;
    }
};

} // namespace

extern "C" TestCutterControl* vxTestCutterControl()
{
    return &g_control;
}

extern "C" ACutterDriver* createNewCutterDriver()
{
    if (g_control.createFails)
        return nullptr;
    return new RecordingDriver();
}
