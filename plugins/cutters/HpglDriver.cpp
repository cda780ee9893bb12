#include "HpglDriver.h"

#include "linux/AUserAgent.h"
#include "win/WinPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

constexpr double kUnits = kCutPlotterUnitsPerInch;
// Coordinates beyond this (inches) make a cut file malformed: HPGL has 30-bit plotter units.
constexpr double kMaxInches = 1.0e6;
constexpr int kMaxCopies = 9999;
constexpr int kMaxCurvePieces = 1024;

// Whole plotter units, halves away from zero (coordinates are checked to be finite and bounded).
// Adding a half of the value's sign and cutting off the fraction is that rounding: for a negative
// value, units - 0.5 is exactly -(0.5 - units).
int64_t roundUnits(double units)
{
    return static_cast<int64_t>(units + std::copysign(0.5, units));
}

// The four digits of every number below 10000, leading zeros included, each as a word whose
// bytes in memory are the digits' text (40000 bytes).
static_assert(std::endian::native == std::endian::little);
struct DigitTable {
    uint32_t text[10000];
    constexpr DigitTable() : text()
    {
        for (uint32_t i = 0; i < 10000; ++i)
            text[i] = ('0' + i / 1000) | ('0' + i / 100 % 10) << 8 | ('0' + i / 10 % 10) << 16 |
                      ('0' + i % 10) << 24;
    }
};
constexpr DigitTable kFourDigits;

// The step 1/n of a curve cut into n pieces and its square and cube, made once with the very
// operations a curve would use, so that a curve's points do not wait for a division.
struct CurveSteps {
    double h[kMaxCurvePieces + 1], h2[kMaxCurvePieces + 1], h3[kMaxCurvePieces + 1];
    CurveSteps()
    {
        for (int n = 1; n <= kMaxCurvePieces; ++n) {
            h[n] = 1.0 / n;
            h2[n] = h[n] * h[n];
            h3[n] = h2[n] * h[n];
        }
        h[0] = h2[0] = h3[0] = 0;
    }
};
const CurveSteps kCurveSteps;

// Two values side by side (a point's x and y), and their bits.
using Pair = double __attribute__((vector_size(16)));
using PairBits = uint64_t __attribute__((vector_size(16)));
constexpr PairBits kSignBits = {uint64_t(1) << 63, uint64_t(1) << 63};
constexpr Pair kHalves = {0.5, 0.5};

int64_t toUnits(double inches)
{
    return roundUnits(inches * kUnits);
}

// Writes HPGL points at a cursor. It lives in the caller's locals for a run of items, so the
// compiler keeps the cursor and the pen in registers while characters are stored.
struct Emitter {
    char* out;
    AHpglPen pen;

    // A number from 0 to 99999 (98 inches: nearly every number of a cut): its last four digits
    // come from the table in one piece; the count of digits changes seldom from one number to
    // the next, so the branches on it are foreseen.
    static char* small(char* out, uint32_t w)
    {
        if (w >= 10000) {
            const uint32_t high = w / 10000;
            out[0] = static_cast<char>('0' + high);
            std::memcpy(out + 1, &kFourDigits.text[w - high * 10000], 4);
            return out + 5;
        }
        // The shorter numbers store the word shifted past its leading zeros; a three-digit one
        // stores a byte past its end, which what follows overwrites (or which lies in the room
        // the buffer keeps past a step's bytes).
        const uint32_t four = kFourDigits.text[w];
        if (w >= 1000) {
            std::memcpy(out, &four, 4);
            return out + 4;
        }
        if (w >= 100) {
            const uint32_t three = four >> 8;
            std::memcpy(out, &three, 4);
            return out + 3;
        }
        if (w >= 10) {
            const auto two = static_cast<uint16_t>(four >> 16);
            std::memcpy(out, &two, 2);
            return out + 2;
        }
        *out = static_cast<char>(four >> 24);
        return out + 1;
    }

