#include "rip/ARipRun.h"

#include "production/CutFile.h"
#include "production/CvJobFile.h"
#include "production/CvTileRecords.h"
#include "rip/ARipImageProgram.h"
#include "rip/ARipPrologue.h"
#include "vxutil/ASafeFile.h"
#include "win/WinHandle.h"
#include "win/WinPath.h"
#include "win/WinProcess.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// The tile file's colour-table record, between the header and the raster
// (production/CvTileRecords.h): the colorants of the header's colour list.
void writeTileColorTable(ASafeFile& out, const std::vector<ACvColorEntry>& colors)
{
    std::vector<std::string> names;
    for (const ACvColorEntry& c : colors)
        names.emplace_back(c.name, strnlen(c.name, sizeof c.name));
    const std::string record = vxEncodeTileColorTable(names);
    out.write(record.data(), record.size());
}

constexpr DWORD kGhostscriptLimitMs = 30 * 60 * 1000;

std::string num(double value)
{
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

bool readFile(const std::string& path, std::string& data, std::size_t limit)
{
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(path, ec)))
        return false;
    const auto size = fs::file_size(path, ec);
    if (ec || size > limit)
        return false;
    std::ifstream in(path, std::ios::binary);
    data.assign(static_cast<std::size_t>(size), '\0');
    return static_cast<bool>(in.read(data.data(), static_cast<std::streamsize>(size)));
}

bool isDiffusion(const std::string& dither)
{
    return dither != "ANGLEDSCREEN";
}

const char* spotProcedure(const std::string& name)
{
    if (strcasecmp(name.c_str(), "Line") == 0)
        return "{ pop }";
    if (strcasecmp(name.c_str(), "Ellipse") == 0)
        return "{ dup mul 0.9 mul exch dup mul add 1 exch sub }";
    return "{ dup mul exch dup mul add 1 exch sub }";
}

std::string screenText(const ARipJob& job)
{
    const auto screenOf = [&](const char* name) -> const ARipScreen& {
        for (const ARipColorant& c : job.colorants)
            if (strcasecmp(c.name.c_str(), name) == 0 && c.screen.set)
                return c.screen;
        return job.defaultScreen;
    };
    std::string text;
    for (const char* name : {"Cyan", "Magenta", "Yellow", "Black"}) {
        const ARipScreen& s = screenOf(name);
        text += num(s.frequency) + " " + num(s.angle) + " " + spotProcedure(s.spotFunction) + "\n";
    }
    text += "setcolorscreen\n";
    return text;
}

// The BeginPage transformation: mirror, rotation, scale and the page box's origin.
std::string pageSetup(const ARipJob& job, double widthPt, double heightPt)
{
    std::string t = "/QrmPageSetup {\n";
    if (job.mirror)
        t += num(widthPt) + " 0 translate -1 1 scale\n";
    const int r = ((job.rotate % 360) + 360) % 360;
    if (r == 90)
        t += num(widthPt) + " 0 translate 90 rotate\n";
    else if (r == 180)
        t += num(widthPt) + " " + num(heightPt) + " translate 180 rotate\n";
    else if (r == 270)
        t += "0 " + num(heightPt) + " translate 270 rotate\n";
    t += num(job.scale) + " dup scale\n";
    t += num(-job.xMin * 72.0) + " " + num(-job.yMin * 72.0) + " translate\n} bind def\n";
    t += "<< /BeginPage { pop QrmPageSetup } /EndPage { exch pop dup 2 ne { QrmDrawLabel } if 2 ne } >> "
         "setpagedevice\n";
    return t;
}

struct Raster {
    int width = 0, height = 0, components = 0, bits = 8;
    std::size_t bytesPerLine = 0;
    std::string data; // lines, top first
};

