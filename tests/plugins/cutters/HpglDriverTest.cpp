// The shipped HPGL drivers, loaded as the engine loads them: the HPGL a cut file becomes (units,
// placement, copies and gap, curves within the stated tolerance), bounded steps with progress, an
// abort between steps, damaged files, and the device operations against the test plotter.

#include "linux/AScriptedAgent.h"
#include "production/CutFile.h"
#include "quellix/devices/CutterDriver.h"
#include "support/TempFolder.h"
#include "support/TestPlotter.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

namespace
{

// What the drivers' port I/O callback reaches in these tests: a string, or a pty's slave side.
struct FakePort {
    std::string written;
    std::vector<std::size_t> writes;
    int fd = -1;
    // Bytes the port takes in all before it refuses (an abort in the middle of a write).
    std::size_t takes = SIZE_MAX;
};
FakePort g_port;

int32_t portIO(const char* buffer, int32_t count, uint32_t, APort*, int32_t readSize, uint32_t flags,
               int32_t* result)
{
    if (flags & kCutIoWrite) {
        if (count <= 0 || !buffer)
            return 0;
        std::size_t taken = 0;
        for (std::size_t n : g_port.writes)
            taken += n;
        if (taken + std::size_t(count) > g_port.takes) {
            const std::size_t part = g_port.takes > taken ? g_port.takes - taken : 0;
            g_port.writes.push_back(part);
            if (g_port.fd >= 0 && part > 0 && ::write(g_port.fd, buffer, part) != ssize_t(part))
                return kCutIoErrWrite;
            g_port.written.append(buffer, part);
            return kCutIoErrWrite;
        }
        g_port.writes.push_back(std::size_t(count));
        if (g_port.fd < 0) {
            g_port.written.append(buffer, std::size_t(count));
            return 0;
        }
        return ::write(g_port.fd, buffer, std::size_t(count)) == count ? 0 : kCutIoErrWrite;
    }
    if (flags & kCutIoRead) {
        pollfd p{g_port.fd, POLLIN, 0};
        if (g_port.fd < 0 || ::poll(&p, 1, 20000) != 1)
            return kCutIoErrRead;
        const ssize_t n = ::read(g_port.fd, const_cast<char*>(buffer), std::size_t(readSize));
        if (n <= 0)
            return kCutIoErrRead;
        *result = int32_t(n);
        return 0;
    }
    return kCutIoErrRead;
}

class Driver
{
  public:
    explicit Driver(const char* name)
    {
        const std::string path = std::string(VX_BINARY_DIR "/OutputDrivers/") + name;
        m_lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m_lib)
            return;
        auto create = reinterpret_cast<ACreateNewCutterDriverFn>(dlsym(m_lib, kCutExportCreate));
        if (create)
            m_driver = create();
    }
    ~Driver()
    {
        delete m_driver;
        if (m_lib)
            dlclose(m_lib);
    }
    ACutterDriver* operator->() const { return m_driver; }
    explicit operator bool() const { return m_driver != nullptr; }

  private:
    void* m_lib = nullptr;
    ACutterDriver* m_driver = nullptr;
};

ACutterDriverRecord outputRecord(const std::string& file)
{
    ACutterDriverRecord r;
    r.version = 3;
    r.recordSize = kCutterRecordSize;
    ACutterDriverRecord::SetText(r.jobFile, file.c_str());
    r.command = kCutCmdOutput;
    r.callback = portIO;
    r.jobCount = 1;
    r.jobId = 77;
    return r;
}

std::string squareFile(const vxtest::TempFolder& dir)
{
    ACutFileHeader h;
    h.scaledWidth = 1;
    h.scaledHeight = 1;
    ACutFileWriter w(h);
    const double square[10] = {0, 0, 1, 0, 1, 1, 0, 1, 0, 0};
    w.AddContour(square, 3);
    const std::vector<uint8_t> skipped(776, 0xAB);
    w.AddRaw(13, 0, skipped.data(), skipped.size());
    w.AddLines(square + 6, 2);
    w.End();
    const std::string path = dir.file("square.plt");
    EXPECT_TRUE(w.Save(path));
    return path;
}