    void number(int64_t v)
    {
        static constexpr char kPairs[] = "0001020304050607080910111213141516171819"
                                         "2021222324252627282930313233343536373839"
                                         "4041424344454647484950515253545556575859"
                                         "6061626364656667686970717273747576777879"
                                         "8081828384858687888990919293949596979899";
        uint64_t u = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
        if (v < 0)
            *out++ = '-';
        if (u < 100000) {
            out = small(out, static_cast<uint32_t>(u));
            return;
        }
        // The digits are counted, then written backwards in place two at a time.
        if (u < (uint64_t(1) << 32)) {
            uint32_t w = static_cast<uint32_t>(u);
            const int digits =
                w < 100000000 ? (w < 1000000 ? 6 : (w < 10000000 ? 7 : 8)) : (w < 1000000000 ? 9 : 10);
            char* p = out + digits;
            out = p;
            while (w >= 100) {
                const uint32_t pair = (w % 100) * 2;
                w /= 100;
                p -= 2;
                p[0] = kPairs[pair];
                p[1] = kPairs[pair + 1];
            }
            if (w >= 10) {
                p[-2] = kPairs[w * 2];
                p[-1] = kPairs[w * 2 + 1];
            } else {
                p[-1] = static_cast<char>('0' + w);
            }
            return;
        }
        int digits = 10;
        for (uint64_t limit = 10000000000ULL; digits < 20 && u >= limit; limit *= 10)
            ++digits;
        char* p = out + digits;
        out = p;
        while (u > 0) {
            *--p = static_cast<char>('0' + u % 10);
            u /= 10;
        }
    }

    void point(int64_t x, int64_t y)
    {
        number(x);
        *out++ = ',';
        number(y);
        pen.x = x;
        pen.y = y;
        pen.known = true;
    }

    // Pen-up move to (x, y), plotter units.
    void move(double x, double y)
    {
        const int64_t ux = roundUnits(x), uy = roundUnits(y);
        if (pen.known && !pen.down && ux == pen.x && uy == pen.y)
            return;
        if (pen.drawing) {
            *out++ = ';';
            pen.drawing = false;
        }
        *out++ = 'P';
        *out++ = 'U';
        point(ux, uy);
        *out++ = ';';
        pen.down = false;
    }

    // Pen-down line to (x, y), plotter units.
    void line(double x, double y)
    {
        const int64_t ux = roundUnits(x), uy = roundUnits(y);
        if (pen.known && pen.down && ux == pen.x && uy == pen.y)
            return;
        if (pen.drawing) {
            *out++ = ',';
        } else {
            *out++ = 'P';
            *out++ = 'D';
            pen.drawing = true;
        }
        point(ux, uy);
        pen.down = true;
    }

    // A line while a PD instruction is open (the pen known, down and drawing): the point joins
    // its list unless it repeats the pen's place.
    void nextLine(double x, double y) { nextPoint(roundUnits(x), roundUnits(y)); }
    // The same for a point already rounded (a half of each value's sign added, not yet cut to
    // whole units).
    void nextRounded(Pair r) { nextPoint(static_cast<int64_t>(r[0]), static_cast<int64_t>(r[1])); }
    // One unsigned comparison per value finds the short numbers (neither negative nor of more
    // than five digits), which go out without the general number writer.
    void nextPoint(int64_t ux, int64_t uy)
    {
        if (ux == pen.x && uy == pen.y)
            return;
        if (static_cast<uint64_t>(ux) < 100000 && static_cast<uint64_t>(uy) < 100000) [[likely]] {
            out[0] = ',';
            out = small(out + 1, static_cast<uint32_t>(ux));
            out[0] = ',';
            out = small(out + 1, static_cast<uint32_t>(uy));
        } else {
            *out++ = ',';
            number(ux);
            *out++ = ',';
            number(uy);
        }
        pen.x = ux;
        pen.y = uy;
    }
};