// Parses a PGM/PBM header; the data follow.
bool readNetpbm(const std::string& file, bool bitmap, Raster& r)
{
    std::size_t at = 2;
    int values[3] = {0, 0, 0};
    const int needed = bitmap ? 2 : 3;
    if (file.size() < 3 || file[0] != 'P' || file[1] != (bitmap ? '4' : '5'))
        return false;
    for (int i = 0; i < needed; ++i) {
        while (at < file.size() && (std::isspace(static_cast<unsigned char>(file[at])) || file[at] == '#')) {
            if (file[at] == '#')
                while (at < file.size() && file[at] != '\n')
                    ++at;
            else
                ++at;
        }
        const auto [end, ec] = std::from_chars(file.data() + at, file.data() + file.size(), values[i]);
        if (ec != std::errc() || values[i] <= 0)
            return false;
        at = static_cast<std::size_t>(end - file.data());
    }
    ++at; // the one white-space byte before the data
    r.width = values[0];
    r.height = values[1];
    r.components = 1;
    r.bits = bitmap ? 1 : 8;
    r.bytesPerLine = bitmap ? (static_cast<std::size_t>(r.width) + 7) / 8 : static_cast<std::size_t>(r.width);
    if (!bitmap && values[2] != 255)
        return false;
    if (at > file.size() || file.size() - at < r.bytesPerLine * static_cast<std::size_t>(r.height))
        return false;
    r.data = file.substr(at, r.bytesPerLine * static_cast<std::size_t>(r.height));
    if (!bitmap) // gray values to amounts of ink
        for (char& c : r.data)
            c = static_cast<char>(255 - static_cast<unsigned char>(c));
    return true;
}

} // namespace

std::string vxRipHostPath(const std::string& path, const std::string& folder)
{
    if (path.empty() || path[0] == '/')
        return path;
    const bool drive = path.size() > 1 && path[1] == ':';
    if (!drive && path[0] != '\\') {
        std::string relative = path;
        std::replace(relative.begin(), relative.end(), '\\', '/');
        return folder + "/" + relative;
    }
    return vxHostPath(path);
}