// Runs a started output to its end (at most 10000 steps); false when a step failed.
bool runOutput(Driver& d, ACutterDriverRecord& r, std::vector<int>* progress = nullptr)
{
    for (int i = 0; i < 10000 && r.command != kCutCmdDone; ++i) {
        if (d->Step() < 0)
            return false;
        if (progress)
            progress->push_back(r.progress);
    }
    return r.command == kCutCmdDone;
}

TEST(HpglDriver, CutFileBecomesHpglInPlotterUnitsPlacedWithCopiesAndGap)
{
    vxtest::TempFolder dir("hpgl");
    const std::string file = squareFile(dir);
    Driver d("HpglCut.so");
    ASSERT_TRUE(d);
    ACutterDriverRecord r = outputRecord(file);
    r.centerOffsetH = 1;
    r.centerOffsetV = 2;
    r.jobCount = 2;
    r.copyGap = 0.5;
    r.mediaWidth = 10; // both copies in one row
    g_port = {};
    ASSERT_EQ(d->StartOutput(&r, 0), 0);
    ASSERT_TRUE(runOutput(d, r));
    EXPECT_EQ(g_port.written, "IN;SP1;"
                              "PU1016,2032;PD2032,2032,2032,3048,1016,3048,1016,2032;"
                              "PU2540,2032;PD3556,2032,3556,3048,2540,3048,2540,2032;"
                              "PU;SP0;PU0,3556;")
        << "the media advances past the job (2 + 1 inches) and the gap";
    EXPECT_EQ(r.progress, 100);

    // A narrow media puts the second copy above the first, a gap away.
    r = outputRecord(file);
    r.jobCount = 2;
    r.copyGap = 0.5;
    r.mediaWidth = 2;
    g_port = {};
    ASSERT_EQ(d->StartOutput(&r, 0), 0);
    ASSERT_TRUE(runOutput(d, r));
    EXPECT_NE(g_port.written.find("PU0,1524;PD1016,1524,1016,2540,0,2540,0,1524;"), std::string::npos)
        << g_port.written;

    // Offsets below the origin give negative plotter units; long numbers keep all their digits.
    r = outputRecord(file);
    r.centerOffsetH = -2;
    r.centerOffsetV = 123456.5;
    g_port = {};
    ASSERT_EQ(d->StartOutput(&r, 0), 0);
    ASSERT_TRUE(runOutput(d, r));
    EXPECT_EQ(g_port.written,
              "IN;SP1;PU-2032,125431804;PD-1016,125431804,-1016,125432820,-2032,125432820,-2032,"
              "125431804;PU;SP0;PU0,125432820;");
}

