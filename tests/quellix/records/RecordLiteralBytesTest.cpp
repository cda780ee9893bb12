// One record of each kind against a byte string spelled out by hand from the layout tables: it
// decodes to the expected values and the record writes the very same bytes again.
#include "RecordTestKit.h"

#include <gtest/gtest.h>

#include <string>

using namespace kit;

namespace
{

// "01 02 ff" -> bytes: pairs of hex digits, spaces ignored.
Bytes hex(const char* text)
{
    // Spaces go before the pairing, so the literals can group bytes freely, and adjacent literals
    // that join without a space between them still split correctly.
    std::string digits;
    for (const char* p = text; *p; ++p)
        if (*p != ' ')
            digits += *p;
    Bytes out;
    // The i + 1 bound keeps an odd last digit from being read as half a pair; it is dropped here
    // and reported by the parity check below. A pair that starts with a non-hex character makes
    // std::stoul throw.
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16)));
    // A non-fatal expectation, since the helper has to return a value: a mistyped literal fails
    // the test with its text shown, and the bytes decoded so far are still returned.
    EXPECT_EQ(digits.size() % 2, 0u) << text;
    return out;
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes zeros(size_t n)
{
    // Parentheses select the count-and-value constructor, giving n zero bytes; braces would be
    // taken as a list of elements.
    return Bytes(n, 0);
}

} // namespace

TEST(RecordLiteralBytes, PrintLabel)
{
    // Integers are stored low byte first, so fe 0f 01 00 is 0x00010FFE. The text block has a fixed
    // size: 2 characters and 254 zeros make 256 bytes, 260 with the flags.
    const Bytes bytes = cat({hex("fe 0f 01 00"), hex("48 69"), zeros(254)});
    APrintLabel label;
    // Filling the block with non-zero bytes first proves that the reader overwrites it. If it
    // copied only "Hi" and left the tail, the text would run on into the x's.
    std::memset(label.labelText, 'x', sizeof label.labelText);
    // The result of load is the number of bytes left unread, so 0 means the record consumed the
    // whole stream.
    ASSERT_EQ(load(bytes, label), 0u);
    EXPECT_EQ(label.labelFlags, 0x10FFEu);
    EXPECT_EQ(vxBlockText(label.labelText), "Hi");
    EXPECT_EQ(store(label), bytes);
    // A default label is exactly the default flags and an empty text.
    EXPECT_EQ(store(APrintLabel()), cat({hex("fe 0f 01 00"), zeros(256)}));
}

TEST(RecordLiteralBytes, ColorModeEntryFieldOrderDiffersFromDeclaration)
{
    // Two 64-byte text blocks (4 + 60 and 1 + 63) come before four 4-byte fields, 144 bytes in
    // all. The four values differ from one another, so two fields read in the wrong order cannot
    // pass.
    const Bytes bytes = cat({hex("43 79 61 6e"), zeros(60), hex("4b"), zeros(63),
                             hex("02 00 00 00"),   // bitsPerColor
                             hex("01 00 00 00"),   // isSpotColor
                             hex("00 00 00 00"),   // enabled
                             hex("78 56 34 12")}); // entryValue
    AColorModeEntry e;
    ASSERT_EQ(load(bytes, e), 0u);
    EXPECT_EQ(vxBlockText(e.colorantName), "Cyan");
    EXPECT_EQ(vxBlockText(e.keyName), "K");
    EXPECT_EQ(e.bitsPerColor, 2);
    EXPECT_EQ(e.isSpotColor, 1);
    EXPECT_EQ(e.enabled, 0);
    EXPECT_EQ(e.entryValue, 0x12345678u);
    EXPECT_EQ(store(e), bytes);
}

TEST(RecordLiteralBytes, DocuPrinterRecord)
{
    const Bytes bytes = cat({hex("01 00 00 00  fe ff ff ff  03 00 00 00  04 00 00 00  01 00 00 00"
                                 "00 00 00 00  06 00 00 00  07 00 00 00  08 00 00 00  ff ff ff ff"),
                             hex("44 6f 63"), zeros(253)});
    // Checks the literal itself before the reader: ten 4-byte fields are 40 bytes, and the text
    // block adds 3 + 253. A miscounted literal stops here instead of looking like a decoding
    // error.
    ASSERT_EQ(bytes.size(), 296u);
    ADocuPrinterRec r;
    ASSERT_EQ(load(bytes, r), 0u);
    EXPECT_EQ(r.version, 1u);
    // The same four-byte pattern decides signedness: fe ff ff ff must come back as -2, not as
    // 4294967294.
    EXPECT_EQ(r.docValue1, -2);
    EXPECT_EQ(r.docValue2, 3u);
    EXPECT_EQ(r.docValue3, 4u);
    EXPECT_EQ(r.docValue4, 1);
    EXPECT_EQ(r.docValue5, 0);
    EXPECT_EQ(r.docValue6, 6u);
    EXPECT_EQ(r.docValue7, 7u);
    EXPECT_EQ(r.docValue8, 8u);
    EXPECT_EQ(r.docValue9, -1);
    EXPECT_EQ(vxBlockText(r.docData), "Doc");
    EXPECT_EQ(store(r), bytes);
}

