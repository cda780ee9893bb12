// The colour engine as the design core calls it: colour matching between ICC profiles, gamut
// projection, profile checks and descriptions. LittleCMS does the colour science; this layer maps
// the engine's format codes, intents and flags onto it and keeps opened profiles and built
// transforms in a cache (see AColorEngine.h).
//
// Profile paths are AFilePath* and may be null: a null profile stands for the built-in profile
// of the value's format (sRGB for RGB, D50 Lab, XYZ, grey of gamma 2.2); CMYK has no built-in
// profile, so a CMYK value without a profile cannot be colour-managed.
//
// Flags (getICCProfileFlags and the bits callers add):
//   0x00001 colour management on        0x00002 simulate the printer on screen
//   0x00004 simulate separations          0x00008 composite simulates separations
//   0x00010 simulation keeps the paper white mapped to the screen white
//   0x20000 item-to-item conversion       0x40000 simulation profiles are passed
// (flags & 3) == 0 asks for the plain conversion, which uses no profiles: RGB, CMYK and grey are
// converted arithmetically (ink complement with full black generation, grey as 30/59/11 luma),
// Lab and XYZ through the built-in sRGB profile.
//
// Results: negative = failure (the destination is then undefined), 0 = success.
#pragma once

#include "color/ACMSColorValue.h"
#include "vxutil/AFilePath.h"
#include "vxutil/AString.h"

enum EICCProfileType {
    eICCRGBInput = 1,
    eICCCMYKInput = 2,
    eICCGrayscale = 3,
    eICCMonitor = 4,
    eICCPrinter = 5,
};

enum : unsigned long {
    kQ27ColorManage = 0x1,
    kQ27SimulatePrinter = 0x2,
    kQ27SimulateSeparations = 0x4,
    kQ27CompositeSimulatesSeparations = 0x8,
    kQ27PreserveWhitePoint = 0x10,
    kQ27ItemToItem = 0x20000,
    kQ27SimulationProfiles = 0x40000,
};

// Format codes the engine converts.
enum : uint16_t {
    kQ27FormatRGB = 1,
    kQ27FormatCMYK = 2,
    kQ27FormatGray = 3,
    kQ27FormatLab = 4,
    kQ27FormatGamutFlag = 11,
    kQ27FormatXYZ = 43,
};

// Converts in into out's format (out->data holds at least in->count colours of out's format).
// With simulation (0x2 and 0x40000) and a printer profile, colours are shown as that printer
// would print them: the separations printer when 0x4 is set and one is given, else the composite
// printer. The simulation maps paper white to screen white when 0x10 is set, else shows it as
// measured.
long Q27_CVMatchColors(const AFilePath* source, const AFilePath* destination, const AFilePath* separations,
                       const AFilePath* composite, const ACMSColorValue* in, ACMSColorValue* out, int intent,
                       unsigned long flags, long reserved);

// Tests each colour of in against the gamut profile's gamut and writes into out the colour
// mapped into that gamut (source -> gamut printer under intent -> destination). The flag value
// (format 11, one byte per colour) receives 1 for a colour that lay outside, else 0.
long Q27_CVProjectOntoGamut(const AFilePath* source, const AFilePath* destination, const AFilePath* gamut,
                            const ACMSColorValue* in, ACMSColorValue* out, ACMSColorValue* gamutFlag,
                            int intent, long reserved);

unsigned long getICCProfileFlags(int colorManagementOn, int simulatePrinter, int simulateSeparations,
                                 int compositeSimulatesSeparations, int preserveWhitePoint);

// The engine's intent for one of the system's: 0 perceptual, 1 relative colorimetric,
// 2 saturation, 3 absolute colorimetric, 4 spot colour (matched relative colorimetrically).
// Anything else is taken as relative colorimetric.
int RenderingIntentQ27ToColorDev(const int& intent);

// Non-zero when folder joined with name is an existing file.
int ProfileExists(const AFilePath& folder, const AString& name);
// Non-zero when the file is an ICC profile usable as that type: RGB input (RGB data, any device
// class but a link), CMYK input (CMYK data), grey (grey data), monitor (RGB data, display or
// input class), printer (output class with RGB, CMYK or grey data).
int ValidateProfileType(const AFilePath& path, int type);
// The profile's description; the file name when the profile has none or cannot be read.
AString getProfileInfo(const AFilePath& path, const AString& fileName);
