/*
 * Works out which colour settings and profiles apply, and converts colour items and raw channel
 * values between colour spaces. Settings come from the active document's copy or from the
 * application and are looked up again at each call, so results follow document switches. A
 * conversion turns profile names into file paths, allocates byte buffers and hands both to
 * Q27_CVMatchColors or, for managed planes, to an AColorEngine transform; gamut tests go through
 * Q27_CVProjectOntoGamut in the same way. State that lasts between calls is the loaded intent
 * names, the dialog hook and the remembered answers for missing profiles.
 */
#include "tavion/model/AColorMgr.h"

#include "color/AColorEngine.h"
#include "color/Orbecka.h"
#include "tavion/model/ACMSManager.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/AShellServices.h"
#include "tavion/model/AStringIds.h"
#include "vxutil/AStringTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include <sys/stat.h>

namespace
{

const AStringTable s_intentStrings("Tavion.colormgr", {
                                                          {IDS_INTENT_DEFAULT, "Color Setting Default"},
                                                          {IDS_INTENT_PERCEPTUAL, "Perceptual"},
                                                          {IDS_INTENT_RELATIVE, "Relative Colorimetric"},
                                                          {IDS_INTENT_SATURATION, "Saturation"},
                                                          {IDS_INTENT_ABSOLUTE, "Absolute Colorimetric"},
                                                          {IDS_INTENT_SPOT, "Spot Color"},
                                                      });

// The intent names, loaded once (user-interface thread only).
AString s_intentNames[6];
// Slots 0 to 4 of s_intentNames hold the names of intents 0 to 4, and slot 5 holds the name of the
// default.
bool s_intentNamesLoaded = false;

using PathPtr = std::unique_ptr<AFilePath>;

// The application's settings, else the factory defaults.
const ACMSManager& appSettings()
{
    if (const ACMSManager* settings = AShellServices::get().getCMSManager())
        return *settings;
    // Built on first use and kept for the life of the process, so the returned reference stays
    // valid.
    static const ACMSManager defaults;
    return defaults;
}

// The active document's copy of the settings, else the application's.
const ACMSManager& currentSettings()
{
    AShellServices& shell = AShellServices::get();
    if (const ADocument* document = shell.getActiveDocument())
        return *shell.getColorSettings(document);
    return appSettings();
}

PathPtr joined(const AFilePath& folder, const AString& name)
{
    auto path = std::make_unique<AFilePath>(folder);
    path->Append(name.c_str());
    return path;
}

// Passes ownership to the caller through a raw pointer; the return value is 1 exactly when there
// is a path.
int handOut(PathPtr path, AFilePath*& out)
{
    out = path.release();
    return out ? 1 : 0;
}

// Adapts the raw-pointer path getters to PathPtr. Their return value can be dropped because they
// clear the pointer before testing the name, so a null result already means that there is no path.
PathPtr takePath(int (*resolve)(const AString&, AFilePath*&), const AString& name)
{
    AFilePath* raw = nullptr;
    resolve(name, raw);
    return PathPtr(raw);
}

// A colour value of count colours in format, cleared; the caller frees it.
ACMSColorValue newValue(uint16_t format, uint32_t count)
{
    ACMSColorValue value;
    value.format = format;
    value.count = count;
    // The trailing parentheses zero the buffer, so a conversion that writes nothing still leaves
    // defined bytes. One CMYK colour takes 1 x 4 = 4 bytes, and 100 RGB colours take 300.
    value.data = new uint8_t[size_t(count) * AColorMgr::getChannelCount(format)]();
    return value;
}

// Frees the buffers of the values it holds on every way out.
struct ValueGuard {
    // Holds pointers to the values, not copies, so a buffer allocated or replaced after the guard
    // was set up is still the one freed. The values must be declared before their guard, because
    // locals are destroyed in reverse order.
    ACMSColorValue* values[3] = {};
    ~ValueGuard()
    {
        for (ACMSColorValue* v : values)
            if (v)
                v->freeData();
    }
};

long match(const AFilePath* src, const AFilePath* dst, const ACMSColorValue& in, ACMSColorValue& out,
           int intent, unsigned long flags)
{
    // The two null paths are the separations and composite printer profiles, which matter only to
    // the output colour functions that call the engine directly.
    return Q27_CVMatchColors(src, dst, nullptr, nullptr, &in, &out, intent, flags, 0);
}

// Lets the caller decide whether management is on, since an item can switch it off for itself; the
// simulation and white-point choices still come from the settings in use.
int currentFlags(int on)
{
    return static_cast<int>(getICCProfileFlags(
        on, AColorMgr::getDefaultSimulatePrinterFlag(), AColorMgr::getDefaultSimulateSeparationFlag(),
        AColorMgr::getCompositeSimulateSeparationFlag(), AColorMgr::getDefaultPreserveWhitePointFlag()));
}

// The monitor profile of the settings in use, as a path.
PathPtr monitorPath()
{
    AString name;
    AColorMgr::getDefaultMonitorProfile(name);
    return takePath(&AColorMgr::getFullMonitorProfilePath, name);
}

PathPtr compositePrinterPath()
{
    return takePath(&AColorMgr::getFullPrinterProfilePath, currentSettings().getCompositePrinterProfile());
}

// Planes are evenly spaced parts of one buffer when each follows the one before at the same
// distance, far enough apart not to overlap.
template <class P> bool evenlySpaced(const P* planes, int count, size_t n, size_t& stride)
{
    // Needs at least two planes. With n = 100, planes at 1000, 1100 and 1200 give a stride of 100;
    // planes at 1000 and 1050 are refused because they overlap, and so are planes in descending
    // order.
    const auto first = reinterpret_cast<uintptr_t>(planes[0]);
    const auto second = reinterpret_cast<uintptr_t>(planes[1]);
    if (second <= first || second - first < n)
        return false;
    stride = second - first;
    for (int i = 2; i < count; ++i)
        if (reinterpret_cast<uintptr_t>(planes[i]) != first + stride * i)
            return false;
    return true;
}

// Converts n colours given as planes through the engine: planes that lie evenly spaced in one
// buffer are converted where they are; others are interleaved and split again in slices.
bool convertPlanes(const AFilePath* src, const AFilePath* dst, uint16_t inFormat, uint16_t outFormat,
                   int intent, unsigned long flags, const uint8_t* const* in, int inChannels,
                   uint8_t* const* out, int outChannels, size_t n)
{
    // Stays null when neither management nor printer simulation is asked for; the slices below
    // then go through match instead.
    std::shared_ptr<const AColorTransform> transform;
    if (flags & (kQ27ColorManage | kQ27SimulatePrinter)) {
        AColorTransformSpec spec;
        spec.source = src ? *src : AFilePath();
        spec.destination = dst ? *dst : AFilePath();
        spec.inFormat = inFormat;
        spec.outFormat = outFormat;
        spec.intent = RenderingIntentQ27ToColorDev(intent);
        spec.planar = true;
        size_t inStride = 0, outStride = 0;
        // Both sides must be evenly spaced, as one planar call takes a single stride for each
        // side. The two strides may differ.
        if (evenlySpaced(in, inChannels, n, inStride) && evenlySpaced(out, outChannels, n, outStride)) {
            transform = AColorEngine::getTransform(spec);
            if (!transform)
                return false;
            transform->convertPlanar(in[0], out[0], n, inStride, outStride);
            return true;
        }
        // The layout is part of the specification, so the interleaved case has to ask for a
        // transform of its own.
        spec.planar = false;
        transform = AColorEngine::getTransform(spec);
        if (!transform)
            return false;
    }
    // The stack buffers have room for four channels per colour, the most that the callers here
    // pass; a format with more channels would overrun them. With n = 10000 the slices hold 4096,
    // 4096 and 1808 colours.
    constexpr size_t kSlice = 4096;
    uint8_t inBuffer[kSlice * 4];
    uint8_t outBuffer[kSlice * 4];
    for (size_t done = 0; done < n; done += kSlice) {
        const size_t count = std::min(kSlice, n - done);
        // Interleaves the planes: channel ch of colour i lands at i * inChannels + ch, so for CMYK
        // the yellow of colour 2 is byte 10.
        for (size_t i = 0; i < count; ++i)
            for (int ch = 0; ch < inChannels; ++ch)
                inBuffer[i * inChannels + ch] = in[ch][done + i];
        if (transform) {
            transform->convert(inBuffer, outBuffer, count);
        } else {
            // These values borrow the stack buffers, so they must never get a ValueGuard or a
            // freeData call.
            ACMSColorValue a{inFormat, static_cast<uint32_t>(count), inBuffer};
            ACMSColorValue b{outFormat, static_cast<uint32_t>(count), outBuffer};
            if (match(src, dst, a, b, intent, flags) < 0)
                return false;
        }
        for (size_t i = 0; i < count; ++i)
            for (int ch = 0; ch < outChannels; ++ch)
                out[ch][done + i] = outBuffer[i * outChannels + ch];
    }
    return true;
}

void setIf(uint8_t* target, uint8_t value)
{
    if (target)
        *target = value;
}

} // namespace

