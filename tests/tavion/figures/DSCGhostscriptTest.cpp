// Files written by Ghostscript, scanned and compared with what Ghostscript itself reports for the
// same files: the bounding box (bbox device) and the number of pages.
#include "DSCTestUtil.h"
#include "tavion/figures/DSCInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using namespace dsctest;
namespace fs = std::filesystem;

// The shell returns a nonzero status when it finds no gs, so the fixture can skip its tests
// instead of failing them.
bool haveGhostscript()
{
    return std::system("gs --version >/dev/null 2>&1") == 0;
}

// True only for exit status 0. Callers put paths in single quotes so that blanks in them survive
// the shell.
bool run(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

// The high-resolution box of every page, as the bbox device reports it.
std::vector<std::vector<double>> ghostscriptBoxes(const fs::path& file, const fs::path& folder)
{
    // Each call overwrites this file, so the boxes are parsed into memory before the function
    // returns and the same folder can serve several calls.
    fs::path out = folder / "bbox.txt";
    std::vector<std::vector<double>> boxes;
    // The bbox device writes its report to stderr. The file redirection has to come before 2>&1,
    // or stderr would go to the old stdout and the file would hold no boxes. A failing run gives
    // an empty list, which callers see as zero pages.
    if (!run("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=bbox '" + file.string() + "' >'" + out.string() +
             "' 2>&1"))
        return boxes;
    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "%%HiResBoundingBox:";
        // The report also holds an integer %%BoundingBox line for each page. Taking only the
        // high-resolution key gives one entry per page, so the size of the result doubles as the
        // page count.
        if (line.compare(0, key.size(), key) != 0)
            continue;
        std::istringstream values(line.substr(key.size()));
        // The numbers have a decimal point, and the classic locale reads it whatever global locale
        // is set.
        values.imbue(std::locale::classic());
        std::vector<double> box(4);
        values >> box[0] >> box[1] >> box[2] >> box[3];
        boxes.push_back(box);
    }
    return boxes;
}

void write(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// One page with no bounding box of its own, so a box found in the converted files has been worked
// out by Ghostscript.
const std::string kArt =
    "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
    "newpath 100 120 moveto 300 400 lineto 250 150 lineto closepath 4 setlinewidth stroke\n"
    "newpath 200 200 40 0 360 arc fill showpage\n%%EOF\n";

// Page i draws from (10 * i, 20) to (300, 100 + 50 * i), so page 2 runs from (20, 20) to (300,
// 200) and no two pages are alike. The empty setup section matters to the scanner, which lists
// pages only in a file that has one.
std::string multiPage(int count, bool withSetup)
{
    std::string text = "%!PS-Adobe-3.0\n%%Pages: " + std::to_string(count) + "\n%%EndComments\n";
    if (withSetup)
        text += "%%BeginSetup\n%%EndSetup\n";
    for (int i = 1; i <= count; ++i)
        text += "%%Page: " + std::to_string(i) + " " + std::to_string(i) + "\nnewpath " +
                std::to_string(10 * i) + " 20 moveto 300 " + std::to_string(100 + 50 * i) +
                " lineto stroke showpage\n";
    return text + "%%Trailer\n%%EOF\n";
}

class DSCGhostscript : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Skipping in SetUp also keeps the test body from running.
        if (!haveGhostscript())
            GTEST_SKIP() << "Ghostscript (gs) is not installed";
        ASSERT_FALSE(folder.path.empty());
    }
    TempFolder folder;
};

TEST_F(DSCGhostscript, EpsFilesAgreeWithTheBboxDevice)
{
    fs::path source = folder.path / "art.ps";
    write(source, kArt);
    const std::string gs = "gs -q -dNOPAUSE -dBATCH -dSAFER ";
    // The order of the cases matters: eps2eps reads w.eps, which the eps2write case has to write
    // first.
    struct Case {
        const char* name;
        std::string command;
        fs::path output;
        uint32_t previewKind;
    } cases[] = {
        {"eps2write",
         gs + "-sDEVICE=eps2write -sOutputFile='" + (folder.path / "w.eps").string() + "' '" +
             source.string() + "' >/dev/null 2>&1",
         folder.path / "w.eps", DSC_PREVIEW_NONE},
        {"ps2epsi",
         "ps2epsi '" + source.string() + "' '" + (folder.path / "i.epsi").string() + "' >/dev/null 2>&1",
         folder.path / "i.epsi", DSC_PREVIEW_EPSI},
        {"eps2eps",
         "eps2eps '" + (folder.path / "w.eps").string() + "' '" + (folder.path / "e.eps").string() +
             "' >/dev/null 2>&1",
         folder.path / "e.eps", DSC_PREVIEW_NONE},
    };
    for (const Case& c : cases) {
        // A failed command ends the whole test, since a later case may need its output.
        ASSERT_TRUE(run(c.command)) << c.name;
        DSCInfoPtr info(DSCScanFile(c.output.c_str()));
        ASSERT_TRUE(info) << c.name;
        EXPECT_EQ(info->isEPSF, 1u) << c.name;
        EXPECT_EQ(info->pages, 1) << c.name;
        EXPECT_EQ(info->previewKind, c.previewKind) << c.name;
        // The preview range starts at the %%BeginPreview line itself and stops before the line end
        // in front of %%EndPreview.
        if (c.previewKind == DSC_PREVIEW_EPSI) {
            std::string bytes = readBytes(c.output);
            EXPECT_EQ(info->previewOffset, bytes.find("%%BeginPreview:")) << c.name;
            EXPECT_EQ(info->previewOffset + info->previewLength, bytes.find("\n%%EndPreview")) << c.name;
        }
        auto boxes = ghostscriptBoxes(c.output, folder.path);
        ASSERT_EQ(boxes.size(), 1u) << c.name;
        // The scanned box may come from integer comments, which differ from the high-resolution
        // values by rounding, hence the tolerance of one point.
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(info->boundingBox[i], boxes[0][i], 1.0) << c.name << " #" << i;
        // An empty box would have equal left and right edges.
        EXPECT_LT(info->boundingBox[0], info->boundingBox[2]) << c.name;
    }
}

TEST_F(DSCGhostscript, PageCountsAgree)
{
    fs::path plain = folder.path / "multi.ps";
    write(plain, multiPage(3, false));
    fs::path rewritten = folder.path / "multi2.ps";
    ASSERT_TRUE(run("ps2ps2 '" + plain.string() + "' '" + rewritten.string() + "' >/dev/null 2>&1"));
    DSCInfoPtr info(DSCScanFile(rewritten.c_str()));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->isEPSF, 0u);
    // One box is reported per page, so the number of boxes stands for Ghostscript's page count.
    // The fixed 3 below catches both sides being wrong together.
    EXPECT_EQ(info->pages, static_cast<int32_t>(ghostscriptBoxes(rewritten, folder.path).size()));
    EXPECT_EQ(info->pages, 3);

    fs::path listed = folder.path / "setup.ps";
    write(listed, multiPage(5, true));
    DSCInfoPtr withSetup(DSCScanFile(listed.c_str()));
    ASSERT_TRUE(withSetup);
    size_t gsPages = ghostscriptBoxes(listed, folder.path).size();
    EXPECT_EQ(gsPages, 5u);
    // With a setup section the page list can be checked as well as the number from the %%Pages
    // comment.
    EXPECT_EQ(pages(withSetup.get()).size(), gsPages);
    EXPECT_EQ(withSetup->pages, static_cast<int32_t>(gsPages));
}

} // namespace
