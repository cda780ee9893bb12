// The shipped RIP library: one identifier per rule of docs/file-identification.md, each handing out
// a filter that carries the file's type code.

#include "CutPreview.h"
#include "RasterPreview.h"
#include "RipPages.h"
#include "production/RipLibrary.h"

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

namespace
{

using Bytes = std::string_view;

std::string lowerExtension(const char* path)
{
    if (!path)
        return {};
    const std::string_view p(path);
    const auto sep = p.find_last_of("\\/");
    const std::string_view name = sep == std::string_view::npos ? p : p.substr(sep + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    std::string ext(name.substr(dot + 1));
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool startsWith(Bytes data, Bytes prefix)
{
    return data.size() >= prefix.size() && data.substr(0, prefix.size()) == prefix;
}

// Print-ready data is in the printer's own language and goes to the port unchanged, whatever it
// looks like; no content rule claims it.
bool printReady(const std::string& ext)
{
    return ext == "prt" || ext == "prn";
}

// Job files of the design side: a fixed signature, then the header version (i16).
constexpr char kCutSignature[] = {1, 8, 5, 4};
constexpr char kPrintSignature[] = {4, 8, 5, 5};

std::uint32_t jobFileCode(Bytes data, const std::string& ext)
{
    if (data.size() < 6)
        return 0;
    if (std::memcmp(data.data(), kPrintSignature, 4) == 0)
        return RipTypeCode("CRPT");
    if (std::memcmp(data.data(), kCutSignature, 4) != 0)
        return 0;
    // The signature does not tell the three cut kinds apart; the extension does.
    if (ext == "eng")
        return RipTypeCode("ENGV");
    if (ext == "ctc")
        return RipTypeCode("CTCT");
    return RipTypeCode("PLOT");
}

// Plain plotter language (HPGL) is a plot file too: it begins with the initialisation "IN" (or
// the defaults "DF") ended by ';' or white space, or with an escape sequence of the plotter's
// device-control group (ESC '.'); in a file named ".plt", ".hpgl", ".hgl" or ".hpg" also with any
// two-letter instruction followed by a number, a separator or its end. Leading white space is
// skipped; a NUL among the first bytes is no plotter language.
bool hpglInstruction(Bytes data, std::size_t at)
{
    if (at + 2 > data.size() || !std::isupper(static_cast<unsigned char>(data[at])) ||
        !std::isupper(static_cast<unsigned char>(data[at + 1])))
        return false;
    if (at + 2 == data.size())
        return true;
    const char next = data[at + 2];
    return next == ';' || next == ',' || next == '-' || next == '+' || next == ' ' || next == '\r' ||
           next == '\n' || std::isdigit(static_cast<unsigned char>(next));
}

std::uint32_t hpglCode(Bytes data, const std::string& ext)
{
    const Bytes head = data.substr(0, 64);
    if (head.find('\0') != Bytes::npos)
        return 0;
    std::size_t at = 0;
    while (at < data.size() && std::isspace(static_cast<unsigned char>(data[at])))
        ++at;
    const Bytes rest = data.substr(at);
    if (startsWith(rest, "\x1b."))
        return RipTypeCode("PLOT");
    if ((startsWith(rest, "IN") || startsWith(rest, "DF")) &&
        (rest.size() == 2 || rest[2] == ';' || std::isspace(static_cast<unsigned char>(rest[2]))))
        return RipTypeCode("PLOT");
    const bool plotName = ext == "plt" || ext == "hpgl" || ext == "hgl" || ext == "hpg";
    return plotName && hpglInstruction(data, at) ? RipTypeCode("PLOT") : 0;
}

// The text of the first line (up to CR or LF, at most 256 bytes), after an optional ^D.
Bytes firstLine(Bytes data)
{
    if (!data.empty() && data[0] == '\x04')
        data.remove_prefix(1);
    data = data.substr(0, 256);
    const auto end = data.find_first_of("\r\n");
    return end == Bytes::npos ? data : data.substr(0, end);
}

bool dosEps(Bytes data)
{
    return data.size() >= 30 && static_cast<unsigned char>(data[0]) == 0xC5 &&
           static_cast<unsigned char>(data[1]) == 0xD0 && static_cast<unsigned char>(data[2]) == 0xD3 &&
           static_cast<unsigned char>(data[3]) == 0xC6;
}

// DCS: an EPS file whose header names its separation plates (version 1: "%%CyanPlate:" and the
// other process plates; version 2: "%%PlateFile:" lines).
bool dcsHeader(Bytes data)
{
    return data.find("%%PlateFile:") != Bytes::npos || data.find("%%CyanPlate:") != Bytes::npos;
}

std::uint32_t epsCode(Bytes data, const std::string& ext)
{
    const Bytes line = firstLine(data);
    if (dosEps(data) || (startsWith(line, "%!PS-Adobe-") && line.find(" EPSF-") != Bytes::npos))
        return dcsHeader(data) ? RipTypeCode("DCS ") : RipTypeCode("EPSF");
    if (ext == "eps" && !startsWith(line, "%!") && data.find("%PDF-") == Bytes::npos)
        return RipTypeCode("EPSF");
    return 0;
}

std::uint32_t psCode(Bytes data, const std::string& ext)
{
    const Bytes line = firstLine(data);
    if (startsWith(line, "%!"))
        return RipTypeCode("PS  ");
    // PostScript need not begin with a comment; a ".ps" file that no other rule knows is taken as
    // PostScript.
    if (ext == "ps")
        return RipTypeCode("PS  ");
    return 0;
}

std::uint32_t pdfCode(Bytes data)
{
    // Readers accept the marker anywhere in the first 1024 bytes.
    if (startsWith(firstLine(data), "%!"))
        return 0;
    return data.substr(0, 1024).find("%PDF-") != Bytes::npos ? RipTypeCode("PDF ") : 0;
}

std::uint32_t tiffCode(Bytes data)
{
    if (startsWith(data, Bytes("II*\0", 4)) || startsWith(data, Bytes("MM\0*", 4)))
        return data.size() >= 8 ? RipTypeCode("TIFF") : 0;
    return 0;
}

std::uint32_t bmpCode(Bytes data)
{
    if (data.size() < 18 || !startsWith(data, "BM"))
        return 0;
    const auto b = [&](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])); };
    const std::uint32_t infoSize = b(14) | (b(15) << 8) | (b(16) << 16) | (b(17) << 24);
    switch (infoSize) {
    case 12:
    case 40:
    case 52:
    case 56:
    case 64:
    case 108:
    case 124:
        return RipTypeCode("BMP ");
    default:
        return 0;
    }
}

