/*
 * Keeps density curves, one per colorant, and evaluates them through cubic splines; also reads and
 * writes them as little-endian "DENA" files. The points of all colorants lie in one table, and
 * each colorant's spline is derived from its row when first needed. Changes to points or ranges
 * clear m_splinesReady, and the next Evaluate rebuilds the splines. Two ranges surround the
 * spline: the curve's own, which is stored in the file, and the caller's, from and to which
 * Evaluate converts. Load and CopyFrom size everything through Allocate before filling it.
 */
#include "quellix/devices/ADensityCurve.h"

#include "vxutil/ASafeFile.h"
#include "win/WinTime.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace
{

// A file is a header, a text block in the dated form, then for each colorant a record followed by
// its points, and an optional trailer with measurements. A point is two 4-byte floats, a
// measurement entry four.
constexpr size_t kHeaderSize = 128;
constexpr size_t kTextBlockSize = 256;
constexpr size_t kRecordSize = 128;
constexpr size_t kPointSize = 8;
constexpr size_t kEntrySize = 16;
constexpr int32_t kKindPlain = 128;
// Equals the header and the text block together, 128 + 256, as the plain kind equals the header
// alone.
constexpr int32_t kKindDated = 384;
// Larger than any file within the curve's bounds.
constexpr off_t kMaxFileSize = 16 << 20;

// A bounded little-endian reader over the file's bytes.
class Reader
{
  public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    // m_pos does not pass m_size, so the subtraction cannot wrap, whereas m_pos + n could for a
    // huge n.
    bool Has(size_t n) const { return n <= m_size - m_pos; }
    size_t Left() const { return m_size - m_pos; }
    // The next n bytes, or null (and nothing consumed) when fewer are left.
    const uint8_t* Take(size_t n)
    {
        if (!Has(n))
            return nullptr;
        const uint8_t* p = m_data + m_pos;
        m_pos += n;
        return p;
    }

  private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Assembling the value from single bytes gives the same result on hosts of either byte order and
// needs no alignment.
uint32_t u32At(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
int32_t i32At(const uint8_t* p)
{
    return int32_t(u32At(p));
}
// The low word comes first. memcpy carries the bits over without breaking the aliasing rules.
double f64At(const uint8_t* p)
{
    uint64_t bits = uint64_t(u32At(p)) | uint64_t(u32At(p + 4)) << 32;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}
float f32At(const uint8_t* p)
{
    uint32_t bits = u32At(p);
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

void putU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
void putF64(uint8_t* p, double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    putU32(p, uint32_t(bits));
    putU32(p + 4, uint32_t(bits >> 32));
}
void putF32(uint8_t* p, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    putU32(p, bits);
}

bool knownVersion(uint32_t version)
{
    return version == ADensityCurve::kVersion0 || version == ADensityCurve::kVersion1;
}

// Reads the whole regular file at `path` (not through a symbolic link, never blocking on a
// special file), at most kMaxFileSize bytes. Descriptor 0 is a valid descriptor.
bool readFile(const char* path, std::vector<uint8_t>& bytes, size_t limit)
{
    if (!path)
        return false;
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {
    };
    // Checked on the open descriptor, so the test concerns the very file that is read. The size
    // bound applies to the whole file even when `limit` asks for its first bytes alone.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxFileSize;
    if (ok) {
        size_t want = std::min(size_t(st.st_size), limit);
        bytes.resize(want);
        size_t got = 0;
        // A read may deliver less than asked, so it is repeated until `want` bytes are there. If
        // the data ends early, the vector is cut to what arrived and the callers' length checks
        // see a short file.
        while (got < want) {
            ssize_t n = ::read(fd, bytes.data() + got, want - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += size_t(n);
        }
        bytes.resize(got);
    }
    ::close(fd);
    return ok;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// ADensitySpline

int ADensitySpline::Resize(int n)
{
    // The old points are lost, as every entry is set to zero. A negative count is taken as 0, and
    // when memory runs out the spline is left empty.
    try {
        n = std::max(n, 0);
        m_x.assign(size_t(n), 0.0);
        m_y.assign(size_t(n), 0.0);
    } catch (const std::bad_alloc&) {
        Clear();
        return 0;
    }
    m_computed = false;
    return 1;
}

// Points may be set in any order, because Compute sorts them. Indexes outside the size given to
// Resize are ignored.
void ADensitySpline::SetPoint(int i, double x, double y)
{
    if (i < 0 || i >= Count())
        return;
    m_x[size_t(i)] = x;
    m_y[size_t(i)] = y;
    m_computed = false;
}

// Finds the second derivative at each point of a natural cubic spline, that is, one whose second
// derivative is zero at both ends. m_sx, m_sy and m_y2 run in parallel and are what Evaluate
// reads; m_x and m_y keep the points as they were set.
void ADensitySpline::Compute()
{
    // The recurrence needs strictly ascending inputs (a zero interval divides by zero): work on
    // the points sorted by input, the first of equal inputs kept, unusable values dropped.
    std::vector<size_t> order;
    for (size_t i = 0; i < m_x.size(); ++i)
        if (std::isfinite(m_x[i]) && std::isfinite(m_y[i]))
            order.push_back(i);
    // Stability matters: among equal inputs the point set at the lowest index stays in front, and
    // that is the one kept below.
    std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) { return m_x[a] < m_x[b]; });
    m_sx.clear();
    m_sy.clear();
    for (size_t i : order) {
        if (!m_sx.empty() && m_x[i] == m_sx.back())
            continue;
        m_sx.push_back(m_x[i]);
        m_sy.push_back(m_y[i]);
    }
    const size_t n = m_sx.size();
    // With one or two points the second derivatives stay zero, which makes two points a straight
    // line. The flag is set before the early return so that this case is not computed again.
    m_y2.assign(n, 0.0);
    m_computed = true;
    if (n < 3)
        return;
    const std::vector<double>& x = m_sx;
    const std::vector<double>& y = m_sy;
    std::vector<double> p(n, 0.0), q(n, 0.0), r(n, 0.0);
    // Sets up one equation per inner point: q times the left second derivative, plus 2 times its
    // own, plus p times the right one, equals r. For the points (0,0), (1,1), (2,0) both intervals
    // are 1, so p and q are 0.5 and r is 6 * (-1 - 1) / 2 = -6.
    for (size_t j = 1; j + 1 < n; ++j) {
        double h = x[j + 1] - x[j];
        double hp = x[j] - x[j - 1];
        p[j] = h / (h + hp);
        q[j] = hp / (h + hp);
        r[j] = 6.0 * ((y[j + 1] - y[j]) / h - (y[j] - y[j - 1]) / hp) / (h + hp);
    }
    // Forward elimination: afterwards each second derivative is p[k] times its right neighbour
    // plus r[k]. The weights lie between 0 and 1, so the divisor stays above 1 and no pivoting is
    // needed. In the example g is 0.5, p becomes -0.25 and r becomes -3.
    for (size_t k = 1; k + 1 < n; ++k) {
        double g = 1.0 / (q[k] * p[k - 1] + 2.0);
        p[k] = -p[k] * g;
        r[k] = g * (r[k] - q[k] * r[k - 1]);
    }
    m_y2[n - 1] = 0.0;
    m_y2[n - 2] = r[n - 2];
    // Runs from n - 3 down to 0; the test decrements before the body, so the unsigned index does
    // not wrap inside it. The example ends with the second derivatives 0, -3, 0.
    for (size_t k = n - 2; k-- > 0;)
        m_y2[k] = p[k] * m_y2[k + 1] + r[k];
}

// An empty spline returns x unchanged and a single point gives a constant. The points are prepared
// on the first call after a change.
double ADensitySpline::Evaluate(double x)
{
    if (!m_computed)
        Compute();
    const size_t n = m_sx.size();
    if (n == 0)
        return x;
    if (n == 1)
        return m_sy[0];
    const std::vector<double>& xs = m_sx;
    const std::vector<double>& ys = m_sy;
    // Beyond either end the curve goes on as a straight line with the slope it has there. In the
    // example the slope at the right end is -1 + 1 * -3 / 6 = -1.5, so x = 3 gives -1.5.
    if (x > xs[n - 1]) {
        double h = xs[n - 1] - xs[n - 2];
        return ys[n - 1] + (x - xs[n - 1]) * ((ys[n - 1] - ys[n - 2]) / h + h * m_y2[n - 2] / 6.0);
    }
    if (x <= xs[0]) {
        double h = xs[1] - xs[0];
        return ys[0] + (x - xs[0]) * ((ys[1] - ys[0]) / h - h * m_y2[1] / 6.0);
    }
    size_t i = 0;
    // Stops at the last interval at the latest, so i + 1 remains a valid index.
    while (i + 2 < n && x > xs[i + 1])
        ++i;
    double h = xs[i + 1] - xs[i];
    double a = xs[i + 1] - x;
    double b = x - xs[i];
    double h26 = h * h / 6.0;
    // The first line is the chord corrected for curvature, the second the cubic part. In the
    // example x = 0.5 gives 0.5 * (1 + 0.5) = 0.75, and 0.125 * -3 / 6 = -0.0625 is added, which
    // makes 0.6875.
    return (a * (ys[i] - h26 * m_y2[i]) + b * (ys[i + 1] - h26 * m_y2[i + 1])) / h +
           (a * a * a * m_y2[i] + b * b * b * m_y2[i + 1]) / (6.0 * h);
}

void ADensitySpline::Clear()
{
    m_x.clear();
    m_y.clear();
    m_sx.clear();
    m_sy.clear();
    m_y2.clear();
    m_x.shrink_to_fit();
    m_y.shrink_to_fit();
    m_computed = false;
}

// ---------------------------------------------------------------------------------------------
// ADensityCurve

ADensityCurve::ADensityCurve() = default;

void ADensityCurve::GetCounts(int* colorants, int* points) const
{
    if (colorants)
        *colorants = int(m_colorants.size());
    if (points)
        *points = m_points;
}

// The pointer leads into the curve's own storage; it must not be used after Allocate, Load or
// CopyFrom has replaced the colorants.
const char* ADensityCurve::GetColorantName(int i) const
{
    if (i < 0 || i >= int(m_colorants.size()))
        return nullptr;
    return m_colorants[size_t(i)].name;
}

int ADensityCurve::SetColorantName(int i, const char* name)
{
    if (i < 0 || i >= int(m_colorants.size()))
        return kDensityBadArgument;
    char* buffer = m_colorants[size_t(i)].name;
    // Zeroing the whole field first ends the name and leaves nothing of a longer earlier one.
    // Longer names are cut to kNameSize - 1 characters, and a null name clears the field.
    std::memset(buffer, 0, kNameSize);
    if (name)
        std::memcpy(buffer, name, strnlen(name, kNameSize - 1));
    modified = true;
    return kDensityOk;
}

bool ADensityCurve::ValidPoint(int colorant, int k) const
{
    return colorant >= 0 && colorant < int(m_colorants.size()) && k >= 0 && k < m_points;
}

int ADensityCurve::GetPoint(int colorant, int k, float* in, float* out) const
{
    if (!ValidPoint(colorant, k))
        return kDensityBadArgument;
    // The table holds one row per colorant: with 11 points each, point 3 of colorant 2 is at 2 *
    // 11 + 3 = 25.
    const Point& p = m_pointTable[size_t(colorant) * size_t(m_points) + size_t(k)];
    if (in)
        *in = p.in;
    if (out)
        *out = p.out;
    return kDensityOk;
}

int ADensityCurve::SetPoint(int colorant, int k, float in, float out)
{
    if (!ValidPoint(colorant, k))
        return kDensityBadArgument;
    m_pointTable[size_t(colorant) * size_t(m_points) + size_t(k)] = {in, out};
    modified = true;
    // The splines are built from the table and are now out of date. Names, colorant records and
    // measurements do not enter them, so their setters leave this flag alone.
    m_splinesReady = false;
    return kDensityOk;
}

int ADensityCurve::GetColorantRecord(int colorant, double record[4]) const
{
    if (colorant < 0 || colorant >= int(m_colorants.size()))
        return kDensityBadArgument;
    std::copy_n(m_colorants[size_t(colorant)].record, 4, record);
    return kDensityOk;
}

int ADensityCurve::SetColorantRecord(int colorant, const double record[4])
{
    if (colorant < 0 || colorant >= int(m_colorants.size()))
        return kDensityBadArgument;
    std::copy_n(record, 4, m_colorants[size_t(colorant)].record);
    modified = true;
    return kDensityOk;
}

void ADensityCurve::GetCurveRange(float* inLow, float* inHigh, float* outLow, float* outHigh) const
{
    float* out[4] = {inLow, inHigh, outLow, outHigh};
    for (int i = 0; i < 4; ++i)
        if (out[i])
            *out[i] = float(m_curveRange[i]);
}

// Sets both ranges alike, which makes the conversions in Evaluate cancel out. SetOutputRange
// changes the caller's range alone, its input bounds included.
void ADensityCurve::SetRanges(float inLow, float inHigh, float outLow, float outHigh)
{
    double range[4] = {inLow, inHigh, outLow, outHigh};
    std::copy_n(range, 4, m_curveRange);
    std::copy_n(range, 4, m_callerRange);
    m_splinesReady = false;
}

void ADensityCurve::SetOutputRange(float inLow, float inHigh, float outLow, float outHigh)
{
    double range[4] = {inLow, inHigh, outLow, outHigh};
    std::copy_n(range, 4, m_callerRange);
    m_splinesReady = false;
}

// Gives the curve a new size and drops the former points, names and measurements. Counts out of
// bounds are refused before anything is touched; when memory runs out the curve is left empty.
int ADensityCurve::Allocate(int colorants, int points)
{
    if (colorants < 0 || colorants > kMaxColorants || points < 0 || points > kMaxPoints)
        return kDensityBadArgument;
    m_colorants.clear();
    m_pointTable.clear();
    m_measurements.clear();
    m_points = 0;
    tableColorants = 0;
    filledMeasurements = 0;
    try {
        m_colorants.resize(size_t(colorants));
        // -1 marks a point that has no value yet; BuildSplines passes over points with a negative
        // output.
        m_pointTable.assign(size_t(colorants) * size_t(points), Point{-1.0f, -1.0f});
        m_measurements.resize(size_t(colorants) * kMeasurementsPerColorant);
    } catch (const std::bad_alloc&) {
        m_colorants.clear();
        m_pointTable.clear();
        m_measurements.clear();
        return kDensityNoMemory;
    }
    // Set once the tables exist, so ValidPoint does not accept an index that has no storage behind
    // it.
    m_points = points;
    tableColorants = colorants;
    // The ends get default values, so a fresh curve is the straight line from 0 to 100. With a
    // single point the second assignment wins and the point is (100, 100).
    if (points > 0) {
        for (int c = 0; c < colorants; ++c) {
            m_pointTable[size_t(c) * size_t(points)] = {0.0f, 0.0f};
            m_pointTable[size_t(c) * size_t(points) + size_t(points - 1)] = {100.0f, 100.0f};
        }
    }
    modified = true;
    m_splinesReady = false;
    return kDensityOk;
}

// Refines the grid by placing factor - 1 unset points in each interval. With factor 2, 11 points
// become 2 * 10 + 1 = 21, old point 3 moves to index 6 and the odd indexes hold -1.
int ADensityCurve::InsertPoints(int factor)
{
    if (factor < 2 || m_points < 1)
        return kDensityBadArgument;
    // Computed in 64 bits, so a large factor is caught by the limit instead of overflowing.
    const int64_t wanted = int64_t(factor) * (m_points - 1) + 1;
    if (wanted > kMaxPoints)
        return kDensityBadArgument;
    const int newPoints = int(wanted);
    const size_t colorants = m_colorants.size();
    // The new table is built on the side, so a failed allocation leaves the curve as it was.
    std::vector<Point> table;
    try {
        table.assign(colorants * size_t(newPoints), Point{-1.0f, -1.0f});
    } catch (const std::bad_alloc&) {
        return kDensityNoMemory;
    }
    for (size_t c = 0; c < colorants; ++c) {
        Point* row = &table[c * size_t(newPoints)];
        // These defaults remain where the old end point has a negative input and is not copied.
        row[0] = {0.0f, 0.0f};
        row[newPoints - 1] = {100.0f, 100.0f};
        // Every old point, the last one included, moves to factor x its index; names, colorant
        // records and measurements stay.
        for (int k = 0; k < m_points; ++k) {
            const Point& p = m_pointTable[c * size_t(m_points) + size_t(k)];
            if (p.in >= 0.0f)
                row[size_t(factor) * size_t(k)] = p;
        }
    }
    m_pointTable = std::move(table);
    m_points = newPoints;
    modified = true;
    m_splinesReady = false;
    return kDensityOk;
}

// Counts the usable points first because the spline has to be given its exact size. Unset points
// are left out, so the spline runs smoothly across them. A colorant without usable points gets an
// empty spline, which returns its input.
void ADensityCurve::BuildSplines()
{
    for (size_t c = 0; c < m_colorants.size(); ++c) {
        const Point* row = m_pointTable.data() + c * size_t(m_points);
        int usable = 0;
        for (int k = 0; k < m_points; ++k)
            usable += row[k].out >= 0.0f ? 1 : 0;
        ADensitySpline& spline = m_colorants[c].spline;
        if (!spline.Resize(usable))
            continue;
        int i = 0;
        for (int k = 0; k < m_points; ++k)
            if (row[k].out >= 0.0f)
                spline.SetPoint(i++, row[k].in, row[k].out);
    }
    m_splinesReady = true;
}

// Converts x from the caller's input range to the curve's, applies the spline, and converts the
// result to the caller's output range. With a curve range of 0 to 100 both ways and a caller range
// of 0 to 1 in and 0 to 255 out, x = 0.5 becomes 50; a straight curve keeps 50, and the result is
// 127.5.
double ADensityCurve::Evaluate(int colorant, double x)
{
    if (!m_splinesReady)
        BuildSplines();
    const double* p = m_callerRange;
    const double* c = m_curveRange;
    double dp = p[1] - p[0];
    // A range of zero width would divide by zero; with 1 in its place the result stays finite.
    if (dp == 0.0)
        dp = 1.0;
    double t = c[0] + (c[1] - c[0]) * (x - p[0]) / dp;
    // A colorant index outside the table keeps this value, so it is treated as a straight curve.
    double y = t;
    if (colorant >= 0 && colorant < int(m_colorants.size()))
        y = m_colorants[size_t(colorant)].spline.Evaluate(t);
    double dy = c[3] - c[2];
    if (dy == 0.0)
        dy = 1.0;
    return p[2] + (p[3] - p[2]) * (y - c[2]) / dy;
}

// Fills `values` with n evenly spaced results over the caller's input range, both ends included; a
// single sample is taken at the low end.
void ADensityCurve::Sample(int colorant, int n, float* values, int reversed)
{
    if (n < 1 || !values)
        return;
    const double* p = m_callerRange;
    double step = n == 1 ? 0.0 : (p[1] - p[0]) / (n - 1);
    for (int k = 0; k < n; ++k) {
        double e = Evaluate(colorant, p[0] + k * step);
        // Turns the curve around in both directions: the order runs backwards and each value is
        // mirrored within the output range. A straight curve over 0 to 100 with n = 3 therefore
        // stays 0, 50, 100.
        if (reversed)
            values[n - 1 - k] = float(p[3] - e + p[2]);
        else
            values[k] = float(e);
    }
}

void ADensityCurve::StampDate()
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    SetDate(now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
}

// The date is stored even when it is reported as bad. Each field is checked by itself, and the
// year is not checked.
int ADensityCurve::SetDate(int year, int month, int day, int hour, int minute, int second)
{
    int date[6] = {year, month, day, hour, minute, second};
    std::copy_n(date, 6, m_date);
    bool valid = month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour >= 0 && hour <= 23 &&
                 minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
    return valid ? kDensityOk : kDensityBadDate;
}

void ADensityCurve::GetDate(int* year, int* month, int* day, int* hour, int* minute, int* second) const
{
    int* out[6] = {year, month, day, hour, minute, second};
    for (int i = 0; i < 6; ++i)
        if (out[i])
            *out[i] = m_date[i];
}

// The fields are stored from year to second, so the first difference decides. An undated curve,
// all zeros, counts as older than a dated one.
int ADensityCurve::CompareDate(const ADensityCurve& other) const
{
    for (int i = 0; i < 6; ++i) {
        if (m_date[i] > other.m_date[i])
            return 1;
        if (m_date[i] < other.m_date[i])
            return -1;
    }
    return 0;
}

// `out` must have room for 128 characters. A date whose year, month or day is 0 cannot be
// formatted and gives kDensityBadDate.
int ADensityCurve::FormatDate(char* out, int longForm) const
{
    if (!out || m_date[0] == 0 || m_date[1] == 0 || m_date[2] == 0)
        return kDensityBadDate;
    std::tm tm{};
    tm.tm_year = m_date[0] - 1900;
    tm.tm_mon = m_date[1] - 1;
    tm.tm_mday = m_date[2];
    tm.tm_hour = m_date[3];
    tm.tm_min = m_date[4];
    tm.tm_sec = m_date[5];
    tm.tm_isdst = -1;
    // mktime is used just to find the weekday that the long form prints. It works on a copy
    // because it may also adjust the other fields, for example the hour around a clock change.
    std::tm normal = tm;
    if (std::mktime(&normal) != std::time_t(-1))
        tm.tm_wday = normal.tm_wday;
    const char* form = longForm ? "%A, %d %B %Y %H:%M:%S" : "%x %H:%M";
    if (std::strftime(out, 128, form, &tm) == 0)
        return kDensityBadDate;
    return kDensityOk;
}

int ADensityCurve::GetMeasurement(int i, float values[4]) const
{
    if (i < 0 || i >= int(m_measurements.size()))
        return kDensityBadArgument;
    std::copy_n(m_measurements[size_t(i)].v, 4, values);
    return kDensityOk;
}

int ADensityCurve::SetMeasurement(int i, const float values[4])
{
    if (i < 0 || i >= int(m_measurements.size()))
        return kDensityBadArgument;
    std::copy_n(values, 4, m_measurements[size_t(i)].v);
    modified = true;
    return kDensityOk;
}

// Tells 2 for all measurements filled, 1 for some and 0 for none. The order of the tests matters
// for a curve without any: 0 of 0 counts as complete, so Save writes a trailer without entries.
int ADensityCurve::ComputeTrailerState() const
{
    if (filledMeasurements == int(m_measurements.size()))
        return 2;
    return filledMeasurements != 0 ? 1 : 0;
}

void ADensityCurve::CopyFrom(const ADensityCurve& other)
{
    // Copying a curve onto itself must stop here, because Allocate would clear the source.
    if (&other == this)
        return;
    if (Allocate(int(other.m_colorants.size()), other.m_points) != kDensityOk)
        return;
    // Assigned after Allocate, which has just marked this curve as modified and reset the number
    // of filled measurements.
    modified = other.modified;
    filledMeasurements = other.filledMeasurements;
    tag = other.tag;
    std::memcpy(text, other.text, sizeof text);
    std::copy_n(other.m_curveRange, 4, m_curveRange);
    std::copy_n(other.m_callerRange, 4, m_callerRange);
    selectedColorant = other.selectedColorant;
    m_pointTable = other.m_pointTable;
    for (size_t c = 0; c < m_colorants.size(); ++c) {
        std::memcpy(m_colorants[c].name, other.m_colorants[c].name, kNameSize);
        std::copy_n(other.m_colorants[c].record, 4, m_colorants[c].record);
    }
    trailerState = other.trailerState;
    tableColorants = other.tableColorants;
    m_measurements = other.m_measurements;
    std::copy_n(other.m_date, 6, m_date);
    version = other.version;
    // The splines are not copied; the next Evaluate builds them from the copied points.
    m_splinesReady = false;
}

int ADensityCurve::Load(const char* path)
{
    m_splinesReady = false;
    std::vector<uint8_t> bytes;
    if (!readFile(path, bytes, size_t(kMaxFileSize)))
        return kDensityFileError;
    return Load(bytes.data(), bytes.size());
}

// Reads the parts strictly in file order, since each Take moves the reader on. Members are filled
// while parsing, so what was read before a failure stays in place and the contents count only
// after kDensityOk.
int ADensityCurve::Load(const uint8_t* data, size_t size)
{
    m_splinesReady = false;
    // Null data is treated as empty input, and the header is then missing.
    Reader in(data, data ? size : 0);
    const uint8_t* header = in.Take(kHeaderSize);
    if (!header || std::memcmp(header, "DENA", 4) != 0 || i32At(header + 4) != -1)
        return kDensityFileError;
    version = u32At(header + 8);
    if (!knownVersion(version))
        return kDensityFileError;
    const int32_t colorants = i32At(header + 12);
    if (colorants < 0 || colorants > kMaxColorants)
        return kDensityFileError;
    tag = u32At(header + 84);
    const int32_t kind = i32At(header + 16);
    if (kind == kKindPlain) {
        std::fill_n(m_date, 6, 0);
    } else if (kind == kKindDated) {
        for (int i = 0; i < 6; ++i)
            m_date[i] = i32At(header + 60 + 4 * i);
        const uint8_t* block = in.Take(kTextBlockSize);
        if (!block)
            return kDensityFileError;
        std::memset(text, 0, sizeof text);
        // The text in the file need not be terminated; at most kTextSize - 1 characters are taken,
        // so the zero at the end remains.
        std::memcpy(text, block, strnlen(reinterpret_cast<const char*>(block), kTextSize - 1));
    }
    // A file of five colorants keeps the first four; the fifth block is read and dropped.
    const int kept = colorants == 5 ? 4 : colorants;
    for (int i = 0; i < 4; ++i)
        m_curveRange[i] = f64At(header + 20 + 8 * i);
    // After loading, the caller's range equals the file's, and Evaluate converts nothing until
    // SetOutputRange is called.
    std::copy_n(m_curveRange, 4, m_callerRange);

    // The loop below allocates at its first colorant and does not run without one, so an empty
    // curve is set up here.
    if (colorants == 0) {
        int status = Allocate(0, 0);
        if (status != kDensityOk)
            return status;
    }
    for (int c = 0; c < colorants; ++c) {
        const uint8_t* record = in.Take(kRecordSize);
        if (!record || i32At(record + 4) != int32_t(kPointSize))
            return kDensityFileError;
        if (c == 0) {
            // Every block holds as many points as the first; they must all be in the file.
            const int32_t points = i32At(record);
            if (points < 1 || points > kMaxPoints)
                return kDensityFileError;
            // Counts what must still follow the first record before memory is taken on the
            // strength of a number in the file. For 4 colorants of 11 points that is 88 + 3 * (128
            // + 88) = 736 bytes.
            const uint64_t blocks = uint64_t(points) * kPointSize +
                                    uint64_t(colorants - 1) * (kRecordSize + uint64_t(points) * kPointSize);
            if (blocks > in.Left())
                return kDensityFileError;
            int status = Allocate(kept, points);
            if (status != kDensityOk)
                return status;
        }
        const uint8_t* pointBytes = in.Take(size_t(m_points) * kPointSize);
        if (!pointBytes)
            return kDensityFileError;
        // The bytes of the dropped block have been taken already, so the reader stands at the next
        // part of the file.
        if (c >= kept)
            continue;
        Colorant& colorant = m_colorants[size_t(c)];
        std::memset(colorant.name, 0, kNameSize);
        std::memcpy(colorant.name, record + 16, strnlen(reinterpret_cast<const char*>(record + 16), 32));
        for (int i = 0; i < 4; ++i)
            colorant.record[i] = f64At(record + 48 + 8 * i);
        for (int k = 0; k < m_points; ++k)
            m_pointTable[size_t(c) * size_t(m_points) + size_t(k)] = {
                f32At(pointBytes + kPointSize * size_t(k)), f32At(pointBytes + kPointSize * size_t(k) + 4)};
    }

    selectedColorant = u32At(header + 52);
    // Values from 0 to the number of colorants kept are accepted; a larger one, such as a selected
    // fifth colorant, falls back to 0.
    if (selectedColorant > uint32_t(kept))
        selectedColorant = 0;
    trailerState = i32At(header + 56);
    // Without a trailer the measurements made by Allocate stay.
    if (trailerState != 0) {
        const uint8_t* trailer = in.Take(kRecordSize);
        if (!trailer)
            return kDensityFileError;
        const int32_t table = i32At(trailer);
        const int32_t entries = i32At(trailer + 4);
        const int32_t filled = i32At(trailer + 8);
        // The entry count is known to lie within its bounds before it is multiplied, and the
        // presence of all entries is settled here, so the Take below cannot return null.
        if (table < 0 || table > kMaxColorants || entries < 0 || entries > kMaxMeasurements || filled < 0 ||
            filled > entries || !in.Has(size_t(entries) * kEntrySize))
            return kDensityFileError;
        const uint8_t* entryBytes = in.Take(size_t(entries) * kEntrySize);
        m_measurements.assign(size_t(entries), Measurement{});
        for (int i = 0; i < entries; ++i)
            for (int v = 0; v < 4; ++v)
                m_measurements[size_t(i)].v[v] = f32At(entryBytes + kEntrySize * size_t(i) + 4 * size_t(v));
        tableColorants = table;
        filledMeasurements = filled;
    }
    // Cleared at the end because Allocate has set it on the way.
    modified = false;
    return kDensityOk;
}

// Writes the dated form whichever form was loaded, with the current time as its date. The file
// image is completed in memory before the file is opened for writing.
int ADensityCurve::Save(const char* path)
{
    if (!path || !*path)
        return kDensityFileError;
    StampDate();
    // Must precede the header, which stores this state; the same value decides below whether a
    // trailer follows.
    trailerState = ComputeTrailerState();
    const size_t colorants = m_colorants.size();
    std::vector<uint8_t> out(kHeaderSize + kTextBlockSize);
    // Valid until the vector grows, so the header and text are finished before the first colorant
    // block is added. Each later block takes its own pointer after the resize for the same reason.
    uint8_t* h = out.data();
    std::memcpy(h, "DENA", 4);
    putU32(h + 4, uint32_t(-1));
    putU32(h + 8, version);
    putU32(h + 12, uint32_t(colorants));
    putU32(h + 16, uint32_t(kKindDated));
    for (int i = 0; i < 4; ++i)
        putF64(h + 20 + 8 * i, m_curveRange[i]);
    putU32(h + 52, selectedColorant);
    putU32(h + 56, uint32_t(trailerState));
    for (int i = 0; i < 6; ++i)
        putU32(h + 60 + 4 * i, uint32_t(m_date[i]));
    putU32(h + 84, tag);
    std::memcpy(h + kHeaderSize, text, strnlen(text, kTextSize));

    for (size_t c = 0; c < colorants; ++c) {
        const size_t at = out.size();
        out.resize(at + kRecordSize + size_t(m_points) * kPointSize, 0);
        uint8_t* r = out.data() + at;
        putU32(r, uint32_t(m_points));
        putU32(r + 4, uint32_t(kPointSize));
        putU32(r + 8, uint32_t(kRecordSize));
        // The distance to the next colorant's record, 128 + 88 = 216 bytes for 11 points, and 0 in
        // the last one.
        putU32(r + 12, c + 1 < colorants ? uint32_t(kRecordSize + size_t(m_points) * kPointSize) : 0u);
        std::memcpy(r + 16, m_colorants[c].name, strnlen(m_colorants[c].name, 32));
        for (int i = 0; i < 4; ++i)
            putF64(r + 48 + 8 * i, m_colorants[c].record[i]);
        uint8_t* p = r + kRecordSize;
        for (int k = 0; k < m_points; ++k) {
            const Point& point = m_pointTable[c * size_t(m_points) + size_t(k)];
            putF32(p + kPointSize * size_t(k), point.in);
            putF32(p + kPointSize * size_t(k) + 4, point.out);
        }
    }
    if (trailerState != 0) {
        const size_t at = out.size();
        out.resize(at + kRecordSize + m_measurements.size() * kEntrySize, 0);
        uint8_t* t = out.data() + at;
        putU32(t, uint32_t(tableColorants));
        putU32(t + 4, uint32_t(m_measurements.size()));
        putU32(t + 8, uint32_t(filledMeasurements));
        for (size_t i = 0; i < m_measurements.size(); ++i)
            for (int v = 0; v < 4; ++v)
                putF32(t + kRecordSize + kEntrySize * i + 4 * size_t(v), m_measurements[i].v[v]);
    }

    try {
        // A failure to open, write or commit that is thrown as a system error becomes the curve's
        // own error code.
        ASafeFile file{std::string(path)};
        file.write(out.data(), out.size());
        file.commit();
    } catch (const std::system_error&) {
        return kDensityFileError;
    }
    return kDensityOk;
}

// Looks at the first 128 bytes alone: signature, marker and version. A result of 1 says nothing
// about the blocks behind them, so Load can still fail. `tag` is written on success only.
int ADensityCheckFile(const char* path, uint32_t* tag)
{
    std::vector<uint8_t> bytes;
    if (!readFile(path, bytes, kHeaderSize) || bytes.size() < kHeaderSize)
        return 0;
    const uint8_t* h = bytes.data();
    if (std::memcmp(h, "DENA", 4) != 0 || i32At(h + 4) != -1 || !knownVersion(u32At(h + 8)))
        return 0;
    if (tag)
        *tag = u32At(h + 84);
    return 1;
}