double readF64(const char* at)
{
    double v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

std::string unitsPair(double x, double y)
{
    return std::to_string(toUnits(x)) + "," + std::to_string(toUnits(y));
}

// Items (points or curve segments) a record draws, or 0 for the kinds the drivers skip.
int itemsOf(const ACutRecord& r)
{
    if (r.kind == kCutLineStart || r.kind == kCutLineRun || r.kind == kCutBezierRun)
        return r.count;
    return 0;
}

} // namespace

std::string AHpglDriver::preamble(const ACutterDriverRecord& r) const
{
    std::string s = "IN;";
    if (m_tool == Tool::Cutter) {
        s += "SP1;";
        return s;
    }
    // The engraver's tool, speed and force from the record (docs/cut-file.md).
    const int tool = (r.cutterShort2 >= 1 && r.cutterShort2 <= 8) ? r.cutterShort2 : 1;
    s += "SP" + std::to_string(tool) + ";";
    const double speed = r.cutterValue1[0];
    if (speed > 0 && speed <= 10000)
        s += "VS" + std::to_string(static_cast<int>(std::lround(speed))) + ";";
    if (r.cutterShort1 > 0 && r.cutterShort1 <= 10000)
        s += "FS" + std::to_string(r.cutterShort1) + ";";
    return s;
}

int32_t AHpglDriver::send(ACutterDriverRecord* r, const std::string& data)
{
    if (!r || !r->callback)
        return kErrNoPort;
    int32_t result = 0;
    return r->callback(data.data(), static_cast<int32_t>(data.size()), r->jobId, r->port, 0, kCutIoWrite,
                       &result);
}

