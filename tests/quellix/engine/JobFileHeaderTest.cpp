/*
 * Builds cut and print job headers byte by byte, writes them to a temporary folder and runs the
 * header readers and the contour writer on them. Reading is not passive: an old layout is
 * converted to the current one on disk, and a cut read for a client exchanges two offsets in the
 * file. The tests therefore compare the job fields, the bytes left in the file and, in several
 * cases, the folder's entries. A failed read has to leave the file's bytes as they were.
 */
#include "quellix/engine/PMJobFileHeader.h"
#include "quellix/records/AJobCommonInfo.h"
#include "quellix/records/AJobCutInfo.h"
#include "quellix/records/AJobPrintInfo.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace
{

// Little-endian bytes built by hand.
struct Bytes {
    std::string b;
    // Zero fill gives unset fields a known value, and it supplies the terminator after short text,
    // which text() does not write.
    explicit Bytes(std::size_t size = 0) : b(size, '\0') {}
    // Stores the low 16 bits in two's complement, so -1 becomes FF FF. The string is not grown
    // here, so at + 1 must lie inside it.
    Bytes& i16(std::size_t at, int v)
    {
        b[at] = char(v & 0xFF);
        b[at + 1] = char((v >> 8) & 0xFF);
        return *this;
    }
    Bytes& u32(std::size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[at + i] = char((v >> (8 * i)) & 0xFF);
        return *this;
    }
    // Copies the bit pattern instead of converting the number, then lets u32 place the bytes, so
    // the stored order does not depend on the machine.
    Bytes& f32(std::size_t at, float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return u32(at, bits);
    }
    Bytes& f64(std::size_t at, double v)
    {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        // The low half goes first and the high half four bytes later, which makes eight
        // little-endian bytes.
        u32(at, uint32_t(bits));
        return u32(at + 4, uint32_t(bits >> 32));
    }
    // Replaces as many bytes as the text has, so a text that fits before the end moves no later
    // field. An offset beyond the end throws.
    Bytes& text(std::size_t at, const std::string& t)
    {
        b.replace(at, t.size(), t);
        return *this;
    }
    // Takes a std::string and appends it by length, so zero bytes inside the data survive.
    Bytes& raw(const std::string& more)
    {
        b += more;
        return *this;
    }
    // Appends to the end.
    Bytes& add8(int v)
    {
        // Keeps the low 8 bits: 0xFF is written as one byte that reads as -1 when taken as signed.
        b += char(v & 0xFF);
        return *this;
    }
    Bytes& add16(int v)
    {
        Bytes x(2);
        x.i16(0, v);
        return raw(x.b);
    }
    Bytes& add32(uint32_t v)
    {
        Bytes x(4);
        x.u32(0, v);
        return raw(x.b);
    }
    Bytes& addF32(float v)
    {
        Bytes x(4);
        x.f32(0, v);
        return raw(x.b);
    }
    Bytes& addF64(double v)
    {
        Bytes x(8);
        x.f64(0, v);
        return raw(x.b);
    }
};

// Binary mode matters because text mode could translate line ends on some platforms and spoil the
// byte comparisons.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces what the file held. The temporary stream is destroyed at the end of the statement, so
// the file is flushed and closed before a reader opens it.
void writeAll(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

double f64At(const std::string& b, std::size_t at)
{
    double v;
    // Copies the bytes out because an offset in a string need not be aligned for a double. The
    // value is taken in the machine's own byte order.
    std::memcpy(&v, b.data() + at, 8);
    return v;
}

// Gives the fields different values, so a reader that mixes up two offsets fails a check. Tests
// chain more setters on the returned object to vary one field or append records.
Bytes currentCutHeader()
{
    Bytes h(kCutHeaderSize);
    // The length 4 is given explicitly for the tag. The values 6 at offset 4 and 868 at offset 6
    // are also what a converted old file must end up with.
    h.text(0, std::string("\x01\x08\x05\x04", 4)).i16(4, 6).i16(6, 868);
    h.text(8, "Logo").text(520, "Corvane").text(584, "CX-24").text(648, "note");
    // Six doubles in a row: the two center offsets, then scaled height, scaled width, media width
    // and media height. Height comes before width for the scaled size, but after it for the media.
    h.f64(776, 1.5).f64(784, 2.5).f64(792, 10.0).f64(800, 20.0).f64(808, 30.0).f64(816, 40.0);
    h.f64(824, 0.75).u32(848, 1234567).i16(856, 300).i16(858, 600).i16(860, 3);
    h.text(876, "cut one").text(1132, "cut two").text(1388, "Red");
    h.u32(1448, 2 | 0x400).i16(1452, 7).f32(1460, 0.5f).f32(1464, 0.25f);
    return h;
}

TEST(JobFileHeaderTest, CutHeaderIsReadAndSwappedOnlyForClients)
{
    // Both runs start from the same bytes and differ only in the last argument, so differences in
    // the result come from the client flag.
    for (int fromClient : {0, 1}) {
        vxtest::TempFolder folder("hdr");
        const std::string file = folder.file("job.plt");
        // The length 13 is needed because the appended text has a zero as its second byte; a plain
        // literal would stop there.
        const std::string original = currentCutHeader().raw(std::string("\x0c\x00 data after", 13)).b;
        writeAll(file, original);
        AJobCommonInfo common;
        // The case differs from the "Corvane" and "CX-24" in the header, yet the cut strings must
        // still be read below, so the names are matched without regard to case.
        common.manufacturerName = "CORVANE";
        common.modelName = "cx-24";
        // Filled with junk so the check for a zero first byte proves that the read clears the text
        // and does not merely find it empty.
        std::memset(common.jobText1, 'x', sizeof common.jobText1);
        AJobCutInfo cut;
        ASSERT_EQ(PMReadCutFileHeader(common, cut, AString(file.c_str()), fromClient), 1);
        EXPECT_EQ(common.jobType, 1);
        EXPECT_EQ(common.jobString4, "Logo");
        EXPECT_EQ(common.jobString6, "note");
        EXPECT_EQ(common.jobFile, file.c_str());
        EXPECT_DOUBLE_EQ(common.resolutionH, 300);
        EXPECT_DOUBLE_EQ(common.resolutionV, 600);
        EXPECT_DOUBLE_EQ(common.scaledHeight, 10);
        EXPECT_DOUBLE_EQ(common.scaledWidth, 20);
        EXPECT_DOUBLE_EQ(common.mediaWidth, 30);
        EXPECT_DOUBLE_EQ(common.mediaHeight, 40);
        EXPECT_DOUBLE_EQ(common.copyGap, 0.75);
        EXPECT_EQ(common.submitTime, 1234567);
        EXPECT_EQ(common.jobCount, 3u);
        EXPECT_EQ(common.jobText1[0], 0);
        // The header holds 1.5 and then 2.5. A plain read gives V 1.5 and H 2.5; a client read
        // exchanges them to V 2.5 and H 1.5, and the tile box below follows V.
        EXPECT_DOUBLE_EQ(common.centerOffsetV, fromClient ? 2.5 : 1.5);
        EXPECT_DOUBLE_EQ(common.centerOffsetH, fromClient ? 1.5 : 2.5);
        ASSERT_EQ(common.pages.size(), 1u);
        ASSERT_EQ(common.pages[0].tiles.size(), 1u);
        EXPECT_DOUBLE_EQ(common.pages[0].tiles[0].tileBox[0], fromClient ? 2.5 : 1.5);
        EXPECT_DOUBLE_EQ(common.pages[0].height, 10);
        EXPECT_DOUBLE_EQ(common.pages[0].width, 20);
        EXPECT_EQ(cut.cutString1, "cut one");
        EXPECT_EQ(cut.cutString2, "cut two");
        EXPECT_EQ(cut.cutShort2, 2 | 0x400);
        EXPECT_EQ(cut.cutShort3, 7);
        EXPECT_DOUBLE_EQ(cut.cutValue1, 0.5);
        EXPECT_DOUBLE_EQ(cut.cutValue2, 0.25);
        ASSERT_EQ(cut.colorEntries.size(), 1u);
        EXPECT_EQ(cut.colorEntries[0].colorText1, "Red");

        // The exchange is also written back to the file: after a client read offset 776 holds 2.5
        // and 784 holds 1.5. The length stays the same and the bytes from 800 on, records
        // included, are untouched.
        const std::string after = readAll(file);
        ASSERT_EQ(after.size(), original.size());
        EXPECT_DOUBLE_EQ(f64At(after, 776), fromClient ? 2.5 : 1.5);
        EXPECT_DOUBLE_EQ(f64At(after, 784), fromClient ? 1.5 : 2.5);
        EXPECT_EQ(after.substr(800), original.substr(800));
        // The folder may hold the job file and nothing else, so a working file left behind would
        // fail here.
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"job.plt"});
    }
}

