// The printer setups' device side: the printer record from the device definition and the
// printer-driver library, the driver's option dialog and control panel, the resolution and
// colour-mode questions, and the printer definition file the RIP side reads.
#include "color/Iccvale.h"
#include "quellix/devices/ACutterConnection.h"
#include "quellix/devices/APrinterDriverMgr.h"
#include "quellix/devices/ASetupKinds.h"
#include "quellix/devices/ASetupServices.h"
#include "quellix/records/QuellixProtocol.h"
#include "vxutil/ASafeFile.h"
#include "win/WinFile.h"
#include "win/WinLibrary.h"
#include "win/WinPath.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace
{

// Device flag bits of the definition's detail record.
constexpr int16_t kDeviceFlagFM = 0x1;
// Light inks win over this bit in the choice of colour mode, but both bits add their share to
// printerShort3.
constexpr int16_t kDeviceFlagOrangeGreen = 0x8;
constexpr int16_t kDeviceFlagLightInks = 0x10;

// The number at the start of a text, read the same way whatever the locale; 0 when there is none.
double leadingNumber(const char* text, const char** end = nullptr)
{
    // std::from_chars skips no blanks itself, so " 720" would otherwise read as no number.
    while (*text == ' ' || *text == '\t')
        ++text;
    double value = 0;
    auto [ptr, ec] = std::from_chars(text, text + std::strlen(text), value);
    // from_chars also accepts "inf" and "nan"; these, like a number out of range, count as no
    // number, and end then points at the text after its leading blanks.
    if (ec != std::errc() || !std::isfinite(value)) {
        if (end)
            *end = text;
        return 0;
    }
    if (end)
        *end = ptr;
    return value;
}

// "A" gives (A, A), "AxB" gives (A, B).
void resolutionPair(const AString& entry, double& x, double& y)
{
    const char* text = entry.c_str();
    x = leadingNumber(text);
    // "720x1440" gives 720 and 1440, while "720 dpi" has no cross and gives 720 twice. A cross
    // with no number behind it gives 0 for y.
    const char* cross = std::strpbrk(text, "xX");
    y = cross ? leadingNumber(cross + 1) : x;
}

// Fills a fixed-width field of a binary block. A text as long as the field or longer is cut to it
// and leaves no terminator, so the field has to be read by its width.
void putText(uint8_t* at, size_t size, const char* text)
{
    std::memset(at, 0, size);
    std::strncpy(reinterpret_cast<char*>(at), text, size);
}

// Goes through memcpy because the address inside the block need not be aligned for an int16_t; the
// value is stored in the machine's byte order.
void putI16(uint8_t* at, int16_t value)
{
    std::memcpy(at, &value, sizeof value);
}

int16_t wholeDots(double resolution)
{
    // Converting a double outside the range of int16_t is undefined, and a NaN would pass through
    // the clamp, so it is caught first. Fractions are dropped: 1440.7 gives 1440, and 40000 gives
    // 32767.
    if (!std::isfinite(resolution))
        return 0;
    return int16_t(std::clamp(resolution, -32768.0, 32767.0));
}

AString joinPath(const AString& folder, const AString& name)
{
    // An empty folder gives the bare name, not a path that begins with a backslash.
    if (folder.IsEmpty())
        return name;
    return folder + "\\" + name;
}

bool fileExists(const AString& windowsPath)
{
    // stat follows links, so a link to a regular file counts as one; folders, pipes and devices do
    // not.
    struct stat st;
    return !windowsPath.IsEmpty() && ::stat(vxHostPath(windowsPath.str()).c_str(), &st) == 0 &&
           S_ISREG(st.st_mode);
}

// The host file a library path loads ("X.dll" is "X.so" here); empty when none exists.
std::string libraryFile(const AString& windowsPath)
{
    if (windowsPath.IsEmpty())
        return std::string();
    // The candidates are tried in the order given and the first regular file wins; a folder of
    // that name is passed over.
    for (const std::string& candidate : vxLibraryCandidates(windowsPath.str())) {
        struct stat st;
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return candidate;
    }
    return std::string();
}

// The file name of a Windows path (after its last backslash).
AString fileNameOf(const AString& path)
{
    const int cut = path.ReverseFind('\\');
    return cut >= 0 ? path.Mid(cut + 1) : path;
}

// The question passed to a driver object. It is zeroed first so that the fields not set here reach
// the driver as 0, and the model name is cut one byte short of its field to keep a terminator.
tagDrvInfo driverInfo(const AString& model, double x, double y, int32_t request)
{
    tagDrvInfo info;
    std::memset(&info, 0, sizeof info);
    std::strncpy(info.modelName, model.c_str(), sizeof info.modelName - 1);
    info.resolutionH = x;
    info.resolutionV = y;
    info.request = request;
    return info;
}

using PopUpDriverOptionDialogFn = int (*)(std::uintptr_t parent, void* data, int mode);
using HasConfigDialogFn = int (*)();
using PrinterControlFn = int (*)(int, char* folder, int, int, unsigned setupId);

// Regular files of a folder (dot entries and folders skipped), sorted by name.
std::vector<AString> sortedFiles(const AString& windowsFolder)
{
    std::vector<AString> names;
    DIR* dir = ::opendir(vxHostPath(windowsFolder.str()).c_str());
    if (!dir)
        return names;
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        if (fileExists(joinPath(windowsFolder, AString(entry->d_name))))
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    // readdir gives no defined order. Sorting by bytes (capitals before small letters) makes the
    // choice of the first fitting profile in BuildFromDefinition repeatable.
    std::sort(names.begin(), names.end(),
              [](const AString& a, const AString& b) { return a.str() < b.str(); });
    return names;
}

} // namespace