TEST(RecordLiteralBytes, TileAndPage)
{
    // Six f64 box values, four u32, a string with a one-byte length (05, then "a.job") and two u32
    // give 48 + 16 + 6 + 8 = 78 bytes. Doubles are low byte first too, so the closing f0 3f marks
    // 1.0, e0 3f marks 0.5 and f0 bf marks -1.0.
    const Bytes tile = hex("00 00 00 00 00 00 f0 3f  00 00 00 00 00 00 00 40  00 00 00 00 00 00 e0 3f"
                           "00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  00 00 00 00 00 00 f0 bf"
                           "01 00 00 00  02 00 00 00  03 00 00 00  b4 00 00 00"
                           "05 61 2e 6a 6f 62"
                           "07 00 00 00  08 00 00 00");
    ATileInfo t;
    // Set before the read, so that a reader which touched this field would be noticed.
    t.tileStatus = 256;
    ASSERT_EQ(load(tile, t), 0u);
    EXPECT_EQ(t.tileBox[0], 1.0);
    EXPECT_EQ(t.tileBox[1], 2.0);
    EXPECT_EQ(t.tileBox[2], 0.5);
    EXPECT_EQ(t.tileBox[5], -1.0);
    EXPECT_EQ(t.tileFlags, 1u);
    EXPECT_EQ(t.tileValue1, 2u);
    EXPECT_EQ(t.tileMulti, 3u);
    EXPECT_EQ(t.tileValue2, 180u);
    EXPECT_EQ(t.tileFile, "a.job");
    EXPECT_EQ(t.tileNumber, 7u);
    EXPECT_EQ(t.tileValue3, 8u);
    EXPECT_EQ(t.tileStatus, 256) << "the status is not stored and keeps its value";
    EXPECT_EQ(store(t), tile);

    // A page: height, width, left, bottom, top, right; i32, f32 scale, i32, u32 tiles; the tile;
    // i16 fit word, f64, f64, i16, i16, i16.
    const Bytes page =
        cat({hex("00 00 00 00 00 00 f0 3f  00 00 00 00 00 00 00 40  00 00 00 00 00 00 00 00"
                 "00 00 00 00 00 00 00 00  00 00 00 00 00 00 f0 3f  00 00 00 00 00 00 00 40"
                 "09 00 00 00  00 00 00 3f  0a 00 00 00  01 00 00 00"),
             tile, hex("02 00  00 00 00 00 00 00 e0 3f  00 00 00 00 00 00 f0 bf  04 00 05 00 06 00")});
    APageInfo p;
    ASSERT_EQ(load(page, p), 0u);
    EXPECT_EQ(p.height, 1.0);
    EXPECT_EQ(p.width, 2.0);
    EXPECT_EQ(p.top, 1.0);
    EXPECT_EQ(p.right, 2.0);
    EXPECT_EQ(p.pageValue3, 9);
    // Exact comparison is fine because 0.5 has an exact float form, 0x3F000000, stored as 00 00 00
    // 3f.
    EXPECT_EQ(p.pageScale, 0.5f);
    EXPECT_EQ(p.pageValue4, 10);
    // Fatal on purpose: tiles[0] below must not be indexed if the tile was not read.
    ASSERT_EQ(p.tileCount(), 1u);
    EXPECT_EQ(p.tiles[0].tileFile, "a.job");
    EXPECT_EQ(p.pageShort3, 2);
    EXPECT_EQ(p.pageValue1, 0.5);
    EXPECT_EQ(p.pageValue2, -1.0);
    EXPECT_EQ(p.pageShort4, 4);
    EXPECT_EQ(p.pageShort1, 5);
    EXPECT_EQ(p.pageShort2, 6);
    EXPECT_EQ(store(p), page);
}

