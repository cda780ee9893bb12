// A document that names a font this machine does not have, opened on a real display: the test
// starts its own Xvfb and openbox and a design application that sees only the Liberation fonts,
// opens the file with File > Open (Ctrl+O, the path typed into the file dialog), and the "Font
// Substitution" dialog asks for the missing font. A click on the family list picks the second
// family, a click on OK takes it, and the document opens with that font standing in for the
// missing one. Given on the command line instead, the file is asked about once the frame shows,
// and Cancel opens it with no font standing in. The dialog's screenshots stay in
// <build>/font-substitution-desktop.
#include "support/ChildProcess.h"
#include "support/DesktopSession.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

using namespace vxtest;
namespace fs = std::filesystem;

#if defined(VX_HOST_DESIGN) && defined(VX_READ_DESIGN)

// The dialog's template is laid out in dialog units of its 8-point font: 6 pixels across and 13
// down for every 4 and 8 units.
int dialogX(int units)
{
    return units * 6 / 4;
}
int dialogY(int units)
{
    return units * 13 / 8;
}

// The rows of the raw RGB picture (width pixels across) whose pixels in columns [x0, x1) carry the
// selection's colour (navy), and the columns they span: top, bottom, left, right; empty when none.
std::vector<int> selectionBand(const std::string& rgb, int width, int x0, int x1)
{
    const int height = width > 0 ? static_cast<int>(rgb.size() / 3 / static_cast<std::size_t>(width)) : 0;
    int top = height, bottom = -1, left = x1, right = x0 - 1;
    for (int y = 0; y < height; ++y)
        for (int x = x0; x < std::min(x1, width); ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 3;
            const auto r = static_cast<unsigned char>(rgb[at]), g = static_cast<unsigned char>(rgb[at + 1]),
                       b = static_cast<unsigned char>(rgb[at + 2]);
            if (r < 16 && g < 16 && b > 112 && b < 144) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    if (bottom < top)
        return {};
    return {top, bottom, left, right};
}

TEST(FontSubstitutionDesktop, OpeningAFileWithAMissingFontAsksAndTheFontPickedWithTheMouseStandsIn)
{
    Xvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    TempFolder folder("font-substitution-desktop");
    const fs::path shots = fs::path(VX_BINARY_DIR) / "font-substitution-desktop";
    fs::create_directories(shots);
    const fs::path user = folder.path() / "user";
    fs::create_directories(user);
    // Only the Liberation fonts: the family list is Liberation Mono, Liberation Sans, ...
    const fs::path fontsConf = folder.path() / "fonts.conf";
    {
        std::ofstream conf(fontsConf);
        conf << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
             << "<dir>/usr/share/fonts/truetype/liberation</dir>\n"
             << "<include ignore_missing=\"yes\">/etc/fonts/conf.d</include>\n"
             << "<cachedir>" << (folder.path() / "fontcache").string() << "</cachedir>\n</fontconfig>\n";
    }
    const fs::path file = folder.path() / "missing.vx";
    // The file names "Gone Sans" "Bold" for its kern pair; the program never has that font.
    const auto quiet = environmentWith({{"DISPLAY", ""},
                                        {"VX_DISPLAY", ""},
                                        {"VX_USER_DIR", user.string()},
                                        {"FONTCONFIG_FILE", fontsConf.string()},
                                        {"LSAN_OPTIONS", leakOptions()}});
    ASSERT_EQ(run({VX_READ_DESIGN, "--kern-missing", file.string(), "Gone Sans", "Bold"}, quiet,
                  std::chrono::seconds(120)),
              0);
    {
        Child reader({VX_READ_DESIGN, file.string()}, quiet, false);
        std::string line, kerning;
        while (reader.started() && reader.readLine(line, std::chrono::seconds(120)))
            if (line.rfind("kerning ", 0) == 0)
                kerning = line;
        ASSERT_EQ(reader.wait(std::chrono::seconds(60)), 0) << reader.errorText();
        ASSERT_EQ(kerning, "kerning Gone Sans|Bold");
    }

    const auto env = environmentWith({{"DISPLAY", server.display()},
                                      {"VX_DISPLAY", ""},
                                      {"VX_USER_DIR", user.string()},
                                      {"FONTCONFIG_FILE", fontsConf.string()},
                                      {"LSAN_OPTIONS", leakOptions()},
                                      {"VX_INPUT_TRACE", (folder.path() / "input").string()}});
    DesktopManager wm(env);
    ASSERT_TRUE(wm.running()) << "openbox did not start";
    InputTrace trace(folder.path() / "input");
    DesktopInput input(env, trace);
    input.moveTo(799, 599);

    Child host({VX_HOST_DESIGN}, env, false);
    std::string line;
    ASSERT_TRUE(host.started() && host.waitFor("design: ready", line, std::chrono::seconds(240)))
        << host.errorText();
    auto said = [&host, &trace] {
        std::string text;
        for (const std::string& l : host.lines())
            text += l + "\n";
        return text + host.errorText() + trace.tail();
    };
    const std::string frame = windowMatching("^Vexto Design", env, std::chrono::seconds(30));
    ASSERT_FALSE(frame.empty()) << said();
    ASSERT_EQ(settledOrigin(frame, env).size(), 2u);
    input.parkAt(799, 599);

    // File > Open: the path typed into the file dialog.
    ASSERT_TRUE(input.key("ctrl+o", frame)) << said();
    const std::string open = windowMatching("^Open$", env, scaled(std::chrono::seconds(30)));
    ASSERT_FALSE(open.empty()) << "no file dialog: " << said();
    ASSERT_TRUE(input.key("ctrl+a", open)) << said();
    ASSERT_TRUE(input.type(file.string(), open)) << said();
    ASSERT_TRUE(input.key("Return", open)) << said();

    // The question for the missing font.
    const std::string dialog = windowMatching("^Font Substitution$", env, scaled(std::chrono::seconds(30)));
    ASSERT_FALSE(dialog.empty()) << "no substitution dialog: " << said();
    const std::vector<int> origin = settledOrigin(dialog, env);
    ASSERT_EQ(origin.size(), 2u);
    const int width = dialogX(256), height = dialogY(160);
    ASSERT_LE(origin[0] + width, 800);
    ASSERT_LE(origin[1] + height, 600);
    const std::vector<int> area{origin[0], origin[1], origin[0] + width, origin[1] + height};
    const std::string asked = settledShot(area, shots / "asked.png", env);
    ASSERT_FALSE(asked.empty());
    // The family list (left) shows its first family selected; the rows below it are as high.
    const std::vector<int> band = selectionBand(asked, width, dialogX(7), dialogX(7 + 149));
    ASSERT_EQ(band.size(), 4u) << "no family selected on the screen";
    const int row = band[1] - band[0] + 1;
    EXPECT_LE(band[0], dialogY(17) + 4) << "the first family is not the one selected";

    // A click on the second family, then one on OK.
    input.clicksFor("Font Substitution");
    ASSERT_TRUE(input.click(origin[0] + (band[2] + band[3]) / 2, origin[1] + band[0] + row + row / 2))
        << said();
    const std::string picked = shotWhen(area, shots / "picked.png", env, [&](const std::string& now) {
        const std::vector<int> moved = selectionBand(now, width, dialogX(7), dialogX(7 + 149));
        return moved.size() == 4 && moved[0] == band[0] + row;
    });
    const std::vector<int> moved = selectionBand(picked, width, dialogX(7), dialogX(7 + 149));
    ASSERT_EQ(moved.size(), 4u);
    EXPECT_EQ(moved[0], band[0] + row) << "the click did not select the second family";
    ASSERT_TRUE(input.click(origin[0] + dialogX(144 + 25), origin[1] + dialogY(140 + 7))) << said();

    // The document opens with the family picked standing in for the missing font.
    ASSERT_TRUE(
        host.waitFor("design: font Gone Sans|Bold stands in as ", line, scaled(std::chrono::seconds(30))))
        << said();
    EXPECT_EQ(line, "design: font Gone Sans|Bold stands in as Liberation Sans|Regular");
    EXPECT_TRUE(host.waitFor("design: opened missing.vx in a drawing window of its own", line,
                             scaled(std::chrono::seconds(30))))
        << said();
    EXPECT_TRUE(windowMatching("^Font Substitution$", env, std::chrono::seconds(1)).empty());

    run({"wmctrl", "-i", "-c", frame}, env);
    EXPECT_TRUE(host.waitFor("design: design core stopped", line, std::chrono::seconds(60))) << said();
    EXPECT_EQ(host.wait(std::chrono::seconds(60)), 0) << said();

    // The file given on the command line is asked about once the frame shows; Cancel opens it
    // with no font standing in.
    Child again({VX_HOST_DESIGN, file.string()}, env, false);
    ASSERT_TRUE(again.started());
    auto againSaid = [&again, &trace] {
        std::string text;
        for (const std::string& l : again.lines())
            text += l + "\n";
        return text + again.errorText() + trace.tail();
    };
    const std::string second = windowMatching("^Font Substitution$", env, scaled(std::chrono::seconds(120)));
    ASSERT_FALSE(second.empty()) << "no substitution dialog: " << againSaid();
    const std::vector<int> at = settledOrigin(second, env);
    ASSERT_EQ(at.size(), 2u);
    ASSERT_TRUE(input.click(at[0] + dialogX(199 + 25), at[1] + dialogY(140 + 7))) << againSaid();
    ASSERT_TRUE(again.waitFor("design: ready", line, scaled(std::chrono::seconds(60)))) << againSaid();
    EXPECT_TRUE(
        again.waitFor("design: title Vexto Design - missing.vx", line, scaled(std::chrono::seconds(30))))
        << againSaid();
    for (const std::string& l : again.lines())
        EXPECT_EQ(l.find("stands in as"), std::string::npos) << l;
    const std::string againFrame = windowMatching("^Vexto Design", env, std::chrono::seconds(30));
    ASSERT_FALSE(againFrame.empty()) << againSaid();
    run({"wmctrl", "-i", "-c", againFrame}, env);
    EXPECT_TRUE(again.waitFor("design: design core stopped", line, std::chrono::seconds(60))) << againSaid();
    EXPECT_EQ(again.wait(std::chrono::seconds(60)), 0) << againSaid();
}

#endif

} // namespace