// Fills the printer record in steps that lean on each other: definition values, resolutions,
// paths, driver options, the driver's colour mode and screens, and last the output profile, which
// is checked against the colorants set just before.
void APrinterSetup::BuildFromDefinition()
{
    ACSMRec csm;
    if (!GetCSM(&csm, 1))
        return; // the record defaults stay
    // Taken after GetCSM, whose second argument 1 makes it write the definition's media sizes and
    // strings into the common record; an earlier copy would hold the old sizes.
    const ASetupCommonRec common = GetCommonRec();
    if (common.setupType == ASetupCommonRec::kPrinterCutter)
        vxApplyCutterDefinition(csm, m_cutter);

    const ACsmDetails& d = *csm.details;
    ARipOpt& rip = m_printer.ripOptions;
    m_printer.printerShort1 = d.deviceFlags;
    // The light-ink bit is tested first, so a device with both bits gets mode 2, not 4.
    rip.colorMode = (d.deviceFlags & kDeviceFlagLightInks)     ? 2
                    : (d.deviceFlags & kDeviceFlagOrangeGreen) ? 4
                                                               : 1;
    rip.ditherType = (d.deviceFlags & kDeviceFlagFM) ? 7 : 6;
    // Bits 5 and 6 form a number from 0 to 3: flags of 0x40 give 2 and so set 0x10. 0 adds
    // nothing, and bits already in ripFlags stay set.
    switch ((d.deviceFlags >> 5) & 0x3) {
    case 1:
        rip.ripFlags |= 0x8;
        break;
    case 2:
        rip.ripFlags |= 0x10;
        break;
    case 3:
        rip.ripFlags |= 0x20;
        break;
    }
    m_printer.printerWord5 = d.word;
    m_printer.printerValue10 = d.value1;
    m_printer.printerValue11 = d.value2;
    m_printer.printerShort2 = d.word2;
    // Unlike the colour mode, the two bits add up here: 9 with neither, 11 with light inks, 13
    // with orange and green, 15 with both.
    m_printer.printerShort3 = int16_t(9 + ((d.deviceFlags & kDeviceFlagLightInks) ? 2 : 0) +
                                      ((d.deviceFlags & kDeviceFlagOrangeGreen) ? 4 : 0));
    m_printer.printerValue14 = common.mediaWidth;
    m_printer.printerValue15 = common.mediaHeight;
    // A height of 150 on a width of 54 becomes 54; a height of exactly 102 is kept.
    if (m_printer.printerValue15 > 102.0)
        m_printer.printerValue15 = m_printer.printerValue14;

    // The resolutions: the first entry is the setup's; the list is kept largest first (equal
    // numbers in their order).
    m_printer.printerStrings.RemoveAll();
    m_printer.printerStrings.Append(d.resolutions);
    // Has to run before the sort below, which may move another entry to the front. With an empty
    // list the record's resolution stays as it was.
    if (m_printer.printerStrings.GetSize() > 0)
        resolutionPair(m_printer.printerStrings[0], m_printer.resolutionH, m_printer.resolutionV);
    if (m_printer.printerStrings.GetSize() > 1) {
        std::vector<AString> sorted = m_printer.printerStrings.items();
        // Only the first number of an entry counts: "360", "720x1440", "720" become "720x1440",
        // "720", "360", while the setup's own resolution stays 360.
        std::stable_sort(sorted.begin(), sorted.end(), [](const AString& a, const AString& b) {
            return leadingNumber(a.c_str()) > leadingNumber(b.c_str());
        });
        m_printer.printerStrings.RemoveAll();
        for (const AString& entry : sorted)
            m_printer.printerStrings.Add(entry);
    }

    // An empty path stands for "no driver library"; the dialog, control-panel and definition-file
    // methods below test for it before loading anything.
    m_printer.printerText1 = d.driverFile.IsEmpty() ? AString() : ACutterConnection::DriverPath(d.driverFile);
    m_printer.printerText2 = d.text2;
    m_printer.printerText3 = d.text3;
    m_printer.printerText4 = AString();
    if (!d.profileFolder.IsEmpty()) {
        const AString root = vxSetupServices().IccProfileFolder();
        if (!root.IsEmpty()) {
            m_printer.printerText4 = joinPath(root, d.profileFolder);
            // The result is not looked at: the folder may exist already, and one that cannot be
            // opened later just lists no profiles.
            CreateDirectory(m_printer.printerText4.c_str(), nullptr);
        }
    }
    m_printer.printerText5 = d.text5;
    // An empty name in the definition leaves the profile the record already has; the next two work
    // the same way.
    if (!d.rgbProfile.IsEmpty())
        rip.rgbProfile = d.rgbProfile;
    if (!d.cmykProfile.IsEmpty())
        rip.cmykProfile = d.cmykProfile;
    if (!d.grayProfile.IsEmpty())
        rip.grayProfile = d.grayProfile;

    const AString model = common.modelName;
    const AString& library = m_printer.printerText1;
    const bool haveLibrary = !libraryFile(library).empty();
    // Without a library file the manager is made with an empty path and stays without a driver, so
    // the later isNewDriver() tests also cover that case. It lives to the end of the method
    // because the colour mode, screens and profile search still need it.
    APrinterDriverMgr driver(haveLibrary ? library.c_str() : "");
    if (haveLibrary) {
        if (driver.isNewDriver()) {
            FillPrinterDataBlock();
            tagDrvInfo info = driverInfo(model, m_printer.resolutionH, m_printer.resolutionV, 0);
            driver.doDriverOption(m_printer.driverOptions, 2, &info, nullptr, nullptr);
        } else {
            // The library makes no driver object, so its plain PopUpDriverOptionDialog entry is
            // tried instead.
            HMODULE module = LoadLibrary(library.c_str());
            auto popUp = module ? reinterpret_cast<PopUpDriverOptionDialogFn>(
                                      GetProcAddress(module, "PopUpDriverOptionDialog"))
                                : nullptr;
            if (!popUp) {
                if (module)
                    FreeLibrary(module);
                return; // a library the setup cannot talk to: what was set so far stays
            }
            FillPrinterDataBlock();
            // The entry is code inside the module, so the module may be freed only after the call
            // has returned.
            popUp(vxSetupServices().HostWindow(), m_printer.driverOptions, 2);
            FreeLibrary(module);
        }
    }

    if (driver.isNewDriver()) {
        tagDrvInfo info = driverInfo(model, m_printer.resolutionH, m_printer.resolutionV, 0);
        const int mode = driver.getDefaultColorMode(&info, nullptr);
        // Comes before the screens because it rebuilds rip.colorList, the list the loop below
        // writes into.
        driver.updateColorModeInfo(mode, rip);
        std::vector<tagScreenOption> screens;
        // The answer is -1 when the driver has no default screens, so the test must be for more
        // than 0, not for non-zero.
        if (driver.getDefaultColorInfo(&info, screens) > 0) {
            for (ANewColorOpt& opt : rip.colorList) {
                for (const tagScreenOption& screen : screens) {
                    // The comparison stops at the field's width, so a name that fills it without a
                    // terminator still compares. The first screen of the same name is taken; an
                    // option without one keeps its settings.
                    if (std::strncmp(screen.colorantName, opt.colorModeEntry.colorantName,
                                     sizeof screen.colorantName) != 0)
                        continue;
                    std::memcpy(opt.spotFunction, screen.spotFunction, sizeof opt.spotFunction);
                    opt.frequency = screen.frequency;
                    opt.angle = screen.angle;
                    break;
                }
            }
        }
        rip.cmykPageOnly = driver.supportCMYKPage();
    }

    // A profile named by the definition is taken without being checked against the colorants. The
    // folder is searched only when none is named and a driver has supplied the colour mode.
    if (!d.outputProfile.IsEmpty())
        rip.outputProfile = d.outputProfile;
    else if (driver.isNewDriver() && !m_printer.printerText4.IsEmpty()) {
        // The first profile of the folder, by name, that prints the colour mode's colorants.
        for (const AString& name : sortedFiles(m_printer.printerText4)) {
            const std::string path = vxHostPath(joinPath(m_printer.printerText4, name).str());
            if (APrinterDriverMgr::validateOutputProfile(path.c_str(), &rip)) {
                // Only the file name is stored, because FillPrinterDataBlock joins it to the
                // profile folder again. If no profile fits, the record's earlier one stays.
                rip.outputProfile = name;
                break;
            }
        }
    }
}

