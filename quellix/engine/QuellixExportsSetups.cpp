// The flat interface's setup family: adding, deleting, changing and looking up output setups,
// their names, folders and shares.

#include "production/ACSMRec.h"
#include "production/AZolvexApp.h"
#include "quellix/devices/APortMgr.h"
#include "quellix/devices/ASetupDatabase.h"
#include "quellix/devices/ASetupKinds.h"
#include "quellix/engine/AJobDatabase.h"
#include "quellix/engine/AQuellixPrefFile.h"
#include "quellix/engine/internal/QuellixExports.h"
#include "quellix/records/QuellixProtocol.h"

#include <memory>
#include <string>
#include <string_view>

namespace
{

// Errors broadcast when a changed setup would share its folder or its share with another setup.
constexpr int kErrFolderInUse = -203;
constexpr int kErrShareInUse = -204;
// Bits of PMCheckSetupShareFolder's answer.
constexpr int kBadName = 1;
// A folder and a share that are both refused give 2 | 4 = 6. kNoSetup is returned alone, before
// the other checks run.
constexpr int kBadFolder = 2;
constexpr int kBadShare = 4;
constexpr int kNoSetup = 4096;
// A series of generated names ends here: a folder full of setups of one device cannot make the
// search run on without end.
constexpr int kMaxNewNames = 10000;
// The index that tells addPortWhenUnknown that the port manager does not know a name.
constexpr unsigned kNoPort = 65535;

// The answer is null without a database or for a null name, so callers cover these cases and an
// unknown name with one test.
ASetup* setupNamed(const char* name)
{
    ASetupDatabase* db = gCoreSetupDB;
    return db && name ? db->GetSetup(name) : nullptr;
}

bool hasAnyOf(const AString& text, const char* chars)
{
    return text.str().find_first_of(chars) != std::string::npos;
}

// Whether a setup other than `self` has that name (without case, as the database compares).
bool nameTaken(ASetupDatabase& db, const AString& name, const ASetup* self)
{
    // With a null `self` no setup is left out. That suits callers that ask about a setup not yet
    // made, or that have already ruled out the setup's own name.
    for (ASetup* s : db.GetSetups())
        if (s != self && s->GetSetupName().CompareNoCase(name) == 0)
            return true;
    return false;
}

// Called before a setup record that refers to the port is stored. An empty name adds nothing and a
// known port is not added again.
void addPortWhenUnknown(const AString& port)
{
    if (port.IsEmpty())
        return;
    APortMgr* ports = APortMgr::getInstance();
    if (ports->getPortIndexFromPortName(port.c_str()) == kNoPort)
        ports->addUserPort(port.c_str());
}

int savePreferences()
{
    return gCorePref ? gCorePref->SavePrefFile() : 0;
}

} // namespace

// Checks first and adds afterwards: name, folder, share and device kind are settled before the
// port and the setup are added and the host is told. A refusal answers 0. Null texts other than
// the name count as empty.
extern "C" int PMAddSetup(const char* setupName, const char* manufacturer, const char* model,
                          const char* portName, const char* jobFolder, const char* shareName)
{
    ASetupDatabase* db = gCoreSetupDB;
    if (!db || !setupName || !*setupName)
        return 0;
    const AString name(setupName);
    // With "Press 1" present, "PRESS 1" is refused as well.
    if (nameTaken(*db, name, nullptr))
        return 0;

    ASetupCommonRec record;
    record.setupName = name;
    record.manufacturerName = vxFlatText(manufacturer);
    record.modelName = vxFlatText(model);
    record.portName = vxFlatText(portName);
    record.jobFolder = vxFlatText(jobFolder);
    record.shareName = vxFlatText(shareName);
    if (db->IsFolderUsedByOtherSetup(record.jobFolder) || db->IsShareUsedByOtherSetup(record.shareName))
        return 0;
    // Kind 0 means that no kind was found for this maker and model, and a setup cannot be made
    // without one.
    const int16_t type = AZolvexApp::GetDeviceType(record.manufacturerName, record.modelName, AString());
    if (type == 0)
        return 0;
    record.setupType = type;
    // The setup finds its device definition by its device text: the definition's name.
    ACSMRec csm;
    // A negative answer means no definition. The setup is still made then, with the device text as
    // the new record starts out.
    if (AZolvexApp::GetMachineDef(record.manufacturerName, record.modelName, &csm, AString()) >= 0)
        record.deviceText = csm.definitionName;
    // The port is added only for a setup that is made, so a refused one leaves no port behind.
    addPortWhenUnknown(record.portName);

    // A setup handed back is not enough to prove that a new one was made, so the count must have
    // changed too; otherwise no broadcast goes out.
    const int before = db->GetCount();
    ASetup* setup = db->AddSetup(&record);
    if (!setup || db->GetCount() == before)
        return 0;
    vxFlatBroadcast(kBroadcastAddSetup, setup->GetSetupID(), 0);
    return 1;
}