TEST(JobFileHeaderTest, CutStringsOnlyForTheJobsCutter)
{
    vxtest::TempFolder folder("hdr");
    const std::string file = folder.file("job.plt");
    writeAll(file, currentCutHeader().b);
    AJobCommonInfo common;
    // The header names "Corvane", so the cutter does not match. The read still returns 1; the
    // mismatch costs the cut string, not the whole header.
    common.manufacturerName = "Other";
    AJobCutInfo cut;
    ASSERT_EQ(PMReadCutFileHeader(common, cut, AString(file.c_str()), 0), 1);
    EXPECT_TRUE(cut.cutString1.IsEmpty());
}

// A header that leaves the media size at 0 keeps the media the setup gave the job.
TEST(JobFileHeaderTest, ACutHeaderWithoutMediaSizeKeepsTheSetupsMedia)
{
    vxtest::TempFolder folder("hdr");
    const std::string file = folder.file("job.plt");
    // Sets both media sizes to 0 and appends a record of kind 12, the kind that ends the record
    // list.
    writeAll(file, currentCutHeader().f64(808, 0.0).f64(816, 0.0).raw(std::string("\x0c\x00", 2)).b);
    AJobCommonInfo common;
    common.mediaWidth = 24;
    common.mediaHeight = 10;
    AJobCutInfo cut;
    ASSERT_EQ(PMReadCutFileHeader(common, cut, AString(file.c_str()), 0), 1);
    EXPECT_DOUBLE_EQ(common.mediaWidth, 24);
    EXPECT_DOUBLE_EQ(common.mediaHeight, 10);
    EXPECT_DOUBLE_EQ(common.scaledWidth, 20) << "the rest of the header is read";
}

