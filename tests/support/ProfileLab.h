// The Lab of CMYK amounts (0 to 1) through a printer profile, by LittleCMS alone: what the colour
// tests hold the printed raster's inks against. {-1000, 0, 0} when the profile cannot be read.
#pragma once

#include <lcms2.h>

#include <array>
#include <filesystem>

namespace vxtest
{

inline cmsCIELab profileLab(const std::filesystem::path& profile, const std::array<double, 4>& amounts)
{
    cmsHPROFILE in = cmsOpenProfileFromFile(profile.c_str(), "r");
    cmsHPROFILE l = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM t =
        in ? cmsCreateTransform(in, TYPE_CMYK_DBL, l, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0)
           : nullptr;
    const double cmyk[4] = {amounts[0] * 100, amounts[1] * 100, amounts[2] * 100, amounts[3] * 100};
    cmsCIELab result{-1000, 0, 0};
    if (t) {
        cmsDoTransform(t, cmyk, &result, 1);
        cmsDeleteTransform(t);
    }
    if (in)
        cmsCloseProfile(in);
    cmsCloseProfile(l);
    return result;
}

} // namespace vxtest
