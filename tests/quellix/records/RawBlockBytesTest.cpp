// Raw blocks are copied back byte for byte: bytes that stand after a block's NUL survive a read
// and a write of every record that holds lists, at every stored version, however many entries the
// lists hold (the colour list in particular grows past the first few entries).
#include "RecordTestKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace kit;

namespace
{

// Fills everything after the block's text with a pattern of non-zero bytes, the NUL itself kept.
template <std::size_t N> void litter(char (&block)[N], int seed)
{
    // If the text fills the block there is no NUL, len equals N and the loop does not run. A text
    // of N - 1 characters leaves nothing to fill either.
    std::size_t len = vxBlockText(block).size();
    // The pattern depends only on seed and position, so littering two blocks of equal text with
    // one seed gives equal bytes. Values run from 0x41 to 0x72: seed 1 at index 10 gives 0x41 + 17
    // = 0x52.
    for (std::size_t i = len + 1; i < N; ++i)
        block[i] = static_cast<char>(0x41 + (seed * 7 + i) % 50);
}

// Consecutive seeds shift the pattern by 7, so the blocks of one entry differ from each other and
// a mix-up between them shows.
void litterEntry(ANewColorOpt& o, int seed, bool withEntry)
{
    litter(o.spotFunction, seed);
    litter(o.optionText, seed + 1);
    if (withEntry) {
        litter(o.colorModeEntry.colorantName, seed + 2);
        litter(o.colorModeEntry.keyName, seed + 3);
    }
}

// Litters every raw block the print-record version v stores: the slots' spot functions always (the
// old screening keeps all 128 bytes), the rest of the slots from version 3, the list from 4.
void litterRip(ARipOpt& r, int v)
{
    // Version 1 covers the spot functions of slots 0 to 3, version 2 those of slots 0 to 11, and
    // later versions all blocks of every slot. Littering a block that the version does not store
    // would put bytes into the expected record that no read could deliver.
    for (int i = 0; i < ARipOpt::kSlots; ++i) {
        if (v >= 3)
            litterEntry(r.colorOpts[i], 10 * i, true);
        else if (i < (v == 1 ? 4 : 12))
            litter(r.colorOpts[i].spotFunction, 10 * i);
    }
    if (v >= 4)
        for (std::size_t i = 0; i < r.colorList.size(); ++i)
            litterEntry(r.colorList[i], 500 + 10 * int(i), true);
}

// The work sits in a function so that it runs inside the test under the case's name, not while the
// list is being built.
struct RawCase {
    std::string name;
    // {stored bytes at the version, what the record's writer must give after reading them}
    std::function<void(Bytes& stored, Bytes& expected, Bytes& written)> run;
};

template <class T> Bytes readThenWrite(const Bytes& stored)
{
    // The check is EXPECT because ASSERT needs a function returning void. load gives the number of
    // bytes left unread, so 0 means the record consumed its whole input.
    T rec;
    EXPECT_EQ(load(stored, rec), 0u);
    return store(rec);
}

std::vector<RawCase> rawCases()
{
    std::vector<RawCase> cases;
    for (int v = 1; v <= 4; ++v) {
        // v is captured by value because the lambda runs after this loop has ended.
        cases.push_back({"APrinterRec v" + std::to_string(v), [v](Bytes& s, Bytes& e, Bytes& w) {
                             APrinterRec src = samplePrinter(5); // three colour entries
                             litter(src.label.labelText, 1);
                             litterRip(src.ripOptions, v);
                             s = refPrinter(src, v);
                             APrinterRec exp = expectPrinterAfter(src, v);
                             // The expected record gets the same seeds as the source, so both
                             // carry the same bytes after each NUL.
                             litter(exp.label.labelText, 1);
                             litterRip(exp.ripOptions, v);
                             // The expected bytes use layout 4 for each v, because the record is
                             // written in the newest layout whatever version it was read from.
                             e = refPrinter(exp, 4);
                             w = readThenWrite<APrinterRec>(s);
                         }});
        cases.push_back({"AJobPrintInfo v" + std::to_string(v), [v](Bytes& s, Bytes& e, Bytes& w) {
                             AJobPrintInfo src = sampleJobPrint(6);
                             // Two more entries make the colour list longer than the sample's own.
                             src.ripOptions.colorList.push_back(sampleNewColorOpt(77));
                             src.ripOptions.colorList.push_back(sampleNewColorOpt(78));
                             litter(src.printText, 2);
                             litter(src.label.labelText, 3);
                             litterRip(src.ripOptions, v);
                             s = refJobPrint(src, v);
                             AJobPrintInfo exp = expectJobPrintAfter(src, v);
                             litter(exp.printText, 2);
                             litter(exp.label.labelText, 3);
                             litterRip(exp.ripOptions, v);
                             e = refJobPrint(exp, 4);
                             w = readThenWrite<AJobPrintInfo>(s);
                         }});
    }
    for (int n : {1, 3, 9}) {
        cases.push_back({"ARipOpt with " + std::to_string(n) + " entries", [n](Bytes& s, Bytes& e, Bytes& w) {
                             ARipOpt src = sampleRipOpt(7, n);
                             litterRip(src, 4);
                             s = refRipOpt(src, 4);
                             // The input is already in the layout the writer uses, so reading and
                             // writing must reproduce it exactly.
                             e = s;
                             w = readThenWrite<ARipOpt>(s);
                         }});
    }
    cases.push_back({"ASetupCommonRec v2", [](Bytes& s, Bytes& e, Bytes& w) {
                         ASetupCommonRec src = sampleSetupCommon(8);
                         litter(src.fixedText1, 1);
                         litter(src.fixedText2, 2);
                         litter(src.fixedText3, 3);
                         s = refSetupCommon(src, 2);
                         e = s;
                         w = readThenWrite<ASetupCommonRec>(s);
                     }});
    cases.push_back({"ACutterRec v3", [](Bytes& s, Bytes& e, Bytes& w) {
                         ACutterRec src = sampleCutter(10);
                         litter(src.cutterData, 4);
                         s = refCutter(src, 3);
                         e = s;
                         w = readThenWrite<ACutterRec>(s);
                     }});
    cases.push_back({"AJobCommonInfo with pages", [](Bytes& s, Bytes& e, Bytes& w) {
                         AJobCommonInfo src = sampleJobCommon(9, 5);
                         litter(src.jobText1, 1);
                         litter(src.jobText2, 2);
                         s = refJobCommon(src);
                         e = s;
                         w = readThenWrite<AJobCommonInfo>(s);
                     }});
    return cases;
}

} // namespace

