// The PostScript header scan: the PostScript part, page count, bounding box and driver parameters.
#include "quellix/engine/PSHeader.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Scans PostScript built in memory and checks the part's offset and length, the page count, the
// box and the parameter list. job() wraps a header and an optional tail around a fixed body,
// scan() runs the scanner over the bytes and returns an owning pointer, and params() and
// expectBox() read the result. The line reader is also tested directly, and the last test scans
// paths on disk. One test changes the process locale and has to put it back.
struct InfoDeleter {
    void operator()(PSHeaderInfo* info) const { PSHeaderFree(info); }
};
using InfoPtr = std::unique_ptr<PSHeaderInfo, InfoDeleter>;

// Scans the bytes as a file's content.
InfoPtr scan(const std::string& bytes)
{
    // calloc zeroes the structure, so a field the scan leaves alone reads as 0, which the tests
    // use as "nothing found".
    InfoPtr info(static_cast<PSHeaderInfo*>(std::calloc(1, sizeof(PSHeaderInfo))));
    FILE* file = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
    // This cannot be an ASSERT, since those need a function that returns void. A failed open is
    // recorded and the function goes on.
    EXPECT_NE(file, nullptr);
    PSHeaderScanStream(info.get(), file);
    std::fclose(file);
    return info;
}

// A job long enough to be scanned: the header, a body and an optional tail.
std::string job(const std::string& header, const std::string& tail = "")
{
    // The 80 spaces alone take every job past the 64 bytes below which nothing is scanned. The
    // tail lands after showpage, where a trailer belongs.
    return header + "%%EndComments\n%%BeginProlog\n/x 1 def\n%%EndProlog\n" + std::string(80, ' ') +
           "\nshowpage\n" + tail;
}

// Copies the linked list in its own order, so comparing the vectors checks the order as well as
// the texts.
std::vector<std::string> params(const PSHeaderInfo& info)
{
    std::vector<std::string> out;
    for (PSDriverParam* p = info.driverParams; p; p = p->next)
        out.push_back(p->text);
    return out;
}

void expectBox(const PSHeaderInfo& info, double a, double b, double c, double d)
{
    EXPECT_DOUBLE_EQ(info.box[0], a);
    EXPECT_DOUBLE_EQ(info.box[1], b);
    EXPECT_DOUBLE_EQ(info.box[2], c);
    EXPECT_DOUBLE_EQ(info.box[3], d);
}

TEST(PSHeader, ReadLineEndsAndLimits)
{
    std::string text = "ab\r\ncd\ref\ngh\r" + std::string(300, 'x') + "\n";
    FILE* file = fmemopen(text.data(), text.size(), "rb");
    char line[kPSHeaderLineSize];
    std::vector<std::pair<std::string, int>> got;
    // The loop stops when the reader returns 0. The count includes the line end, but the buffer
    // does not: "ab\r\n" gives "ab" and 4, while "cd\r" gives "cd" and 3.
    while (int n = PSHeaderReadLine(line, sizeof line, file))
        got.emplace_back(line, n);
    std::fclose(file);
    // Four short lines and two pieces of the long one make six.
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[0], (std::pair<std::string, int>{"ab", 4}));
    EXPECT_EQ(got[1], (std::pair<std::string, int>{"cd", 3}));
    EXPECT_EQ(got[2], (std::pair<std::string, int>{"ef", 3}));
    EXPECT_EQ(got[3], (std::pair<std::string, int>{"gh", 3}));
    // 300 characters: one full buffer of 257, then the rest with its line end.
    EXPECT_EQ(got[4].first, std::string(257, 'x'));
    // No line end was reached, so the count equals the text length. The remaining 43 characters
    // and their line feed give 44. The split depends on kPSHeaderLineSize, so changing that
    // constant changes these numbers.
    EXPECT_EQ(got[4].second, 257);
    EXPECT_EQ(got[5].first, std::string(43, 'x'));
    EXPECT_EQ(got[5].second, 44);
}

