// Profiles made for one test in a fresh temporary folder: sRGB, grey, D50 Lab and the CMYK
// printer model, written by the engine's own profile writer.
#pragma once

#include "color/AICCProfileMaker.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

class ColorTestFolder : public vxtest::TempFolder
{
  public:
    ColorTestFolder() : vxtest::TempFolder("vxcolor") {}

    // Writes rgb.icc, gray.icc, lab.icc and cmyk.icc.
    void writeProfiles() const
    {
        ASSERT_EQ(AICCProfileMaker::writeRGBProfile(AFilePath(file("rgb.icc")), "Test sRGB"), 1);
        ASSERT_EQ(AICCProfileMaker::writeGrayProfile(AFilePath(file("gray.icc")), "Test Gray"), 1);
        ASSERT_EQ(AICCProfileMaker::writeLabProfile(AFilePath(file("lab.icc")), "Test Lab"), 1);
        ASSERT_EQ(AICCProfileMaker::writeCMYKProfile(AFilePath(file("cmyk.icc")), "Test CMYK"), 1);
    }
};