int32_t AHpglDriver::StartOutput(ACutterDriverRecord* r, int32_t)
{
    // Whatever output the driver held ends here: until this start succeeds, its steps and its
    // abort answer as never started (they would go on with the earlier job, or its record).
    m_started = false;
    if (!r || r->recordSize != kCutterRecordSize)
        return kErrRecord;
    if (!r->callback)
        return kErrNoPort;
    for (double offset : {r->centerOffsetH, r->centerOffsetV})
        if (!std::isfinite(offset) || std::fabs(offset) > kMaxInches)
            return kErrRecord;
    const std::string path = vxHostPath(std::string(r->jobFile, ACutterDriverRecord::TextLength(r->jobFile)));
    m_plainMode = false;
    // The job's file is opened once (without following a link, a regular file only): its first
    // bytes tell a cut file from a plain plot file, and the same open file is then read, so the
    // file judged is the file sent even when the folder's entry is replaced meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "HPGL driver: cannot open the cut file %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return kErrNoFile;
    }
    struct stat st {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        std::fprintf(stderr, "HPGL driver: the cut file %s is not a regular file\n", path.c_str());
        return kErrNoFile;
    }
    unsigned char head[4] = {};
    const long headRead = static_cast<long>(::pread(fd, head, sizeof head, 0));
    if (isPlainPlotHead(head, headRead)) {
        const int32_t started = startPlain(r, fd, static_cast<long long>(st.st_size), path);
        ::close(fd);
        return started;
    }
    const bool read = m_file.Read(fd, path);
    ::close(fd);
    if (!read) {
        std::fprintf(stderr, "HPGL driver: %s\n", m_file.Error().c_str());
        return kErrNoFile;
    }
    // The whole file is checked before anything is sent; it also gives the item count and the
    // drawing's extent for the copies' layout.
    ACutRecord rec;
    int got;
    uint64_t items = 0;
    // x and y side by side: the largest of each, and whether every magnitude so far is within the
    // bound (a NaN fails the comparison as an infinity does). A record's values are checked
    // without a branch per value.
    Pair most = {0, 0};
    const Pair bound = {kMaxInches, kMaxInches};
    while ((got = m_file.Next(rec)) == 1) {
        const int n = itemsOf(rec);
        items += static_cast<uint64_t>(n);
        const std::size_t pairs = rec.kind == kCutBezierRun ? 4u * n : 1u * n;
        // The file's bytes were read just now but no longer lie in the nearest caches: the
        // records a little ahead are asked for while this one is checked.
        __builtin_prefetch(rec.data + 1024);
        PairBits inRange = ~PairBits{};
        Pair recordMost = most;
        for (std::size_t i = 0; i < pairs; ++i) {
            Pair v;
            std::memcpy(&v, rec.data + 16 * i, sizeof v);
            inRange &= reinterpret_cast<PairBits>(
                reinterpret_cast<Pair>(reinterpret_cast<PairBits>(v) & ~kSignBits) <= bound);
            recordMost = recordMost < v ? v : recordMost;
        }
        most = recordMost;
        if (!(inRange[0] & inRange[1])) {
            std::fprintf(stderr, "HPGL driver: a coordinate is out of range at byte %zu\n", m_file.Offset());
            return kErrMalformed;
        }
    }
    if (got < 0) {
        std::fprintf(stderr, "HPGL driver: %s\n", m_file.Error().c_str());
        return kErrMalformed;
    }
    m_file.Rewind();
    m_record = r;
    m_itemsPerCopy = items;
    m_copies = std::clamp(r->jobCount, 1, kMaxCopies);
    const ACutFileHeader& h = m_file.Header();
    m_copyW = h.scaledWidth > 0 && h.scaledWidth < kMaxInches ? h.scaledWidth : most[0];
    m_copyH = h.scaledHeight > 0 && h.scaledHeight < kMaxInches ? h.scaledHeight : most[1];
    m_gap = r->copyGap > 0 && r->copyGap < kMaxInches ? r->copyGap : 0;
    // Copies lie in rows across the media width, as the show-position layout lays them out.
    m_perRow = 1;
    double row = m_copyW;
    while (m_perRow < m_copies && r->mediaWidth - row - m_gap - m_copyW > 0) {
        row += m_gap + m_copyW;
        ++m_perRow;
    }
    m_copy = 0;
    m_itemsDone = 0;
    m_item = m_items = 0;
    m_started = true;
    m_done = m_aborted = m_preambleSent = m_cutShort = m_endingSent = false;
    m_pen = AHpglPen{};
    // The step's buffer is made once per driver and not cleared: a step sends only what it wrote.
    if (!m_buf)
        m_buf = std::make_unique_for_overwrite<char[]>(kStepBytes + kItemRoom);
    m_len = 0;
    startCopy();
    r->progress = 0;
    return 0;
}

void AHpglDriver::startCopy()
{
    const int col = m_copy % m_perRow, row = m_copy / m_perRow;
    m_originX = (m_record->centerOffsetH + col * (m_copyW + m_gap)) * kUnits;
    m_originY = (m_record->centerOffsetV + row * (m_copyH + m_gap)) * kUnits;
    m_file.Rewind();
    m_item = m_items = 0;
}

void AHpglDriver::closeDraw()
{
    if (m_pen.drawing) {
        m_buf[m_len++] = ';';
        m_pen.drawing = false;
    }
}

