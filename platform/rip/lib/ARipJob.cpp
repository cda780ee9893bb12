/*
 * Reads a RIP parameter file, made of key=value lines, into an ARipJob. vxReadRipJobFile loads the
 * file within a size limit and passes the text to vxReadRipJob, which splits it into lines and
 * checks each value it uses as it comes. A colour block between ColorInfoStart and ColorInfoEnd
 * has its own keys, which apply to the colorant named last. The job is built in a local object and
 * moved to the caller at the very end, so a failure leaves the caller's job untouched.
 */
#include "rip/ARipJob.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The whole text must be the number: "12pt", " 12" and "+12" fail. from_chars accepts "inf" and
// "nan", and NaN would slip through both range comparisons, hence isfinite. `out` changes on
// success alone, and the locale plays no part.
bool toDouble(std::string_view text, double low, double high, double& out)
{
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < low ||
        value > high)
        return false;
    out = value;
    return true;
}

// Parses in long long and checks the range before the cast, so callers must give bounds that T can
// hold.
template <typename T> bool toInt(std::string_view text, long long low, long long high, T& out)
{
    long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return false;
    out = static_cast<T>(value);
    return true;
}

// The bytes of a value written in hexadecimal (two digits a byte); false for another form or a NUL.
bool fromHex(std::string_view text, std::string& out)
{
    if (text.size() % 2)
        return false;
    out.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        // Checking `end` makes both digits count: in "4g" parsing stops after one digit and the
        // value is refused. "2F0A" gives a slash and a line feed; an empty text gives an empty
        // string.
        const auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
        if (ec != std::errc() || end != text.data() + i + 2 || value == 0)
            return false;
        out += static_cast<char>(value);
    }
    return true;
}

} // namespace

// True for a single colorant with one of these names, in any letter case. A job without colorants
// is not gray by this test.
bool ARipJob::IsGray() const
{
    if (colorants.size() != 1)
        return false;
    const std::string& n = colorants.front().name;
    return strcasecmp(n.c_str(), "Black") == 0 || strcasecmp(n.c_str(), "Gray") == 0 ||
           strcasecmp(n.c_str(), "Grey") == 0;
}