TEST(HpglDriver, NumbersKeepEveryDigitAcrossTheirLengths)
{
    // Plotter units at each change of the count of digits, both signs, on one line.
    const long units[] = {0,     9,      10,     99,      100,    999,     1000,   9999, 10000,
                          99999, 100000, 999999, 1234567, -1,     -9,      -10,    -99,  -100,
                          -999,  -1000,  -9999,  -10000,  -99999, -100000, -654321};
    std::vector<double> points;
    std::string expected = "IN;SP1;PU0,7;PD";
    for (long u : units) {
        points.push_back(static_cast<double>(u) / kCutPlotterUnitsPerInch);
        points.push_back(7.0 / kCutPlotterUnitsPerInch);
        if (u != 0)
            expected += std::to_string(u) + ",7,";
    }
    expected.back() = ';';
    expected += "PU;SP0;PU0,7;";
    vxtest::TempFolder dir("hpgl");
    ACutFileWriter w{ACutFileHeader{}};
    w.AddContour(points.data(), static_cast<int>(points.size() / 2));
    w.End();
    ASSERT_TRUE(w.Save(dir.file("digits.plt")));
    Driver d("HpglCut.so");
    ACutterDriverRecord r = outputRecord(dir.file("digits.plt"));
    g_port = {};
    ASSERT_EQ(d->StartOutput(&r, 0), 0);
    ASSERT_TRUE(runOutput(d, r));
    EXPECT_EQ(g_port.written, expected);

    // The points inside a flattened curve are written by a path of their own: a curve that
    // sweeps across along one axis and stays at each of the same numbers along the other.
    for (long u : units)
        for (int still = 0; still < 2; ++still) {
            SCOPED_TRACE(testing::Message() << u << (still == 0 ? " as x" : " as y"));
            const double at = static_cast<double>(u) / kCutPlotterUnitsPerInch;
            const double sweep[4] = {0, 2, -2, 0.5};
            double c[8];
            for (int k = 0; k < 4; ++k) {
                c[2 * k + still] = at;
                c[2 * k + 1 - still] = sweep[k];
            }
            ACutFileWriter curve{ACutFileHeader{}};
            curve.AddBeziers(c, 1);
            curve.End();
            ASSERT_TRUE(curve.Save(dir.file("still.plt")));
            r = outputRecord(dir.file("still.plt"));
            g_port = {};
            ASSERT_EQ(d->StartOutput(&r, 0), 0);
            ASSERT_TRUE(runOutput(d, r));
            const std::string& out = g_port.written;
            const std::size_t from = out.find(";PD"), to = out.find(';', from + 3);
            ASSERT_NE(to, std::string::npos) << out;
            // The numbers of the points, x and y in turn: the still one is always the same text.
            std::vector<std::string> numbers;
            for (std::size_t a = from + 3, b; a < to; a = b + 1) {
                b = std::min(out.find(',', a), to);
                numbers.push_back(out.substr(a, b - a));
            }
            ASSERT_GT(numbers.size(), 8u) << out;
            for (std::size_t i = still; i < numbers.size(); i += 2)
                EXPECT_EQ(numbers[i], std::to_string(u)) << out;
        }
}

TEST(HpglDriver, CurvesAreFlattenedWithinTheTolerance)
{
    vxtest::TempFolder dir("hpgl");
    ACutFileWriter w{ACutFileHeader{}};
    const double c[8] = {0, 0, 0, 3, 3, 3, 3, 0};
    w.AddBeziers(c, 1);
    w.End();
    ASSERT_TRUE(w.Save(dir.file("curve.plt")));
    Driver d("HpglCut.so");
    // The same curve placed where its points' numbers change their count of digits or their
    // sign along the curve (offsets in inches; 1016 plotter units each).
    const struct {
        double h, v;
    } placements[] = {{0, 0}, {-1.5, -1.5}, {8.5, 96.5}, {-100, 8.5}, {96, -100}, {1.0e5, -1.0e5}};
    for (const auto& at : placements) {
        SCOPED_TRACE(testing::Message() << "offset " << at.h << ", " << at.v);
        const double ox = at.h * kCutPlotterUnitsPerInch, oy = at.v * kCutPlotterUnitsPerInch;
        ACutterDriverRecord r = outputRecord(dir.file("curve.plt"));
        r.centerOffsetH = at.h;
        r.centerOffsetV = at.v;
        g_port = {};
        ASSERT_EQ(d->StartOutput(&r, 0), 0);
        ASSERT_TRUE(runOutput(d, r));
        const std::string& out = g_port.written;
        const std::string start =
            "IN;SP1;PU" + std::to_string(std::lround(ox)) + "," + std::to_string(std::lround(oy)) + ";PD";
        ASSERT_EQ(out.rfind(start, 0), 0u) << out;
        std::vector<std::pair<double, double>> pts = {{ox, oy}};
        const char* s = out.c_str() + start.size();
        while (*s != ';') {
            // Every number is written as its shortest decimal text.
            char* e;
            const long long x = std::strtoll(s, &e, 10);
            EXPECT_EQ(std::string(s, std::size_t(e - s)), std::to_string(x));
            ASSERT_EQ(*e, ',') << out;
            s = e + 1;
            const long long y = std::strtoll(s, &e, 10);
            EXPECT_EQ(std::string(s, std::size_t(e - s)), std::to_string(y));
            pts.emplace_back(double(x), double(y));
            s = *e == ',' ? e + 1 : e;
        }
        EXPECT_EQ(pts.back(), std::make_pair(3048.0 + ox, oy));
        EXPECT_LT(pts.size(), 200u);
        const auto curve = [&](double t) {
            const double u = 1 - t;
            return std::make_pair((3 * u * t * t * 3 + t * t * t * 3) * 1016 + ox,
                                  (3 * u * u * t * 3 + 3 * u * t * t * 3) * 1016 + oy);
        };
        // Every point of the curve is near the polyline: the tolerance plus the rounding to units.
        const auto segDist = [](std::pair<double, double> p, std::pair<double, double> a,
                                std::pair<double, double> b) {
            const double dx = b.first - a.first, dy = b.second - a.second;
            const double l = dx * dx + dy * dy;
            double t = l > 0 ? ((p.first - a.first) * dx + (p.second - a.second) * dy) / l : 0;
            t = std::clamp(t, 0.0, 1.0);
            return std::hypot(p.first - a.first - t * dx, p.second - a.second - t * dy);
        };
        double worst = 0;
        for (int k = 0; k <= 4000; ++k) {
            const auto p = curve(k / 4000.0);
            double best = 1e9;
            for (std::size_t i = 1; i < pts.size(); ++i)
                best = std::min(best, segDist(p, pts[i - 1], pts[i]));
            worst = std::max(worst, best);
        }
        EXPECT_LE(worst, 0.5 + 0.71);
    }
}

