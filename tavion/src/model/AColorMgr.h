// Colour conversion for the drawing model: class-wide operations that convert colours between
// RGB, HSV, CMYK, Lab and XYZ, compute the colour an item shows on screen, check and project
// colours against a printer's gamut, and resolve profile names into profile paths. The colour
// engine (Orbecka.h) does the colour-managed work; this class chooses the profiles, the intent
// and the flags from the current colour settings: those of the active document, else the
// application's (ACMSManager), else the factory defaults.
//
// Results are 1 for success and 0 for failure unless said otherwise. Conventions kept on purpose:
// an output colour that cannot be computed is black, and a gamut check whose engine call fails
// reports the colour as inside the gamut.
#pragma once

#include "color/ACMSColorValue.h"
#include "vxutil/AColor.h"
#include "vxutil/AFilePath.h"
#include "vxutil/AString.h"

#include <cstdint>

class AColorItem;

class AColorMgr
{
  public:
    AColorMgr() = delete;

    // Bytes per colour of a format code: 1 and 4 -> 3; 2 and 33 -> 4; 28, 29 and 43 -> 6; else 1.
    static int getChannelCount(int format);

    // ---- current settings (active document, else the application)
    static int getDefaultCMSFlag();
    static int getDefaultSimulatePrinterFlag();
    static int getDefaultSimulateSeparationFlag();
    static int getCompositeSimulateSeparationFlag();
    static int getDefaultPreserveWhitePointFlag();
    static int getDefaultRenderingIntentVector();
    static void getDefaultInputProfile(AString& name);
    static void getDefaultCMYKInputProfile(AString& name);
    static void getDefaultGrayscaleInputProfile(AString& name);
    static void getDefaultMonitorProfile(AString& name);

    // What a colour shown on screen depends on besides the colour: which settings are current
    // and how often settings have changed. A colour converted for the screen and kept with this
    // key is converted again once the key differs.
    struct SettingsKey {
        const void* settings = nullptr;
        uint64_t changes = 0;
        friend bool operator==(const SettingsKey&, const SettingsKey&) = default;
    };
    static SettingsKey settingsKey();

    // ---- profile paths: an empty name gives out = null and 0; otherwise out = a new path
    // (owned by the caller) of the name in the kind's folder and 1. The monitor profile is looked
    // up in the monitor folder and, when it is not there but in the RGB folder, taken from there.
    static int getFullRGBICCProfilePath(const AString& name, AFilePath*& out);
    static int getFullCMYKICCProfilePath(const AString& name, AFilePath*& out);
    static int getFullGrayscaleICCProfilePath(const AString& name, AFilePath*& out);
    static int getFullMonitorProfilePath(const AString& name, AFilePath*& out);
    static int getFullPrinterProfilePath(const AString& name, AFilePath*& out);
    // The name in the application's profile folder; whether that file exists.
    static int getFullICCProfilePath(const AString& name, AFilePath& out);

    // ---- arithmetic conversions: h in degrees (taken modulo 360), s and v in percent (above
    // 100 counts as 100).
    static int HSV2RGB(unsigned short h, uint8_t s, uint8_t v, uint8_t* r, uint8_t* g, uint8_t* b);
    static int RGB2HSV(uint8_t r, uint8_t g, uint8_t b, unsigned short* h, uint8_t* s, uint8_t* v);

    // ---- engine conversions
    // One colour from the CMYK input profile to the RGB input profile (plain when colour
    // management is off). The last argument is not used.
    static int icmBatchCMYK2RGB(uint8_t c, uint8_t m, uint8_t y, uint8_t k, uint8_t* r, uint8_t* g,
                                uint8_t* b, int n);
    // n colours given as planes, from the CMYK input profile to the monitor profile (plain when
    // colour management is off). On failure the first colour's outputs are 0.
    static int icmBatchCMYK2RGB(const uint8_t* c, const uint8_t* m, const uint8_t* y, const uint8_t* k,
                                uint8_t* r, uint8_t* g, uint8_t* b, int n);
    static int icmBatchRGB2CMYK(uint8_t r, uint8_t g, uint8_t b, uint8_t* c, uint8_t* m, uint8_t* y,
                                uint8_t* k, int n);
    // n colours given as planes, from the monitor profile to the CMYK input profile (the reverse
    // of the planar CMYK form).
    static int icmBatchRGB2CMYK(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* c, uint8_t* m,
                                uint8_t* y, uint8_t* k, int n);
    // One monitor colour to Lab; on failure the outputs are untouched.
    static int icmBatchRGB2LAB(uint8_t r, uint8_t g, uint8_t b, uint8_t* L, uint8_t* a, uint8_t* bb);
    static int icmBatchLAB2RGB(const uint8_t* L, const uint8_t* a, const uint8_t* bb, uint8_t* r, uint8_t* g,
                               uint8_t* b, int n);
    // Plain conversion of src into dst's format without profiles. dst->data is (re)allocated
    // with count x channels bytes. Returns 1, or 0 for a null or empty source or a failure.
    static int icmDummyConvert(const ACMSColorValue* src, ACMSColorValue* dst);

