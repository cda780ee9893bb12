/*
 * Checks the setup database from three sides: its list of setups and their status, the binary
 * table it is stored in, and the job folders it watches. RecordingServices takes the place of the
 * surrounding program: its fields steer the answers the code gets, and it records saves,
 * broadcasts and files handed over. A file in a job folder passes two stages: CheckJobFolder (a
 * listing) or AddNotifiedFiles (named files) makes it pending, then CheckJobInFolder offers it as
 * a job, called directly or through the database's CheckStatus. Tests on watcher threads wait with
 * a time limit, since events arrive when the system delivers them.
 */
#include "SetupTestKit.h"
#include "linux/AClock.h"
#include "quellix/devices/ASetupDatabase.h"
#include "quellix/devices/ASetupKinds.h"
#include "quellix/records/QuellixProtocol.h"
#include "support/TempFolder.h"
#include "vxutil/AArchive.h"
#include "vxutil/AException.h"
#include "vxutil/AMemFile.h"
#include "win/WinPath.h"
#include "win/WinThread.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <typeinfo>

namespace
{

namespace fs = std::filesystem;
using vxtest::RecordingServices;
using vxtest::SentBroadcast;

// Builds the smallest record AddSetup accepts. The default port FILE: is one that setups can share
// without displacing each other, and the identifier 0 leaves it to the database to give one.
// Without a folder the setup has nothing to list or watch.
ASetupCommonRec record(const char* name, int16_t type,
                       const char* port = "FILE:", const AString& folder = AString())
{
    ASetupCommonRec r;
    r.setupName = name;
    r.setupType = type;
    r.portName = port;
    r.jobFolder = folder;
    r.setupID = 0;
    return r;
}

// Setups keep their folders as Windows paths, while the tests build them as paths of the host.
std::string win(const fs::path& host)
{
    return vxWinPath(host.string());
}

// Replaces the content of a file that is already there. The temporary stream closes at the end of
// the statement, so for a watcher each call is a complete write. The default text is not empty,
// because an empty file has cases of its own.
void touch(const fs::path& path, const std::string& text = "data")
{
    std::ofstream(path, std::ios::binary) << text;
}

// Returns the table as bytes. The inner block ends the archive's life while its memory file still
// exists; only then are the bytes taken out of the file.
std::vector<uint8_t> storeTable(ASetupDatabase& db)
{
    AMemFile file;
    {
        AArchive out(&file, AArchive::store);
        db.vextoSerialize(out);
        out.Flush();
    }
    return file.Detach();
}

// Reads a table into the database. An archive exception passes through to the caller, and the
// setups read before it stay in the database.
void loadTable(ASetupDatabase& db, const std::vector<uint8_t>& bytes)
{
    AMemFile file(bytes.data(), bytes.size());
    AArchive in(&file, AArchive::load);
    db.vextoSerialize(in);
}

// Appends a value in the machine's own byte order. Callers name the type, because it sets the
// field's width: put<int16_t>(bytes, 1) adds two bytes, while a plain 1 would be deduced as int
// and add four.
template <class T> void put(std::vector<uint8_t>& bytes, T value)
{
    uint8_t raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    bytes.insert(bytes.end(), raw, raw + sizeof(T));
}

// Gives a record's stored form by way of its own stream operator, so the hand-built tables below
// follow the record's layout without spelling it out.
template <class Record> std::vector<uint8_t> recordBytes(const Record& r)
{
    AMemFile file;
    {
        AArchive out(&file, AArchive::store);
        out << r;
        out.Flush();
    }
    return file.Detach();
}

// The databases are not handed the services object, yet their saves and broadcasts show up in it,
// so it has to exist first. As a member it is built before the test body and outlives the
// databases that are local there.
class SetupDatabaseTest : public ::testing::Test
{
  protected:
    RecordingServices services;
};

// ---------------------------------------------------------------------------------------------

TEST_F(SetupDatabaseTest, AddMakesTheKindOfTheTypeAndRefusesOtherTypes)
{
    struct Case {
        int16_t type;
        const char* kind;
    };
    // Types 2 and 19 give the same class and type 10 one of its own, so the type cannot be told
    // from the class alone. Types 3 and 0 have no class; adding them returns null and leaves the
    // count alone, which is why it ends at 5 for seven cases.
    const Case cases[] = {{1, typeid(ACutterSetup).name()},
                          {2, typeid(APrinterSetup).name()},
                          {4, typeid(AEngraveSetup).name()},
                          {10, typeid(ADocuPrinterSetup).name()},
                          {19, typeid(APrinterSetup).name()},
                          {3, nullptr},
                          {0, nullptr}};
    ASetupDatabase db;
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "setup " + std::to_string(n++);
        const ASetupCommonRec r = record(name.c_str(), c.type);
        ASetup* setup = db.AddSetup(&r);
        if (!c.kind) {
            EXPECT_EQ(setup, nullptr) << "type " << c.type;
            continue;
        }
        ASSERT_NE(setup, nullptr) << "type " << c.type;
        // typeid compares the exact class of the object, so a base or derived class in its place
        // would fail.
        EXPECT_STREQ(typeid(*setup).name(), c.kind) << "type " << c.type;
        EXPECT_EQ(setup->GetSetupType(), c.type);
        EXPECT_EQ(setup->GetSetupName(), name.c_str());
    }
    EXPECT_EQ(db.GetCount(), 5);
    EXPECT_EQ(db.GetNumberOfSetups(2), 3); // types 2, 10, 19 print
    EXPECT_EQ(db.GetNumberOfSetups(1), 2); // types 1, 19 cut
}

// AddSetup compares names without case and, on a match, returns the setup already there. The new
// record is ignored even though its type differs, and nothing is saved or broadcast. GetSetup
// compares with case, so a caller cannot use it to find out whether a name is still free.
TEST_F(SetupDatabaseTest, AddingATakenNameInAnyCaseReturnsTheSetupThere)
{
    ASetupDatabase db;
    const ASetupCommonRec first = record("Vinyl", 1);
    ASetup* setup = db.AddSetup(&first);
    ASSERT_NE(setup, nullptr);
    const int saves = services.saves;
    services.takeBroadcasts();
    const ASetupCommonRec again = record("VINYL", 2);
    EXPECT_EQ(db.AddSetup(&again), setup);
    EXPECT_EQ(db.GetCount(), 1);
    EXPECT_EQ(services.saves, saves);
    EXPECT_TRUE(services.takeBroadcasts().empty());
    // Lookup by name is exact.
    EXPECT_EQ(db.GetSetup("Vinyl"), setup);
    EXPECT_EQ(db.GetSetup("VINYL"), nullptr);
}

TEST_F(SetupDatabaseTest, IdsCountFrom101AndFreedIdsComeBack)
{
    ASetupDatabase db;
    const ASetupCommonRec a = record("A", 1), b = record("B", 1), c = record("C", 1);
    ASetup* sa = db.AddSetup(&a);
    ASetup* sb = db.AddSetup(&b);
    ASSERT_TRUE(sa && sb);
    EXPECT_EQ(sa->GetSetupID(), 101);
    EXPECT_EQ(sb->GetSetupID(), 102);
    // The cast picks the lookup by identifier over the one by name.
    EXPECT_EQ(db.GetSetup(static_cast<unsigned short>(102)), sb);
    EXPECT_EQ(db.DeleteSetup("A"), 1);
    ASetup* sc = db.AddSetup(&c);
    ASSERT_NE(sc, nullptr);
    // The lowest free identifier is given out: deleting A released 101, so C gets it although 102
    // is in use. An identifier held for long may therefore come to mean another setup.
    EXPECT_EQ(sc->GetSetupID(), 101);
    // Ring order: new setups go to the end.
    const std::vector<ASetup*> ring = db.GetSetups();
    ASSERT_EQ(ring.size(), 2u);
    EXPECT_EQ(ring[0], sb);
    EXPECT_EQ(ring[1], sc);
    EXPECT_EQ(db.GetSetupHead(), sb);
}

