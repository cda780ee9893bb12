// PostScript colour resources from profiles: Ghostscript runs what is appended, and bad requests
// append nothing.
#include "color/Iccrendo.h"
#include "color/AICCProfileMaker.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// Writes RGB, CMYK and gray profiles into a temporary folder, appends PostScript resources made
// from them to files there, and checks the outcome. One test has Ghostscript execute two generated
// files and expects exit status 0; the other makes requests that must return a negative value and
// then finds its file still empty. Each test owns a Profiles object, whose destructor removes the
// folder with everything generated in it. A generated file has to be closed before it is run or
// measured, because text can wait in the stdio buffer until then.
struct Profiles {
    std::string folder, rgb, cmyk, gray;
    Profiles()
    {
        char name[] = "/tmp/iccrendoXXXXXX";
        folder = mkdtemp(name) ? name : "";
        rgb = folder + "/rgb.icm";
        cmyk = folder + "/cmyk.icm";
        gray = folder + "/gray.icm";
        AICCProfileMaker::writeRGBProfile(AFilePath(rgb.c_str()), "RGB");
        AICCProfileMaker::writeCMYKProfile(AFilePath(cmyk.c_str()), "CMYK");
        AICCProfileMaker::writeGrayProfile(AFilePath(gray.c_str()), "Gray");
    }
    ~Profiles() { std::filesystem::remove_all(folder); }
};

// Runs the file in Ghostscript without a device page; its exit status.
int runGhostscript(const std::string& path)
{
    // -dBATCH makes Ghostscript exit after the file instead of waiting at its prompt, and timeout
    // ends a run that hangs, with a nonzero status.
    const std::string command =
        "timeout 120 gs -q -dNODISPLAY -dNOPAUSE -dBATCH -dNOSAFER '" + path + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not an exit code: on Linux exit code 1 arrives as 256. A
    // shell ended by a signal gives -1, which cannot pass for success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Iccrendo, GhostscriptRunsTheResources)
{
    if (std::system("command -v gs >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Ghostscript is not installed";
    Profiles p;
    const std::string path = p.folder + "/setup.ps";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    EXPECT_GT(AppendColorSpace(f, kIccSpaceRGB, p.rgb.c_str(), 0, "ImageRGB"), 0);
    EXPECT_GT(AppendColorSpace(f, kIccSpaceCMYK, p.cmyk.c_str(), 1, "ImageCMYK"), 0);
    EXPECT_GT(AppendColorSpace(f, kIccSpaceGray, p.gray.c_str(), 3, "ImageGray"), 0);
    EXPECT_GT(AppendCRD(f, p.cmyk.c_str(), 1, "ImageCRD", 1, false, false), 0);
    EXPECT_GT(AppendCRD(f, p.cmyk.c_str(), 4, "VectorCRD", 1, true, true), 0);
    // findresource raises an error for an undefined name, so this checks that the resources were
    // defined under the names given above. setcolor takes one operand per component: three for
    // RGB, four for CMYK.
    std::fputs("/ImageRGB /ColorSpace findresource setcolorspace 0.2 0.4 0.6 setcolor\n"
               "/ImageCRD /ColorRendering findresource setcolorrendering\n"
               "/ImageCMYK /ColorSpace findresource setcolorspace 0.1 0.2 0.3 0.4 setcolor\n",
               f);
    std::fclose(f);
    EXPECT_EQ(runGhostscript(path), 0);

    const std::string whole = p.folder + "/whole.ps";
    f = std::fopen(whole.c_str(), "w");
    EXPECT_GT(
        AppendColorRenderingPSFile(p.cmyk.c_str(), p.rgb.c_str(), p.gray.c_str(), p.cmyk.c_str(), f, 2, 8),
        0);
    EXPECT_GT(AppendMonitorCRD(p.rgb.c_str(), f, 1), 0);
    std::fputs("/DefaultGray /ColorSpace findresource setcolorspace 0.5 setcolor\n", f);
    std::fclose(f);
    EXPECT_EQ(runGhostscript(whole), 0);
}

TEST(Iccrendo, BadRequestsAppendNothing)
{
    Profiles p;
    const std::string path = p.folder + "/bad.ps";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    EXPECT_LT(AppendColorSpace(f, kIccSpaceCMYK, p.rgb.c_str(), 0, "Wrong"), 0);
    EXPECT_LT(AppendColorSpace(f, kIccSpaceRGB, p.rgb.c_str(), 5, "Intent"), 0);
    // A space would split the name into two PostScript tokens, and the open parenthesis tried
    // below would start a string.
    EXPECT_LT(AppendColorSpace(f, kIccSpaceRGB, p.rgb.c_str(), 0, "two words"), 0);
    EXPECT_LT(AppendColorSpace(f, kIccSpaceRGB, (p.folder + "/none.icm").c_str(), 0, "Missing"), 0);
    EXPECT_LT(AppendCRD(f, p.rgb.c_str(), -1, "CRD", 1, false, false), 0);
    EXPECT_LT(AppendCRD(f, p.rgb.c_str(), 0, "(paren", 1, false, false), 0);
    EXPECT_LT(AppendColorRenderingPSFile(nullptr, "", "", (p.folder + "/none.icm").c_str(), nullptr, 0, 1),
              0);
    std::fclose(f);
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

} // namespace
