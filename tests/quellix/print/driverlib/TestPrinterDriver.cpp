// A printer driver for the driver-manager tests. Built four times: the plain driver; one whose
// colour-mode walk never ends (VX_ENDLESS_MODES); one whose entry makes no driver (VX_NULL_DRIVER);
// one without the entry (VX_NO_ENTRY). The plain one also offers the flat print entries: it
// copies the tile's raster (found after the tile file's records) into the driver output file in
// bands, behind a one-line header (each call replacing the file), and says when the tile is
// complete.
#include "production/CvJobFile.h"
#include "production/CvTileRecords.h"
#include "quellix/devices/ADriverOutput.h"
#include "quellix/devices/PrinterDriver.h"

#include <chrono>
#include <thread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

struct Colorant {
    const char* name;
    const char* key;
    int spot;
};

const Colorant kCmyk[] = {{"Cyan", "C", 0}, {"Magenta", "M", 0}, {"Yellow", "Y", 0}, {"Black", "K", 0}};
const Colorant kLight[] = {{"Cyan", "C", 0},   {"Magenta", "M", 0},   {"Yellow", "Y", 0}, {"Black", "K", 0},
                           {"LCyan", "LC", 0}, {"LMagenta", "LM", 0}, {"Varnish", "V", 1}};
const Colorant kGray[] = {{"Black", "K", 0}};

struct Mode {
    const char* name;
    int valid;
    const Colorant* colorants;
    int count;
};
const Mode kModes[] = {
    {"CMYK", 1, kCmyk, 4}, {"Hidden", 0, nullptr, 0}, {"LightCMYK", 1, kLight, 7}, {"Gray", 1, kGray, 1}};
constexpr int kModeCount = 4;

void copyName(char* to, size_t size, const char* from)
{
    std::strncpy(to, from, size - 1);
    to[size - 1] = '\0';
}

class TestPrinterDriver : public APrinterDriver
{
  public:
    int HasDriverOption() override { return 1; }
    int DoDriverOption(void* data, int mode, tagDrvInfo* info, HWND, APort*) override
    {
        // Leaves a trace the test reads back: the mode, the model and the request.
        if (data) {
            std::string trace = "mode " + std::to_string(mode) + " model " + (info ? info->modelName : "-") +
                                " request " + std::to_string(info ? info->request : -1);
            std::memcpy(data, trace.c_str(), std::min<size_t>(trace.size() + 1, 128));
        }
        return 7;
    }
    int SupportCMYKPage() override { return 1; }
    int GetColorMode(int index, int* valid, char name[32], tagDrvInfo*) override
    {
#ifdef VX_ENDLESS_MODES
        *valid = 1;
        std::snprintf(name, 32, "Mode%d", index);
        return 1;
#else
        if (index < 0 || index >= kModeCount)
            return 0;
        *valid = kModes[index].valid;
        copyName(name, 32, kModes[index].name);
        return 1;
#endif
    }
    int GetColorModeFromName(const char* name) override
    {
        for (int i = 0; i < kModeCount; ++i)
            if (name && std::strcmp(name, kModes[i].name) == 0)
                return i;
        return -1;
    }
    int GetColorModeColorants(int mode, AColorModeList* list) override
    {
        if (mode < 0 || mode >= kModeCount || !kModes[mode].valid)
            return 0;
        list->count = kModes[mode].count;
        for (int i = 0; i < kModes[mode].count; ++i) {
            AColorModeEntry& e = list->entries[i];
            copyName(e.colorantName, sizeof e.colorantName, kModes[mode].colorants[i].name);
            copyName(e.keyName, sizeof e.keyName, kModes[mode].colorants[i].key);
            e.isSpotColor = kModes[mode].colorants[i].spot;
            e.bitsPerColor = 8;
            e.entryValue = unsigned(mode * 100 + i);
        }
        return 1;
    }
    int GetDefaultScreening(tagScreenBlock* block, tagDrvInfo*) override
    {
        block->count = 4;
        for (int i = 0; i < 4; ++i) {
            copyName(block->screens[i].spotFunction, 128, "Round");
            block->screens[i].frequency = 60.0f + float(i);
            block->screens[i].angle = 15.0f * float(i);
            copyName(block->screens[i].colorantName, 64, kCmyk[i].name);
        }
        return 1;
    }
    // Light inks by default; a model named "... Gray ..." prints gray.
    int GetDefaultColorMode(char name[32], tagDrvInfo* info) override
    {
        if (info && std::strstr(info->modelName, "Gray")) {
            copyName(name, 32, "Gray");
            return 3;
        }
        copyName(name, 32, "LightCMYK");
        return 2;
    }
};

} // namespace

