// The recording cutter driver (tests only): every call is appended to the log file named by the
// environment variable VX_RECORDING_CUTTER_LOG, with the record as the caller passed it and the
// contents of its list blocks; the behaviour is scripted by VX_RECORDING_CUTTER. Built twice: the
// object form (RecordingCutter.so) and, with VX_RECORDING_FLAT, the flat form
// (RecordingCutterFlat.so). Log format and script keys: support/RecordingCutter.h.

#include "quellix/devices/CutterDriver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// The script's value for `key` ("key=value" items separated by ';'), or `fallback`.
std::string scripted(const char* key, const char* fallback = "")
{
    const char* script = std::getenv("VX_RECORDING_CUTTER");
    if (!script)
        return fallback;
    // The "=" is part of what is matched, so a search for "fail" does not stop at "failstep=3" or
    // "failresult=-3".
    const std::string s = script, k = std::string(key) + "=";
    std::size_t at = 0;
    // An empty item, also one at the very end, is skipped; after the last item `at` becomes size +
    // 1, which ends the loop.
    while (at <= s.size()) {
        std::size_t end = s.find(';', at);
        if (end == std::string::npos)
            end = s.size();
        // With "fail=2;failstep=3" and the key "failstep", the second item starts at 7 and ends at
        // 17, so the value is the one character from 16: "3". The first item with the key wins.
        if (s.compare(at, k.size(), k) == 0)
            return s.substr(at + k.size(), end - at - k.size());
        at = end + 1;
    }
    return fallback;
}

// An empty value counts as a missing one and gives `fallback`; text that is no number gives 0
// through atoi.
int scriptedInt(const char* key, int fallback)
{
    const std::string v = scripted(key);
    return v.empty() ? fallback : std::atoi(v.c_str());
}

void put32(std::string& out, uint32_t v)
{
    out.append(reinterpret_cast<const char*>(&v), 4);
}

// Appends one entry: "RCUT", six 32-bit words in the machine's byte order (slot, two arguments,
// record size, two list lengths), then the record and the list bytes. Without a record the last
// three words are 0 and nothing follows them.
void log(uint32_t slot, int32_t arg1, int32_t arg2, const ACutterDriverRecord* r)
{
    const char* path = std::getenv("VX_RECORDING_CUTTER_LOG");
    if (!path || !*path)
        return;
    // A null block, or a size that is not positive or is above 1 MiB, is logged with length 0. The
    // size the caller gave can still be read in the logged record.
    const auto listBytes = [](const char* block, int32_t size) -> uint32_t {
        return block && size > 0 && size <= (1 << 20) ? uint32_t(size) : 0;
    };
    const uint32_t n1 = r ? listBytes(r->list1, r->list1Size) : 0;
    const uint32_t n2 = r ? listBytes(r->list2, r->list2Size) : 0;
    std::string entry = "RCUT";
    put32(entry, slot);
    put32(entry, uint32_t(arg1));
    put32(entry, uint32_t(arg2));
    put32(entry, r ? uint32_t(sizeof *r) : 0);
    put32(entry, n1);
    put32(entry, n2);
    if (r) {
        entry.append(reinterpret_cast<const char*>(r), sizeof *r);
        entry.append(r->list1 ? r->list1 : "", n1);
        entry.append(r->list2 ? r->list2 : "", n2);
    }
    // The file is opened anew for each entry and in append mode, so entries of several driver
    // objects or processes follow one another. The entry goes out in a single write to stay in one
    // piece.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    if (::write(fd, entry.data(), entry.size()) != ssize_t(entry.size()))
        std::fprintf(stderr, "recording cutter: short write to %s\n", path);
    ::close(fd);
}

// The default -1000 matches no slot, so calls succeed unless scripted: "fail=5;failresult=-3"
// gives -3 for slot 5 and 0 for the others.
int32_t failure(int slot)
{
    return scriptedInt("fail", -1000) == slot ? scriptedInt("failresult", -1) : 0;
}

void answerSize(ACutterDriverRecord* r)
{
    double w = 24, h = 48;
    // sscanf leaves what it cannot read untouched, so "size=30" gives 30 by 48.
    std::sscanf(scripted("size", "24,48").c_str(), "%lf,%lf", &w, &h);
    r->SetPolledSize(w, h);
}

#ifndef VX_RECORDING_FLAT

