#pragma once

// The scan of a print file that a printer driver wrote into a hot folder under a temporary name:
// its keyword lines give the file its final name and lead to the driver-settings file of the job.

#include "vxutil/AString.h"

#include <cstdint>

// A driver-settings file's first 748 bytes. The caller clears it before the scan.
struct ADriverSettings {
    static constexpr int kSize = 748;
    static constexpr int kFirstSetting = 256;
    static constexpr int kSecondSetting = 258;
    static constexpr int kResolution = 260;
    static constexpr int kCopies = 262;
    static constexpr int kMarker = 736;

    uint8_t bytes[kSize] = {};

    int16_t get(int offset) const;
    void set(int offset, int16_t value);
    // True when the marker text is ".setfile." (any case): the record is in the current form.
    bool isCurrentForm() const;
};

// Results of PMScanPrintFileHeader.
enum : int {
    kScanNoSettings = 0,        // no settings file, or the print file was not readable
    kScanNamedSettings = 1,     // the settings file the print file names was read
    kScanSettingsUnchanged = 2, // the settings file was unreadable, empty or already current
    kScanFolderSettings = 3,    // the first "*.SET" file of the folder was read
    kScanEmptyDeleted = 10,     // the print file was empty and has been deleted
};

// Scans the print file at `path` (Windows or host form). A ".TMP" file gets its final name in its
// folder ("<title>.PS", "UNKNOWN.PRT", "<title>-<n>.PS" when taken) and `path` becomes the new
// path. The move never replaces another file: when a name is taken the next number is tried, and
// on any other error the file keeps its name. The settings file found is read into `settings`
// and, when in the older form, brought to the current one.
int PMScanPrintFileHeader(AString& path, ADriverSettings& settings);
