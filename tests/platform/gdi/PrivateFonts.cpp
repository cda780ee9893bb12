// The text tests see only the Liberation and DejaVu fonts, whatever else the machine has: a
// fontconfig configuration of their own, set before the font engine first starts.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{
struct PrivateFonts {
    std::string folder;
    PrivateFonts()
    {
        folder =
            (std::filesystem::temp_directory_path() / ("vxgdifonts-" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(folder);
        std::ofstream conf(folder + "/fonts.conf");
        conf << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
             << "<dir>/usr/share/fonts/truetype/liberation</dir>\n"
             << "<dir>/usr/share/fonts/truetype/dejavu</dir>\n"
             << "<include ignore_missing=\"yes\">/etc/fonts/conf.d</include>\n"
             << "<cachedir>" << folder << "/cache</cachedir>\n</fontconfig>\n";
        conf.close();
        setenv("FONTCONFIG_FILE", (folder + "/fonts.conf").c_str(), 1);
    }
    ~PrivateFonts()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};
const PrivateFonts s_fonts;
} // namespace