// The old layout stores its reals as 4-byte floats and has its own offsets: the manufacturer is at
// 264 here, but at 520 in the current header. The real values are exactly representable as floats,
// so widening loses nothing.
Bytes oldCutHeader()
{
    Bytes h(kOldCutHeaderSize);
    h.text(0, std::string("\x01\x08\x05\x04", 4)).i16(4, 3).i16(6, 832);
    h.text(8, "Old logo").text(264, "Corvane").text(328, "CX-24").text(392, "old note");
    h.f32(520, 1.5f).f32(524, 2.5f).f32(528, 10.0f).f32(532, 20.0f).f32(536, 30.0f).f32(540, 40.0f);
    h.f32(544, 0.5f).u32(548, 777).i16(552, 254).i16(554, 508).i16(556, 2).i16(558, 5);
    h.text(560, "old cut one").text(656, "old cut two").text(752, "Blue");
    h.u32(816, 1 | 0x100).i16(820, 4).f32(824, 0.125f).f32(828, 0.0625f);
    return h;
}

TEST(JobFileHeaderTest, OldCutFileIsConvertedRecordByRecord)
{
    vxtest::TempFolder folder("hdr");
    const std::string file = folder.file("old.plt");
    // Both strings grow side by side. The first is the whole old file, the second holds just the
    // records that must follow the new header, so its size is added to the header size below.
    Bytes in = oldCutHeader();
    Bytes expected;
    // kind 1, count 1: two reals widened
    in.add8(1).add8(1).addF32(1.0f).addF32(-2.0f);
    expected.add8(1).add8(1).addF64(1.0).addF64(-2.0);
    // kind 5: three reals
    in.add8(5).add8(0).addF32(3.0f).addF32(4.0f).addF32(5.0f);
    expected.add8(5).add8(0).addF64(3.0).addF64(4.0).addF64(5.0);
    // kind 34, count 0: two reals
    in.add8(34).add8(0).addF32(6.0f).addF32(7.0f);
    expected.add8(34).add8(0).addF64(6.0).addF64(7.0);
    // kind 9: i16, eight i32, i16 -> i32, eight i32, i32
    in.add8(9).add8(0).add16(-3);
    // The 16-bit -3 must widen with its sign, to FD FF FF FF. Widening without it would give
    // 65533.
    expected.add8(9).add8(0).add32(uint32_t(-3));
    for (uint32_t i = 0; i < 8; ++i) {
        in.add32(100 + i);
        expected.add32(100 + i);
    }
    in.add16(9);
    expected.add32(9);
    // kind 13: i16, i32, 32 text bytes -> a 776-byte record
    in.add8(13).add8(0).add16(2).add32(0xABCDEF).raw(std::string(32, 'T'));
    // The new record is two 32-bit values followed by 768 bytes of text space. The 32 old text
    // bytes go to its start and the rest stays zero.
    Bytes record(776);
    record.u32(0, 2).u32(4, 0xABCDEF).text(8, std::string(32, 'T'));
    expected.add8(13).add8(0).raw(record.b);
    // kind 21 with three bytes, then kind 7 with as many
    in.add8(21).add8(0).add16(3).raw("abc").add8(7).add8(0).raw("xyz");
    expected.add8(21).add8(0).add32(3).raw("abc").add8(7).add8(0).raw("xyz");
    // kind 29 count 2, kind 33, kind 18, an unknown kind, then the end
    in.add8(29).add8(2).raw("pq").add8(33).add8(0).raw("12345").add8(18).add8(0).add8(40).add8(9);
    expected.add8(29).add8(2).raw("pq").add8(33).add8(0).raw("12345").add8(18).add8(0).add8(40).add8(9);
    // Conversion stops at kind 12. The two bytes of that record are kept, and what follows it is
    // dropped from the new file.
    in.add8(12).add8(0).raw("ignored after the end");
    expected.add8(12).add8(0);
    writeAll(file, in.b);

    AJobCommonInfo common;
    common.manufacturerName = "Corvane";
    common.modelName = "CX-24";
    AJobCutInfo cut;
    ASSERT_EQ(PMReadCutFileHeader(common, cut, AString(file.c_str()), 0), 1);
    const std::string after = readAll(file);
    ASSERT_EQ(after.size(), std::size_t(kCutHeaderSize) + expected.b.size());
    EXPECT_EQ(after.substr(0, 4), std::string("\x01\x08\x05\x04", 4));
    EXPECT_EQ(after[4], 6);
    // The casts keep a byte of 0x80 or more from turning negative where char is signed. 868 is
    // stored as 64 03, so the sum is 0x64 | 0x300.
    EXPECT_EQ(uint8_t(after[6]) | (uint8_t(after[7]) << 8), 868);
    // The string built from the pointer ends at the first zero byte, so this compares the path
    // alone. The conversion writes the file's own path at offset 264.
    EXPECT_EQ(std::string(after.c_str() + 264), file);
    EXPECT_EQ(after.substr(kCutHeaderSize), expected.b);
    EXPECT_EQ(common.jobString4, "Old logo");
    EXPECT_EQ(common.jobString6, "old note");
    EXPECT_DOUBLE_EQ(common.centerOffsetV, 1.5);
    EXPECT_DOUBLE_EQ(common.scaledWidth, 20);
    EXPECT_DOUBLE_EQ(common.mediaHeight, 40);
    EXPECT_DOUBLE_EQ(common.copyGap, 0.5);
    EXPECT_EQ(common.submitTime, 777);
    EXPECT_DOUBLE_EQ(common.resolutionV, 508);
    EXPECT_EQ(common.jobCount, 2u);
    EXPECT_EQ(cut.cutString1, "old cut one");
    EXPECT_EQ(cut.cutString2, "old cut two");
    EXPECT_EQ(cut.colorEntries.at(0).colorText1, "Blue");
    // The old value was 1 | 0x100. Conversion turns the low part 1 into 4 and keeps the flag
    // 0x100, unlike a current header, whose 2 | 0x400 is read unchanged.
    EXPECT_EQ(cut.cutShort2, 4 | 0x100);
    EXPECT_EQ(cut.cutShort3, 4);
    EXPECT_DOUBLE_EQ(cut.cutValue1, 0.125);
    EXPECT_DOUBLE_EQ(cut.cutValue2, 0.0625);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"old.plt"});
}