TEST_F(SetupDatabaseTest, BusySetupIsDeletedByTheCheckAfterItsOutputEndsWithOneBroadcastAndWatchersKept)
{
    vxtest::TempFolder folder("setup-busy");
    services.flags = ASetupDatabase::kServiceWatchFolders;
    ASetupDatabase db;
    const ASetupCommonRec a = record("Busy", 1, "FILE:", win(folder.path()));
    const ASetupCommonRec b = record("Other", 1);
    ASetup* busy = db.AddSetup(&a);
    ASSERT_NE(db.AddSetup(&b), nullptr);
    ASSERT_EQ(db.GetWatcherCount(), 1);
    // setRawStatus replaces the whole status word, which lets the test claim a running output
    // without one. Active is 1 and busy is 2, so the status is 3.
    busy->setRawStatus(ASetup::kBusy | ASetup::kActive);
    services.takeBroadcasts();

    // The result 0 means "not deleted now", not "refused": the setup gets the pending bit, 0x40,
    // and the single broadcast carries 3 + 64 = 67.
    EXPECT_EQ(db.DeleteSetup("Busy"), 0);
    EXPECT_EQ(busy->GetSetupStatus(), 3 | ASetup::kDeletePending);
    EXPECT_EQ(services.takeBroadcasts(),
              (std::vector<SentBroadcast>{{13, busy->GetSetupID(), 3 | 0x40u, 0}}));
    EXPECT_EQ(db.GetWatcherCount(), 1) << "the other hot folders stay watched";
    // A second request while pending changes nothing.
    EXPECT_EQ(db.DeleteSetup("Busy"), 0);

    // While the output runs, the periodic checks keep it and say nothing more.
    db.CheckStatus();
    db.CheckStatus();
    EXPECT_TRUE(services.takeBroadcasts().empty());
    EXPECT_EQ(db.GetCount(), 2);
    EXPECT_EQ(db.GetWatcherCount(), 1);

    // Output ended: the next check removes it.
    busy->setRawStatus(ASetup::kActive | ASetup::kDeletePending);
    const int saves = services.saves;
    db.CheckStatus();
    EXPECT_EQ(db.GetCount(), 1);
    EXPECT_EQ(db.GetSetup("Busy"), nullptr);
    EXPECT_GT(services.saves, saves);
    EXPECT_EQ(db.GetWatcherCount(), 1);
    EXPECT_EQ(db.GetCurrentCheckId(), 0);
}