// Writes the facts a driver reads from its option block: the profile's model at byte 64, its
// description at 128, the printer model at 192 and the resolutions at 252 and 254. Bytes 0 to 63
// are left alone. It is called again before each use of the block because the profile and
// resolution may have changed.
void APrinterSetup::FillPrinterDataBlock()
{
    uint8_t* block = m_printer.driverOptions;
    char text[64];
    const AString profile = joinPath(m_printer.printerText4, m_printer.ripOptions.outputProfile);
    const std::string hostProfile = vxHostPath(profile.str());
    GetAsciiDescription(hostProfile.c_str(), kIccModel, text, sizeof text);
    putText(block + 64, 64, text);
    GetAsciiDescription(hostProfile.c_str(), kIccDescription, text, sizeof text);
    putText(block + 128, 64, text);
    // The model name's last four bytes give way to the two resolutions.
    putText(block + 192, 64, GetCommonRec().modelName.c_str());
    // Must follow the model name: putText clears bytes 192 to 255, which would wipe both numbers.
    putI16(block + 252, wholeDots(m_printer.resolutionH));
    putI16(block + 254, wholeDots(m_printer.resolutionV));
}

int APrinterSetup::IsResolutionSupported(double x, double y) const
{
    for (const AString& entry : m_printer.printerStrings.items()) {
        double a = 0, b = 0;
        resolutionPair(entry, a, b);
        // Both axes must match in order, within 0.1: an entry "720" supports 720 by 720 only, and
        // "720x1440" does not support 1440 by 720.
        if (std::fabs(a - x) < 0.1 && std::fabs(b - y) < 0.1)
            return 1;
    }
    return 0;
}

