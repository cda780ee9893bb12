// A cutter driver for the engine's tests. It records what it is given (the whole request record,
// its list blocks and every call, in order) into files named by the environment variable
// VX_TEST_CUTTER_LOG, and writes a small plot through the port I/O callback, one line per step.
// The record's first text area steers it: "steps=N" (steps of the output, 4 by default),
// "delay=MS" (a pause in each step), "refuse=K" (the start answers K), "stepfail=K" (the second step
// answers K), "query" (the first step asks the port's status and reads back).
// Built without VX_CUTTER_FLAT it offers the driver object; with it only the flat exports.

#include "quellix/devices/CutterDriver.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace
{

void log(const std::string& line)
{
    const char* base = std::getenv("VX_TEST_CUTTER_LOG");
    if (!base)
        return;
    if (FILE* f = std::fopen(base, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

[[maybe_unused]] void dump(const char* suffix, const void* data, size_t size)
{
    const char* base = std::getenv("VX_TEST_CUTTER_LOG");
    if (!base || !data)
        return;
    if (FILE* f = std::fopen((std::string(base) + suffix).c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

[[maybe_unused]] int option(const ACutterDriverRecord* record, const char* key, int otherwise)
{
    const std::string text(record->text1, ACutterDriverRecord::TextLength(record->text1));
    const auto at = text.find(key);
    return at == std::string::npos ? otherwise : std::atoi(text.c_str() + at + std::strlen(key));
}

#ifndef VX_CUTTER_FLAT
class RecordingCutter final : public ACutterDriver
{
  public:
    ~RecordingCutter() override { log("delete"); }
    int32_t StartOutput(ACutterDriverRecord* record, int32_t) override
    {
        m_record = record;
        log("start");
        dump(".rec", record, sizeof *record);
        dump(".list1", record->list1, static_cast<size_t>(record->list1Size));
        dump(".list2", record->list2, static_cast<size_t>(record->list2Size));
        m_steps = option(record, "steps=", 4);
        m_delay = option(record, "delay=", 0);
        m_stepFail = option(record, "stepfail=", 0);
        const int fail = option(record, "refuse=", 0);
        if (fail < 0)
            return fail;
        return send("IN;\n");
    }
    int32_t Step() override
    {
        ++m_done;
        log("step");
        if (m_delay > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_delay));
        if (m_done == 2 && m_stepFail < 0)
            return m_stepFail;
        if (m_done == 1 && std::strstr(m_record->text1, "query")) {
            int32_t pending = -1;
            const int32_t status =
                m_record->callback(nullptr, 0, m_record->jobId, m_record->port, 0, kCutIoStatus, &pending);
            log("status " + std::to_string(status) + " " + std::to_string(pending));
            char answer[64] = {};
            int32_t got = 0;
            const int32_t read = m_record->callback(answer, 0, m_record->jobId, m_record->port,
                                                    sizeof answer - 1, kCutIoRead, &got);
            log("read " + std::to_string(read) + " " + std::to_string(got));
        }
        const int32_t result = send("PD" + std::to_string(m_done) + ";\n");
        if (result < 0)
            return result;
        m_record->progress = m_done * 100 / m_steps;
        if (m_done >= m_steps) {
            m_record->command = kCutCmdDone;
            return send("PU;\n");
        }
        return 0;
    }
    void Abort() override { log("abort"); }
    int32_t Interactive(ACutterDriverRecord*, int32_t) override { return 0; }
    int32_t PollSize(ACutterDriverRecord*, int32_t) override { return 0; }
    int32_t ShowMe(ACutterDriverRecord*, int32_t) override { return 0; }
    int32_t HasConfigDialog() override { return 0; }
    int32_t OptionDialog(ACutterDriverRecord*, int32_t) override { return 0; }
    void* Memory(int32_t size, void* block, int32_t flag) override
    {
        if (flag == 0) {
            log("alloc " + std::to_string(size));
            return std::calloc(1, static_cast<size_t>(size));
        }
        log("free");
        std::free(block);
        return nullptr;
    }

  private:
    int32_t send(const std::string& text)
    {
        return m_record->callback(text.data(), static_cast<int32_t>(text.size()), m_record->jobId,
                                  m_record->port, 0, kCutIoWrite, nullptr);
    }
    ACutterDriverRecord* m_record = nullptr;
    int m_steps = 4;
    int m_delay = 0;
    int m_stepFail = 0;
    int m_done = 0;
};
#endif

} // namespace

extern "C" {
#ifndef VX_CUTTER_FLAT
__attribute__((visibility("default"))) ACutterDriver* createNewCutterDriver()
{
    log("create");
    return new RecordingCutter();
}
#else
__attribute__((visibility("default"))) int32_t CutShowMe(ACutterDriverRecord*)
{
    log("showme");
    return 0;
}
#endif
}