// A file whose header gives no size is laid out by its drawing's extent: the largest x and the
// largest y of all its values, curves' control points included.
TEST(HpglDriver, CopiesOfAFileWithoutASizeAreSpacedByTheDrawingsExtent)
{
    vxtest::TempFolder dir("hpgl");
    ACutFileWriter w{ACutFileHeader{}};
    const double line[4] = {0, 0, 2, 0};
    w.AddContour(line, 2);
    const double curve[8] = {2, 0, 2, 1.5, 0, 1.5, 0, 0};
    w.AddBeziers(curve, 1);
    const double below[4] = {-1, -1, -0.5, -1};
    w.AddContour(below, 2);
    w.End();
    ASSERT_TRUE(w.Save(dir.file("extent.plt")));
    Driver d("HpglCut.so");
    const struct {
        double mediaWidth;
        const char* secondCopy;
        const char* end;
    } cases[] = {
        {10, "PU2540,0;PD4572,0,", "PU;SP0;PU0,2032;"},   // side by side: 2 inches wide and the gap
        {3, "PU0,2032;PD2032,2032,", "PU;SP0;PU0,4064;"}, // one above the other: 1.5 high and the gap
    };
    for (const auto& c : cases) {
        ACutterDriverRecord r = outputRecord(dir.file("extent.plt"));
        r.jobCount = 2;
        r.copyGap = 0.5;
        r.mediaWidth = c.mediaWidth;
        g_port = {};
        ASSERT_EQ(d->StartOutput(&r, 0), 0);
        ASSERT_TRUE(runOutput(d, r));
        EXPECT_NE(g_port.written.find(c.secondCopy), std::string::npos) << g_port.written;
        EXPECT_EQ(g_port.written.substr(g_port.written.size() - std::strlen(c.end)), c.end) << g_port.written;
    }
}