int AColorMgr::getChannelCount(int format)
{
    // Only the low byte selects the layout, so 0x0102 counts as format 2 and has four channels. A
    // format that is not listed counts as one channel, and newValue sizes its buffer accordingly;
    // a new multi-channel format must therefore be added here first.
    switch (format & 0xFF) {
    case 1:
    case 4:
        return 3;
    case 2:
    case 33:
        return 4;
    case 28:
    case 29:
    case 43:
        return 6;
    default:
        return 1;
    }
}

// ---------------------------------------------------------------- settings

AColorMgr::SettingsKey AColorMgr::settingsKey()
{
    // Joins the address of the settings in use with the class-wide change count. A switch to
    // settings held elsewhere alters the address even when the count stands still.
    return SettingsKey{&currentSettings(), ACMSManager::changeCount()};
}

// Despite "Default" in their names, this getter and those below give the value of the settings in
// use, which can be the active document's own.
int AColorMgr::getDefaultCMSFlag()
{
    return currentSettings().getColorManagementOnOff();
}
int AColorMgr::getDefaultSimulatePrinterFlag()
{
    return currentSettings().getDisplaySimulatedPrinterColor();
}
int AColorMgr::getDefaultSimulateSeparationFlag()
{
    return currentSettings().getSimulateWhichPrinter();
}
int AColorMgr::getCompositeSimulateSeparationFlag()
{
    return currentSettings().getCompositeSimulatesSeparations();
}
int AColorMgr::getDefaultPreserveWhitePointFlag()
{
    return currentSettings().getSimulationPreservesWhitePoint();
}
int AColorMgr::getDefaultRenderingIntentVector()
{
    return currentSettings().getRenderingIntentVector();
}
void AColorMgr::getDefaultInputProfile(AString& name)
{
    name = currentSettings().getRGBProfile();
}
void AColorMgr::getDefaultCMYKInputProfile(AString& name)
{
    name = currentSettings().getCMYKProfile();
}
void AColorMgr::getDefaultGrayscaleInputProfile(AString& name)
{
    name = currentSettings().getGrayscaleProfile();
}
void AColorMgr::getDefaultMonitorProfile(AString& name)
{
    name = currentSettings().getMonitorProfile();
}