TEST(PSHeader, HeaderCommentsTable)
{
    struct Case {
        const char* name;
        std::string header;
        int isEPSF, pages;
        double box[4];
    };
    // Four zeros stand for "no box read". The two hires rows differ only in line order, which
    // shows that the precise box wins either way. In "comments end at code" the definition closes
    // the header, so the 9 pages after it do not count. The escape \x04 ends at the percent sign
    // because that is no hexadecimal digit; a digit or a letter from a to f there would be taken
    // into it.
    const Case cases[] = {
        {"plain", "%!PS-Adobe-3.0\n%%Pages: 4\n%%BoundingBox: 0 0 612 792\n", 0, 4, {0, 0, 612, 792}},
        {"eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 10 20 30 40\n", 1, 0, {10, 20, 30, 40}},
        {"serial 0x04", "\x04%!PS-Adobe-2.0\n%%Pages: 2\n", 0, 2, {0, 0, 0, 0}},
        {"hires first wins",
         "%!PS-Adobe-3.0\n%%HiResBoundingBox: 1.5 2.5 3.5 4.5\n%%BoundingBox: 1 2 4 5\n",
         0,
         0,
         {1.5, 2.5, 3.5, 4.5}},
        {"hires after wins",
         "%!PS-Adobe-3.0\n%%BoundingBox: 1 2 4 5\n%%HiResBoundingBox: 1.5 2.5 3.5 4.5\n",
         0,
         0,
         {1.5, 2.5, 3.5, 4.5}},
        {"short box ignored", "%!PS-Adobe-3.0\n%%BoundingBox: 1 2 3\n", 0, 0, {0, 0, 0, 0}},
        {"imageable area", "%!PS-Adobe-3.0\n%ADO_ImageableArea: 5 6 7 8\n", 0, 0, {5, 6, 7, 8}},
        {"comments end at code", "%!PS-Adobe-3.0\n/a 1 def\n%%Pages: 9\n", 0, 0, {0, 0, 0, 0}},
        {"not postscript", "%PDF-1.4\n%%Pages: 3\n%%BoundingBox: 0 0 1 1\n", 0, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InfoPtr info = scan(job(c.header));
        EXPECT_EQ(info->isEPSF, c.isEPSF);
        EXPECT_EQ(info->pages, c.pages);
        expectBox(*info, c.box[0], c.box[1], c.box[2], c.box[3]);
    }
    // A plain file's part is the whole file.
    std::string plain = job("%!PS-Adobe-3.0\n");
    EXPECT_EQ(scan(plain)->psLength, int32_t(plain.size()));
    // Files shorter than 64 bytes are not scanned.
    EXPECT_EQ(scan("%!PS-Adobe-3.0\n%%Pages: 2\n")->pages, 0);
}

TEST(PSHeader, NumbersDoNotFollowTheLocale)
{
    const char* before = std::setlocale(LC_NUMERIC, nullptr);
    // The name is copied because a later setlocale call may overwrite the storage that the
    // returned pointer refers to.
    std::string saved = before ? before : "C";
    // Under these locales strtod stops at the point and would read 0.25 as 0. A failed setlocale
    // leaves the locale as it was, so the skip has nothing to restore.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    InfoPtr info = scan(job("%!PS-Adobe-3.0\n%%HiResBoundingBox: 0.25 0.5 611.75 791.5\n"));
    // The locale is restored before the checks, so neither they nor later tests run with a decimal
    // comma.
    std::setlocale(LC_NUMERIC, saved.c_str());
    expectBox(*info, 0.25, 0.5, 611.75, 791.5);
}

TEST(PSHeader, DriverParametersOfTheSetupSection)
{
    // Of the six parameter lines, Outside and After fall outside the setup section and the blank
    // one is dropped. Blanks after the colon and the line end are trimmed, but the spaces around
    // the equals sign stay.
    std::string header = "%!PS-Adobe-3.0\n%%EndComments\n%%CRVL_DriverParam: Outside=1\n%%BeginSetup\n"
                         "%%CRVL_DriverParam: Resolution=720x360\r\n"
                         "%%CRVL_DriverParam:\t  SendingMode = Hold\n"
                         "%%CRVL_DriverParam:    \n"
                         "%%CRVL_DriverParam:ColorMode=ColorMode_LCM\n"
                         "%%EndSetup\n%%CRVL_DriverParam: After=1\n";
    InfoPtr info = scan(header + std::string(100, '%') + "\n");
    EXPECT_EQ(params(*info), (std::vector<std::string>{"ColorMode=ColorMode_LCM", "SendingMode = Hold",
                                                       "Resolution=720x360"}));
}

TEST(PSHeader, DeferredValuesComeFromTheLastTrailer)
{
    std::string header = "%!PS-Adobe-3.0\n%%BoundingBox: (atend)\n%%Pages: (atend)\n";
    InfoPtr simple = scan(job(header, "%%Trailer\n%%BoundingBox: 1 2 3 4\n%%Pages: 7\n%%EOF\n"));
    expectBox(*simple, 1, 2, 3, 4);
    EXPECT_EQ(simple->pages, 7);

    // An embedded document's trailer comes first; the document's own trailer repeats only the box.
    InfoPtr nested = scan(job(header, "%%Trailer\n%%BoundingBox: 1 2 3 4\n%%Pages: 7\n"
                                      "%%Trailer\n%%BoundingBox: 5 6 7 8\n%%EOF\n"));
    expectBox(*nested, 5, 6, 7, 8);
    // The last trailer alone counts. It gives no page count, so the 7 of the earlier trailer must
    // not appear as the document's own.
    EXPECT_EQ(nested->pages, 0);

    // A value that was not deferred is not replaced by the trailer's.
    InfoPtr fixed = scan(job("%!PS-Adobe-3.0\n%%BoundingBox: 9 9 99 99\n%%Pages: (atend)\n",
                             "%%Trailer\n%%BoundingBox: 1 2 3 4\n%%Pages: 3\n"));
    // Each value is deferred separately: the box keeps the header's numbers while the pages come
    // from the trailer.
    expectBox(*fixed, 9, 9, 99, 99);
    EXPECT_EQ(fixed->pages, 3);

    // Without a trailer nothing deferred is filled.
    InfoPtr none = scan(job(header));
    EXPECT_EQ(none->pages, 0);
    expectBox(*none, 0, 0, 0, 0);
}

// Builds a 30-byte binary header, zeros up to `offset`, the PostScript and then `preview` filler
// bytes. The offset must be at least 30, because resize() would otherwise cut the header. With 32,
// two zero bytes lie between header and PostScript.
std::string dosEps(uint32_t offset, uint32_t length, const std::string& ps, size_t preview)
{
    std::string bytes(30, '\0');
    // Stores the value low byte first whatever the host's byte order, so 0xC6D3D0C5 becomes C5 D0
    // D3 C6.
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    put(0, 0xC6D3D0C5u);
    put(4, offset);
    put(8, length);
    bytes.resize(offset, '\0');
    bytes += ps;
    bytes += std::string(preview, '\xFF');
    return bytes;
}

TEST(PSHeader, DosEpsBinaryHeader)
{
    std::string ps =
        job("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: (atend)\n", "%%Trailer\n%%BoundingBox: 0 0 50 60\n");
    InfoPtr info = scan(dosEps(32, uint32_t(ps.size()), ps, 500));
    EXPECT_EQ(info->psOffset, 32);
    EXPECT_EQ(info->psLength, int32_t(ps.size()));
    EXPECT_EQ(info->isEPSF, 1);
    expectBox(*info, 0, 0, 50, 60);

    // Offsets that point outside the file make it no PostScript at all.
    for (auto [offset, length] : {std::pair<uint32_t, uint32_t>{32, uint32_t(ps.size()) + 600},
                                  {0xFFFFFFF0u, 0x20u},
                                  {0x7FFFFFFFu, 0x7FFFFFFFu},
                                  {4, uint32_t(ps.size())}}) {
        // Each pass starts from a good file and overwrites bytes 4 to 11. The first pair ends 100
        // bytes past the file, since 600 is claimed and 500 follow. The second sums to 0x10 in 32
        // bits, which would look valid if the sum wrapped. The third sums to 0xFFFFFFFE, which is
        // negative as a signed 32-bit number. The fourth starts inside the binary header.
        std::string bytes = dosEps(32, uint32_t(ps.size()), ps, 500);
        for (int i = 0; i < 4; ++i) {
            bytes[4 + i] = char((offset >> (8 * i)) & 0xFF);
            bytes[8 + i] = char((length >> (8 * i)) & 0xFF);
        }
        InfoPtr bad = scan(bytes);
        EXPECT_EQ(bad->psOffset, 0);
        EXPECT_EQ(bad->psLength, 0);
        expectBox(*bad, 0, 0, 0, 0);
    }
}

TEST(PSHeader, ScanFileRefusesWhatIsNoRegularFile)
{
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char folder[] = "/tmp/psheaderXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string path = std::string(folder) + "/job.ps";
    std::string link = std::string(folder) + "/link.ps";
    std::string content = job("%!PS-Adobe-3.0\n%%Pages: 5\n");
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);

    InfoPtr real(PSHeaderScanFile(path.c_str()));
    EXPECT_EQ(real->pages, 5);
    // The link leads to the file that has just given 5 pages, so the 0 comes from the link and not
    // from the content.
    InfoPtr linked(PSHeaderScanFile(link.c_str()));
    EXPECT_EQ(linked->pages, 0);
    InfoPtr dir(PSHeaderScanFile(folder));
    EXPECT_EQ(dir->pages, 0);
    InfoPtr missing(PSHeaderScanFile((std::string(folder) + "/none.ps").c_str()));
    // A missing file still gives a structure, with nothing found in it. The check is fatal because
    // the next line dereferences the pointer.
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->psLength, 0);

    // rmdir removes only an empty folder, so both names go first.
    std::remove(link.c_str());
    std::remove(path.c_str());
    rmdir(folder);
}

} // namespace
