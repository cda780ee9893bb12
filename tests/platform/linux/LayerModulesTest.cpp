// The SDL display back end and the PNG writer are modules of their own: a program that links the
// Linux layer (and the window layer above it) but opens no display and writes no PNG file loads
// neither SDL nor cairo; writing a PNG file loads the PNG module, and only it.

#include "linux/ALayerModules.h"
#include "linux/APngWriter.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <link.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

std::vector<std::string> loadedFiles()
{
    std::vector<std::string> names;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            const char* name = info->dlpi_name ? info->dlpi_name : "";
            static_cast<std::vector<std::string>*>(data)->push_back(
                std::filesystem::path(name).filename().string());
            return 0;
        },
        &names);
    return names;
}

bool loaded(const std::string& prefix)
{
    for (const std::string& file : loadedFiles())
        if (file.rfind(prefix, 0) == 0)
            return true;
    return false;
}

TEST(LayerModules, DisplayLibrariesLoadOnlyWhenUsed)
{
    EXPECT_FALSE(loaded("libSDL2"));
    EXPECT_FALSE(loaded("liblinuxsdl"));

    // A PNG file brings cairo in, not SDL.
    vxtest::TempFolder folder;
    std::vector<std::uint32_t> pixels(4 * 3, 0xFF336699u);
    APixelBuffer picture{};
    picture.data = reinterpret_cast<const unsigned char*>(pixels.data());
    picture.width = 4;
    picture.height = 3;
    picture.stride = 16;
    const std::filesystem::path file = folder.path() / "picture.png";
    ASSERT_TRUE(vxWritePng(picture, file.c_str()));
    EXPECT_GT(std::filesystem::file_size(file), 8u);
    EXPECT_TRUE(loaded("liblinuxpng"));
    EXPECT_FALSE(loaded("libSDL2"));
}

TEST(LayerModules, ModulesSitNextToTheLayer)
{
    for (const char* file : {"liblinuxsdl.so", "liblinuxpng.so"}) {
        const std::filesystem::path module = vxLayerModulePath(file);
        EXPECT_TRUE(module.is_absolute()) << module;
        EXPECT_TRUE(std::filesystem::is_regular_file(module)) << module;
    }
}

TEST(LayerModules, MissingModuleIsNamedInTheError)
{
    std::string error;
    EXPECT_EQ(vxLayerModuleEntry("liblinuxnone.so", "entry", error), nullptr);
    EXPECT_NE(error.find(vxLayerModulePath("liblinuxnone.so")), std::string::npos) << error;
    // The failure is kept: asked again, the same answer.
    std::string again;
    EXPECT_EQ(vxLayerModuleEntry("liblinuxnone.so", "entry", again), nullptr);
    EXPECT_EQ(again, error);
}

} // namespace
