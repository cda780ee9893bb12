/*
 * Copies and streams a print job's settings. Saving puts the version number first and then the
 * version-4 layout; loading takes that number into a local, which decides how the RIP options are
 * laid out and whether the last two values follow. Both operators must name the fields in the same
 * order, and that order differs from the declarations.
 */
#include "quellix/records/AJobPrintInfo.h"

#include "quellix/records/RecordArchive.h"

AJobPrintInfo::AJobPrintInfo()
{
    std::memset(driverOptions, 0, sizeof driverOptions);
    std::memset(printText, 0, sizeof printText);
}

// Starts from a default record, so colors, which the assignment skips, holds its defaults.
AJobPrintInfo::AJobPrintInfo(const AJobPrintInfo& other) : AJobPrintInfo()
{
    *this = other;
}

AJobPrintInfo::~AJobPrintInfo() = default;

AJobPrintInfo& AJobPrintInfo::operator=(const AJobPrintInfo& o)
{
    // Besides saving work, this keeps memcpy from being given the same memory as source and
    // target.
    if (this == &o)
        return *this;
    std::memcpy(driverOptions, o.driverOptions, sizeof driverOptions);
    std::memcpy(printText, o.printText, sizeof printText);
    printValue1 = o.printValue1;
    printValue2 = o.printValue2;
    printValue3 = o.printValue3;
    printValue4 = o.printValue4;
    version = kVersion;
    printWord1 = o.printWord1;
    printWord2 = o.printWord2;
    separationMask = o.separationMask;
    printShort1 = o.printShort1;
    printShort2 = o.printShort2;
    printShort3 = o.printShort3;
    printString = o.printString;
    colorEntry = o.colorEntry;
    label = o.label;
    ripOptions = o.ripOptions;
    return *this;
}

AArchive& operator<<(AArchive& ar, const AJobPrintInfo& p)
{
    ar << AJobPrintInfo::kVersion << p.separationMask << p.printWord1 << p.printShort1;
    recio::writeRaw(ar, p.driverOptions, sizeof p.driverOptions);
    ar << p.printShort2 << p.printString << p.printShort3 << p.printWord2 << p.printValue1 << p.printValue2;
    recio::writeBlock(ar, p.printText);
    ar << p.label << p.ripOptions;
    ar << p.printValue3 << p.printValue4;
    return ar;
}

AArchive& operator>>(AArchive& ar, AJobPrintInfo& p)
{
    uint16_t stored = 0;
    ar >> stored;
    ar >> p.separationMask >> p.printWord1 >> p.printShort1;
    recio::readRaw(ar, p.driverOptions, sizeof p.driverOptions);
    ar >> p.printShort2 >> p.printString >> p.printShort3 >> p.printWord2 >> p.printValue1 >> p.printValue2;
    recio::readBlock(ar, p.printText);
    ar >> p.label;
    // The embedded options carry no version of their own: the record's version gives their layout.
    p.ripOptions.readFrom(ar, stored);
    // A record stored as 3 ends after the RIP options, so these two keep the values p held before
    // the read: 0 in a new record.
    if (stored > 3)
        ar >> p.printValue3 >> p.printValue4;
    p.version = AJobPrintInfo::kVersion;
    return ar;
}