// ---------------------------------------------------------------- profile paths

int AColorMgr::getFullRGBICCProfilePath(const AString& name, AFilePath*& out)
{
    // Cleared before the name is tested, so the caller can take over the pointer whatever the
    // answer. The path is only put together, not checked: a result of 1 does not mean that the
    // file exists.
    out = nullptr;
    return name.IsEmpty() ? 0 : handOut(joined(appSettings().getRGBProfileFolder(), name), out);
}

// Like the RGB and grayscale getters, looks in the application's folder even when a document with
// its own settings is active; the monitor and printer getters use the folder of the settings in
// use.
int AColorMgr::getFullCMYKICCProfilePath(const AString& name, AFilePath*& out)
{
    out = nullptr;
    return name.IsEmpty() ? 0 : handOut(joined(appSettings().getCMYKProfileFolder(), name), out);
}

int AColorMgr::getFullGrayscaleICCProfilePath(const AString& name, AFilePath*& out)
{
    out = nullptr;
    return name.IsEmpty() ? 0 : handOut(joined(appSettings().getGrayscaleProfileFolder(), name), out);
}

int AColorMgr::getFullMonitorProfilePath(const AString& name, AFilePath*& out)
{
    out = nullptr;
    if (name.IsEmpty())
        return 0;
    // Tries the monitor folder first and the RGB folder second. When neither has the file, the
    // monitor folder path is still handed out with a result of 1.
    PathPtr path = joined(currentSettings().getMonitorProfileFolder(), name);
    if (!path->exists()) {
        // Monitor profiles are installed with the RGB profiles unless a monitor folder of its
        // own holds them.
        PathPtr rgb = joined(appSettings().getRGBProfileFolder(), name);
        if (rgb->exists())
            path = std::move(rgb);
    }
    return handOut(std::move(path), out);
}

int AColorMgr::getFullPrinterProfilePath(const AString& name, AFilePath*& out)
{
    out = nullptr;
    return name.IsEmpty() ? 0 : handOut(joined(currentSettings().getPrinterProfileFolder(), name), out);
}

int AColorMgr::getFullICCProfilePath(const AString& name, AFilePath& out)
{
    // The path is written even when the answer is 0, so the return value alone tells whether the
    // profile is there. An empty name gives 0 without a look at the disk.
    out = *joined(appSettings().getDefaultColorProfileFolder(), name);
    return !name.IsEmpty() && ProfileExists(appSettings().getDefaultColorProfileFolder(), name) ? 1 : 0;
}

// ---------------------------------------------------------------- HSV

int AColorMgr::HSV2RGB(unsigned short h, uint8_t s, uint8_t v, uint8_t* r, uint8_t* g, uint8_t* b)
{
    // Saturation and value are percentages; anything above 100 is treated as 100.
    const double S = std::min<int>(s, 100) * 0.01;
    const double V = std::min<int>(v, 100) * 0.01;
    double rgb[3];
    // In whole percentages only s = 0 gets here. Greys are cut down rather than rounded, so v = 50
    // gives 127, while the coloured branch turns the same level into 128.
    if (std::fabs(S) < 0.01) {
        rgb[0] = rgb[1] = rgb[2] = std::floor(V * 255);
    } else {
        // Splits the hue circle into six sectors of 60 degrees: i is the sector and f the position
        // inside it. For h = 120, s = 100, v = 50, i is 2, f, p and t are 0 and V is 0.5, which
        // gives (0, 128, 0). The modulo makes 360 the same as 0.
        const double H = (h % 360) / 60.0;
        const int i = static_cast<int>(std::floor(H));
        const double f = H - i;
        const double p = V * (1 - S);
        const double q = V * (1 - f * S);
        const double t = V * (1 - (1 - f) * S);
        switch (i) {
        case 0:
            rgb[0] = V, rgb[1] = t, rgb[2] = p;
            break;
        case 1:
            rgb[0] = q, rgb[1] = V, rgb[2] = p;
            break;
        case 2:
            rgb[0] = p, rgb[1] = V, rgb[2] = t;
            break;
        case 3:
            rgb[0] = p, rgb[1] = q, rgb[2] = V;
            break;
        case 4:
            rgb[0] = t, rgb[1] = p, rgb[2] = V;
            break;
        // Sector 5, the only one left because the hue is below 360.
        default:
            rgb[0] = V, rgb[1] = p, rgb[2] = q;
            break;
        }
        for (double& c : rgb)
            c = std::floor(c * 255 + 0.5);
    }
    setIf(r, static_cast<uint8_t>(rgb[0]));
    setIf(g, static_cast<uint8_t>(rgb[1]));
    setIf(b, static_cast<uint8_t>(rgb[2]));
    return 1;
}

// Gives the hue in degrees and the other two as percentages, each rounded to the nearest whole
// number; null outputs are skipped. (255, 128, 0) has delta 1 and hue 0.502 * 60 = 30.1, so the
// result is 30, 100, 100.
int AColorMgr::RGB2HSV(uint8_t r, uint8_t g, uint8_t b, unsigned short* h, uint8_t* s, uint8_t* v)
{
    // The hue formula follows the channel that is the largest (exactly), so near-ties keep
    // their true hue.
    const double R = r * 0.00392156862745098, G = g * 0.00392156862745098, B = b * 0.00392156862745098;
    const double max = std::max({R, G, B});
    const double min = std::min({R, G, B});
    const double delta = max - min;
    // Guards the division: a colour whose largest channel is 2 or less (2 / 255 = 0.008) counts as
    // black and gets saturation 0.
    const double S = std::fabs(max) >= 0.01 ? delta / max : 0.0;
    double hue = 0.0;
    // Greys keep hue 0. The test also keeps delta = 0 out of the divisions below.
    if (std::fabs(S) >= 0.01) {
        if (r >= g && r >= b)
            hue = (G - B) / delta;
        else if (g >= b)
            hue = (B - R) / delta + 2;
        else
            hue = (R - G) / delta + 4;
        hue *= 60;
        // Only the red case can go negative, when blue exceeds green.
        if (hue < 0)
            hue += 360;
    }
    // Rounding can yield 360 instead of 0: (255, 0, 1) has a hue of about 359.8. HSV2RGB accepts
    // that through its modulo.
    if (h)
        *h = static_cast<unsigned short>(std::floor(hue + 0.5));
    setIf(s, static_cast<uint8_t>(std::floor(S * 100 + 0.5)));
    setIf(v, static_cast<uint8_t>(std::floor(max * 100 + 0.5)));
    return 1;
}