// Repacks the device bits 0x1, 0x10 and 0x8 as 1, 2 and 4, so flags of 0x11 give 3.
int APrinterSetup::GetOptionFlags() const
{
    const int16_t flags = m_printer.printerShort1;
    return ((flags & kDeviceFlagFM) ? 1 : 0) | ((flags & kDeviceFlagLightInks) ? 2 : 0) |
           ((flags & kDeviceFlagOrangeGreen) ? 4 : 0);
}

bool APrinterSetup::cuts() const
{
    // A bit test, not a comparison, so a combined type that carries the cutter bit counts as well.
    // The cutting calls below answer 0 when it fails.
    return (GetSetupType() & ASetupCommonRec::kCutter) != 0;
}

int APrinterSetup::ShowMe(double a, double b, double c, double d)
{
    return cuts() ? cutterShowMe(a, b, c, d) : 0;
}

int APrinterSetup::Interactive(double x, double y, int end)
{
    return cuts() ? cutterInteractive(x, y, end, kActive | kBusy) : 0;
}

int APrinterSetup::PollSize(double* width, double* height)
{
    return cuts() ? cutterPollSize(width, height, false) : 0;
}

int APrinterSetup::NewPollSize(unsigned jobId, CWnd* window, AClientSocket* socket, AConv* conv,
                               HDDEDATA__*** result)
{
    return cuts() ? cutterNewPollSize(jobId, window, socket, conv, result) : 0;
}

