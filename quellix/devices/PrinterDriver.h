#pragma once

// The printer-driver interface shared by the engine, the printer setups and the printer-driver
// libraries in the "OutputDrivers" folder. A library exports "createNewPrinterDriver", which makes
// an APrinterDriver; the caller deletes it through its virtual destructor before it unloads the
// library. The driver-information block, the screen entries and the colour-mode entries keep
// their byte layouts, so that a driver can hand them on as they are.

#include "quellix/records/ANewColorOpt.h"
#include "win/WinMessage.h"

#include <cstddef>
#include <cstdint>

class APort;

// 256 bytes, zeroed by the caller before use.
struct tagDrvInfo {
    char modelName[64];
    uint8_t reserved1[128];
    double resolutionH;
    double resolutionV;
    // The request value of an option-dialog call; 0 otherwise.
    int32_t request;
    uint8_t reserved2[44];
};
static_assert(sizeof(tagDrvInfo) == 256 && offsetof(tagDrvInfo, resolutionH) == 192 &&
              offsetof(tagDrvInfo, request) == 208);

// One screen of the default screening: 200 bytes.
struct tagScreenOption {
    char spotFunction[128];
    float frequency;
    float angle;
    char colorantName[64];
};
static_assert(sizeof(tagScreenOption) == 200 && offsetof(tagScreenOption, colorantName) == 136);

inline constexpr int kMaxScreens = 256;
inline constexpr int kMaxColorModeEntries = 256;
// The driver's colour-mode walk stops here even if the driver goes on answering.
inline constexpr int kMaxColorModes = 256;

// The default screening a driver fills: a count, then up to kMaxScreens entries.
struct tagScreenBlock {
    int32_t count;
    tagScreenOption screens[kMaxScreens];
};

static_assert(sizeof(AColorModeEntry) == 144);

// The colorants of one colour mode, filled by the driver: `count` entries of `entries` are valid;
// `capacity` is always kMaxColorModeEntries.
class AColorModeList
{
  public:
    AColorModeList();
    ~AColorModeList();
    AColorModeList(const AColorModeList&) = delete;
    AColorModeList& operator=(const AColorModeList&) = delete;

    int32_t count = 0;
    AColorModeEntry* entries = nullptr;
    int32_t capacity = kMaxColorModeEntries;
};

// The driver object a printer-driver library makes.
class APrinterDriver
{
  public:
    virtual ~APrinterDriver() = default;
    // Non-zero when the driver has an option dialog.
    virtual int HasDriverOption() = 0;
    // The option dialog on option data (256 bytes) in a mode of the driver's own; the result goes
    // back to the caller.
    virtual int DoDriverOption(void* optionData, int mode, tagDrvInfo* info, HWND parent, APort* port) = 0;
    // Non-zero when the driver prints CMYK pages.
    virtual int SupportCMYKPage() = 0;
    // 0 once index is past the last mode; else writes the mode's name (32 bytes) and its valid flag.
    virtual int GetColorMode(int index, int* valid, char name[32], tagDrvInfo* info) = 0;
    virtual int GetColorModeFromName(const char* name) = 0;
    // 0 for a mode the driver does not know; else fills the list with the mode's colorants.
    virtual int GetColorModeColorants(int mode, AColorModeList* list) = 0;
    // 0 when the driver has no default screening; else fills the block.
    virtual int GetDefaultScreening(tagScreenBlock* block, tagDrvInfo* info) = 0;
    // The default colour-mode number; its name (32 bytes) is written.
    virtual int GetDefaultColorMode(char name[32], tagDrvInfo* info) = 0;
};

// The export of a printer-driver library.
using ACreatePrinterDriver = APrinterDriver* (*)();
inline constexpr const char* kCreatePrinterDriverEntry = "createNewPrinterDriver";
