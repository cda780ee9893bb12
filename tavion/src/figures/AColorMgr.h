// Colour conversion for the drawing model: the class-wide operations through which colour items
// convert between colour spaces and compute the colour shown on screen.
//
// This implementation converts without profiles (plain arithmetic): RGB <-> CMYK through the ink
// complement with full black generation, Lab and XYZ channels passed through as they stand. The
// colour-managed implementation replaces the bodies and keeps these signatures.
#pragma once

#include "AColor.h"
#include "AString.h"

#include <cstdint>

class AColorItem;

// A colour value exchanged with the converter: format code (1 RGB, 2 CMYK, 4 Lab, 43 XYZ,
// 11 a one-byte gamut flag), number of colours and the channel bytes (count x channels). The
// buffer belongs to whoever allocated it (new[]); freeData releases it.
struct ACMSColorValue {
    uint16_t format = 0;
    uint32_t count = 0;
    uint8_t* data = nullptr;

    void freeData()
    {
        delete[] data;
        data = nullptr;
    }
};

class AColorMgr {
public:
    AColorMgr() = delete;

    // Bytes per colour of a format code: 1 and 4 -> 3; 2 and 33 -> 4; 28, 29 and 43 -> 6; else 1.
    static int getChannelCount(int format);

    // Plain conversion of src into dst's format without profiles. dst->data is (re)allocated
    // with count x channels bytes. Returns 1, or 0 for a null or empty source.
    static int icmDummyConvert(const ACMSColorValue* src, ACMSColorValue* dst);

    // The colour of an item as shown on screen (no profile: the plain RGB value); black for null.
    static AColor icmGetOutputColor(const AColorItem* item, const AString* outputProfile);
    // Sets the item's channels from a screen colour.
    static int icmSetInputColor(AColorItem* item, const AColor& color, const AString* profile);
    // Fits the item's colour into the output gamut: without profiles every colour is inside, so
    // the colour is the item's output colour, out receives a copy of the item's channels and the
    // result is 1 (inside).
    static int icmBatchGamutCorrection(AColorItem* item, AColor& color, ACMSColorValue& out, int mode);
    static int icmBatchCMYK2RGB(uint8_t c, uint8_t m, uint8_t y, uint8_t k, uint8_t* r, uint8_t* g,
                                uint8_t* b, int n);
    static int icmBatchRGB2CMYK(uint8_t r, uint8_t g, uint8_t b, uint8_t* c, uint8_t* m, uint8_t* y,
                                uint8_t* k, int n);
    // The item's colour in Lab (format 4, one colour, newly allocated); 1 on success.
    static int icmGetLabValues(const AColorItem* item, ACMSColorValue& out);
    // Checks that the item's input profile exists and may replace the name in place. Without a
    // colour-managed implementation the name is kept. Returns 1.
    static int doCheckNReplaceProfile(const AColorItem* item, AString& profileName);
};
