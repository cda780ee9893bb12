/*
 * Turns the "key=value" driver items in a job file's header into settings of the print job.
 * ParseJobInfo scans the header and points a target at the job's own information, and
 * vxApplyDriverKeys then applies the items in list order, so a later item overrides an earlier
 * one. Values that are not understood mostly leave their field alone. Items that are unknown here,
 * or that concern the driver as well, are collected in driverItems and offered to the driver
 * library once the whole list has been applied.
 */
#include "quellix/engine/APrintJobKeys.h"

#include "quellix/engine/PSHeader.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace
{

// Blanks inside the text stay; a text of nothing but blanks becomes empty.
std::string trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Keys and words match whatever their case.
bool same(const std::string& a, const char* b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

// A decimal number as the whole text (blanks around allowed), read the same in every locale.
bool readNumber(const std::string& text, double& value)
{
    const std::string t = trim(text);
    if (t.empty())
        return false;
    // The end test refuses trailing text such as "720dpi", and isfinite refuses "inf" and "nan".
    // The value may already have been changed when the result is false, so callers must look at
    // the result first.
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    return ec == std::errc() && end == t.data() + t.size() && std::isfinite(value);
}

// The index of value in the words, or -1.
int wordIndex(const std::string& value, std::initializer_list<const char*> words)
{
    int i = 0;
    for (const char* w : words) {
        if (same(value, w))
            return i;
        ++i;
    }
    return -1;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Joins items with commas and no blanks: "A=1" and then "B=2" give "A=1,B=2".
void handOn(ADriverKeyTarget& t, const std::string& item)
{
    if (!t.driverItems.empty())
        t.driverItems += ",";
    t.driverItems += item;
}

} // namespace

// Applies one item to the target. Text without an equals sign is ignored. The first equals sign
// divides the item, so "A=b=c" has the key "A" and the value "b=c".
void vxApplyDriverKey(const std::string& raw, ADriverKeyTarget& t)
{
    const std::string item = trim(raw);
    const size_t eq = item.find('=');
    if (eq == std::string::npos || !t.common || !t.print)
        return;
    const std::string key = trim(item.substr(0, eq));
    const std::string value = trim(item.substr(eq + 1));
    AJobCommonInfo& c = *t.common;
    AJobPrintInfo& p = *t.print;
    ARipOpt& rip = p.ripOptions;

    if (same(key, "Resolution")) {
        // "X" or "XxY".
        const size_t cross = value.find_first_of("xX");
        // "720x1440" gives 720 across and 1440 down, and "720" alone sets both. Neither field
        // changes unless both numbers are read and the setup supports the pair.
        double x = 0, y = 0;
        const bool ok = cross == std::string::npos
                            ? readNumber(value, x) && readNumber(value, y)
                            : readNumber(value.substr(0, cross), x) && readNumber(value.substr(cross + 1), y);
        if (ok && t.resolutionSupported && t.resolutionSupported(x, y)) {
            c.resolutionH = x;
            c.resolutionV = y;
        }
    } else if (same(key, "SendingMode")) {
        const int i = wordIndex(value, {"Hold", "RIP", "Print"});
        if (i >= 0)
            c.sendingMode = static_cast<uint16_t>(i == 0 ? 8 : i == 1 ? 4 : 2);
    } else if (same(key, "DoneMode")) {
        const int i = wordIndex(value, {"Hold", "Delete", "Archive"});
        if (i >= 0)
            c.doneMode = static_cast<uint16_t>(i == 0 ? 2 : i == 1 ? 1 : 4);
    } else if (same(key, "DitherType")) {
        // The codes stand in the order of the words below, so "Random_Diffusion", index 2, gives
        // 3. A new word needs its code at the same position.
        static const int16_t codes[] = {0, 1, 3, 5, 6, 7};
        const int i = wordIndex(value, {"KF_Diffusion", "Error_Diffusion", "Random_Diffusion", "LX_Diffusion",
                                        "Angled_Screen", "FM_Diffusion"});
        if (i >= 0)
            rip.ditherType = codes[i];
    } else if (same(key, "PrintSeparation")) {
        // 2044 is 0x7FC, bits 2 to 10, which includes the bit 0x4 that APrintJob::GetColorString
        // tests for separations.
        const int i = wordIndex(value, {"Yes", "No"});
        if (i >= 0)
            p.separationMask = static_cast<int16_t>(i == 0 ? 2044 : 0);
    } else if (same(key, "ColorCalibration") || same(key, "ColorCorrection")) {
        if (same(value, "No_Calibration") || same(value, "Off"))
            rip.colorCalibration = 0;
        else if (same(value, "On"))
            rip.colorCalibration = 1;
    } else if (same(key, "DensityCurve")) {
        // Only switching the curve off is possible here; any other value leaves the job's curve as
        // it is.
        if (same(value, "Off"))
            rip.densityCurve = AString();
    } else if (same(key, "ICCProfile")) {
        // A file name of the setup's profile folder: anything naming another folder is refused.
        if (!value.empty() && value.find_first_of("/\\:") == std::string::npos && value != "." &&
            value != "..")
            rip.outputProfile = AString(value.c_str());
    } else if (same(key, "Rendering") || same(key, "VectorIntent")) {
        // The position of the word is the stored intent, so the order must stay in step with the
        // intent numbers used when the colour setup file is written: "Perceptual" is 2.
        const int i = wordIndex(value, {"Relative_Colormetric", "Absolute_Colormetric", "Perceptual",
                                        "Saturation", "Spot_Color"});
        if (i >= 0)
            (same(key, "Rendering") ? rip.renderingIntent : rip.vectorIntent) = static_cast<int16_t>(i);
    } else if (same(key, "ColorMode")) {
        // Each mode needs its bit in the printer's option flags. Unlike the other keys, an unknown
        // or unsupported value does change the field, to mode 1.
        if (same(value, "ColorMode_OG") && (t.optionFlags & 4))
            rip.colorMode = 4;
        else if (same(value, "ColorMode_LCM") && (t.optionFlags & 2))
            rip.colorMode = 2;
        else if (same(value, "ColorMode_Gray") && (t.optionFlags & 8))
            rip.colorMode = 8;
        else
            rip.colorMode = 1;
        // The driver gets the item as it was written, even if the mode fell back to 1.
        handOn(t, item);
    } else if (same(key, "DriverOption")) {
        // Byte i from digits 2i and 2i+1; a non-hexadecimal digit refuses the whole value, and
        // nothing is read beyond it (bytes past a short value stay as they were).
        bool hex = !value.empty();
        for (char ch : value)
            hex = hex && hexDigit(ch) >= 0;
        if (hex) {
            // "0A1F" sets two bytes, 0x0A and 0x1F. An odd last digit is dropped, and digits
            // beyond the size of the block are ignored.
            const size_t bytes = std::min(value.size() / 2, sizeof p.driverOptions);
            for (size_t i = 0; i < bytes; ++i)
                p.driverOptions[i] =
                    static_cast<uint8_t>(hexDigit(value[2 * i]) << 4 | hexDigit(value[2 * i + 1]));
        }
        handOn(t, item);
    } else {
        handOn(t, item);
    }
}

void vxApplyDriverKeys(const PSHeaderInfo* header, ADriverKeyTarget& target)
{
    if (!header)
        return;
    for (const PSDriverParam* p = header->driverParams; p; p = p->next)
        vxApplyDriverKey(p->text, target);
}

// ---------------------------------------------------------------------------------------------

#include "quellix/devices/ASetupKinds.h"
#include "quellix/engine/APrintJob.h"
#include "win/WinLibrary.h"
#include "win/WinPath.h"

// Fails only when the job has no setup. A header without usable keys, or a driver that cannot
// decode them, still gives 1.
int APrintJob::ParseJobInfo()
{
    ASetup* setup = FindSetup();
    if (!setup)
        return 0;
    auto* printer = dynamic_cast<APrinterSetup*>(setup);
    AJobCommonInfo& common = JobCommonInfo();
    // Kinds with any of these bits are not scanned for driver keys, and the job keeps its
    // settings.
    if (static_cast<uint16_t>(common.fileKind) & 0xC9FB)
        return 1;
    PSHeaderInfo* header = PSHeaderScanFile(vxHostPath(common.jobFile.str()).c_str());
    ADriverKeyTarget target;
    target.common = &common;
    target.print = &m_printInfo;
    target.optionFlags = printer ? printer->GetOptionFlags() : 0;
    // A setup that is not a printer supports no resolution, so a Resolution key then changes
    // nothing.
    target.resolutionSupported = [printer](double x, double y) {
        return printer && printer->IsResolutionSupported(x, y) != 0;
    };
    vxApplyDriverKeys(header, target);
    // The header can go now, because driverItems holds its own copy of the text.
    PSHeaderFree(header);
    if (!target.driverItems.empty() && printer && !printer->GetPrinterRec().printerText1.IsEmpty()) {
        // The driver fills the option block from its own keys; a missing library or entry is fine.
        if (HMODULE module = LoadLibrary(printer->GetPrinterRec().printerText1.c_str())) {
            using DecodeFn = int (*)(const char* items, uint8_t* driverOptions);
            // The decoder runs after all keys, on the same block that DriverOption items have
            // filled, so it can overwrite their bytes. It must return before the library is freed.
            if (auto decode = reinterpret_cast<DecodeFn>(GetProcAddress(module, "DECODESTRING")))
                decode(target.driverItems.c_str(), m_printInfo.driverOptions);
            FreeLibrary(module);
        }
    }
    return 1;
}