int APrinterSetup::CheckDriverOptionsDLG(int printing)
{
    // A zero printing asks about the cutting side; anything else asks the printer-driver library.
    if (!printing)
        return cuts() ? cutterHasOptions() : 0;
    const AString& library = m_printer.printerText1;
    if (library.IsEmpty())
        return 0;
    APrinterDriverMgr driver(library.c_str());
    if (driver.isNewDriver())
        return driver.hasDriverOption() ? 1 : 0;
    HMODULE module = LoadLibrary(library.c_str());
    if (!module)
        return 0;
    auto has = reinterpret_cast<HasConfigDialogFn>(GetProcAddress(module, "HASCONFIGDIALOG"));
    // A library without the entry counts as having no dialog, and any non-zero answer becomes 1.
    const int result = has && has() ? 1 : 0;
    FreeLibrary(module);
    return result;
}

int APrinterSetup::SupportControlPanel()
{
    const unsigned port = getPortIndex();
    // These cases are answered before the library is loaded, so its code does not run for an
    // inactive setup.
    if (port == 4 || port == 8 || !(GetSetupStatus() & kActive))
        return 0;
    const AString& library = m_printer.printerText1;
    if (library.IsEmpty())
        return 0;
    HMODULE module = LoadLibrary(library.c_str());
    if (!module)
        return 0;
    auto control = reinterpret_cast<PrinterControlFn>(GetProcAddress(module, "_PRINTERCONTROL"));
    if (!control) {
        FreeLibrary(module);
        return 0;
    }
    char folder[256] = {0};
    // "C:\drv\X.dll" gives "C:\drv"; a library path without a backslash gives an empty folder.
    const int cut = library.ReverseFind('\\');
    std::strncpy(folder, (cut >= 0 ? library.Left(cut) : AString()).c_str(), sizeof folder - 1);
    // Not a mere question: the library's control entry runs here, and its answer is passed on
    // unchanged.
    const int result = control(0, folder, 0, 0, GetSetupID());
    FreeLibrary(module);
    return result;
}