// ---------------------------------------------------------------- conversions

int AColorMgr::icmDummyConvert(const ACMSColorValue* src, ACMSColorValue* dst)
{
    // Converts without profiles or flags. The caller sets dst->format beforehand, as it decides
    // the size of the new buffer. src and dst must be different values, because dst's old buffer
    // is freed before src is read.
    if (!src || !dst || !src->data || src->count == 0)
        return 0;
    dst->freeData();
    dst->count = src->count;
    dst->data = new uint8_t[size_t(src->count) * getChannelCount(dst->format)]();
    return Q27_CVMatchColors(nullptr, nullptr, nullptr, nullptr, src, dst, 0, 0, 0) >= 0 ? 1 : 0;
}

// Converts one colour between the CMYK and RGB input profiles of the settings, whereas the plane
// version below targets the monitor profile. Null outputs are skipped, and failure sets the others
// to 0.
int AColorMgr::icmBatchCMYK2RGB(uint8_t c, uint8_t m, uint8_t y, uint8_t k, uint8_t* r, uint8_t* g,
                                uint8_t* b, int)
{
    ACMSColorValue in = newValue(kQ27FormatCMYK, 1);
    ACMSColorValue out = newValue(kQ27FormatRGB, 1);
    ValueGuard guard{{&in, &out}};
    in.data[0] = c, in.data[1] = m, in.data[2] = y, in.data[3] = k;
    long result;
    if (getDefaultCMSFlag()) {
        AString cmyk, rgb;
        getDefaultCMYKInputProfile(cmyk);
        getDefaultInputProfile(rgb);
        PathPtr src = takePath(&getFullCMYKICCProfilePath, cmyk);
        PathPtr dst = takePath(&getFullRGBICCProfilePath, rgb);
        result = match(src.get(), dst.get(), in, out, getDefaultRenderingIntentVector(), kQ27ColorManage);
    } else {
        // icmDummyConvert replaces out's buffer; the guard frees the new one because it looks at
        // out.data only on leaving. The 1 or 0 answer is mapped to the engine's convention, where
        // a negative result means failure.
        result = icmDummyConvert(&in, &out) ? 0 : -1;
    }
    if (result < 0) {
        setIf(r, 0), setIf(g, 0), setIf(b, 0);
        return 0;
    }
    setIf(r, out.data[0]), setIf(g, out.data[1]), setIf(b, out.data[2]);
    return 1;
}

// The mirror of the single-colour CMYK2RGB: the same two profiles with source and destination
// swapped, and the same unmanaged path when the switch is off.
int AColorMgr::icmBatchRGB2CMYK(uint8_t r, uint8_t g, uint8_t b, uint8_t* c, uint8_t* m, uint8_t* y,
                                uint8_t* k, int)
{
    ACMSColorValue in = newValue(kQ27FormatRGB, 1);
    ACMSColorValue out = newValue(kQ27FormatCMYK, 1);
    ValueGuard guard{{&in, &out}};
    in.data[0] = r, in.data[1] = g, in.data[2] = b;
    long result;
    if (getDefaultCMSFlag()) {
        AString rgb, cmyk;
        getDefaultInputProfile(rgb);
        getDefaultCMYKInputProfile(cmyk);
        PathPtr src = takePath(&getFullRGBICCProfilePath, rgb);
        PathPtr dst = takePath(&getFullCMYKICCProfilePath, cmyk);
        result = match(src.get(), dst.get(), in, out, getDefaultRenderingIntentVector(), kQ27ColorManage);
    } else {
        result = icmDummyConvert(&in, &out) ? 0 : -1;
    }
    if (result < 0) {
        setIf(c, 0), setIf(m, 0), setIf(y, 0), setIf(k, 0);
        return 0;
    }
    setIf(c, out.data[0]), setIf(m, out.data[1]), setIf(y, out.data[2]), setIf(k, out.data[3]);
    return 1;
}

int AColorMgr::icmBatchCMYK2RGB(const uint8_t* c, const uint8_t* m, const uint8_t* y, const uint8_t* k,
                                uint8_t* r, uint8_t* g, uint8_t* b, int n)
{
    // Unlike in the single-colour version, every plane is required here, since convertPlanes reads
    // and writes them without null checks.
    if (n <= 0 || !c || !m || !y || !k || !r || !g || !b)
        return 0;
    AString cmyk;
    getDefaultCMYKInputProfile(cmyk);
    PathPtr src = takePath(&getFullCMYKICCProfilePath, cmyk);
    PathPtr dst = monitorPath();
    const uint8_t* in[] = {c, m, y, k};
    uint8_t* out[] = {r, g, b};
    // With the switch off the flags are 0, which sends convertPlanes through match slice by slice
    // instead of through a transform.
    if (!convertPlanes(src.get(), dst.get(), kQ27FormatCMYK, kQ27FormatRGB, getDefaultRenderingIntentVector(),
                       getDefaultCMSFlag() ? static_cast<unsigned long>(kQ27ColorManage) : 0ul, in, 4, out, 3,
                       size_t(n))) {
        *r = *g = *b = 0;
        return 0;
    }
    return 1;
}