std::string vxGhostscriptProgram()
{
    if (const char* own = std::getenv("VX_GS_PROGRAM"); own && *own)
        return own;
    const char* pathList = std::getenv("PATH");
    std::stringstream folders(pathList ? pathList : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/gs";
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "/usr/bin/gs";
}

void vxDiffuseLine(const unsigned char* in, int width, int components, int bits, int* errorThis,
                   int* errorNext, bool leftToRight, unsigned char* out)
{
    const int levels = (1 << bits) - 1;
    const std::size_t bytes = (static_cast<std::size_t>(width) * components * bits + 7) / 8;
    std::memset(out, 0, bytes);
    for (int i = 0; i < (width + 2) * components; ++i)
        errorNext[i] = 0;
    for (int step = 0; step < width; ++step) {
        const int x = leftToRight ? step : width - 1 - step;
        const int dir = leftToRight ? 1 : -1;
        for (int c = 0; c < components; ++c) {
            // Errors are kept in 1/16 of a sample; the row arrays have one pixel of margin each side.
            const int at = (x + 1) * components + c;
            int value = in[static_cast<std::size_t>(x) * components + c] * 16 + errorThis[at];
            int level = (value * levels + 255 * 8) / (255 * 16);
            level = std::clamp(level, 0, levels);
            const int error = value - level * 255 * 16 / levels;
            errorThis[at + dir * components] += error * 7 / 16;
            errorNext[at - dir * components] += error * 3 / 16;
            errorNext[at] += error * 5 / 16;
            errorNext[at + dir * components] += error / 16;
            const std::size_t bit = (static_cast<std::size_t>(x) * components + c) * bits;
            for (int b = 0; b < bits; ++b)
                if (level & (1 << (bits - 1 - b)))
                    out[(bit + b) / 8] |= static_cast<unsigned char>(0x80 >> ((bit + b) % 8));
        }
    }
}

ARipResult vxRunRip(const ARipJob& job, const std::string& folder, const ARipProgress& progress)
{
    ARipResult result;
    const std::string scratch =
        job.tempDir.empty() ? folder + "/scratch" : vxRipHostPath(job.tempDir, folder);
    std::error_code ec;
    fs::create_directories(scratch, ec);
    const std::string inFile = vxRipHostPath(job.inFile, folder);
    if (!fs::is_regular_file(inFile, ec)) {
        result.error = "no job file " + inFile;
        return result;
    }

    // The page in points, rotated as the output.
    const int r = ((job.rotate % 360) + 360) % 360;
    double widthPt = job.xSize * job.scale * 72.0, heightPt = job.ySize * job.scale * 72.0;
    if (r == 90 || r == 270)
        std::swap(widthPt, heightPt);
    const double xRes = job.mode == 0 ? 72.0 : job.xRes, yRes = job.mode == 0 ? 72.0 : job.yRes;
    const bool gray = job.IsGray();
    const bool diffused = job.mode != 0 && isDiffusion(job.dither) && job.bitsPerColor < 8;
    const int gsBits = job.mode == 0 ? 8 : (diffused || job.bitsPerColor >= 8 ? 8 : job.bitsPerColor);
    const bool wantCut = !job.cutFile.empty();

    // The driver: prologue, page set-up, screens.
    std::string driver = vxRipPrologue();
    driver += pageSetup(job, widthPt, heightPt);
    // One page of the input: Ghostscript interprets the pages before it without output; the
    // label belongs on the page that is output.
    const bool onePage = job.pageOnly && job.mode != 0;
    if (onePage)
        driver += "/QrmLabelFirst " + std::to_string(job.pageNo) + " def\n";
    if (job.mode != 0 && !isDiffusion(job.dither))
        driver += screenText(job);
    const std::string driverPath = scratch + "/driver.ps";
    const std::string capturePath = scratch + "/capture.txt";
    try {
        ASafeFile out(driverPath);
        out.write(driver);
        out.commit();
    } catch (const std::exception& e) {
        result.error = e.what();
        return result;
    }

    std::string device, extension;
    if (job.mode == 0)
        device = "bmp16m", extension = "bmp";
    else if (gray && (gsBits == 2 || gsBits == 4))
        device = "bit", extension = "raw"; // screened gray levels (0 black), packed
    else if (gray)
        device = gsBits == 1 ? "pbmraw" : "pgmraw", extension = gsBits == 1 ? "pbm" : "pgm";
    else
        device = "bitcmyk", extension = "raw";
    std::vector<std::string> args = {"-q",
                                     "-dSAFER",
                                     "-dBATCH",
                                     "-dNOPAUSE",
                                     "-dNOINTERPOLATE",
                                     "-sDEVICE=" + device,
                                     "-r" + num(xRes) + "x" + num(yRes),
                                     "-dDEVICEWIDTHPOINTS=" + num(widthPt),
                                     "-dDEVICEHEIGHTPOINTS=" + num(heightPt),
                                     "-dFIXEDMEDIA",
                                     "-sOutputFile=" + scratch + "/page-%04d." + extension,
                                     "-sstdout=" + capturePath};
    if (device == "bitcmyk" || device == "bit")
        args.push_back("-dGrayValues=" + std::to_string(1 << gsBits));
    if (job.mode != 0 && isDiffusion(job.dither))
        args.push_back("-dTextAlphaBits=1");
    const std::pair<const std::string*, const char*> profiles[] = {
        {&job.rgbProfile, "-sDefaultRGBProfile="},
        {&job.cmykProfile, "-sDefaultCMYKProfile="},
        {&job.grayProfile, "-sDefaultGrayProfile="},
        {&job.outputProfile, "-sOutputICCProfile="}};
    for (const auto& [value, option] : profiles)
        if (!value->empty() && job.colorCorrection) {
            const std::string host = vxRipHostPath(*value, folder);
            if (fs::is_regular_file(host, ec))
                args.push_back(option + host);
        }
    if (job.colorIntent < 4)
        args.push_back("-dImageIntent=" + std::to_string(job.colorIntent));
    if (job.vectorIntent < 4) {
        args.push_back("-dGraphicIntent=" + std::to_string(job.vectorIntent));
        args.push_back("-dTextIntent=" + std::to_string(job.vectorIntent));
    }
    // Ghostscript's own PDF interpreter paints without the PostScript operators the cut capture
    // redefines; its PostScript-based one paints through them.
    if (wantCut)
        args.push_back("-dNEWPDF=false");
    if (onePage) {
        args.push_back("-dFirstPage=" + std::to_string(job.pageNo + 1));
        args.push_back("-dLastPage=" + std::to_string(job.pageNo + 1));
    }
    args.push_back("-f");
    args.push_back(driverPath);
    for (const std::string& piece : {job.setupFile, job.labelFile}) {
        const std::string host = piece.empty() ? std::string() : vxRipHostPath(piece, folder);
        if (!host.empty() && fs::is_regular_file(host, ec))
            args.push_back(host);
    }
    // TIFF and JPEG files run as PostScript programs of ours that carry their images.
    if (const ARipInputKind kind = vxRipInputKind(inFile); kind != ARipInputKind::AsIs) {
        const std::string program = scratch + "/image.ps";
        if (!vxWriteRipImageProgram(kind, inFile, program, result.error))
            return result;
        args.push_back(program);
    } else {
        args.push_back(inFile);
    }

    HANDLE gs = vxStartProcess(vxGhostscriptProgram(), args, scratch);
    if (!gs) {
        result.error = "Ghostscript does not start";
        return result;
    }
    DWORD waited = 0;
    while (WaitForSingleObject(gs, 100) != WAIT_OBJECT_0) {
        waited += 100;
        if ((progress.cancelled && progress.cancelled()) || waited > kGhostscriptLimitMs) {
            vxEndProcess(gs, 1, 1000);
            CloseHandle(gs);
            result.error = "ended before Ghostscript finished";
            return result;
        }
    }
    DWORD code = 1;
    GetExitCodeProcess(gs, &code);
    CloseHandle(gs);
    std::string capture;
    readFile(capturePath, capture, 64u << 20);
    if (code != 0) {
        result.error = "Ghostscript failed: " + capture.substr(0, 400);
        return result;
    }

    // The pages Ghostscript wrote.
    std::vector<std::string> pages;
    for (int n = 1; n < 100000; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/page-%04d.", n);
        const std::string path = scratch + name + extension;
        if (!fs::exists(path, ec))
            break;
        pages.push_back(path);
    }
    if (pages.empty()) {
        result.error = "the job has no page";
        return result;
    }
    const auto expectedWidth = static_cast<int>(std::floor(widthPt / 72.0 * xRes + 0.5));
    const auto expectedHeight = static_cast<int>(std::floor(heightPt / 72.0 * yRes + 0.5));

    const std::string outFile = vxRipHostPath(job.outFile, folder);
    fs::create_directories(fs::path(outFile).parent_path(), ec);
    try {
        if (job.mode == 0) {
            // The preview file: the BMPs, a directory entry per page, the count.
            ASafeFile out(outFile);
            std::string directory;
            std::size_t offset = 0;
            for (const std::string& path : pages) {
                std::string bmp;
                if (!readFile(path, bmp, 1u << 30) || bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M') {
                    result.error = "a preview page is no bitmap";
                    return result;
                }
                out.write(bmp);
                unsigned char entry[48] = {};
                const auto i32 = [&](std::size_t at, int32_t v) { std::memcpy(entry + at, &v, 4); };
                const auto f64 = [&](std::size_t at, double v) { std::memcpy(entry + at, &v, 8); };
                i32(0, static_cast<int32_t>(offset));
                i32(4, static_cast<int32_t>(bmp.size()));
                f64(8, 0.0);
                f64(16, 0.0);
                f64(24, widthPt / 72.0);
                f64(32, heightPt / 72.0);
                i32(44, 1);
                directory.append(reinterpret_cast<const char*>(entry), sizeof entry);
                offset += bmp.size();
                if (progress.page)
                    progress.page();
            }
            out.write(directory);
            const int32_t count = static_cast<int32_t>(pages.size());
            out.write(&count, 4);
            out.commit();
        } else {
            // The tile file: the job information header, then each page's raster.
            ACvJobInfo info;
            std::vector<ACvColorEntry> colors;
            if (!GetJobInfoFromJobFile(outFile.c_str(), info, colors)) {
                info = ACvJobInfo();
                colors.clear();
            }
            const int components = gray ? 1 : 4;
            const int bits = std::min(job.bitsPerColor, 8);
            const std::size_t lineBytes =
                (static_cast<std::size_t>(expectedWidth) * components * bits + 7) / 8;
            info.jobId = job.jobId;
            info.pixelWidth = static_cast<uint32_t>(expectedWidth);
            info.pixelHeight = static_cast<uint32_t>(expectedHeight);
            info.bitsPerColor = static_cast<int16_t>(bits);
            info.planes = static_cast<uint32_t>(components);
            info.bytesPerLine = static_cast<uint32_t>(lineBytes);
            info.rasterFlags = static_cast<int16_t>(std::min<std::size_t>(pages.size(), 32767));
            info.xResolution = xRes;
            info.yResolution = yRes;
            info.rotate = static_cast<int16_t>(job.rotate);
            info.mirror = static_cast<int16_t>(job.mirror);
            info.scale = job.scale;
            unsigned char header[kCvJobHeaderSize];
            vxEncodeJobHeader(info, colors, header);
            ASafeFile out(outFile);
            out.write(header, sizeof header);
            writeTileColorTable(out, colors);
            const int band = job.bandHeight > 0 ? job.bandHeight : 256;
            const long long totalLines =
                static_cast<long long>(expectedHeight) * static_cast<long long>(pages.size());
            long long linesDone = 0;
            std::vector<int> errors((static_cast<std::size_t>(expectedWidth) + 2) * components * 2, 0);
            std::vector<unsigned char> packed(lineBytes);
            for (const std::string& path : pages) {
                std::string file;
                if (!readFile(path, file, 4ull << 30)) {
                    result.error = "a page cannot be read";
                    return result;
                }
                Raster raster;
                if (device == "bit") {
                    // Gray levels to amounts of ink: each packed sample inverted.
                    raster.width = expectedWidth;
                    raster.components = 1;
                    raster.bits = gsBits;
                    raster.bytesPerLine = (static_cast<std::size_t>(expectedWidth) * gsBits + 7) / 8;
                    raster.height = static_cast<int>(file.size() / raster.bytesPerLine);
                    raster.data = std::move(file);
                    const unsigned char pad = static_cast<unsigned char>(
                        0xFF << (raster.bytesPerLine * 8 - expectedWidth * gsBits));
                    for (std::size_t at = 0; at < raster.data.size(); ++at) {
                        const bool last = (at + 1) % raster.bytesPerLine == 0;
                        raster.data[at] = static_cast<char>(~static_cast<unsigned char>(raster.data[at]) &
                                                            (last ? pad : 0xFF));
                    }
                } else if (gray) {
                    if (!readNetpbm(file, gsBits == 1, raster)) {
                        result.error = "a page is malformed";
                        return result;
                    }
                } else {
                    raster.width = expectedWidth;
                    raster.components = 4;
                    raster.bits = gsBits;
                    raster.bytesPerLine = (static_cast<std::size_t>(expectedWidth) * 4 * gsBits + 7) / 8;
                    raster.height = static_cast<int>(file.size() / raster.bytesPerLine);
                    raster.data = std::move(file);
                }
                if (raster.width != expectedWidth || raster.height != expectedHeight) {
                    result.error = "a page has another size than asked";
                    return result;
                }
                std::fill(errors.begin(), errors.end(), 0);
                int* errorThis = errors.data();
                int* errorNext = errors.data() + errors.size() / 2;
                for (int y = 0; y < raster.height; ++y) {
                    const auto* line =
                        reinterpret_cast<const unsigned char*>(raster.data.data()) + raster.bytesPerLine * y;
                    if (raster.bits == bits) {
                        out.write(line, lineBytes);
                    } else {
                        vxDiffuseLine(line, raster.width, components, bits, errorThis, errorNext, y % 2 == 0,
                                      packed.data());
                        std::swap(errorThis, errorNext);
                        out.write(packed.data(), lineBytes);
                    }
                    ++linesDone;
                    if ((y + 1) % band == 0 || y + 1 == raster.height) {
                        if (progress.band)
                            progress.band(static_cast<int>(linesDone * 100 / std::max(1LL, totalLines)));
                    }
                }
                if (progress.page)
                    progress.page();
            }
            out.commit();
        }
    } catch (const std::exception& e) {
        result.error = e.what();
        return result;
    }
    result.pages = static_cast<int>(pages.size());

    // The cut file from the captured paths (device pixels, y down) in inches from the bottom left.
    if (wantCut) {
        ACutFileHeader header;
        header.scaledWidth = widthPt / 72.0;
        header.scaledHeight = heightPt / 72.0;
        ACutFileWriter writer(header);
        std::istringstream lines(capture);
        std::vector<double> contour;
        const auto flush = [&] {
            if (contour.size() >= 4) {
                writer.AddContour(contour.data(), contour.size() / 2);
                result.cutCaptured = true;
            }
            contour.clear();
        };
        const auto point = [&](double x, double y) {
            contour.push_back(x / xRes);
            contour.push_back((expectedHeight - y) / yRes);
        };
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::vector<double> v;
            std::string word;
            std::string op;
            while (words >> word) {
                double d = 0;
                const auto [end, err] = std::from_chars(word.data(), word.data() + word.size(), d);
                if (err == std::errc() && end == word.data() + word.size())
                    v.push_back(d);
                else
                    op = word;
            }
            if (op == "P" && v.empty())
                flush();
            else if (op == "m" && v.size() == 2) {
                flush();
                point(v[0], v[1]);
            } else if (op == "l" && v.size() == 2 && !contour.empty())
                point(v[0], v[1]);
            else if (op == "c" && v.size() == 6 && !contour.empty()) {
                // Curves are flattened into 16 segments each.
                const double x0 = contour[contour.size() - 2] * xRes;
                const double y0 = expectedHeight - contour.back() * yRes;
                for (int i = 1; i <= 16; ++i) {
                    const double t = i / 16.0, u = 1 - t;
                    const double x =
                        u * u * u * x0 + 3 * u * u * t * v[0] + 3 * u * t * t * v[2] + t * t * t * v[4];
                    const double y =
                        u * u * u * y0 + 3 * u * u * t * v[1] + 3 * u * t * t * v[3] + t * t * t * v[5];
                    point(x, y);
                }
            } else if (op == "z" && contour.size() >= 2) {
                contour.push_back(contour[0]);
                contour.push_back(contour[1]);
            }
        }
        flush();
        writer.End();
        if (result.cutCaptured) {
            const std::string cutFile = vxRipHostPath(job.cutFile, folder);
            fs::create_directories(fs::path(cutFile).parent_path(), ec);
            if (!writer.Save(cutFile)) {
                result.error = "the cut file cannot be written";
                return result;
            }
        }
    }
    for (const std::string& path : pages)
        fs::remove(path, ec);
    result.ok = true;
    return result;
}
