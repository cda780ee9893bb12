// The plain encoding: byte-exact values and strings, round trips, and short or malformed input.
#include "vxutil/AArchive.h"
#include "vxutil/AFPoint.h"
#include "vxutil/AFRect.h"
#include "vxutil/AMemFile.h"
#include "vxutil/AQuickMatrix.h"
#include "vxutil/AStringArray.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace
{

using Bytes = std::vector<uint8_t>;

// Runs write on a storing archive over an empty memory file. The archive is closed before Detach,
// so the bytes are taken only once storing has ended.
Bytes storeBytes(const std::function<void(AArchive&)>& write)
{
    AMemFile file;
    AArchive ar(&file, AArchive::store);
    write(ar);
    ar.Close();
    return file.Detach();
}

// Runs read on a loading archive over the given bytes. Exceptions are let through, which causeOf
// relies on.
void loadBytes(const Bytes& bytes, const std::function<void(AArchive&)>& read)
{
    AMemFile file(bytes.data(), bytes.size());
    AArchive ar(&file, AArchive::load | AArchive::bNoFlushOnDelete);
    read(ar);
}

// Gives the cause of the archive exception that loading raises, or none when it ends normally.
// Other exception types are not caught and so fail the calling test.
int causeOf(const Bytes& bytes, const std::function<void(AArchive&)>& read)
{
    try {
        loadBytes(bytes, read);
    } catch (const AArchiveException& e) {
        return e.m_cause;
    }
    return AArchiveException::none;
}

TEST(ArchivePlain, FixedWidthValuesAreLittleEndianWithNoGaps)
{
    Bytes bytes = storeBytes([](AArchive& ar) {
        ar << uint8_t(0x01) << int16_t(-2) << uint16_t(0xBEEF) << int32_t(-3) << uint32_t(0x01020304) << 1.0f
           << 2.0 << int64_t(-1) << AString("ab");
    });
    // 36 bytes in all, so padding anywhere would show as a different size. The int16_t -2 is
    // 0xFFFE, low byte first: FE FF.
    const Bytes expected = {
        0x01,                                           // u8
        0xFE, 0xFF,                                     // i16 -2
        0xEF, 0xBE,                                     // u16
        0xFD, 0xFF, 0xFF, 0xFF,                         // i32 -3
        0x04, 0x03, 0x02, 0x01,                         // u32
        0x00, 0x00, 0x80, 0x3F,                         // f32 1.0
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, // f64 2.0
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, // i64 -1
        0x02, 'a',  'b',                                // string
    };
    EXPECT_EQ(bytes, expected);
}

TEST(ArchivePlain, EveryValueTypeRoundTrips)
{
    const AQuickMatrix m(1.5, -2.25, 3.0, 4.0, -100.125, 1e-9);
    const AFPoint p(0.1, -7.5);
    const AFRect r(-1, 2, 3.5, 4.25);
    // Zeros at both ends and in no special role: the block has to be copied by its size, not as a
    // terminated string.
    const uint8_t raw[5] = {0, 1, 0xFF, 'x', 0};
    Bytes bytes = storeBytes([&](AArchive& ar) {
        // Mostly the limits of each width, where a wrong sign extension or a narrower type in
        // between would change the value.
        ar << uint8_t(250) << int8_t(-100) << int16_t(-32768) << uint16_t(65535) << int32_t(INT32_MIN)
           << uint32_t(UINT32_MAX) << int64_t(INT64_MIN) << uint64_t(UINT64_MAX) << -0.0f
           << std::numeric_limits<double>::denorm_min() << AString("h\xC3\xA9llo")
           << AFilePath("C:\\Work\\a b.vx") << m << p << r;
        ar.Write(raw, sizeof raw);
    });
    loadBytes(bytes, [&](AArchive& ar) {
        uint8_t u8 = 0;
        int8_t i8 = 0;
        int16_t i16 = 0;
        uint16_t u16 = 0;
        int32_t i32 = 0;
        uint32_t u32 = 0;
        int64_t i64 = 0;
        uint64_t u64 = 0;
        // Starts at 1, so a value that was never loaded cannot pass for the expected zero.
        float f = 1;
        double d = 0;
        AString s;
        AFilePath path;
        AQuickMatrix m2;
        AFPoint p2;
        AFRect r2;
        uint8_t raw2[5] = {};
        // The same order as the store. The encoding holds no type marks, so a swapped pair would
        // read the wrong bytes without notice.
        ar >> u8 >> i8 >> i16 >> u16 >> i32 >> u32 >> i64 >> u64 >> f >> d >> s >> path >> m2 >> p2 >> r2;
        ar.Read(raw2, sizeof raw2);
        EXPECT_EQ(u8, 250);
        EXPECT_EQ(i8, -100);
        EXPECT_EQ(i16, -32768);
        EXPECT_EQ(u16, 65535);
        EXPECT_EQ(i32, INT32_MIN);
        EXPECT_EQ(u32, UINT32_MAX);
        EXPECT_EQ(i64, INT64_MIN);
        EXPECT_EQ(u64, UINT64_MAX);
        // -0.0f compares equal to 0.0f, so the sign bit has to be checked by itself.
        EXPECT_TRUE(f == 0.0f && std::signbit(f));
        // The smallest positive double becomes zero if it passes through a float on the way.
        EXPECT_EQ(d, std::numeric_limits<double>::denorm_min());
        EXPECT_EQ(s, "h\xC3\xA9llo");
        EXPECT_EQ(path, "C:\\Work\\a b.vx");
        EXPECT_EQ(m2, m);
        EXPECT_EQ(p2, p);
        EXPECT_EQ(r2, r);
        EXPECT_EQ(0, std::memcmp(raw, raw2, sizeof raw));
        // Every byte written was consumed; a type that loads less than it stores would leave some
        // over.
        EXPECT_EQ(ar.remaining(), 0u);
    });
}

// A text length and the exact bytes expected in front of the text.
struct FramingCase {
    size_t length;
    Bytes head;
};

TEST(ArchivePlain, StringFramingMatchesTheThreeLengthForms)
{
    // Lengths up to 254 take one byte. From 255 to 65533 it is 0xFF and two bytes; above that,
    // three 0xFF and four bytes. 65534 cannot use the middle form, since FF FE FF is the
    // wide-string marker refused further down, and FF FF FF announces the long form. 70000 is
    // 0x00011170, hence 70 11 01 00.
    const FramingCase cases[] = {
        {0, {0x00}},
        {254, {0xFE}},
        {255, {0xFF, 0xFF, 0x00}},
        {65533, {0xFF, 0xFD, 0xFF}},
        {65534, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
        {65535, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
        {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
    };
    for (const FramingCase& c : cases) {
        SCOPED_TRACE(c.length);
        std::string text(c.length, '\0');
        // A running alphabet rather than one letter, so text shifted by a few bytes does not
        // compare equal.
        for (size_t i = 0; i < c.length; ++i)
            text[i] = char('a' + i % 26);
        Bytes bytes = storeBytes([&](AArchive& ar) { ar << AString(text); });
        ASSERT_EQ(bytes.size(), c.head.size() + c.length);
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(c.head.size())), c.head);
        EXPECT_EQ(0, std::memcmp(bytes.data() + c.head.size(), text.data(), c.length));
        // Not empty beforehand, so the case of length 0 shows that loading clears the old text.
        AString back("unchanged");
        loadBytes(bytes, [&](AArchive& ar) { ar >> back; });
        EXPECT_EQ(back.str(), text);
    }
}

TEST(ArchivePlain, ShortInputThrowsEndOfFileAtEveryCut)
{
    // 317 bytes: 4 for the integer, 3 of length and 300 of text, 8 for the double, 2 for the
    // short. The cuts run from 0 to 316 and so fall inside each value as well as between them.
    Bytes full = storeBytes(
        [](AArchive& ar) { ar << uint32_t(7) << AString(std::string(300, 'x')) << 3.25 << int16_t(9); });
    for (size_t cut = 0; cut < full.size(); ++cut) {
        SCOPED_TRACE(cut);
        Bytes part(full.begin(), full.begin() + static_cast<long>(cut));
        EXPECT_EQ(causeOf(part,
                          [](AArchive& ar) {
                              uint32_t a;
                              AString s;
                              double d;
                              int16_t e;
                              ar >> a >> s >> d >> e;
                          }),
                  AArchiveException::endOfFile);
    }
}

TEST(ArchivePlain, MalformedLengthsAreRejectedBeforeAllocating)
{
    struct Case {
        const char* what;
        Bytes bytes;
        int cause;
    };
    // The first length is 0xFFFFFFF0, almost 4 GB, with one byte behind it; the second is 0x1000,
    // 4096, with two bytes behind it. The marker case has a cause of its own because the form is
    // refused, not the length.
    const Case cases[] = {
        {"u32 length far beyond the data",
         {0xFF, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0xFF, 'a'},
         AArchiveException::endOfFile},
        {"u16 length beyond the data", {0xFF, 0x00, 0x10, 'a', 'b'}, AArchiveException::endOfFile},
        {"wide-string marker", {0xFF, 0xFE, 0xFF, 0x01, 'a'}, AArchiveException::badSchema},
        {"one-byte length beyond the data", {0x05, 'a'}, AArchiveException::endOfFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(causeOf(c.bytes,
                          [](AArchive& ar) {
                              AString s;
                              ar >> s;
                          }),
                  c.cause);
    }
    // A string array whose count claims more strings than bytes remain.
    EXPECT_EQ(causeOf({0xFF, 0xFF, 0xFF, 0x7F, 0x00},
                      [](AArchive& ar) {
                          // The count is 0x7FFFFFFF and one byte follows. Even an empty string
                          // takes a byte, so the count alone shows that the data is too short.
                          AStringArray a;
                          a.Serialize(ar);
                      }),
              AArchiveException::endOfFile);
}

TEST(ArchivePlain, DirectionIsChecked)
{
    AMemFile file;
    // Both archives share one empty file. The exact cause matters below: a load that got past the
    // direction check would find no data and could fail for that reason instead.
    AArchive loading(&file, AArchive::load);
    try {
        loading << int32_t(1);
        FAIL() << "storing into a loading archive";
    } catch (const AArchiveException& e) {
        EXPECT_EQ(e.m_cause, AArchiveException::readOnly);
    }
    AArchive storing(&file, AArchive::store);
    int32_t v = 0;
    try {
        storing >> v;
        FAIL() << "loading from a storing archive";
    } catch (const AArchiveException& e) {
        EXPECT_EQ(e.m_cause, AArchiveException::writeOnly);
    }
    EXPECT_TRUE(loading.IsLoading());
    EXPECT_TRUE(storing.IsStoring());
}

TEST(ArchivePlain, StringArrayRoundTrips)
{
    AStringArray a;
    a.Add("one");
    a.Add("");
    // Long enough for the two-byte length form, while the strings before it use the one-byte form.
    a.Add(AString(std::string(400, 'z')));
    Bytes bytes = storeBytes([&](AArchive& ar) { a.Serialize(ar); });
    // The count takes four bytes, then each string has its own length: 3, then "one".
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 8), (Bytes{3, 0, 0, 0, 3, 'o', 'n', 'e'}));
    AStringArray b;
    // Must be gone afterwards: loading replaces the contents and does not append.
    b.Add("stale");
    loadBytes(bytes, [&](AArchive& ar) { b.Serialize(ar); });
    EXPECT_EQ(b.items(), a.items());
}

} // namespace
