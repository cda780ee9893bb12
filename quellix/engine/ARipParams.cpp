/*
 * Builds in memory the text that drives one RIP run; nothing here opens a file. A caller fills an
 * ARipParams, directly or through its setters and ApplyRipOptions, then has vxBuildRipParamText
 * check it and write it out line by line. That function also changes the object it is given: it
 * can replace the page box and it sets bitsPerColor. The label text is built separately, and
 * vxRipNeedsLabel decides whether the parameter text names a label file. Small formatting helpers
 * keep each entry on one line and its numbers independent of the locale.
 */
#include "quellix/engine/ARipParams.h"

#include "quellix/records/ARipOpt.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{

void line(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Measures first and then formats into the string itself, so a long path is never cut off. The
// first vsnprintf uses up the argument list it is given, hence the copy. An empty or failed format
// still adds a newline.
void line(std::string& text, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n > 0) {
        const std::size_t at = text.size();
        // One extra byte gives vsnprintf room for its terminating null; the second resize drops it
        // again.
        text.resize(at + static_cast<std::size_t>(n) + 1);
        std::vsnprintf(text.data() + at, static_cast<std::size_t>(n) + 1, format, args);
        text.resize(at + static_cast<std::size_t>(n));
    }
    va_end(args);
    text += '\n';
}

// A path: "<key>=<path>", or, for a path holding a line break (which would end the line and
// break the file), "<key>Hex=" and the path's bytes in hexadecimal, which the RIP reads back
// byte for byte.
void pathLine(std::string& text, const char* key, const char* path)
{
    const std::string value = path ? path : "";
    if (value.find_first_of("\r\n") == std::string::npos) {
        line(text, "%s=%s", key, value.c_str());
        return;
    }
    std::string hex;
    // The byte has to be unsigned: as a negative char, 0xE9 would widen to FFFFFFE9 and the
    // three-byte buffer would keep only FF. With key outFile, the path a, line feed, b becomes
    // outFileHex=610A62.
    for (const unsigned char c : value) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", c);
        hex += pair;
    }
    line(text, "%sHex=%s", key, hex.c_str());
}

// "%f" as the C locale writes it, whatever the process's locale.
std::string number(double value)
{
    // Six decimals are kept, so 0.1234567 is written as 0.123457.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%f", value);
    for (char* p = buffer; *p; ++p)
        if (*p == ',')
            *p = '.';
    return buffer;
}

// Renumbers both the colour and the vector intent for the parameter file: 0, 1, 2 and 3 become 1,
// 3, 0 and 2, and any other value becomes 4.
int mappedIntent(int intent)
{
    switch (intent) {
    case 0:
        return 1;
    case 1:
        return 3;
    case 2:
        return 0;
    case 3:
        return 2;
    default:
        return 4;
    }
}

// Codes without a case of their own, among them the default ditherCode of 5, fall through to
// LX_DIFFUSION. Code 6 is also the one that makes vxBuildRipParamText write screen lines.
const char* ditherMethod(int code)
{
    switch (code) {
    case 0:
        return "KF_DIFFUSION";
    case 1:
        return "ERROR_DIFFUSION";
    case 3:
        return "RANDOM_DIFFUSION";
    case 6:
        return "ANGLEDSCREEN";
    case 7:
        return "FM_DIFFUSION";
    default:
        return "LX_DIFFUSION";
    }
}

void screenLines(std::string& text, const ANewColorOpt& opt, double scale)
{
    line(text, "ScreenAngle=%s", number(opt.angle).c_str());
    // The frequency follows the job's scale: 50 at scale 2 is written as 100.000000.
    line(text, "ScreenFrequency=%s", number(opt.frequency * scale).c_str());
    // The extra zeroed byte ends the text even when the name fills its whole field.
    char spot[sizeof opt.spotFunction + 1] = {};
    std::memcpy(spot, opt.spotFunction, sizeof opt.spotFunction);
    line(text, "SpotFunction=%s", spot);
    line(text, "ScreenTech=CpsiDefault");
}

// Stops at the first null or after 64 characters, so a name that fills the array needs no
// terminator.
std::string boundedName(const char (&name)[64])
{
    return std::string(name, strnlen(name, sizeof name));
}

} // namespace

ARipParams::ARipParams()
{
    for (const char* name : {"Default", "Cyan", "Magenta", "Yellow", "Black"})
        AddScreen(name);
}

void ARipParams::SetLabel(int on, int16_t kind)
{
    const bool valid = (kind >= -7 && kind <= 7) || kind == 9 || kind == -9;
    if (on && kind == 0) {
        labelOn = 1;
        labelKind = 1;
        return;
    }
    if (!valid || kind == 0) {
        labelOn = 0;
        labelKind = 0;
        return;
    }
    labelOn = 1;
    labelKind = kind;
}

