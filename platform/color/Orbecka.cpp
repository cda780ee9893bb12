/*
 * Converts arrays of colours between formats and profiles, and answers simple questions about
 * profile files. The two matching calls check their values, describe the wanted conversion in an
 * AColorTransformSpec and let AColorEngine supply the transform that does the work; the plain
 * route does RGB, CMYK and grey with integer arithmetic instead. Proof profiles in the spec serve
 * both printer simulation and the gamut test. The flag and intent helpers translate the caller's
 * settings into the numbers these calls use, and the profile checks open a profile just long
 * enough to read it.
 */
#include "color/Orbecka.h"

#include "color/AColorEngine.h"

#include <lcms2.h>

#include <algorithm>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace
{

// Colours farther than this (CIE 1976 delta E) from their own trip through a printer's gamut lie
// outside that gamut. The trip through 8-bit device values costs in-gamut colours about one unit.
constexpr double kGamutTolerance = 3.0;

// Only the low byte selects the format; higher bits are ignored wherever a format is compared or
// sized.
int formatCode(const ACMSColorValue& value)
{
    return value.format & 0xFF;
}

// A byte size of zero from vxColorFormatBytes rejects a format code. For an output value, atLeast
// is the input's count, so the conversion cannot run past the count the output declares.
bool validValue(const ACMSColorValue* value, uint32_t atLeast)
{
    return value && value->data && value->count >= atLeast && value->count > 0 &&
           vxColorFormatBytes(formatCode(*value)) > 0;
}

// Turns the null pointer that callers may pass for a profile into an empty path, the form in which
// the spec carries "no profile".
AFilePath pathOf(const AFilePath* path)
{
    return path ? *path : AFilePath();
}

bool isDeviceFormat(int format)
{
    return format == kQ27FormatRGB || format == kQ27FormatCMYK || format == kQ27FormatGray;
}

void rgbFromDevice(int format, const uint8_t* p, uint8_t rgb[3])
{
    switch (format) {
    case kQ27FormatCMYK:
        // Ink and black add up and are capped at 255: cyan 200 with black 100 gives red 0. Without
        // the cap the result would be -45 and wrap to 211 in a byte.
        for (int i = 0; i < 3; ++i)
            rgb[i] = static_cast<uint8_t>(255 - std::min(255, p[i] + p[3]));
        break;
    case kQ27FormatGray:
        rgb[0] = rgb[1] = rgb[2] = p[0];
        break;
    default:
        std::copy(p, p + 3, rgb);
        break;
    }
}

void deviceFromRGB(int format, const uint8_t rgb[3], uint8_t* p)
{
    switch (format) {
    case kQ27FormatCMYK: {
        // Black takes the whole common part of the three inks, so at least one of them ends at 0.
        // RGB 200, 100, 50 gives K 55 and CMY 0, 100, 150, and rgbFromDevice turns that back into
        // 200, 100, 50.
        const uint8_t k = static_cast<uint8_t>(255 - std::max({rgb[0], rgb[1], rgb[2]}));
        for (int i = 0; i < 3; ++i)
            p[i] = static_cast<uint8_t>(255 - rgb[i] - k);
        p[3] = k;
        break;
    }
    case kQ27FormatGray:
        // The weights add up to 100, so white stays exactly 255; the division drops fractions.
        p[0] = static_cast<uint8_t>((rgb[0] * 30 + rgb[1] * 59 + rgb[2] * 11) / 100);
        break;
    default:
        std::copy(rgb, rgb + 3, p);
        break;
    }
}

// Conversion through the built-in profiles (the plain conversion of Lab and XYZ).
bool builtinConvert(int inFormat, int outFormat, const void* in, void* out, size_t count)
{
    // The profile paths stay unset, which selects the built-in profile of each format. CMYK has
    // none, so plainConvert sends it through RGB arithmetic instead of passing it here.
    AColorTransformSpec spec;
    spec.inFormat = inFormat;
    spec.outFormat = outFormat;
    spec.intent = INTENT_RELATIVE_COLORIMETRIC;
    auto transform = AColorEngine::getTransform(spec);
    if (!transform)
        return false;
    transform->convert(in, out, count);
    return true;
}

long plainConvert(const ACMSColorValue& in, ACMSColorValue& out)
{
    const int inFormat = formatCode(in);
    const int outFormat = formatCode(out);
    const size_t inBytes = vxColorFormatBytes(inFormat);
    const size_t outBytes = vxColorFormatBytes(outFormat);
    const size_t n = in.count;
    if (!isDeviceFormat(inFormat) && !isDeviceFormat(outFormat))
        return builtinConvert(inFormat, outFormat, in.data, out.data, n) ? 0 : -1;

    // 8-bit RGB is the meeting point whenever a device format is involved: the input is brought to
    // RGB by arithmetic or the built-in profiles, then taken to the output the same way. CMYK to
    // CMYK passes through it as well, so the black is generated anew: 50, 50, 50, 0 becomes 0, 0,
    // 0, 50.
    std::vector<uint8_t> rgb(n * 3);
    if (isDeviceFormat(inFormat)) {
        for (size_t i = 0; i < n; ++i)
            rgbFromDevice(inFormat, in.data + i * inBytes, &rgb[i * 3]);
    } else if (!builtinConvert(inFormat, kQ27FormatRGB, in.data, rgb.data(), n)) {
        return -1;
    }
    if (isDeviceFormat(outFormat)) {
        for (size_t i = 0; i < n; ++i)
            deviceFromRGB(outFormat, &rgb[i * 3], out.data + i * outBytes);
        return 0;
    }
    return builtinConvert(kQ27FormatRGB, outFormat, rgb.data(), out.data, n) ? 0 : -1;
}

} // namespace

