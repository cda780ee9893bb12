// vx_test_plotter: a cutting plotter on a pseudo terminal, for tests and the production host's run.
//
// It holds the master side of a pty and keeps the slave side open itself (raw), so a port that
// opens and closes the slave never leaves the master hung up. Every byte received is appended to
// the record file; the HPGL it needs is interpreted (IN, PU, PD, PA, PR, SP, VS, FS, OH, OW, OA,
// OI; other instructions are skipped, labels up to their terminator); the size and position
// queries are answered on the pty; pen-down strokes are rendered to a PNG with cairo when the
// program ends (SIGTERM or SIGINT, a bounded idle time, or a bounded total time).
//
//   vx_test_plotter [--slave-file F] [--record F] [--png F] [--state F] [--media W,H]
//                   [--dpi N] [--idle-ms N] [--max-ms N] [--bytes-per-second N]
//
// The slave path is printed on the first line of stdout ("slave <path>") and, with --slave-file,
// written into F (beside it first, then renamed, so a reader never sees half a name). --media is
// the hard-clip area in plotter units (1016 per inch) that OH and OW answer; --bytes-per-second
// makes it a slow device (the pty's buffer fills and writers wait); --state writes a few
// "key value" lines at the end (pen-down segments, last pen, velocity, force, bytes, whether the
// pen is down, and the origin along the media in plotter units). IN sets the origin where the
// media was fed to, as a roll cutter does: a job that ends with a move past its extent leaves the
// next one beyond it.

