// The comment scanner's line reader: comment lines at line starts, lines across block boundaries,
// skipped data and embedded material, and reading that always ends.
#include "tavion/figures/DSCReader.h"
#include "DSCTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using dsctest::TempStream;

// Holds a copy of the text, because the reader hands out only a pointer and a length. The position
// counts from the start of the section.
struct Line {
    uint64_t position;
    std::string text;
};

// Chooses the reader call that readAll repeats: every comment line, comment lines outside counted
// data, or those that are also outside embedded material.
enum class Mode { Raw, SkipData, Significant };

// Collects lines until the reader returns null. The default length stands for everything from base
// to the end of the bytes, so base must not exceed their size.
std::vector<Line> readAll(const std::string& bytes, Mode mode, uint64_t base = 0,
                          uint64_t length = UINT64_MAX)
{
    TempStream stream(bytes);
    if (length == UINT64_MAX)
        length = bytes.size() - base;
    DSCReader reader(stream.file, base, length);
    std::vector<Line> lines;
    if (!reader.seek(0))
        return lines;
    // The limit turns a reader that keeps returning lines into a test failure instead of an
    // endless run.
    for (size_t guard = 0; guard < 100000; ++guard) {
        size_t n = 0;
        const char* line = mode == Mode::Raw        ? reader.nextCommentLine(&n)
                           : mode == Mode::SkipData ? reader.nextCommentSkipData(&n)
                                                    : reader.nextSignificantComment(&n);
        if (!line)
            return lines;
        // The reader's position belongs to the line it returned last, so it is stored before the
        // next call moves on.
        lines.push_back({reader.linePosition(), std::string(line, n)});
    }
    ADD_FAILURE() << "the reader did not stop";
    return lines;
}

std::vector<std::string> texts(const std::vector<Line>& lines)
{
    std::vector<std::string> out;
    for (const Line& l : lines)
        out.push_back(l.text);
    return out;
}

TEST(DSCReader, FindsCommentsOnlyAtLineStarts)
{
    // The sample ends lines with \n, \r and \r\n, and its last line has no line end. The percent
    // signs after "100 " and after the two blanks are not at a line start and must be passed over.
    std::string bytes = "%first\n100 % not a comment\r%second\r\n%%third\n  %indented\n%last";
    auto lines = readAll(bytes, Mode::Raw);
    std::vector<std::string> expected = {"%first", "%second", "%%third", "%last"};
    EXPECT_EQ(texts(lines), expected);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].position, 0u);
    EXPECT_EQ(lines[1].position, bytes.find("%second"));
    EXPECT_EQ(lines[3].position, bytes.find("%last"));
}

TEST(DSCReader, JoinsAndCutsLinesAtBlockBoundaries)
{
    const size_t block = DSCReader::kBlockSize;
    // What counts is how much of the line lies in front of the boundary. A start at block - 10
    // leaves 10 bytes there, less than the limit, so the rest is joined and all 40 come back. At
    // block - 100 the joined line stops at the limit. At block - 600 the part in the block already
    // reaches the limit, so just those 600 of 2000 bytes are returned.
    struct Case {
        const char* name;
        size_t start;      // where the long line starts
        size_t lineLength; // its length
        size_t expectedLength;
    } cases[] = {
        {"short line across the boundary is joined", block - 10, 40, 40},
        {"long line across the boundary is cut to the limit", block - 100, 2000, DSCReader::kLineLimit},
        {"a first part of the limit or more is returned as it is", block - 600, 2000, 600},
        {"a long line inside the block is returned whole", 100, 3000, 3000},
        {"a line starting on the boundary", block, 30, 30},
    };
    for (const Case& c : cases) {
        // The filler and its line end together take c.start bytes, so the long line begins exactly
        // there: for a start of 100, 99 filler bytes and one line end.
        std::string bytes(c.start - 1, 'x');
        bytes += '\n';
        std::string line = "%%Title: ";
        // The letters change with the position, so a byte lost or repeated at the join would alter
        // the text.
        while (line.size() < c.lineLength)
            line += static_cast<char>('a' + line.size() % 26);
        bytes += line + "\n%%After\n" + std::string(5000, 'y') + "\n%%End";
        auto lines = readAll(bytes, Mode::Raw);
        // Exactly three lines also means that the rest of a cut line is not returned as a line of
        // its own.
        ASSERT_EQ(lines.size(), 3u) << c.name;
        EXPECT_EQ(lines[0].position, c.start) << c.name;
        EXPECT_EQ(lines[0].text, line.substr(0, c.expectedLength)) << c.name;
        EXPECT_EQ(lines[1].text, "%%After") << c.name;
        // The next position counts the whole line, not the part returned, plus one for its line
        // end.
        EXPECT_EQ(lines[1].position, c.start + line.size() + 1) << c.name;
        EXPECT_EQ(lines[2].text, "%%End") << c.name;
    }
}

