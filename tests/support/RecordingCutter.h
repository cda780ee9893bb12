// The recording cutter driver of the tests (tests/support/cutters/RecordingCutter.cpp), built as
// <build>/testdrivers/RecordingCutter.so (object form) and RecordingCutterFlat.so (flat form:
// "CutShowMe", "CutInterative", "CutPollSize", "CutAbort", no "createNewCutterDriver"). A test
// links or copies one into the "OutputDrivers" folder of its installation folder under the name
// its setup's driver file names, and depends on the target RecordingCutter.
//
// Environment (read at every call, so a test may change it between calls):
//   VX_RECORDING_CUTTER_LOG   the log file; every call appends one entry (below)
//   VX_RECORDING_CUTTER       the script, "key=value" items separated by ';':
//     fail=<slot>        that slot returns failresult (default -1); for slot 2 at step failstep
//                        (default 1, counting from 1)
//     steps=<n>          cut output: steps until the command word becomes 1 (default 2); each step
//                        writes "STEP<i>;" through the callback and sets the progress to 100*i/n
//     size=<w>,<h>       the size poll's answer (default 24,48)
//     text1=.., text2=.. the option dialog writes these texts back
//     overflow=1         the option dialog writes both texts without a zero and adds 1024 to
//                        both list sizes (the caller must bound what it takes back)
//     hasdialog=<n>      slot 7's answer (default 1)
//     nocreate=1         "createNewCutterDriver" returns null
//
// Log entry: "RCUT", u32 slot (0 destructor, 1 start, 2 step, 3 abort, 4 interactive, 5 size
// poll, 6 show position, 7 has dialog, 8 option dialog, 10 memory; the flat exports 103 to 106
// for abort, interactive, size poll and show position), i32 arg1 (the second argument of the
// record calls, the step number before the step, the memory size), i32 arg2 (the memory flag),
// u32 record bytes (1584 or 0), u32 list1 bytes, u32 list2 bytes, then the record as passed at
// the call and the contents of the two list blocks.
#pragma once

#include "quellix/devices/CutterDriver.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vxtest
{

inline std::string recordingCutterPath(bool flat = false)
{
    return std::string(VX_BINARY_DIR "/testdrivers/") +
           (flat ? "RecordingCutterFlat.so" : "RecordingCutter.so");
}

struct RecordedCutterCall {
    uint32_t slot = 0;
    int32_t arg1 = 0;
    int32_t arg2 = 0;
    bool hasRecord = false;
    ACutterDriverRecord record;
    std::string list1;
    std::string list2;
};

// The calls in a log, in order; a damaged tail ends the list.
inline std::vector<RecordedCutterCall> readRecordedCutterCalls(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<RecordedCutterCall> out;
    std::size_t at = 0;
    const auto u32 = [&](std::size_t p) {
        uint32_t v;
        std::memcpy(&v, b.data() + p, 4);
        return v;
    };
    while (b.size() - at >= 28 && b.compare(at, 4, "RCUT") == 0) {
        RecordedCutterCall c;
        c.slot = u32(at + 4);
        c.arg1 = int32_t(u32(at + 8));
        c.arg2 = int32_t(u32(at + 12));
        const std::size_t rb = u32(at + 16), n1 = u32(at + 20), n2 = u32(at + 24);
        at += 28;
        if ((rb != 0 && rb != sizeof(ACutterDriverRecord)) || b.size() - at < rb + n1 + n2)
            break;
        if (rb) {
            c.hasRecord = true;
            std::memcpy(static_cast<void*>(&c.record), b.data() + at, rb);
        }
        at += rb;
        c.list1 = b.substr(at, n1);
        at += n1;
        c.list2 = b.substr(at, n2);
        at += n2;
        out.push_back(c);
    }
    return out;
}

} // namespace vxtest