std::uint32_t jpegCode(Bytes data)
{
    return data.size() >= 3 && static_cast<unsigned char>(data[0]) == 0xFF &&
                   static_cast<unsigned char>(data[1]) == 0xD8 && static_cast<unsigned char>(data[2]) == 0xFF
               ? RipTypeCode("JPEG")
               : 0;
}

// A filter carries its file's type code; pages and rendering come with the print pipeline.
class RipStdFilter final : public RipBase
{
  public:
    explicit RipStdFilter(std::uint32_t code) : m_code(code) {}
    std::uint32_t GetTypeCode() const override { return m_code; }
    // Cut files are drawn into their preview; plain plotter language and other kinds make none.
    int MakePreview(const char* jobPath, const char* previewPath, int width, int height) override
    {
        if (m_code == RipTypeCode("TIFF") || m_code == RipTypeCode("JPEG") || m_code == RipTypeCode("BMP "))
            return vxWriteRasterPreview(m_code, jobPath, previewPath, width, height);
        if (m_code != RipTypeCode("PLOT") && m_code != RipTypeCode("CTCT") && m_code != RipTypeCode("ENGV"))
            return 0;
        return vxWriteCutPreview(jobPath, previewPath, width, height);
    }
    int GetPageCount(const char* jobPath) override { return vxRipPageCount(m_code, jobPath); }
    int GetPageSize(const char* jobPath, int page, double* width, double* height) override
    {
        return vxRipPageSize(m_code, jobPath, page, width, height);
    }

  private:
    std::uint32_t m_code;
};

enum class Rule { Job, Native, Eps, Ps, Pdf, Tiff, Bmp, Jpeg, Hpgl };

std::uint32_t apply(Rule rule, Bytes data, const char* path)
{
    const std::string ext = lowerExtension(path);
    if (rule == Rule::Native)
        return printReady(ext) ? RipTypeCode("NATV") : 0;
    if (printReady(ext))
        return 0;
    switch (rule) {
    case Rule::Job:
        return jobFileCode(data, ext);
    case Rule::Eps:
        return epsCode(data, ext);
    case Rule::Ps:
        // An EPS file is left to the EPS rule, whatever order the identifiers are asked in.
        return epsCode(data, ext) ? 0 : psCode(data, ext);
    case Rule::Pdf:
        return pdfCode(data);
    case Rule::Tiff:
        return tiffCode(data);
    case Rule::Bmp:
        return bmpCode(data);
    case Rule::Jpeg:
        return jpegCode(data);
    case Rule::Hpgl:
        // PostScript and PDF are claimed by their own rules, whatever order the rules are asked in.
        return psCode(data, ext) || pdfCode(data) ? 0 : hpglCode(data, ext);
    case Rule::Native:
        break;
    }
    return 0;
}

class RipStdIdentifier final : public RipIdentifier
{
  public:
    RipStdIdentifier(const char* name, Rule rule) : RipIdentifier(name), m_rule(rule) {}
    RipBase* identify(const char* data, int length, const char* path, int, int) override
    {
        if (!data || length <= 0)
            return nullptr;
        const std::uint32_t code = apply(m_rule, Bytes(data, static_cast<std::size_t>(length)), path);
        return code ? new RipStdFilter(code) : nullptr;
    }

  private:
    Rule m_rule;
};

} // namespace

extern "C" __attribute__((visibility("default"))) RipIdentifier* Construct()
{
    // The identifiers live as long as the process (the library is never unloaded).
    static RipStdIdentifier ids[] = {
        {"Job files", Rule::Job}, {"Print-ready", Rule::Native}, {"EPS", Rule::Eps}, {"PostScript", Rule::Ps},
        {"PDF", Rule::Pdf},       {"TIFF", Rule::Tiff},          {"BMP", Rule::Bmp}, {"JPEG", Rule::Jpeg},
        {"HPGL", Rule::Hpgl},
    };
    constexpr int n = static_cast<int>(sizeof ids / sizeof ids[0]);
    for (int i = 0; i + 1 < n; ++i)
        ids[i].next = &ids[i + 1];
    return &ids[0];
}
