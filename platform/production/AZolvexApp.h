#pragma once

// The device-definition decoder. Each device has one definition file in the "Devices" folder of
// the program folder: "<name>.vxd", where <name> is the setup's deviceText (found without regard
// to letter case). The files are text (docs/device-definitions.md): the values of ACSMRec and the
// names of the device's standard media sizes.
//
// Reading is bounded: the file's size, its lines, every text (255 bytes at most, so that it fits
// the drivers' 256-byte fields), every list and every number have limits, every key must be known
// and given once; a file that breaks any of them is damaged and nothing of it is used. The file is
// opened without following a link and only when it is a regular file, by a name inside the folder.
//
// Calls may come from any thread; nothing is cached.

#include "production/ACSMRec.h"
#include "vxutil/AString.h"
#include "vxutil/AStringArray.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class AZolvexApp
{
  public:
    // DecodeCsm's results.
    static constexpr int16_t kOk = 0;
    static constexpr int16_t kNoRecord = 1;   // null record
    static constexpr int16_t kNotFound = 2;   // no definition of that name (or a name not allowed)
    static constexpr int16_t kUnreadable = 3; // not a regular file, or it cannot be read
    static constexpr int16_t kDamaged = 4;    // the file breaks the format or a limit

    static constexpr std::size_t kMaxFileBytes = 64 * 1024;
    static constexpr int kMaxTextBytes = 255;
    static constexpr int kMaxOptions = 64;     // entries of each option list
    static constexpr int kMaxStrings = 64;     // device strings, resolutions
    static constexpr int kMaxSizes = 256;      // standard media sizes
    static constexpr double kMaxValue = 1.0e7; // magnitude of every real value

    // Fills `record` from the definition its definitionName names (the three input fields are
    // kept). Returns kOk, or one of the failures above, leaving the record's other fields at
    // their defaults. The second argument is not used.
    static int16_t DecodeCsm(ACSMRec* record, AString unused);
    // The names of the standard media sizes of the device with this manufacturer and model
    // (compared without regard to case; the first definition in name order that matches).
    // Returns the number of names (the list is replaced), or -1 when no readable definition has
    // them (the list is emptied). The fourth argument is not used.
    static int GetSizeList(AString manufacturer, AString model, AStringArray& sizes, AString unused);

    // Decodes the text of a definition file into `record` (all but its three input fields) and
    // `sizes`: kOk, or kDamaged with both left as they were (LastError says why). `origin`
    // names the text in the error.
    static int16_t DecodeText(std::string_view text, ACSMRec& record, AStringArray& sizes,
                              const std::string& origin = "definition");

    // A readable definition of the folder.
    struct Entry {
        AString name; // the definition's name (the file's name without ".vxd")
        AString manufacturer;
        AString model;
        AString driverFileName;
        int16_t deviceType = 0; // the setup type it makes (DEVICE_TYPE; 0 unknown)
        AString folderName;     // FOLDER_NAME, else the definition's name
    };
    // The readable definitions, in name order (damaged ones are left out).
    static std::vector<Entry> ListDefinitions();

    // The device lists and look-ups of the flat interface. A device kind is a mask of setup type
    // bits (1 cutter, 2 printer, 4 engraver); 0 takes every device. Devices are found by
    // manufacturer and model without regard to case, the first readable definition in name order.
    // Whether `type` is one a definition may give (0, 1, 2, 4, 10, 19).
    static bool IsDeviceType(int type);
    // The manufacturers of the devices of that kind, each once (first-seen order): 0, or non-zero
    // for a null list.
    static int GetMakerList(AStringArray* makers, int kind, AString unused);
    // The models of that manufacturer's devices of that kind: 0, or non-zero for a null list.
    static int GetDeviceList(AString manufacturer, AStringArray* models, int kind, AString unused, int flags);
    // The setup type the device makes; 0 for an unknown device.
    static int16_t GetDeviceType(AString manufacturer, AString model, AString unused);
    // Decodes the device's definition into `record` (when given; its three input fields are set):
    // 0, or -1 when the device is unknown or its definition cannot be read.
    static int GetMachineDef(AString manufacturer, AString model, ACSMRec* record, AString unused);
    // The device's folder name: 0, or non-zero for an unknown device or a null name.
    static int GetFolderName(AString manufacturer, AString model, AString* name, AString unused);

    // Host path of the folder searched: "<program folder>/Devices" unless set.
    static std::string DefinitionFolder();
    // Searches `hostFolder` instead (empty: back to the program's folder).
    static void SetDefinitionFolder(const std::string& hostFolder);
    // What the calling thread's last failed call found wrong (file and line where it has them).
    static std::string LastError();
};