#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace
{

volatile sig_atomic_t g_stop = 0;

void onSignal(int)
{
    g_stop = 1;
}

struct Stroke {
    std::vector<double> pts; // x, y pairs in plotter units
};

struct Plotter {
    double mediaW = 24384; // 24 inches
    double mediaH = 48768; // 48 inches
    double x = 0, y = 0;
    // Where the current origin lies along the media (y) from where the plotter started: like a
    // roll cutter, IN sets the origin where the media was fed to (the pen's position along it).
    double originY = 0;
    bool penDown = false;
    bool relative = false;
    int pen = 1;
    double velocity = 0;
    double force = 0;
    long segments = 0;
    long bytes = 0;
    std::vector<Stroke> strokes;
    bool inStroke = false;
    std::string pending;
    std::string answers; // queued replies to queries

    void moveTo(double nx, double ny)
    {
        if (penDown && pen != 0) {
            if (!inStroke) {
                strokes.push_back({});
                strokes.back().pts = {x, originY + y};
                inStroke = true;
            }
            strokes.back().pts.push_back(nx);
            strokes.back().pts.push_back(originY + ny);
            ++segments;
        } else {
            inStroke = false;
        }
        x = nx;
        y = ny;
    }

    void movePoints(const std::vector<double>& p)
    {
        for (size_t i = 0; i + 1 < p.size(); i += 2) {
            if (relative)
                moveTo(x + p[i], y + p[i + 1]);
            else
                moveTo(p[i], p[i + 1]);
        }
    }

    void setPen(bool down)
    {
        if (!down || !penDown)
            inStroke = false;
        penDown = down;
    }

    static std::string num(double v)
    {
        char b[64];
        std::snprintf(b, sizeof b, "%.0f", v);
        return b;
    }

    void execute(const std::string& op, const std::vector<double>& p)
    {
        if (op == "IN" || op == "DF") {
            if (op == "IN") {
                originY += std::max(0.0, y);
                x = y = 0;
                pen = 1;
            }
            setPen(false);
            relative = false;
        } else if (op == "PU") {
            setPen(false);
            movePoints(p);
        } else if (op == "PD") {
            setPen(true);
            movePoints(p);
        } else if (op == "PA") {
            relative = false;
            movePoints(p);
        } else if (op == "PR") {
            relative = true;
            movePoints(p);
        } else if (op == "SP") {
            pen = p.empty() ? 0 : static_cast<int>(p[0]);
            inStroke = false;
        } else if (op == "VS") {
            velocity = p.empty() ? 0 : p[0];
        } else if (op == "FS") {
            force = p.empty() ? 0 : p[0];
        } else if (op == "OH" || op == "OW") {
            answers += "0,0," + num(mediaW) + "," + num(mediaH) + "\r";
        } else if (op == "OA") {
            answers += num(x) + "," + num(y) + "," + (penDown ? "1" : "0") + "\r";
        } else if (op == "OI") {
            answers += "VXPLOT\r";
        }
    }

    static bool isParamChar(char c)
    {
        return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == ',' || c == ' ' ||
               c == '\t' || c == '\r' || c == '\n';
    }

    // Interprets every complete instruction in `pending`; an instruction cut at the end of the
    // data waits for the rest.
    void feed(const char* data, size_t n)
    {
        bytes += static_cast<long>(n);
        pending.append(data, n);
        size_t at = 0;
        for (;;) {
            while (at < pending.size() && (pending[at] == ';' || pending[at] == ' ' || pending[at] == '\r' ||
                                           pending[at] == '\n' || pending[at] == '\t'))
                ++at;
            if (at >= pending.size())
                break;
            const char c = pending[at];
            if (c == 0x1b) { // device control "ESC . X": skipped
                if (pending.size() - at < 3)
                    break;
                at += 3;
                continue;
            }
            if (!std::isalpha(static_cast<unsigned char>(c))) {
                ++at; // noise between instructions
                continue;
            }
            if (pending.size() - at < 2)
                break;
            std::string op;
            op += static_cast<char>(std::toupper(static_cast<unsigned char>(pending[at])));
            op += static_cast<char>(std::toupper(static_cast<unsigned char>(pending[at + 1])));
            if (op == "LB") { // label text up to ETX
                const size_t end = pending.find('\x03', at + 2);
                if (end == std::string::npos)
                    break;
                at = end + 1;
                continue;
            }
            size_t end = at + 2;
            while (end < pending.size() && isParamChar(pending[end]))
                ++end;
            if (end >= pending.size())
                break; // the terminator has not come yet
            std::vector<double> params;
            const std::string text = pending.substr(at + 2, end - at - 2);
            const char* s = text.c_str();
            while (*s) {
                char* stop = nullptr;
                const double v = std::strtod(s, &stop);
                if (stop == s) {
                    ++s;
                    continue;
                }
                params.push_back(v);
                s = stop;
            }
            execute(op, params);
            at = end;
        }
        pending.erase(0, at);
        if (pending.size() > 65536) // never grows without bound on garbage
            pending.clear();
    }

    bool writePng(const std::string& path, double dpi) const
    {
        const double scale = dpi / 1016.0;
        const int w = std::max(1, static_cast<int>(mediaW * scale + 0.5));
        const int h = std::max(1, static_cast<int>(mediaH * scale + 0.5));
        if (w > 20000 || h > 20000)
            return false;
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_line_width(cr, 1.0);
        // Plotter y grows upwards: the origin is the picture's lower left pixel.
        for (const Stroke& s : strokes) {
            for (size_t i = 0; i + 1 < s.pts.size(); i += 2) {
                // The pixel that holds the point, by its centre, so strokes are one pixel wide.
                const double px = std::floor(s.pts[i] * scale) + 0.5;
                const double py = (h - 1) - std::floor(s.pts[i + 1] * scale) + 0.5;
                if (i == 0)
                    cairo_move_to(cr, px, py);
                else
                    cairo_line_to(cr, px, py);
            }
            cairo_stroke(cr);
        }
        cairo_destroy(cr);
        const std::string tmp = path + ".part";
        const bool ok = cairo_surface_write_to_png(surface, tmp.c_str()) == CAIRO_STATUS_SUCCESS &&
                        std::rename(tmp.c_str(), path.c_str()) == 0;
        cairo_surface_destroy(surface);
        return ok;
    }
};

bool writeFileAtomically(const std::string& path, const std::string& text)
{
    const std::string tmp = path + ".part";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f)
        return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0 || !ok)
        return false;
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

bool writeAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