bool AHpglDriver::nextItems()
{
    while (m_item >= m_items) {
        const int got = m_file.Next(m_rec);
        if (got < 0) {
            m_error = kErrMalformed;
            return false;
        }
        if (got == 0)
            return false;
        m_item = 0;
        m_items = itemsOf(m_rec);
    }
    // The first item goes out (the caller found room); the others while the step's bytes are
    // not yet full, through the following records of the copy too (a run of one point is one
    // record: the emitter is set up once for as many records as fill the step).
    Emitter e{m_buf.get() + m_len, m_pen};
    const char* const full = m_buf.get() + kStepBytes;
    const double originX = m_originX, originY = m_originY;
    for (;;) {
        const int first = m_item;
        int i = first;
        if (m_rec.kind == kCutBezierRun) {
            do {
                double v[8];
                for (int k = 0; k < 8; ++k)
                    v[k] = m_rec.Value(8 * std::size_t(i) + k) * kUnits + (k % 2 == 0 ? originX : originY);
                const double x0 = v[0], y0 = v[1], x1 = v[2], y1 = v[3], x2 = v[4], y2 = v[5], x3 = v[6],
                             y3 = v[7];
                if (!e.pen.known || !e.pen.down || roundUnits(x0) != e.pen.x || roundUnits(y0) != e.pen.y)
                    e.move(x0, y0);
                // Equal pieces: the distance between a cubic and its chords is at most
                // (1/8) * max|B''| / n^2, and max|B''| <= 6 * the largest second difference of its
                // points.
                const double ddx = std::max(std::fabs(x0 - 2 * x1 + x2), std::fabs(x1 - 2 * x2 + x3));
                const double ddy = std::max(std::fabs(y0 - 2 * y1 + y2), std::fabs(y1 - 2 * y2 + y3));
                const double dd = std::sqrt(ddx * ddx + ddy * ddy);
                const int n = std::clamp(static_cast<int>(std::ceil(std::sqrt(0.75 * dd / kFlatness))), 1,
                                         kMaxCurvePieces);
                // Forward differences of the cubic at steps of 1/n; the last point is the end itself.
                const double h = kCurveSteps.h[n], h2 = kCurveSteps.h2[n], h3 = kCurveSteps.h3[n];
                const double ax = -x0 + 3 * x1 - 3 * x2 + x3, bx = 3 * x0 - 6 * x1 + 3 * x2,
                             cx = -3 * x0 + 3 * x1;
                const double ay = -y0 + 3 * y1 - 3 * y2 + y3, by = 3 * y0 - 6 * y1 + 3 * y2,
                             cy = -3 * y0 + 3 * y1;
                // x and y go side by side in one vector of two.
                Pair p = {x0, y0};
                Pair d1 = {ax * h3 + bx * h2 + cx * h, ay * h3 + by * h2 + cy * h};
                Pair d2 = {6 * ax * h3 + 2 * bx * h2, 6 * ay * h3 + 2 * by * h2};
                const Pair d3 = {6 * ax * h3, 6 * ay * h3};
                // A PD instruction stays open through the pieces once it is: only the first pieces
                // (until one is drawn) may need to open it.
                int k = 1;
                for (; k < n && !e.pen.drawing; ++k) {
                    p += d1;
                    d1 += d2;
                    d2 += d3;
                    e.line(p[0], p[1]);
                }
                for (; k < n; ++k) {
                    p += d1;
                    d1 += d2;
                    d2 += d3;
                    // Both rounded as roundUnits rounds: a half of each value's sign added.
                    e.nextRounded(p + reinterpret_cast<Pair>((reinterpret_cast<PairBits>(p) & kSignBits) |
                                                             reinterpret_cast<PairBits>(kHalves)));
                }
                e.line(x3, y3);
                ++i;
            } while (i < m_items && e.out < full);
        } else {
            const bool startsContour = m_rec.kind == kCutLineStart;
            do {
                const double x = m_rec.Value(2 * std::size_t(i)) * kUnits + originX,
                             y = m_rec.Value(2 * std::size_t(i) + 1) * kUnits + originY;
                if (startsContour && i == 0)
                    e.move(x, y);
                else if (e.pen.drawing)
                    e.nextLine(x, y);
                else
                    e.line(x, y);
                ++i;
            } while (i < m_items && e.out < full);
        }
        m_item = i;
        m_itemsDone += static_cast<uint64_t>(i - first);
        if (m_item < m_items || e.out >= full)
            break;
        // The record is done and the step has room: the copy's next record with items. Its end or
        // a malformed record is left for the next call to find (the reader answers the same again).
        int got = 1;
        while (m_item >= m_items && (got = m_file.Next(m_rec)) == 1) {
            m_item = 0;
            m_items = itemsOf(m_rec);
        }
        if (got != 1)
            break;
    }
    m_len = static_cast<std::size_t>(e.out - m_buf.get());
    m_pen = e.pen;
    return true;
}