int AColorMgr::icmBatchRGB2CMYK(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* c, uint8_t* m,
                                uint8_t* y, uint8_t* k, int n)
{
    if (n <= 0 || !r || !g || !b || !c || !m || !y || !k)
        return 0;
    AString cmyk;
    getDefaultCMYKInputProfile(cmyk);
    // The RGB side is taken to be screen colour, so the monitor profile is the source here, as it
    // is the destination in the reverse direction.
    PathPtr src = monitorPath();
    PathPtr dst = takePath(&getFullCMYKICCProfilePath, cmyk);
    const uint8_t* in[] = {r, g, b};
    uint8_t* out[] = {c, m, y, k};
    if (!convertPlanes(src.get(), dst.get(), kQ27FormatRGB, kQ27FormatCMYK, getDefaultRenderingIntentVector(),
                       getDefaultCMSFlag() ? static_cast<unsigned long>(kQ27ColorManage) : 0ul, in, 3, out, 4,
                       size_t(n))) {
        *c = *m = *y = *k = 0;
        return 0;
    }
    return 1;
}

int AColorMgr::icmBatchRGB2LAB(uint8_t r, uint8_t g, uint8_t b, uint8_t* L, uint8_t* a, uint8_t* bb)
{
    ACMSColorValue in = newValue(kQ27FormatRGB, 1);
    ACMSColorValue out = newValue(kQ27FormatLab, 1);
    ValueGuard guard{{&in, &out}};
    in.data[0] = r, in.data[1] = g, in.data[2] = b;
    PathPtr src = monitorPath();
    // Uses management and intent 1 whatever the settings say. The null destination goes with the
    // Lab format, which has no profile file here. On failure the outputs stay untouched, unlike in
    // the CMYK conversions.
    if (match(src.get(), nullptr, in, out, 1, kQ27ColorManage) < 0)
        return 0;
    setIf(L, out.data[0]), setIf(a, out.data[1]), setIf(bb, out.data[2]);
    return 1;
}