long Q27_CVMatchColors(const AFilePath* source, const AFilePath* destination, const AFilePath* separations,
                       const AFilePath* composite, const ACMSColorValue* in, ACMSColorValue* out, int intent,
                       unsigned long flags, long)
{
    // The order matters: in->count is read only after in has passed its own check. Gamut flags
    // have a byte size but are no colours, so they are refused on both sides.
    if (!validValue(in, 1) || !validValue(out, in->count) || formatCode(*in) == kQ27FormatGamutFlag ||
        formatCode(*out) == kQ27FormatGamutFlag)
        return -1;
    if ((flags & (kQ27ColorManage | kQ27SimulatePrinter)) == 0)
        return plainConvert(*in, *out);

    AColorTransformSpec spec;
    spec.source = pathOf(source);
    spec.destination = pathOf(destination);
    spec.inFormat = formatCode(*in);
    spec.outFormat = formatCode(*out);
    spec.intent = RenderingIntentQ27ToColorDev(intent);
    // Both bits are needed before a proof profile is used. With flags 0x40007 the separations
    // profile is taken when it is given and not empty, else the composite one; with neither, the
    // proof stays unset.
    if ((flags & kQ27SimulatePrinter) && (flags & kQ27SimulationProfiles)) {
        if ((flags & kQ27SimulateSeparations) && separations && !separations->IsEmpty())
            spec.proof = *separations;
        else if (composite)
            spec.proof = *composite;
        // Relative colorimetric maps paper white to screen white; absolute keeps the measured tint
        // of the paper visible.
        spec.proofIntent =
            (flags & kQ27PreserveWhitePoint) ? INTENT_RELATIVE_COLORIMETRIC : INTENT_ABSOLUTE_COLORIMETRIC;
    }
    auto transform = AColorEngine::getTransform(spec);
    if (!transform)
        return -1;
    transform->convert(in->data, out->data, in->count);
    return 0;
}

long Q27_CVProjectOntoGamut(const AFilePath* source, const AFilePath* destination, const AFilePath* gamut,
                            const ACMSColorValue* in, ACMSColorValue* out, ACMSColorValue* gamutFlag,
                            int intent, long)
{
    if (!validValue(in, 1) || !validValue(out, in->count) || !gamutFlag || !gamutFlag->data ||
        formatCode(*gamutFlag) != kQ27FormatGamutFlag || gamutFlag->count < in->count || !gamut ||
        gamut->IsEmpty())
        return -1;
    const size_t n = in->count;

    // Where the colours lie, and where they land after a colorimetric trip through the printer.
    AColorTransformSpec measure;
    // No destination is set, so the result is Lab in doubles, matching the cmsCIELab arrays below.
    measure.source = pathOf(source);
    measure.inFormat = formatCode(*in);
    measure.outFormat = kColorFormatLabDouble;
    measure.intent = INTENT_RELATIVE_COLORIMETRIC;
    // Copied after measure is filled in, so the two specs differ only in the proof step and a
    // difference in their results comes from the printer's gamut.
    AColorTransformSpec trip = measure;
    trip.proof = *gamut;
    trip.proofIntent = INTENT_RELATIVE_COLORIMETRIC;
    // The colours mapped into the printer's gamut under the caller's intent, in the destination.
    AColorTransformSpec project;
    project.source = pathOf(source);
    project.destination = pathOf(destination);
    project.proof = *gamut;
    project.inFormat = formatCode(*in);
    project.outFormat = formatCode(*out);
    // The caller's intent shapes only the projected colours; the gamut test above stays
    // colorimetric, so the flags do not change with the intent.
    project.intent = RenderingIntentQ27ToColorDev(intent);
    project.proofIntent = INTENT_RELATIVE_COLORIMETRIC;

    auto toLab = AColorEngine::getTransform(measure);
    auto toLabThroughPrinter = AColorEngine::getTransform(trip);
    auto projection = AColorEngine::getTransform(project);
    // All three transforms must exist before anything is written, so a failure here leaves out and
    // the flags untouched.
    if (!toLab || !toLabThroughPrinter || !projection)
        return -1;
    std::vector<cmsCIELab> direct(n), tripped(n);
    toLab->convert(in->data, direct.data(), n);
    toLabThroughPrinter->convert(in->data, tripped.data(), n);
    projection->convert(in->data, out->data, n);
    // The comparison is strict: a distance of exactly 3.0 still counts as inside, 3.1 as outside.
    for (size_t i = 0; i < n; ++i)
        gamutFlag->data[i] = cmsDeltaE(&direct[i], &tripped[i]) > kGamutTolerance ? 1 : 0;
    return 0;
}

