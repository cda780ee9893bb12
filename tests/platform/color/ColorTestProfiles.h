// Profiles made for one test in a fresh temporary folder: sRGB, grey, D50 Lab and the CMYK
// printer model, written by the engine's own profile writer.
#pragma once

#include "color/AICCProfileMaker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class ColorTestFolder {
public:
    ColorTestFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vxcolorXXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder");
        m_path = pattern;
    }
    ~ColorTestFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ColorTestFolder(const ColorTestFolder&) = delete;
    ColorTestFolder& operator=(const ColorTestFolder&) = delete;

    std::string file(const std::string& name) const { return m_path + "/" + name; }
    const std::string& path() const { return m_path; }

    // Writes rgb.icc, gray.icc, lab.icc and cmyk.icc.
    void writeProfiles() const
    {
        ASSERT_EQ(AICCProfileMaker::writeRGBProfile(AFilePath(file("rgb.icc")), "Test sRGB"), 1);
        ASSERT_EQ(AICCProfileMaker::writeGrayProfile(AFilePath(file("gray.icc")), "Test Gray"), 1);
        ASSERT_EQ(AICCProfileMaker::writeLabProfile(AFilePath(file("lab.icc")), "Test Lab"), 1);
        ASSERT_EQ(AICCProfileMaker::writeCMYKProfile(AFilePath(file("cmyk.icc")), "Test CMYK"), 1);
    }

private:
    std::string m_path;
};
