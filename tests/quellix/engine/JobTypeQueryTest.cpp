/*
 * Writes small files that begin with the marks of known formats and checks the code PMCheckJobType
 * gives for each, then the -1 it gives for paths it cannot query.
 */
#include "quellix/engine/JobTypeQuery.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace
{

// The imaging library beside the test program answers with the format codes of its table.
TEST(JobTypeQuery, FormatCodesThroughTheImagingLibrary)
{
    vxtest::TempFolder dir("jobtype");
    const struct {
        const char* name;
        // A literal turned into a string stops at its first zero byte, so the tif and png rows
        // pass their lengths, 10 and 29.
        std::string bytes;
        int code;
    } cases[] = {
        {"a.ps", "%!PS-Adobe-3.0\n%%Pages: 1\nshowpage\n", 1},
        {"a.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n", 2},
        {"a.pdf", "%PDF-1.4\n1 0 obj\n<<>>\nendobj\n", 3},
        {"a.tif", std::string("II*\0\x08\0\0\0\0\0", 10), 4},
        {"a.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0", 29), 7},
        {"a.gif", "GIF89a\x01\0\x01\0\0\0\0", 8},
        {"a.txt", "just some words\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The temporary stream is closed at the end of this statement, so the bytes are written
        // out before the query.
        std::ofstream(dir.file(c.name), std::ios::binary) << c.bytes;
        EXPECT_EQ(PMCheckJobType(dir.file(c.name).c_str()), c.code);
    }
    EXPECT_EQ(PMCheckJobType(dir.file("missing").c_str()), -1);
    EXPECT_EQ(PMCheckJobType(dir.str().c_str()), -1); // a folder
    EXPECT_EQ(PMCheckJobType(nullptr), -1);
    EXPECT_EQ(PMCheckJobType(std::string(300, 'a').c_str()), -1); // longer than 255 characters
}

} // namespace