TEST(HpglDriver, StepsAreBoundedReportProgressAndStopAfterAnAbort)
{
    vxtest::TempFolder dir("hpgl");
    ACutFileWriter w{ACutFileHeader{}};
    std::vector<double> zigzag;
    for (int i = 0; i < 20000; ++i) {
        zigzag.push_back(i * 0.01);
        zigzag.push_back((i % 2) * 5.0);
    }
    w.AddContour(zigzag.data(), zigzag.size() / 2);
    w.End();
    ASSERT_TRUE(w.Save(dir.file("zigzag.plt")));
    Driver d("HpglCut.so");
    ACutterDriverRecord r = outputRecord(dir.file("zigzag.plt"));
    g_port = {};
    ASSERT_EQ(d->StartOutput(&r, 0), 0);
    EXPECT_EQ(r.progress, 0);
    std::vector<int> progress;
    ASSERT_TRUE(runOutput(d, r, &progress));
    ASSERT_GT(g_port.writes.size(), 2u);
    for (std::size_t n : g_port.writes)
        EXPECT_LE(n, 64u * 1024 + 64);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_LT(progress.front(), 100);
    EXPECT_EQ(progress.back(), 100);
    EXPECT_EQ(std::count(progress.begin(), progress.end(), 100), 1);
    // Each step ends on a whole instruction and the next begins with one.
    std::size_t end = 0;
    for (std::size_t n : g_port.writes) {
        end += n;
        EXPECT_EQ(g_port.written[end - 1], ';');
        if (end < g_port.written.size()) {
            EXPECT_TRUE(g_port.written.compare(end, 2, "PD") == 0 ||
                        g_port.written.compare(end, 2, "PU") == 0);
        }
    }

    r = outputRecord(dir.file("zigzag.plt"));
    g_port = {};
    ASSERT_EQ(d->StartOutput(&r, 0), 0);
    ASSERT_EQ(d->Step(), 0);
    const std::size_t before = g_port.written.size();
    d->Abort();
    EXPECT_EQ(g_port.written.substr(before), "PU;") << "the abort lifts the tool, once";
    EXPECT_EQ(d->Step(), 0);
    d->Abort();
    EXPECT_EQ(g_port.written.size(), before + 3);
    EXPECT_NE(r.command, kCutCmdDone);
}

TEST(HpglDriver, DamagedOrMissingFilesFailBeforeAnythingIsSent)
{
    vxtest::TempFolder dir("hpgl");
    Driver d("HpglCut.so");
    g_port = {};
    ACutterDriverRecord r = outputRecord(dir.file("missing.plt"));
    EXPECT_EQ(d->StartOutput(&r, 0), -1);

    ACutFileWriter w{ACutFileHeader{}};
    const double bad[4] = {0, 0, std::nan(""), 1};
    w.AddContour(bad, 2);
    w.End();
    ASSERT_TRUE(w.Save(dir.file("nan.plt")));
    r = outputRecord(dir.file("nan.plt"));
    EXPECT_EQ(d->StartOutput(&r, 0), -2);

    // Each value of a curve is checked, the y ones as the x ones: an infinity and a value beyond
    // the plotter's reach are refused wherever they lie.
    for (int at = 0; at < 8; ++at)
        for (double wrong : {HUGE_VAL, -2.0e6}) {
            double c[8] = {1, 1, 1, 2, 2, 2, 2, 1};
            c[at] = wrong;
            ACutFileWriter curve{ACutFileHeader{}};
            curve.AddBeziers(c, 1);
            curve.End();
            ASSERT_TRUE(curve.Save(dir.file("far.plt")));
            r = outputRecord(dir.file("far.plt"));
            EXPECT_EQ(d->StartOutput(&r, 0), -2) << "value " << at;
        }

    std::vector<uint8_t> cut = ACutFileWriter::MakeHeader(ACutFileHeader{});
    cut.push_back(1);
    cut.push_back(100); // 100 points promised, none there
    FILE* f = std::fopen(dir.file("cut.plt").c_str(), "wb");
    std::fwrite(cut.data(), 1, cut.size(), f);
    std::fclose(f);
    r = outputRecord(dir.file("cut.plt"));
    EXPECT_EQ(d->StartOutput(&r, 0), -2);
    EXPECT_EQ(d->Step(), -4); // never started

    r = outputRecord(squareFile(dir));
    r.centerOffsetH = std::nan("");
    EXPECT_EQ(d->StartOutput(&r, 0), -5);

    r = outputRecord(dir.file("nan.plt"));
    r.callback = nullptr;
    EXPECT_EQ(d->StartOutput(&r, 0), -3);
    EXPECT_TRUE(g_port.written.empty());

    // A start that fails ends what the driver did before: its steps and its abort answer as
    // never started, whether the earlier output was a cut file (sent whole or in part) or a
    // plain plot file.
    {
        std::ofstream plain(dir.file("plain.plt"), std::ios::binary);
        plain << "IN;SP1;PU0,0;PD100,100;PU;SP0;";
    }
    for (const std::string& earlier : {squareFile(dir), dir.file("plain.plt")})
        for (bool whole : {true, false}) {
            SCOPED_TRACE(earlier + (whole ? ", sent whole" : ", not sent"));
            Driver again("HpglCut.so");
            ACutterDriverRecord first = outputRecord(earlier);
            ASSERT_EQ(again->StartOutput(&first, 0), 0);
            if (whole) {
                ASSERT_TRUE(runOutput(again, first));
            }
            ACutterDriverRecord failed = outputRecord(dir.file("nan.plt"));
            ASSERT_EQ(again->StartOutput(&failed, 0), -2);
            g_port = {};
            EXPECT_EQ(again->Step(), -4);
            again->Abort();
            EXPECT_EQ(g_port.written, "");
        }
}