int APrinterSetup::DoDriverOptionsDLG(int request, char* data, int printing, double x, double y,
                                      AStringArray& list1, AStringArray& list2, HWND parent)
{
    // One driver dialog at a time across all setups; a second request brings the host up.
    if (m_bDrvOpt.exchange(1) != 0) {
        vxSetupServices().Broadcast(kBroadcastPMTop, 0, 0, 0);
        return 1;
    }
    // Declared only once the flag has been won, so a request turned away above cannot clear the
    // flag of the dialog still open. The destructor resets it on each return below.
    struct DialogFlag {
        ~DialogFlag() { ASetup::m_bDrvOpt.store(0); }
    } flagGuard;

    if (!printing)
        return cuts() ? cutterOptionsDialog(data, list1, list2, parent) : 0;
    const AString& library = m_printer.printerText1;
    // Having no library counts as done (1), whereas a library that does not load gives 0.
    if (library.IsEmpty())
        return 1;
    APrinterDriverMgr driver(library.c_str());
    if (driver.isNewDriver()) {
        tagDrvInfo info = driverInfo(GetCommonRec().modelName, x, y, request);
        return driver.doDriverOption(data, 3, &info, parent, nullptr);
    }
    HMODULE module = LoadLibrary(library.c_str());
    if (!module)
        return 0;
    // This entry takes only the parent, the data and the mode; request and the resolutions reach
    // driver objects alone.
    auto popUp =
        reinterpret_cast<PopUpDriverOptionDialogFn>(GetProcAddress(module, "PopUpDriverOptionDialog"));
    int result = 0;
    if (popUp)
        result = popUp(reinterpret_cast<std::uintptr_t>(parent), data, 3);
    FreeLibrary(module);
    return result;
}

int APrinterSetup::DoDriverOptionsDLG(int request, int printing, HWND parent)
{
    if (GetCommonRec().setupType == ASetupCommonRec::kPrinterCutter && !printing)
        return cutterOptionsOnRecord(request, parent);
    // The dialog works directly on the record's own option block, so the block is brought up to
    // date first.
    FillPrinterDataBlock();
    AStringArray list1, list2;
    // Goes through the other overload for its one-dialog flag, with printing fixed at 1, and
    // reduces the answer to 0 or 1.
    return DoDriverOptionsDLG(request, reinterpret_cast<char*>(m_printer.driverOptions), 1,
                              m_printer.resolutionH, m_printer.resolutionV, list1, list2, parent)
               ? 1
               : 0;
}

