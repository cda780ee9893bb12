// The flat interface as the host calls it: setups, jobs, preferences, devices and folders, with
// their edge cases, missing setups and jobs, and texts cut to the caller's buffer.

// The C header first, then the C++ headers that declare some of the same functions: a prototype
// that differed between them would not compile.
#include "quellix/engine/Quellix.h"

#include "JobTestKit.h"
#include "production/AZolvexApp.h"
#include "production/CvJobFile.h"
#include "quellix/devices/APortMgr.h"
#include "quellix/devices/ASetupKinds.h"
#include "quellix/engine/APollSizeMgr.h"
#include "quellix/engine/APrintJob.h"
#include "quellix/engine/PMResource.h"
#include "vxutil/AStringArray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

using namespace jobtest;

namespace
{

// The slash in the model and the separate folder name show how names are made: the model gives the
// setup name "Cut Star 24", the folder name gives the share "CUTSTAR".
const char* const kCutterDefinition = "FORMAT = VXDEVICE 1\n"
                                      "MANUFACTURER = Vexto\n"
                                      "MODEL = Cut/Star 24\n"
                                      "DEVICE_TYPE = 1\n"
                                      "FOLDER_NAME = CUTSTAR\n";
// Without a folder name the suggested share falls back to the definition file's name, WIDE64. The
// flag 0x8000 keeps the SCSI port in this device's port list.
const char* const kPrinterDefinition = "FORMAT = VXDEVICE 1\n"
                                       "MANUFACTURER = Printco\n"
                                       "MODEL = Wide 64\n"
                                       "DEVICE_TYPE = 2\n"
                                       "DEVICE_FLAGS = 0x8000\n";
// Type 10 is a kind of its own for a setup, yet it is listed among the printers when kind 2 is
// asked for.
const char* const kDocuDefinition = "FORMAT = VXDEVICE 1\n"
                                    "MANUFACTURER = Printco\n"
                                    "MODEL = Office 4\n"
                                    "DEVICE_TYPE = 10\n"
                                    "FOLDER_NAME = LargeFormatPrinter\n";
// A third kind, used by the device lists; no test makes a setup of it.
const char* const kEngraverDefinition = "FORMAT = VXDEVICE 1\n"
                                        "MANUFACTURER = Vexto\n"
                                        "MODEL = Engraver 8\n"
                                        "DEVICE_TYPE = 4\n";
// Known by its maker and model but of no type the flat interface can add.
const char* const kUntypedDefinition = "FORMAT = VXDEVICE 1\n"
                                       "MANUFACTURER = Oldco\n"
                                       "MODEL = Mystery\n";

// Runs the engine on a device folder of five small definitions. The helpers add setups and jobs
// through the flat calls, and the tests then compare the answers with the engine's own databases
// and the broadcasts it sent.
class FlatInterfaceTest : public EngineFixture
{
  protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        const fs::path devices = m_program / "Devices";
        fs::create_directories(devices);
        // The definitions are on disk before the engine starts below, so that it can find them
        // from its first call on.
        write(devices / "CUTSTAR.vxd", kCutterDefinition);
        write(devices / "WIDE64.vxd", kPrinterDefinition);
        write(devices / "OFFICE4.vxd", kDocuDefinition);
        write(devices / "ENGR8.vxd", kEngraverDefinition);
        write(devices / "MYSTERY.vxd", kUntypedDefinition);
        // The engine makes the setups' job folders.
        start(2, 0xFFFF, ASetupDatabase::kServiceCreateFolders);
    }
    // Gives the Windows form of a path below the test's root. It makes nothing on disk; the folder
    // itself is left to the engine.
    std::string folder(const char* name)
    {
        const fs::path path = m_root.path() / "jobs" / name;
        return vxWinPath(path.string());
    }
    // The share follows the name unless one is given, so setups with different names do not
    // collide on it. The test of a 300-letter name passes a short share of its own.
    int addCutter(const char* name, const char* share = nullptr)
    {
        return PMAddSetup(name, "Vexto", "Cut/Star 24", "FILE:", folder(name).c_str(), share ? share : name);
    }
    int addDocu(const char* name)
    {
        return PMAddSetup(name, "Printco", "Office 4", "FILE:", folder(name).c_str(), name);
    }
    // Keeps the types alone, in the order sent, for checks that do not depend on a setup's id or
    // parameter.
    std::vector<unsigned> typesBroadcast()
    {
        std::vector<unsigned> types;
        for (const Broadcast& b : takeBroadcasts())
            types.push_back(b.type);
        return types;
    }
    static bool has(const std::vector<unsigned>& types, unsigned type)
    {
        return std::find(types.begin(), types.end(), type) != types.end();
    }
    // A held job of the setup for a file in its own folder (the test identifier reads the code).
    unsigned addJob(const char* setup, const char* name)
    {
        const fs::path path = m_root.path() / "in" / name;
        fs::create_directories(path.parent_path());
        write(path, "PLOT cut data");
        // Taken before the intake, because a job's id comes from its intake time in seconds.
        const auto before = static_cast<unsigned>(std::time(nullptr));
        EXPECT_EQ(PMAddJob(vxWinPath(path.string()).c_str(), setup, 0), 1);
        // Matches by file name as well as id. The two seconds leave room for an intake that runs
        // into the next second.
        for (AJob* job : gCoreJobDB->GetJobs())
            if (job->GetJobId() <= before + 2 &&
                job->GetJobCommonInfo().jobFile.str().find(name) != std::string::npos)
                return job->GetJobId();
        // Records the failure and gives 0, which is no job's id, so callers assert on it before
        // they use the job.
        ADD_FAILURE() << "no job for " << name;
        return 0;
    }
};

