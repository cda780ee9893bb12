// Writes the ICC profiles the default colour settings name, made with LittleCMS: sRGB, a grey
// profile of gamma 2.2, D50 Lab, and a CMYK printer profile from a simple model of four process
// inks on white paper. Every file is written beside its target and renamed over it.
#pragma once

#include "vxutil/AFilePath.h"

class AICCProfileMaker
{
  public:
    AICCProfileMaker() = delete;

    // Each returns 1 on success, 0 when the profile cannot be made or written.
    static int writeRGBProfile(const AFilePath& path, const char* description);
    static int writeGrayProfile(const AFilePath& path, const char* description);
    static int writeLabProfile(const AFilePath& path, const char* description);
    static int writeCMYKProfile(const AFilePath& path, const char* description);

    // The profile tree under folder: "RGB/ITU-R_BT.709D65Gamma2.2sRGB.icm",
    // "CMYK/High end Swop.icm", "Gray/DefGray.icm" and the shipped printer's output profile
    // "PwgPrinter/PWG Printer CMYK.icm" (the folders are created). 1 on success.
    static int writeDefaultProfiles(const AFilePath& folder);

    // Command line: <profile folder>; writes the default profiles there. 0 on success.
    static int main(int argc, char** argv);
};