// The three detail settings count only while the printer is simulated: (1, 1, 1, 0, 1) gives 0x17,
// but (1, 0, 1, 0, 1) gives just 0x1. Bit 0x40000 is not set here; the caller must add it, or
// Q27_CVMatchColors uses no proof profile.
unsigned long getICCProfileFlags(int colorManagementOn, int simulatePrinter, int simulateSeparations,
                                 int compositeSimulatesSeparations, int preserveWhitePoint)
{
    unsigned long flags = 0;
    if (colorManagementOn)
        flags |= kQ27ColorManage;
    if (simulatePrinter) {
        flags |= kQ27SimulatePrinter;
        if (simulateSeparations)
            flags |= kQ27SimulateSeparations;
        if (compositeSimulatesSeparations)
            flags |= kQ27CompositeSimulatesSeparations;
        if (preserveWhitePoint)
            flags |= kQ27PreserveWhitePoint;
    }
    return flags;
}

// Accepts any number and cannot fail, unlike iccIntent in Iccrendo.cpp, which rejects values
// outside 0 to 4.
int RenderingIntentQ27ToColorDev(const int& intent)
{
    switch (intent) {
    case 0:
        return INTENT_PERCEPTUAL;
    case 2:
        return INTENT_SATURATION;
    case 3:
        return INTENT_ABSOLUTE_COLORIMETRIC;
    default: // 1 and the spot-colour intent 4
        return INTENT_RELATIVE_COLORIMETRIC;
    }
}

int ProfileExists(const AFilePath& folder, const AString& name)
{
    if (name.IsEmpty())
        return 0;
    AFilePath path(folder);
    path.Append(name.c_str());
    struct stat st;
    // stat follows links, so a link to a regular file counts as existing, while a folder of that
    // name does not.
    return ::stat(path.hostPath().c_str(), &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
}

int ValidateProfileType(const AFilePath& path, int type)
{
    cmsHPROFILE profile = vxColorOpenProfileFile(path);
    if (!profile)
        return 0;
    // Class and colour space are copied out before the close, since the handle is invalid
    // afterwards.
    const cmsProfileClassSignature cls = cmsGetDeviceClass(profile);
    const cmsColorSpaceSignature space = cmsGetColorSpace(profile);
    cmsCloseProfile(profile);
    // Leaves out device links, abstract and named colour profiles, which do not describe a
    // device's own colours. A CMYK output profile therefore passes as CMYK input and as printer,
    // but not as RGB input.
    const bool convertible = cls == cmsSigInputClass || cls == cmsSigDisplayClass ||
                             cls == cmsSigOutputClass || cls == cmsSigColorSpaceClass;
    switch (type) {
    case eICCRGBInput:
        return convertible && space == cmsSigRgbData;
    case eICCCMYKInput:
        return convertible && space == cmsSigCmykData;
    case eICCGrayscale:
        return convertible && space == cmsSigGrayData;
    case eICCMonitor:
        return (cls == cmsSigDisplayClass || cls == cmsSigInputClass) && space == cmsSigRgbData;
    case eICCPrinter:
        return cls == cmsSigOutputClass &&
               (space == cmsSigCmykData || space == cmsSigRgbData || space == cmsSigGrayData);
    default:
        return 0;
    }
}

AString getProfileInfo(const AFilePath& path, const AString& fileName)
{
    cmsHPROFILE profile = vxColorOpenProfileFile(path);
    if (!profile)
        return fileName;
    char text[512] = {};
    cmsUInt32Number n = cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text, sizeof text);
    // Closing before the checks covers both returns; the text is already in the local buffer,
    // which holds at most 511 characters and the terminator.
    cmsCloseProfile(profile);
    if (n == 0 || text[0] == 0)
        return fileName;
    text[sizeof text - 1] = 0;
    return AString(text);
}
