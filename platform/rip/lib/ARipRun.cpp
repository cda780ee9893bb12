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
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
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
// The most of Ghostscript's standard output read back for the cut paths.
constexpr std::size_t kMaxCutCapture = std::size_t(64) << 20;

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

// The BeginPage transformation: mirror, rotation, scale and the page box's origin. The box is
// measured from the lower left corner of the file's bounding box (originPt, in points), as the
// page sizes the RIP library reports are the bounding box's; the label's marks are placed in the
// box's own coordinates (QrmPageSetup without that corner).
std::string pageSetup(const ARipJob& job, double widthPt, double heightPt, const double originPt[2])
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
    t += "/QrmArtSetup { QrmPageSetup " + num(-originPt[0]) + " " + num(-originPt[1]) +
         " translate } bind def\n";
    t += "<< /BeginPage { pop QrmArtSetup } /EndPage { exch pop dup 2 ne { QrmDrawLabel } if 2 ne } >> "
         "setpagedevice\n";
    return t;
}

// A Netpbm header (P5 gray or P4 bitmap) at the start of `h`: 1 with the width, the height and
// the header's length (the one white-space byte after its last number included), 0 when more
// bytes are needed, -1 when it is malformed.
int parseNetpbmHeader(const std::string& h, bool bitmap, int& width, int& height, std::size_t& length)
{
    if (h.size() < 2)
        return 0;
    if (h[0] != 'P' || h[1] != (bitmap ? '4' : '5'))
        return -1;
    std::size_t at = 2;
    int values[3] = {0, 0, 0};
    const int needed = bitmap ? 2 : 3;
    for (int i = 0; i < needed; ++i) {
        while (at < h.size() && (std::isspace(static_cast<unsigned char>(h[at])) || h[at] == '#')) {
            if (h[at] == '#') {
                while (at < h.size() && h[at] != '\n')
                    ++at;
            } else {
                ++at;
            }
        }
        if (at >= h.size())
            return 0;
        const auto [end, ec] = std::from_chars(h.data() + at, h.data() + h.size(), values[i]);
        if (ec != std::errc() || values[i] <= 0)
            return -1;
        at = static_cast<std::size_t>(end - h.data());
        if (at >= h.size()) // the number may go on
            return 0;
    }
    if (!bitmap && values[2] != 255)
        return -1;
    width = values[0];
    height = values[1];
    length = at + 1;
    return 1;
}

// The first and, when the file is longer, the last 64 KiB of a PostScript job (where its
// document comments are); false when it is no PostScript program.
bool dscWindows(const std::string& path, std::string& head, std::string& tail)
{
    head.clear();
    tail.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    constexpr std::streamoff kWindow = 64 * 1024;
    head.assign(static_cast<std::size_t>(kWindow), '\0');
    in.read(head.data(), kWindow);
    head.resize(static_cast<std::size_t>(in.gcount()));
    if (head.compare(0, 2, "%!") != 0)
        return false;
    in.clear();
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size > kWindow) {
        in.seekg(size - kWindow);
        tail.assign(static_cast<std::size_t>(kWindow), '\0');
        in.read(tail.data(), kWindow);
        tail.resize(static_cast<std::size_t>(in.gcount()));
    }
    return true;
}

// The lower left corner of a PostScript job's "%%BoundingBox:" (points; the first one with four
// numbers, at the head or, deferred, at the tail); (0, 0) when it has none.
void dscBoxOrigin(const std::string& path, double origin[2])
{
    origin[0] = origin[1] = 0;
    std::string head, tail;
    if (!dscWindows(path, head, tail))
        return;
    for (const std::string* text : {&head, &tail})
        for (std::size_t at = text->find("%%BoundingBox:"); at != std::string::npos;
             at = text->find("%%BoundingBox:", at + 1)) {
            const char* p = text->data() + at + 14;
            const char* end = text->data() + text->size();
            double box[4];
            int got = 0;
            for (; got < 4; ++got) {
                while (p < end && (*p == ' ' || *p == '\t'))
                    ++p;
                const auto [next, ec] = std::from_chars(p, end, box[got]);
                if (ec != std::errc() || !std::isfinite(box[got]))
                    break;
                p = next;
            }
            if (got == 4 && box[2] > box[0] && box[3] > box[1] && std::fabs(box[0]) <= 1e6 &&
                std::fabs(box[1]) <= 1e6) {
                origin[0] = box[0];
                origin[1] = box[1];
                return;
            }
        }
}