// Removes a setup with its jobs, its job folder and, when no other setup uses it, its port. The
// answer 1 also covers a name without a setup and a deletion already pending; neither sends a
// broadcast. The answer 0 means that the setup or job database is absent.
extern "C" int PMDeleteSetup(const char* setupName)
{
    ASetupDatabase* db = gCoreSetupDB;
    AJobDatabase* jobs = gCoreJobDB;
    if (!db || !jobs)
        return 0;
    ASetup* setup = setupNamed(setupName);
    if (!setup || (setup->GetSetupStatus() & ASetup::kDeletePending))
        return 1;
    // Copied now because the setup object may be gone after DeleteSetup, while the port check and
    // the broadcast still need these values.
    const uint16_t id = setup->GetSetupID();
    const AString port = setup->GetSetupPortName();
    const AString name = setup->GetSetupName();
    // The setup is made inactive before its jobs and folder go. RemoveJobFolder gets only the
    // name, so it runs while the database still holds the setup under that name.
    db->DisableActiveSetup(name.c_str());
    jobs->DeleteJobsForSetup(name);
    db->RemoveJobFolder(name.c_str());
    db->DeleteSetup(name.c_str());
    // The deleted setup may still be listed, so it is skipped by name. When two setups share a
    // port, deleting the first keeps the port and deleting the second removes it.
    bool portUsed = false;
    for (ASetup* s : db->GetSetups())
        if (!s->HasSetupName(name.c_str()) && s->GetSetupPortName() == port)
            portUsed = true;
    if (!portUsed && !port.IsEmpty())
        APortMgr::getInstance()->deleteUserPort(port.c_str());
    vxFlatBroadcast(kBroadcastDeleteSetup, id, 0);
    return 1;
}

// Tries the name, folder and share as PMAddSetup would, without adding anything. The answer 1 does
// not promise that adding succeeds, because an empty name and an unknown device kind are refused
// only there.
extern "C" int PMCheckSetupItems(const char* setupName, const char* jobFolder, const char* shareName)
{
    ASetupDatabase* db = gCoreSetupDB;
    // A name that differs only in case counts as taken, as the database adds setups.
    if (!db || !setupName || nameTaken(*db, AString(setupName), nullptr))
        return 0;
    return !db->IsFolderUsedByOtherSetup(vxFlatText(jobFolder)) &&
                   !db->IsShareUsedByOtherSetup(vxFlatText(shareName))
               ? 1
               : 0;
}