TEST_F(SetupDatabaseTest, PortArbitration)
{
    // One row is one contest for a port: the status of the other setup, whether force is given,
    // and what both must hold afterwards. Status 1 is active, 2 busy, 4 in use by the host and 16
    // inactive, so 3 is active and busy.
    struct Case {
        const char* what;
        const char* port;
        int otherStatus;
        int force;
        int result;
        int otherAfter;
        int mineAfter;
        bool sameDevice; // SCSI codes / FTP address equal
    };
    // Without force an active holder keeps the port. Force displaces a holder that is active or in
    // use by the host, but not a busy one. SCSI and FTP ports conflict only when both setups name
    // the same device, and FILE: never conflicts. A setup without a port cannot be activated at
    // all.
    const Case cases[] = {
        {"shared port, other active, no force", "LPT1:", 1, 0, 0, 1, 16, false},
        {"shared port, other active, force", "LPT1:", 1, 1, 1, 16, 1, false},
        {"shared port, other in use by the host, force", "LPT1:", 4, 1, 1, 16, 1, false},
        {"shared port, other busy", "LPT1:", 3, 1, 0, 3, 16, false},
        {"shared port, other inactive", "LPT1:", 16, 0, 1, 16, 1, false},
        {"FILE: always", "FILE:", 1, 0, 1, 1, 1, false},
        {"SCSI same address", "SCSI", 1, 0, 0, 1, 16, true},
        {"SCSI other address", "SCSI", 1, 0, 1, 1, 1, false},
        {"FTP same address", "FTP", 1, 0, 0, 1, 16, true},
        {"FTP other address", "FTP", 1, 0, 1, 1, 1, false},
        {"no port", "", 16, 0, 0, 16, 16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASetupDatabase db;
        ASetupCommonRec first = record("First", 1, c.port);
        ASetupCommonRec second = record("Second", 1, c.port);
        // The SCSI rows depend on the device code and the FTP rows on the address text. Both are
        // set in every row, so one flag decides whether the two setups mean the same device.
        first.deviceCode1 = 1;
        second.deviceCode1 = c.sameDevice ? 1 : 2;
        std::strcpy(first.fixedText3, "10.0.0.1");
        std::strcpy(second.fixedText3, c.sameDevice ? "10.0.0.1" : "10.0.0.2");
        ASetup* other = db.AddSetup(&first);
        ASetup* mine = db.AddSetup(&second);
        ASSERT_TRUE(other && mine);
        // Set after both setups are added, because adding gives them a status of its own.
        other->setRawStatus(c.otherStatus);
        mine->setRawStatus(16);
        const int saves = services.saves;
        EXPECT_EQ(db.SetActiveSetup("Second", c.force), c.result);
        EXPECT_EQ(other->GetSetupStatus(), c.otherAfter);
        EXPECT_EQ(mine->GetSetupStatus(), c.mineAfter);
        // The FILE: row is left out, so this test says nothing about whether activating such a
        // setup is saved.
        if (c.result == 1 && std::strcmp(c.port, "FILE:") != 0) {
            EXPECT_GT(services.saves, saves) << "an activation is saved";
        }
    }
    ASetupDatabase db;
    EXPECT_EQ(db.SetActiveSetup("nobody", 1), 0);
    EXPECT_EQ(db.DisableActiveSetup("nobody"), 0);
}

TEST_F(SetupDatabaseTest, DisableLeavesABusySetupAndChoiceMovesTheChosenBit)
{
    ASetupDatabase db;
    const ASetupCommonRec a = record("A", 1), b = record("B", 1);
    ASetup* sa = db.AddSetup(&a);
    ASetup* sb = db.AddSetup(&b);
    sa->setRawStatus(3);
    // A busy setup cannot be disabled and its status stays as it was; an idle one goes to 16.
    EXPECT_EQ(db.DisableActiveSetup("A"), 0);
    EXPECT_EQ(sa->GetSetupStatus(), 3);
    EXPECT_EQ(db.DisableActiveSetup("B"), 1);
    EXPECT_EQ(sb->GetSetupStatus(), 16);
    services.takeBroadcasts();
    // Names are compared without case here too. Choosing adds 8 to the status, 16 + 8 = 24, and
    // choosing another setup takes the bit away from the first, so one setup at a time is chosen.
    EXPECT_EQ(db.SetupChose("b"), 1);
    EXPECT_EQ(sb->GetSetupStatus(), 16 | 8);
    EXPECT_EQ(services.takeBroadcasts(), (std::vector<SentBroadcast>{{13, sb->GetSetupID(), 24, 0}}));
    EXPECT_EQ(db.SetupChose("A"), 1);
    EXPECT_EQ(sb->GetSetupStatus(), 16);
    EXPECT_EQ(sa->GetSetupStatus(), 3 | 8);
}

TEST_F(SetupDatabaseTest, StatusChangesKeepChosenAndPendingAndDeferredOnesGoToClients)
{
    // A setup outside a database, so its broadcasts carry the identifier 0.
    ACutterSetup setup;
    setup.setRawStatus(16 | 8);
    setup.SetSetupStatus(16 | 8, 1);
    EXPECT_TRUE(services.takeBroadcasts().empty()) << "no change, no broadcast";
    // The second argument decides when the change is told: 1 sends the broadcast at once, 0 keeps
    // it for the next CheckBroadMsg. The chosen bit survives a new status, so setting 1 on 24
    // gives 1 + 8 = 9.
    setup.SetSetupStatus(1, 0);
    EXPECT_EQ(setup.GetSetupStatus(), 9);
    EXPECT_TRUE(services.takeBroadcasts().empty()) << "deferred";
    // A deferred broadcast goes out once, with 1 in its last field where an immediate one has 0.
    // The second call finds nothing left to send.
    setup.CheckBroadMsg();
    EXPECT_EQ(services.takeBroadcasts(), (std::vector<SentBroadcast>{{13, 0, 9, 1}}));
    setup.CheckBroadMsg();
    EXPECT_TRUE(services.takeBroadcasts().empty());
    setup.SetSetupStatus(2, 1);
    EXPECT_EQ(services.takeBroadcasts(), (std::vector<SentBroadcast>{{13, 0, 10, 0}}));
    setup.SetErrorNumber(-7);
    // Kind 6 sends the stored error number, -7 here, as its value. Kind 5 is not passed on.
    setup.SetBroadStatus(6, 0, 0);
    setup.CheckBroadMsg();
    EXPECT_EQ(services.takeBroadcasts(), (std::vector<SentBroadcast>{{6, 0, static_cast<uint32_t>(-7), 1}}));
    setup.SetBroadStatus(5, 1, 0);
    setup.CheckBroadMsg();
    EXPECT_TRUE(services.takeBroadcasts().empty()) << "other kinds are dropped";
}

TEST_F(SetupDatabaseTest, LookupsOnOtherThreadsWhileTheHostAddsAndDeletes)
{
    ASetupDatabase db;
    std::atomic<bool> stop{false};
    std::atomic<int> found{0};
    // Searches the list by name and by identifier while the main thread changes it. The pointers
    // found are tested for null but not followed, because the setup may be deleted the moment the
    // call returns. 104 belongs to "s3" in each round: all setups are gone before a round starts,
    // so identifiers count from 101 again.
    std::thread reader([&] {
        while (!stop.load()) {
            if (db.GetSetup("s3") || db.GetSetup(static_cast<unsigned short>(104)))
                ++found;
            db.GetNumberOfSetups(1);
            db.GetNumberOfJobs("s5", -1);
        }
    });
    for (int round = 0; round < 30; ++round) {
        for (int i = 0; i < 10; ++i) {
            const std::string name = "s" + std::to_string(i);
            const ASetupCommonRec r = record(name.c_str(), 1);
            db.AddSetup(&r);
        }
        for (int i = 0; i < 10; ++i)
            db.DeleteSetup(("s" + std::to_string(i)).c_str());
    }
    stop.store(true);
    reader.join();
    EXPECT_EQ(db.GetCount(), 0);
    EXPECT_EQ(db.GetSetupHead(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// The setup table

TEST_F(SetupDatabaseTest, TableKeepsKeptSetupsInOrderWithBusyBitsDropped)
{
    ASetupDatabase db;
    ASetupCommonRec cutter = record("Cutter", 1);
    ASetupCommonRec printer = record("Printer", 2);
    printer.modelName = "Model X";
    ASetupCommonRec transient = record("Transient", 4);
    // This state marks a setup that is not kept, so five of the six setups reach the table.
    transient.setupState = 1;
    ASetupCommonRec docu = record("Docu", 10);
    ASetupCommonRec engraver = record("Engraver", 4);
    ASetupCommonRec pc = record("PrintCut", 19);
    for (ASetupCommonRec* r : {&cutter, &printer, &transient, &docu, &engraver, &pc})
        ASSERT_NE(db.AddSetup(r), nullptr);
    // Sets up the rule for stored status: the busy bit is dropped and the rest kept, and busy
    // alone becomes active. So 2 and 3 both come back as 1, 16 stays, and 16 + 8 + 2 = 26 comes
    // back as 24.
    db.GetSetup("Cutter")->setRawStatus(2);
    db.GetSetup("Printer")->setRawStatus(3);
    db.GetSetup("Docu")->setRawStatus(16);
    db.GetSetup("Engraver")->setRawStatus(16 | 8 | 2);
    static_cast<APrinterSetup*>(db.GetSetup("Printer"))->GetPrinterRec().printerText1 = "driver.so";
    const std::vector<uint8_t> bytes = storeTable(db);
    // Version 1, one printer with a model, five kept setups.
    ASSERT_GE(bytes.size(), 10u);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 0);
    int32_t printers = 0, stored = 0;
    // The header is a 16-bit version followed by two 32-bit counts at offsets 2 and 6. The counts
    // are copied out because those offsets need not be aligned for a 32-bit read. The first counts
    // printers with a model name, so it is 1 although three setups print.
    std::memcpy(&printers, &bytes[2], 4);
    std::memcpy(&stored, &bytes[6], 4);
    EXPECT_EQ(printers, 1);
    EXPECT_EQ(stored, 5);

    ASetupDatabase back;
    loadTable(back, bytes);
    const std::vector<ASetup*> ring = back.GetSetups();
    ASSERT_EQ(ring.size(), 5u);
    const char* names[] = {"Cutter", "Printer", "Docu", "Engraver", "PrintCut"};
    const int status[] = {1, 1, 16, 16 | 8, 1};
    const int16_t types[] = {1, 2, 10, 4, 19};
    for (size_t i = 0; i < ring.size(); ++i) {
        EXPECT_EQ(ring[i]->GetSetupName(), names[i]);
        EXPECT_EQ(ring[i]->GetSetupStatus(), status[i]) << names[i];
        EXPECT_EQ(ring[i]->GetSetupType(), types[i]);
        // Identifiers travel with the table and are not given out anew, so whatever refers to a
        // setup by its identifier still finds it after loading.
        EXPECT_EQ(ring[i]->GetSetupID(), db.GetSetup(names[i])->GetSetupID());
    }
    EXPECT_EQ(static_cast<APrinterSetup*>(ring[1])->GetPrinterRec().printerText1, "driver.so");
    EXPECT_NE(dynamic_cast<ADocuPrinterSetup*>(ring[2]), nullptr);
    EXPECT_EQ(back.GetSetup("Transient"), nullptr);
    // What was read is stored and read again unchanged.
    const std::vector<uint8_t> again = storeTable(back);
    ASetupDatabase third;
    loadTable(third, again);
    EXPECT_EQ(storeTable(third), again);
}

TEST_F(SetupDatabaseTest, HandBuiltTableDecodes)
{
    // Spells out the layout of a table with one setup: version, number of printers with a model,
    // number of setups, then for each setup its type, its status, the common record and the record
    // of its kind. Anyone who changes the stored form will see this test fail even if storing and
    // reading still agree with each other.
    ASetupCommonRec common = record("Hand", 1, "COM2:");
    common.setupID = 140;
    ACutterRec cutter;
    cutter.cutterText1 = "plotter.drv";
    std::vector<uint8_t> bytes;
    put<int16_t>(bytes, 1);
    put<int32_t>(bytes, 0);
    put<int32_t>(bytes, 1);
    put<int16_t>(bytes, 1); // type
    put<int32_t>(bytes, 2); // status: busy alone becomes active
    for (uint8_t b : recordBytes(common))
        bytes.push_back(b);
    for (uint8_t b : recordBytes(cutter))
        bytes.push_back(b);
    ASetupDatabase db;
    loadTable(db, bytes);
    ASSERT_EQ(db.GetCount(), 1);
    ASetup* s = db.GetSetupHead();
    EXPECT_EQ(s->GetSetupName(), "Hand");
    // The identifier from the table is kept even though the database would have given 101 to a new
    // setup.
    EXPECT_EQ(s->GetSetupID(), 140);
    EXPECT_EQ(s->GetSetupStatus(), 1);
    EXPECT_EQ(s->GetSetupPortName(), "COM2:");
    ASSERT_NE(s->GetCutterRec(), nullptr);
    EXPECT_EQ(s->GetCutterRec()->cutterText1, "plotter.drv");
}

// A setup is stored under its kind's own type: a record change that names another kind's type
// is refused, and a table whose record names another type is read as the kind its table entry
// names and stored under that kind's type. The setups after it are not lost.
TEST_F(SetupDatabaseTest, ASetupIsStoredUnderItsKindsTypeWhateverItsRecordSays)
{
    ASetupDatabase db;
    const ASetupCommonRec c = record("Cutter", 1);
    const ASetupCommonRec p = record("Printer", 2);
    const ASetupCommonRec after = record("After", 4);
    for (const ASetupCommonRec* r : {&c, &p, &after})
        ASSERT_NE(db.AddSetup(r), nullptr);
    ASetup* cutter = db.GetSetup("Cutter");
    // The change is taken whole or not at all: the record names a type of another kind, so the new
    // port in it is refused as well.
    ASetupCommonRec changed = cutter->GetCommonRec();
    changed.setupType = 2;
    changed.portName = "COM3:";
    cutter->SetCommonRec(changed);
    EXPECT_EQ(cutter->GetSetupType(), 1) << "a cutter does not become a printer";
    EXPECT_EQ(cutter->GetSetupPortName(), "FILE:") << "the refused change leaves the record as it was";
    // A printer may become a printer that also cuts, and back: the kind is the same.
    ASetup* printer = db.GetSetup("Printer");
    ASetupCommonRec printCut = printer->GetCommonRec();
    // Types 2 and 19 share a kind, so this change is accepted. Type 10 belongs to another kind, so
    // the next one is refused and the type stays 19.
    printCut.setupType = 19;
    printer->SetCommonRec(printCut);
    EXPECT_EQ(printer->GetSetupType(), 19);
    printCut.setupType = 10;
    printer->SetCommonRec(printCut);
    EXPECT_EQ(printer->GetSetupType(), 19);

    ASetupDatabase back;
    ASSERT_NO_THROW(loadTable(back, storeTable(db)));
    ASSERT_EQ(back.GetCount(), 3);
    EXPECT_NE(dynamic_cast<ACutterSetup*>(back.GetSetup("Cutter")), nullptr);
    EXPECT_EQ(back.GetSetup("Printer")->GetSetupType(), 19);
    EXPECT_NE(dynamic_cast<AEngraveSetup*>(back.GetSetup("After")), nullptr);

    // A hand-built table: entry type 1 (a cutter's layout) with a record that says 2.
    ASetupCommonRec common = record("Odd", 2);
    // The entry's type decides which kind of record follows. If the reader went by the 2 inside
    // the common record, it would expect a printer's layout, take the wrong number of bytes and
    // start the second setup at the wrong place.
    std::vector<uint8_t> bytes;
    put<int16_t>(bytes, 1);
    put<int32_t>(bytes, 0);
    put<int32_t>(bytes, 2);
    put<int16_t>(bytes, 1);
    put<int32_t>(bytes, 1);
    for (uint8_t b : recordBytes(common))
        bytes.push_back(b);
    for (uint8_t b : recordBytes(ACutterRec()))
        bytes.push_back(b);
    put<int16_t>(bytes, 4);
    put<int32_t>(bytes, 1);
    for (uint8_t b : recordBytes(record("Tail", 4)))
        bytes.push_back(b);
    // An engraver's entry is followed by the same record type as a cutter's.
    for (uint8_t b : recordBytes(ACutterRec()))
        bytes.push_back(b);
    ASetupDatabase odd;
    loadTable(odd, bytes);
    ASSERT_EQ(odd.GetCount(), 2);
    ASSERT_NE(dynamic_cast<ACutterSetup*>(odd.GetSetup("Odd")), nullptr);
    EXPECT_EQ(odd.GetSetup("Odd")->GetSetupType(), 1);
    // Stores and reads once more, because the repaired type must be what is written: otherwise the
    // mismatch would come back with every table.
    ASetupDatabase oddAgain;
    ASSERT_NO_THROW(loadTable(oddAgain, storeTable(odd)));
    EXPECT_EQ(oddAgain.GetCount(), 2);
    EXPECT_NE(dynamic_cast<ACutterSetup*>(oddAgain.GetSetup("Odd")), nullptr);
}

// The common record's fixed texts are raw blocks: what follows a text's terminator is read and
// stored again byte for byte.
TEST_F(SetupDatabaseTest, FixedTextsOfASetupComeBackByteForByte)
{
    ASetupCommonRec common = record("Raw", 1);
    // 22 bytes cover the text "abc", its terminator, the 17 characters behind it and the literal's
    // own terminator. A copy that treated the field as a string would stop after the first four.
    std::memcpy(common.fixedText1, "abc\0tail of block one", 22);
    common.fixedText1[207] = 'z';
    std::memcpy(common.fixedText2, "x\0yz", 4);
    std::memcpy(common.fixedText3, "10.0.0.1\0\x7f\x7f", 11);
    std::vector<uint8_t> bytes;
    put<int16_t>(bytes, 1);
    put<int32_t>(bytes, 0);
    put<int32_t>(bytes, 1);
    put<int16_t>(bytes, 1);
    // Active without busy is a status that reading leaves alone, so the whole table can be
    // compared byte for byte at the end.
    put<int32_t>(bytes, 1);
    for (uint8_t b : recordBytes(common))
        bytes.push_back(b);
    for (uint8_t b : recordBytes(ACutterRec()))
        bytes.push_back(b);
    ASetupDatabase db;
    loadTable(db, bytes);
    ASSERT_EQ(db.GetCount(), 1);
    EXPECT_EQ(storeTable(db), bytes);
}

TEST_F(SetupDatabaseTest, UnknownTypeStopsTheReadingKeepingTheSetupsBeforeIt)
{
    ASetupDatabase source;
    const ASetupCommonRec a = record("Kept", 1);
    source.AddSetup(&a);
    std::vector<uint8_t> bytes = storeTable(source);
    // Raises the number of setups in the header from 1 to 3, then adds an entry of type 7. The
    // reader takes the first setup, meets a type it has no layout for and cannot know where the
    // next entry starts, so it has to stop there.
    int32_t stored = 3;
    std::memcpy(&bytes[6], &stored, 4);
    put<int16_t>(bytes, 7);
    put<int32_t>(bytes, 1);
    ASetupDatabase db;
    // Caught by hand rather than with EXPECT_THROW, because the cause is checked as well.
    try {
        loadTable(db, bytes);
        FAIL() << "an unknown type must fail the table";
    } catch (const AArchiveException& e) {
        EXPECT_EQ(e.m_cause, AArchiveException::badSchema);
    }
    ASSERT_EQ(db.GetCount(), 1);
    EXPECT_EQ(db.GetSetupHead()->GetSetupName(), "Kept");

    // A table cut short inside a setup keeps the ones read whole and does not make a half one.
    std::vector<uint8_t> twoSetups;
    {
        ASetupDatabase two;
        const ASetupCommonRec b = record("Second", 2);
        two.AddSetup(&a);
        two.AddSetup(&b);
        twoSetups = storeTable(two);
    }
    // The missing 20 bytes belong to the second setup, so reading it runs into the end of the
    // data. The setup under construction must be dropped, and the one before it stays.
    twoSetups.resize(twoSetups.size() - 20);
    ASetupDatabase cut;
    EXPECT_THROW(loadTable(cut, twoSetups), AArchiveException);
    EXPECT_EQ(cut.GetCount(), 1);
}

// ---------------------------------------------------------------------------------------------
// Job folders

TEST_F(SetupDatabaseTest, CreateJobFolderMakesEveryAncestorOnlyWithItsServiceBit)
{
    vxtest::TempFolder root("setup-create");
    ASetupDatabase db;
    const std::string target = win(root.path() / "Jobs" / "Cutter" / "In");
    // Without the service bit the call reports 1 and makes nothing, so a result of 1 does not
    // prove that the folder exists. A path without any backslash is refused with 0.
    EXPECT_EQ(db.CreateJobFolder(target.c_str()), 1);
    EXPECT_FALSE(fs::exists(root.path() / "Jobs"));
    services.flags = ASetupDatabase::kServiceCreateFolders;
    EXPECT_EQ(db.CreateJobFolder(target.c_str()), 1);
    EXPECT_TRUE(fs::is_directory(root.path() / "Jobs" / "Cutter" / "In"));
    EXPECT_EQ(db.CreateJobFolder("NoBackslash"), 0);
}

TEST_F(SetupDatabaseTest, RemoveJobFolderKeepsSharedFoldersAndFoldersOutsideTheJobFolder)
{
    // Removing a setup's folder deletes its files too and then goes up, removing parents that are
    // left empty. It stops at the job folder, which the services name, and touches nothing outside
    // it. The result tells whether the setup was found, so it is 1 even where the folder had to
    // stay.
    vxtest::TempFolder root("setup-remove");
    const fs::path jobs = root.path() / "Jobs";
    fs::create_directories(jobs / "Cutter" / "In");
    fs::create_directories(jobs / "Cutter" / "Other");
    fs::create_directories(jobs / "Shared");
    fs::create_directories(jobs / "Deep" / "Er");
    fs::create_directories(root.path() / "Elsewhere");
    for (const fs::path& f : {jobs / "Cutter" / "In" / "a.plt", jobs / "Shared" / "b.plt",
                              jobs / "Deep" / "Er" / "c.plt", root.path() / "Elsewhere" / "d.plt"})
        touch(f);
    services.jobRoot = win(jobs).c_str();
    ASetupDatabase db;
    const ASetupCommonRec in = record("In", 1, "FILE:", win(jobs / "Cutter" / "In"));
    const ASetupCommonRec other = record("Other", 1, "FILE:", win(jobs / "Cutter" / "Other"));
    const ASetupCommonRec s1 = record("S1", 1, "FILE:", win(jobs / "Shared"));
    // The same folder written with a trailing backslash: the comparison must see through the
    // spelling, or the files of S2 would be deleted along with S1.
    const ASetupCommonRec s2 = record("S2", 1, "FILE:", win(jobs / "Shared") + "\\");
    const ASetupCommonRec deep = record("Deep", 1, "FILE:", win(jobs / "Deep" / "Er"));
    const ASetupCommonRec away = record("Away", 1, "FILE:", win(root.path() / "Elsewhere"));
    for (const ASetupCommonRec* r : {&in, &other, &s1, &s2, &deep, &away})
        ASSERT_NE(db.AddSetup(r), nullptr);

    EXPECT_EQ(db.RemoveJobFolder("In"), 1);
    EXPECT_FALSE(fs::exists(jobs / "Cutter" / "In"));
    EXPECT_TRUE(fs::exists(jobs / "Cutter" / "Other")) << "a sibling keeps its parent";

    EXPECT_EQ(db.RemoveJobFolder("S1"), 1);
    EXPECT_TRUE(fs::exists(jobs / "Shared" / "b.plt")) << "another setup uses the folder";

    // Er is the only entry in Deep, so both disappear. Cutter stayed above because it still held
    // Other.
    EXPECT_EQ(db.RemoveJobFolder("Deep"), 1);
    EXPECT_FALSE(fs::exists(jobs / "Deep"));
    EXPECT_TRUE(fs::is_directory(jobs)) << "the job folder itself stays";

    EXPECT_EQ(db.RemoveJobFolder("Away"), 1);
    EXPECT_TRUE(fs::exists(root.path() / "Elsewhere" / "d.plt")) << "a folder outside the job folder stays";

    EXPECT_EQ(db.RemoveJobFolder("nobody"), 0);
}

// ---------------------------------------------------------------------------------------------
// Hot folders

class HotFolderTest : public SetupDatabaseTest
{
  protected:
    // The setup is built here and not as a plain member, since it needs the folder's path in its
    // record first.
    void SetUp() override
    {
        common = record("Hot", 1, "FILE:", win(folder.path()));
        setup = std::make_unique<ACutterSetup>(common);
    }
    // Turns the pending Windows paths back into host paths and returns the file names in the order
    // the setup holds them.
    std::vector<std::string> pendingNames() const
    {
        std::vector<std::string> names;
        for (const AString& p : setup->GetPendingFiles())
            names.push_back(fs::path(vxHostPath(p.str())).filename().string());
        return names;
    }
    vxtest::TempFolder folder{"hot-folder"};
    ASetupCommonRec common;
    std::unique_ptr<ACutterSetup> setup;
};

TEST_F(HotFolderTest, AcceptedNamesBecomePendingOnce)
{
    for (const char* name : {"report", "notes.txt", "a.ps", "b.TMP", "c.Eps", "d.prn", "e.job", "f.jpg",
                             "g.prt", "h.plt", "i.tif", "j.pdf", "k.wjb", "l.doc"})
        touch(folder.path() / name);
    fs::create_directories(folder.path() / "sub.ps");
    EXPECT_EQ(setup->CheckJobFolder(), 1);
    // The second listing finds the same files and must add none of them again.
    EXPECT_EQ(setup->CheckJobFolder(), 1);
    // Twelve of the fourteen files are taken: those with a known extension in any case, and
    // "report", which has none. The .txt and .doc files are left out, and so is the folder named
    // like a print file.
    const std::vector<std::string> want = {"a.ps",  "b.TMP", "c.Eps", "d.prn", "e.job", "f.jpg",
                                           "g.prt", "h.plt", "i.tif", "j.pdf", "k.wjb", "report"};
    std::vector<std::string> got = pendingNames();
    // The system lists a folder in no fixed order, so the names are sorted before they are
    // compared.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(setup->IsScanBusy(), 0);
}

TEST_F(HotFolderTest, AnEngraversHotFolderTakesEngraveFiles)
{
    // ".eng" names an engrave file: an engraver's hot folder takes it (in any case), a cutter's
    // and a printer's do not.
    touch(folder.path() / "a.eng");
    touch(folder.path() / "b.ENG");
    touch(folder.path() / "c.plt");
    const auto pendingOf = [](ASetup& s) {
        std::vector<std::string> names;
        for (const AString& p : s.GetPendingFiles())
            names.push_back(fs::path(vxHostPath(p.str())).filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    // Three setups share the folder here. Each keeps its own pending list, so one setup taking a
    // file does not hide it from the others.
    AEngraveSetup engraver(record("Engraver", ASetupCommonRec::kEngraver, "FILE:", win(folder.path())));
    EXPECT_EQ(engraver.CheckJobFolder(), 1);
    EXPECT_EQ(pendingOf(engraver), (std::vector<std::string>{"a.eng", "b.ENG", "c.plt"}));
    APrinterSetup printer(record("Printer", ASetupCommonRec::kPrinter, "FILE:", win(folder.path())));
    EXPECT_EQ(printer.CheckJobFolder(), 1);
    EXPECT_EQ(pendingOf(printer), std::vector<std::string>{"c.plt"});
    EXPECT_EQ(setup->CheckJobFolder(), 1);
    EXPECT_EQ(pendingNames(), std::vector<std::string>{"c.plt"}) << "the cutter";
}

TEST_F(HotFolderTest, SecondStageHandsFilesOverAndScansTmpFiles)
{
    touch(folder.path() / "a.ps");
    touch(folder.path() / "b.tmp");
    // With this answer the scan succeeds, so the .tmp file becomes a job and carries the settings
    // found in it. The .ps file is handed over without a scan, which the single entry in `scanned`
    // confirms.
    services.scanResult = 1;
    setup->CheckJobFolder();
    setup->CheckJobInFolder();
    ASSERT_EQ(services.added.size(), 2u);
    EXPECT_NE(services.added[0].find("a.ps"), std::string::npos);
    EXPECT_EQ(services.added[0].find("|settings"), std::string::npos) << "no scan, no settings";
    EXPECT_NE(services.added[1].find("b.tmp|settings"), std::string::npos);
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // entry begins with the setup's name.
    EXPECT_EQ(services.added[1].rfind("Hot|", 0), 0u);
    ASSERT_EQ(services.scanned.size(), 1u);
    EXPECT_TRUE(setup->GetPendingFiles().empty());
}

TEST_F(HotFolderTest, EmptyClaimedAndVanishedFilesLeaveWithoutAJob)
{
    // Four ways for a pending file to end without a job: an empty .tmp that its scan rejects, a
    // file that is claimed already, and two that vanish between the stages. Each must also leave
    // the pending list, or every later check would try it again.
    touch(folder.path() / "empty.tmp", "");
    touch(folder.path() / "claimed.plt");
    touch(folder.path() / "gone1.plt");
    touch(folder.path() / "gone2.plt");
    setup->CheckJobFolder();
    fs::remove(folder.path() / "gone1.plt");
    fs::remove(folder.path() / "gone2.plt");
    services.scanResult = 10;
    services.claimed = "claimed.plt";
    setup->CheckJobInFolder();
    EXPECT_TRUE(services.added.empty());
    EXPECT_TRUE(setup->GetPendingFiles().empty());
}

TEST_F(HotFolderTest, NamedFilesArePreparedWhenNamedAndHandedOverWithIt)
{
    services.prepare = true;
    touch(folder.path() / "a.prn");
    touch(folder.path() / "b.tmp");
    touch(folder.path() / "c.prn");
    touch(folder.path() / "d.doc");
    setup->CheckJobFolder(); // listed: not prepared
    // Naming a file prepares it at once, before the second stage runs. c.prn was only listed, so
    // it is handed over without preparation; b.tmp has to go through the scan first, and d.doc is
    // not taken at all. That gives three jobs and one prepared file.
    setup->AddNotifiedFiles({"a.prn", "b.tmp", "d.doc"});
    // Named, except the print file the scan renames and the file of another extension.
    ASSERT_EQ(services.preparedPaths.size(), 1u);
    EXPECT_NE(services.preparedPaths[0].find("a.prn"), std::string::npos);
    setup->CheckJobInFolder();
    ASSERT_EQ(services.added.size(), 3u);
    EXPECT_EQ(services.handedPrepared, services.preparedPaths) << "only the prepared file comes with it";
    EXPECT_TRUE(setup->GetPendingFiles().empty());
}

TEST_F(HotFolderTest, AFileHeldByItsWriterStaysPendingUntilReleased)
{
    const fs::path file = folder.path() / "big.plt";
    touch(file);
    const int fd = ::open(file.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // An exclusive lock stands for a writer still at work. Such a lock is advisory and stops
    // nobody by itself, so the second stage has to ask for it. Two passes in a row must leave the
    // file pending without dropping it.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    setup->CheckJobFolder();
    setup->CheckJobInFolder();
    setup->CheckJobInFolder();
    EXPECT_TRUE(services.added.empty());
    EXPECT_EQ(pendingNames(), std::vector<std::string>{"big.plt"});
    ::close(fd);
    setup->CheckJobInFolder();
    EXPECT_EQ(services.added.size(), 1u);
    EXPECT_TRUE(setup->GetPendingFiles().empty());
}

TEST_F(HotFolderTest, WithoutAJobDatabaseAdmittedFilesStayPending)
{
    touch(folder.path() / "wait.plt");
    // The job database takes nothing, so the file is offered and has to stay pending. The second
    // listing must then not add it twice.
    services.takeJobs = 0;
    setup->CheckJobFolder();
    setup->CheckJobInFolder();
    setup->CheckJobFolder();
    EXPECT_EQ(pendingNames(), std::vector<std::string>{"wait.plt"});
}

TEST_F(HotFolderTest, ConcurrentScansAdmitEachFileOnce)
{
    constexpr int kFiles = 40;
    // Each file is deleted once it is handed over, so a later listing cannot find it again. Any
    // name that still appears twice was therefore admitted twice by the two threads.
    services.removeOnAdd = true;
    std::atomic<bool> stop{false};
    std::atomic<bool> resting{false};
    // The watcher lists the folder back to back while the files come; afterwards it rests a
    // moment between listings, as a real watcher waits for events. Listing without a break it
    // would hold the scan flag nearly all the time, and on a slow or loaded machine the host's
    // passes, which skip while the flag is held, might never find it free.
    std::thread watcher([&] {
        while (!stop.load()) {
            setup->CheckJobFolder();
            if (resting.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // The main thread lists as well and is the only one that runs the second stage, so the list of
    // added files needs no lock of its own.
    for (int i = 0; i < kFiles; ++i) {
        touch(folder.path() / ("f" + std::to_string(i) + ".plt"));
        setup->CheckJobFolder();
        setup->CheckJobInFolder();
    }
    resting.store(true);
    // The watcher still lists between the host's passes, which go on until every file is in
    // (bounded).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (services.added.size() < static_cast<size_t>(kFiles) &&
           std::chrono::steady_clock::now() < deadline) {
        setup->CheckJobFolder();
        setup->CheckJobInFolder();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop.store(true);
    watcher.join();
    std::set<std::string> unique(services.added.begin(), services.added.end());
    // The set and the list must have the same size: a smaller set would mean a duplicate, and
    // fewer entries in both a lost file.
    EXPECT_EQ(unique.size(), static_cast<size_t>(kFiles));
    EXPECT_EQ(services.added.size(), static_cast<size_t>(kFiles));
}

TEST_F(SetupDatabaseTest, WatcherThreadsPerSixtyFourSetupsStopAndJoin)
{
    // Counted before any database exists and again after its block has ended, so the destructor
    // has to stop and join the watchers still running at that point.
    const size_t before = RunningThreadCount();
    services.flags = ASetupDatabase::kServiceWatchFolders;
    {
        ASetupDatabase db;
        // Without setups the call succeeds but starts no thread.
        EXPECT_EQ(db.NotifyFolder(0), 1);
        EXPECT_EQ(db.GetWatcherCount(), 0);
        for (int i = 0; i < 63; ++i) {
            const std::string name = "s" + std::to_string(i);
            const ASetupCommonRec r = record(name.c_str(), 1);
            db.AddSetup(&r);
        }
        // Adding setups brings up the watchers by itself, with no call to NotifyFolder. The count
        // steps up with the 64th setup: 63 need one watcher, 64 get a second.
        EXPECT_EQ(db.GetWatcherCount(), 1);
        const ASetupCommonRec last = record("s63", 1);
        db.AddSetup(&last);
        EXPECT_EQ(db.GetWatcherCount(), 2);
        db.TerminateNotifyThread();
        EXPECT_EQ(db.GetWatcherCount(), 0);
        services.flags = 0;
        EXPECT_EQ(db.NotifyFolder(0), 1);
        EXPECT_EQ(db.GetWatcherCount(), 0) << "without the service bit nothing is watched";
        services.flags = ASetupDatabase::kServiceWatchFolders;
        // After a termination the watchers can be started again, for the setups that are already
        // there.
        db.NotifyFolder(1);
        EXPECT_EQ(db.GetWatcherCount(), 2);
    }
    EXPECT_EQ(RunningThreadCount(), before);
}

TEST_F(SetupDatabaseTest, AWatcherSeesAFileDroppedIntoItsFolder)
{
    vxtest::TempFolder folder("hot-watch");
    touch(folder.path() / "early.plt");
    services.flags = ASetupDatabase::kServiceWatchFolders;
    services.takeJobs = 0;
    ASetupDatabase db;
    const ASetupCommonRec r = record("Watched", 1, "FILE:", win(folder.path()));
    ASetup* setup = db.AddSetup(&r);
    ASSERT_NE(setup, nullptr);
    db.NotifyFolder(0);
    // Checked without waiting: the file that lay in the folder beforehand must be pending by the
    // time NotifyFolder returns.
    EXPECT_EQ(setup->GetPendingFiles().size(), 1u) << "the initial scan finds what lies there";
    touch(folder.path() / "late.plt");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The second file arrives through the watcher thread, at a time the test cannot know, so it
    // looks every 10 ms for at most 10 s.
    while (setup->GetPendingFiles().size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(setup->GetPendingFiles().size(), 2u);
    db.TerminateNotifyThread();
    // A watcher stopped in the middle of a listing must give the scan flag back, or later listings
    // would be skipped.
    EXPECT_EQ(setup->IsScanBusy(), 0);
}

} // namespace

namespace
{

// Waits (bounded) until the setup has `count` pending files.
bool waitPending(ASetup* setup, size_t count)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (setup->GetPendingFiles().size() < count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Counts once more after the loop, so files that came just before the deadline still pass.
    // More files than asked for are accepted as well; callers check the exact names themselves.
    return setup->GetPendingFiles().size() >= count;
}

std::vector<std::string> fileNames(const std::vector<AString>& paths)
{
    std::vector<std::string> names;
    for (const AString& p : paths)
        names.push_back(fs::path(vxHostPath(p.str())).filename().string());
    // Events for different files need not come in the order the test made them.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(SetupDatabaseTest, TheWatcherTakesTheFilesItsEventsNameAndLeavesOpenOnesWaiting)
{
    vxtest::TempFolder folder("hot-events");
    vxtest::TempFolder elsewhere("hot-source");
    services.flags = ASetupDatabase::kServiceWatchFolders;
    services.takeJobs = 0;
    ASetupDatabase db;
    const ASetupCommonRec r = record("Events", 1, "FILE:", win(folder.path()));
    ASetup* setup = db.AddSetup(&r);
    ASSERT_NE(setup, nullptr);
    db.NotifyFolder(0);
    // Once a dropped file is named, the watcher has made its first listing and waits on events.
    touch(folder.path() / "first.ps");
    ASSERT_TRUE(waitPending(setup, 1));

    // Still open for writing: no event names it, and no listing finds it meanwhile.
    const int writer = ::open((folder.path() / "open.prn").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "abc", 3), 3);
    touch(folder.path() / "written.prt");
    // Written elsewhere and then renamed in, so no write ever happens inside the watched folder:
    // the watcher has to react to the move itself.
    touch(elsewhere.path() / "moved.ps");
    fs::rename(elsewhere.path() / "moved.ps", folder.path() / "moved.ps");
    touch(folder.path() / "ignored.doc"); // not an accepted extension
    ASSERT_TRUE(waitPending(setup, 3));
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // past a poll of the watcher
    EXPECT_EQ(fileNames(setup->GetPendingFiles()),
              (std::vector<std::string>{"first.ps", "moved.ps", "written.prt"}));

    ::close(writer);
    // Closing the descriptor ends the write, and that is the event that finally names the file.
    ASSERT_TRUE(waitPending(setup, 4));
    EXPECT_EQ(fileNames(setup->GetPendingFiles()),
              (std::vector<std::string>{"first.ps", "moved.ps", "open.prn", "written.prt"}));

    // Named files are complete: one pass of the second stage admits them all.
    services.takeJobs = 1;
    db.CheckStatus();
    EXPECT_EQ(services.added.size(), 4u);
    EXPECT_TRUE(setup->GetPendingFiles().empty());
    // A second event for an admitted file makes it pending again; the claim test keeps it out.
    services.claimed = "written.prt";
    touch(folder.path() / "written.prt", "more");
    ASSERT_TRUE(waitPending(setup, 1));
    db.CheckStatus();
    EXPECT_EQ(services.added.size(), 4u);
    EXPECT_TRUE(setup->GetPendingFiles().empty());
    db.TerminateNotifyThread();
}

// A listing can find a file while it is still being written; when the watcher then names it as
// closed, the next pass admits it without waiting for a second unchanged stamp.
TEST_F(SetupDatabaseTest, AFileListedWhileWrittenIsAdmittedOnceItsCloseIsNamed)
{
    vxtest::TempFolder folder("hot-listed");
    ASetupDatabase db;
    const ASetupCommonRec r = record("Listed", 1, "FILE:", win(folder.path()));
    ASetup* setup = db.AddSetup(&r);
    ASSERT_NE(setup, nullptr);
    // Empty at the listing and longer afterwards, so the stamp noted by the listing no longer
    // fits. For a file that is only listed, that would mean waiting another pass; being named as
    // closed settles it at once.
    touch(folder.path() / "late.prn", "");
    setup->CheckJobFolder();
    ASSERT_EQ(fileNames(setup->GetPendingFiles()), std::vector<std::string>{"late.prn"});
    touch(folder.path() / "late.prn", "written since the listing");
    setup->AddNotifiedFiles({"late.prn"});
    setup->CheckJobInFolder();
    EXPECT_EQ(services.added.size(), 1u);
    EXPECT_TRUE(setup->GetPendingFiles().empty());
}

// Files named while the check takes in a burst are taken by the same check; a stream that never
// ends holds the check no longer than its bound, and the rest waits for the next check.
TEST_F(SetupDatabaseTest, TheCheckTakesFilesNamedDuringItsPassesWithinItsBound)
{
    vxtest::TempFolder root("hot-passes");
    ASetupDatabase db;
    std::vector<ASetup*> setups;
    for (const char* name : {"a", "b"}) {
        fs::create_directories(root.path() / name);
        const ASetupCommonRec r = record(name, 1, "FILE:", win(root.path() / name));
        setups.push_back(db.AddSetup(&r));
        ASSERT_NE(setups.back(), nullptr);
    }
    // While the second setup's file is taken, one more comes to each folder (the first setup's
    // pass is over by then).
    touch(root.path() / "b" / "1.prn");
    setups[1]->AddNotifiedFiles({"1.prn"});
    // Allows the extra files one time only: the first handover drops a second file into both
    // folders, and later ones add nothing. The check then has three files to take, b/1.prn and the
    // two named 2.prn. The one in folder a arrives after that setup's turn, so only another pass
    // within the same check can take it.
    int more = 1;
    services.onAdd = [&] {
        if (more-- <= 0)
            return;
        for (const char* name : {"a", "b"}) {
            touch(root.path() / name / "2.prn");
            setups[name[0] == 'a' ? 0 : 1]->AddNotifiedFiles({"2.prn"});
        }
    };
    db.CheckStatus();
    EXPECT_EQ(services.added.size(), 3u);
    EXPECT_TRUE(setups[0]->GetPendingFiles().empty());
    EXPECT_TRUE(setups[1]->GetPendingFiles().empty());

    // An endless stream: every file taken brings the next.
    int next = 0;
    // Every handover names one more file and takes at least 1 ms, so there is always work left and
    // only the time bound can end the check.
    services.onAdd = [&] {
        const std::string name = "s" + std::to_string(next++) + ".prn";
        touch(root.path() / "a" / name);
        setups[0]->AddNotifiedFiles({name});
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    touch(root.path() / "a" / "start.prn");
    setups[0]->AddNotifiedFiles({"start.prn"});
    const auto began = std::chrono::steady_clock::now();
    db.CheckStatus();
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_GE(took, std::chrono::milliseconds(ASetupDatabase::kIntakePassesMs));
    // The upper limit is wide because a loaded machine may take long over a single file.
    EXPECT_LT(took, std::chrono::milliseconds(ASetupDatabase::kIntakePassesMs * 20));
    EXPECT_EQ(setups[0]->GetPendingFiles().size(), 1u) << "the last file named waits";
    // The function refers to locals of this test, and the services object outlives them.
    services.onAdd = nullptr;
}

// The bound of a check's passes is kept on the process clock: on a manual clock, the passes end
// when that clock has moved by the bound, however long they take in real time.
TEST_F(SetupDatabaseTest, TheCheckBoundsItsPassesOnTheProcessClock)
{
    vxtest::TempFolder root("hot-clock");
    ASetupDatabase db;
    const ASetupCommonRec r = record("clocked", 1, "FILE:", win(root.path()));
    ASetup* setup = db.AddSetup(&r);
    ASSERT_NE(setup, nullptr);
    // The clock must outlive the scope that installs it, so it is declared first. CheckStatus runs
    // on this thread and the clock moves only when a file is handed over, which makes the number
    // of files exact and not dependent on the machine.
    AManualClock clock(1000);
    AClockScope scope(clock);
    // Every file taken costs 10 ms of the manual clock and brings the next one.
    int next = 0;
    services.onAdd = [&] {
        const std::string name = "s" + std::to_string(next++) + ".prn";
        touch(root.path() / name);
        setup->AddNotifiedFiles({name});
        clock.advance(10);
    };
    touch(root.path() / "start.prn");
    setup->AddNotifiedFiles({"start.prn"});
    db.CheckStatus();
    services.onAdd = nullptr;
    // Passes go on until the clock has moved past the bound: the files taken at 0, 10, ... 100 ms.
    EXPECT_EQ(services.added.size(), std::size_t(ASetupDatabase::kIntakePassesMs / 10 + 1));
    EXPECT_EQ(setup->GetPendingFiles().size(), 1u) << "the last file named waits";
}

// A named pipe in a hot folder is never opened for a blocking read, and a symbolic link that
// leads out of the folder is not followed: neither becomes a job, and the check keeps answering.
TEST_F(SetupDatabaseTest, APipeOrALinkInAHotFolderIsDroppedAndTheCheckAnswers)
{
    vxtest::TempFolder root("hot-special");
    fs::create_directories(root.path() / "hot");
    fs::create_directories(root.path() / "outside");
    touch(root.path() / "outside" / "secret.prn", "not for the folder");
    const fs::path pipe = root.path() / "hot" / "pipe.prn";
    // Opening a pipe for reading waits until someone opens it for writing, so one careless open
    // would hang the check for good. That is why the check runs on another thread and is given 10
    // s.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    fs::create_symlink(root.path() / "outside" / "secret.prn", root.path() / "hot" / "link.prn");
    touch(root.path() / "hot" / "plain.prn");
    ASetupDatabase db;
    const ASetupCommonRec r = record("special", 1, "FILE:", win(root.path() / "hot"));
    ASetup* setup = db.AddSetup(&r);
    ASSERT_NE(setup, nullptr);

    auto check = std::async(std::launch::async, [&] {
        setup->CheckJobFolder();
        db.CheckStatus();
        // The same two names come in by the second route as well: a name from the watcher must be
        // tested just like one from a listing.
        setup->AddNotifiedFiles({"pipe.prn", "link.prn"});
        db.CheckStatus();
    });
    bool answered = check.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // A check stuck in the pipe's open is released, so the test itself ends.
    while (check.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        // Opened without blocking: the call fails at once while nobody reads the pipe, and when it
        // succeeds it wakes the reader stuck there. Without this loop a failed test would hang,
        // because the future waits for its thread when it is destroyed.
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    EXPECT_TRUE(answered) << "the check blocked on the named pipe";
    ASSERT_EQ(services.added.size(), 1u);
    EXPECT_NE(services.added[0].find("plain.prn"), std::string::npos) << services.added[0];
    EXPECT_TRUE(setup->GetPendingFiles().empty());
}

// Only regular files with a taken extension become pending. A named pipe, a link, and a print or
// cut file whose extension is not taken are refused once each: one log line and one error
// broadcast with the setup's identifier, however often the folder is listed or named; other files
// are passed over in silence.
TEST_F(SetupDatabaseTest, OnlyRegularFilesArePendingAndEachRefusalIsReportedOnce)
{
    vxtest::TempFolder root("hot-refusals");
    const fs::path hot = root.path() / "hot";
    fs::create_directories(hot);
    fs::create_directories(root.path() / "outside");
    touch(root.path() / "outside" / "secret.prn", "not for the folder");
    ASSERT_EQ(::mkfifo((hot / "pipe.prn").c_str(), 0600), 0);
    fs::create_symlink(root.path() / "outside" / "secret.prn", hot / "link.prn");
    touch(hot / "plain.prn");
    // The contents are built with an explicit length, because a plain literal would end at the
    // first zero byte, as the one in the next line has.
    touch(hot / "photo.png", std::string("\x89PNG\r\n\x1A\n", 8) + "pixels");
    touch(hot / "sign.ctc", std::string("\x01\x08\x05\x04\x06\x00", 6) + "cut data");
    touch(hot / "notes.txt", "a note beside the jobs");
    ASetupDatabase db;
    const ASetupCommonRec r = record("refusals", 1, "FILE:", win(hot));
    ASetup* setup = db.AddSetup(&r);
    ASSERT_NE(setup, nullptr);
    services.takeJobs = 0; // what is pending stays so

    ::testing::internal::CaptureStderr();
    auto check = std::async(std::launch::async, [&] {
        // Three rounds through both routes, so each refused file is met several times and yet may
        // be reported only once.
        for (int i = 0; i < 3; ++i) {
            setup->CheckJobFolder();
            setup->AddNotifiedFiles({"pipe.prn", "link.prn", "photo.png", "sign.ctc", "notes.txt"});
            db.CheckStatus();
        }
    });
    const bool answered = check.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    while (check.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        const int writer = ::open((hot / "pipe.prn").c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(answered) << "the check blocked";
    ASSERT_EQ(setup->GetPendingFiles().size(), 1u);
    EXPECT_NE(setup->GetPendingFiles()[0].str().find("plain.prn"), std::string::npos);
    // Counts how often a name occurs in the log; a refusal mentions its file once, so the number
    // equals the reports.
    const auto lines = [&](const std::string& name) {
        int count = 0;
        for (size_t at = log.find(name); at != std::string::npos; at = log.find(name, at + 1))
            ++count;
        return count;
    };
    EXPECT_EQ(lines("pipe.prn"), 1) << log;
    EXPECT_EQ(lines("link.prn"), 1) << log;
    EXPECT_EQ(lines("photo.png"), 1) << log;
    EXPECT_EQ(lines("sign.ctc"), 1) << log;
    EXPECT_EQ(lines("notes.txt"), 0) << log;
    // A multiset, because each of the two errors is expected twice: pipe and link are no regular
    // files, the picture and the cut file have extensions that are not taken. Broadcasts of other
    // types, such as status changes, are skipped.
    std::multiset<int32_t> errors;
    for (const SentBroadcast& b : services.takeBroadcasts()) {
        if (b.type != kBroadcastQuellixError)
            continue;
        EXPECT_EQ(b.wParam, setup->GetSetupID());
        errors.insert(static_cast<int32_t>(b.lParam));
    }
    EXPECT_EQ(errors, (std::multiset<int32_t>{ASetup::kErrNotARegularFile, ASetup::kErrNotARegularFile,
                                              ASetup::kErrExtensionNotTaken, ASetup::kErrExtensionNotTaken}));

    // Another file under a refused name is a new file: it is looked at and reported again.
    fs::remove(hot / "photo.png");
    // This listing no longer finds the picture, so the setup forgets its refusal. Without it the
    // new file of the same name could pass for the old one.
    setup->CheckJobFolder();
    touch(hot / "photo.png", std::string("\xFF\xD8\xFF\xE0", 4) + "jpeg");
    ::testing::internal::CaptureStderr();
    setup->CheckJobFolder();
    db.CheckStatus();
    setup->CheckJobFolder();
    db.CheckStatus();
    const std::string again = ::testing::internal::GetCapturedStderr();
    // The log names JPEG although the file is called .png, so the report goes by the content. The
    // pipe was reported earlier and must stay silent, which leaves a single broadcast.
    EXPECT_NE(again.find("photo.png"), std::string::npos) << again;
    EXPECT_NE(again.find("JPEG"), std::string::npos) << again;
    EXPECT_EQ(again.find("pipe.prn"), std::string::npos) << again;
    EXPECT_EQ(services.takeBroadcasts().size(), 1u);
}

// A print file still being delivered under a partial name (".<name>.<job>.part", as the print
// queue's backend writes it) is no refusal: no log line, no error broadcast. Renamed in whole, it
// becomes pending.
TEST_F(SetupDatabaseTest, APartialFileIsPassedOverInSilenceUntilItIsRenamedIn)
{
    vxtest::TempFolder root("hot-partial");
    const fs::path hot = root.path() / "hot";
    fs::create_directories(hot);
    const std::string page = "%!PS-Adobe-3.0\n%%Pages: 1\nshowpage\n";
    // The name ends in .part, which is not an accepted extension. A print file with such an ending
    // would otherwise be reported as refused, so the partial form has to be recognised before
    // that.
    touch(hot / ".sheet.ps.12.part", page);
    ASetupDatabase db;
    const ASetupCommonRec r = record("partial", 2, "FILE:", win(hot));
    ASetup* setup = db.AddSetup(&r);
    ASSERT_NE(setup, nullptr);
    services.takeJobs = 0; // what is pending stays so
    // Discards what adding the setup may have sent, so the loop below sees only what the folder
    // checks cause.
    services.takeBroadcasts();

    ::testing::internal::CaptureStderr();
    setup->CheckJobFolder();
    // Both routes are tried with the partial name, since a watcher may name it just as a listing
    // may find it.
    setup->AddNotifiedFiles({".sheet.ps.12.part"});
    db.CheckStatus();
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("sheet"), std::string::npos) << log;
    EXPECT_TRUE(setup->GetPendingFiles().empty());
    for (const SentBroadcast& b : services.takeBroadcasts())
        EXPECT_NE(b.type, kBroadcastQuellixError) << "error " << static_cast<int32_t>(b.lParam);

    // A rename changes the name in one step, so the setup sees either the partial file or the
    // finished one. The new name has to be judged afresh, with nothing remembered from the partial
    // one.
    fs::rename(hot / ".sheet.ps.12.part", hot / "sheet.ps");
    ::testing::internal::CaptureStderr();
    setup->CheckJobFolder();
    db.CheckStatus();
    log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("not taken"), std::string::npos) << log;
    ASSERT_EQ(setup->GetPendingFiles().size(), 1u);
    EXPECT_NE(setup->GetPendingFiles()[0].str().find("sheet.ps"), std::string::npos);
}

// A file the job database refused (it said why) is not offered again while it is unchanged; once
// it changes it is.
TEST_F(SetupDatabaseTest, AFileTheJobDatabaseRefusedIsOfferedAgainOnlyWhenItChanges)
{
    vxtest::TempFolder root("hot-refused-intake");
    const fs::path hot = root.path() / "hot";
    fs::create_directories(hot);
    touch(hot / "job.ps", "first");
    ASetupDatabase db;
    const ASetupCommonRec r = record("intake", 2, "FILE:", win(hot));
    ASetup* setup = db.AddSetup(&r);
    ASSERT_NE(setup, nullptr);
    // A refusal differs from the answer 0 used elsewhere: with 0 a file stays pending and is tried
    // again, while a refused one leaves the list and is remembered. Three rounds of listing and
    // naming must therefore lead to a single offer.
    services.takeJobs = ASetupServices::kRefused;
    for (int i = 0; i < 3; ++i) {
        setup->CheckJobFolder();
        setup->AddNotifiedFiles({"job.ps"});
        db.CheckStatus();
    }
    EXPECT_EQ(services.added.size(), 1u);
    EXPECT_TRUE(setup->GetPendingFiles().empty());
    // The new text is longer, so the change shows in the file's size even if both writes fall into
    // the same tick of the file time. The second offer is refused too, which makes two in all.
    touch(hot / "job.ps", "changed, longer");
    setup->CheckJobFolder();
    db.CheckStatus();
    EXPECT_EQ(services.added.size(), 2u);
}

TEST_F(SetupDatabaseTest, SeventySetupsAreWatchedInSixtyFourAndSixAndARebuildStopsThem)
{
    vxtest::TempFolder root("hot-seventy");
    services.flags = ASetupDatabase::kServiceWatchFolders;
    services.takeJobs = 0;
    ASetupDatabase db;
    std::vector<ASetup*> setups;
    // With the bit off, adding a setup starts no watchers, so the seventy additions do not each
    // build them anew.
    services.flags = 0; // no watchers while adding
    for (int i = 0; i < 70; ++i) {
        const fs::path dir = root.path() / ("f" + std::to_string(i));
        fs::create_directories(dir);
        const std::string name = "s" + std::to_string(i);
        const ASetupCommonRec r = record(name.c_str(), 1, "FILE:", win(dir));
        setups.push_back(db.AddSetup(&r));
        ASSERT_NE(setups.back(), nullptr);
    }
    services.flags = ASetupDatabase::kServiceWatchFolders;
    ASSERT_EQ(db.NotifyFolder(1), 1);
    // The first watcher is full with 64 folders and the second takes the other 6. The folders f63
    // and f69 used below are the last of each, where an error in dividing them would show first.
    EXPECT_EQ(db.GetWatchedFolderCounts(), (std::vector<int>{64, 6}));
    // The last folder of each watcher sees its files too.
    touch(root.path() / "f63" / "a.ps");
    touch(root.path() / "f69" / "b.ps");
    EXPECT_TRUE(waitPending(setups[63], 1));
    EXPECT_TRUE(waitPending(setups[69], 1));

    // Both watchers wait on their folders now; their stop event ends the waits, and they are joined.
    const size_t threads = RunningThreadCount();
    db.TerminateNotifyThread();
    EXPECT_LT(RunningThreadCount(), threads);
    EXPECT_EQ(db.GetWatcherCount(), 0);
    EXPECT_TRUE(db.GetWatchedFolderCounts().empty());
    // Starting again must divide the folders as before, so stopping left nothing behind that would
    // count twice.
    ASSERT_EQ(db.NotifyFolder(1), 1);
    EXPECT_EQ(db.GetWatchedFolderCounts(), (std::vector<int>{64, 6}));
}

} // namespace