class RecordingCutter : public ACutterDriver
{
  public:
    ~RecordingCutter() override { log(0, 0, 0, nullptr); }
    int32_t StartOutput(ACutterDriverRecord* r, int32_t reserved) override
    {
        log(1, reserved, 0, r);
        // Only the pointer is kept: the caller's record must stay valid for as long as Step() is
        // called. It is kept even when the scripted result is a failure.
        m_record = r;
        m_step = 0;
        return failure(1);
    }
    int32_t Step() override
    {
        log(2, m_step, 0, m_record);
        if (!m_record)
            return -4;
        const int steps = scriptedInt("steps", 2);
        // Checked before the count goes up: with "fail=2;failstep=3" two steps succeed, and the
        // third fails again each time it is repeated.
        if (scriptedInt("fail", -1000) == 2 && m_step + 1 == scriptedInt("failstep", 1))
            return scriptedInt("failresult", -1);
        ++m_step;
        if (m_record->callback) {
            const std::string data = "STEP" + std::to_string(m_step) + ";";
            int32_t result = 0;
            const int32_t rc = m_record->callback(data.data(), int32_t(data.size()), m_record->jobId,
                                                  m_record->port, 0, kCutIoWrite, &result);
            // The callback's error becomes the step's result. The step is already counted by then,
            // but progress and command stay as they were.
            if (rc != 0)
                return rc;
        }
        // Three steps give 33, 66 and 100. The cap holds for calls beyond the last step, and a
        // step count of 0 or less avoids the division.
        m_record->progress = steps > 0 ? std::min(100, 100 * m_step / steps) : 100;
        if (m_step >= steps)
            m_record->command = kCutCmdDone;
        return 0;
    }
    void Abort() override { log(3, 0, 0, nullptr); }
    int32_t Interactive(ACutterDriverRecord* r, int32_t reserved) override
    {
        log(4, reserved, 0, r);
        return failure(4);
    }
    int32_t PollSize(ACutterDriverRecord* r, int32_t reserved) override
    {
        log(5, reserved, 0, r);
        if (failure(5) == 0)
            answerSize(r);
        return failure(5);
    }
    int32_t ShowMe(ACutterDriverRecord* r, int32_t reserved) override
    {
        log(6, reserved, 0, r);
        return failure(6);
    }
    int32_t HasConfigDialog() override
    {
        log(7, 0, 0, nullptr);
        return scriptedInt("hasdialog", 1);
    }
    int32_t OptionDialog(ACutterDriverRecord* r, int32_t reserved) override
    {
        // Logged before the record is changed, so the entry shows what the caller passed in.
        log(8, reserved, 0, r);
        if (scriptedInt("overflow", 0)) {
            // Texts without their zero and list sizes beyond the blocks handed out.
            std::memset(r->text1, 'X', sizeof r->text1);
            std::memset(r->text2, 'Y', sizeof r->text2);
            r->list1Size += 1024;
            r->list2Size += 1024;
        } else {
            const std::string t1 = scripted("text1"), t2 = scripted("text2");
            // A text that is not scripted leaves the caller's own in place.
            if (!t1.empty())
                ACutterDriverRecord::SetText(r->text1, t1.c_str());
            if (!t2.empty())
                ACutterDriverRecord::SetText(r->text2, t2.c_str());
        }
        return failure(8);
    }
    void* Memory(int32_t size, void* block, int32_t flag) override
    {
        log(10, size, flag, nullptr);
        // Flag 1 releases a block that an earlier call handed out with calloc. Any other flag
        // allocates zeroed memory, or gives null for a size outside 1 byte to 64 MiB.
        if (flag == 1) {
            std::free(block);
            return nullptr;
        }
        return size > 0 && size <= (64 << 20) ? std::calloc(std::size_t(size), 1) : nullptr;
    }

  private:
    ACutterDriverRecord* m_record = nullptr;
    int m_step = 0;
};

#endif

} // namespace

#ifndef VX_RECORDING_FLAT

extern "C" __attribute__((visibility("default"))) ACutterDriver* createNewCutterDriver()
{
    if (scriptedInt("nocreate", 0))
        return nullptr;
    // Ownership passes to the caller, which deletes the object through its virtual destructor.
    return new RecordingCutter;
}

#else

// The flat form logs its calls as slots 103 (abort), 104 (interactive), 105 (size poll) and 106
// (show position).
extern "C" __attribute__((visibility("default"))) int32_t CutShowMe(ACutterDriverRecord* r)
{
    log(106, 0, 0, r);
    // The script uses the object form's slot numbers, so "fail=6" works for both forms although
    // the log says 106.
    return failure(6);
}

extern "C" __attribute__((visibility("default"))) int32_t CutInterative(ACutterDriverRecord* r)
{
    log(104, 0, 0, r);
    return failure(4);
}

extern "C" __attribute__((visibility("default"))) int32_t CutPollSize(ACutterDriverRecord* r)
{
    log(105, 0, 0, r);
    // A null record is logged and gets no size, but the scripted result is still returned.
    if (r && failure(5) == 0)
        answerSize(r);
    return failure(5);
}

extern "C" __attribute__((visibility("default"))) int32_t CutAbort(ACutterDriverRecord* r)
{
    log(103, 0, 0, r);
    return 0;
}

#endif