// The job's file is opened once, whichever kind it is: the kind is told from the same open file
// that is then read, so a file replaced in its folder between a look and a read cannot be taken
// for the other kind. The opens are counted by the file system's own notices.
TEST(HpglDriver, TheJobsFileIsOpenedOnceWhicheverItsKind)
{
    vxtest::TempFolder dir("hpgl");
    {
        std::ofstream plain(dir.file("plain.plt"), std::ios::binary);
        plain << "IN;SP1;PU0,0;PD100,100;PU;SP0;";
    }
    const struct {
        std::string file;
        const char* start;
    } cases[] = {{squareFile(dir), "IN;SP1;PU0,0;"}, {dir.file("plain.plt"), "IN;SP1;PU0,0;PD100,100;"}};
    for (const auto& c : cases) {
        Driver d("HpglCut.so");
        ASSERT_TRUE(d);
        g_port = {};
        const int notices = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(notices, 0);
        // Closes are watched too: the notices of two opens in a row would be merged into one.
        ASSERT_GE(::inotify_add_watch(notices, c.file.c_str(), IN_OPEN | IN_CLOSE), 0);
        ACutterDriverRecord r = outputRecord(c.file);
        EXPECT_EQ(d->StartOutput(&r, 0), 0) << c.file;
        int opens = 0;
        alignas(inotify_event) char events[4096];
        for (ssize_t n; (n = ::read(notices, events, sizeof events)) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(events + at);
                opens += (e->mask & IN_OPEN) ? 1 : 0;
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        ::close(notices);
        EXPECT_EQ(opens, 1) << c.file;
        EXPECT_TRUE(runOutput(d, r)) << c.file;
        EXPECT_EQ(g_port.written.rfind(c.start, 0), 0u) << c.file << ": " << g_port.written;
    }
}

TEST(HpglDriver, EngraverSendsItsToolSettings)
{
    vxtest::TempFolder dir("hpgl");
    const std::string file = squareFile(dir);
    Driver d("HpglEngrave.so");
    ASSERT_TRUE(d);
    ACutterDriverRecord r = outputRecord(file);
    r.cutterShort2 = 2;     // tool
    r.cutterValue1[0] = 30; // speed
    r.cutterShort1 = 120;   // force
    g_port = {};
    ASSERT_EQ(d->StartOutput(&r, 0), 0);
    ASSERT_TRUE(runOutput(d, r));
    EXPECT_EQ(g_port.written.rfind("IN;SP2;VS30;FS120;PU0,0;PD1016,0,", 0), 0u) << g_port.written;
}

struct Slave {
    explicit Slave(const std::string& path) : fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
        termios tio{};
        if (fd >= 0 && tcgetattr(fd, &tio) == 0) {
            cfmakeraw(&tio);
            tcsetattr(fd, TCSANOW, &tio);
        }
    }
    ~Slave()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int fd;
};