TEST(DSCReader, ABlockStartsALineOnlyAfterALineEnd)
{
    const size_t block = DSCReader::kBlockSize;
    // Here the percent signs are the first bytes of the second block, but the byte before them is
    // an x. The reader has to remember how the previous block ended.
    std::string noBreak(block, 'x');
    EXPECT_TRUE(readAll(noBreak + "%%NotALine\n", Mode::Raw).empty());
    // The block is one byte shorter, so the \r is its last byte and the comment again opens the
    // second block, this time at a real line start.
    std::string crBreak(block - 1, 'x');
    EXPECT_EQ(texts(readAll(crBreak + "\r%%Line\n", Mode::Raw)), std::vector<std::string>{"%%Line"});
}

TEST(DSCReader, FindsEveryCommentStartInDenseData)
{
    // Bytes where '%'s and line ends are common put comment starts at every place of the scan's
    // steps: each byte of a 32- and 64-byte step, the first and last byte of a block, the tail of
    // the data. Every line is short, so each comment is found where a plain walk finds it.
    const std::string alphabet = "%%%\n\r ab\x80";
    for (const size_t size : {size_t(100), DSCReader::kBlockSize * 3 + 77}) {
        std::string bytes;
        // The fixed seed gives the same bytes in every run, and unsigned arithmetic wraps in a
        // defined way.
        uint32_t state = 12345;
        for (size_t i = 0; i < size; ++i) {
            state = state * 1103515245u + 12345u;
            // The upper bits are used because the low bits of such a generator repeat after a
            // short period.
            bytes += alphabet[(state >> 16) % alphabet.size()];
        }
        // The plain walk that the reader is measured against. After a comment start it goes to the
        // line end, so more percent signs in the same line do not count.
        std::vector<uint64_t> expected;
        for (size_t i = 0; i < bytes.size();) {
            if (bytes[i] == '%' && (i == 0 || bytes[i - 1] == '\n' || bytes[i - 1] == '\r')) {
                expected.push_back(i);
                while (i < bytes.size() && bytes[i] != '\n' && bytes[i] != '\r')
                    ++i;
            } else {
                ++i;
            }
        }
        std::vector<uint64_t> found;
        for (const Line& line : readAll(bytes, Mode::Raw))
            found.push_back(line.position);
        EXPECT_EQ(found, expected) << size << " bytes";
        // Guards against two empty lists agreeing: 100 bytes must hold more than 3 comments.
        EXPECT_GT(expected.size(), size / 30);
    }
}

TEST(DSCReader, ReadsOnlyTheSection)
{
    std::string bytes = "%outside\n%%Inside one\n%%Inside two\n%outside again\n";
    // The section starts at byte 9, after "%outside" and its line end, and is 26 bytes long. The
    // comment lines on either side of it must not be returned.
    uint64_t base = bytes.find("%%Inside");
    uint64_t length = bytes.find("%outside again") - base;
    auto lines = readAll(bytes, Mode::Raw, base, length);
    EXPECT_EQ(texts(lines), (std::vector<std::string>{"%%Inside one", "%%Inside two"}));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].position, 13u); // relative to the section
}

TEST(DSCReader, SkipsCountedData)
{
    // The payload is 17 bytes and opens with a line end, so the hidden text stands at a line start
    // and would be found if the count were ignored.
    std::string payload = "\n%%Hidden binary\n";
    // The 12 counted bytes are "%%Hidden 1" and two line ends. Hex data is not skipped, so the
    // line inside it comes back. %%BeginDefaults shares its first letters with %%BeginData but is
    // an ordinary comment. The lines that announce a count are not returned themselves.
    std::string bytes = "%%BeginBinary: " + std::to_string(payload.size()) + "\n" + payload +
                        "%%EndBinary\n" + "%%BeginData: 12 Binary Bytes\n%%Hidden 1\n\n%%EndData\n" +
                        "%%BeginData: 1 Hex Lines\n%%Seen in hex\n%%EndData\n" + "%%BeginDefaults\n%%Last\n";
    auto lines = readAll(bytes, Mode::SkipData);
    std::vector<std::string> expected = {"%%EndBinary", "%%EndData",       "%%Seen in hex",
                                         "%%EndData",   "%%BeginDefaults", "%%Last"};
    EXPECT_EQ(texts(lines), expected);
}

