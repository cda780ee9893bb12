#pragma once

// The shipped printer driver: a printer that takes PWG raster (PWG 5102.4). Its colour modes are
// CMYK, light CMYK (cyan and magenta also as light inks) and gray. Its option data (the driver's
// part of the 256-byte option block: bytes 0 to 63) holds the output colour mode; the dialog asks
// the user agent for it.

#include "quellix/devices/PrinterDriver.h"

#include <cstdint>
#include <string>

inline constexpr int kPwgDriverId = 0x57;

// The colour modes, by the driver's index.
enum class APwgMode : int32_t { Cmyk = 0, LightCmyk = 1, Gray = 2 };
inline constexpr int kPwgModeCount = 3;
const char* vxPwgModeName(APwgMode mode);

// The output colour mode the option data asks for: 0 the job's own colours, else 1 + APwgMode.
// Option data without the driver's mark counts as 0.
int32_t vxPwgOptionMode(const uint8_t* optionData);
void vxPwgSetOptionMode(uint8_t* optionData, int32_t mode);
inline constexpr int32_t kPwgOptionModeCount = 1 + kPwgModeCount;

// Mode 2 sets defaults where the data carries no mark of the driver; mode 3 asks the user agent
// for the output colour mode. 1 when the data holds the driver's options afterwards, 0 when the
// user cancelled or the data is missing.
int vxPwgOptionDialog(uint8_t* optionData, int mode, const std::string& model);

// Reads driver items ("ColorMode=ColorMode_LCM,...") into the option data: "ColorMode" with
// "ColorMode_LCM", "ColorMode_Gray" or "ColorMode_CMYK" picks that output mode, any other value
// the job's own colours. Other items are not the driver's and are skipped.
int vxPwgDecodeItems(const char* items, uint8_t* optionData);

class APwgDriver : public APrinterDriver
{
  public:
    int HasDriverOption() override { return 1; }
    int DoDriverOption(void* optionData, int mode, tagDrvInfo* info, HWND parent, APort* port) override;
    int SupportCMYKPage() override { return 1; }
    int GetColorMode(int index, int* valid, char name[32], tagDrvInfo* info) override;
    int GetColorModeFromName(const char* name) override;
    int GetColorModeColorants(int mode, AColorModeList* list) override;
    int GetDefaultScreening(tagScreenBlock* block, tagDrvInfo* info) override;
    int GetDefaultColorMode(char name[32], tagDrvInfo* info) override;
};