int AColorMgr::icmBatchLAB2RGB(const uint8_t* L, const uint8_t* a, const uint8_t* bb, uint8_t* r, uint8_t* g,
                               uint8_t* b, int n)
{
    if (n <= 0 || !L || !a || !bb || !r || !g || !b)
        return 0;
    PathPtr dst = monitorPath();
    const uint8_t* in[] = {L, a, bb};
    uint8_t* out[] = {r, g, b};
    // Lab values are always colour managed here, even when the settings switch management off;
    // only the intent follows the settings.
    if (!convertPlanes(nullptr, dst.get(), kQ27FormatLab, kQ27FormatRGB, getDefaultRenderingIntentVector(),
                       kQ27ColorManage, in, 3, out, 3, size_t(n))) {
        *r = *g = *b = 0;
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------- colour items

int AColorMgr::icmGetRenderingIntentFromItem(const AColorItem* item)
{
    // -1 stands for "no choice of its own", from a missing item or from one without a stored
    // intent in 0..4, and is replaced by the intent of the settings in use.
    const int intent = item ? item->getRenderingIntent() : -1;
    return intent == -1 ? getDefaultRenderingIntentVector() : intent;
}

int AColorMgr::icmGetInputProfileFromItem(const AColorItem* item, AFilePath*& out)
{
    out = nullptr;
    if (!item)
        return 0;
    // The category picks both the default name and the folder. A name set on the item wins; the
    // defaults only fill an empty one. Category 0 has no default, so a Lab or XYZ item without a
    // profile name ends with a null path and 0.
    const int category = item->getInputProfileCategory();
    AString name = item->getInputProfile();
    if (name.IsEmpty()) {
        switch (category) {
        case 1:
            getDefaultMonitorProfile(name);
            break;
        case 2:
            name = currentSettings().getCompositePrinterProfile();
            break;
        case 3:
            getDefaultGrayscaleInputProfile(name);
            break;
        default:
            break;
        }
    }
    switch (category) {
    case 0:
    case 1:
        return getFullMonitorProfilePath(name, out);
    // Category 2 profiles are sought in the printer folder, which suits the composite printer
    // default set above.
    case 2:
        return getFullPrinterProfilePath(name, out);
    case 3:
        return getFullGrayscaleICCProfilePath(name, out);
    default:
        return 0;
    }
}

// Converts the item's own channels into out. The caller must supply out with format, count and
// buffer set, as nothing is allocated for it here.
int AColorMgr::icmGetOutputColor(const AColorItem* item, ACMSColorValue& out, const AString* outputProfile)
{
    if (!item || !out.data || out.count == 0)
        return 0;
    ACMSColorValue value;
    ValueGuard guard{{&value}};
    if (!item->getColorValues(value) || !value.data)
        return 0;
    // Both the settings and the item must have management on; either one can switch it off.
    const int on = getDefaultCMSFlag() && item->isColorManagementOn();
    const int simulate = getDefaultSimulatePrinterFlag();
    unsigned long flags = static_cast<unsigned long>(currentFlags(on));
    const int intent = icmGetRenderingIntentFromItem(item);
    PathPtr src, dst, separations, composite;
    // Printer simulation needs the profiles even when management is off. With neither, all four
    // paths stay null and the engine gets the plain conversion.
    if (on || simulate) {
        AFilePath* raw = nullptr;
        icmGetInputProfileFromItem(item, raw);
        src.reset(raw);
        if (outputProfile)
            dst = takePath(&getFullMonitorProfilePath, *outputProfile);
        const ACMSManager& settings = currentSettings();
        separations = takePath(&getFullPrinterProfilePath, settings.getSeparationsPrinterProfile());
        composite = takePath(&getFullPrinterProfilePath, settings.getCompositePrinterProfile());
        flags |= kQ27SimulationProfiles;
    }
    return Q27_CVMatchColors(src.get(), dst.get(), separations.get(), composite.get(), &value, &out, intent,
                             flags, 0) >= 0
               ? 1
               : 0;
}

// Gives the screen colour as RGB. The requested profile counts only if management or simulation is
// on and the file is in the monitor or RGB folder, the two places getFullMonitorProfilePath
// searches; otherwise the monitor profile of the settings is used. Failure gives a default AColor.
AColor AColorMgr::icmGetOutputColor(const AColorItem* item, const AString* outputProfile)
{
    AString name;
    if (outputProfile && (getDefaultCMSFlag() || getDefaultSimulatePrinterFlag()) &&
        (ProfileExists(currentSettings().getMonitorProfileFolder(), *outputProfile) ||
         ProfileExists(appSettings().getRGBProfileFolder(), *outputProfile)))
        name = *outputProfile;
    else
        getDefaultMonitorProfile(name);
    ACMSColorValue rgb = newValue(kQ27FormatRGB, 1);
    ValueGuard guard{{&rgb}};
    if (!icmGetOutputColor(item, rgb, &name))
        return AColor();
    return AColor(rgb.data[0], rgb.data[1], rgb.data[2]);
}

// Converts colours supplied by the caller as if they belonged to the item: the item contributes
// its input profile, intent and management switch, while its own channels are not read. The target
// is always the monitor profile.
int AColorMgr::icmBatchGetOutputColor(const ACMSColorValue* src, ACMSColorValue* dst, const AColorItem* item)
{
    if (!src || !dst || !item)
        return 0;
    const int on = getDefaultCMSFlag() && item->isColorManagementOn();
    unsigned long flags = static_cast<unsigned long>(currentFlags(on));
    PathPtr input, monitor, separations, composite;
    if (on || getDefaultSimulatePrinterFlag()) {
        AFilePath* raw = nullptr;
        icmGetInputProfileFromItem(item, raw);
        input.reset(raw);
        monitor = monitorPath();
        const ACMSManager& settings = currentSettings();
        separations = takePath(&getFullPrinterProfilePath, settings.getSeparationsPrinterProfile());
        composite = takePath(&getFullPrinterProfilePath, settings.getCompositePrinterProfile());
        flags |= kQ27SimulationProfiles;
    }
    return Q27_CVMatchColors(input.get(), monitor.get(), separations.get(), composite.get(), src, dst,
                             icmGetRenderingIntentFromItem(item), flags, 0) >= 0
               ? 1
               : 0;
}

// The inverse of icmGetOutputColor: takes an RGB colour seen through the given profile, or the
// monitor's, and stores it in the item's own channels. If the conversion fails the item is
// unchanged.
int AColorMgr::icmSetInputColor(AColorItem* item, const AColor& color, const AString* profile)
{
    if (!item)
        return 0;
    ACMSColorValue current;
    ValueGuard currentGuard{{&current}};
    if (!item->getColorValues(current) || !current.data) {
        // The base item has no channels of its own: it keeps the colour as it is.
        item->setColor(color);
        return 1;
    }
    AString sourceName;
    if (profile)
        sourceName = *profile;
    else
        getDefaultMonitorProfile(sourceName);
    PathPtr src = takePath(&getFullMonitorProfilePath, sourceName);
    AFilePath* raw = nullptr;
    icmGetInputProfileFromItem(item, raw);
    PathPtr dst(raw);
    ACMSColorValue in = newValue(kQ27FormatRGB, 1);
    // The item's present channels were fetched only to learn its format, so a CMYK item receives
    // four channels here.
    ACMSColorValue out = newValue(current.format, 1);
    ValueGuard guard{{&in, &out}};
    in.data[0] = color.getRed(), in.data[1] = color.getGreen(), in.data[2] = color.getBlue();
    if (match(src.get(), dst.get(), in, out, 1, kQ27ColorManage) < 0)
        return 0;
    // The guard frees out on return, so setColorValues must copy the channels and not keep the
    // pointer.
    item->setColorValues(out);
    return 1;
}

// Carries a colour from one kind of item to another, each side with its own input profile, under
// the intent of the source item. Both items need channels; the target's are read only for their
// format, and they change only on success.
int AColorMgr::icmConvertColorItem(const AColorItem* from, AColorItem* to)
{
    if (!from || !to)
        return 0;
    ACMSColorValue in, target;
    ValueGuard guard{{&in, &target}};
    if (!from->getColorValues(in) || !in.data || !to->getColorValues(target) || !target.data)
        return 0;
    ACMSColorValue out = newValue(target.format, 1);
    ValueGuard outGuard{{&out}};
    AFilePath *rawSrc = nullptr, *rawDst = nullptr;
    icmGetInputProfileFromItem(from, rawSrc);
    PathPtr src(rawSrc);
    icmGetInputProfileFromItem(to, rawDst);
    PathPtr dst(rawDst);
    if (match(src.get(), dst.get(), in, out, icmGetRenderingIntentFromItem(from),
              kQ27ItemToItem | kQ27ColorManage) < 0)
        return 0;
    to->setColorValues(out);
    return 1;
}

int AColorMgr::icmGetLabValues(const AColorItem* item, ACMSColorValue& out)
{
    if (!item)
        return 0;
    ACMSColorValue value;
    ValueGuard guard{{&value}};
    if (!item->getColorValues(value) || !value.data)
        return 0;
    AFilePath* raw = nullptr;
    icmGetInputProfileFromItem(item, raw);
    PathPtr src(raw);
    // Has no guard because the buffer passes to the caller on success, which is why the failure
    // branch frees it by hand.
    ACMSColorValue lab = newValue(kQ27FormatLab, 1);
    if (match(src.get(), nullptr, value, lab, icmGetRenderingIntentFromItem(item), kQ27ColorManage) < 0) {
        lab.freeData();
        return 0;
    }
    // Frees the caller's old buffer before taking over the new one, so out must come in either
    // empty or owning its data. When the function returns 0, out is as it was.
    out.freeData();
    out = lab;
    return 1;
}

// ---------------------------------------------------------------- gamut

int AColorMgr::icmBatchGamutCorrection(AColorItem* item, ACMSColorValue& out)
{
    // 1 means "nothing to correct" and is also the answer when the test cannot be made, so 0 is
    // the only result that reports a corrected colour.
    if (!item)
        return 1;
    ACMSColorValue value;
    ValueGuard guard{{&value}};
    if (!item->getColorValues(value) || !value.data)
        return 1;
    AFilePath* raw = nullptr;
    icmGetInputProfileFromItem(item, raw);
    PathPtr input(raw);
    PathPtr gamut = compositePrinterPath();
    // Not guarded: ownership moves to out below, whatever the answer, and the caller must free it
    // even when the result is 1.
    ACMSColorValue projected = newValue(value.format, 1);
    ACMSColorValue flag = newValue(kQ27FormatGamutFlag, 1);
    ValueGuard flagGuard{{&flag}};
    // The input profile serves as both source and destination, so the projected colour stays in
    // the item's own channels; the third profile sets the gamut to fit into.
    const long result = Q27_CVProjectOntoGamut(input.get(), input.get(), gamut.get(), &value, &projected,
                                               &flag, icmGetRenderingIntentFromItem(item), 0);
    out.freeData();
    out = projected;
    return result >= 0 && flag.data[0] == 1 ? 0 : 1;
}

// Tests against the CMYK input profile, not the composite printer used by the overload above. Mode
// 0 works on the item's screen colour and answers through color, leaving out alone; other modes
// work on the item's channels and answer through out, leaving color alone.
int AColorMgr::icmBatchGamutCorrection(AColorItem* item, AColor& color, ACMSColorValue& out, int mode)
{
    if (!item)
        return 1;
    AString cmykName;
    getDefaultCMYKInputProfile(cmykName);
    PathPtr cmyk = takePath(&getFullCMYKICCProfilePath, cmykName);
    ACMSColorValue flag = newValue(kQ27FormatGamutFlag, 1);
    ValueGuard flagGuard{{&flag}};
    if (mode == 0) {
        PathPtr monitor = monitorPath();
        const AColor screen = item->getOutputColor(nullptr);
        ACMSColorValue in = newValue(kQ27FormatRGB, 1);
        ACMSColorValue projected = newValue(kQ27FormatRGB, 1);
        ValueGuard guard{{&in, &projected}};
        in.data[0] = screen.getRed(), in.data[1] = screen.getGreen(), in.data[2] = screen.getBlue();
        // Set before the test, so color holds the uncorrected screen colour when the answer is 1.
        color = screen;
        if (Q27_CVProjectOntoGamut(monitor.get(), monitor.get(), cmyk.get(), &in, &projected, &flag, 1, 0) >=
                0 &&
            flag.data[0] == 1) {
            color = AColor(projected.data[0], projected.data[1], projected.data[2]);
            return 0;
        }
        return 1;
    }
    ACMSColorValue value;
    ValueGuard guard{{&value}};
    if (!item->getColorValues(value) || !value.data)
        return 1;
    PathPtr input;
    // Category 0 items are projected with a null input profile, even if one is named on the item.
    if (item->getInputProfileCategory() != 0) {
        AFilePath* raw = nullptr;
        icmGetInputProfileFromItem(item, raw);
        input.reset(raw);
    }
    ACMSColorValue projected = newValue(value.format, 1);
    const long result = Q27_CVProjectOntoGamut(input.get(), input.get(), cmyk.get(), &value, &projected,
                                               &flag, icmGetRenderingIntentFromItem(item), 0);
    // From here on out is replaced whether or not the colour was outside the gamut; the early
    // returns above leave it alone.
    out.freeData();
    out = projected;
    return result >= 0 && flag.data[0] == 1 ? 0 : 1;
}

int AColorMgr::icmBatchGamutCorrection(uint8_t r, uint8_t g, uint8_t b, uint8_t* ro, uint8_t* go, uint8_t* bo)
{
    PathPtr monitor = monitorPath();
    PathPtr gamut = compositePrinterPath();
    ACMSColorValue in = newValue(kQ27FormatRGB, 1);
    ACMSColorValue projected = newValue(kQ27FormatRGB, 1);
    ACMSColorValue flag = newValue(kQ27FormatGamutFlag, 1);
    ValueGuard guard{{&in, &projected, &flag}};
    in.data[0] = r, in.data[1] = g, in.data[2] = b;
    // The outputs are written only when the colour had to be corrected. On 1 they keep their old
    // contents, so the caller goes on with its own r, g and b.
    if (Q27_CVProjectOntoGamut(monitor.get(), monitor.get(), gamut.get(), &in, &projected, &flag, 1, 0) < 0 ||
        flag.data[0] != 1)
        return 1;
    setIf(ro, projected.data[0]), setIf(go, projected.data[1]), setIf(bo, projected.data[2]);
    return 0;
}

// ---------------------------------------------------------------- intent names

void AColorMgr::initICCStringList()
{
    if (s_intentNamesLoaded)
        return;
    AStringTable::loadString(IDS_INTENT_DEFAULT, s_intentNames[5]);
    // Relies on the five string ids following one another from IDS_INTENT_PERCEPTUAL in the order
    // of the intent values: id + 3 must be the name of intent 3.
    for (int i = 0; i < 5; ++i)
        AStringTable::loadString(IDS_INTENT_PERCEPTUAL + i, s_intentNames[i]);
    s_intentNamesLoaded = true;
}

void AColorMgr::getRenderingIntentStringFromConstant(int intent, AString& out)
{
    initICCStringList();
    // Any value outside 0..4, such as -1 or 7, is shown as the default.
    out = s_intentNames[intent >= 0 && intent <= 4 ? intent : 5];
}

int AColorMgr::getRenderingIntentConstantFromString(const AString& name)
{
    if (name.IsEmpty())
        return -1;
    initICCStringList();
    // Compares with the loaded, possibly translated, names. The default's name in slot 5 is not
    // searched and so yields -1, the value that getRenderingIntentStringFromConstant turns back
    // into that name.
    for (int i = 0; i < 5; ++i)
        if (name == s_intentNames[i])
            return i;
    return -1;
}

// One flag and one substitute name for each of the three profile categories. While a flag is set,
// doCheckNReplaceProfile reuses the name without asking; the name may be empty, meaning that the
// profile is dropped.
int AColorMgr::m_bApplyRGBICCReplaceFlag = 0;
AString AColorMgr::m_szSubstRGBICCProfile;
int AColorMgr::m_bApplyCMYKICCReplaceFlag = 0;
AString AColorMgr::m_szSubstCMYKICCProfile;
int AColorMgr::m_bApplyGrayscaleICCReplaceFlag = 0;
AString AColorMgr::m_szSubstGrayscaleICCProfile;

namespace
{

AColorMgr::ASubstDialogFn s_substDialog = nullptr;

// A name that stays inside the profile folder: no separator of either kind, not "." or "..",
// no control characters.
bool isPlainFileName(const AString& name)
{
    // The name gets appended to a folder path, so "sub/a.icc" and ".." are refused, while
    // "..a.icc" passes as an ordinary name.
    const std::string text = name.c_str();
    if (text.empty() || text == "." || text == "..")
        return false;
    // The bytes must be read as unsigned: where char is signed, the bytes of a UTF-8 letter would
    // be negative and fail the control character test.
    for (unsigned char c : text)
        if (c == '/' || c == '\\' || c < 0x20)
            return false;
    return true;
}

// The installed profile: a regular file (a folder, a FIFO or a device never counts).
bool isInstalledProfile(const AFilePath& path)
{
    struct stat info {
    };
    // stat follows symbolic links, so a link to a regular file counts as installed. A failed call
    // counts as not installed.
    return ::stat(path.hostPath().c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

void AColorMgr::setSubstDialog(ASubstDialogFn dialog)
{
    s_substDialog = dialog;
}

void AColorMgr::resetSubstituteAll()
{
    // The substitute names can stay, as they are not read while the flags are 0 and the next
    // answer overwrites them.
    m_bApplyRGBICCReplaceFlag = 0;
    m_bApplyCMYKICCReplaceFlag = 0;
    m_bApplyGrayscaleICCReplaceFlag = 0;
}

// Checks that the named profile is installed and otherwise changes profileName in place. The order
// is the installed file, then a remembered answer, then the dialog. The result is always 1, so
// callers have to look at the name, which may come back empty.
int AColorMgr::doCheckNReplaceProfile(const AColorItem* item, AString& profileName)
{
    int (*resolve)(const AString&, AFilePath*&) = nullptr;
    int* applyToAll = nullptr;
    AString* substitute = nullptr;
    // Picks the folder lookup, flag and remembered name that belong together, so an answer given
    // for a CMYK profile never applies to an RGB one. A null item is treated as category 0.
    switch (item ? item->getInputProfileCategory() : 0) {
    case 1:
        resolve = &getFullRGBICCProfilePath;
        applyToAll = &m_bApplyRGBICCReplaceFlag;
        substitute = &m_szSubstRGBICCProfile;
        break;
    case 2:
        resolve = &getFullCMYKICCProfilePath;
        applyToAll = &m_bApplyCMYKICCReplaceFlag;
        substitute = &m_szSubstCMYKICCProfile;
        break;
    case 3:
        resolve = &getFullGrayscaleICCProfilePath;
        applyToAll = &m_bApplyGrayscaleICCReplaceFlag;
        substitute = &m_szSubstGrayscaleICCProfile;
        break;
    default:
        // These categories have no profile folder to check, so the name is cleared.
        profileName.Empty();
        return 1;
    }
    // The name is tested before any path is built from it. An empty name fails as well and goes on
    // to the substitute or the dialog.
    if (isPlainFileName(profileName)) {
        PathPtr path = takePath(resolve, profileName);
        if (path && isInstalledProfile(*path))
            return 1;
    }
    if (*applyToAll) {
        profileName = *substitute;
        return 1;
    }
    // Without a dialog set, the answer keeps its initial values and is handled just like a given
    // one.
    ASubstAnswer answer;
    if (s_substDialog)
        s_substDialog(item, profileName, answer);
    *applyToAll = answer.applyToAll ? 1 : 0;
    if (answer.choice == 1) {
        profileName = answer.selectedProfile;
        *substitute = answer.selectedProfile;
    } else {
        // Any other choice drops the profile. Emptying the substitute too means that, with "apply
        // to all" set, later missing profiles of this category are dropped without a question.
        profileName.Empty();
        substitute->Empty();
    }
    return 1;
}