int APrinterSetup::CreateDefFile()
{
    if (vxSetupServices().JobRootFolder().IsEmpty())
        return 0; // no preferences
    const AString& library = m_printer.printerText1;
    // Without a driver library the file would be named just "def", which the hot-folder scan
    // takes for a job: nothing is written.
    const ASetupCommonRec common = GetCommonRec();
    if (library.IsEmpty() || common.jobFolder.IsEmpty())
        return 0;
    const AString libraryName = fileNameOf(library);
    // Cut at the first dot, which is kept: "Roller.v2.dll" gives "Roller.def", and "Roller"
    // without a dot gives the same.
    const int dot = libraryName.Find('.');
    const AString defName = (dot >= 0 ? libraryName.Left(dot + 1) : libraryName + ".") + "def";

    // The library goes beside the definition under its own file name.
    const std::string libraryHost = libraryFile(library);
    if (!libraryHost.empty()) {
        // The host file's name is used because it can differ from the record's, such as X.so for
        // X.dll.
        const std::string hostName = libraryHost.substr(libraryHost.find_last_of('/') + 1);
        // FALSE lets an earlier copy be overwritten. The result is not checked, so a copy that
        // fails does not stop the definition from being written.
        CopyFile(vxWinPath(libraryHost).c_str(),
                 joinPath(common.jobFolder, AString(hostName.c_str())).c_str(), FALSE);
    }

    // The keys of the angled-screen spot index: a count on the first line, then one key per line
    // (the text before its "="). A negative count is none; missing lines give empty keys.
    std::vector<std::string> keys;
    const AString keyFile = joinPath(vxSetupServices().ApplFolder(), "AngleScreenSpot.INDEX");
    // O_NONBLOCK keeps a pipe of this name from hanging the open, and O_NOFOLLOW refuses a link.
    // The type is then checked on the open descriptor, so the file checked is the file read.
    const int fd = ::open(vxHostPath(keyFile.str()).c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st;
        FILE* f = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::fdopen(fd, "r") : nullptr;
        // Once fdopen succeeds, fclose closes the descriptor too; only without a stream must it be
        // closed here.
        if (!f)
            ::close(fd);
        else {
            char line[1024];
            long count = 0;
            if (std::fgets(line, sizeof line, f))
                count = std::strtol(line, nullptr, 10);
            // Bounds the loop and the file's size whatever the first line says; a line without a
            // number counts as 0.
            count = std::clamp(count, 0L, 4096L);
            for (long i = 0; i < count; ++i) {
                std::string key;
                if (std::fgets(line, sizeof line, f)) {
                    key = line;
                    // "Spot Red = 45" gives "Spot Red"; a line without "=" is kept whole. Blanks
                    // at the start stay part of the key.
                    key = key.substr(0, key.find('='));
                    while (!key.empty() && (key.back() == ' ' || key.back() == '\t' || key.back() == '\r' ||
                                            key.back() == '\n'))
                        key.pop_back();
                }
                keys.push_back(key);
            }
            std::fclose(f);
        }
    }

    // The fixed header is 588 bytes: three texts up to byte 448, zeros up to 576, then three
    // counts of 4 bytes. The lists follow in the order of the counts: resolutions of 4 bytes,
    // setup strings of 32, keys of 64. With 2, 3 and 1 entries the file has 588 + 8 + 96 + 64 =
    // 756 bytes.
    std::vector<uint8_t> bytes(588, 0);
    putText(bytes.data(), 64, "Printer Definition V1.0");
    putText(bytes.data() + 64, 256, (common.manufacturerName + " " + common.modelName).c_str());
    putText(bytes.data() + 320, 128, library.c_str());
    const int32_t n = m_printer.printerStrings.GetSize();
    const int32_t m = common.setupStrings.GetSize();
    const int32_t k = int32_t(keys.size());
    std::memcpy(bytes.data() + 576, &n, 4);
    std::memcpy(bytes.data() + 580, &m, 4);
    std::memcpy(bytes.data() + 584, &k, 4);
    for (const AString& entry : m_printer.printerStrings.items()) {
        // Only the first number is written, so "720x1440" is stored as 720.
        const float value = float(leadingNumber(entry.c_str()));
        const auto* p = reinterpret_cast<const uint8_t*>(&value);
        bytes.insert(bytes.end(), p, p + 4);
    }
    auto appendText = [&](const char* text, size_t width) {
        // Kept as an offset, since the resize may move the buffer and leave an earlier pointer
        // dangling.
        const size_t at = bytes.size();
        bytes.resize(at + width, 0);
        std::strncpy(reinterpret_cast<char*>(bytes.data() + at), text, width);
    };
    for (const AString& entry : common.setupStrings.items())
        appendText(entry.c_str(), 32);
    for (const std::string& key : keys)
        appendText(key.c_str(), 64);

    // The content is complete in memory before the replacement starts. A failure reported as
    // system_error gives 0, but the library copied above stays in the job folder.
    try {
        vxSafeReplace(vxHostPath(joinPath(common.jobFolder, defName).str()),
                      [&](std::FILE* f) { std::fwrite(bytes.data(), 1, bytes.size(), f); });
    } catch (const std::system_error&) {
        return 0;
    }
    return 1;
}