// Changes a setup in place; a null record leaves its part as it is. Steps that need the old name,
// folder or share run before SetCommonRec, and steps that read the new ones from the setup run
// after it. Keep new steps on the proper side of that call.
extern "C" int PMChangeSetupStatus(const char* setupName, ASetupCommonRec* common, APrinterRec* printer,
                                   ACutterRec* cutter)
{
    ASetupDatabase* db = gCoreSetupDB;
    ASetup* setup = setupNamed(setupName);
    if (!db || !setup)
        return 0;
    const ASetupCommonRec current = setup->GetCommonRec();
    // Without a common record `next` equals `current`, so the comparisons below find no change and
    // the call goes on to the kind's own records.
    const ASetupCommonRec next = common ? *common : current;
    const uint16_t id = setup->GetSetupID();

    // A setup whose output runs keeps its port and its transfer parameters.
    if (setup->GetSetupStatus() & ASetup::kBusy) {
        // Refused before the first change, so a busy setup goes on with the values it had.
        if (next.portName != current.portName || next.paraTimeoutMs != current.paraTimeoutMs ||
            next.paraPeriodMs != current.paraPeriodMs || next.paraSize != current.paraSize ||
            next.setupValue4 != current.setupValue4 || next.setupValue5 != current.setupValue5 ||
            next.setupValue6 != current.setupValue6)
            return 0;
    }
    // Takes the old name, the one the database still knows. The activation at the end asks the
    // setup for its name, which may be a new one by then.
    db->DisableActiveSetup(current.setupName.c_str());

    // Case does not count as a move: from "D:\Jobs\A" to "d:\jobs\a" nothing is copied or shared
    // again, yet SetCommonRec still stores the new spelling.
    const bool folderChanged = next.jobFolder.CompareNoCase(current.jobFolder) != 0;
    const bool shareChanged = next.shareName.CompareNoCase(current.shareName) != 0;
    if (folderChanged) {
        // Asked before anything is created or copied, so that job files do not end up in the
        // folder of another setup.
        if (db->IsFolderUsedByOtherSetup(next.jobFolder)) {
            // The parameter is unsigned, so -203 travels as 4294967093; a receiver gets the error
            // back by reading it as a signed 32-bit number.
            vxFlatBroadcast(kBroadcastQuellixError, id, static_cast<uint32_t>(kErrFolderInUse));
            return 0;
        }
        db->CreateJobFolder(next.jobFolder);
        db->CopyFilesToNewFolder(current.jobFolder, next.jobFolder);
    }
    if (shareChanged && db->IsShareUsedByOtherSetup(next.shareName)) {
        vxFlatBroadcast(kBroadcastQuellixError, id, static_cast<uint32_t>(kErrShareInUse));
        return 0;
    }
    // The setup still holds its old folder and share here, and those are the ones to withdraw.
    // After SetCommonRec it would present the new ones.
    if (folderChanged || shareChanged)
        db->UnShareFolder(setup);
    // Jobs refer to their setup by name and must follow a rename. The comparison is exact, so a
    // change from "Press" to "PRESS" reaches the jobs too.
    if (next.setupName != current.setupName && gCoreJobDB)
        gCoreJobDB->ChangeJobsSetupName(current.setupName, next.setupName);
    addPortWhenUnknown(next.portName);
    if (common)
        setup->SetCommonRec(next);

    // The kind's own records. A document printer is a printer kind: it takes the printer record
    // as a printer does and is finished like every other kind.
    switch (setup->GetSetupType()) {
    case ASetupCommonRec::kCutter:
        if (cutter)
            *setup->GetCutterRec() = *cutter;
        break;
    case ASetupCommonRec::kEngraver:
        break;
    case ASetupCommonRec::kPrinterCutter:
    case ASetupCommonRec::kPrinter:
    case ASetupCommonRec::kDocuPrinter:
        if (auto* printerSetup = dynamic_cast<APrinterSetup*>(setup)) {
            if (cutter && setup->GetSetupType() == ASetupCommonRec::kPrinterCutter)
                *setup->GetCutterRec() = *cutter;
            if (printer) {
                // The driver's option block carries the resolutions as whole dots.
                APrinterRec taken = *printer;
                // The resolutions are passed by value: 300.7 goes into the option block as 300,
                // while the record's own field keeps its fraction.
                vxPutDriverResolutions(taken.driverOptions, taken.resolutionH, taken.resolutionV);
                printerSetup->GetPrinterRec() = taken;
            }
        }
        break;
    default:
        return 0;
    }

    // The setup now holds the new folder and share, so the checks and the sharing work on those.
    // Without a change this is skipped, as nothing was unshared above.
    if (folderChanged || shareChanged) {
        setup->CheckJobFolder();
        setup->CheckJobInFolder();
        db->ShareFolder(setup);
        db->NotifyFolder(0);
    }
    db->ChangeInf();
    db->ChangeCfg();
    db->SetActiveSetup(setup->GetSetupName().c_str(), 0);
    savePreferences();
    // Sent last, so that a host that reads the setup in response finds the finished state.
    vxFlatBroadcast(kBroadcastUpdateSetup, id, 0);
    return 1;
}

