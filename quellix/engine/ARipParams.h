#pragma once

// The values of one RIP run and the files that tell the RIP program what to do: the parameter
// file (one "key=value" or flag per line) and the label file (a PostScript dictionary and the
// call of the label kind's mark procedure).

#include "quellix/records/ANewColorOpt.h"
#include "vxutil/AString.h"

#include <cstdint>
#include <string>
#include <vector>

class ARipOpt;

class ARipParams
{
  public:
    ARipParams();

    int32_t ditherCode = 5;
    int32_t labelOn = 0;
    // 1 left, 2 right, 3 top, 4 bottom text.
    int32_t labelPosition = 0;
    int16_t labelKind = 0;
    AString labelText;
    int32_t nativeJobFile = 0;
    int32_t mirror = 0;
    int32_t rotate = 0;
    double xResolution = 72.0, yResolution = 72.0;
    double scale = 1.0;
    // The system-wide id of the thread the RIP posts its messages to.
    uint32_t thread = 0;
    int32_t jobId = 0;
    double xMin = 0, yMin = 0, xMax = 8.5, yMax = 11.0;
    double width = 0, height = 0;
    int32_t pageNumber = 0;
    // 1 when the run rasterises only the page `pageNumber` (counted from 0) of the input, as a
    // tile's run does; 0 for every page (previews, the whole document in one run).
    int32_t pageOnly = 0;
    AString inputFile, outputFile;
    AString cutFile{"c:\\tempcutjob\\cutjob"};
    AString logFile;
    AString labelFile, tempFolder, paramFile;
    AString setupFile{"setup.tst"};
    AString rgbProfile, cmykProfile, grayProfile, outputProfile, srgbProfile;
    int32_t colorIntent = 0;
    int32_t vectorIntent = 0;
    int32_t colorCorrection = 1;
    double mediaWidth = 36.0, mediaHeight = 72.0;
    int32_t bitsPerColor = 1;
    int32_t composeSeparation = 0;
    int32_t screenMode = 3;
    std::vector<ANewColorOpt> colorOpts;
    int32_t cmykPageOnly = 0;

    // Label: on with kind 0 gives kind 1; kind 0, or one outside -7..7 other than 9 and -9,
    // switches it off.
    void SetLabel(int on, int16_t kind);
    // 4 leaves one "Default" screen; other modes keep the list.
    void SetScreenMode(int32_t mode);
    // Adds a screen name unless listed.
    void AddScreen(const char* name);
    int32_t ScreenCount() const { return static_cast<int32_t>(m_screens.size()); }
    // Copies the dither type, rendering intents, colour calibration, the CMYK-page-only flag
    // and the colour-option list of a setup's RIP options.
    void ApplyRipOptions(const ARipOpt& options);

  private:
    std::vector<AString> m_screens;
};

// The mark procedure of a label kind (by its absolute value), or null for none.
const char* vxLabelProcedure(int kind);

// The label text as a PostScript string body: backslashes and parentheses escaped, control
// characters and bytes from 0x7F as three-digit octal escapes.
std::string vxEscapePostScriptText(const char* text);

// The parameter file's text for `mode` (0 preview, 1 output, 2 output without label), or false
// when the parameters fail the validity check or the colour options differ in bits per colour
// (`text` then holds the lines written up to there). `labelFile` is named when one is written;
// `bandHeight` is the preferences' band height. Sets params.bitsPerColor from the options.
bool vxBuildRipParamText(ARipParams& params, int mode, const char* labelFile, int bandHeight,
                         std::string& text);
// Whether the parameters need a label file in `mode` (mode 1 with the label on or a position
// and a kind with a procedure).
bool vxRipNeedsLabel(const ARipParams& params, int mode);
// The label file's text.
std::string vxBuildRipLabelText(const ARipParams& params, int sideCut);
