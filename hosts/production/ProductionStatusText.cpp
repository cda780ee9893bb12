/*
 * Turns status words into text by walking a fixed table of bit and name pairs and appending the
 * name of each bit that is set. Names therefore come out in table order, separated by single
 * spaces. A job's text leads with the whole word in hexadecimal, so bits the table lacks still
 * show; a setup's text has names only.
 */
#include "ProductionStatusText.h"

#include "quellix/devices/ASetup.h"
#include "quellix/engine/AJob.h"

#include <cstdio>

std::string vxJobStatusText(uint32_t status)
{
    static const struct {
        uint32_t bit;
        const char* name;
    } kBits[] = {{AJob::kWaiting, "waiting"},
                 {AJob::kOutput, "output"},
                 {AJob::kOutputPrt, "printing"},
                 {AJob::kRipping, "ripping"},
                 {AJob::kSaveAs, "save-as"},
                 {AJob::kPaused, "paused"},
                 {AJob::kAborted, "aborted"},
                 {AJob::kRipped, "ripped"},
                 {AJob::kFinished, "finished"},
                 {AJob::kStarted, "started"},
                 {0x1000, "start-failed"},
                 {0x2000, "rip-handed-out"},
                 {0x4000, "preview-wanted"},
                 {0x8000, "previewing"},
                 {AJob::kSetupBusy, "setup-busy"},
                 {AJob::kSetupInactive, "setup-inactive"},
                 {AJob::kDone, "done"},
                 {0x80000, "waiting-for-cut"},
                 {0x100000, "cut-done"},
                 {AJob::kWaitFileName, "wait-name"},
                 {AJob::kError, "error"}};
    // "0x", at most eight hexadecimal digits and the terminator take 11 bytes, so no 32-bit value
    // is cut. A status of 0 gives just "0x0".
    char number[16];
    std::snprintf(number, sizeof number, "0x%X", status);
    std::string text = number;
    for (const auto& b : kBits)
        if (status & b.bit)
            text += std::string(" ") + b.name;
    return text;
}

std::string vxSetupStatusText(int32_t status)
{
    static const struct {
        int32_t bit;
        const char* name;
    } kBits[] = {{ASetup::kActive, "active"},     {ASetup::kBusy, "busy"},
                 {ASetup::kHostInUse, "in-use"},  {ASetup::kChosen, "chosen"},
                 {ASetup::kInactive, "inactive"}, {ASetup::kDeletePending, "delete-pending"}};
    std::string text;
    for (const auto& b : kBits)
        if (status & b.bit)
            text += (text.empty() ? "" : " ") + std::string(b.name);
    // Bits without a table entry add nothing, so a word made only of such bits also reads "none".
    return text.empty() ? std::string("none") : text;
}
