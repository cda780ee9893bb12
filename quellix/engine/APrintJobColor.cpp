// The print job's colour: the colour setup file the RIP runs ahead of the job, whether ripped
// output is out of date or made useless by new settings, and the job's colour text.
#include "color/Iccrendo.h"
#include "color/Iccvale.h"
#include "quellix/devices/ADensityCurve.h"
#include "quellix/devices/APrinterDriverMgr.h"
#include "quellix/devices/ASetupKinds.h"
#include "quellix/engine/APrintJob.h"
#include "quellix/engine/AQuellixPrefFile.h"
#include "quellix/engine/ARipManager.h"
#include "quellix/engine/PMResource.h"
#include "win/WinPath.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace
{

// An empty folder gives the bare name, since a leading backslash would turn it into a path from
// the root. An empty name is not caught here: the result then names just the folder, which
// existingFile turns down because it accepts regular files only.
AString joined(const AString& folder, const AString& name)
{
    if (folder.IsEmpty())
        return name;
    return folder + "\\" + name;
}

// The host path of a Windows path that names an existing regular file, else empty.
std::string existingFile(const AString& windowsPath)
{
    if (windowsPath.IsEmpty())
        return std::string();
    std::string host = vxHostPath(windowsPath.str());
    struct stat st;
    // stat follows links, so a link to a regular file counts as the file, while a folder or a
    // device does not.
    if (::stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::string();
    return host;
}

// Tries a real open, because existingFile only proves that the file is there, not that this
// process may read it. An empty path, existingFile's answer for a missing file, counts as
// unreadable.
bool readable(const std::string& host)
{
    if (host.empty())
        return false;
    std::FILE* f = std::fopen(host.c_str(), "rb");
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

// A path as the log line gives it between quotes: the quote and the backslash escaped, every byte
// below 0x20 and 0x7F as "\xNN", so that no name (a job's driver keys give some) can end the line
// or forge another.
std::string logPath(const std::string& path)
{
    std::string text;
    for (const char c : path) {
        // Where char is signed, a byte from 0x80 up would be negative and so pass the test for
        // below 0x20. The cast keeps such bytes, UTF-8 names among them, as they are.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            text += '\\';
            text += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            // An escape takes four characters and the terminator, so a line feed becomes \x0a with
            // room to spare.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            text += hex;
        } else {
            text += c;
        }
    }
    return text;
}

// Tells once on standard error (the service's log) that a profile a colour-managed job names is
// missing, and what prints instead; told again after the profile has been there in between.
void noteProfile(const AString& folder, const AString& name, bool output)
{
    // Both statics are shared by the jobs of the process, so ten jobs naming the same missing
    // profile give one line in the log.
    static std::mutex lock;
    static std::set<std::string> told; // guarded by lock
    if (name.IsEmpty())
        return;
    const std::string path = vxHostPath(joined(folder, name).str());
    const bool present = !existingFile(joined(folder, name)).empty();
    std::lock_guard guard(lock);
    // Forgetting the path here is what lets a later disappearance be reported again.
    if (present) {
        told.erase(path);
        return;
    }
    // insert reports false in second when the path was already in the set, meaning this absence
    // has been told.
    if (!told.insert(path).second)
        return;
    std::fprintf(stderr,
                 output ? "the output profile \"%s\" is missing: its jobs print without colour management\n"
                        : "the input profile \"%s\" is missing: the RIP's own profile takes its place\n",
                 logPath(path).c_str());
}

// The job's intents (0 relative colorimetric, 1 absolute, 2 perceptual, 3 saturation, 4 spot
// colour) as ICC rendering intents.
int iccIntent(int intent)
{
    // Indexed by the job's intent: perceptual, 2, becomes 0 and absolute, 1, becomes 3. Spot
    // colour passes through as 4, which is not one of the four ICC intents. There is no range
    // check here, so callers must first make sure the intent lies in 0 to 4.
    static const int map[5] = {1, 3, 0, 2, 4};
    return map[intent];
}

// Spot colours are left out both when the colour mode is chosen from the number of colorants and
// when transfer tables are written.
bool processColorant(const ANewColorOpt& opt)
{
    return opt.colorModeEntry.isSpotColor == 0;
}

// Whether the ripped file's time lies before the file's.
bool writtenLater(const std::string& host, const struct timespec& ripped)
{
    struct stat st;
    if (host.empty() || ::stat(host.c_str(), &st) != 0)
        return false;
    // Nanoseconds decide only within the same second. Equal times count as not later, and so does
    // a file that cannot be examined.
    return st.st_mtim.tv_sec > ripped.tv_sec ||
           (st.st_mtim.tv_sec == ripped.tv_sec && st.st_mtim.tv_nsec > ripped.tv_nsec);
}

} // namespace

// Indexes from 12 up give an empty string.
AString APrintJob::GetColorantName(unsigned index)
{
    static const char* const names[] = {"Cyan",  "Magenta", "Yellow", "Black", "LCyan", "LMagenta",
                                        "Green", "Orange",  "Gray",   "Red",   "Blue",  "White"};
    return index < std::size(names) ? AString(names[index]) : AString();
}

// The separation text wins over everything else when bit 0x4 of the mask is set. Otherwise the
// driver's own name for the listed mode is preferred, and the general name of the colour mode
// fills in when there is no driver library, it is not a new driver or its name is empty.
AString APrintJob::GetColorString()
{
    char text[256] = {0};
    if (m_printInfo.separationMask & 0x4) {
        PMGetPrintSeparationStr(text, m_printInfo.separationMask);
        return AString(text);
    }
    auto* printer = dynamic_cast<APrinterSetup*>(FindSetup());
    if (!printer)
        return AString();
    const ARipOpt& rip = m_printInfo.ripOptions;
    AString result;
    const AString& library = printer->GetPrinterRec().printerText1;
    if (!library.IsEmpty()) {
        APrinterDriverMgr driver(library.c_str());
        if (driver.isNewDriver())
            result = driver.getColorModeName(rip.listColorMode);
    }
    if (result.IsEmpty()) {
        PMGetColorModeStr(text, rip.colorMode);
        result = AString(text);
    }
    // Intent 4 is the job's spot colour intent, so the text gains a colour name after the mode,
    // with a blank between them.
    if (rip.renderingIntent == 4) {
        char spot[256] = {0};
        PMGetColorNameStr(spot, 14);
        result = result + " " + spot;
    }
    return result;
}

// Answers 1 when the density curve or the output profile was modified after the ripped file. The
// answer 0 also covers what cannot be judged: no ripped file, no printer setup, or a curve or
// profile that is missing.
int APrintJob::IsRipOutdated(const AString& rippedFile)
{
    const std::string ripped = rippedFile.IsEmpty() ? std::string() : vxHostPath(rippedFile.str());
    struct stat st;
    if (ripped.empty() || ::stat(ripped.c_str(), &st) != 0)
        return 0;
    auto* printer = dynamic_cast<APrinterSetup*>(FindSetup());
    const auto prefs = GetCorePreferences();
    if (!printer)
        return 0;
    const ARipOpt& rip = m_printInfo.ripOptions;
    if (prefs && !rip.densityCurve.IsEmpty() &&
        writtenLater(existingFile(joined(prefs->densityFolder, rip.densityCurve)), st.st_mtim))
        return 1;
    if (!rip.outputProfile.IsEmpty() &&
        writtenLater(existingFile(joined(printer->GetPrinterRec().printerText4, rip.outputProfile)),
                     st.st_mtim))
        return 1;
    return 0;
}

// Besides comparing, this copies the old tiles' file names into the new job information. That is
// why a difference only sets the flag instead of returning at once: the page loop has to finish
// its copying. Without both arguments nothing is compared or copied.
int APrintJob::NeedDeleteRip(AJobCommonInfo* newCommon, AJobPrintInfo* newPrint)
{
    if (!newCommon || !newPrint)
        return 0;
    const AJobCommonInfo& old = GetJobCommonInfo();
    const AJobPrintInfo& oldPrint = m_printInfo;
    int differs = 0;
    if (old.resolutionH != newCommon->resolutionH || old.resolutionV != newCommon->resolutionV ||
        old.scaledHeight != newCommon->scaledHeight || old.scaledWidth != newCommon->scaledWidth ||
        old.tilingDistance != newCommon->tilingDistance || old.pageCount() != newCommon->pageCount() ||
        oldPrint.label.labelFlags != newPrint->label.labelFlags ||
        std::string(oldPrint.label.labelText,
                    strnlen(oldPrint.label.labelText, sizeof oldPrint.label.labelText)) !=
            std::string(newPrint->label.labelText,
                        strnlen(newPrint->label.labelText, sizeof newPrint->label.labelText)) ||
        oldPrint.ripOptions != newPrint->ripOptions)
        differs = 1;
    // A change of separation bit 0x4 matters only if the old job's printShort1 is set; other mask
    // bits are not compared.
    if (oldPrint.printShort1 != 0 && (oldPrint.separationMask & 0x4) != (newPrint->separationMask & 0x4))
        differs = 1;
    // The job count is the stride through a page's tiles, and the minimum of 1 keeps the tile loop
    // moving. With counts 2 and 3, old tiles 0, 2, 4 are paired with new tiles 0, 3, 6. Tile
    // counts are compared only when both strides are equal.
    const uint32_t oldStep = std::max<uint32_t>(old.jobCount, 1);
    const uint32_t newStep = std::max<uint32_t>(newCommon->jobCount, 1);
    // The smaller size keeps the index valid in both page lists.
    const size_t pages = std::min(old.pages.size(), newCommon->pages.size());
    for (size_t p = 0; p < pages; ++p) {
        const APageInfo& a = old.pages[p];
        APageInfo& b = newCommon->pages[p];
        if (a.pageValue3 != b.pageValue3 || (oldStep == newStep && a.tileCount() != b.tileCount()) ||
            a.pageValue1 != b.pageValue1 || a.pageValue2 != b.pageValue2 || a.pageValue4 != b.pageValue4 ||
            a.pageShort1 != b.pageShort1 || a.pageShort2 != b.pageShort2 || a.pageShort4 != b.pageShort4 ||
            a.pageScale != b.pageScale)
            differs = 1;
        for (size_t i = 0, j = 0; i < a.tiles.size() && j < b.tiles.size(); i += oldStep, j += newStep) {
            const ATileInfo& t = a.tiles[i];
            ATileInfo& u = b.tiles[j];
            u.tileFile = t.tileFile;
            if (t.tileBox[2] != u.tileBox[2] || t.tileBox[3] != u.tileBox[3] ||
                t.tileValue1 != u.tileValue1 || t.tileBox[0] != u.tileBox[0] ||
                t.tileBox[1] != u.tileBox[1] || t.tileFlags != u.tileFlags)
                differs = 1;
            // The last two box values are ignored for a tile with tileMulti set.
            if (!t.tileMulti && (t.tileBox[4] != u.tileBox[4] || t.tileBox[5] != u.tileBox[5]))
                differs = 1;
        }
    }
    return differs;
}

// Builds the file in order: start, colour space, profiles and rendering, transfer tables, end. It
// also changes the job's own options, setting colorMode from the colorants and clearing
// colorCalibration when the output profile cannot be read. Callers must go by the result, since
// m_colorSetupFile is set before several of the steps that can fail.
int APrintJob::WriteColorSetupFile()
{
    AJobCommonInfo& common = JobCommonInfo();
    // This kind counts as success with no file written and m_colorSetupFile left as it was.
    if (common.fileKind == 512)
        return 1;
    auto* printer = dynamic_cast<APrinterSetup*>(FindSetup());
    const auto prefs = GetCorePreferences();
    if (!printer || !prefs)
        return 0;
    ARipOpt& rip = m_printInfo.ripOptions;
    const APrinterRec& record = printer->GetPrinterRec();
    // Job 57 gets 57.CRP in the temporary folder, so a later run for the same job replaces its
    // earlier file.
    m_colorSetupFile = joined(prefs->tempFolder, AString(std::to_string(GetJobId()).c_str()) + ".CRP");
    const std::string rgb = existingFile(joined(prefs->rgbProfileFolder, rip.rgbProfile));
    const std::string cmyk = existingFile(joined(prefs->cmykProfileFolder, rip.cmykProfile));
    const std::string gray = existingFile(joined(prefs->grayProfileFolder, rip.grayProfile));
    const std::string output = rip.outputProfile.IsEmpty()
                                   ? std::string()
                                   : existingFile(joined(record.printerText4, rip.outputProfile));
    if (rip.colorCalibration) {
        noteProfile(prefs->rgbProfileFolder, rip.rgbProfile, false);
        noteProfile(prefs->cmykProfileFolder, rip.cmykProfile, false);
        noteProfile(prefs->grayProfileFolder, rip.grayProfile, false);
        noteProfile(record.printerText4, rip.outputProfile, true);
    }
    // These bounds must be checked before iccIntent uses the values as array indexes.
    if (rip.renderingIntent < 0 || rip.renderingIntent > 4 || rip.vectorIntent < 0 || rip.vectorIntent > 4)
        return 0;

    // Written beside the file and renamed over it once whole.
    const std::string final = vxHostPath(m_colorSetupFile.str());
    const std::string temp = final + ".part";
    const char* path = temp.c_str();
    bool ok = PMStreamBegin(path) >= 0;
    if (!readable(output))
        rip.colorCalibration = 0;
    // Only process colorants count: one gives mode 8, three or four give mode 1, any other number
    // gives mode 4. Four process colorants and two spot colours are thus mode 1, while six process
    // colorants are mode 4. Whatever mode the job held before is replaced.
    int process = 0;
    for (const ANewColorOpt& opt : rip.colorList)
        process += processColorant(opt) ? 1 : 0;
    rip.colorMode = process == 1 ? 8 : (process == 3 || process == 4) ? 1 : 4;
    const bool calibrate = rip.colorCalibration != 0;
    ok = ok && PMStreamColorSpace(path, rip.colorMode == 1 && calibrate) >= 0;

    const int image = iccIntent(rip.renderingIntent);
    const int vector = iccIntent(rip.vectorIntent);
    // After a first failure the remaining appends do nothing, so the steps below need no checks of
    // their own. The file is closed after each piece because the PMStream calls in between work on
    // the same path and must find the earlier text written out.
    const auto append = [&](auto&& write) {
        if (!ok)
            return;
        std::FILE* f = std::fopen(path, "ab");
        if (!f) {
            ok = false;
            return;
        }
        ok = write(f) >= 0;
        // fclose comes first in the condition so that it runs even after a failed write; its
        // result counts because buffered data may fail only then.
        ok = std::fclose(f) == 0 && ok;
    };
    if (rip.colorMode == 1 && calibrate) {
        // Input profiles that do not exist are left out: the RIP keeps its own for that space.
        const struct {
            int kind;
            const std::string& profile;
            const char* imageName;
            const char* vectorName;
        } spaces[] = {{kIccSpaceRGB, rgb, "ImageRGB", "DefaultRGB"},
                      {kIccSpaceCMYK, cmyk, "ImageCMYK", "DefaultCMYK"},
                      {kIccSpaceGray, gray, "ImageGray", "DefaultGray"}};
        // Each input profile is used twice, first with the image intent under its Image name, then
        // with the vector intent under its Default name, so pictures and line work can be rendered
        // differently.
        for (const auto& s : spaces)
            if (!s.profile.empty())
                append([&](std::FILE* f) {
                    return AppendColorSpace(f, s.kind, s.profile.c_str(), image, s.imageName);
                });
        for (const auto& s : spaces)
            if (!s.profile.empty())
                append([&](std::FILE* f) {
                    return AppendColorSpace(f, s.kind, s.profile.c_str(), vector, s.vectorName);
                });
        append(
            [&](std::FILE* f) { return AppendCRD(f, output.c_str(), image, "ImageCRD", 1, false, false); });
        append(
            [&](std::FILE* f) { return AppendCRD(f, output.c_str(), vector, "VectorCRD", 1, true, true); });
        ok = ok && PMStreamImageProcedures(path) >= 0;
    } else if (!output.empty()) {
        // Without an output profile the RIP keeps its own rendering.
        if (rip.colorMode == 1) {
            // Mode 1 gets here only with calibration off, so the input profiles are passed as
            // null.
            append([&](std::FILE* f) {
                return AppendColorRenderingPSFile(nullptr, nullptr, nullptr, output.c_str(), f, image, 1);
            });
        } else if (rip.colorMode == 8) {
            append([&](std::FILE* f) {
                return AppendColorRenderingPSFile(cmyk.c_str(), rgb.c_str(), gray.c_str(), output.c_str(), f,
                                                  image, 8);
            });
        } else {
            if (calibrate)
                ok = ok && PMStreamImageProcedures(path) >= 0;
            append([&](std::FILE* f) { return AppendMonitorCRD(output.c_str(), f, 0); });
        }
    }

    // Transfer tables: the density curve's colorant of the same name, then the adjust values.
    ADensityCurve curve;
    // haveCurve stays false when no curve is named, or its file is missing or does not load; the
    // tables then start from the straight line alone.
    bool haveCurve = false;
    if (!rip.densityCurve.IsEmpty()) {
        const std::string density = existingFile(joined(prefs->densityFolder, rip.densityCurve));
        haveCurve = !density.empty() && curve.Load(density.c_str()) > 0;
        // Tables run over 0 to 1 whatever range the curve is kept in.
        if (haveCurve)
            curve.SetOutputRange(0.0f, 1.0f, 0.0f, 1.0f);
    }
    int colorants = 0, points = 0;
    if (haveCurve)
        curve.GetCounts(&colorants, &points);
    for (const ANewColorOpt& opt : rip.colorList) {
        if (!ok)
            break;
        if (!processColorant(opt))
            continue;
        const char* name = opt.colorModeEntry.colorantName;
        const std::string colorant(name, strnlen(name, sizeof opt.colorModeEntry.colorantName));
        // Starts as the identity, where entry 51 is 0.2 and entry 255 is 1. It stays so if the
        // curve has no colorant of this name.
        float table[256];
        for (int t = 0; t < 256; ++t)
            table[t] = static_cast<float>(t / 255.0);
        bool changed = haveCurve;
        for (int c = 0; haveCurve && c < colorants; ++c) {
            const char* curveName = curve.GetColorantName(c);
            if (curveName && AString(curveName).CompareNoCase(AString(colorant.c_str())) == 0) {
                curve.Sample(c, 256, table, 0);
                for (float& v : table)
                    v = std::clamp(v, 0.0f, 1.0f);
                break;
            }
        }
        // The adjustments work on the table as the curve left it, so they add to the curve and do
        // not replace it. Their signs are reversed for SetColorAdjust.
        if (rip.adjustValue1 != 0 || rip.adjustValue2 != 0 || opt.colorAdjust != 0) {
            SetColorAdjust(256, table, -rip.adjustValue1, -rip.adjustValue2, -opt.colorAdjust);
            changed = true;
        }
        // With neither a curve nor an adjustment the table is still the identity and is not
        // written.
        if (changed)
            ok = PMStreamColorantTransfer(path, colorant.c_str(), table, 256) >= 0;
    }
    ok = ok && PMStreamEnd(path) >= 0;
    // The rename replaces the final file in one step, so a reader finds the old or the new file
    // but no half-written one. On failure the partial file is removed and an earlier final file
    // stays.
    if (!ok || std::rename(path, final.c_str()) != 0) {
        std::remove(path);
        return 0;
    }
    return 1;
}