extern "C" ASetup* PMGetSetupByID(unsigned setupId)
{
    ASetupDatabase* db = gCoreSetupDB;
    // The range is tested before the number is narrowed to 16 bits; otherwise 65537 would become 1
    // and find the wrong setup.
    return db && setupId <= 0xFFFF ? db->GetSetup(static_cast<unsigned short>(setupId)) : nullptr;
}

extern "C" ASetup* PMGetSetupByName(const char* setupName)
{
    return setupNamed(setupName);
}

extern "C" int PMGetSetupNameByID(unsigned setupId, char* buffer)
{
    ASetup* setup = PMGetSetupByID(setupId);
    if (!setup)
        return vxClearFlatText(buffer);
    return vxCopyFlatText(buffer, setup->GetSetupName());
}

extern "C" ASetup* PMGetSelectedSetup()
{
    ASetupDatabase* db = gCoreSetupDB;
    if (!db)
        return nullptr;
    const int count = db->GetNumberOfSetups(31);
    const std::vector<ASetup*> ring = db->GetSetups();
    // The count and the list come from separate calls, so the loop stops at the smaller of the
    // two. The first chosen setup in list order wins.
    for (int i = 0; i < count && i < static_cast<int>(ring.size()); ++i)
        if (ring[static_cast<size_t>(i)]->GetSetupStatus() & ASetup::kChosen)
            return ring[static_cast<size_t>(i)];
    return nullptr;
}

extern "C" int PMSetActiveSetup(const char* setupName, int force)
{
    ASetupDatabase* db = gCoreSetupDB;
    return db && setupName ? db->SetActiveSetup(setupName, force) : 0;
}

extern "C" int PMDisableActiveSetup(const char* setupName)
{
    ASetupDatabase* db = gCoreSetupDB;
    return db && setupName ? db->DisableActiveSetup(setupName) : 0;
}

extern "C" int PMSetupChose(const char* setupName)
{
    ASetupDatabase* db = gCoreSetupDB;
    return db ? db->SetupChose(setupName) : 0;
}

// Gives the defaults for a setup's device, not its present values. Each output is optional, and a
// record that does not fit the kind is left untouched, so the answer 1 does not mean that every
// record was filled. The unnamed number is ignored.
extern "C" int PMGetDefaultSetupRec(const char* setupName, ASetupCommonRec* common, APrinterRec* printer,
                                    ACutterRec* cutter, int, ADocuPrinterRec* docuPrinter)
{
    ASetup* setup = setupNamed(setupName);
    if (!setup)
        return 0;
    const int16_t type = setup->GetSetupType();
    if (type != ASetupCommonRec::kCutter && type != ASetupCommonRec::kPrinter &&
        type != ASetupCommonRec::kDocuPrinter && type != ASetupCommonRec::kPrinterCutter &&
        type != ASetupCommonRec::kEngraver)
        return 0;
    // A fresh setup of the same kind and device fills its defaults from the device definition
    // (found by the device text, as every setup finds it).
    ASetupCommonRec seed;
    // Only the device's identity and kind go into the seed. The setup's own name, folder, share
    // and port stay out, so they cannot pass for defaults.
    seed.manufacturerName = setup->GetManufacturerName();
    seed.modelName = setup->GetModelName();
    seed.deviceText = setup->GetCommonRec().deviceText;
    seed.setupType = type;
    // The temporary setup belongs to this function and is deleted on every way out; it is not
    // added to the database here.
    std::unique_ptr<ASetup> fresh(vxCreateSetupOfType(type, &seed));
    if (!fresh)
        return 0;
    if (common)
        *common = fresh->GetCommonRec();
    // Tested by bit, so a kind that combines the printer bit with others qualifies as well. The
    // document printer record below asks for one exact kind.
    if (type & ASetupCommonRec::kPrinter)
        if (auto* p = dynamic_cast<APrinterSetup*>(fresh.get()); p && printer)
            *printer = p->GetPrinterRec();
    if ((type & ASetupCommonRec::kCutter) && cutter)
        if (ACutterRec* c = fresh->GetCutterRec())
            *cutter = *c;
    if (type == ASetupCommonRec::kDocuPrinter && docuPrinter)
        if (auto* d = dynamic_cast<ADocuPrinterSetup*>(fresh.get()))
            *docuPrinter = d->GetDocuPrinterRec();
    return 1;
}