bool vxReadRipJob(const char* data, std::size_t size, ARipJob& result, std::string& error)
{
    if (!data && size)
        return error = "no data", false;
    if (size > kMaxRipParamFile)
        return error = "parameter file too large", false;
    ARipJob job;
    bool haveMode = false, haveJob = false, haveThread = false, haveIn = false, haveOut = false;
    bool inColors = false, colorsDone = false;
    // Points at the screen that the Screen... and SpotFunction lines fill: the default one or that
    // of the latest colorant. Null until the block names one.
    ARipScreen* screen = nullptr;
    std::size_t at = 0;
    int lineNo = 0;
    while (at < size) {
        ++lineNo;
        const void* found = std::memchr(data + at, '\n', size - at);
        const std::size_t end =
            found ? static_cast<std::size_t>(static_cast<const char*>(found) - data) : size;
        std::string_view line(data + at, end - at);
        // Steps over the newline. When the last line has none, this goes one past `size` and the
        // loop ends.
        at = end + 1;
        if (line.size() > kMaxRipParamLine)
            return error = "line " + std::to_string(lineNo) + " too long", false;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Values may end up as C strings, where a NUL would silently cut them; fromHex refuses a
        // zero byte for the same reason.
        if (line.find('\0') != std::string_view::npos)
            return error = "line " + std::to_string(lineNo) + " holds a NUL", false;
        if (line.empty())
            continue;
        const std::size_t eq = line.find('=');
        // Without '=' the position is npos, so the whole line becomes the key and the value is
        // empty. That is how bare flag lines are read.
        std::string_view key = line.substr(0, eq);
        std::string_view value = eq == std::string_view::npos ? std::string_view() : line.substr(eq + 1);
        // "<key>Hex=": the value's bytes in hexadecimal (a path holding a line break).
        std::string decoded;
        // "inFileHex=2F746D70" is handled like "inFile=/tmp". `value` then points into `decoded`,
        // which lives until the end of this line's turn, so fields must copy it.
        if (key.size() > 3 && key.substr(key.size() - 3) == "Hex" && eq != std::string_view::npos) {
            if (!fromHex(value, decoded))
                return error = "line " + std::to_string(lineNo) + ": bad hexadecimal value", false;
            key.remove_suffix(3);
            value = decoded;
        }
        const auto bad = [&] {
            error = "line " + std::to_string(lineNo) + ": bad value for " + std::string(key);
            return false;
        };
        const auto text = [&](std::string& out) { out.assign(value); };
        if (inColors) {
            if (key == "ColorInfoEnd") {
                inColors = false;
                colorsDone = true;
                screen = nullptr;
            } else if (key == "ColorantName") {
                if (value.empty())
                    return bad();
                // "Default" stands for the default screen just as the first name in the block;
                // after any other name it is taken as an ordinary colorant.
                if (value == "Default" && !screen && job.colorants.empty()) {
                    screen = &job.defaultScreen;
                } else {
                    if (job.colorants.size() >= kMaxRipColorants)
                        return error = "too many colorants", false;
                    job.colorants.push_back(ARipColorant{std::string(value), false, {}});
                    // push_back may move the vector's elements, which would leave the old pointer
                    // dangling, so it is set anew after each one.
                    screen = &job.colorants.back().screen;
                }
            } else if (key == "IsSpotColor") {
                // Applies to the colorant named last, so it is an error while only the default
                // screen has been named.
                if (job.colorants.empty())
                    return bad();
                job.colorants.back().spot = true;
            } else if (key == "ScreenAngle") {
                if (!screen || !toDouble(value, -360.0, 360.0, screen->angle))
                    return bad();
                // Set by an angle or a frequency; a spot function alone does not set it.
                screen->set = true;
            } else if (key == "ScreenFrequency") {
                if (!screen || !toDouble(value, 1.0, 2000.0, screen->frequency))
                    return bad();
                screen->set = true;
            } else if (key == "SpotFunction") {
                if (!screen || value.size() > 127)
                    return bad();
                screen->spotFunction.assign(value);
            } else if (key == "ScreenTech") {
            } else {
                // Stricter than outside the block, where unknown keys are skipped without an
                // error. ScreenTech is accepted and its value ignored.
                return error = "line " + std::to_string(lineNo) + ": unexpected in the colour block", false;
            }
            continue;
        }
        if (key == "mirror") {
            if (!toInt(value, 0, 1, job.mirror))
                return bad();
        } else if (key == "isWJB") {
            // The key's presence sets the flag and its value is not looked at, so "isWJB=0" sets
            // it too. The same holds for pageOnly, doColorCorrection, composeSeparation and
            // SupportCMYKPageOnly.
            job.nativeJob = true;
        } else if (key == "rotate") {
            // Quarter turns in either direction: -90 and 270 pass, 45 does not.
            if (!toInt(value, -360, 360, job.rotate) || job.rotate % 90 != 0)
                return bad();
        } else if (key == "mode") {
            if (!toInt(value, 0, 2, job.mode))
                return bad();
            haveMode = true;
        } else if (key == "xRes") {
            if (!toDouble(value, 1.0, 10000.0, job.xRes))
                return bad();
        } else if (key == "yRes") {
            if (!toDouble(value, 1.0, 10000.0, job.yRes))
                return bad();
        } else if (key == "outFile") {
            text(job.outFile);
            // The last line for a key wins, so a later empty outFile makes the required key count
            // as missing again. inFile works the same way.
            haveOut = !value.empty();
        } else if (key == "cutfile") {
            text(job.cutFile);
        } else if (key == "scale") {
            if (!toDouble(value, 0.001, 100.0, job.scale))
                return bad();
        } else if (key == "xMin") {
            if (!toDouble(value, -10000.0, 10000.0, job.xMin))
                return bad();
        } else if (key == "yMin") {
            if (!toDouble(value, -10000.0, 10000.0, job.yMin))
                return bad();
        } else if (key == "xSize") {
            if (!toDouble(value, 0.001, 10000.0, job.xSize))
                return bad();
        } else if (key == "ySize") {
            if (!toDouble(value, 0.001, 10000.0, job.ySize))
                return bad();
        } else if (key == "pageNo") {
            if (!toInt(value, 0, 1000000, job.pageNo))
                return bad();
        } else if (key == "pageOnly") {
            job.pageOnly = true;
        } else if (key == "thread") {
            // Covers the nonzero 32-bit values; 0 is refused.
            if (!toInt(value, 1, 0xFFFFFFFFll, job.thread))
                return bad();
            haveThread = true;
        } else if (key == "jobId") {
            if (!toInt(value, -2147483648ll, 2147483647ll, job.jobId))
                return bad();
            haveJob = true;
        } else if (key == "inFile") {
            text(job.inFile);
            haveIn = !value.empty();
        } else if (key == "setupFile") {
            text(job.setupFile);
        } else if (key == "logFile") {
            text(job.logFile);
        } else if (key == "tempDir") {
            text(job.tempDir);
        } else if (key == "LabelFile") {
            text(job.labelFile);
        } else if (key == "DitherMothod") {
            text(job.dither);
        } else if (key == "RGBProfile") {
            text(job.rgbProfile);
        } else if (key == "CMYKProfile") {
            text(job.cmykProfile);
        } else if (key == "GRAYProfile") {
            text(job.grayProfile);
        } else if (key == "OUTPUTProfile") {
            text(job.outputProfile);
        } else if (key == "sRGBProfile") {
            text(job.srgbProfile);
        } else if (key == "ColorRenderingIntent") {
            if (!toInt(value, 0, 4, job.colorIntent))
                return bad();
        } else if (key == "VectorRenderingIntent") {
            if (!toInt(value, 0, 4, job.vectorIntent))
                return bad();
        } else if (key == "ColorInfoStart") {
            // One colour block per file: a second start is an error, and so is a block still open
            // at the end of the text.
            if (colorsDone)
                return bad();
            inColors = true;
        } else if (key == "doColorCorrection") {
            job.colorCorrection = true;
        } else if (key == "MediaWidth") {
            if (!toDouble(value, 0.0, 10000.0, job.mediaWidth))
                return bad();
        } else if (key == "MediaHeight") {
            if (!toDouble(value, 0.0, 10000.0, job.mediaHeight))
                return bad();
        } else if (key == "composeSeparation") {
            job.composeSeparation = true;
        } else if (key == "bitPerColor") {
            // The range alone would let 3 or 12 through; the list narrows it to powers of two.
            if (!toInt(value, 1, 16, job.bitsPerColor) ||
                (job.bitsPerColor != 1 && job.bitsPerColor != 2 && job.bitsPerColor != 4 &&
                 job.bitsPerColor != 8 && job.bitsPerColor != 16))
                return bad();
        } else if (key == "SupportCMYKPageOnly") {
            job.cmykPageOnly = true;
        } else if (key == "BandHeight") {
            if (!toInt(value, 0, 100000, job.bandHeight))
                return bad();
        }
    }
    if (inColors)
        return error = "the colour block does not end", false;
    if (!haveMode || !haveJob || !haveThread || !haveIn || !haveOut)
        return error = "a required key is missing", false;
    // The raster must stay within bounds: at most 200000 pixels a side.
    const double width = job.xSize * job.scale * (job.mode == 0 ? 72.0 : job.xRes);
    // Each factor is in range by itself, yet the product could reach 10000 * 100 * 10000. A size
    // of 100 at scale 1 and 2000 dpi gives 200000 and just passes. Mode 0 is measured at 72 per
    // inch whatever xRes and yRes say.
    const double height = job.ySize * job.scale * (job.mode == 0 ? 72.0 : job.yRes);
    if (width > 200000.0 || height > 200000.0)
        return error = "the page is too large for its resolution", false;
    result = std::move(job);
    return true;
}

bool vxReadRipJobFile(const std::string& path, ARipJob& job, std::string& error)
{
    // As for image files: no hanging on a FIFO, no link followed, and the type and size are
    // checked on the open descriptor before memory is allocated.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return error = "cannot open " + path + ": " + std::strerror(errno), false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > static_cast<off_t>(kMaxRipParamFile)) {
        ::close(fd);
        return error = path + " is no regular file of at most 1 MiB", false;
    }
    std::string data(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    // read may return less than asked, so it is repeated until the size seen by fstat is reached
    // or nothing more comes. Bytes added to the file since then are not read.
    while (done < data.size()) {
        const ssize_t n = ::read(fd, data.data() + done, data.size() - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Drops the zero bytes left at the end when fewer bytes arrived; the parser would refuse them
    // as NULs.
    data.resize(done);
    return vxReadRipJob(data.data(), data.size(), job, error);
}
