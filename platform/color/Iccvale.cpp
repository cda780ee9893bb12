/*
 * Answers questions about ICC profiles and reshapes transfer tables. GetProfileClass reads what it
 * needs into an AIccProfileClass and closes the profile again, so later calls on that object work
 * from copied names and a flag without touching the file. GetAsciiDescription opens and closes the
 * profile by itself, and SetColorAdjust is pure arithmetic on the caller's table.
 */
#include "color/Iccvale.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace
{

struct ProfileCloser {
    void operator()(void* profile) const
    {
        if (profile)
            cmsCloseProfile(profile);
    }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;

ProfilePtr openProfile(const char* path)
{
    if (!path || !*path)
        return nullptr;
    return ProfilePtr(cmsOpenProfileFromFile(path, "r"));
}

// Fallback names for a profile without a colorant table. Other colour spaces give an empty list,
// and then only an empty request can validate.
std::vector<std::string> spaceColorants(cmsColorSpaceSignature space)
{
    switch (space) {
    case cmsSigCmykData:
        return {"Cyan", "Magenta", "Yellow", "Black"};
    case cmsSigCmyData:
        return {"Cyan", "Magenta", "Yellow"};
    case cmsSigRgbData:
        return {"Red", "Green", "Blue"};
    case cmsSigGrayData:
        return {"Gray"};
    default:
        return {};
    }
}

} // namespace

int GetAsciiDescription(const char* profilePath, int kind, char* text, int size)
{
    if (text && size > 0)
        text[0] = '\0';
    if (!text || size <= 0)
        return -1;
    cmsInfoType info;
    if (kind == kIccDescription)
        info = cmsInfoDescription;
    else if (kind == kIccModel)
        info = cmsInfoModel;
    else
        return -1;
    ProfilePtr profile = openProfile(profilePath);
    if (!profile)
        return -1;
    cmsUInt32Number n = cmsGetProfileInfoASCII(profile.get(), info, "en", "US", text, cmsUInt32Number(size));
    if (n == 0) {
        text[0] = '\0';
        return -1;
    }
    // The length is measured in the buffer, so a cut text reports what was stored: "sRGB IEC" with
    // size 5 leaves "sRGB" and returns 4.
    text[size - 1] = '\0';
    return int(std::strlen(text));
}

AIccProfileClass::~AIccProfileClass() = default;

std::unique_ptr<AIccProfileClass> GetProfileClass(const char* profilePath)
{
    ProfilePtr profile = openProfile(profilePath);
    if (!profile)
        return nullptr;
    std::unique_ptr<AIccProfileClass> result(new AIccProfileClass);
    result->m_output = cmsGetDeviceClass(profile.get()) == cmsSigOutputClass;
    // The table belongs to the open profile, so its names are copied into strings before the
    // profile closes on return.
    auto* table = static_cast<cmsNAMEDCOLORLIST*>(cmsReadTag(profile.get(), cmsSigColorantTableTag));
    cmsUInt32Number count = table ? cmsNamedColorCount(table) : 0;
    for (cmsUInt32Number i = 0; i < count && i < 256; ++i) {
        char name[256] = {0};
        if (cmsNamedColorInfo(table, i, name, nullptr, nullptr, nullptr, nullptr))
            result->m_names.emplace_back(name);
    }
    if (result->m_names.empty())
        result->m_names = spaceColorants(cmsGetColorSpace(profile.get()));
    return result;
}

// A profile of another class fails even with an empty list. A null array with a positive count
// fails too, since its entries are read as null.
int AIccProfileClass::ValidateProfileUsingColorName(const char* const* names, int count) const
{
    if (!m_output)
        return 0;
    for (int i = 0; i < count; ++i) {
        const char* name = names ? names[i] : nullptr;
        if (!name)
            return 0;
        bool found = std::any_of(m_names.begin(), m_names.end(),
                                 [&](const std::string& own) { return strcasecmp(own.c_str(), name) == 0; });
        if (!found)
            return 0;
    }
    return 1;
}

int SetColorAdjust(int count, float* table, double adjust1, double adjust2, double adjust3)
{
    if (!table || count < 2)
        return -1;
    double sum = adjust1 + adjust2 + adjust3;
    // Comes before the clamp because clamp would let a NaN through; a sum that is not finite
    // counts as no adjustment.
    if (!std::isfinite(sum))
        sum = 0;
    sum = std::clamp(sum, -100.0, 100.0);
    // A lighter table (positive sum) lowers the output for each input: gamma above 1.
    double gamma = std::pow(2.0, sum / 50.0);
    // With a sum of 50 gamma is 2 and an entry of 0.5 becomes 0.25; with -50 gamma is 0.5 and it
    // becomes about 0.71. Entries are clamped first, so pow gets no negative base.
    for (int i = 0; i < count; ++i) {
        double v = std::clamp(double(table[i]), 0.0, 1.0);
        table[i] = float(std::pow(v, gamma));
    }
    return 0;
}