// The "%%Pages:" count of a PostScript job (its first or last 64 KiB), for the progress of a run
// whose pages come one after the other; 0 when the file does not say.
int dscPageCount(const std::string& path)
{
    std::string head, tail;
    if (!dscWindows(path, head, tail))
        return 0;
    const auto countIn = [](const std::string& text, bool& atEnd) {
        atEnd = false;
        for (std::size_t at = text.find("%%Pages:"); at != std::string::npos;
             at = text.find("%%Pages:", at + 1)) {
            std::size_t v = at + 8;
            while (v < text.size() && (text[v] == ' ' || text[v] == '\t'))
                ++v;
            int count = 0;
            const auto [end, ec] = std::from_chars(text.data() + v, text.data() + text.size(), count);
            if (ec == std::errc() && count > 0)
                return count;
            if (text.compare(v, 7, "(atend)") == 0)
                atEnd = true;
        }
        return 0;
    };
    bool atEnd = false;
    if (const int count = countIn(head, atEnd); count > 0 || !atEnd)
        return count;
    return tail.empty() ? 0 : countIn(tail, atEnd);
}

// Ghostscript's pages as they come from its output stream, written into the tile file line by
// line: raw CMYK or packed gray levels (fixed page size), or Netpbm pages (a header each).
class TileStream
{
  public:
    enum class Form { Raw, GrayLevels, Netpbm };

    TileStream(ASafeFile& out, const ARipProgress& progress, Form form, bool bitmap, int width, int height,
               int components, int gsBits, int bits, int band, int knownPages)
        : m_out(out), m_progress(progress), m_form(form), m_bitmap(bitmap), m_width(width), m_height(height),
          m_components(components), m_gsBits(gsBits), m_bits(bits), m_band(band), m_knownPages(knownPages)
    {
        m_gsLineBytes = (static_cast<std::size_t>(width) * components * gsBits + 7) / 8;
        m_lineBytes = (static_cast<std::size_t>(width) * components * bits + 7) / 8;
        m_line.resize(m_gsLineBytes);
        m_packed.resize(m_lineBytes);
        m_errors.assign((static_cast<std::size_t>(width) + 2) * components * 2, 0);
        m_inHeader = form == Form::Netpbm;
        const off_t at = ::ftello(out.file());
        m_written = at > 0 ? static_cast<uint64_t>(at) : 0;
    }

    // Takes the next bytes of the stream; false with error() set when they break the layout.
    bool feed(const unsigned char* data, std::size_t size)
    {
        while (size > 0) {
            if (m_pageEndPending)
                endPage(false);
            if (m_inHeader) {
                const std::size_t take = std::min(size, kMaxHeader - m_header.size());
                const std::size_t before = m_header.size();
                m_header.append(reinterpret_cast<const char*>(data), take);
                int w = 0, h = 0;
                std::size_t length = 0;
                const int parsed = parseNetpbmHeader(m_header, m_bitmap, w, h, length);
                if (parsed < 0 || (parsed == 0 && m_header.size() >= kMaxHeader))
                    return fail("a page is malformed");
                if (parsed == 0) {
                    data += take, size -= take;
                    continue;
                }
                if (w != m_width || h != m_height)
                    return fail("a page has another size than asked");
                const std::size_t used = length - before;
                data += used, size -= used;
                m_header.clear();
                m_inHeader = false;
                continue;
            }
            const std::size_t take = std::min(size, m_gsLineBytes - m_fill);
            std::memcpy(m_line.data() + m_fill, data, take);
            m_fill += take;
            data += take, size -= take;
            if (m_fill == m_gsLineBytes) {
                m_fill = 0;
                takeLine();
            }
        }
        return true;
    }