TEST(HpglDriver, DeviceOperationsAgainstThePlotter)
{
    vxtest::TempFolder dir("hpgl");
    vxtest::TestPlotter plotter(dir.path(), "10160,5080");
    ASSERT_TRUE(plotter.ready());
    Slave slave(plotter.slavePath());
    ASSERT_GE(slave.fd, 0);
    g_port = {};
    g_port.fd = slave.fd;
    Driver d("HpglCut.so");

    ACutterDriverRecord r;
    r.callback = portIO;
    r.command = kCutCmdPollSize;
    d->PollSize(&r, 0);
    EXPECT_EQ(r.PolledWidth(), 10.0);
    EXPECT_EQ(r.PolledHeight(), 5.0);

    const auto put = [](char* area, double a, double b) {
        std::memcpy(area, &a, 8);
        std::memcpy(area + 8, &b, 8);
    };
    r = ACutterDriverRecord{};
    r.callback = portIO;
    r.command = kCutCmdOutput;
    put(r.text1, 2, 1); // y, x
    put(r.text2, 4, 3); // length, width
    d->ShowMe(&r, 0);
    const auto move = [&](int command, double x, double y) {
        r = ACutterDriverRecord{};
        r.callback = portIO;
        r.command = command;
        std::memcpy(r.text1, &x, 8);
        std::memcpy(r.text2, &y, 8);
        d->Interactive(&r, 0);
    };
    move(kCutCmdConnect, 1, 1);
    move(kCutCmdContinue, 2, 1);
    move(kCutCmdDisconnect, 0, 0);

    const std::string file = squareFile(dir);
    g_port.written.clear();
    ACutterDriverRecord out = outputRecord(file);
    ASSERT_EQ(d->StartOutput(&out, 0), 0);
    ASSERT_TRUE(runOutput(d, out));
    const std::string expected = "OH;IN;PU1016,2032,4064,2032,4064,6096,1016,6096,1016,2032;"
                                 "IN;PU1016,1016;PU2032,1016;PU0,0;"
                                 "IN;SP1;PU0,0;PD1016,0,1016,1016,0,1016,0,0;PU;SP0;PU0,1016;";
    ASSERT_TRUE(plotter.waitForRecorded("SP0;PU0,1016;"));
    EXPECT_EQ(plotter.stop(), 0);
    EXPECT_EQ(plotter.recorded(), expected);
    EXPECT_EQ(plotter.state()["segments"], "4"); // the moves draw nothing
    g_port.fd = -1;
}

