// The "PM Preference" stream of the preferences file.
#include "quellix/engine/AQuellixPrefFile.h"
#include "quellix/records/RecordArchive.h"
#include "vxutil/AArchive.h"

// Turns the preferences into one run of archive values and back. Both functions must go through
// the fields in the same order, since nothing in the stream names or separates them. A new field
// belongs at the end, behind a version test, so that older streams still read.
void vxWritePreferenceStream(AArchive& ar, const _QuellixPreferences& p)
{
    ar << _QuellixPreferences::kVersion << p.jobDbFlag1 << p.databaseName;
    ar << p.jobDbFlag2 << p.setupInstallMode << p.serviceFlags << p.prefValue2 << p.unitType << p.prefValue3
       << p.threadPriority;
    ar << p.cpsiLogFile << p.logFile << p.printersCfgFile << p.printersInfFile << p.jobFolder
       << p.archiveFolder;
    ar << p.defaultDoneMode << p.archiveFlags << p.fileTypeFlags << p.defaultRipFlags << p.ripThreadLimit;
    ar << p.prefValue1;
    recio::writeRaw(ar, p.prefBlock, sizeof p.prefBlock);
    ar << p.tempFolder;
    ar << p.bandHeight;
}

void vxReadPreferenceStream(AArchive& ar, _QuellixPreferences& p)
{
    // The stored words must still be read, or the fields after them would come from the wrong
    // position.
    int16_t storedServiceFlags = 0;
    int16_t storedFileTypeFlags = 0;
    ar >> p.version >> p.jobDbFlag1 >> p.databaseName;
    ar >> p.jobDbFlag2 >> p.setupInstallMode >> storedServiceFlags >> p.prefValue2 >> p.unitType >>
        p.prefValue3 >> p.threadPriority;
    ar >> p.cpsiLogFile >> p.logFile >> p.printersCfgFile >> p.printersInfFile >> p.jobFolder >>
        p.archiveFolder;
    ar >> p.defaultDoneMode >> p.archiveFlags >> storedFileTypeFlags >> p.defaultRipFlags >> p.ripThreadLimit;
    ar >> p.prefValue1;
    recio::readRaw(ar, p.prefBlock, sizeof p.prefBlock);
    // A version 2 stream ends after this field; bandHeight then keeps its value.
    if (p.version > 1)
        ar >> p.tempFolder;
    if (p.version > 2)
        ar >> p.bandHeight;
}