TEST(RecordLiteralBytes, JobCutInfo)
{
    // Five 16-bit fields, two f64, two length-prefixed strings and an f64 precede the fixed blocks
    // of 256 and 512 bytes. After them come a 16-bit field, an f64, the 16-bit colour count with
    // its string pairs, and three lists that each start with a 32-bit count.
    const Bytes bytes = cat({hex("01 00  20 00  01 00  00 00  00 00"
                                 "00 00 00 00 00 00 e0 3f  00 00 00 00 00 00 00 00"
                                 "01 41  00"
                                 "7b 14 ae 47 e1 7a 84 3f"),
                             hex("54"), zeros(255), // cutText
                             zeros(512),            // cutData
                             hex("01 00  fc a9 f1 d2 4d 62 60 3f"
                                 "01 00  03 52 65 64  05 4b 6e 69 66 65"
                                 "01 00 00 00  01 78   00 00 00 00   00 00 00 00")});
    AJobCutInfo c;
    c.cutList1.Add(AString("old"));
    ASSERT_EQ(load(bytes, c), 0u);
    EXPECT_EQ(c.version, 1);
    EXPECT_EQ(c.cutShort2, 0x20);
    EXPECT_EQ(c.cutShort3, 1);
    EXPECT_EQ(c.cutValue2, 0.5);
    EXPECT_EQ(c.cutString1, "A");
    EXPECT_EQ(c.cutString2, "");
    // 0.01 has no exact binary form, but the stored eight bytes are the double nearest to it, the
    // same one the literal compiles to, so equality holds.
    EXPECT_EQ(c.cutValue1, 0.01);
    EXPECT_EQ(vxBlockText(c.cutText), "T");
    EXPECT_EQ(c.cutShort1, 1);
    EXPECT_EQ(c.cutValue4, 0.002);
    ASSERT_EQ(c.colorCount(), 1);
    EXPECT_EQ(c.colorEntries[0].colorText1, "Red");
    EXPECT_EQ(c.colorEntries[0].colorText2, "Knife");
    ASSERT_EQ(c.cutList1.GetSize(), 1) << "the list is replaced by what the stream holds, not appended to";
    EXPECT_EQ(c.cutList1[0], "x");
    EXPECT_EQ(store(c), bytes);
}

TEST(RecordLiteralBytes, SetupCommonVersionOne)
{
    // A version-1 stream ends after paraValue.
    const Bytes bytes = hex("01 00  02 00"
                            "01 53  00  00  00  05 46 49 4c 45 3a"
                            "02 00  01 4a  00  01 00  01 41"
                            "00 00 00 00  00 00 00 00"
                            "00 00 00 00 00 00 f0 3f  00 00 00 00 00 00 00 40  00 00 00 00 00 00 00 00"
                            "00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00"
                            "00 00 00 00"
                            "00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00"
                            "20 4e 00 00  c0 27 09 00  00 08 00 00"
                            "07 00  01 00  00 00 00 00  00 00 00 00");
    ASetupCommonRec r;
    vxBlockSet(r.fixedText3, "keep");
    ASSERT_EQ(load(bytes, r), 0u);
    EXPECT_EQ(r.version, 1);
    EXPECT_EQ(r.setupState, 2);
    EXPECT_EQ(r.setupName, "S");
    EXPECT_EQ(r.portName, "FILE:");
    EXPECT_EQ(r.setupType, 2);
    EXPECT_EQ(r.jobFolder, "J");
    EXPECT_EQ(r.doneMode, 1);
    EXPECT_EQ(r.archiveFolder, "A");
    EXPECT_EQ(r.mediaWidth, 1.0);
    EXPECT_EQ(r.mediaHeight, 2.0);
    // Low byte first, 20 4e 00 00 is 0x4E20 = 20000, and c0 27 09 00 is 0x927C0 = 600000.
    EXPECT_EQ(r.paraTimeoutMs, 20000);
    EXPECT_EQ(r.paraPeriodMs, 600000);
    EXPECT_EQ(r.paraSize, 2048);
    EXPECT_EQ(r.setupID, 7);
    // This and the next value are the record's defaults, not stream data, because both fields
    // belong to the version-2 block.
    EXPECT_EQ(r.deviceCode1, 0);
    EXPECT_EQ(r.deviceCode2, 1);
    EXPECT_EQ(vxBlockText(r.fixedText3), "keep")
        << "the version-2 block is absent, its fields keep their values";
    // Written again: version 2 and the whole layout.
    Builder v2;
    // The old two-byte version is replaced by 2 and the rest of the version-1 bytes is reused
    // unchanged. The record itself still holds version 1, so the writer must emit the current
    // number rather than that field.
    v2.u16(2).raw(bytes.data() + 2, bytes.size() - 2).u16(0).u16(1).i16(0).f64(0).f64(0).f64(0).f64(0);
    // The text set before the read must turn up in the last 16-byte block, while the 208- and
    // 32-byte blocks before it stay empty.
    v2.zeros(208).zeros(32).block("keep", 16);
    EXPECT_EQ(store(r), v2.b);
}