    // The stream has ended: the last page must be whole.
    bool finish()
    {
        if (m_fill != 0 || m_y != 0 || (m_inHeader && !m_header.empty()))
            return fail("a page has another size than asked");
        if (m_pages == 0)
            return fail("the job has no page");
        if (m_pageEndPending)
            endPage(true);
        return true;
    }

    // Ghostscript writes the raster into the tile file itself (its lines need no change): the
    // file has grown to `fileSize` bytes, and the whole lines in it count as written.
    bool passed(uint64_t fileSize)
    {
        if (fileSize < m_written)
            return fail("the tile file shrank");
        m_fill += static_cast<std::size_t>(fileSize - m_written);
        m_written = fileSize;
        for (;;) {
            if (m_pageEndPending && m_fill > 0)
                endPage(false);
            if (m_fill < m_gsLineBytes)
                break;
            m_fill -= m_gsLineBytes;
            lineDone();
        }
        return true;
    }

    // Whether Ghostscript's lines are the tile's lines as they are.
    bool direct() const { return m_form == Form::Raw && m_gsBits == m_bits; }

    int pages() const { return m_pages; }
    const std::string& error() const { return m_error; }

  private:
    static constexpr std::size_t kMaxHeader = 4096;

    bool fail(const char* text)
    {
        m_error = text;
        return false;
    }

    void takeLine()
    {
        if (m_y == 0) {
            std::fill(m_errors.begin(), m_errors.end(), 0);
            m_errorThis = m_errors.data();
            m_errorNext = m_errors.data() + m_errors.size() / 2;
        }
        unsigned char* line = m_line.data();
        if (m_form == Form::GrayLevels) {
            // Gray levels (0 black) to amounts of ink: each packed sample inverted.
            const auto pad = static_cast<unsigned char>(0xFF << (m_gsLineBytes * 8 - m_width * m_gsBits));
            for (std::size_t at = 0; at < m_gsLineBytes; ++at)
                line[at] = static_cast<unsigned char>(~line[at] & (at + 1 == m_gsLineBytes ? pad : 0xFF));
        } else if (m_form == Form::Netpbm && !m_bitmap) {
            for (std::size_t at = 0; at < m_gsLineBytes; ++at)
                line[at] = static_cast<unsigned char>(255 - line[at]);
        }
        if (m_gsBits == m_bits) {
            write(line);
        } else {
            vxDiffuseLine(line, m_width, m_components, m_bits, m_errorThis, m_errorNext, m_y % 2 == 0,
                          m_packed.data());
            std::swap(m_errorThis, m_errorNext);
            write(m_packed.data());
        }
        lineDone();
    }

    void lineDone()
    {
        ++m_linesDone;
        ++m_y;
        if (m_y == m_height) {
            // The page's last band and the page itself are told when the next page starts or
            // the stream ends, so the last band of the run reads 100.
            m_y = 0;
            ++m_pages;
            m_pageEndPending = true;
            m_inHeader = m_form == Form::Netpbm;
        } else if (m_y % m_band == 0) {
            band(false);
        }
    }

    // Writes a line of the tile.
    void write(const unsigned char* line)
    {
        m_out.write(line, m_lineBytes);
        m_written += m_lineBytes;
    }

    void endPage(bool last)
    {
        m_pageEndPending = false;
        band(last);
        if (m_progress.page)
            m_progress.page();
    }

    // The percent of all lines: of the pages the job says it has, at least the ones seen; 100
    // only at the end.
    void band(bool last)
    {
        if (!m_progress.band)
            return;
        int percent = 100;
        if (!last) {
            const long long pages = std::max<long long>(m_knownPages, m_pages + 1);
            percent = static_cast<int>(std::min<long long>(99, m_linesDone * 100 / (pages * m_height)));
            percent = std::max(percent, m_lastPercent);
        }
        m_lastPercent = percent;
        m_progress.band(percent);
    }

