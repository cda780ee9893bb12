/*
 * Copies and streams the device settings of a printer setup. The writer knows only the version-4
 * layout, while the reader accepts older ones by passing the stored version on to the RIP options
 * and by skipping the final two values where they are absent. A field added to the record needs a
 * place in the assignment and, if it is stored, in both operators at the same position.
 */
#include "quellix/records/APrinterRec.h"

#include "quellix/records/RecordArchive.h"

APrinterRec::APrinterRec()
{
    std::memset(driverOptions, 0, sizeof driverOptions);
}

// Delegating first gives the raw driverOptions array defined contents; the assignment then
// supplies the values, so a field missing from its list would show up here as a default.
APrinterRec::APrinterRec(const APrinterRec& other) : APrinterRec()
{
    *this = other;
}

APrinterRec::~APrinterRec() = default;

APrinterRec& APrinterRec::operator=(const APrinterRec& o)
{
    // Self-assignment has to leave early because memcpy does not allow its source and target to
    // overlap.
    if (this == &o)
        return *this;
    std::memcpy(driverOptions, o.driverOptions, sizeof driverOptions);
    printerValue1 = o.printerValue1;
    printerValue2 = o.printerValue2;
    printerValue3 = o.printerValue3;
    printerValue4 = o.printerValue4;
    printerValue5 = o.printerValue5;
    printerValue6 = o.printerValue6;
    printerValue7 = o.printerValue7;
    printerValue8 = o.printerValue8;
    resolutionV = o.resolutionV;
    printerValue10 = o.printerValue10;
    printerValue11 = o.printerValue11;
    printerValue12 = o.printerValue12;
    resolutionH = o.resolutionH;
    printerValue14 = o.printerValue14;
    printerValue15 = o.printerValue15;
    printerStrings = o.printerStrings;
    printerText1 = o.printerText1;
    printerText2 = o.printerText2;
    printerText3 = o.printerText3;
    printerText4 = o.printerText4;
    printerText5 = o.printerText5;
    printerWord1 = o.printerWord1;
    printerWord2 = o.printerWord2;
    printerWord3 = o.printerWord3;
    printerWord4 = o.printerWord4;
    printerWord5 = o.printerWord5;
    printerValue16 = o.printerValue16;
    printerValue17 = o.printerValue17;
    printScale = o.printScale;
    separationMask = o.separationMask;
    printerShort1 = o.printerShort1;
    printerShort2 = o.printerShort2;
    printerShort3 = o.printerShort3;
    pageMode = o.pageMode;
    // The number describes the layout this class writes, not where the values came from, so the
    // source's version is not taken over.
    version = kVersion;
    label = o.label;
    ripOptions = o.ripOptions;
    return *this;
}

AArchive& operator<<(AArchive& ar, const APrinterRec& r)
{
    ar << APrinterRec::kVersion;
    recio::writeRaw(ar, r.driverOptions, sizeof r.driverOptions);
    // Stream order is independent of the declarations: resolutionH goes out here, well before
    // resolutionV. Regrouping these lines would change the stored format.
    ar << r.printerValue1 << r.printerValue2 << r.printerValue3 << r.printerValue4 << r.printerValue5
       << r.printerValue6 << r.printerValue7 << r.printerValue8 << r.printerWord1 << r.printerWord2
       << r.printerWord3 << r.printerWord4 << r.printerShort1 << r.resolutionH;
    // The string list varies in length, so the fields after it have no fixed offset and can be
    // reached only by reading in sequence.
    recio::writeStrings(ar, r.printerStrings);
    ar << r.printerWord5;
    ar << r.resolutionV << r.printerValue10 << r.printerValue11 << r.printerShort2 << r.printerShort3
       << r.printerValue12;
    ar << r.printerText1 << r.printerText2 << r.printerText3 << r.printerText4 << r.printerText5
       << r.separationMask << r.printScale << r.pageMode << r.printerValue14 << r.printerValue15;
    ar << r.label << r.ripOptions;
    // These two come last, after the RIP options, so a version-3 record is read by the same steps
    // and simply stops earlier.
    ar << r.printerValue16 << r.printerValue17;
    return ar;
}

AArchive& operator>>(AArchive& ar, APrinterRec& r)
{
    // Kept in a local because it is needed twice further down, while r.version ends up as kVersion
    // whatever was stored.
    uint16_t stored = 0;
    ar >> stored;
    recio::readRaw(ar, r.driverOptions, sizeof r.driverOptions);
    ar >> r.printerValue1 >> r.printerValue2 >> r.printerValue3 >> r.printerValue4 >> r.printerValue5 >>
        r.printerValue6 >> r.printerValue7 >> r.printerValue8 >> r.printerWord1 >> r.printerWord2 >>
        r.printerWord3 >> r.printerWord4 >> r.printerShort1 >> r.resolutionH;
    recio::readStrings(ar, r.printerStrings);
    ar >> r.printerWord5;
    ar >> r.resolutionV >> r.printerValue10 >> r.printerValue11 >> r.printerShort2 >> r.printerShort3 >>
        r.printerValue12;
    ar >> r.printerText1 >> r.printerText2 >> r.printerText3 >> r.printerText4 >> r.printerText5 >>
        r.separationMask >> r.printScale >> r.pageMode >> r.printerValue14 >> r.printerValue15;
    ar >> r.label;
    // The embedded options carry no version of their own: the record's version gives their layout.
    r.ripOptions.readFrom(ar, stored);
    // With 2 stored, the RIP options arrive in their old screening form and nothing follows them;
    // with 3 they have the newer slots and still nothing follows; with 4 or 5 both values are
    // read. Where they are absent, r keeps the values it had, 0 in a new record.
    if (stored > 3)
        ar >> r.printerValue16 >> r.printerValue17;
    r.version = APrinterRec::kVersion;
    return ar;
}
