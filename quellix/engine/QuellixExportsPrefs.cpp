// The flat interface's preference family: the settings the host shows and changes, and the
// folders it asks for.

#include "quellix/engine/AQuellixPrefFile.h"
#include "quellix/engine/internal/QuellixExports.h"

#include <memory>

namespace
{

using Folder = AString _QuellixPreferences::*;

// Serves the text getters at the end of this family, each of which passes the member it wants as a
// pointer to member. Answers 1 when the text was copied. Without a preference object the buffer
// gets the empty text and the answer is 0, as it is for a null buffer.
int copyFolder(char* buffer, Folder folder)
{
    if (!gCorePref)
        return vxClearFlatText(buffer);
    // `get()` is needed because a shared_ptr has no `->*` operator. The temporary pointer lives
    // until the end of the full expression, so the text stays valid while it is copied.
    return vxCopyFlatText(buffer, gCorePref->GetPreferences().get()->*folder);
}

// A folder changes only to a text that is not empty and differs (case counts); its layout is
// then created. Returns the folder to create, or the empty text.
AString takeFolder(AString& stored, const AString& wanted)
{
    // With "D:\Jobs" stored, "" and "D:\Jobs" change nothing, while "d:\jobs" is stored and
    // returned.
    if (wanted.IsEmpty() || wanted == stored)
        return AString();
    stored = wanted;
    return wanted;
}

} // namespace

// Each output is optional: a null pointer skips that setting. Without a preference object nothing
// is written and the answer is 0. The texts go into the caller's AString objects, so no buffer
// size limits them here.
extern "C" int PMGetPreference(short* unitType, short* ripThreadLimit, short* defaultDoneMode,
                               AString* archiveFolder, AString* logFile, short* archiveFlags, int* prefValue1,
                               AString* jobFolder, int* prefValue3, AString* tempFolder,
                               short* threadPriority, short* defaultRipFlags, int* bandHeight)
{
    if (!gCorePref)
        return 0;
    // The settings are read through this one pointer, which also keeps the object alive until the
    // last of them is copied.
    const std::shared_ptr<const _QuellixPreferences> p = gCorePref->GetPreferences();
    if (unitType)
        *unitType = p->unitType;
    if (ripThreadLimit)
        *ripThreadLimit = p->ripThreadLimit;
    if (defaultDoneMode)
        *defaultDoneMode = p->defaultDoneMode;
    if (archiveFolder)
        *archiveFolder = p->archiveFolder;
    if (logFile)
        *logFile = p->logFile;
    if (archiveFlags)
        *archiveFlags = p->archiveFlags;
    if (prefValue1)
        *prefValue1 = p->prefValue1;
    if (jobFolder)
        *jobFolder = p->jobFolder;
    if (prefValue3)
        *prefValue3 = p->prefValue3;
    if (tempFolder)
        *tempFolder = p->tempFolder;
    if (threadPriority)
        *threadPriority = p->threadPriority;
    if (defaultRipFlags)
        *defaultRipFlags = p->defaultRipFlags;
    if (bandHeight)
        *bandHeight = p->bandHeight;
    return 1;
}

// Replaces the whole set at once. A number has no "keep" value, so a caller that changes one
// setting must pass the others as they are, for example from PMGetPreference. A null or empty
// folder keeps the stored one.
extern "C" int PMSetPreference(short unitType, short ripThreadLimit, short defaultDoneMode,
                               const char* archiveFolder, const char* logFile, short archiveFlags,
                               int prefValue1, const char* jobFolder, short prefValue3,
                               const char* tempFolder, short threadPriority, short defaultRipFlags,
                               int bandHeight)
{
    AQuellixPrefFile* pref = gCorePref;
    if (!pref)
        return 0;
    // One slot each for the archive, job and temporary folder. They live outside the lambda so
    // that the folders can be created after ChangePreferences has returned.
    AString created[3];
    pref->ChangePreferences([&](_QuellixPreferences& p) {
        p.unitType = unitType;
        p.ripThreadLimit = ripThreadLimit;
        p.defaultDoneMode = defaultDoneMode;
        created[0] = takeFolder(p.archiveFolder, vxFlatText(archiveFolder));
        // Unlike the folders, the log file takes the text as it comes: null or empty clears it.
        p.logFile = vxFlatText(logFile);
        p.archiveFlags = archiveFlags;
        p.prefValue1 = prefValue1;
        created[1] = takeFolder(p.jobFolder, vxFlatText(jobFolder));
        p.prefValue3 = prefValue3;
        created[2] = takeFolder(p.tempFolder, vxFlatText(tempFolder));
        p.threadPriority = threadPriority;
        p.defaultRipFlags = defaultRipFlags;
        p.bandHeight = bandHeight;
    });
    pref->SetModified();
    for (const AString& folder : created)
        if (!folder.IsEmpty())
            AQuellixPrefFile::CreateFolders(folder);
    return 1;
}

extern "C" int PMGetCPSILogFile(char* buffer)
{
    return copyFolder(buffer, &_QuellixPreferences::cpsiLogFile);
}

extern "C" int PMGetCMYKProfileFolder(char* buffer)
{
    return copyFolder(buffer, &_QuellixPreferences::cmykProfileFolder);
}

extern "C" int PMGetRGBProfileFolder(char* buffer)
{
    return copyFolder(buffer, &_QuellixPreferences::rgbProfileFolder);
}

extern "C" int PMGetGrayProfileFolder(char* buffer)
{
    return copyFolder(buffer, &_QuellixPreferences::grayProfileFolder);
}

extern "C" int PMGetCrdPath(char* buffer)
{
    return copyFolder(buffer, &_QuellixPreferences::crdFolder);
}
