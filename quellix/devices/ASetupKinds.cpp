/*
 * Builds the setup kinds and runs the cutter's device operations. A setup made from a common
 * record adopts that record, looks up its device definition and takes its driver name and values
 * from it. The device operations share one pattern: take the device lock without waiting, test the
 * status, mark the setup busy, open the port, load the library, fill a driver record and call the
 * driver. An interactive connection is parked in m_connection between calls, and the calls that
 * can use it take it out and put it back only on success. The serializers write the base part
 * first and read in that same order.
 */
#include "quellix/devices/ASetupKinds.h"

#include "quellix/devices/ACutterConnection.h"
#include "quellix/devices/APort.h"
#include "quellix/devices/ASetupServices.h"
#include "quellix/records/QuellixProtocol.h"
#include "vxutil/AArchive.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// The second entry of a list, or an empty text.
AString secondEntry(const AStringArray& list)
{
    return list.GetSize() >= 2 ? list[1] : AString();
}

// Append adds at the end, so the target is emptied first. The two lists must be different objects,
// since a list copied onto itself would be emptied before it is read.
void copyList(const AStringArray& from, AStringArray& to)
{
    to.RemoveAll();
    to.Append(from);
}

// A window handle as the record's 32-bit field holds it (0 when it does not fit).
int32_t windowField(std::uintptr_t window)
{
    // The test comes before the cast so that a large handle is not cut down to another value:
    // 0x7FFFFFFF still fits, 0x80000000 gives 0.
    return window <= 0x7FFFFFFFu ? static_cast<int32_t>(window) : 0;
}

void putDouble(char* at, double value)
{
    // Copied byte by byte because a position in a text area need not be aligned for a double.
    std::memcpy(at, &value, sizeof value);
}

// A text of up to 255 bytes from a 256-byte area that may lack its terminator.
AString areaText(const char* area)
{
    // Only the first 255 bytes are searched, so the result never exceeds 255 bytes and the last
    // byte of the area is not read.
    const void* end = std::memchr(area, 0, 255);
    const size_t n = end ? static_cast<size_t>(static_cast<const char*>(end) - area) : 255;
    return AString(std::string(area, n).c_str());
}

// Blocks of 256-byte entries handed to a driver through its memory service, freed through it.
struct ListBlock {
    ACutterDriver* driver = nullptr;
    char* block = nullptr;
    int32_t size = 0;