// Checks new values for an existing setup and sets one bit for each that is refused; 0 means no
// objection. A null value is not checked.
extern "C" int PMCheckSetupShareFolder(const char* setupName, const char* newName, const char* newFolder,
                                       const char* newShare)
{
    ASetupDatabase* db = gCoreSetupDB;
    ASetup* setup = setupNamed(setupName);
    if (!db || !setup)
        return kNoSetup;
    // A folder is a path, so the backslash is allowed in it, and in a name too, but not in a share
    // name.
    static const char* const kBadChars = ",./?><*\"|";
    static const char* const kBadShareChars = ",./\\?><*\"|";
    int bits = 0;
    if (setupName && newName) {
        const AString name(newName);
        // A value equal to the setup's own, case aside, skips the checks, since the setup would
        // otherwise collide with itself. A rename from "Press" to "PRESS" therefore passes.
        if (name.CompareNoCase(setupName) != 0 &&
            (hasAnyOf(name, kBadChars) || nameTaken(*db, name, nullptr)))
            bits |= kBadName;
    }
    if (newFolder) {
        const AString folder(newFolder);
        if (folder.CompareNoCase(setup->GetFolder()) != 0 &&
            (hasAnyOf(folder, kBadChars) || db->IsFolderUsedByOtherSetup(folder)))
            bits |= kBadFolder;
    }
    if (newShare) {
        const AString share(newShare);
        // A share may have at most 11 bytes: "PrinterShare" has 12 and is refused.
        if (share.CompareNoCase(setup->GetShareName()) != 0 &&
            (hasAnyOf(share, kBadShareChars) || share.str().size() >= 12 ||
             db->IsShareUsedByOtherSetup(share)))
            bits |= kBadShare;
    }
    return bits;
}

// Proposes a setup name and a share name that are still free for a device. Both buffers are
// emptied first, so an early failure leaves no old text in them. The share is worked out only when
// its buffer is given.
extern "C" int PMGetFolderSetupNames(const char* manufacturer, const char* model, char* shareBuffer,
                                     char* nameBuffer)
{
    ASetupDatabase* db = gCoreSetupDB;
    vxClearFlatText(shareBuffer);
    vxClearFlatText(nameBuffer);
    if (!db || !gCorePref)
        return 0;
    const AString maker = vxFlatText(manufacturer);
    AString share;
    if (AZolvexApp::GetFolderName(maker, vxFlatText(model), &share, AString()) != 0)
        return 0;

    std::string plain = vxFlatText(model).str();
    // Characters that Windows forbids in file names become blanks: "X/20:B" turns into "X 20 B".
    for (char& c : plain)
        if (std::string_view("/\\:*\"?<>|").find(c) != std::string_view::npos)
            c = ' ';
    AString name(plain.c_str());
    // The plain name is tried first, then up to 10000 generated ones; if the last of them is taken
    // too, the search gives up.
    for (int i = 0; nameTaken(*db, name, nullptr); ++i) {
        if (i == kMaxNewNames)
            return 0;
        db->CreateNewName(&name, 0);
    }
    vxCopyFlatText(nameBuffer, name);

    if (shareBuffer) {
        // The share also serves as the last part of the folder: job folder "D:\Jobs", maker
        // "Maker" and share "Out" are tested as "D:\Jobs\Maker\Out". A new share name is generated
        // until that folder is free.
        const AString root = gCorePref->GetPreferences()->jobFolder + "\\" + maker + "\\";
        db->CheckCreateShareName(&share);
        for (int i = 0; db->IsFolderUsedByOtherSetup(root + share); ++i) {
            if (i == kMaxNewNames)
                return 0;
            db->CreateNewName(&share, 1);
        }
        vxCopyFlatText(shareBuffer, share);
    }
    return 1;
}