TEST(DSCReader, InvalidOrOversizedCountsEndTheReading)
{
    // The count 4294967200 is 2^32 - 96, which a signed 32-bit value would turn into -96 and so
    // into a jump backwards.
    struct Case {
        const char* name;
        std::string keyword;
    } cases[] = {
        {"negative binary count", "%%BeginBinary: -40"},
        {"negative data count", "%%BeginData: -1 Binary"},
        {"count that wraps 32 bits", "%%BeginData: 4294967200 Binary"},
        {"count past the section", "%%BeginBinary: 100000"},
        {"saturated count", "%%BeginBinary: 999999999999999999999999999999"},
    };
    for (const Case& c : cases) {
        // Neither %%After nor %%Later may appear: a bad count stops the reading for good, and the
        // reader does not pick up again further on.
        std::string bytes = "%%Before\n" + c.keyword + "\n%%After\n" + std::string(50, 'z') + "\n%%Later\n";
        auto lines = readAll(bytes, Mode::SkipData);
        EXPECT_EQ(texts(lines), std::vector<std::string>{"%%Before"}) << c.name;
    }
}

TEST(DSCReader, PassesOverEmbeddedMaterial)
{
    // Documents nest. The first %%EndDocument closes only b.eps, so "%%Page: 2 2" still belongs to
    // a.eps and is dropped. The lines that open and close embedded material are dropped with it,
    // while %%BeginProlog and %%BeginFeature open nothing of the kind and are returned.
    std::string bytes = "%%Start\n"
                        "%%BeginDocument: a.eps\n%%BeginDocument: b.eps\n%%Page: 1 1\n%%EndDocument\n"
                        "%%Page: 2 2\n%%EndDocument\n"
                        "%%BeginFile: f\n%%Page: 3\n%%EndFile\n"
                        "%%BeginFont: F\n%%Page: 4\n%%EndFont\n"
                        "%%BeginProcSet: P\n%%Page: 5\n%%EndProcSet\n"
                        "%%BeginResource: R\n%%Page: 6\n%%EndResource\n"
                        "%MSEPS Preamble\n%%Page: 7\n%MSEPS Trailer\n"
                        "%%BeginProlog\n%%BeginFeature: x\n%%End\n";
    std::vector<std::string> expected = {"%%Start", "%%BeginProlog", "%%BeginFeature: x", "%%End"};
    EXPECT_EQ(texts(readAll(bytes, Mode::Significant)), expected);
    // An embedded document that never ends takes the rest of the data with it.
    EXPECT_EQ(texts(readAll("%%A\n%%BeginDocument: x\n%%Page: 1\n", Mode::Significant)),
              std::vector<std::string>{"%%A"});
}

TEST(DSCReader, SeekPastTheSectionFails)
{
    std::string bytes = "%%One\n%%Two\n";
    TempStream stream(bytes);
    DSCReader reader(stream.file, 0, bytes.size());
    // The end of the section is a valid place to seek to, though no line follows it.
    EXPECT_TRUE(reader.seek(bytes.size()));
    size_t n = 0;
    EXPECT_EQ(reader.nextCommentLine(&n), nullptr);
    DSCReader again(stream.file, 0, bytes.size());
    EXPECT_FALSE(again.seek(bytes.size() + 1));
    // A failed seek leaves the reader finished, so a caller that goes on reading gets null and not
    // a line from some earlier place.
    EXPECT_TRUE(again.finished());
    EXPECT_EQ(again.nextCommentLine(&n), nullptr);
}

TEST(DSCReader, SeekBackReadsTheSameLineAgain)
{
    // The blanks and the line end put the comment at kBlockSize - 4, with only its first four
    // bytes in the first block, so the line has to be joined on both reads.
    std::string bytes = std::string(DSCReader::kBlockSize - 5, ' ') + "\n%%Across the boundary\n%%Next\n";
    TempStream stream(bytes);
    DSCReader reader(stream.file, 0, bytes.size());
    ASSERT_TRUE(reader.seek(0));
    size_t n = 0;
    const char* line = reader.nextCommentLine(&n);
    ASSERT_NE(line, nullptr);
    // Copied before the next read, as the pointer is not relied on after that.
    std::string first(line, n);
    uint64_t position = reader.linePosition();
    // Moves the reader past the joined line, so the seek has to go back to a place in the first
    // block.
    ASSERT_NE(reader.nextCommentLine(&n), nullptr);
    ASSERT_TRUE(reader.seek(position));
    line = reader.nextCommentLine(&n);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::string(line, n), first);
    EXPECT_EQ(first, "%%Across the boundary");
}

} // namespace