    ~ListBlock()
    {
        // A null block means nothing was handed out, as with an empty list or a failed fill.
        // Otherwise the driver is called here, so it must outlive this object.
        if (driver && block)
            driver->Memory(0, block, 1);
    }
    // false when the driver gives no block for a non-empty list.
    bool fill(ACutterDriver* owner, const AStringArray& list)
    {
        driver = owner;
        const int count = list.GetSize();
        if (count == 0)
            return true;
        // Keeps the byte size within 32 bits. With 256-byte entries the largest count let through
        // is 8388607; one more would make 2147483648, which no longer fits.
        if (count > 0x7FFFFFFF / kCutListEntrySize)
            return false;
        size = count * kCutListEntrySize;
        block = static_cast<char*>(driver->Memory(size, nullptr, 0));
        if (!block) {
            size = 0;
            return false;
        }
        // Zeroing supplies the terminators: each text is copied up to one byte less than its
        // entry, so at least one zero byte stays behind it. Longer texts are cut.
        std::memset(block, 0, static_cast<size_t>(size));
        for (int i = 0; i < count; ++i) {
            const std::string& text = list[i].str();
            std::memcpy(block + static_cast<size_t>(i) * kCutListEntrySize, text.data(),
                        std::min<size_t>(text.size(), kCutListEntrySize - 1));
        }
        return true;
    }
    // The list the driver gave back: its byte size read within the block handed out.
    void takeBack(int32_t returnedSize, AStringArray& list) const
    {
        list.RemoveAll();
        if (!block)
            return;
        // The size comes from the driver, so it is held between 0 and what was handed out, and a
        // partial entry is dropped. For a block of two entries (512 bytes), 700 is read as 512 and
        // gives two entries, 300 gives one, and a negative size gives none.
        const int32_t bytes = std::clamp(returnedSize, 0, size);
        for (int32_t i = 0; i < bytes / kCutListEntrySize; ++i) {
            const char* entry = block + static_cast<size_t>(i) * kCutListEntrySize;
            // An entry filled to its last byte has no terminator; it is then taken at its full
            // length and the search does not run into the next entry.
            const void* end = std::memchr(entry, 0, kCutListEntrySize);
            const size_t n = end ? static_cast<size_t>(static_cast<const char*>(end) - entry)
                                 : static_cast<size_t>(kCutListEntrySize);
            list.Add(AString(std::string(entry, n).c_str()));
        }
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Cutters

ACutterSetup::ACutterSetup()
{
    // The constructor from a record delegates to this one, so the type is already set when that
    // record is adopted.
    std::lock_guard<std::mutex> lock(m_recordLock);
    m_common.setupType = ASetupCommonRec::kCutter;
}

// Only the fields named here are overwritten; the rest of the cutter record keeps what it had. The
// lists are replaced as a whole.
void vxApplyCutterDefinition(const ACSMRec& csm, ACutterRec& cutter)
{
    cutter.cutterText1 = csm.driverFileName;
    cutter.cutterValue1 = csm.cutterValue1;
    cutter.cutterValue2 = csm.cutterValue2;
    cutter.cutterValue3 = csm.cutterValue3;
    copyList(csm.optionList1, cutter.cutterList1);
    copyList(csm.optionList2, cutter.cutterList2);
    copyList(csm.optionList3, cutter.cutterList3);
    // The second entry serves as the starting choice: a list of "A" and "B" gives "B", while a
    // list with a single entry gives an empty text.
    cutter.cutterText2 = secondEntry(csm.optionList1);
    cutter.cutterText3 = secondEntry(csm.optionList2);
    // The mask covers bits 12 to 20. With 0x0FFF none of them is set and flag 0x20 is added; with
    // 0x1000 it is not. The flag is only ever added here, so a record that already has it keeps
    // it.
    if ((csm.capabilityBits & 0x1FF000) == 0)
        cutter.cutterShort3 |= 0x20;
    cutter.cutterValue6 = csm.cutterValue6;
    cutter.cutterValue7 = csm.cutterValue7;
}

ACutterSetup::ACutterSetup(const ASetupCommonRec& record) : ACutterSetup()
{
    // The record comes first because the definition is looked up from what the setup then holds.
    adoptRecord(record);
    // A definition that cannot be read leaves the record as given and the cutter defaults.
    ACSMRec csm;
    if (!GetCSM(&csm, 1))
        return;
    vxApplyCutterDefinition(csm, m_cutter);
}

// The base releases an open connection as a whole.
ACutterSetup::~ACutterSetup() = default;

// Fills the part of the driver record that the commands have in common. The record is reset first,
// so callers must add the port, the texts and the lists after this call, or they would be lost.
void ASetup::fillCutterRecord(const ACutterRec& cutter, ACutterDriverRecord& r, int32_t command,
                              std::uintptr_t window) const
{
    r = ACutterDriverRecord();
    const ASetupCommonRec common = GetCommonRec();
    r.version = kCutterRecordVersion;
    r.hostWindow = windowField(window);
    r.recordSize = kCutterRecordSize;
    ACutterDriverRecord::SetText(r.manufacturerName, common.manufacturerName.c_str());
    ACutterDriverRecord::SetText(r.modelName, common.modelName.c_str());
    r.cutterValue1[0] = r.cutterValue1[1] = r.cutterValue1[2] = cutter.cutterValue1;
    r.cutterShort1 = cutter.cutterShort1;
    r.cutterShort2 = cutter.cutterShort2;
    // The flags include the 0x20 that the definition may have added.
    r.cutFlags = cutter.cutterShort3;
    r.cutterValue5 = cutter.cutterValue5;
    r.cutterValue4 = cutter.cutterValue4;
    r.command = command;
    r.mediaWidth = common.mediaWidth;
    r.mediaHeight = common.mediaHeight;
    r.callback = &vxCutterPortIO;
}

int ACutterSetup::ShowMe(double a, double b, double c, double d)
{
    // The work is in the base class and runs on whatever GetCutterRec returns, so other setup
    // kinds with a cutter record can use it too.
    return cutterShowMe(a, b, c, d);
}

int ACutterSetup::Interactive(double x, double y, int end)
{
    // For a cutter the status during an open connection is plain busy; the shared method takes it
    // as a parameter because it can differ by kind.
    return cutterInteractive(x, y, end, kBusy);
}

int ACutterSetup::PollSize(double* width, double* height)
{
    return cutterPollSize(width, height, true);
}

// Works in two ways: through an interactive connection that is already open, or through one opened
// for this call and released at its end. A failed call closes an open interactive connection as
// well.
int ASetup::cutterShowMe(double a, double b, double c, double d)
{
    ACutterRec* cutter = GetCutterRec();
    if (!cutter)
        return 0;
    // A second operation on the same setup gets 0 at once instead of waiting, so a caller's thread
    // is not held up behind a slow device.
    std::unique_lock op(m_deviceLock, std::try_to_lock);
    if (!op.owns_lock())
        return 0;
    // During an interactive connection the call goes through it and leaves it open.
    std::unique_ptr<ACutterConnection> link = std::move(m_connection);
    // The connection has been moved out of the member, so each way out releases it unless it is
    // explicitly put back.
    const bool connected = link && link->keep;
    if (!connected) {
        link.reset();
        // The status is tested only for a new connection. An open one keeps the setup busy itself,
        // and this test would turn its own calls away.
        const int status = GetSetupStatus();
        if ((status & (kBusy | kHostInUse)) || !(status & kActive))
            return 0;
        link = std::make_unique<ACutterConnection>();
        ASetupCommonRec common = GetCommonRec();
        if (!link->OpenPort(common))
            return 0;
    }
    SetSetupStatus(kBusy, 1);

    int done = 0;
    if (link->LoadLibrary(cutter->cutterText1)) {
        ACutterDriverRecord record;
        fillCutterRecord(*cutter, record, connected ? kCutCmdContinue : kCutCmdOutput,
                         vxSetupServices().HostWindow());
        // Each text area carries two doubles, the second argument of a pair before the first.
        // ShowMe(1, 2, 3, 4) puts 2 and 1 into text1 and 4 and 3 into text2.
        putDouble(record.text1, b);
        putDouble(record.text1 + 8, a);
        putDouble(record.text2, d);
        putDouble(record.text2 + 8, c);
        record.portIndex = static_cast<int32_t>(link->PortIndex());
        record.port = link->Port();
        // A library offers either a driver object or plain exported functions. If the object or
        // the entry cannot be had, done stays 0 and the connection is released below.
        if (link->HasObjectForm()) {
            if (ACutterDriver* driver = link->Driver()) {
                driver->ShowMe(&record, 0);
                done = 1;
            }
        } else if (auto show = reinterpret_cast<ACutShowMeFn>(link->Entry(kCutExportShowMe))) {
            show(&record);
            done = 1;
        }
    }
    if (done && connected) {
        // Put back for the next call. The setup deliberately stays busy, because the port is still
        // held.
        m_connection = std::move(link);
        return 1;
    }
    // The port and library are let go before the setup is reported active, so whoever reacts to
    // the status finds the device free.
    link.reset();
    SetSetupStatus(kActive, 1);
    return done;
}

// Carries an interactive session over several calls. The first opens the port and sends the
// connect command, later ones send continue, and a call with end sends disconnect. Calls with end
// set to 0, 0 and 1 thus send connect, continue and disconnect, all on one connection.
int ASetup::cutterInteractive(double x, double y, int end, int connectedStatus)
{
    ACutterRec* cutter = GetCutterRec();
    if (!cutter)
        return 0;
    std::unique_lock op(m_deviceLock, std::try_to_lock);
    if (!op.owns_lock())
        return 0;
    std::unique_ptr<ACutterConnection> link = std::move(m_connection);
    const bool connected = link && link->keep;
    if (!connected)
        link.reset();
    // Without an open connection the setup must be active and not in use by the host. With one,
    // the status is not a reason to refuse, since the session set it itself.
    const int status = GetSetupStatus();
    if (!connected && (status & kHostInUse))
        return 0;
    if (!connected && !(status & kActive))
        return 0;

    int32_t command = kCutCmdContinue;
    if (!connected) {
        if (status & (kBusy | kHostInUse))
            return 0;
        // Set before the port is opened, so the setup already shows as taken while opening runs; a
        // failed open puts it back to active.
        SetSetupStatus(connectedStatus, 1);
        link = std::make_unique<ACutterConnection>();
        ASetupCommonRec common = GetCommonRec();
        if (!link->OpenPort(common)) {
            link.reset();
            SetSetupStatus(kActive, 1);
            return 0;
        }
        command = kCutCmdConnect;
    }
    // Comes after the choice above and overrides it. A first call that already has end set
    // therefore opens the port, sends only disconnect and closes again.
    if (end)
        command = kCutCmdDisconnect;

    ACutterDriverRecord record;
    fillCutterRecord(*cutter, record, command, vxSetupServices().HostWindow());
    record.portIndex = static_cast<int32_t>(link->PortIndex());
    record.port = link->Port();
    // This mark is how the next call of this method or of cutterShowMe recognises the connection
    // as an open session. Without it the connection would be released and opened anew.
    link->keep = true;
    putDouble(record.text1, x);
    putDouble(record.text2, y);

    int done = 0;
    if (link->LoadLibrary(cutter->cutterText1)) {
        if (link->HasObjectForm()) {
            if (ACutterDriver* driver = link->Driver()) {
                driver->Interactive(&record, 0);
                done = 1;
            }
        } else if (auto move = reinterpret_cast<ACutInterativeFn>(link->Entry(kCutExportInteractive))) {
            move(&record);
            done = 1;
        }
    }
    if (done && !end) {
        // The port and library live on in the member, and the status stays as set at the connect
        // until a call ends the session or fails.
        m_connection = std::move(link);
        return 1;
    }
    // Ended or failed: everything of the connection goes, the keep flag with it.
    link.reset();
    SetSetupStatus(kActive, 1);
    return done;
}

// Opens its own connection, asks the driver once and releases it again. The size is kept in the
// setup and also written to the pointers that are not null; they are left untouched when there is
// no answer.
int ASetup::cutterPollSize(double* width, double* height, bool announceBusy)
{
    ACutterRec* cutter = GetCutterRec();
    if (!cutter)
        return 0;
    std::unique_lock op(m_deviceLock, std::try_to_lock);
    // Unlike cutterShowMe, a poll does not go through an interactive connection: an open one makes
    // it return 0 and is left as it is.
    if (!op.owns_lock() || m_connection)
        return 0;
    const int status = GetSetupStatus();
    if ((status & (kBusy | kHostInUse)) || !(status & kActive))
        return 0;
    // The quiet way writes the status directly and has to carry the delete-pending and chosen bits
    // over itself, otherwise they would be lost.
    if (announceBusy)
        SetSetupStatus(kBusy, 1);
    else
        setRawStatus((GetSetupStatus() & (kDeletePending | kChosen)) | kBusy);
    auto link = std::make_unique<ACutterConnection>();
    ASetupCommonRec common = GetCommonRec();
    int answered = 0;
    if (link->OpenPort(common) && link->LoadLibrary(cutter->cutterText1)) {
        ACutterDriverRecord record;
        fillCutterRecord(*cutter, record, kCutCmdPollSize, vxSetupServices().HostWindow());
        record.port = link->Port();
        bool called = false;
        if (link->HasObjectForm()) {
            if (ACutterDriver* driver = link->Driver()) {
                driver->PollSize(&record, 0);
                called = true;
            }
        } else if (auto poll = reinterpret_cast<ACutPollSizeFn>(link->Entry(kCutExportPollSize))) {
            poll(&record);
            called = true;
        }
        // The text area is handed over zeroed: a driver that got no size leaves it so. A size
        // that is not a positive finite number is no answer.
        const double w = record.PolledWidth();
        const double h = record.PolledHeight();
        // Both sides must pass: 24 by 0 is refused, and so is an infinite or undefined value,
        // which would otherwise end up as the setup's media size.
        if (called && std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0) {
            SetPolledSize(w, h);
            if (width)
                *width = w;
            if (height)
                *height = h;
            answered = 1;
        }
    }
    // The connection is released before the setup is active again.
    link.reset();
    // Reached on success and failure alike, and announced even when the busy status was set
    // quietly.
    SetSetupStatus(kActive, 1);
    return answered;
}

int ACutterSetup::DoDriverOptionsDLG(int, char* texts, int, double, double, AStringArray& list1,
                                     AStringArray& list2, HWND parent)
{
    // One option dialog at a time across all setups; a second request brings the host up.
    if (m_bDrvOpt.exchange(1) != 0) {
        // The exchange reads and sets the flag in one step, so of two simultaneous requests only
        // one sees 0. The other returns here with its texts and lists unchanged.
        vxSetupServices().Broadcast(kBroadcastPMTop, 0, 0, 0);
        return 1;
    }
    // Created only by the caller that got the flag. A refused request has already returned, so it
    // cannot clear the flag under the open dialog.
    struct DialogFlag {
        ~DialogFlag() { ASetup::m_bDrvOpt.store(0); }
    } flagGuard;
    return cutterOptionsDialog(texts, list1, list2, parent);
}

// Hands the texts and lists to the driver's dialog and rebuilds them from its answer. An inactive
// setup is accepted too; only busy or host use is refused. On a return of 0 the caller's texts and
// lists are unchanged.
int ASetup::cutterOptionsDialog(char* texts, AStringArray& list1, AStringArray& list2, HWND parent)
{
    ACutterRec* cutter = GetCutterRec();
    if (!cutter)
        return 0;
    const int old = GetSetupStatus();
    if (old & (kBusy | kHostInUse))
        return 0;
    std::unique_lock op(m_deviceLock, std::try_to_lock);
    if (!op.owns_lock() || m_connection)
        return 0;
    // Busy without a notice; the old status comes back on every way out (the chosen and
    // delete-pending bits as they are then).
    setRawStatus((old & ~(kDeletePending | kChosen)) | kBusy |
                 (GetSetupStatus() & (kDeletePending | kChosen)));
    // The two kept bits are read again at the end, so a setup chosen or marked for deletion while
    // the dialog was open does not lose that mark when the old status returns.
    struct StatusBack {
        ASetup* setup;
        int old;
        ~StatusBack()
        {
            const int keep = setup->GetSetupStatus() & (kDeletePending | kChosen);
            setup->setRawStatus((old & ~(kDeletePending | kChosen)) | keep);
        }
    } statusGuard{this, old};

    // Declared after the guards: the blocks are freed, the object deleted, the library unloaded
    // and the port deleted before the status comes back.
    ACutterConnection link;
    ASetupCommonRec common = GetCommonRec();
    if (cutter->cutterList3.GetSize() > 0)
        link.OpenPort(common); // without a port the dialog goes on
    if (!link.LoadLibrary(cutter->cutterText1))
        return 0;
    // Only the object form has this dialog; a library with plain exported functions ends here with
    // 0.
    ACutterDriver* driver = link.HasObjectForm() ? link.Driver() : nullptr;
    if (!driver)
        return 0;

    // Both conditions count: an inactive setup with an open port, or an active one whose port was
    // not opened or failed to open, gets the dialog without a port.
    const bool withPort = (old & kActive) && link.Port();
    ACutterDriverRecord record;
    fillCutterRecord(*cutter, record, withPort ? kCutCmdOptionsPort : kCutCmdOptionsNoPort,
                     reinterpret_cast<std::uintptr_t>(parent));
    // Command 12 is the dialog without a port: none is handed over (an inactive setup's port,
    // opened for list 3, stays the setup's own).
    record.portIndex = withPort ? static_cast<int32_t>(link.PortIndex()) : 0;
    record.port = withPort ? link.Port() : nullptr;
    if (texts) {
        // One byte less than the area is copied, so the zero from the fresh record stays at the
        // end even if the caller's text has no terminator.
        std::memcpy(record.text1, texts, 255);
        std::memcpy(record.text2, texts + 256, 255);
    }
    ListBlock block1;
    ListBlock block2;
    // If the second block cannot be had, the first is freed by its destructor on the way out.
    if (!block1.fill(driver, list1) || !block2.fill(driver, list2))
        return 0;
    record.list1 = block1.block;
    record.list1Size = block1.size;
    record.list2 = block2.block;
    record.list2Size = block2.size;

    driver->OptionDialog(&record, 0);

    // What comes back is read within what was handed out: two texts of 255 bytes at most, and the
    // lists from their own blocks.
    if (texts) {
        const AString first = areaText(record.text1);
        const AString second = areaText(record.text2);
        // Both areas are cleared first, so a shorter text leaves no remains of the old one and
        // each ends with a zero byte.
        std::memset(texts, 0, 512);
        std::memcpy(texts, first.c_str(), static_cast<size_t>(first.GetLength()));
        std::memcpy(texts + 256, second.c_str(), static_cast<size_t>(second.GetLength()));
    }
    // The block size is the upper limit, so the driver can drop or change entries but not add any
    // beyond those it was given. A list that went in empty comes back empty.
    block1.takeBack(record.list1Size, list1);
    block2.takeBack(record.list2Size, list2);
    return 1;
}

int ACutterSetup::DoDriverOptionsDLG(int mode, int skip, HWND parent)
{
    if (skip)
        return 0;
    return cutterOptionsOnRecord(mode, parent);
}

// Packs the record's two option texts into one buffer, the first at byte 0 and the second at byte
// 256, runs the dialog on it and unpacks the result. The record's lists are passed by reference
// and so change in place.
int ASetup::cutterOptionsOnRecord(int mode, HWND parent)
{
    ACutterRec* cutter = GetCutterRec();
    if (!cutter)
        return 0;
    char texts[512] = {};
    std::memcpy(texts, cutter->cutterText2.c_str(), std::min<size_t>(cutter->cutterText2.str().size(), 255));
    std::memcpy(texts + 256, cutter->cutterText3.c_str(),
                std::min<size_t>(cutter->cutterText3.str().size(), 255));
    // Goes through the virtual overload, so a kind's own checks, such as the one-dialog flag,
    // apply here too. When that answers 1 because another dialog is open, the texts come back as
    // they went in.
    if (!DoDriverOptionsDLG(mode, texts, 0, cutter->cutterValue1, cutter->cutterValue1, cutter->cutterList1,
                            cutter->cutterList2, parent))
        return 0;
    cutter->cutterText2 = areaText(texts);
    cutter->cutterText3 = areaText(texts + 256);
    return 1;
}

int ACutterSetup::CheckDriverOptionsDLG(int)
{
    return cutterHasOptions();
}

// Answers from the definition when it can and loads the driver library only when that gives no
// options. No port is opened and the status is not touched.
int ASetup::cutterHasOptions()
{
    ACutterRec* cutter = GetCutterRec();
    if (!cutter)
        return 0;
    ACSMRec csm;
    if (!GetCSM(&csm, 0))
        return 0;
    // A single entry in list 1 or 2 leaves nothing to choose, while any entry in list 3 counts.
    // Sizes 2, 1, 0 answer 1 at once; sizes 1, 1, 0 leave the answer to the driver.
    if (csm.optionList1.GetSize() > 1 || csm.optionList2.GetSize() > 1 || csm.optionList3.GetSize() > 0)
        return 1;
    // Loaded from the drivers' folder, as every other use of the library.
    ACutterConnection link;
    if (!link.LoadLibrary(cutter->cutterText1))
        return 0;
    ACutterDriver* driver = link.HasObjectForm() ? link.Driver() : nullptr;
    return driver && driver->HasConfigDialog() ? 1 : 0;
}

int ACutterSetup::vextoSerialize(AArchive& ar)
{
    // The base part must come first in both directions, since the archive is read in the order it
    // was written.
    ASetup::vextoSerialize(ar);
    if (ar.IsStoring())
        ar << m_cutter;
    else
        ar >> m_cutter;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Engravers

AEngraveSetup::AEngraveSetup()
{
    std::lock_guard<std::mutex> lock(m_recordLock);
    m_common.setupType = ASetupCommonRec::kEngraver;
}

AEngraveSetup::AEngraveSetup(const ASetupCommonRec& record) : AEngraveSetup()
{
    adoptRecord(record);
    ACSMRec csm;
    if (!GetCSM(&csm, 1))
        return;
    // As a cutter, but without the option lists; with the engraver values and table.
    m_cutter.cutterText1 = csm.driverFileName;
    m_cutter.cutterValue1 = csm.cutterValue1;
    m_cutter.cutterValue2 = csm.cutterValue2;
    m_cutter.cutterValue3 = csm.cutterValue3;
    m_cutter.cutterText2 = secondEntry(csm.optionList1);
    m_cutter.cutterText3 = secondEntry(csm.optionList2);
    if ((csm.capabilityBits & 0x1FF000) == 0)
        m_cutter.cutterShort3 |= 0x20;
    m_cutter.cutterValue6 = csm.cutterValue6;
    m_cutter.cutterValue7 = csm.cutterValue7;
    m_engraveValue1 = csm.engraverValue1;
    m_engraveValue2 = csm.engraverValue2;
    // The table is optional in a definition; without one the setup's own stays at its default.
    if (csm.engraverEntries)
        m_table = *csm.engraverEntries;
}

AEngraveSetup::~AEngraveSetup() = default;

int AEngraveSetup::vextoSerialize(AArchive& ar)
{
    // Loading does not touch the engraver values or the table, so they stay as they were before
    // the call.
    ASetup::vextoSerialize(ar);
    if (ar.IsStoring())
        ar << m_cutter;
    else
        ar >> m_cutter;
    return 1;
}

int AEngraveSetup::DoDriverOptionsDLG(int, int skip, HWND)
{
    // Shows no dialog: the answer is 1 unless skip is set, and the record is unchanged.
    return skip == 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Printers

APrinterSetup::APrinterSetup()
{
    std::lock_guard<std::mutex> lock(m_recordLock);
    m_common.setupType = ASetupCommonRec::kPrinter;
}

APrinterSetup::APrinterSetup(const ASetupCommonRec& record) : APrinterSetup()
{
    adoptRecord(record);
    // Runs after the record is adopted, because the definition belongs to the device that record
    // names.
    BuildFromDefinition();
}

APrinterSetup::~APrinterSetup() = default;

int APrinterSetup::vextoSerialize(AArchive& ar)
{
    ASetup::vextoSerialize(ar);
    // The cutter record stands before the printer record, and both branches must keep that order
    // or stored tables could no longer be read.
    if (ar.IsStoring())
        ar << m_cutter << m_printer;
    else
        ar >> m_cutter >> m_printer;
    return 1;
}

ADocuPrinterSetup::ADocuPrinterSetup()
{
    std::lock_guard<std::mutex> lock(m_recordLock);
    m_common.setupType = ASetupCommonRec::kDocuPrinter;
}

// The printer setup from the record, then the document-printer record with its defaults.
ADocuPrinterSetup::ADocuPrinterSetup(const ASetupCommonRec& record) : APrinterSetup(record)
{
    // The printer constructor has already set its own type, and while it runs virtual calls still
    // reach the printer's versions. The document-printer type can therefore only be set here,
    // after the base part is complete.
    std::lock_guard<std::mutex> lock(m_recordLock);
    m_common.setupType = ASetupCommonRec::kDocuPrinter;
}

ADocuPrinterSetup::~ADocuPrinterSetup() = default;

int ADocuPrinterSetup::vextoSerialize(AArchive& ar)
{
    APrinterSetup::vextoSerialize(ar);
    if (ar.IsStoring())
        ar << m_docu;
    else
        ar >> m_docu;
    return 1;
}

// ---------------------------------------------------------------------------------------------

ASetup* vxCreateSetupOfType(int16_t type, const ASetupCommonRec* record)
{
    // Each case returns a new object that the caller owns.
    switch (type) {
    case ASetupCommonRec::kCutter:
        return record ? new ACutterSetup(*record) : new ACutterSetup();
    case ASetupCommonRec::kEngraver:
        return record ? new AEngraveSetup(*record) : new AEngraveSetup();
    case ASetupCommonRec::kPrinter:
    // Both types share one class. Without a record the setup starts with the plain printer type,
    // whichever of the two was asked for.
    case ASetupCommonRec::kPrinterCutter:
        return record ? new APrinterSetup(*record) : new APrinterSetup();
    case ASetupCommonRec::kDocuPrinter:
        return record ? new ADocuPrinterSetup(*record) : new ADocuPrinterSetup();
    default:
        // Callers must test for null before using the result, as a type outside the list makes no
        // object.
        return nullptr;
    }
}