    ASafeFile& m_out;
    const ARipProgress& m_progress;
    Form m_form;
    bool m_bitmap;
    int m_width, m_height, m_components, m_gsBits, m_bits, m_band, m_knownPages;
    std::size_t m_gsLineBytes = 0, m_lineBytes = 0, m_fill = 0;
    std::vector<unsigned char> m_line, m_packed;
    std::vector<int> m_errors;
    int* m_errorThis = nullptr;
    int* m_errorNext = nullptr;
    std::string m_header;
    bool m_inHeader = false, m_pageEndPending = false;
    int m_y = 0, m_pages = 0, m_lastPercent = 0;
    long long m_linesDone = 0;
    // The tile file's length, and how much of it the disk was asked to write.
    uint64_t m_written = 0;
    std::string m_error;
};

// Runs Ghostscript in `scratch`. With `stream`, its standard output (the pages) feeds the stream
// while it renders. False with `error` set when it does not start, fails, is cancelled, runs too
// long or its pages break the stream's layout.
bool runGhostscript(const std::vector<std::string>& args, const std::string& scratch,
                    const std::string& capturePath, const ARipProgress& progress, TileStream* stream,
                    int tileFd, std::string& error)
{
    int fds[2] = {-1, -1};
    // Lines that need no change go from Ghostscript's standard output straight into the tile
    // file (after what was written of it); others through a pipe read here.
    const int direct = stream && stream->direct() ? tileFd : -1;
    if (stream && direct < 0) {
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            error = "no pipe for Ghostscript's pages";
            return false;
        }
        // A larger pipe lets Ghostscript run on while a band is written.
        ::fcntl(fds[0], F_SETPIPE_SZ, 1 << 20);
    }
    HANDLE gs = vxStartProcessEx(vxGhostscriptProgram(), args, scratch, direct >= 0 ? direct : fds[1], -1,
                                 kProcessDiesWithParent); // never outlives the RIP
    if (fds[1] >= 0)
        ::close(fds[1]);
    const auto stop = [&](const std::string& why) {
        if (fds[0] >= 0)
            ::close(fds[0]);
        if (gs) {
            vxEndProcess(gs, 1, 1000);
            CloseHandle(gs);
        }
        error = why;
        return false;
    };
    if (!gs)
        return stop("Ghostscript does not start");
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGhostscriptLimitMs);
    const auto endedEarly = [&] {
        return (progress.cancelled && progress.cancelled()) || std::chrono::steady_clock::now() > limit;
    };
    const auto grown = [&] {
        struct stat st {
        };
        return ::fstat(direct, &st) == 0 && stream->passed(static_cast<uint64_t>(st.st_size));
    };
    if (direct >= 0) {
        while (WaitForSingleObject(gs, 50) != WAIT_OBJECT_0) {
            if (endedEarly())
                return stop("ended before Ghostscript finished");
            if (!grown())
                return stop(stream->error().empty() ? "the tile file cannot be read" : stream->error());
        }
        if (!grown())
            return stop(stream->error().empty() ? "the tile file cannot be read" : stream->error());
    } else if (stream) {
        std::vector<unsigned char> chunk(1 << 20);
        for (;;) {
            pollfd p{fds[0], POLLIN, 0};
            const int ready = ::poll(&p, 1, 100);
            if (ready < 0 && errno != EINTR)
                return stop("Ghostscript's pages cannot be read");
            if (endedEarly())
                return stop("ended before Ghostscript finished");
            if (ready <= 0)
                continue;
            const ssize_t got = ::read(fds[0], chunk.data(), chunk.size());
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (got < 0)
                return stop("Ghostscript's pages cannot be read");
            if (got == 0)
                break;
            if (!stream->feed(chunk.data(), static_cast<std::size_t>(got)))
                return stop(stream->error());
            // Ghostscript writes in small pieces: waking for each would cost it more than the
            // pieces are worth, so a short read lets the pipe fill a while.
            if (static_cast<std::size_t>(got) < chunk.size() / 4)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ::close(fds[0]);
        fds[0] = -1;
    }
    while (WaitForSingleObject(gs, 100) != WAIT_OBJECT_0)
        if (endedEarly())
            return stop("ended before Ghostscript finished");
    DWORD code = 1;
    GetExitCodeProcess(gs, &code);
    CloseHandle(gs);
    gs = nullptr;
    if (code != 0) {
        // What Ghostscript said (its messages go to the capture).
        char said[400];
        std::size_t length = 0;
        if (std::FILE* f = std::fopen(capturePath.c_str(), "rb")) {
            length = std::fread(said, 1, sizeof said, f);
            std::fclose(f);
        }
        error = "Ghostscript failed: " + std::string(said, length);
        return false;
    }
    return true;
}