// Mode 4 discards the names added so far and leaves a count of 1, while vxBuildRipParamText
// refuses mode 4 with fewer than two screens. AddScreen must therefore be called after this, not
// before. Switching back to another mode does not bring the earlier names back.
void ARipParams::SetScreenMode(int32_t mode)
{
    screenMode = mode;
    if (mode == 4) {
        m_screens.clear();
        m_screens.emplace_back("Default");
    }
}

void ARipParams::AddScreen(const char* name)
{
    for (const AString& s : m_screens)
        if (s.Compare(name) == 0)
            return;
    m_screens.emplace_back(name);
}

// bitsPerColor keeps its old value here; it is taken from the copied list only when the parameter
// text is built.
void ARipParams::ApplyRipOptions(const ARipOpt& options)
{
    ditherCode = options.ditherType;
    colorIntent = options.renderingIntent;
    vectorIntent = options.vectorIntent;
    colorCorrection = options.colorCalibration;
    cmykPageOnly = options.cmykPageOnly;
    colorOpts = options.colorList;
}

// The sign plays no part in choosing the procedure; vxBuildRipLabelText turns a negative kind into
// "/All true". Kind -3 thus gives opos with All set, and 8 has no procedure, which matches what
// SetLabel accepts.
const char* vxLabelProcedure(int kind)
{
    switch (kind < 0 ? -kind : kind) {
    case 1:
        return "right_reg";
    case 2:
        return "bottom_reg";
    case 3:
        return "opos";
    case 4:
        return "mimaki";
    case 5:
        return "gerber_edge";
    case 6:
        return "right_corners";
    case 7:
        return "bottom_corners";
    case 9:
        return "cropmark";
    default:
        return nullptr;
    }
}