extern "C" int PMGetSetupOutputProfileFolder(const char* setupName, char* buffer)
{
    ASetup* setup = setupNamed(setupName);
    auto* printer = setup && (setup->GetSetupType() & ASetupCommonRec::kPrinter)
                        ? dynamic_cast<APrinterSetup*>(setup)
                        : nullptr;
    // An unknown setup and one that is not a printer kind both give the empty text and 0.
    if (!printer)
        return vxClearFlatText(buffer);
    return vxCopyFlatText(buffer, printer->GetPrinterRec().printerText4);
}

// A null setup name asks for the general density folder; a given one asks for the subfolder that
// goes with that setup's printer record.
extern "C" int PMGetDensityFolder(char* buffer, const char* setupName)
{
    if (!gCorePref)
        return vxClearFlatText(buffer);
    AString folder = gCorePref->GetPreferences()->densityFolder;
    if (setupName) {
        ASetup* setup = setupNamed(setupName);
        auto* printer = setup && (setup->GetSetupType() & ASetupCommonRec::kPrinter)
                            ? dynamic_cast<APrinterSetup*>(setup)
                            : nullptr;
        if (!printer)
            return vxClearFlatText(buffer);
        const std::string& profiles = printer->GetPrinterRec().printerText4.str();
        // Only the last part of the path is used: "C:\Out\GlossA" has its last backslash at 6,
        // which leaves "GlossA", and "D:\Density" becomes "D:\Density\GlossA". A text without a
        // backslash gives the empty text and 0.
        const size_t slash = profiles.rfind('\\');
        if (slash == std::string::npos)
            return vxClearFlatText(buffer);
        folder = folder + "\\" + AString(profiles.substr(slash + 1).c_str());
    }
    return vxCopyFlatText(buffer, folder);
}

extern "C" int PMCheckCustomSize(const char* setupName, const char* sizeName)
{
    ASetup* setup = setupNamed(setupName);
    return setup && sizeName ? setup->CheckCustomSize(sizeName) : 0;
}

extern "C" int PMNeedInstallGenericDriver(const char* portName)
{
    // Only a user port prints through the generic PostScript driver; it is needed when the
    // spooler does not offer that driver yet.
    APortMgr* ports = APortMgr::getInstance();
    if (!ports || !portName || ports->getPortIndexFromPortName(portName) != kPortIndexUser)
        return 0;
    char name[APortMgr::kDriverNameSize] = {};
    // `name` only gives the call a buffer to fill. The answer is turned round: a driver that is
    // present gives 0, nothing to install.
    return ports->CheckPrinterDriver(name) ? 0 : 1;
}

extern "C" void PMInstallAdobePSDriver(const char* setupName)
{
    if (ASetupDatabase* db = gCoreSetupDB)
        db->InstallAdobePSDriver(setupNamed(setupName));
}

extern "C" int PMRefresh()
{
    ASetupDatabase* db = gCoreSetupDB;
    if (!db)
        return 0;
    db->RefreshHotFolder();
    return 1;
}