// Whether `text` is UTF-8 throughout (shortest forms, no surrogates, at most U+10FFFF).
bool isUtf8(const std::string& text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        const int more = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
        if (more < 0 || end - p <= more)
            return false;
        uint32_t code = more == 0 ? c : c & (0x3F >> more);
        for (int k = 1; k <= more; ++k) {
            if ((p[k] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (p[k] & 0x3F);
        }
        static const uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        if (code < kLeast[more] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        p += more + 1;
    }
    return true;
}

// The name under which Ghostscript is given a file: it reads the names on its command line as
// UTF-8 and drops the bytes that are not, so a file whose path is not UTF-8 (a name with bytes
// FF FE, say) is given through a link of a plain name in the run's scratch folder.
std::string ghostscriptName(const std::string& path, const std::string& scratch, const std::string& tag)
{
    if (isUtf8(path))
        return path;
    const std::string link = scratch + "/" + tag + ".link";
    ::unlink(link.c_str());
    std::error_code ec;
    const std::string target = fs::absolute(path, ec).string();
    return !ec && ::symlink(target.c_str(), link.c_str()) == 0 ? link : path;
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

bool vxPreviewEntry(uint64_t offset, uint64_t size, double width, double height, unsigned char entry[48])
{
    constexpr uint64_t kMax = INT32_MAX;
    if (offset > kMax || size > kMax || offset + size > kMax)
        return false;
    std::memset(entry, 0, 48);
    const auto i32 = [&](std::size_t at, int32_t v) { std::memcpy(entry + at, &v, 4); };
    const auto f64 = [&](std::size_t at, double v) { std::memcpy(entry + at, &v, 8); };
    i32(0, static_cast<int32_t>(offset));
    i32(4, static_cast<int32_t>(size));
    f64(8, 0.0);
    f64(16, 0.0);
    f64(24, width);
    f64(32, height);
    i32(44, 1);
    return true;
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
    double originPt[2] = {0, 0};
    if (vxRipInputKind(inFile) == ARipInputKind::AsIs)
        dscBoxOrigin(inFile, originPt);
    driver += pageSetup(job, widthPt, heightPt, originPt);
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
        // A scratch file of this run only: nothing reads it after a crash.
        ASafeFile out(driverPath);
        out.skipSyncs();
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
    // Previews are small files, a page each; tile pages stream from Ghostscript's standard output
    // into the tile file.
    const std::string outputFile = job.mode == 0 ? scratch + "/page-%04d." + extension : std::string("-");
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
                                     "-sOutputFile=" + outputFile,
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
                args.push_back(
                    option +
                    ghostscriptName(host, scratch, std::string(option + 2, std::strlen(option + 2) - 1)));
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
    for (const auto& [piece, tag] :
         {std::pair{&job.setupFile, "setup-"}, std::pair{&job.labelFile, "label-"}}) {
        const std::string host = piece->empty() ? std::string() : vxRipHostPath(*piece, folder);
        if (!host.empty() && fs::is_regular_file(host, ec))
            args.push_back(ghostscriptName(host, scratch, tag + std::to_string(job.jobId)));
    }
    // TIFF and JPEG files run as PostScript programs of ours that carry their images.
    if (const ARipInputKind kind = vxRipInputKind(inFile); kind != ARipInputKind::AsIs) {
        const std::string program = scratch + "/image.ps";
        if (!vxWriteRipImageProgram(kind, inFile, program, result.error))
            return result;
        args.push_back(program);
    } else {
        args.push_back(ghostscriptName(inFile, scratch, "job-" + std::to_string(job.jobId)));
    }

    const std::string outFile = vxRipHostPath(job.outFile, folder);
    fs::create_directories(fs::path(outFile).parent_path(), ec);
    const auto expectedWidth = static_cast<int>(std::floor(widthPt / 72.0 * xRes + 0.5));
    const auto expectedHeight = static_cast<int>(std::floor(heightPt / 72.0 * yRes + 0.5));
    std::string capture;
    // The capture (Ghostscript's own standard output); false when the cut paths in it cannot be
    // read whole.
    const auto readCapture = [&] {
        if (readFile(capturePath, capture, kMaxCutCapture))
            return true;
        capture.clear();
        if (wantCut && fs::exists(capturePath, ec)) {
            result.error = "the cut paths are larger than " + std::to_string(kMaxCutCapture >> 20) + " MiB";
            return false;
        }
        return true;
    };
    std::vector<std::string> pages;
    if (job.mode == 0 &&
        (!runGhostscript(args, scratch, capturePath, progress, nullptr, -1, result.error) || !readCapture()))
        return result;
    try {
        if (job.mode == 0) {
            // The pages Ghostscript wrote.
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
            // The preview file: the BMPs, a directory entry per page, the count.
            ASafeFile out(outFile);
            std::string directory;
            uint64_t offset = 0;
            for (const std::string& path : pages) {
                std::string bmp;
                if (!readFile(path, bmp, 1u << 30) || bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M') {
                    result.error = "a preview page is no bitmap";
                    return result;
                }
                unsigned char entry[48];
                if (!vxPreviewEntry(offset, bmp.size(), widthPt / 72.0, heightPt / 72.0, entry)) {
                    result.error = "the preview file would be larger than 2 GiB";
                    return result;
                }
                out.write(bmp);
                directory.append(reinterpret_cast<const char*>(entry), sizeof entry);
                offset += bmp.size();
                if (progress.page)
                    progress.page();
            }
            out.write(directory);
            const int32_t count = static_cast<int32_t>(pages.size());
            out.write(&count, 4);
            out.commit();
            result.pages = static_cast<int>(pages.size());
        } else {
            // The tile file: the job information header, the colour table, then each page's
            // raster as Ghostscript renders it; the header's page count is completed at the end.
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
            info.rasterFlags = 0;
            info.xResolution = xRes;
            info.yResolution = yRes;
            info.rotate = static_cast<int16_t>(job.rotate);
            info.mirror = static_cast<int16_t>(job.mirror);
            info.scale = job.scale;
            unsigned char header[kCvJobHeaderSize];
            vxEncodeJobHeader(info, colors, header);
            // The tile file appears whole under its name or not at all; it is not synced: a RIP or
            // service that is killed leaves the written data with the kernel, only a power loss
            // can lose it.
            ASafeFile out(outFile);
            out.skipSyncs();
            out.write(header, sizeof header);
            writeTileColorTable(out, colors);
            const TileStream::Form form = device == "bit"       ? TileStream::Form::GrayLevels
                                          : device == "bitcmyk" ? TileStream::Form::Raw
                                                                : TileStream::Form::Netpbm;
            const int knownPages = onePage ? 1 : dscPageCount(inFile);
            TileStream stream(out, progress, form, device == "pbmraw", expectedWidth, expectedHeight,
                              components, gsBits, bits, job.bandHeight > 0 ? job.bandHeight : 256,
                              knownPages);
            if (std::fflush(out.file()) != 0) {
                result.error = "the tile file cannot be written";
                return result;
            }
            if (!runGhostscript(args, scratch, capturePath, progress, &stream, ::fileno(out.file()),
                                result.error))
                return result;
            if (!readCapture())
                return result;
            if (!stream.finish()) {
                result.error = stream.error();
                return result;
            }
            info.rasterFlags = static_cast<int16_t>(std::min(stream.pages(), 32767));
            vxEncodeJobHeader(info, colors, header);
            if (std::fflush(out.file()) != 0 || ::pwrite(::fileno(out.file()), header, sizeof header, 0) !=
                                                    static_cast<ssize_t>(sizeof header)) {
                result.error = "the tile file cannot be written";
                return result;
            }
            out.commit();
            result.pages = stream.pages();
        }
    } catch (const std::exception& e) {
        result.error = e.what();
        return result;
    }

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