TEST(JobFileHeaderTest, DamagedCutFilesFailAndStayUnchanged)
{
    // Each entry breaks one rule. The count 0xFF is -1 and 0x80 is -128; kind 3 with count 2 has a
    // single real after it; kind 21 announces 200 bytes and has five; the last entries end inside
    // a header.
    const struct {
        const char* label;
        std::string bytes;
    } cases[] = {
        {"negative count", oldCutHeader().add8(1).add8(0xFF).addF32(1).addF32(2).b},
        {"reals past the end", oldCutHeader().add8(3).add8(2).addF32(1).b},
        {"kind 9 cut short", oldCutHeader().add8(9).add8(0).add16(1).b},
        {"kind 21 past the end", oldCutHeader().add8(21).add8(0).add16(200).raw("short").b},
        {"kind 29 negative", oldCutHeader().add8(29).add8(0x80).b},
        {"half a record", oldCutHeader().add8(1).b},
        {"old header cut short", oldCutHeader().b.substr(0, 500)},
        {"current header cut short", currentCutHeader().b.substr(0, 1000)},
        {"five bytes", std::string("\x01\x08\x05\x04\x06", 5)},
    };
    for (const auto& c : cases) {
        // A new folder for each case keeps the entry check exact: one case's file cannot show up
        // in the next.
        vxtest::TempFolder folder("hdr");
        const std::string file = folder.file("bad.plt");
        writeAll(file, c.bytes);
        AJobCommonInfo common;
        AJobCutInfo cut;
        // The client flag is 1, so a good file would be rewritten. A damaged one must return 0
        // with no part of the swap or the conversion reaching the disk.
        EXPECT_EQ(PMReadCutFileHeader(common, cut, AString(file.c_str()), 1), 0) << c.label;
        EXPECT_EQ(readAll(file), c.bytes) << c.label;
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"bad.plt"}) << c.label;
    }
    AJobCommonInfo common;
    AJobCutInfo cut;
    // A file that cannot be opened gives the same 0 as a damaged one.
    EXPECT_EQ(PMReadCutFileHeader(common, cut, AString("/nonexistent/x.plt"), 0), 0);
}