std::string AHpglDriver::advance() const
{
    const int rows = (m_copies + m_perRow - 1) / m_perRow;
    const double extent = m_record->centerOffsetV + rows * m_copyH + (rows - 1) * m_gap;
    return "PU0," + std::to_string(toUnits(std::max(0.0, extent + m_gap))) + ";";
}

int32_t AHpglDriver::sendEnding()
{
    m_endingSent = true;
    ACutterDriverRecord* r = m_record;
    // A write cut short (or a plain file, sent in parts of any length) may have stopped inside a
    // number or a point list: ";" ends that instruction (a coordinate without its pair is dropped
    // by the plotter), then the tool lifts.
    const std::string ending = m_cutShort || m_pen.drawing || m_plainMode ? ";PU;" : "PU;";
    m_pen.drawing = m_pen.down = false;
    return send(r, ending);
}

int32_t AHpglDriver::Step()
{
    if (!m_started || !m_record)
        return kErrNotStarted;
    if (m_aborted)
        return 0;
    if (m_plainMode)
        return stepPlain();
    ACutterDriverRecord* r = m_record;
    if (m_done) {
        r->command = kCutCmdDone;
        return 0;
    }
    m_len = 0;
    if (!m_preambleSent) {
        const std::string start = preamble(*r);
        put(start.data(), start.size());
        m_preambleSent = true;
    }
    while (m_len < kStepBytes) {
        if (nextItems())
            continue;
        if (m_error != 0)
            return m_error;
        if (++m_copy < m_copies) {
            startCopy();
            continue;
        }
        closeDraw();
        put("PU;SP0;", 7);
        const std::string feed = advance();
        put(feed.data(), feed.size());
        m_done = true;
        break;
    }
    closeDraw(); // every step ends on a whole instruction
    int32_t result = 0;
    const int32_t rc = r->callback ? r->callback(m_buf.get(), static_cast<int32_t>(m_len), r->jobId, r->port,
                                                 0, kCutIoWrite, &result)
                                   : kErrNoPort;
    if (rc != 0) {
        m_cutShort = true;
        return rc;
    }
    const uint64_t total = m_itemsPerCopy * static_cast<uint64_t>(m_copies);
    if (m_done) {
        r->progress = 100;
        r->command = kCutCmdDone;
    } else if (total > 0) {
        r->progress = static_cast<int32_t>(std::min<uint64_t>(99, m_itemsDone * 100 / total));
    }
    return 0;
}

void AHpglDriver::Abort()
{
    // Nothing more of the job is sent, only its ending, once (the caller lets the port take it).
    m_aborted = true;
    if (m_started && m_record && !m_endingSent && (!m_done || m_cutShort))
        sendEnding();
}

int32_t AHpglDriver::ShowMe(ACutterDriverRecord* r, int32_t)
{
    if (!r)
        return kErrRecord;
    // The first text area holds the job's y then x, the second its length then width (inches).
    const double y = readF64(r->text1), x = readF64(r->text1 + 8);
    const double length = readF64(r->text2), width = readF64(r->text2 + 8);
    for (double v : {x, y, length, width})
        if (!std::isfinite(v) || std::fabs(v) > kMaxInches)
            return kErrRecord;
    std::string s = (r->command == kCutCmdContinue && m_connected) ? "" : "IN;";
    s += "PU" + unitsPair(x, y) + "," + unitsPair(x + width, y) + "," + unitsPair(x + width, y + length) +
         "," + unitsPair(x, y + length) + "," + unitsPair(x, y) + ";";
    return send(r, s);
}

int32_t AHpglDriver::Interactive(ACutterDriverRecord* r, int32_t)
{
    if (!r)
        return kErrRecord;
    const double x = readF64(r->text1), y = readF64(r->text2);
    if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > kMaxInches || std::fabs(y) > kMaxInches)
        return kErrRecord;
    std::string s;
    if (r->command == kCutCmdConnect || !m_connected)
        s = "IN;";
    m_connected = r->command != kCutCmdDisconnect;
    s += "PU" + unitsPair(x, y) + ";";
    return send(r, s);
}

