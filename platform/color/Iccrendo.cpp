/*
 * Turns ICC profiles into named PostScript resources with LittleCMS and appends them to a stream
 * the caller opened and still owns. AppendColorSpace and AppendCRD check their arguments, open the
 * profile, build the whole resource in memory and write it last, so a profile error leaves nothing
 * of that resource in the stream. AppendColorRenderingPSFile chains the two into one setup, and
 * AppendMonitorCRD is AppendCRD with fixed settings. Byte counts are summed on the way, and a
 * negative result ends the run.
 */
#include "color/Iccrendo.h"

#include <lcms2.h>

#include <cstring>
#include <memory>
#include <string>

namespace
{

// Lets unique_ptr own a cmsHPROFILE, which is a plain void pointer, so the early returns below
// still close the profile.
struct ProfileCloser {
    void operator()(void* p) const
    {
        if (p)
            cmsCloseProfile(p);
    }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;

// Bounds the size LittleCMS reports (64 MiB) before a buffer is allocated, which also keeps the
// counts returned by put well inside int.
constexpr cmsUInt32Number kMaxResource = 64u << 20;

// Gives -1 outside 0 to 4. Callers test for that before the cast to unsigned, which would turn it
// into a huge intent number.
int iccIntent(int intent)
{
    if (intent == 4)
        return INTENT_RELATIVE_COLORIMETRIC;
    return intent >= 0 && intent <= 3 ? intent : -1;
}

// The name is written straight after a slash, so a blank, bracket, slash or percent sign would end
// it early and change how the PostScript after it is read.
bool validName(const char* name)
{
    if (!name || !*name || std::strlen(name) > 127)
        return false;
    for (const char* p = name; *p; ++p)
        if (std::strchr(" \t\r\n()<>[]{}/%", *p) || static_cast<unsigned char>(*p) < 0x21 ||
            static_cast<unsigned char>(*p) > 0x7E)
            return false;
    return true;
}

int put(std::FILE* file, const std::string& text)
{
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size())
        return -1;
    return static_cast<int>(text.size());
}

bool matchesKind(cmsHPROFILE profile, int kind)
{
    const cmsColorSpaceSignature space = cmsGetColorSpace(profile);
    switch (kind) {
    case kIccSpaceRGB:
        return space == cmsSigRgbData;
    case kIccSpaceCMYK:
        return space == cmsSigCmykData;
    case kIccSpaceGray:
        return space == cmsSigGrayData;
    default:
        return false;
    }
}

// The CRD dictionary text, its "Current" resource renamed.
bool crdText(cmsHPROFILE profile, int intent, cmsUInt32Number flags, const char* name, std::string& text)
{
    // A null buffer makes LittleCMS only report the size. The second call needs the same profile,
    // intent and flags, or the text may not fit.
    const cmsUInt32Number n =
        cmsGetPostScriptCRD(nullptr, profile, cmsUInt32Number(intent), flags, nullptr, 0);
    if (n == 0 || n > kMaxResource)
        return false;
    text.assign(n, '\0');
    if (cmsGetPostScriptCRD(nullptr, profile, cmsUInt32Number(intent), flags, text.data(), n) == 0)
        return false;
    // The replaced "/Current" is eight characters long; the name "Proof" gives "/Proof exch
    // /ColorRendering defineresource pop". Without this line in the text, a definition is appended
    // that expects the dictionary on the stack.
    const std::string tail = "/Current exch /ColorRendering defineresource pop";
    const size_t at = text.rfind(tail);
    if (at != std::string::npos)
        text.replace(at, 8, "/" + std::string(name));
    else
        text += "\n/" + std::string(name) + " exch /ColorRendering defineresource pop\n";
    return true;
}

} // namespace

int AppendColorSpace(std::FILE* file, int kind, const char* profilePath, int intent, const char* name)
{
    const int icc = iccIntent(intent);
    if (!file || icc < 0 || !validName(name) || !profilePath || !*profilePath)
        return -1;
    ProfilePtr profile(cmsOpenProfileFromFile(profilePath, "r"));
    if (!profile || !matchesKind(profile.get(), kind))
        return -1;
    const cmsUInt32Number n =
        cmsGetPostScriptCSA(nullptr, profile.get(), cmsUInt32Number(icc), 0, nullptr, 0);
    if (n == 0 || n > kMaxResource)
        return -1;
    std::string csa(n, '\0');
    if (cmsGetPostScriptCSA(nullptr, profile.get(), cmsUInt32Number(icc), 0, csa.data(), n) == 0)
        return -1;
    // defineresource takes key, instance and category in that order, so writing the name before
    // the CSA saves the exch that crdText needs.
    return put(file, "/" + std::string(name) + "\n" + csa + "\n/ColorSpace defineresource pop\n");
}

int AppendCRD(std::FILE* file, const char* outputProfile, int intent, const char* name, int tables,
              bool blackPoint, bool setCurrent)
{
    const int icc = iccIntent(intent);
    if (!file || icc < 0 || !validName(name) || !outputProfile || !*outputProfile)
        return -1;
    ProfilePtr profile(cmsOpenProfileFromFile(outputProfile, "r"));
    if (!profile)
        return -1;
    cmsUInt32Number flags = tables >= 2 ? cmsFLAGS_HIGHRESPRECALC : 0;
    if (blackPoint)
        flags |= cmsFLAGS_BLACKPOINTCOMPENSATION;
    std::string text;
    if (!crdText(profile.get(), icc, flags, name, text))
        return -1;
    // Must follow the definition, because findresource looks up the name that the text above has
    // just defined.
    if (setCurrent)
        text += "\n/" + std::string(name) + " /ColorRendering findresource setcolorrendering\n";
    return put(file, text + "\n");
}

int AppendColorRenderingPSFile(const char* cmykProfile, const char* rgbProfile, const char* grayProfile,
                               const char* outputProfile, std::FILE* file, int intent, int mode)
{
    if (!file)
        return -1;
    int total = put(file, "% Colour rendering for colour mode " + std::to_string(mode) + "\n");
    if (total < 0)
        return -1;
    const struct {
        const char* path;
        int kind;
        const char* name;
    } inputs[] = {{rgbProfile, kIccSpaceRGB, "DefaultRGB"},
                  {cmykProfile, kIccSpaceCMYK, "DefaultCMYK"},
                  {grayProfile, kIccSpaceGray, "DefaultGray"}};
    // When an input or the CRD fails, the parts already written stay in the stream; only the
    // negative result tells the caller.
    for (const auto& input : inputs) {
        if (!input.path || !*input.path)
            continue;
        const int n = AppendColorSpace(file, input.kind, input.path, intent, input.name);
        if (n < 0)
            return n;
        total += n;
    }
    const int n = AppendCRD(file, outputProfile, intent, "Current", 1, false, true);
    return n < 0 ? n : total + n;
}

int AppendMonitorCRD(const char* outputProfile, std::FILE* file, int flags)
{
    return AppendCRD(file, outputProfile, INTENT_RELATIVE_COLORIMETRIC, "Current", 1, (flags & 1) != 0, true);
}
