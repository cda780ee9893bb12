// The flat interface's device family: the device-definition lists, the ports, and the setups'
// driver options and transfer parameters.

#include "production/ACSMRec.h"
#include "production/AZolvexApp.h"
#include "quellix/devices/APortMgr.h"
#include "quellix/devices/ASetupDatabase.h"
#include "quellix/engine/AJob.h"
#include "quellix/engine/AJobDatabase.h"
#include "quellix/engine/AQuellixPrefFile.h"
#include "quellix/engine/internal/QuellixExports.h"
#include "vxutil/AStringArray.h"

namespace
{

// A device whose flags lack this bit does not offer the "SCSI" port.
constexpr int kKeepsScsiPort = 0x8000;

// Null covers a missing database, a null name and an unknown setup alike, so callers need a single
// test.
ASetup* setupNamed(const char* name)
{
    ASetupDatabase* db = gCoreSetupDB;
    return db && name ? db->GetSetup(name) : nullptr;
}

} // namespace

extern "C" int PMGetMakerList(AStringArray* makers, int deviceKind)
{
    // Any nonzero result counts as failure. The caller gets 0 then, the same answer as for an
    // empty list.
    if (!makers || AZolvexApp::GetMakerList(makers, deviceKind, AString()) != 0)
        return 0;
    return makers->GetSize();
}

extern "C" int PMGetDeviceList(const char* manufacturer, AStringArray* models, int deviceKind)
{
    if (!models || AZolvexApp::GetDeviceList(vxFlatText(manufacturer), models, deviceKind, AString(), 0) != 0)
        return 0;
    return models->GetSize();
}

extern "C" int PMGetPort(AStringArray* ports, AString* manufacturer, AString* model)
{
    if (!ports)
        return 0;
    // Entries the caller left in the array are discarded, so the returned count covers this call's
    // ports alone.
    ports->RemoveAll();
    APortMgr::getInstance()->initPortsList(*ports);
    if (manufacturer && model) {
        ACSMRec device;
        // The definition must have been found before its details are read; for an unknown device
        // the list stays unfiltered. Flags of 0x8001 keep the port, 0x0001 removes it.
        if (AZolvexApp::GetMachineDef(*manufacturer, *model, &device, AString()) >= 0 &&
            !(static_cast<uint16_t>(device.details->deviceFlags) & kKeepsScsiPort)) {
            for (int i = 0; i < ports->GetSize(); ++i) {
                if (ports->GetAt(i).CompareNoCase("SCSI") == 0) {
                    ports->RemoveAt(i);
                    // Stopping here matters, as the removal shifts the later entries down by one.
                    // Only the first match goes.
                    break;
                }
            }
        }
    }
    return ports->GetSize();
}

extern "C" int PMCheckPort(const char* portName)
{
    if (!portName)
        return 65535;
    return static_cast<int>(APortMgr::getInstance()->getPortIndexFromPortName(portName));
}

extern "C" int PMDrvOpt(const char* setupName, unsigned jobId, int a, int b, AOpaqueWindow* window)
{
    // A nonzero job id wins over the setup name, which is then ignored even if the job does not
    // exist.
    if (jobId) {
        // A job's own dialog answers nothing to the caller.
        if (AJob* job = gCoreJobDB ? gCoreJobDB->GetJob(jobId) : nullptr)
            job->DoDriverOptionsDLG(a, b, window);
        return 0;
    }
    ASetup* setup = setupNamed(setupName);
    return setup && setup->DoDriverOptionsDLG(a, b, window) ? 1 : 0;
}

extern "C" int PMDrvOptExist(const char* setupName, unsigned jobId, int a)
{
    if (jobId) {
        AJob* job = gCoreJobDB ? gCoreJobDB->GetJob(jobId) : nullptr;
        return job ? job->CheckDriverOptionsDLG(a) : 0;
    }
    // Reached only for job id 0. A missing setup answers 0, like a missing job above.
    ASetup* setup = setupNamed(setupName);
    return setup ? setup->CheckDriverOptionsDLG(a) : 0;
}

extern "C" int PMGetParaSetting(const char* setupName, int* seconds, int* minutes, int* size, int* value)
{
    ASetup* setup = setupNamed(setupName);
    if (!setup)
        return 0;
    const ASetupCommonRec record = setup->GetCommonRec();
    // Whole units only: a stored 1500 ms reads as 1 second, and setting that value again would
    // store 1000 ms. Each output pointer may be null on its own.
    if (seconds)
        *seconds = record.paraTimeoutMs / 1000;
    if (minutes)
        *minutes = record.paraPeriodMs / 60000;
    if (size)
        *size = record.paraSize;
    if (value)
        *value = record.paraValue;
    return 1;
}

extern "C" int PMSetParaSetting(const char* setupName, int seconds, int minutes, int size, int value)
{
    ASetup* setup = setupNamed(setupName);
    // A busy setup keeps its parameters; the caller sees the same 0 as for a missing one.
    if (!setup || (setup->GetSetupStatus() & ASetup::kBusy))
        return 0;
    // The milliseconds must fit the record's 32-bit fields.
    if (seconds < 0 || minutes < 0 || minutes > 35791 || static_cast<long long>(minutes) * 60 < seconds)
        return 0;
    // Starting from the current record preserves the fields this function does not set.
    ASetupCommonRec record = setup->GetCommonRec();
    // Neither product can overflow: 35791 minutes give 2147460000 ms, just under the 32-bit limit
    // of 2147483647, and the seconds may not exceed the minutes' span. So 0 minutes permits only 0
    // seconds, and 2 minutes at most 120.
    record.paraTimeoutMs = seconds * 1000;
    record.paraPeriodMs = minutes * 60000;
    record.paraSize = size;
    record.paraValue = value;
    if (!setup->SetCommonRec(record))
        return 0;
    // Saved only after the setup has accepted the record, so a refused change does not trigger a
    // write.
    if (gCorePref)
        gCorePref->SavePrefFile();
    return 1;
}