// The fields from 520 to 860 sit at the same offsets as in the current cut header. The print
// values start at 1468, and the bytes no setter touches stay zero.
Bytes currentPrintHeader()
{
    Bytes h(kPrintHeaderSize);
    h.text(0, std::string("\x04\x08\x05\x05", 4)).i16(4, 6).i16(6, 3940);
    h.text(520, "Corvane").text(584, "Jet 9");
    h.f64(776, 1.0).f64(784, 2.0).f64(792, 11.0).f64(800, 22.0).f64(808, 33.0).f64(816, 44.0);
    h.f64(824, 0.5).f64(832, 6.5).f64(840, 7.5).u32(848, 4242).i16(856, 720).i16(858, 360).i16(860, 4);
    h.i16(862, 17).i16(864, 2);
    h.text(1468, "options").text(1724, "print text").f64(1788, 1.25).f64(1796, 2.25).u32(1804, 31);
    // The values 34, 35 and 36 at 1814, 1818 and 1820 are stored but not compared later; 0x7F0
    // must come back as the separation mask and 37 as printShort3.
    h.u32(1808, 32).i16(1812, 33).i16(1814, 34).i16(1816, 0x7F0).i16(1818, 35).i16(1820, 36).i16(1822, 37);
    return h;
}

// Shared by the current and the old print test, so both layouts have to give the same job values
// once read.
void expectPrintValues(const AJobCommonInfo& common, const AJobPrintInfo& print, const std::string& file,
                       bool old)
{
    EXPECT_EQ(common.jobType, 2);
    // These two values match no number the tests store in either header, and they must be the same
    // for both layouts.
    EXPECT_EQ(common.fileKind, 0x40);
    EXPECT_EQ(common.sendingMode, 8);
    EXPECT_EQ(common.manufacturerName, "Corvane");
    EXPECT_EQ(common.modelName, "Jet 9");
    EXPECT_DOUBLE_EQ(common.resolutionH, 720);
    EXPECT_DOUBLE_EQ(common.resolutionV, 360);
    EXPECT_EQ(common.jobWord4, 17);
    EXPECT_EQ(common.jobFile, file.c_str());
    EXPECT_DOUBLE_EQ(common.scaledHeight, 11);
    EXPECT_DOUBLE_EQ(common.scaledWidth, 22);
    EXPECT_DOUBLE_EQ(common.mediaWidth, 33);
    EXPECT_DOUBLE_EQ(common.mediaHeight, 44);
    EXPECT_DOUBLE_EQ(common.copyGap, 0.5);
    EXPECT_DOUBLE_EQ(common.jobValue6, 6.5);
    EXPECT_DOUBLE_EQ(common.jobValue7, 7.5);
    EXPECT_EQ(common.submitTime, 4242);
    EXPECT_EQ(common.jobShort2, 2);
    // Opposite to a plain cut read: the first real, 1.0, is the horizontal offset and the second,
    // 2.0, the vertical one.
    EXPECT_DOUBLE_EQ(common.centerOffsetV, 2.0);
    EXPECT_DOUBLE_EQ(common.centerOffsetH, 1.0);
    EXPECT_EQ(common.jobCount, 4u);
    // A failed ASSERT leaves this helper only; the calling test goes on with its own checks.
    ASSERT_EQ(common.pages.size(), 1u);
    EXPECT_EQ(common.pages[0].tiles.at(0).tileFile, AString(file.c_str()));
    // Expected as 4 for both layouts, although the tests write 6 at offset 4 in the current header
    // and 2 in the old one.
    EXPECT_EQ(print.version, 4);
    EXPECT_STREQ(reinterpret_cast<const char*>(print.driverOptions), "options");
    EXPECT_STREQ(print.printText, "print text");
    EXPECT_DOUBLE_EQ(print.printValue1, 1.25);
    EXPECT_DOUBLE_EQ(print.printValue2, 2.25);
    EXPECT_EQ(print.printValue3, 31);
    EXPECT_EQ(print.printValue4, 32);
    EXPECT_EQ(print.printWord1, 33);
    EXPECT_EQ(print.separationMask, 0x7F0);
    EXPECT_EQ(print.printShort3, 37);
    (void)old;
}