// An abort that cut a write short leaves the plotter inside an instruction: the driver ends it and
// lifts the tool, and the plotter shows the pen up. A plain plot file, sent in parts of any length,
// is ended the same way.
TEST(HpglDriver, AnAbortAfterAShortWriteEndsTheInstructionAndLiftsTheTool)
{
    vxtest::TempFolder dir("hpgl");
    ACutFileWriter w{ACutFileHeader{}};
    std::vector<double> zigzag;
    for (int i = 0; i < 20000; ++i) {
        zigzag.push_back(i * 0.01);
        zigzag.push_back((i % 2) * 5.0);
    }
    w.AddContour(zigzag.data(), zigzag.size() / 2);
    w.End();
    ASSERT_TRUE(w.Save(dir.file("zigzag.plt")));
    {
        std::ofstream plain(dir.file("plain.plt"), std::ios::binary);
        plain << "IN;SP1;PU0,0;PD";
        for (int i = 0; i < 40000; ++i)
            plain << (i % 2 ? 0 : 4000) << "," << i / 10 << ",";
        plain << "0,0;PU;SP0;\n";
    }
    for (const char* file : {"zigzag.plt", "plain.plt"}) {
        SCOPED_TRACE(file);
        const std::filesystem::path folder = dir.path() / (std::string("plotter-") + file);
        std::filesystem::create_directories(folder);
        vxtest::TestPlotter plotter(folder);
        ASSERT_TRUE(plotter.ready());
        Slave slave(plotter.slavePath());
        ASSERT_GE(slave.fd, 0);
        Driver d("HpglCut.so");
        ACutterDriverRecord r = outputRecord(dir.file(file));
        g_port = {};
        g_port.fd = slave.fd;
        g_port.takes = 64 * 1024 + 1001; // the second step's write stops inside a point list
        ASSERT_EQ(d->StartOutput(&r, 0), 0);
        ASSERT_EQ(d->Step(), 0);
        EXPECT_LT(d->Step(), 0);
        ASSERT_NE(g_port.written.back(), ';') << "the write stopped inside an instruction";
        g_port.takes = SIZE_MAX;
        d->Abort();
        d->Abort();
        EXPECT_EQ(d->Step(), 0);
        ASSERT_TRUE(plotter.waitForRecorded(";PU;"));
        EXPECT_EQ(plotter.stop(), 0);
        const std::string recorded = plotter.recorded();
        ASSERT_EQ(recorded.size(), 64u * 1024 + 1001 + 4) << "the ending, once, and nothing more";
        EXPECT_EQ(recorded.substr(recorded.size() - 4), ";PU;");
        EXPECT_EQ(plotter.state()["down"], "0") << "the plotter shows the pen up";
    }
    g_port.fd = -1;
}

TEST(HpglDriver, OptionDialogPicksFromTheListsAndReturnsThePicksInTheTexts)
{
    Driver d("HpglCut.so");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->HasConfigDialog(), 1);
    const auto block = [&](const std::vector<std::string>& entries, int32_t& size) {
        size = int32_t(entries.size()) * kCutListEntrySize;
        char* b = static_cast<char*>(d->Memory(size, nullptr, 0));
        for (std::size_t i = 0; i < entries.size(); ++i)
            std::memcpy(b + i * kCutListEntrySize, entries[i].data(),
                        std::min<std::size_t>(entries[i].size(), 256));
        return b;
    };
    ACutterDriverRecord r;
    r.command = kCutCmdOptionsNoPort;
    ACutterDriverRecord::SetText(r.modelName, "Cutter 60");
    ACutterDriverRecord::SetText(r.text1, "Slow");
    r.list1 = block({"Fast", "Slow", "Medium"}, r.list1Size);
    r.list2 = block({"Blade 45", std::string(256, 'B')}, r.list2Size);
    r.list2Size += 100; // a size that is not whole entries is read as whole entries only

    AScriptedAgent agent;
    AUserAgentScope scope(agent);
    agent.answerChoice(2);
    agent.answerChoice(1);
    EXPECT_EQ(d->OptionDialog(&r, 0), 1);
    EXPECT_STREQ(r.text1, "Medium");
    EXPECT_EQ(std::strlen(r.text2), 255u); // the unterminated entry is cut to fit with its zero
    ASSERT_EQ(agent.prompts().size(), 2u);
    EXPECT_EQ(agent.prompts()[0].text, "Cutter 60: first option");
    EXPECT_EQ(agent.prompts()[0].defaultChoice, 1); // the current text
    EXPECT_EQ(agent.prompts()[1].choices.size(), 2u);

    // A cancel at the second list leaves both texts as they were.
    agent.clear();
    agent.answerChoice(0);
    agent.answerChoice(-1);
    EXPECT_LT(d->OptionDialog(&r, 0), 0);
    EXPECT_STREQ(r.text1, "Medium");
    d->Memory(0, r.list1, 1);
    d->Memory(0, r.list2, 1);
    EXPECT_EQ(d->Memory(-1, nullptr, 0), nullptr);
}

} // namespace
