// A printer driver for the driver-manager tests. Built four times: the plain driver; one whose
// colour-mode walk never ends (VX_ENDLESS_MODES); one whose entry makes no driver (VX_NULL_DRIVER);
// one without the entry (VX_NO_ENTRY).
#include "quellix/devices/PrinterDriver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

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