// With the engine gone, each call here must answer its refusal value instead of reaching for a
// database. Text buffers come back empty, while a number's variable keeps what the caller put in
// it.
TEST_F(FlatInterfaceTest, EveryFamilyRefusesWhileTheEngineIsDown)
{
    QuellixExit();
    char buffer[PM_TEXT_BUFFER_SIZE];
    // Filled with letters, so that an empty text afterwards proves the refusing call wrote the
    // terminator itself.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(PMAddSetup("A", "Vexto", "Cut/Star 24", "FILE:", "Z:\\a", "A"), 0);
    EXPECT_EQ(PMDeleteSetup("A"), 0);
    EXPECT_EQ(PMChangeSetupStatus("A", nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(PMGetSetupByName("A"), nullptr);
    EXPECT_EQ(PMGetSelectedSetup(), nullptr);
    EXPECT_EQ(PMGetSetupNameByID(101, buffer), 0);
    EXPECT_STREQ(buffer, "");
    // The same answer as for a missing setup, apart from the low bits that mark bad items.
    EXPECT_EQ(PMCheckSetupShareFolder("A", nullptr, nullptr, "S"), 4096);
    EXPECT_EQ(PMAddJob("Z:\\a.plt", "A", 0), 0);
    EXPECT_EQ(PMStartJob(1, 2, nullptr), 0);
    EXPECT_EQ(PMDeleteJob(1), 0);
    EXPECT_EQ(PMAbortSeveralJobs(0, nullptr), 0);
    EXPECT_EQ(PMGetJobType(1), 0);
    // A value no unit has, to show that a refused call leaves the variable alone.
    short unit = -1;
    EXPECT_EQ(PMGetPreference(&unit, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(unit, -1);
    EXPECT_EQ(PMSetPreference(4, 1, 1, "", "", 0, 0, "", 0, "", 1, 0, 0), 0);
    // Filled again, since the earlier refusal has already emptied the buffer.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(PMGetCPSILogFile(buffer), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(PMRefresh(), 0);
}

TEST_F(FlatInterfaceTest, AddSetupTakesTheTypeFromTheDeviceAndRefusesTakenNamesFoldersAndShares)
{
    // The result is dropped, so that the next take holds what the add sends and not what the start
    // sent.
    takeBroadcasts();
    ASSERT_EQ(addCutter("Cutter"), 1);
    ASetup* cutter = PMGetSetupByName("Cutter");
    ASSERT_NE(cutter, nullptr);
    EXPECT_EQ(cutter->GetSetupType(), 1);
    EXPECT_EQ(cutter->GetCommonRec().deviceText, "CUTSTAR") << "the setup finds its definition";
    EXPECT_EQ(PMGetSetupByID(cutter->GetSetupID()), cutter);
    const std::vector<Broadcast> added = takeBroadcasts();
    EXPECT_NE(std::find(added.begin(), added.end(), Broadcast{kBroadcastAddSetup, cutter->GetSetupID(), 0}),
              added.end());

    EXPECT_EQ(addCutter("Cutter"), 0) << "name taken";
    EXPECT_EQ(addCutter("CUTTER"), 0) << "names are compared as the database compares them";
    // The calls that name "Other" each spoil one item and keep the rest free, so the refusal can
    // be laid to that item.
    EXPECT_EQ(PMAddSetup("Other", "Vexto", "Cut/Star 24", "FILE:", folder("Cutter").c_str(), "OTHER"), 0)
        << "folder taken";
    EXPECT_EQ(PMAddSetup("Other", "Vexto", "Cut/Star 24", "FILE:", folder("Other").c_str(), "cutter"), 0)
        << "share taken (case ignored)";
    EXPECT_EQ(PMAddSetup("Other", "Nobody", "Nothing", "FILE:", folder("Other").c_str(), "OTHER"), 0)
        << "unknown device";
    EXPECT_EQ(PMAddSetup("Other", "Oldco", "Mystery", "FILE:", folder("Other").c_str(), "OTHER"), 0)
        << "a device of no type";
    EXPECT_EQ(PMAddSetup(nullptr, "Vexto", "Cut/Star 24", "FILE:", folder("Other").c_str(), "OTHER"), 0);
    // None of the refusals above left a half-made setup in the database.
    EXPECT_EQ(gCoreSetupDB->GetCount(), 1);

    ASSERT_EQ(PMAddSetup("Wide", "printco", "WIDE 64", "FILE:", folder("Wide").c_str(), "WIDE"), 1)
        << "the device is found without regard to case";
    EXPECT_EQ(PMGetSetupByName("Wide")->GetSetupType(), 2);
    // Asks about a name, folder and share without making a setup: 1 when all three are free, 0
    // when one is taken. Name and share are compared without regard to case.
    EXPECT_EQ(PMCheckSetupItems("New", folder("New").c_str(), "NEW"), 1);
    EXPECT_EQ(PMCheckSetupItems("Wide", folder("New").c_str(), "NEW"), 0);
    EXPECT_EQ(PMCheckSetupItems("WIDE", folder("New").c_str(), "NEW"), 0);
    EXPECT_EQ(PMCheckSetupItems("New", folder("Wide").c_str(), "NEW"), 0);
    EXPECT_EQ(PMCheckSetupItems("New", folder("New").c_str(), "wide"), 0);
}

TEST_F(FlatInterfaceTest, AnUnknownPortBecomesAUserPortThatGoesWithItsLastSetup)
{
    APortMgr* ports = APortMgr::getInstance();
    // 65535 means that the port is not known; a null name gets the same answer.
    ASSERT_EQ(PMCheckPort("LAB7:"), 65535);
    ASSERT_EQ(PMAddSetup("A", "Vexto", "Cut/Star 24", "LAB7:", folder("A").c_str(), "A"), 1);
    ASSERT_EQ(PMAddSetup("B", "Vexto", "Cut/Star 24", "LAB7:", folder("B").c_str(), "B"), 1);
    EXPECT_EQ(PMCheckPort("LAB7:"), 8) << "a user port";
    // The device is refused here, so the new port must not stay registered on behalf of a setup
    // that was never made.
    EXPECT_EQ(PMAddSetup("C", "Nobody", "Nothing", "LAB8:", folder("C").c_str(), "C"), 0);
    EXPECT_EQ(PMCheckPort("LAB8:"), 65535) << "a refused setup leaves no port behind";

    // The port lasts as long as some setup uses it. Deleting A leaves B on it; deleting B removes
    // it and brings the count of user ports to 0.
    EXPECT_EQ(PMDeleteSetup("A"), 1);
    EXPECT_EQ(PMCheckPort("LAB7:"), 8) << "still used by B";
    EXPECT_EQ(PMDeleteSetup("B"), 1);
    EXPECT_EQ(PMCheckPort("LAB7:"), 65535);
    EXPECT_EQ(ports->getUserPortCount(), 0);
}

TEST_F(FlatInterfaceTest, DeleteSetupLeavesAMarkedSetupAndAnswersOneForAMissingOne)
{
    ASSERT_EQ(addCutter("Keep"), 1);
    ASSERT_EQ(addCutter("Gone"), 1);
    // Read before the deletion, because the setup must not be touched afterwards and the broadcast
    // is compared with this id.
    const uint16_t goneId = PMGetSetupByName("Gone")->GetSetupID();
    // Sets the mark directly, as if a deletion were already waiting.
    PMGetSetupByName("Keep")->setRawStatus(ASetup::kDeletePending | ASetup::kActive);
    takeBroadcasts();

    EXPECT_EQ(PMDeleteSetup("Keep"), 1);
    EXPECT_NE(PMGetSetupByName("Keep"), nullptr) << "status 0x40: nothing is deleted";
    EXPECT_EQ(PMDeleteSetup("Missing"), 1);
    // One look covers both calls above: they answer 1, yet neither the marked setup nor the
    // missing one is announced as deleted.
    EXPECT_FALSE(has(typesBroadcast(), kBroadcastDeleteSetup));

    EXPECT_EQ(PMDeleteSetup("Gone"), 1);
    EXPECT_EQ(PMGetSetupByName("Gone"), nullptr);
    const std::vector<Broadcast> sent = takeBroadcasts();
    EXPECT_NE(std::find(sent.begin(), sent.end(), Broadcast{kBroadcastDeleteSetup, goneId, 0}), sent.end());
    // Takes the mark off again, so that the remaining setup goes into the fixture's teardown in a
    // plain state.
    PMGetSetupByName("Keep")->setRawStatus(ASetup::kActive);
}

TEST_F(FlatInterfaceTest, SetupNameByIdIsCutToTheBufferAndEmptyForAMissingSetup)
{
    const std::string longName(300, 'N');
    ASSERT_EQ(addCutter(longName.c_str(), "LONG"), 1);
    const unsigned id = PMGetSetupByName(longName.c_str())->GetSetupID();
    // Eight bytes longer than the interface's limit, so that a write past the limit would show in
    // the letters behind it.
    char buffer[PM_TEXT_BUFFER_SIZE + 8];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(PMGetSetupNameByID(id, buffer), 1);
    // The 300 letters are cut to one less than the limit, which leaves room for the terminator.
    EXPECT_EQ(std::strlen(buffer), size_t(PM_TEXT_BUFFER_SIZE - 1));
    EXPECT_EQ(buffer[PM_TEXT_BUFFER_SIZE], 'x') << "nothing is written past the buffer";

    // This is the only setup, so the next id belongs to none.
    EXPECT_EQ(PMGetSetupNameByID(id + 1, buffer), 0);
    EXPECT_STREQ(buffer, "");
    // The low 16 bits equal the setup's id. A bare cast to 16 bits would find the setup, so the
    // range has to be checked first.
    EXPECT_EQ(PMGetSetupNameByID(0x10000 + id, buffer), 0) << "ids are 16-bit";
    EXPECT_EQ(PMGetSetupNameByID(id, nullptr), 0);
}

// The answer adds 1 for a bad name, 2 for a bad folder and 4 for a bad share. A null item is not
// checked, and 4096 says that the setup itself is missing.
TEST_F(FlatInterfaceTest, CheckSetupShareFolderSetsABitForEachBadItem)
{
    ASSERT_EQ(addCutter("Cutter"), 1);
    ASSERT_EQ(addCutter("Second"), 1);
    EXPECT_EQ(PMCheckSetupShareFolder("Missing", nullptr, nullptr, nullptr), 4096);
    EXPECT_EQ(PMCheckSetupShareFolder("Cutter", "Cutter", folder("Cutter").c_str(), "Cutter"), 0)
        << "unchanged items are fine";
    // A setup does not collide with itself, so a change of case in its own name passes, while
    // "SECOND" below meets another setup's name.
    EXPECT_EQ(PMCheckSetupShareFolder("Cutter", "cutter", nullptr, nullptr), 0) << "case only";
    EXPECT_EQ(PMCheckSetupShareFolder("Cutter", "Cut/ter", nullptr, nullptr), 1);
    EXPECT_EQ(PMCheckSetupShareFolder("Cutter", "SECOND", nullptr, nullptr), 1);
    EXPECT_EQ(PMCheckSetupShareFolder("Cutter", nullptr, "Z:\\x>y", nullptr), 2);
    EXPECT_EQ(PMCheckSetupShareFolder("Cutter", nullptr, folder("Second").c_str(), nullptr), 2);
    EXPECT_EQ(PMCheckSetupShareFolder("Cutter", nullptr, nullptr, "TWELVECHARSX"), 4) << "12 characters";
    // Eleven characters are the longest share that passes.
    EXPECT_EQ(PMCheckSetupShareFolder("Cutter", nullptr, nullptr, "ELEVENCHARS"), 0);
    EXPECT_EQ(PMCheckSetupShareFolder("Cutter", nullptr, nullptr, "A\\B"), 4);
    EXPECT_EQ(PMCheckSetupShareFolder("Cutter", nullptr, nullptr, "second"), 4);
    // The check goes on after the first bad item: 1 + 2 + 4 = 7.
    EXPECT_EQ(PMCheckSetupShareFolder("Cutter", "A|B", "Z:\\a*b", "A?B"), 7);
}

TEST_F(FlatInterfaceTest, ChangingADocumentPrinterFinishesLikeEveryOtherKind)
{
    ASSERT_EQ(addDocu("Office"), 1);
    ASetup* setup = PMGetSetupByName("Office");
    ASSERT_NE(setup, nullptr);
    ASSERT_EQ(setup->GetSetupType(), 10);
    const uint16_t id = setup->GetSetupID();
    // A file in the old folder shows later whether the change of folder carries the contents
    // along.
    fs::create_directories(m_root.path() / "jobs" / "Office");
    write(m_root.path() / "jobs" / "Office" / "kept.set", "kept");
    takeBroadcasts();

    // This is a copy. The setup keeps its old values until the flat call below hands the copy in.
    ASetupCommonRec record = setup->GetCommonRec();
    record.setupName = "Office Two";
    record.jobFolder = folder("OfficeTwo").c_str();
    record.shareName = "OFFICE2";
    APrinterRec printer;
    printer.printerText4 = "C:\\Profiles\\Office";
    // Fractions chosen to tell cutting from rounding: 720.9 must become 720, where rounding would
    // give 721.
    printer.resolutionH = 720.9;
    printer.resolutionV = 360.2;
    EXPECT_EQ(PMChangeSetupStatus("Office", &record, &printer, nullptr), 1);
    EXPECT_EQ(PMGetSetupByName("Office"), nullptr);
    // The same object answers under the new name, so pointers and the id held by others stay good
    // through a rename.
    ASSERT_EQ(PMGetSetupByName("Office Two"), setup);
    EXPECT_EQ(setup->GetFolder(), AString(folder("OfficeTwo").c_str()));
    EXPECT_EQ(setup->GetShareName(), "OFFICE2");
    EXPECT_TRUE(fs::exists(m_root.path() / "jobs" / "OfficeTwo" / "kept.set"))
        << "the setup's files went along";
    EXPECT_EQ(dynamic_cast<APrinterSetup*>(setup)->GetPrinterRec().printerText4, "C:\\Profiles\\Office");
    // The driver's block holds both resolutions as 16-bit numbers from byte 252 on, the horizontal
    // one first. Copying the bytes avoids any demand on their alignment.
    int16_t dots[2] = {};
    std::memcpy(dots, dynamic_cast<APrinterSetup*>(setup)->GetPrinterRec().driverOptions + 252, sizeof dots);
    EXPECT_EQ(dots[0], 720) << "the resolutions go into the driver's block as whole dots";
    EXPECT_EQ(dots[1], 360);
    EXPECT_FALSE(setup->GetSetupStatus() & ASetup::kInactive) << "active again";
    const std::vector<Broadcast> sent = takeBroadcasts();
    EXPECT_NE(std::find(sent.begin(), sent.end(), Broadcast{kBroadcastUpdateSetup, id, 0}), sent.end());

    char buffer[PM_TEXT_BUFFER_SIZE];
    // The output profile folder is the printer record's text set above, found under the setup's
    // new name.
    EXPECT_EQ(PMGetSetupOutputProfileFolder("Office Two", buffer), 1);
    EXPECT_STREQ(buffer, "C:\\Profiles\\Office");
}

TEST_F(FlatInterfaceTest, ChangeSetupStatusRefusesTakenFoldersAndSharesAndABusySetupsPortChange)
{
    ASSERT_EQ(addCutter("Cutter"), 1);
    ASSERT_EQ(addCutter("Other"), 1);
    ASetup* setup = PMGetSetupByName("Cutter");
    const uint16_t id = setup->GetSetupID();
    EXPECT_EQ(PMChangeSetupStatus("Missing", nullptr, nullptr, nullptr), 0);

    // Changes one item of a fresh copy, so that the refusal comes from the taken folder alone.
    ASetupCommonRec record = setup->GetCommonRec();
    record.jobFolder = folder("Other").c_str();
    // An error reaches the host as a failure notice; the setup keeps its number.
    const Broadcast failed{kBroadcastQuellixError, id, static_cast<int32_t>(kBroadcastErrorParam)};
    takeBroadcasts();
    EXPECT_EQ(PMChangeSetupStatus("Cutter", &record, nullptr, nullptr), 0);
    std::vector<Broadcast> sent = takeBroadcasts();
    EXPECT_NE(std::find(sent.begin(), sent.end(), failed), sent.end());
    // -203 stands for a taken folder and -204, further down, for a taken share. In both cases the
    // setup keeps its old values.
    EXPECT_EQ(setup->GetErrorNumber(), -203);
    EXPECT_EQ(setup->GetFolder(), AString(folder("Cutter").c_str()));

    // Copied anew, because the local record still holds the refused folder, which would fail again
    // before the share is tested.
    record = setup->GetCommonRec();
    record.shareName = "other";
    EXPECT_EQ(PMChangeSetupStatus("Cutter", &record, nullptr, nullptr), 0);
    sent = takeBroadcasts();
    EXPECT_NE(std::find(sent.begin(), sent.end(), failed), sent.end());
    EXPECT_EQ(setup->GetErrorNumber(), -204);
    EXPECT_EQ(setup->GetShareName(), "Cutter");

    // Sets the busy state by hand; no output runs. A busy setup must keep its port.
    setup->setRawStatus(ASetup::kBusy | ASetup::kActive);
    record = setup->GetCommonRec();
    record.portName = "COM2:";
    EXPECT_EQ(PMChangeSetupStatus("Cutter", &record, nullptr, nullptr), 0);
    EXPECT_EQ(setup->GetSetupPortName(), "FILE:");
    // Clears the busy state before the cutter record's change, which is meant to succeed.
    setup->setRawStatus(ASetup::kActive);

    ACutterRec cutter = *setup->GetCutterRec();
    cutter.cutterText2 = "changed";
    // The null records mean no change to those parts, so a caller can hand in the cutter record
    // alone.
    EXPECT_EQ(PMChangeSetupStatus("Cutter", nullptr, nullptr, &cutter), 1);
    EXPECT_EQ(setup->GetCutterRec()->cutterText2, "changed");
}

TEST_F(FlatInterfaceTest, ParaSettingKeepsTheTimeoutWithinThePeriod)
{
    ASSERT_EQ(addCutter("Cutter"), 1);
    // The timeout is in seconds and the period in minutes: 120 seconds exceed one minute and are
    // refused, while 60 fill it exactly and pass.
    EXPECT_EQ(PMSetParaSetting("Cutter", 120, 1, 4096, 3), 0);
    EXPECT_EQ(PMSetParaSetting("Cutter", 60, 1, 4096, 3), 1);
    int seconds = 0, minutes = 0, size = 0, value = 0;
    EXPECT_EQ(PMGetParaSetting("Cutter", &seconds, &minutes, &size, &value), 1);
    EXPECT_EQ(seconds, 60);
    EXPECT_EQ(minutes, 1);
    EXPECT_EQ(size, 4096);
    EXPECT_EQ(value, 3);
    // The record keeps the timeout in milliseconds as well, 60 x 1000.
    EXPECT_EQ(PMGetSetupByName("Cutter")->GetCommonRec().paraTimeoutMs, 60000);
    EXPECT_EQ(PMSetParaSetting("Cutter", -1, 1, 0, 0), 0);
    // A timeout of 0 fits any period, so the number of minutes alone causes this refusal.
    EXPECT_EQ(PMSetParaSetting("Cutter", 0, 40000, 0, 0), 0) << "minutes past what the record holds";
    EXPECT_EQ(PMSetParaSetting("Missing", 1, 1, 0, 0), 0);
    // Output pointers may be null, here together with a setup that does not exist.
    EXPECT_EQ(PMGetParaSetting("Missing", &seconds, nullptr, nullptr, nullptr), 0);
    PMGetSetupByName("Cutter")->setRawStatus(ASetup::kBusy | ASetup::kActive);
    EXPECT_EQ(PMSetParaSetting("Cutter", 30, 1, 0, 0), 0) << "busy";
    PMGetSetupByName("Cutter")->setRawStatus(ASetup::kActive);
}

// The unit numbers stand for feet (1), inches (2), millimetres (3), centimetres (4) and metres
// (5). The two functions are inverses: 24 inches are 2 feet, and 1 foot is 12 inches. Units 2 and
// 0 are shown to hand the value back unchanged.
TEST_F(FlatInterfaceTest, UnitConversions)
{
    EXPECT_DOUBLE_EQ(inch2Unit(3, 1.0), 25.4);
    EXPECT_DOUBLE_EQ(inch2Unit(1, 24.0), 2.0);
    EXPECT_DOUBLE_EQ(inch2Unit(4, 1.0), 2.54);
    EXPECT_DOUBLE_EQ(inch2Unit(5, 100.0), 2.54);
    EXPECT_DOUBLE_EQ(inch2Unit(2, 7.0), 7.0);
    EXPECT_DOUBLE_EQ(unit2Inch(1, 1.0), 12.0);
    EXPECT_DOUBLE_EQ(unit2Inch(3, 25.4), 1.0);
    EXPECT_DOUBLE_EQ(unit2Inch(4, 2.54), 1.0);
    EXPECT_DOUBLE_EQ(unit2Inch(5, 0.0254), 1.0);
    EXPECT_DOUBLE_EQ(unit2Inch(0, 7.0), 7.0);
    EXPECT_EQ(PMGetSetupDenfFile(), 1);
    EXPECT_EQ(PMCheckColorCalibration(), 1);
    EXPECT_EQ(PMTileCheck(1, 2, 3), 1);
}

// What follows the last underscore is raised by one if it is a number and replaced by 1 if it is
// not; a name without an underscore gets "_1" added. With the limit on, the result is held to 12
// characters by shortening the stem: "LargeForma_9" would grow to 13, so it loses a letter and
// becomes "LargeForm_10". A run of digits as long as the one in the table is not counted up but
// starts again at 1.
TEST_F(FlatInterfaceTest, NewNamesFollowTheSeries)
{
    struct Case {
        const char* name;
        int limit;
        const char* next;
    } cases[] = {
        {"Cutter", 0, "Cutter_1"},
        {"Cutter_1", 0, "Cutter_2"},
        {"Cutter_x", 0, "Cutter_1"},
        {"Cutter_9", 0, "Cutter_10"},
        {"LargeFormatPrinter", 1, "LargeForma_1"},
        {"LargeForma_9", 1, "LargeForm_10"},
        {"A_B_3", 0, "A_B_4"},
        {"Cutter_99999999999999", 0, "Cutter_1"},
        {"", 0, "_1"},
    };
    for (const Case& c : cases) {
        // The name is rewritten in place, so each case needs its own copy.
        AString name(c.name);
        EXPECT_EQ(gCoreSetupDB->CreateNewName(&name, c.limit), 1);
        EXPECT_EQ(name, c.next) << c.name;
    }
}

TEST_F(FlatInterfaceTest, FolderSetupNamesAreFreeNamesForANewSetup)
{
    char share[PM_TEXT_BUFFER_SIZE];
    char name[PM_TEXT_BUFFER_SIZE];
    EXPECT_EQ(PMGetFolderSetupNames("Vexto", "Cut/Star 24", share, name), 1);
    // The model becomes the name, with a space for the slash, which is not allowed in a setup's
    // name.
    EXPECT_STREQ(name, "Cut Star 24");
    EXPECT_STREQ(share, "CUTSTAR");

    // The name and the folder taken, the next ones are given.
    const AString jobRoot = gCorePref->GetPreferences()->jobFolder;
    // The suggested folder is the job root, then the maker, then the definition's folder name.
    // Taking exactly this one, along with name and share, pushes each suggestion on to "_1".
    const std::string takenFolder = (jobRoot + "\\Vexto\\CUTSTAR").str();
    ASSERT_EQ(PMAddSetup("Cut Star 24", "Vexto", "Cut/Star 24", "FILE:", takenFolder.c_str(), "CUTSTAR"), 1);
    EXPECT_EQ(PMGetFolderSetupNames("Vexto", "Cut/Star 24", share, name), 1);
    EXPECT_STREQ(name, "Cut Star 24_1");
    EXPECT_STREQ(share, "CUTSTAR_1");

    EXPECT_EQ(PMGetFolderSetupNames("Printco", "Office 4", nullptr, name), 1) << "no share asked";
    EXPECT_STREQ(name, "Office 4");
    EXPECT_EQ(PMGetFolderSetupNames("Printco", "Wide 64", share, name), 1);
    EXPECT_STREQ(share, "WIDE64") << "the definition's name without a folder name";
    // An unknown device empties the text, so nothing is left over from the call before.
    EXPECT_EQ(PMGetFolderSetupNames("Nobody", "Nothing", share, name), 0);
    EXPECT_STREQ(name, "");
}

TEST_F(FlatInterfaceTest, DeviceListsFollowTheKind)
{
    AStringArray list;
    // Kind 0 takes in all makers: Vexto, Printco and Oldco, whose device has no type. Kinds 1 and
    // 2 below leave one maker each.
    EXPECT_EQ(PMGetMakerList(&list, 0), 3);
    EXPECT_EQ(PMGetMakerList(&list, 1), 1);
    EXPECT_EQ(list[0], "Vexto");
    EXPECT_EQ(PMGetMakerList(&list, 2), 1);
    EXPECT_EQ(list[0], "Printco");
    EXPECT_EQ(PMGetMakerList(nullptr, 0), 0);
    // Finds the maker without regard to case and counts both of its devices, the one of type 2 and
    // the one of type 10.
    EXPECT_EQ(PMGetDeviceList("printco", &list, 2), 2) << "the document printer is a printer too";
    EXPECT_EQ(PMGetDeviceList("Vexto", &list, 4), 1);
    EXPECT_EQ(list[0], "Engraver 8");
    EXPECT_EQ(PMGetDeviceList("Nobody", &list, 0), 0);
    EXPECT_EQ(AZolvexApp::GetDeviceType("Vexto", "Engraver 8", ""), 4);
    // An unknown model answers 0, which is no device type, instead of failing.
    EXPECT_EQ(AZolvexApp::GetDeviceType("Vexto", "Nothing", ""), 0);

    // A definition with a device type the setups do not know is damaged.
    ACSMRec record;
    AStringArray sizes;
    // The text names its format, maker and model, so the type 3 is what makes it damaged.
    EXPECT_EQ(AZolvexApp::DecodeText("FORMAT = VXDEVICE 1\nMANUFACTURER = A\nMODEL = B\nDEVICE_TYPE = 3\n",
                                     record, sizes),
              AZolvexApp::kDamaged);
}

TEST_F(FlatInterfaceTest, PortListKeepsScsiOnlyForDevicesThatOfferIt)
{
    // A setup on a port named "SCSI" puts it in the list.
    ASSERT_EQ(PMAddSetup("Scanner", "Vexto", "Cut/Star 24", "SCSI", folder("Scanner").c_str(), "SCANNER"), 1);
    AStringArray ports;
    // Without a maker and model nothing is filtered; this count is the measure for the two
    // filtered lists below.
    const int all = PMGetPort(&ports, nullptr, nullptr);
    ASSERT_GT(all, 0);
    AString maker("Vexto"), model("Cut/Star 24");
    // Exactly one port is missing for a device without the flag, and the loop shows that it is the
    // SCSI one.
    EXPECT_EQ(PMGetPort(&ports, &maker, &model), all - 1);
    for (int i = 0; i < ports.GetSize(); ++i)
        EXPECT_NE(ports[i].CompareNoCase("SCSI"), 0);
    AString printer("Printco"), wide("Wide 64");
    EXPECT_EQ(PMGetPort(&ports, &printer, &wide), all) << "device flag 0x8000";
    EXPECT_EQ(PMGetPort(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(PMCheckPort(nullptr), 65535);
}

TEST_F(FlatInterfaceTest, PreferencesRoundTripAndFoldersChangeOnlyToANewText)
{
    const auto before = gCorePref->GetPreferences();
    // Two levels that do not exist yet, so the engine has to make the parent folder too.
    const fs::path newJobs = m_root.path() / "newjobs" / "inner";
    const std::string newJobsWin = vxWinPath(newJobs.string());
    // The archive folder is given as an empty text and the temporary folder as null; both must
    // leave the old folder in place. The job folder is a new text and so takes effect.
    ASSERT_EQ(
        PMSetPreference(3, 2, 4, "", "Z:\\logs\\run.log", 5, 77, newJobsWin.c_str(), 9, nullptr, 2, 6, 1024),
        1);

    short unit = 0, rips = 0, done = 0, archiveFlags = 0, priority = 0, ripFlags = 0;
    int value1 = 0, value3 = 0, band = 0;
    AString archive, log, jobs, temp;
    ASSERT_EQ(PMGetPreference(&unit, &rips, &done, &archive, &log, &archiveFlags, &value1, &jobs, &value3,
                              &temp, &priority, &ripFlags, &band),
              1);
    EXPECT_EQ(unit, 3);
    EXPECT_EQ(rips, 2);
    EXPECT_EQ(done, 4);
    EXPECT_EQ(archive, before->archiveFolder) << "an empty folder text keeps the folder";
    EXPECT_EQ(log, "Z:\\logs\\run.log");
    EXPECT_EQ(archiveFlags, 5);
    EXPECT_EQ(value1, 77);
    EXPECT_EQ(jobs, AString(newJobsWin.c_str()));
    EXPECT_TRUE(fs::is_directory(newJobs)) << "the new folder's layout is made";
    EXPECT_EQ(value3, 9);
    EXPECT_EQ(temp, before->tempFolder);
    EXPECT_EQ(priority, 2);
    EXPECT_EQ(ripFlags, 6);
    EXPECT_EQ(band, 1024);
    // Each output is optional. A call that asks for nothing still answers 1 while the engine runs.
    EXPECT_EQ(PMGetPreference(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr),
              1);
    // The same empty text that keeps a folder clears the log file, so a host has to pass the
    // current log file to keep it.
    ASSERT_EQ(PMSetPreference(3, 2, 4, "", "", 5, 77, "", 9, "", 2, 6, 1024), 1);
    EXPECT_EQ(gCorePref->GetPreferences()->logFile, "") << "the log file is always replaced";
}

TEST_F(FlatInterfaceTest, FolderGettersCutLongPathsToTheBuffer)
{
    // With 403 characters, the path is far longer than the buffer.
    const std::string longPath = "Z:\\" + std::string(400, 'p');
    gCorePref->ChangePreferences([&](_QuellixPreferences& p) {
        p.cpsiLogFile = longPath.c_str();
        p.cmykProfileFolder = "Z:\\cmyk";
        p.rgbProfileFolder = "Z:\\rgb";
        p.grayProfileFolder = "Z:\\gray";
        p.crdFolder = "Z:\\crd";
        p.densityFolder = "Z:\\density";
    });
    char buffer[PM_TEXT_BUFFER_SIZE + 1];
    // One byte past the limit, to catch a terminator written too far.
    buffer[PM_TEXT_BUFFER_SIZE] = 'x';
    EXPECT_EQ(PMGetCPSILogFile(buffer), 1);
    EXPECT_EQ(std::string(buffer), longPath.substr(0, PM_TEXT_BUFFER_SIZE - 1));
    EXPECT_EQ(buffer[PM_TEXT_BUFFER_SIZE], 'x');
    EXPECT_EQ(PMGetCMYKProfileFolder(buffer), 1);
    EXPECT_STREQ(buffer, "Z:\\cmyk");
    EXPECT_EQ(PMGetRGBProfileFolder(buffer), 1);
    EXPECT_STREQ(buffer, "Z:\\rgb");
    EXPECT_EQ(PMGetGrayProfileFolder(buffer), 1);
    EXPECT_STREQ(buffer, "Z:\\gray");
    EXPECT_EQ(PMGetCrdPath(buffer), 1);
    EXPECT_STREQ(buffer, "Z:\\crd");
    EXPECT_EQ(PMGetCrdPath(nullptr), 0);

    // Without a setup name the plain density folder is given.
    EXPECT_EQ(PMGetDensityFolder(buffer, nullptr), 1);
    EXPECT_STREQ(buffer, "Z:\\density");
    ASSERT_EQ(PMAddSetup("Wide", "Printco", "Wide 64", "FILE:", folder("Wide").c_str(), "WIDE"), 1);
    // The last part of this path, "Wide64", is what the density folder gets added to it for this
    // setup.
    dynamic_cast<APrinterSetup*>(PMGetSetupByName("Wide"))->GetPrinterRec().printerText4 =
        "C:\\Profiles\\Wide64";
    EXPECT_EQ(PMGetDensityFolder(buffer, "Wide"), 1);
    EXPECT_STREQ(buffer, "Z:\\density\\Wide64");
    ASSERT_EQ(addCutter("Cutter"), 1);
    EXPECT_EQ(PMGetDensityFolder(buffer, "Cutter"), 0) << "not a printer";
    // A refusal also empties the text, so the path from the printer before cannot be mistaken for
    // an answer.
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(PMGetSetupOutputProfileFolder("Cutter", buffer), 0);
}

TEST_F(FlatInterfaceTest, JobFunctionsRefuseMissingJobsAndDriveAJob)
{
    // The database holds no jobs yet, so this id and the next are free.
    const unsigned missing = 12345;
    EXPECT_EQ(PMStartJob(missing, 2, nullptr), 0);
    EXPECT_EQ(PMPauseJob(missing), 0);
    EXPECT_EQ(PMAbortJob(missing), 0);
    EXPECT_EQ(PMResumeJob(missing), 0);
    EXPECT_EQ(PMHoldJob(missing), 0);
    EXPECT_EQ(PMSelectJob(missing, 1), 0);
    EXPECT_EQ(PMMoveJob(missing, "Cutter"), 0);
    EXPECT_EQ(PMSaveJob(missing, "Z:\\x", 1), 0);
    EXPECT_EQ(PMSaveFileName(missing, "Z:\\x", 0), 0);
    EXPECT_EQ(PMGetJobByID(missing), nullptr);
    EXPECT_EQ(PMGetJobType(missing), 0);
    EXPECT_EQ(PMCheckNeedRip(missing, nullptr, nullptr), 0);
    EXPECT_EQ(PMPrintContourJob(missing), 0);
    EXPECT_EQ(PMChangeJobInfo(missing, nullptr, nullptr, nullptr), 0);
    AString text;
    EXPECT_EQ(PMGetJobString(missing, &text), 0);
    EXPECT_EQ(PMGetPageBitmap(missing, 0, nullptr), nullptr);
    const unsigned several[] = {missing, missing + 1};
    EXPECT_EQ(PMAbortSeveralJobs(2, several), 1) << "missing ids are skipped";
    EXPECT_EQ(PMAbortSeveralJobs(2, nullptr), 0);
    takeBroadcasts();
    // Unlike a missing setup, a missing job is still announced as deleted, so a host that shows it
    // can drop it.
    EXPECT_EQ(PMDeleteJob(missing), 1);
    std::vector<Broadcast> sent = takeBroadcasts();
    EXPECT_NE(std::find(sent.begin(), sent.end(), Broadcast{kBroadcastDeleteJob, missing, 0}), sent.end());
    EXPECT_EQ(PMAddJob("Z:\\nowhere\\a.plt", "Cutter", 0), 0) << "no setup";

    ASSERT_EQ(addCutter("Cutter"), 1);
    EXPECT_EQ(PMAddJob(vxWinPath((m_root.path() / "none.plt").string()).c_str(), "Cutter", 0), 0)
        << "no file";
    const unsigned id = addJob("Cutter", "a.plt");
    ASSERT_NE(id, 0u);
    AJob* job = PMGetJobByID(id);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(PMGetJobType(id), 1);
    EXPECT_EQ(PMPrintContourJob(id), 0);
    EXPECT_EQ(PMDrvOpt("Cutter", id, 0, 0, nullptr), 0) << "a job's dialog answers 0";
    // Selection is one bit of the job's status, set and cleared by the second argument.
    EXPECT_EQ(PMSelectJob(id, 1), 1);
    EXPECT_TRUE(job->GetJobStatus() & 0x4000000);
    EXPECT_EQ(PMSelectJob(id, 0), 1);
    EXPECT_FALSE(job->GetJobStatus() & 0x4000000);
    // Holding puts the job into queue 2 and leaves it waiting.
    EXPECT_EQ(PMHoldJob(id), 1);
    EXPECT_EQ(job->GetQueueNumber(), 2);
    EXPECT_TRUE(job->GetJobStatus() & AJob::kWaiting);
    EXPECT_EQ(PMGetJobString(id, &text), 1);

    // Works on a copy, as the host would; the job takes the new text when the call accepts the
    // record.
    AJobCommonInfo info = job->GetJobCommonInfo();
    info.jobString4 = "renamed";
    EXPECT_EQ(PMChangeJobInfo(id, &info, nullptr, nullptr), 1);
    EXPECT_EQ(job->GetJobCommonInfo().jobString4, "renamed");
    // Sets the output state by hand, without any output under way, to reach the refusals of a busy
    // job.
    job->SetRawStatus(AJob::kOutput);
    EXPECT_EQ(PMChangeJobInfo(id, &info, nullptr, nullptr), 0) << "busy";
    EXPECT_EQ(PMCheckNeedRip(id, nullptr, nullptr), 0) << "busy";
    // Back to waiting, so that the deletion below meets an idle job.
    job->SetRawStatus(AJob::kWaiting);

    EXPECT_EQ(PMDeleteJob(id), 1);
    EXPECT_EQ(PMGetJobByID(id), nullptr);
}

TEST_F(FlatInterfaceTest, ChangeJobInfoWritesACutJobsPlacementIntoItsFileHeader)
{
    ASSERT_EQ(addCutter("Cutter"), 1);
    // A cut file: its 1732-byte header (version 6), then its records.
    std::string bytes(1732, '\0');
    // The tag, the version at byte 4 and the size word at byte 6 make the header recognisable. The
    // rest is zero, so a stray write would stand out.
    std::memcpy(bytes.data(), "PLOT", 4);
    const int16_t version = 6, size = 868;
    std::memcpy(bytes.data() + 4, &version, 2);
    std::memcpy(bytes.data() + 6, &size, 2);
    bytes += "records after the header";
    const fs::path path = m_root.path() / "in" / "placed.plt";
    fs::create_directories(path.parent_path());
    write(path, bytes);
    ASSERT_EQ(PMAddJob(vxWinPath(path.string()).c_str(), "Cutter", 0), 1);
    AJob* job = nullptr;
    for (AJob* j : gCoreJobDB->GetJobs())
        if (j->GetJobCommonInfo().jobFile.str().find("placed.plt") != std::string::npos)
            job = j;
    ASSERT_NE(job, nullptr);
    // Held, because a job at work would have its change refused.
    PMHoldJob(job->GetJobId());

    AJobCommonInfo info = job->GetJobCommonInfo();
    info.centerOffsetV = 1.5;
    info.centerOffsetH = 2.5;
    info.scaledHeight = 3.5;
    info.scaledWidth = 4.5;
    info.mediaWidth = 24.0;
    info.mediaHeight = 36.0;
    EXPECT_EQ(PMChangeJobInfo(job->GetJobId(), &info, nullptr, nullptr), 1);
    const std::string after = read(vxHostPath(job->GetJobCommonInfo().jobFile.c_str()));
    ASSERT_EQ(after.size(), bytes.size());
    const double expected[] = {1.5, 2.5, 3.5, 4.5, 24.0, 36.0};
    // Six doubles lie side by side from byte 776 to 823: vertical offset, horizontal offset,
    // height, width, media width and media height.
    for (int i = 0; i < 6; ++i) {
        double value = 0;
        std::memcpy(&value, after.data() + 776 + 8 * i, 8);
        EXPECT_DOUBLE_EQ(value, expected[i]) << "value " << i;
    }
    EXPECT_EQ(after.substr(0, 776), bytes.substr(0, 776)) << "the rest of the header is kept";
    // 776 + 6 x 8 = 824 is the first byte behind the written values.
    EXPECT_EQ(after.substr(824), bytes.substr(824)) << "and so are the records";

    // A file shorter than the header is left alone.
    const unsigned shortId = addJob("Cutter", "short.plt");
    ASSERT_NE(shortId, 0u);
    info = PMGetJobByID(shortId)->GetJobCommonInfo();
    info.centerOffsetV = 9.0;
    // The change to the job itself succeeds even though its 13-byte file has no room for the
    // values.
    EXPECT_EQ(PMChangeJobInfo(shortId, &info, nullptr, nullptr), 1);
    EXPECT_EQ(read(vxHostPath(PMGetJobByID(shortId)->GetJobCommonInfo().jobFile.c_str())), "PLOT cut data");
}

// A print job of a printer setup, ripped: its tiles' files each hold a header and raster bytes.
class FlatPrintJobTest : public FlatInterfaceTest
{
  protected:
    // Builds a finished print job by hand, without running a RIP: four tiles, three of them with
    // files, and a colour list of two. The base's SetUp comes first, because adding the printer
    // needs the running engine.
    void SetUp() override
    {
        FlatInterfaceTest::SetUp();
        ASSERT_EQ(PMAddSetup("Printer", "Printco", "Wide 64", "FILE:", folder("Printer").c_str(), "PRINTER"),
                  1);
        m_tiles = m_root.path() / "tiles";
        fs::create_directories(m_tiles);
        auto* job = new APrintJob(0);
        job->SetJobId(7001);
        ASSERT_EQ(job->SetSetupName("Printer"), 1);
        AJobCommonInfo& info = job->JobCommonInfo();
        info.jobType = APrintJob::kKind;
        info.jobFile = win(m_root.path() / "in" / "sign.ps");
        info.fileKind = 4;
        info.scaledHeight = 3.0;
        info.scaledWidth = 4.0;
        info.pages.assign(1, APageInfo());
        APageInfo& page = info.pages[0];
        page.setTileCount(4);
        // The tile with the registration, a plain one, one marked deleted and one without a file.
        const uint32_t flags[4] = {4, 0, 1, 0};
        const char* const names[4] = {"a.job", "b.job", "c.job", "gone.job"};
        for (int i = 0; i < 4; ++i) {
            ATileInfo& tile = page.tiles[size_t(i)];
            tile.tileFlags = flags[i];
            // The tiles start at 0, 10, 20 and 30, so each header's expected position can be told
            // from the others.
            tile.tileBox[0] = 10.0 * i;
            tile.tileFile = win(m_tiles / names[i]);
            if (i < 3)
                writeTile(m_tiles / names[i]);
        }
        AJobPrintInfo& print = job->JobPrintInfo();
        print.ripOptions.colorList.assign(2, ANewColorOpt());
        std::strcpy(print.ripOptions.colorList[0].colorModeEntry.colorantName, "Cyan");
        std::strcpy(print.ripOptions.colorList[1].colorModeEntry.colorantName, "Black");
        // Cyan stays in use and Black is switched off; the names match those in the tile headers.
        print.ripOptions.colorList[1].colorModeEntry.enabled = 0;
        ASSERT_EQ(gCoreJobDB->InsertJob(job), 1);
        job->ChangeJobQueue(1, 1);
        // Set last, so that the tests start from a ripped job whatever the steps before did to its
        // status.
        job->SetRawStatus(AJob::kRipped);
        m_job = job;
    }
    // A header as the RIP leaves it (no placement, its own sizes) and the raster after it.
    static void writeTile(const fs::path& path)
    {
        ACvJobInfo info;
        // Sizes and a position that differ from the job's 3 x 4, so that a header left untouched
        // is noticed.
        info.scaledHeight = info.scaledWidth = 1.0;
        info.xMin = 0.25;
        std::vector<ACvColorEntry> colors(2);
        std::strcpy(colors[0].name, "Cyan");
        std::strcpy(colors[1].name, "Black");
        ASSERT_NE(SetJobInfoToJobFile(path.c_str(), info, colors, 0), 0);
        // Opened for appending, since a plain open would cut off the header just written. The
        // tests look for these 12 bytes at the file's end.
        std::ofstream(path, std::ios::binary | std::ios::app) << "raster bytes";
    }
    // Reads a tile's header back, and its colour entries if asked. A failed read is recorded as a
    // failure of the test, but the function still returns a header of default values.
    static ACvJobInfo header(const fs::path& path, std::vector<ACvColorEntry>* colors = nullptr)
    {
        ACvJobInfo info;
        std::vector<ACvColorEntry> read;
        EXPECT_NE(GetJobInfoFromJobFile(path.c_str(), info, read), 0) << path;
        if (colors)
            *colors = read;
        return info;
    }
    // The job's information with new placement and sizes, which keep its raster.
    AJobCommonInfo moved() const
    {
        // Changes the offsets, media and gap and nothing else, which is what keeps the ripped
        // raster usable.
        AJobCommonInfo info = m_job->GetJobCommonInfo();
        info.centerOffsetV = 1.5;
        info.centerOffsetH = 2.5;
        info.mediaWidth = 24.0;
        info.mediaHeight = 36.0;
        info.copyGap = 0.75;
        return info;
    }

    fs::path m_tiles;
    APrintJob* m_job = nullptr;
};

TEST_F(FlatPrintJobTest, ChangeJobInfoWritesThePrintJobsInformationIntoItsTileFiles)
{
    // The whole file is kept, to prove later that not one byte of the deleted tile changed.
    const std::string deletedBefore = read(m_tiles / "c.job");
    AJobCommonInfo info = moved();
    AJobPrintInfo print = m_job->GetJobPrintInfo();
    // A precondition of this test: if the raster had to go, the tile files would be deleted rather
    // than updated.
    ASSERT_EQ(m_job->NeedDeleteRip(&info, &print), 0) << "the raster stays good";
    EXPECT_EQ(PMChangeJobInfo(m_job->GetJobId(), &info, &print, nullptr), 1);

    // The position is the tile's own start plus the job's horizontal offset, so 2.5 for the first
    // tile and 12.5 for the second.
    struct {
        const char* file;
        double placementV, placementH, xMin;
    } const cases[] = {
        {"a.job", 1.5, 2.5, 0.0 + 2.5}, // the registration tile carries the job's placement
        {"b.job", 0.0, 0.0, 10.0 + 2.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<ACvColorEntry> colors;
        const ACvJobInfo got = header(m_tiles / c.file, &colors);
        EXPECT_DOUBLE_EQ(got.placement1, c.placementV);
        EXPECT_DOUBLE_EQ(got.placement2, c.placementH);
        EXPECT_DOUBLE_EQ(got.xMin, c.xMin);
        EXPECT_DOUBLE_EQ(got.scaledHeight, 3.0);
        EXPECT_DOUBLE_EQ(got.scaledWidth, 4.0);
        EXPECT_DOUBLE_EQ(got.mediaWidth, 24.0);
        EXPECT_DOUBLE_EQ(got.mediaHeight, 36.0);
        EXPECT_DOUBLE_EQ(got.copyGap, 0.75);
        ASSERT_EQ(colors.size(), 2u);
        EXPECT_EQ(colors[0].used, 1);
        EXPECT_EQ(colors[1].used, 0) << "the print information's colorant use";
        const std::string bytes = read(m_tiles / c.file);
        // The header is rewritten in place; the last 12 bytes show that the raster behind it
        // survived.
        EXPECT_EQ(bytes.substr(bytes.size() - 12), "raster bytes");
    }
    EXPECT_EQ(read(m_tiles / "c.job"), deletedBefore) << "a tile marked deleted is left alone";
    EXPECT_FALSE(fs::exists(m_tiles / "gone.job"));
    EXPECT_EQ(m_job->GetJobStatus(), AJob::kRipped) << "nothing to rip again";
}

TEST_F(FlatPrintJobTest, ChangeJobInfoBringsTheLinkedCutFileToTheFirstTile)
{
    ASSERT_EQ(addCutter("Cutter"), 1);
    // A cut file that is nothing but a header, enough to receive the six values.
    std::string bytes(1732, '\0');
    std::memcpy(bytes.data(), "PLOT", 4);
    const int16_t version = 6, size = 868;
    std::memcpy(bytes.data() + 4, &version, 2);
    std::memcpy(bytes.data() + 6, &size, 2);
    const fs::path cutFile = m_root.path() / "in" / "contour.plt";
    fs::create_directories(cutFile.parent_path());
    write(cutFile, bytes);
    ASSERT_EQ(PMAddJob(vxWinPath(cutFile.string()).c_str(), "Cutter", 0), 1);
    AJob* cut = nullptr;
    for (AJob* j : gCoreJobDB->GetJobs())
        if (j->GetJobCommonInfo().jobFile.str().find("contour.plt") != std::string::npos)
            cut = j;
    ASSERT_NE(cut, nullptr);
    PMHoldJob(cut->GetJobId());
    // Links the two jobs in both directions by hand, as a print job and its contour would be.
    m_job->JobCommonInfo().associatedJobId = cut->GetJobId();
    cut->JobCommonInfo().associatedJobId = m_job->GetJobId();

    AJobCommonInfo info = moved();
    AJobPrintInfo print = m_job->GetJobPrintInfo();
    // Names the print job alone; the cut file is reached through the link, and the cut job's own
    // record is not handed in.
    EXPECT_EQ(PMChangeJobInfo(m_job->GetJobId(), &info, &print, nullptr), 1);
    const std::string after = read(cutFile);
    ASSERT_EQ(after.size(), bytes.size());
    // The offsets come from the registration tile's placement, the sizes from the print job, 3
    // high and 4 wide.
    const double expected[] = {1.5, 2.5, 3.0, 4.0, 24.0, 36.0}; // the first tile's header
    for (int i = 0; i < 6; ++i) {
        double value = 0;
        std::memcpy(&value, after.data() + 776 + 8 * i, 8);
        EXPECT_DOUBLE_EQ(value, expected[i]) << "value " << i;
    }
}

TEST_F(FlatPrintJobTest, ChangeJobInfoThatMakesTheRasterUselessLetsTheJobRipAgain)
{
    AJobCommonInfo info = moved();
    // A new resolution is enough to make the present raster useless.
    info.resolutionH = 600;
    AJobPrintInfo print = m_job->GetJobPrintInfo();
    ASSERT_EQ(m_job->NeedDeleteRip(&info, &print), 1);
    EXPECT_EQ(PMChangeJobInfo(m_job->GetJobId(), &info, &print, nullptr), 1);
    // The job goes back to waiting instead of staying ripped, since its tile files are gone.
    EXPECT_EQ(m_job->GetJobStatus(), AJob::kWaiting);
    EXPECT_EQ(m_job->GetJobCommonInfo().jobFlags, 4);
    EXPECT_FALSE(fs::exists(m_tiles / "a.job")) << "the raster is deleted";
}

TEST_F(FlatInterfaceTest, AutoJobMarksTheJobsInformationAutomaticAndStartsIt)
{
    ASSERT_EQ(addCutter("Cutter"), 1);
    const fs::path path = m_root.path() / "in" / "auto.plt";
    fs::create_directories(path.parent_path());
    write(path, "PLOT cut data");
    // A missing file is refused before the real one is tried.
    EXPECT_EQ(PMAutoJob("Cutter", vxWinPath((m_root.path() / "in" / "none.plt").string()).c_str()), 0);
    ASSERT_EQ(PMAutoJob("Cutter", vxWinPath(path.string()).c_str()), 1);
    AJob* job = nullptr;
    for (AJob* j : gCoreJobDB->GetJobs())
        if (j->GetJobCommonInfo().jobFile.str().find("auto.plt") != std::string::npos)
            job = j;
    ASSERT_NE(job, nullptr);
    // The mark in the job's information, the sending mode and the started state together show that
    // the call both took the job in and set it going.
    EXPECT_EQ(job->GetJobCommonInfo().jobWord3, 1);
    EXPECT_EQ(job->GetSendingMode(), 2u);
    EXPECT_TRUE(job->GetJobStatus() & AJob::kStarted);
    // Stops the output, so that no started job is left for the fixture's teardown.
    PMAbortJob(job->GetJobId());
}

// Cut files whose first bytes are "BUSY": the preview made at their intake leaves their job busy
// (a save-as under way, as when the operator acted on it at once), so a start is refused.
class BusyFilter : public TestFilter
{
  public:
    // Reports the cut file type, so the setup takes the job like any other cut file although its
    // first bytes differ.
    BusyFilter() : TestFilter(RipTypeCode("PLOT")) {}
    int MakePreview(const char* jobPath, const char*, int, int) override
    {
        // Works because the job is already in the database when its preview is made. It is found
        // by comparing host paths, the form in which the filter gets its file.
        for (AJob* job : gCoreJobDB->GetJobs())
            if (vxHostPath(job->GetJobCommonInfo().jobFile.c_str()) == jobPath)
                job->SetRawStatus(AJob::kSaveAs);
        // Reports a preview made, so that the intake goes on and the start is what fails.
        return 1;
    }
};

// Checks the length before it compares, so a file shorter than four bytes is simply not claimed.
class BusyIdentifier : public RipIdentifier
{
  public:
    BusyIdentifier() : RipIdentifier("BUSY") {}
    RipBase* identify(const char* data, int length, const char*, int, int) override
    {
        return length >= 4 && std::memcmp(data, "BUSY", 4) == 0 ? new BusyFilter : nullptr;
    }
};

TEST_F(FlatInterfaceTest, AutoJobDeletesAJobThatCannotStart)
{
    static BusyIdentifier busy; // outlives the engine, which does not own its identifiers
    gCoreJobDB->GetIdentType()->Insert(&busy);
    // Without previews at intake the filter would not be asked for one, the job would stay idle,
    // and the start would not be refused.
    gCorePref->ChangePreferences([](_QuellixPreferences& p) { p.previewAtIntake = 1; });
    ASSERT_EQ(addCutter("Cutter"), 1);
    const fs::path path = m_root.path() / "in" / "busy.plt";
    fs::create_directories(path.parent_path());
    write(path, "BUSY cut data");
    takeBroadcasts();
    // The answer covers both steps: the intake works, but the refused start makes the whole call
    // fail, and the job is taken out again.
    EXPECT_EQ(PMAutoJob("Cutter", vxWinPath(path.string()).c_str()), 0);
    for (AJob* job : gCoreJobDB->GetJobs())
        EXPECT_EQ(job->GetJobCommonInfo().jobFile.str().find("busy.plt"), std::string::npos)
            << "the job is not left in the queue";
    bool deleted = false;
    for (const Broadcast& b : takeBroadcasts())
        deleted = deleted || b.type == kBroadcastDeleteJob;
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(fs::exists(path)) << "the file outside the job folder stays";
}

TEST_F(FlatInterfaceTest, StartJobSetsTheSendingModeAndTheOutputFile)
{
    ASSERT_EQ(addCutter("Cutter"), 1);
    const unsigned id = addJob("Cutter", "b.plt");
    ASSERT_NE(id, 0u);
    AJob* job = PMGetJobByID(id);
    // A different mode beforehand, so that the 4 found afterwards can only come from the start.
    job->SetSendingMode(8);
    EXPECT_EQ(PMStartJob(id, 4, "Z:\\out\\b.out"), 1);
    EXPECT_EQ(job->GetSendingMode(), 4u);
    EXPECT_EQ(job->GetJobCommonInfo().outputFile, "Z:\\out\\b.out");
    PMAbortJob(id);
}

TEST_F(FlatInterfaceTest, SelectedSetupIsTheFirstChosenOne)
{
    ASSERT_EQ(addCutter("A"), 1);
    ASSERT_EQ(addCutter("B"), 1);
    EXPECT_EQ(PMGetSelectedSetup(), nullptr);
    // Chooses the setup that was added second, so the answer cannot simply be the first in the
    // database.
    EXPECT_EQ(PMSetupChose("B"), 1);
    EXPECT_EQ(PMGetSelectedSetup(), PMGetSetupByName("B"));
    EXPECT_EQ(PMDisableActiveSetup("Missing"), 0);
    EXPECT_EQ(PMSetActiveSetup("Missing", 0), 0);
    EXPECT_EQ(PMRefresh(), 1);
}

TEST_F(FlatInterfaceTest, DefaultSetupRecordComesFromTheDevice)
{
    ASSERT_EQ(addCutter("Cutter"), 1);
    ASetup* setup = PMGetSetupByName("Cutter");
    ASetupCommonRec changed = setup->GetCommonRec();
    // A marker on the setup itself; if the call copied the setup's record, it would turn up in the
    // result.
    changed.paraSize = 999;
    ASSERT_EQ(setup->SetCommonRec(changed), 1);
    ASetupCommonRec common;
    ACutterRec cutter;
    // The record is built from the definition of the setup's device; the printer record is not
    // asked for and may be null.
    EXPECT_EQ(PMGetDefaultSetupRec("Cutter", &common, nullptr, &cutter, 0, nullptr), 1);
    EXPECT_EQ(common.manufacturerName, "Vexto");
    EXPECT_EQ(common.setupType, 1);
    EXPECT_NE(common.paraSize, 999) << "a fresh record, not the setup's";
    EXPECT_EQ(PMGetDefaultSetupRec("Missing", &common, nullptr, nullptr, 0, nullptr), 0);
    EXPECT_EQ(PMCheckCustomSize("Missing", "A4"), 0);
}

} // namespace
