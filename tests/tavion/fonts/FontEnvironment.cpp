/*
 * Builds a temporary fontconfig folder named after the process id and points FONTCONFIG_FILE at it
 * during static initialization, then deletes the folder when static objects are destroyed.
 */
#include "FontEnvironment.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vxtest
{
namespace
{
struct PrivateFontConfig {
    std::string folder;
    PrivateFontConfig()
    {
        folder = (std::filesystem::temp_directory_path() / ("vxfonts-" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(folder);
        std::ofstream conf(folder + "/fonts.conf");
        conf << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
             << "<dir>" << kLiberationFolder << "</dir>\n"
             << "<include ignore_missing=\"yes\">/etc/fonts/conf.d</include>\n"
             << "<cachedir>" << folder << "/cache</cachedir>\n</fontconfig>\n";
        // The file has to be complete on disk before the variable leads a reader to it.
        conf.close();
        setenv("FONTCONFIG_FILE", (folder + "/fonts.conf").c_str(), 1);
    }
    ~PrivateFontConfig()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};
PrivateFontConfig& config()
{
    // Being local to the function, it is built on first use, even by another file's static
    // initializer.
    static PrivateFontConfig made;
    return made;
}
// Made before main runs.
const bool s_made = (config(), true);
} // namespace

const std::string& fontTestFolder()
{
    (void)s_made;
    return config().folder;
}
} // namespace vxtest