#ifndef VX_NO_ENTRY
extern "C" __attribute__((visibility("default"))) APrinterDriver* createNewPrinterDriver()
{
#ifdef VX_NULL_DRIVER
    return nullptr;
#else
    return new TestPrinterDriver;
#endif
}
#endif

#if !defined(VX_NO_ENTRY) && !defined(VX_NULL_DRIVER) && !defined(VX_ENDLESS_MODES)
namespace
{

// Lines copied per call; the environment may slow every call down (for pause and abort tests).
constexpr uint32_t kBandLines = 64;

struct PrintState {
    uint64_t next = 0; // next raster byte to copy
    uint64_t end = 0;
};
PrintState gState;

// Each call replaces the driver output file with what it produced (the engine sends all of it).
bool produce(const tagDriverOutput* block, const void* data, size_t size)
{
    std::FILE* out = std::fopen(block->outputFile, "wb");
    if (!out)
        return false;
    const bool ok = std::fwrite(data, 1, size, out) == size;
    return std::fclose(out) == 0 && ok;
}

void pace()
{
    if (const char* ms = std::getenv("VX_TEST_PRINTER_CALL_MS"))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(ms)));
}

} // namespace

extern "C" __attribute__((visibility("default"))) int GetRowNumber()
{
    const char* id = std::getenv("VX_TEST_PRINTER_ID");
    return id ? std::atoi(id) : 0;
}

extern "C" __attribute__((visibility("default"))) int INITIALIZEPRINT(tagDriverOutput* block)
{
    ACvJobInfo info;
    std::vector<ACvColorEntry> colors;
    std::vector<ACutColorEntry> table;
    uint64_t offset = 0;
    if (!block || !GetJobInfoFromJobFile(block->rasterFile, info, colors) ||
        !vxReadTileColorTable(block->rasterFile, table, &offset))
        return 0;
    const int pages = info.rasterFlags > 0 ? info.rasterFlags : 1;
    gState.next = offset;
    gState.end =
        offset + static_cast<uint64_t>(info.bytesPerLine) * info.pixelHeight * static_cast<uint64_t>(pages);
    char header[160];
    // The first four bytes of the job's driver options, as the engine copied them into the block.
    char options[9] = {0};
    for (int i = 0; i < 4; ++i)
        std::snprintf(options + 2 * i, 3, "%02X", block->driverOptions[i]);
    const int n =
        std::snprintf(header, sizeof header, "TESTRASTER %u %u %u %u %d %d %s\n", info.pixelWidth,
                      info.pixelHeight, info.bytesPerLine, info.planes, pages, block->outputKind, options);
    block->state = 0;
    block->pendingKind = 3;
    std::snprintf(block->message, sizeof block->message, "0%%");
    return produce(block, header, static_cast<size_t>(n)) ? 1 : 0;
}

extern "C" __attribute__((visibility("default"))) int RESUMEPRINT(tagDriverOutput* block)
{
    pace();
    ACvJobInfo info;
    std::vector<ACvColorEntry> colors;
    if (!block || !GetJobInfoFromJobFile(block->rasterFile, info, colors))
        return 0;
    std::FILE* in = std::fopen(block->rasterFile, "rb");
    if (!in)
        return 0;
    const uint64_t want =
        std::min<uint64_t>(gState.end - gState.next, uint64_t(info.bytesPerLine) * kBandLines);
    std::string band(want, '\0');
    const bool ok = std::fseek(in, static_cast<long>(gState.next), SEEK_SET) == 0 &&
                    std::fread(band.data(), 1, want, in) == want;
    std::fclose(in);
    if (!ok || !produce(block, band.data(), band.size()))
        return 0;
    gState.next += want;
    if (gState.next >= gState.end) {
        block->state = -1;
        // A notice for the operator when the environment asks for one (kind 5).
        if (const char* notice = std::getenv("VX_TEST_PRINTER_NOTICE")) {
            block->pendingKind = 5;
            std::snprintf(block->message, sizeof block->message, "%s", notice);
        }
    }
    return 1;
}

extern "C" __attribute__((visibility("default"))) int ABORTPRINT(tagDriverOutput* block)
{
    if (!block)
        return 0;
    static const char text[] = "ABORTED\n";
    return produce(block, text, sizeof text - 1) ? 1 : 0;
}
#endif