TEST(JobFileHeaderTest, PrintHeaderIsReadAsItIs)
{
    vxtest::TempFolder folder("hdr");
    const std::string file = folder.file("job.crp");
    const std::string original = currentPrintHeader().raw("raster").b;
    writeAll(file, original);
    AJobCommonInfo common;
    AJobPrintInfo print;
    ASSERT_EQ(PMReadPrintFileHeader(common, print, AString(file.c_str())), 1);
    expectPrintValues(common, print, file, false);
    // A current print header needs no conversion, so the file keeps its bytes, raster data
    // included.
    EXPECT_EQ(readAll(file), original);
}

TEST(JobFileHeaderTest, NegativeCopyCountWidensWithItsSign)
{
    vxtest::TempFolder folder("hdr");
    const std::string cutFile = folder.file("job.plt");
    writeAll(cutFile, currentCutHeader().i16(860, -1).b);
    AJobCommonInfo common;
    AJobCutInfo cut;
    ASSERT_EQ(PMReadCutFileHeader(common, cut, AString(cutFile.c_str()), 0), 1);
    // The header's FF FF must become FF FF FF FF in the wider unsigned field, which casts back to
    // -1. Filling with zeros would give 65535 copies.
    EXPECT_EQ(static_cast<int32_t>(common.jobCount), -1);

    const std::string printFile = folder.file("job.crp");
    writeAll(printFile, currentPrintHeader().i16(860, -2).b);
    AJobCommonInfo printCommon;
    AJobPrintInfo print;
    ASSERT_EQ(PMReadPrintFileHeader(printCommon, print, AString(printFile.c_str())), 1);
    EXPECT_EQ(static_cast<int32_t>(printCommon.jobCount), -2);
}

