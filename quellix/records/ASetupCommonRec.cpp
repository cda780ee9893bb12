/*
 * Fills a setup record from the preferences, copies it, and moves it to and from an archive. The
 * stream is a bare run of values, so the write and read operators must name the same fields in the
 * same order, which differs from the order of declaration. Fields beyond the first layout are read
 * only behind a version test, which keeps older records readable.
 */
#include "quellix/records/ASetupCommonRec.h"

#include "quellix/records/ARecordDefaults.h"
#include "quellix/records/RecordArchive.h"

int16_t vxDefaultDoneMode()
{
    return vxDefaultDoneMode(vxRecordDefaults());
}

// The archive bit is tested on its own, so a mode that carries other bits as well still counts as
// archiving. A doneMode of 4 with archiveFlags 0x10 gives 0x14, while a doneMode of 2 stays 2.
int16_t vxDefaultDoneMode(const std::optional<ARecordDefaults>& defaults)
{
    if (!defaults)
        return kDoneModeDelete;
    int16_t mode = defaults->doneMode;
    if (mode & kDoneModeArchive)
        mode = static_cast<int16_t>(mode | defaults->archiveFlags);
    return mode;
}

ASetupCommonRec::ASetupCommonRec()
{
    // The blocks have no initialisers in the class and are stored whole, so unused bytes must be
    // zeroed here.
    std::memset(fixedText1, 0, sizeof fixedText1);
    std::memset(fixedText2, 0, sizeof fixedText2);
    std::memset(fixedText3, 0, sizeof fixedText3);
    const std::optional<ARecordDefaults> defaults = vxRecordDefaults();
    if (defaults) {
        jobFolder = defaults->jobFolder;
        archiveFolder = defaults->archiveFolder;
    }
    doneMode = vxDefaultDoneMode(defaults);
}

ASetupCommonRec::ASetupCommonRec(const ASetupCommonRec& other) : ASetupCommonRec()
{
    *this = other;
}

ASetupCommonRec::~ASetupCommonRec() = default;

// A member left out of this list would keep the target's old value without any error, so new ones
// must be added by hand.
ASetupCommonRec& ASetupCommonRec::operator=(const ASetupCommonRec& o)
{
    // On self-assignment the block copies would give memcpy the same memory as source and target,
    // which it does not allow.
    if (this == &o)
        return *this;
    // Bytes behind the first NUL become zero, so a copied block can differ from its source
    // although the texts are equal.
    vxBlockCopy(fixedText1, o.fixedText1);
    vxBlockCopy(fixedText2, o.fixedText2);
    vxBlockCopy(fixedText3, o.fixedText3);
    extraValue1 = o.extraValue1;
    extraValue2 = o.extraValue2;
    extraValue3 = o.extraValue3;
    extraValue4 = o.extraValue4;
    mediaWidth = o.mediaWidth;
    mediaHeight = o.mediaHeight;
    mediaValue3 = o.mediaValue3;
    mediaValue4 = o.mediaValue4;
    offsetV = o.offsetV;
    offsetH = o.offsetH;
    setupName = o.setupName;
    manufacturerName = o.manufacturerName;
    modelName = o.modelName;
    deviceText = o.deviceText;
    portName = o.portName;
    jobFolder = o.jobFolder;
    shareName = o.shareName;
    archiveFolder = o.archiveFolder;
    setupStrings = o.setupStrings;
    setupValue1 = o.setupValue1;
    setupValue2 = o.setupValue2;
    setupValue3 = o.setupValue3;
    paraTimeoutMs = o.paraTimeoutMs;
    paraPeriodMs = o.paraPeriodMs;
    paraSize = o.paraSize;
    setupValue4 = o.setupValue4;
    setupValue5 = o.setupValue5;
    setupValue6 = o.setupValue6;
    paraValue = o.paraValue;
    autoPrint = o.autoPrint;
    setupState = o.setupState;
    setupType = o.setupType;
    doneMode = o.doneMode;
    setupShort1 = o.setupShort1;
    setupID = o.setupID;
    version = o.version;
    deviceCode1 = o.deviceCode1;
    deviceCode2 = o.deviceCode2;
    jobFlags = o.jobFlags;
    return *this;
}

AArchive& operator<<(AArchive& ar, const ASetupCommonRec& r)
{
    // Stores the constant, not r.version: a record loaded as version 1 is written in the version 2
    // layout.
    ar << ASetupCommonRec::kVersion << r.setupState;
    ar << r.setupName << r.manufacturerName << r.modelName << r.deviceText << r.portName << r.setupType
       << r.jobFolder << r.shareName << r.doneMode << r.archiveFolder;
    ar << r.setupValue3 << r.setupValue4 << r.mediaWidth << r.mediaHeight << r.mediaValue3 << r.mediaValue4
       << r.offsetV << r.offsetH;
    recio::writeStrings(ar, r.setupStrings);
    ar << r.setupValue5 << r.setupValue6 << r.setupValue1 << r.setupValue2 << r.paraTimeoutMs
       << r.paraPeriodMs << r.paraSize << r.setupID << r.setupShort1 << r.autoPrint << r.paraValue;
    ar << r.deviceCode1 << r.deviceCode2 << r.jobFlags << r.extraValue1 << r.extraValue2 << r.extraValue3
       << r.extraValue4;
    recio::writeBlock(ar, r.fixedText1);
    recio::writeBlock(ar, r.fixedText2);
    recio::writeBlock(ar, r.fixedText3);
    return ar;
}

// Reads straight into r, so an exception from a short stream leaves it partly overwritten.
AArchive& operator>>(AArchive& ar, ASetupCommonRec& r)
{
    uint16_t stored = 0;
    ar >> stored;
    r.version = stored;
    ar >> r.setupState;
    ar >> r.setupName >> r.manufacturerName >> r.modelName >> r.deviceText >> r.portName >> r.setupType >>
        r.jobFolder >> r.shareName >> r.doneMode >> r.archiveFolder;
    ar >> r.setupValue3 >> r.setupValue4 >> r.mediaWidth >> r.mediaHeight >> r.mediaValue3 >> r.mediaValue4 >>
        r.offsetV >> r.offsetH;
    recio::readStrings(ar, r.setupStrings);
    ar >> r.setupValue5 >> r.setupValue6 >> r.setupValue1 >> r.setupValue2 >> r.paraTimeoutMs >>
        r.paraPeriodMs >> r.paraSize >> r.setupID >> r.setupShort1 >> r.autoPrint >> r.paraValue;
    // For version 1 these fields keep what r already held: the defaults in a fresh record, older
    // values in a reused one.
    if (r.version > 1) {
        ar >> r.deviceCode1 >> r.deviceCode2 >> r.jobFlags >> r.extraValue1 >> r.extraValue2 >>
            r.extraValue3 >> r.extraValue4;
        recio::readBlock(ar, r.fixedText1);
        recio::readBlock(ar, r.fixedText2);
        recio::readBlock(ar, r.fixedText3);
    }
    return ar;
}
