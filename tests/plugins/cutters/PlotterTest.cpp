// The test plotter on its pty: the bytes it records, the queries it answers, the strokes it
// renders, and how it ends.

#include "support/TempFolder.h"
#include "support/TestPlotter.h"

#include <cairo.h>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace
{

// The pty's slave side opened as a serial port opens it: raw, no controlling terminal.
struct SlaveSide {
    explicit SlaveSide(const std::string& path)
    {
        fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios tio{};
        if (fd >= 0 && tcgetattr(fd, &tio) == 0) {
            cfmakeraw(&tio);
            tcsetattr(fd, TCSANOW, &tio);
        }
    }
    ~SlaveSide()
    {
        if (fd >= 0)
            ::close(fd);
    }
    bool send(const std::string& s) const { return ::write(fd, s.data(), s.size()) == ssize_t(s.size()); }
    // Reads up to a carriage return, waiting at most 20 s in all.
    std::string answer() const
    {
        std::string out;
        for (int i = 0; i < 2000 && (out.empty() || out.back() != '\r'); ++i) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10) == 1) {
                char c[64];
                const ssize_t n = ::read(fd, c, sizeof c);
                if (n > 0)
                    out.append(c, size_t(n));
            }
        }
        return out;
    }
    int fd = -1;
};

// The picture's pixel as 0xRRGGBB, or -1 outside it or without a picture.
long pixelAt(const std::string& png, int x, int y)
{
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    long out = -1;
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS && x >= 0 && y >= 0 &&
        x < cairo_image_surface_get_width(s) && y < cairo_image_surface_get_height(s)) {
        cairo_surface_flush(s);
        const unsigned char* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
        uint32_t v;
        std::memcpy(&v, row + 4 * x, 4);
        out = long(v & 0xFFFFFF);
    }
    cairo_surface_destroy(s);
    return out;
}

TEST(TestPlotter, AnswersQueriesRecordsEveryByteAndRendersPenDownStrokes)
{
    vxtest::TempFolder dir("plotter");
    // 10 by 5 inches of media; the picture has 50 pixels per inch, so 500 by 250.
    vxtest::TestPlotter plotter(dir.path(), "10160,5080");
    ASSERT_TRUE(plotter.ready());
    const std::string job =
        "IN;SP1;VS25;FS80;PU1016,1016;PD3048,1016,3048,3048,1016,3048,1016,1016;PU4064,1016;";
    {
        SlaveSide port(plotter.slavePath());
        ASSERT_GE(port.fd, 0);
        ASSERT_TRUE(port.send(job + "OH;"));
        EXPECT_EQ(port.answer(), "0,0,10160,5080\r");
        ASSERT_TRUE(port.send("OW;"));
        EXPECT_EQ(port.answer(), "0,0,10160,5080\r");
        ASSERT_TRUE(port.send("OA;"));
        EXPECT_EQ(port.answer(), "4064,1016,0\r");
    }
    ASSERT_TRUE(plotter.waitForRecorded("OA;"));
    EXPECT_EQ(plotter.stop(), 0);
    EXPECT_EQ(plotter.recorded(), job + "OH;OW;OA;");
    auto state = plotter.state();
    EXPECT_EQ(state["segments"], "4");
    EXPECT_EQ(state["velocity"], "25");
    EXPECT_EQ(state["force"], "80");
    // The square from (1, 1) to (3, 3) inches, y upwards from the lowest row (249): its lower
    // edge on row 249 - 50, its left edge on column 50.
    const std::string png = plotter.pngPath().string();
    EXPECT_EQ(pixelAt(png, 100, 199), 0x000000);
    EXPECT_EQ(pixelAt(png, 50, 150), 0x000000);
    EXPECT_EQ(pixelAt(png, 150, 99), 0x000000);
    EXPECT_EQ(pixelAt(png, 100, 150), 0xFFFFFF); // inside
    EXPECT_EQ(pixelAt(png, 175, 199), 0xFFFFFF); // the pen-up move to (4, 1) draws nothing
}

TEST(TestPlotter, InstructionsSplitAcrossWritesAndReopenedPortsAreFollowed)
{
    vxtest::TempFolder dir("plotter");
    vxtest::TestPlotter plotter(dir.path(), "10160,5080");
    ASSERT_TRUE(plotter.ready());
    {
        SlaveSide port(plotter.slavePath());
        ASSERT_TRUE(port.send("IN;PU0,0;PD10"));
        ASSERT_TRUE(plotter.waitForRecorded("PD10"));
        ASSERT_TRUE(port.send("16,0;PU"));
    }
    {
        // The port is closed and opened again (as a job after a job): the pty is still there.
        SlaveSide port(plotter.slavePath());
        ASSERT_TRUE(port.send(";OA;"));
        EXPECT_EQ(port.answer(), "1016,0,0\r");
        ASSERT_TRUE(port.send("LBA;B\x03PD1016,1016;"));
    }
    ASSERT_TRUE(plotter.waitForRecorded("PD1016,1016;"));
    EXPECT_EQ(plotter.stop(), 0);
    EXPECT_EQ(plotter.state()["segments"], "2");
}

TEST(TestPlotter, EndsByItselfAfterItsIdleTime)
{
    vxtest::TempFolder dir("plotter");
    vxtest::Child child({vxtest::TestPlotter::program(), "--png", dir.file("p.png"), "--slave-file",
                         dir.file("slave"), "--idle-ms", "300", "--media", "1016,1016"},
                        vxtest::environmentWith({}), false);
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.wait(std::chrono::seconds(30)), 0);
    EXPECT_EQ(pixelAt(dir.file("p.png"), 10, 10), 0xFFFFFF);
    std::ifstream slave(dir.file("slave"));
    std::string path;
    EXPECT_TRUE(std::getline(slave, path) && path.rfind("/dev/", 0) == 0);
}

TEST(TestPlotter, RefusesBadArguments)
{
    EXPECT_EQ(vxtest::run({vxtest::TestPlotter::program(), "--media", "x"}, vxtest::environmentWith({})), 2);
    EXPECT_EQ(vxtest::run({vxtest::TestPlotter::program(), "--idle-ms", "0"}, vxtest::environmentWith({})),
              2);
}

} // namespace
