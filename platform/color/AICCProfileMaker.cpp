#include "color/AICCProfileMaker.h"

#include "vxutil/ASafeFile.h"

#include <lcms2.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <vector>

namespace
{

// Linear sRGB (D50-adapted, as in ICC profiles) to XYZ; white (1,1,1) gives D50.
constexpr double kRGBToXYZ[3][3] = {
    {0.4360747, 0.3850649, 0.1430804}, {0.2225045, 0.7168786, 0.0606169}, {0.0139322, 0.0971045, 0.7141733}};

// The printer model: what each ink at full coverage lets through of red, green and blue light
// (linear), printed on ideal white paper; coverage mixes linearly, inks multiply.
constexpr double kInk[4][3] = {
    {0.10, 0.62, 0.90}, // cyan
    {0.85, 0.10, 0.45}, // magenta
    {0.98, 0.88, 0.08}, // yellow
    {0.03, 0.03, 0.03}, // black
};

double through(int ink, int channel, double coverage)
{
    return 1.0 - coverage * (1.0 - kInk[ink][channel]);
}

void inksToRGB(const double cmyk[4], double rgb[3])
{
    for (int ch = 0; ch < 3; ++ch) {
        double t = 1.0;
        for (int ink = 0; ink < 4; ++ink)
            t *= through(ink, ch, cmyk[ink]);
        rgb[ch] = t;
    }
}

cmsCIELab rgbToLab(const double rgb[3])
{
    cmsCIEXYZ xyz{kRGBToXYZ[0][0] * rgb[0] + kRGBToXYZ[0][1] * rgb[1] + kRGBToXYZ[0][2] * rgb[2],
                  kRGBToXYZ[1][0] * rgb[0] + kRGBToXYZ[1][1] * rgb[1] + kRGBToXYZ[1][2] * rgb[2],
                  kRGBToXYZ[2][0] * rgb[0] + kRGBToXYZ[2][1] * rgb[1] + kRGBToXYZ[2][2] * rgb[2]};
    cmsCIELab lab;
    cmsXYZ2Lab(cmsD50_XYZ(), &lab, &xyz);
    return lab;
}

void labToRGB(const cmsCIELab& lab, double rgb[3])
{
    cmsCIEXYZ xyz;
    cmsLab2XYZ(cmsD50_XYZ(), &xyz, &lab);
    const auto& m = kRGBToXYZ;
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    const double inv[3][3] = {
        {(m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det,
         (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det},
        {(m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det,
         (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det},
        {(m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det,
         (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det}};
    const double v[3] = {xyz.X, xyz.Y, xyz.Z};
    for (int r = 0; r < 3; ++r)
        rgb[r] = inv[r][0] * v[0] + inv[r][1] * v[1] + inv[r][2] * v[2];
}

// Cyan, magenta and yellow for a colour under a given black, solved channel by channel until
// they settle (cyan works on red, magenta on green, yellow on blue).
void solveInks(const double rgb[3], double cmyk[4])
{
    cmyk[0] = cmyk[1] = cmyk[2] = 0.0;
    for (int iteration = 0; iteration < 40; ++iteration) {
        for (int ink = 0; ink < 3; ++ink) {
            double others = 1.0;
            for (int j = 0; j < 4; ++j)
                if (j != ink)
                    others *= through(j, ink, cmyk[j]);
            const double wanted = rgb[ink] / others; // what this ink must let through
            cmyk[ink] = std::clamp((1.0 - wanted) / (1.0 - kInk[ink][ink]), 0.0, 1.0);
        }
    }
}

// Whether the inks print the colour as dark as wanted in every channel (within 1%).
bool darkEnough(const double rgb[3], const double cmyk[4])
{
    double printed[3];
    inksToRGB(cmyk, printed);
    for (int i = 0; i < 3; ++i)
        if (printed[i] > rgb[i] * 1.01 + 1e-6)
            return false;
    return true;
}

// Inks for a colour: black from how dark the colour's lightest channel is (a skeleton black),
// raised as far as needed for dark colours the coloured inks alone cannot reach, then cyan,
// magenta and yellow.
void rgbToInks(const double rgbIn[3], double cmyk[4])
{
    double rgb[3];
    for (int i = 0; i < 3; ++i)
        rgb[i] = std::clamp(rgbIn[i], 1e-4, 1.0);
    const double lightest = std::pow(std::max({rgb[0], rgb[1], rgb[2]}), 1.0 / 2.2);
    cmyk[3] = std::clamp((0.7 - lightest) / 0.7, 0.0, 1.0) * 0.9;
    solveInks(rgb, cmyk);
    // Only dark colours get more black; light ones the inks cannot reach lie outside the gamut.
    if (lightest >= 0.3 || darkEnough(rgb, cmyk))
        return;
    double low = cmyk[3], high = 1.0;
    for (int step = 0; step < 16; ++step) {
        cmyk[3] = (low + high) / 2;
        solveInks(rgb, cmyk);
        (darkEnough(rgb, cmyk) ? high : low) = cmyk[3];
    }
    cmyk[3] = high;
    solveInks(rgb, cmyk);
}

int sampleForward(const cmsUInt16Number in[], cmsUInt16Number out[], void*)
{
    double cmyk[4], rgb[3];
    for (int i = 0; i < 4; ++i)
        cmyk[i] = in[i] / 65535.0;
    inksToRGB(cmyk, rgb);
    cmsCIELab lab = rgbToLab(rgb);
    cmsFloat2LabEncoded(out, &lab);
    return 1;
}

// The backward table's a* and b* axes pass a curve first that puts the neutral value 0 (encoded
// 0x8080) on the table's middle node 0x8000: the table's grid cannot hold 0x8080 itself, and the
// paper white and the greys would otherwise be mixed from the slightly tinted nodes around them.
constexpr double kNeutralEncoded = 32896.0; // a* or b* 0
constexpr double kNeutralNode = 32768.0;
constexpr int kAxisCurvePoints = 511; // entry 256 lies on kNeutralEncoded exactly

double axisCurve(double encoded)
{
    return encoded <= kNeutralEncoded
               ? encoded * kNeutralNode / kNeutralEncoded
               : kNeutralNode +
                     (encoded - kNeutralEncoded) * (65535.0 - kNeutralNode) / (65535.0 - kNeutralEncoded);
}

double axisCurveInverse(double node)
{
    return node <= kNeutralNode ? node * kNeutralEncoded / kNeutralNode
                                : kNeutralEncoded + (node - kNeutralNode) * (65535.0 - kNeutralEncoded) /
                                                        (65535.0 - kNeutralNode);
}

cmsToneCurve* makeAxisCurve()
{
    cmsUInt16Number table[kAxisCurvePoints];
    for (int i = 0; i < kAxisCurvePoints; ++i)
        table[i] = static_cast<cmsUInt16Number>(std::lround(axisCurve(i * 65535.0 / (kAxisCurvePoints - 1))));
    return cmsBuildTabulatedToneCurve16(nullptr, kAxisCurvePoints, table);
}

int sampleBackward(const cmsUInt16Number in[], cmsUInt16Number out[], void*)
{
    // The table's L* axis is the encoding itself; a* and b* are behind the axis curve.
    cmsCIELab lab;
    lab.L = in[0] * 100.0 / 65535.0;
    lab.a = axisCurveInverse(in[1]) * 255.0 / 65535.0 - 128.0;
    lab.b = axisCurveInverse(in[2]) * 255.0 / 65535.0 - 128.0;
    double rgb[3], cmyk[4] = {0, 0, 0, 0};
    labToRGB(lab, rgb);
    // Paper white is no ink at all (the matrix leaves a trace of yellow there).
    if (lab.L < 100.0 || lab.a != 0.0 || lab.b != 0.0)
        rgbToInks(rgb, cmyk);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<cmsUInt16Number>(std::lround(cmyk[i] * 65535.0));
    return 1;
}

bool setText(cmsHPROFILE profile, cmsTagSignature tag, const char* text)
{
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    if (!mlu)
        return false;
    bool ok = cmsMLUsetASCII(mlu, "en", "US", text) && cmsWriteTag(profile, tag, mlu);
    cmsMLUfree(mlu);
    return ok;
}

// Input curves (identity, or `curves` when given), the sampled table, identity output curves (the
// layout the v4 table tags require).
cmsPipeline* makeLut(int inputs, int outputs, int grid, cmsSAMPLER16 sampler,
                     cmsToneCurve* const* curves = nullptr)
{
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, inputs, outputs);
    if (!lut)
        return nullptr;
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, grid, inputs, outputs, nullptr);
    if (!clut || !cmsStageSampleCLut16bit(clut, sampler, nullptr, 0) ||
        !cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, inputs, curves)) ||
        !cmsPipelineInsertStage(lut, cmsAT_END, clut)) {
        if (clut)
            cmsStageFree(clut);
        cmsPipelineFree(lut);
        return nullptr;
    }
    if (!cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, outputs, nullptr))) {
        cmsPipelineFree(lut);
        return nullptr;
    }
    return lut;
}

bool makeFolder(const std::string& host)
{
    for (size_t i = 1; i <= host.size(); ++i) {
        if (i == host.size() || host[i] == '/') {
            std::string part = host.substr(0, i);
            if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
                return false;
        }
    }
    return true;
}

// Describes, saves to memory and writes the profile safely; closes it.
int finish(cmsHPROFILE profile, const AFilePath& path, const char* description)
{
    if (!profile)
        return 0;
    bool ok = setText(profile, cmsSigProfileDescriptionTag, description) &&
              setText(profile, cmsSigCopyrightTag, "No copyright, use freely");
    cmsUInt32Number size = 0;
    std::vector<unsigned char> bytes;
    if (ok && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
        bytes.resize(size);
        ok = cmsSaveProfileToMem(profile, bytes.data(), &size) != 0;
    } else {
        ok = false;
    }
    cmsCloseProfile(profile);
    if (!ok)
        return 0;
    try {
        ASafeFile out(path.hostPath());
        out.write(bytes.data(), bytes.size());
        out.commit();
    } catch (const std::system_error&) {
        return 0;
    }
    return 1;
}

} // namespace