    // ---- colour items
    static int icmGetRenderingIntentFromItem(const AColorItem* item);
    // The item's input profile path (new, owned by the caller) or null; 1 when there is one.
    static int icmGetInputProfileFromItem(const AColorItem* item, AFilePath*& out);
    // The item's colour on screen into out (allocated by the caller in its format and count).
    static int icmGetOutputColor(const AColorItem* item, ACMSColorValue& out, const AString* outputProfile);
    // The item's colour on screen; black when it cannot be computed.
    static AColor icmGetOutputColor(const AColorItem* item, const AString* outputProfile);
    static int icmBatchGetOutputColor(const ACMSColorValue* src, ACMSColorValue* dst, const AColorItem* item);
    // Sets the item's channels from a screen colour (under profile, else the monitor profile).
    static int icmSetInputColor(AColorItem* item, const AColor& color, const AString* profile);
    static int icmConvertColorItem(const AColorItem* from, AColorItem* to);
    // The item's colour in Lab (format 4, one colour, newly allocated into out); 1 on success.
    static int icmGetLabValues(const AColorItem* item, ACMSColorValue& out);

    // ---- gamut: 1 when inside (or when the engine failed), 0 when outside and projected.
    // The item's value projected onto the composite printer's gamut, into out (newly allocated).
    static int icmBatchGamutCorrection(AColorItem* item, ACMSColorValue& out);
    // mode 0: the item's screen colour projected onto the CMYK input profile's gamut, into color.
    // mode != 0: the item's value projected onto that gamut, into out (newly allocated).
    static int icmBatchGamutCorrection(AColorItem* item, AColor& color, ACMSColorValue& out, int mode);
    // A monitor colour projected onto the composite printer's gamut; outputs set only when outside.
    static int icmBatchGamutCorrection(uint8_t r, uint8_t g, uint8_t b, uint8_t* ro, uint8_t* go,
                                       uint8_t* bo);

    // ---- intent names: 0 "Perceptual", 1 "Relative Colorimetric", 2 "Saturation",
    // 3 "Absolute Colorimetric", 4 "Spot Color", others "Color Setting Default".
    static void initICCStringList();
    static void getRenderingIntentStringFromConstant(int intent, AString& out);
    // -1 for an empty or unknown name (the comparison is exact).
    static int getRenderingIntentConstantFromString(const AString& name);

    // ---- missing input profiles
    // Checks that the item's input profile is installed in the folder of its kind (RGB, CMYK or
    // grey) and otherwise replaces the name in place: with the kind's remembered substitute when
    // "Apply To All" was answered, else with the answer of the substitution dialog (an empty name
    // means the document's default profile). Items of any other kind end with an empty name. A
    // name that is not a plain file name (a separator, "." or "..") or that names anything but a
    // regular file counts as missing, so a document cannot make the check open another file.
    // Returns 1.
    static int doCheckNReplaceProfile(const AColorItem* item, AString& profileName);
    // Forgets the "Apply To All" answers of the three kinds (the remembered names stay unused).
    static void resetSubstituteAll();

    // What the substitution dialog answered: choice 0 "Use default", 1 the selected profile.
    struct ASubstAnswer {
        int applyToAll = 0;
        int choice = 0;
        AString selectedProfile;
    };
    // Runs the substitution dialog for the item and its missing profile name; the figures layer
    // installs it when the library is loaded. Without one the answer is "Use default".
    using ASubstDialogFn = void (*)(const AColorItem* item, const AString& missing, ASubstAnswer& answer);
    static void setSubstDialog(ASubstDialogFn dialog);

    // The remembered answers, per kind, for the life of the process (user-interface thread only).
    static int m_bApplyRGBICCReplaceFlag;
    static AString m_szSubstRGBICCProfile;
    static int m_bApplyCMYKICCReplaceFlag;
    static AString m_szSubstCMYKICCProfile;
    static int m_bApplyGrayscaleICCReplaceFlag;
    static AString m_szSubstGrayscaleICCProfile;
};