int usage()
{
    std::fprintf(stderr, "usage: vx_test_plotter [--slave-file F] [--record F] [--png F] [--state F] "
                         "[--media W,H] [--dpi N] [--idle-ms N] [--max-ms N] [--bytes-per-second N]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string slaveFile, recordFile, pngFile, stateFile;
    long idleMs = 60000, maxMs = 600000;
    long bytesPerSecond = 0; // 0: as fast as the pty gives them
    double dpi = 50;
    Plotter plotter;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            return usage();
        const char* v = argv[++i];
        if (a == "--slave-file")
            slaveFile = v;
        else if (a == "--record")
            recordFile = v;
        else if (a == "--png")
            pngFile = v;
        else if (a == "--state")
            stateFile = v;
        else if (a == "--idle-ms")
            idleMs = std::strtol(v, nullptr, 10);
        else if (a == "--max-ms")
            maxMs = std::strtol(v, nullptr, 10);
        else if (a == "--dpi")
            dpi = std::strtod(v, nullptr);
        else if (a == "--bytes-per-second")
            bytesPerSecond = std::strtol(v, nullptr, 10);
        else if (a == "--media") {
            if (std::sscanf(v, "%lf,%lf", &plotter.mediaW, &plotter.mediaH) != 2)
                return usage();
        } else
            return usage();
    }
    if (idleMs <= 0 || maxMs <= 0 || !(dpi > 0 && dpi <= 600) ||
        !(plotter.mediaW > 0 && plotter.mediaH > 0) || bytesPerSecond < 0)
        return usage();

    struct sigaction sa {
    };
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("vx_test_plotter: pty");
        return 1;
    }
    const char* name = ptsname(master);
    if (!name) {
        std::perror("vx_test_plotter: ptsname");
        return 1;
    }
    const std::string slavePath = name;
    // Our own slave descriptor keeps the pty alive between the port's opens and makes it raw.
    const int slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        std::perror("vx_test_plotter: slave");
        return 1;
    }
    termios tio{};
    if (tcgetattr(slave, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(slave, TCSANOW, &tio);
    }
    int record = -1;
    if (!recordFile.empty()) {
        record = ::open(recordFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (record < 0) {
            std::perror("vx_test_plotter: record");
            return 1;
        }
    }
    std::printf("slave %s\n", slavePath.c_str());
    std::fflush(stdout);
    if (!slaveFile.empty() && !writeFileAtomically(slaveFile, slavePath + "\n")) {
        std::perror("vx_test_plotter: slave file");
        return 1;
    }

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto last = start;
    char buffer[65536];
    while (!g_stop) {
        const auto now = Clock::now();
        const auto ms = [&](Clock::time_point t) {
            return std::chrono::duration_cast<std::chrono::milliseconds>(now - t).count();
        };
        if (ms(last) >= idleMs || ms(start) >= maxMs)
            break;
        pollfd p{master, POLLIN, 0};
        const int r = ::poll(&p, 1, 100);
        if (r < 0 && errno != EINTR)
            break;
        if (r <= 0 || !(p.revents & POLLIN))
            continue;
        // A slow device takes a tenth of a second's bytes at a time.
        const size_t want = bytesPerSecond > 0 ? std::clamp<size_t>(static_cast<size_t>(bytesPerSecond / 10),
                                                                    1, sizeof buffer)
                                               : sizeof buffer;
        const ssize_t n = ::read(master, buffer, want);
        if (n <= 0)
            continue;
        if (bytesPerSecond > 0)
            ::usleep(static_cast<useconds_t>(1000000.0 * static_cast<double>(n) /
                                             static_cast<double>(bytesPerSecond)));
        last = Clock::now();
        if (record >= 0 && !writeAll(record, std::string(buffer, static_cast<size_t>(n)))) {
            std::perror("vx_test_plotter: record");
            break;
        }
        plotter.feed(buffer, static_cast<size_t>(n));
        if (!plotter.answers.empty()) {
            writeAll(master, plotter.answers);
            plotter.answers.clear();
        }
    }

    int rc = 0;
    if (record >= 0 && ::close(record) != 0)
        rc = 1;
    if (!pngFile.empty() && !plotter.writePng(pngFile, dpi)) {
        std::fprintf(stderr, "vx_test_plotter: cannot write %s\n", pngFile.c_str());
        rc = 1;
    }
    if (!stateFile.empty()) {
        char text[512];
        std::snprintf(text, sizeof text,
                      "segments %ld\nstrokes %zu\npen %d\nvelocity %g\nforce %g\nbytes %ld\ndown %d\n"
                      "origin %.0f\n",
                      plotter.segments, plotter.strokes.size(), plotter.pen, plotter.velocity, plotter.force,
                      plotter.bytes, plotter.penDown ? 1 : 0, plotter.originY);
        if (!writeFileAtomically(stateFile, text))
            rc = 1;
    }
    ::close(slave);
    ::close(master);
    return rc;
}