int AICCProfileMaker::writeRGBProfile(const AFilePath& path, const char* description)
{
    return finish(cmsCreate_sRGBProfile(), path, description);
}

int AICCProfileMaker::writeGrayProfile(const AFilePath& path, const char* description)
{
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    if (!gamma)
        return 0;
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
    cmsFreeToneCurve(gamma);
    return finish(profile, path, description);
}

int AICCProfileMaker::writeLabProfile(const AFilePath& path, const char* description)
{
    return finish(cmsCreateLab4Profile(nullptr), path, description);
}

int AICCProfileMaker::writeCMYKProfile(const AFilePath& path, const char* description)
{
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    if (!profile)
        return 0;
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsSetHeaderRenderingIntent(profile, INTENT_PERCEPTUAL);
    bool ok = cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ()) != 0;
    cmsPipeline* forward = makeLut(4, 3, 11, sampleForward);
    cmsToneCurve* identity = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* axis = makeAxisCurve();
    cmsPipeline* backward = nullptr;
    if (identity && axis) {
        cmsToneCurve* const curves[3] = {identity, axis, axis};
        backward = makeLut(3, 4, 33, sampleBackward, curves);
    }
    if (identity)
        cmsFreeToneCurve(identity);
    if (axis)
        cmsFreeToneCurve(axis);
    ok = ok && forward && backward;
    const cmsTagSignature forwardTags[] = {cmsSigAToB0Tag, cmsSigAToB1Tag, cmsSigAToB2Tag};
    const cmsTagSignature backwardTags[] = {cmsSigBToA0Tag, cmsSigBToA1Tag, cmsSigBToA2Tag};
    for (int i = 0; ok && i < 3; ++i)
        ok = cmsWriteTag(profile, forwardTags[i], forward) && cmsWriteTag(profile, backwardTags[i], backward);
    if (forward)
        cmsPipelineFree(forward);
    if (backward)
        cmsPipelineFree(backward);
    if (!ok) {
        cmsCloseProfile(profile);
        return 0;
    }
    return finish(profile, path, description);
}

int AICCProfileMaker::writeDefaultProfiles(const AFilePath& folder)
{
    const std::string base = folder.hostPath();
    for (const char* sub : {"RGB", "CMYK", "Gray", "PwgPrinter"})
        if (!makeFolder(base + "/" + sub))
            return 0;
    return writeRGBProfile(AFilePath(base + "/RGB/ITU-R_BT.709D65Gamma2.2sRGB.icm"),
                           "ITU-R BT.709 D65 Gamma 2.2 sRGB") &&
                   writeCMYKProfile(AFilePath(base + "/CMYK/High end Swop.icm"), "High end SWOP") &&
                   writeGrayProfile(AFilePath(base + "/Gray/DefGray.icm"), "Default Gray (Gamma 2.2)") &&
                   writeCMYKProfile(AFilePath(base + "/PwgPrinter/PWG Printer CMYK.icm"), "PWG Printer CMYK")
               ? 1
               : 0;
}

int AICCProfileMaker::main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <profile folder>\n", argc > 0 ? argv[0] : "make_profiles");
        return 2;
    }
    if (!writeDefaultProfiles(AFilePath(std::string(argv[1])))) {
        std::fprintf(stderr, "%s: cannot write the profiles into %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