TEST(RecordRawBlocks, BytesAfterTheNulSurviveReadAndWriteAtEveryStoredVersion)
{
    for (const RawCase& c : rawCases()) {
        SCOPED_TRACE(c.name);
        Bytes stored, expected, written;
        c.run(stored, expected, written);
        EXPECT_EQ(written, expected);
    }
}

TEST(RecordRawBlocks, ThreeColourEntriesOfAPrintSetupComeBackByteIdentical)
{
    APrinterRec src = samplePrinter(11);
    // The loop below indexes three entries, and an empty list would prove nothing about them.
    ASSERT_EQ(src.ripOptions.colorList.size(), 3u);
    litterRip(src.ripOptions, 4);
    const Bytes stored = refPrinter(src, 4);
    APrinterRec read;
    ASSERT_EQ(load(stored, read), 0u);
    for (std::size_t i = 0; i < 3; ++i) {
        const AColorModeEntry& got = read.ripOptions.colorList[i].colorModeEntry;
        const AColorModeEntry& want = src.ripOptions.colorList[i].colorModeEntry;
        // memcmp covers the whole block, whereas a text comparison would stop at the NUL and miss
        // the littered bytes.
        EXPECT_EQ(std::memcmp(got.colorantName, want.colorantName, sizeof got.colorantName), 0) << i;
        EXPECT_EQ(std::memcmp(got.keyName, want.keyName, sizeof got.keyName), 0) << i;
    }
    EXPECT_EQ(store(read), stored);
}

TEST(RecordRawBlocks, ContainersThatMoveEntriesKeepEveryByte)
{
    std::vector<ANewColorOpt> list;
    for (int i = 0; i < 5; ++i) {
        // Nothing is reserved, so growth can relocate entries that are already littered, which
        // brings their copy or move constructor into the test as well.
        list.emplace_back(sampleNewColorOpt(i));
        litterEntry(list.back(), i, true);
    }
    list.erase(list.begin()); // shifts the rest down by move assignment
    for (int i = 0; i < 4; ++i) {
        // After the erase, position i holds the entry built with i + 1, so list[0] is compared
        // with sample 1 and list[3] with sample 4. The litter seed shifts in the same way.
        ANewColorOpt want = sampleNewColorOpt(i + 1);
        litterEntry(want, i + 1, true);
        // Encoded bytes are compared because operator!= stops short of this: it leaves out
        // optionText, for one.
        EXPECT_EQ(refNewColorOpt(list[std::size_t(i)], 2), refNewColorOpt(want, 2)) << i;
    }
}