TEST(JobFileHeaderTest, OldPrintFileIsConvertedAndItsDataKept)
{
    vxtest::TempFolder folder("hdr");
    const std::string file = folder.file("old.crp");
    // The old print header as 4-byte reals and shifted offsets, with the same numbers as the
    // current one, so the shared check applies to it unchanged.
    Bytes h(kOldPrintHeaderSize);
    h.text(0, "CRPT").i16(4, 2).i16(6, 996).text(264, "Corvane").text(328, "Jet 9");
    h.f32(520, 1.0f).f32(524, 2.0f).f32(528, 11.0f).f32(532, 22.0f).f32(536, 33.0f).f32(540, 44.0f);
    h.f32(544, 0.5f).u32(548, 4242).i16(552, 720).i16(554, 360).i16(556, 4).i16(558, 2);
    h.f32(560, 6.5f).f32(564, 7.5f).i16(568, 17);
    h.text(572, "options").text(828, "print text").f32(892, 1.25f).f32(896, 2.25f).u32(900, 31).u32(904, 32);
    h.i16(908, 33).i16(910, 34).i16(912, 0x7F0).i16(914, 35).i16(916, 36).i16(918, 37);
    // Longer than a few bytes so the check covers a real move of the data: the new header has
    // another size, and the 1000 bytes must follow it complete and in order.
    const std::string data(1000, 'D');
    writeAll(file, h.b + data);
    AJobCommonInfo common;
    AJobPrintInfo print;
    ASSERT_EQ(PMReadPrintFileHeader(common, print, AString(file.c_str())), 1);
    expectPrintValues(common, print, file, true);
    const std::string after = readAll(file);
    ASSERT_EQ(after.size(), std::size_t(kPrintHeaderSize) + data.size());
    EXPECT_EQ(after.substr(0, 4), std::string("\x04\x08\x05\x05", 4));
    EXPECT_EQ(after.substr(kPrintHeaderSize), data);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"old.crp"});

    // Cut inside the old header. The converted file is overwritten with these 700 bytes, and the
    // failing read must leave them as they are.
    const std::string shortOld = h.b.substr(0, 700);
    writeAll(file, shortOld);
    EXPECT_EQ(PMReadPrintFileHeader(common, print, AString(file.c_str())), 0);
    EXPECT_EQ(readAll(file), shortOld);
}

TEST(JobFileHeaderTest, ContourHeaderIsWrittenAndReadBack)
{
    vxtest::TempFolder folder("hdr");
    const std::string file = folder.file("contour.plt");
    AJobCommonInfo common;
    common.jobString4 = "Contour";
    common.jobFile = "C:\\jobs\\print.ps";
    common.manufacturerName = "Corvane";
    common.modelName = "CX-24";
    common.centerOffsetV = 3.0;
    common.centerOffsetH = 4.0;
    common.scaledHeight = 5.0;
    common.scaledWidth = 6.0;
    common.mediaWidth = 7.0;
    common.mediaHeight = 8.0;
    common.copyGap = 0.25;
    common.submitTime = 99;
    common.resolutionH = 300;
    common.resolutionV = 150;
    common.jobCount = 2;
    // The file does not exist yet, so the writer has to create it, and the result is exactly one
    // header long.
    ASSERT_EQ(PMWriteContourCutHeader(AString(file.c_str()), common, nullptr), 1);
    std::string bytes = readAll(file);
    ASSERT_EQ(bytes.size(), std::size_t(kCutHeaderSize));
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x01\x08\x05\x04", 4));
    EXPECT_EQ(bytes[852], 1);

    // On a file that already has records the header must be replaced in place. Truncating the file
    // on opening would lose the text after it.
    writeAll(file, bytes + "records");
    ASSERT_EQ(PMWriteContourCutHeader(AString(file.c_str()), common, nullptr), 1);
    EXPECT_EQ(readAll(file), bytes + "records");

    AJobCommonInfo back;
    back.manufacturerName = "Corvane";
    back.modelName = "CX-24";
    AJobCutInfo cut;
    // Read with the client flag 0, so the offsets return as written, V 3.0 and H 4.0. With the
    // flag set they would come back exchanged.
    ASSERT_EQ(PMReadCutFileHeader(back, cut, AString(file.c_str()), 0), 1);
    EXPECT_EQ(back.jobString4, "Contour");
    EXPECT_DOUBLE_EQ(back.centerOffsetV, 3.0);
    EXPECT_DOUBLE_EQ(back.centerOffsetH, 4.0);
    EXPECT_DOUBLE_EQ(back.scaledWidth, 6.0);
    EXPECT_DOUBLE_EQ(back.mediaHeight, 8.0);
    EXPECT_EQ(back.submitTime, 99);
    EXPECT_DOUBLE_EQ(back.resolutionV, 150);
    EXPECT_EQ(back.jobCount, 2u);
}

} // namespace