int32_t AHpglDriver::PollSize(ACutterDriverRecord* r, int32_t)
{
    if (!r || !r->callback)
        return kErrNoPort;
    for (const char* query : {"OH;", "OW;"}) {
        if (send(r, query) != 0)
            continue;
        // The answer "x1,y1,x2,y2" ends with a carriage return; at most 8 reads of 64 bytes.
        std::string answer;
        for (int reads = 0; reads < 8 && answer.find_first_of("\r\n") == std::string::npos; ++reads) {
            char buf[64] = {};
            int32_t got = 0;
            if (r->callback(buf, 0, r->jobId, r->port, static_cast<int32_t>(sizeof buf), kCutIoRead, &got) !=
                0)
                break;
            answer.append(buf, static_cast<std::size_t>(std::clamp<int32_t>(got, 0, sizeof buf)));
        }
        double x1, y1, x2, y2;
        if (std::sscanf(answer.c_str(), "%lf,%lf,%lf,%lf", &x1, &y1, &x2, &y2) == 4 && x2 > x1 && y2 > y1 &&
            x2 - x1 < kMaxInches && y2 - y1 < kMaxInches) {
            r->SetPolledSize((x2 - x1) / kUnits, (y2 - y1) / kUnits);
            return 0;
        }
    }
    return kErrNoAnswer;
}

int32_t AHpglDriver::OptionDialog(ACutterDriverRecord* r, int32_t)
{
    if (!r)
        return kErrRecord;
    // Each list block holds 256-byte entries; the sizes are trusted only up to whole entries.
    const auto entries = [](const char* block, int32_t size) {
        std::vector<std::string> out;
        if (!block || size < kCutListEntrySize)
            return out;
        for (int32_t at = 0; at + kCutListEntrySize <= size; at += kCutListEntrySize) {
            const char* e = block + at;
            const void* end = std::memchr(e, 0, kCutListEntrySize);
            out.emplace_back(e, end ? static_cast<std::size_t>(static_cast<const char*>(end) - e)
                                    : kCutListEntrySize);
        }
        return out;
    };
    const std::string model(r->modelName, ACutterDriverRecord::TextLength(r->modelName));
    // Both picks are asked first; a cancel leaves both texts as they were.
    std::string picks[2];
    bool chosenAny = false;
    const struct {
        const char* block;
        int32_t size;
        const char* text;
        const char* what;
    } lists[2] = {{r->list1, r->list1Size, r->text1, "first option"},
                  {r->list2, r->list2Size, r->text2, "second option"}};
    for (int l = 0; l < 2; ++l) {
        const std::vector<std::string> choices = entries(lists[l].block, lists[l].size);
        picks[l] = std::string(lists[l].text, ::strnlen(lists[l].text, 256));
        if (choices.empty())
            continue;
        const auto it = std::find(choices.begin(), choices.end(), picks[l]);
        const int def = it == choices.end() ? 0 : static_cast<int>(it - choices.begin());
        const int chosen = AUserAgent::current().choose(model + ": " + lists[l].what, choices, def);
        if (chosen < 0 || chosen >= static_cast<int>(choices.size()))
            return kErrCancelled;
        picks[l] = choices[static_cast<std::size_t>(chosen)];
        chosenAny = true;
    }
    ACutterDriverRecord::SetText(r->text1, picks[0].c_str());
    ACutterDriverRecord::SetText(r->text2, picks[1].c_str());
    return chosenAny ? 1 : 0;
}

void* AHpglDriver::Memory(int32_t size, void* block, int32_t flag)
{
    if (flag == 1) {
        std::free(block);
        return nullptr;
    }
    if (flag != 0 || size <= 0 || size > (64 << 20))
        return nullptr;
    return std::calloc(static_cast<std::size_t>(size), 1);
}