std::string vxEscapePostScriptText(const char* text)
{
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
        const unsigned char c = *p;
        if (c == '\\' || c == '(' || c == ')') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            // Room for the backslash, three digits and the null. The fixed width matters when a
            // digit follows: a line feed and then 1 gives \0121, whereas \121 would be read as the
            // letter Q.
            char octal[5];
            std::snprintf(octal, sizeof octal, "\\%03o", c);
            out += octal;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Applies the same change from mode 2 to mode 1 as vxBuildRipParamText, so both agree whichever
// mode they are given. A position alone is enough without labelOn, but the kind must still have a
// procedure.
bool vxRipNeedsLabel(const ARipParams& params, int mode)
{
    if (mode == 2 && params.labelOn)
        mode = 1;
    return mode == 1 && (params.labelOn || params.labelPosition) && vxLabelProcedure(params.labelKind);
}

std::string vxBuildRipLabelText(const ARipParams& p, int sideCut)
{
    std::string text;
    line(text, "<<");
    line(text, "/xMin %s ", number(p.xMin).c_str());
    line(text, "/xMax %s ", number(p.xMax).c_str());
    line(text, "/yMin %s ", number(p.yMin).c_str());
    line(text, "/yMax %s ", number(p.yMax).c_str());
    line(text, "/ScaleFactor %s", number(p.scale).c_str());
    line(text, "/side_cut %s", sideCut ? "true" : "false");
    const std::string body = vxEscapePostScriptText(p.labelText.c_str());
    // A position outside 1 to 4 leaves the text entry out; the marks are still requested.
    switch (p.labelPosition) {
    case 1:
        line(text, "  /LeftText(%s)", body.c_str());
        break;
    case 2:
        line(text, "  /RightText(%s)", body.c_str());
        break;
    case 3:
        line(text, "  /TopText(%s)", body.c_str());
        break;
    case 4:
        line(text, "  /BottomText(%s)", body.c_str());
        break;
    default:
        break;
    }
    line(text, "/Rotate %d", p.rotate);
    line(text, "/All %s", p.labelKind < 0 ? "true" : "false");
    line(text, ">>");
    const char* procedure = vxLabelProcedure(p.labelKind);
    // The dictionary closed above stays on the operand stack for the procedure, so it has to be
    // written before this call.
    line(text, "/RegMarks /ProcSet findresource begin /%s Run end ", procedure ? procedure : "");
    return text;
}

bool vxBuildRipParamText(ARipParams& p, int mode, const char* labelFile, int bandHeight, std::string& text)
{
    text.clear();
    if (mode == 2 && p.labelOn)
        mode = 1;
    // Validity.
    if (p.screenMode == 4 && p.ScreenCount() < 2)
        return false;
    // Preview skips the resolution check because it always writes 72. The comparisons are negated
    // so that NaN fails too. In mode 1 an empty extent is refused only when its minimum is not 0:
    // 2 to 2 fails, 0 to 0 passes and is written as size 0.
    if (mode != 0) {
        if (!(p.xResolution > 0) || !(p.yResolution > 0))
            return false;
        if (mode == 1 && ((!(p.xMax > p.xMin) && p.xMin != 0) || (!(p.yMax > p.yMin) && p.yMin != 0)))
            return false;
    }
    // If either side is 0.001 or less, both are replaced by 8.5 by 11 from the same origin, and
    // the caller's object keeps the new box. A box from 1 to 1 across becomes 1 to 9.5.
    if (mode != 1 && (!(p.xMax - p.xMin > 0.001) || !(p.yMax - p.yMin > 0.001))) {
        p.xMax = p.xMin + 8.5;
        p.yMax = p.yMin + 11.0;
    }

    line(text, "mirror=%d", p.mirror ? 1 : 0);
    if (p.nativeJobFile)
        line(text, "isWJB");
    line(text, "rotate=%d", p.rotate);
    line(text, "mode=%d", mode);
    line(text, "xRes=%s", number(mode == 0 ? 72.0 : p.xResolution).c_str());
    line(text, "yRes=%s", number(mode == 0 ? 72.0 : p.yResolution).c_str());
    pathLine(text, "outFile", p.outputFile.c_str());
    if (!p.cutFile.IsEmpty())
        pathLine(text, "cutfile", p.cutFile.c_str());
    line(text, "scale=%s", number(p.scale).c_str());
    line(text, "xMin=%s", number(p.xMin).c_str());
    line(text, "yMin=%s", number(p.yMin).c_str());
    line(text, "xSize=%s", number(p.xMax - p.xMin).c_str());
    line(text, "ySize=%s", number(p.yMax - p.yMin).c_str());
    line(text, "pageNo=%d", p.pageNumber);
    if (p.pageOnly)
        line(text, "pageOnly");
    line(text, "thread=%u", p.thread);
    line(text, "jobId=%d", p.jobId);
    pathLine(text, "inFile", p.inputFile.c_str());
    AString setup = p.setupFile;
    // Only the copy is trimmed, to detect a name made of spaces; the path is written as it was
    // given.
    setup.Trim(" ");
    if (!setup.IsEmpty())
        pathLine(text, "setupFile", p.setupFile.c_str());
    pathLine(text, "logFile", p.logFile.IsEmpty() ? "c:\\cpsilog.log" : p.logFile.c_str());
    pathLine(text, "tempDir", p.tempFolder.c_str());
    if (labelFile && vxRipNeedsLabel(p, mode))
        pathLine(text, "LabelFile", labelFile);
    if (mode == 1 || mode == 2)
        line(text, "DitherMothod=%s", ditherMethod(p.ditherCode));
    const std::pair<const char*, const AString*> profiles[] = {{"RGBProfile", &p.rgbProfile},
                                                               {"CMYKProfile", &p.cmykProfile},
                                                               {"GRAYProfile", &p.grayProfile},
                                                               {"OUTPUTProfile", &p.outputProfile},
                                                               {"sRGBProfile", &p.srgbProfile}};
    for (const auto& [key, value] : profiles)
        if (!value->IsEmpty())
            pathLine(text, key, value->c_str());
    line(text, "ColorRenderingIntent=%d", mappedIntent(p.colorIntent));
    line(text, "VectorRenderingIntent=%d", mappedIntent(p.vectorIntent));
    line(text, "ColorInfoStart");
    line(text, "ColorantName=Default");
    // With angled screens, the Default entry borrows the first option's screen, and each listed
    // colorant then repeats its own.
    const bool screened = p.ditherCode == 6;
    if (screened && !p.colorOpts.empty())
        screenLines(text, p.colorOpts.front(), p.scale);
    // The file carries a single bit depth, so all options must agree, including disabled spot
    // colours that are not listed below. On a mismatch p.bitsPerColor stays unchanged and text is
    // left incomplete, so the result must be checked before text is used.
    if (!p.colorOpts.empty()) {
        const int32_t bits = p.colorOpts.front().colorModeEntry.bitsPerColor;
        for (const ANewColorOpt& opt : p.colorOpts)
            if (opt.colorModeEntry.bitsPerColor != bits)
                return false;
        p.bitsPerColor = bits;
    }
    for (const ANewColorOpt& opt : p.colorOpts) {
        const AColorModeEntry& entry = opt.colorModeEntry;
        // Only spot colours can be switched off; other colorants are listed whatever their enabled
        // flag says.
        if (entry.isSpotColor && !entry.enabled)
            continue;
        line(text, "ColorantName=%s", boundedName(entry.colorantName).c_str());
        if (entry.isSpotColor)
            line(text, "IsSpotColor");
        if (screened)
            screenLines(text, opt, p.scale);
    }
    line(text, "ColorInfoEnd");
    if (p.colorCorrection)
        line(text, "doColorCorrection");
    line(text, "MediaWidth=%s", number(p.mediaWidth).c_str());
    line(text, "MediaHeight=%s", number(p.mediaHeight).c_str());
    if (p.composeSeparation)
        line(text, "composeSeparation");
    if (mode == 1 || mode == 2)
        line(text, "bitPerColor=%d", p.bitsPerColor);
    if (p.cmykPageOnly)
        line(text, "SupportCMYKPageOnly");
    line(text, "BandHeight=%d", bandHeight);
    return true;
}
