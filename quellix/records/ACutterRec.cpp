/*
 * Copies cutter settings and moves them to and from an archive whose format grew in steps: the
 * lists came with version 2 and the last two values with version 3. The reader branches on the
 * stored version, while the writer puts out the newest form.
 */
#include "quellix/records/ACutterRec.h"

#include "quellix/records/RecordArchive.h"

ACutterRec::ACutterRec()
{
    std::memset(cutterData, 0, sizeof cutterData);
}

// Defaults are set first because the assignment may skip cutterValue6 and cutterValue7; a copy of
// a version 2 record then holds 1 and 198 there.
ACutterRec::ACutterRec(const ACutterRec& other) : ACutterRec()
{
    *this = other;
}

ACutterRec::~ACutterRec() = default;

ACutterRec& ACutterRec::operator=(const ACutterRec& o)
{
    if (this == &o)
        return *this;
    std::memcpy(cutterData, o.cutterData, sizeof cutterData);
    cutterValue1 = o.cutterValue1;
    cutterValue2 = o.cutterValue2;
    cutterValue3 = o.cutterValue3;
    cutterValue4 = o.cutterValue4;
    cutterValue5 = o.cutterValue5;
    cutterText1 = o.cutterText1;
    cutterList1 = o.cutterList1;
    cutterList2 = o.cutterList2;
    cutterList3 = o.cutterList3;
    cutterText2 = o.cutterText2;
    cutterText3 = o.cutterText3;
    cutterShort1 = o.cutterShort1;
    cutterShort2 = o.cutterShort2;
    cutterShort3 = o.cutterShort3;
    cutterWord = o.cutterWord;
    version = o.version;
    cutterShort4 = o.cutterShort4;
    // With an older source the target keeps its own two values, although it takes over the
    // source's version.
    if (o.version > 2) {
        cutterValue6 = o.cutterValue6;
        cutterValue7 = o.cutterValue7;
    }
    return *this;
}

AArchive& operator<<(AArchive& ar, const ACutterRec& r)
{
    // The constant is written, not r.version, since all parts follow: a record read as version 1
    // is stored as version 3.
    ar << ACutterRec::kVersion << r.cutterShort4 << r.cutterText1 << r.cutterValue1 << r.cutterValue2
       << r.cutterValue3 << r.cutterValue4 << r.cutterValue5 << r.cutterShort1 << r.cutterShort2
       << r.cutterShort3 << r.cutterWord << r.cutterText2 << r.cutterText3;
    recio::writeBlock(ar, r.cutterData);
    recio::writeStrings(ar, r.cutterList1);
    recio::writeStrings(ar, r.cutterList2);
    recio::writeStrings(ar, r.cutterList3);
    ar << r.cutterValue6 << r.cutterValue7;
    return ar;
}

AArchive& operator>>(AArchive& ar, ACutterRec& r)
{
    uint16_t stored = 0;
    ar >> stored;
    r.version = stored;
    ar >> r.cutterShort4 >> r.cutterText1 >> r.cutterValue1 >> r.cutterValue2 >> r.cutterValue3 >>
        r.cutterValue4 >> r.cutterValue5 >> r.cutterShort1 >> r.cutterShort2 >> r.cutterShort3 >>
        r.cutterWord >> r.cutterText2 >> r.cutterText3;
    recio::readBlock(ar, r.cutterData);
    // Parts absent from an older stream leave r's members as they were, which are the defaults
    // only if r is fresh.
    if (r.version > 1) {
        recio::readStrings(ar, r.cutterList1);
        recio::readStrings(ar, r.cutterList2);
        recio::readStrings(ar, r.cutterList3);
    }
    if (r.version > 2)
        ar >> r.cutterValue6 >> r.cutterValue7;
    return ar;
}
