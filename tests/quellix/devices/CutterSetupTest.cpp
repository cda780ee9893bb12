// Cutter and engraver setups: device definitions and the decoder, setups built from them, the
// setup table, custom size names, and the device operations through a recording driver on a pty.
#include "SetupTestKit.h"
#include "cutterlib/TestCutterDriver.h"
#include "production/AZolvexApp.h"
#include "quellix/devices/ACutterConnection.h"
#include "quellix/devices/APortMgr.h"
#include "quellix/devices/ASetupDatabase.h"
#include "quellix/devices/ASetupKinds.h"
#include "quellix/records/ACutterRec.h"
#include "quellix/records/QuellixProtocol.h"
#include "support/RecordingCutter.h"
#include "support/TempFolder.h"
#include "vxutil/AArchive.h"
#include "vxutil/AMemFile.h"
#include "win/WinPath.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using vxtest::RecordedCutterCall;
using vxtest::RecordingServices;

// Checks cutter and engraver setups from the definition text down to the bytes on the port. The
// decoder reads a .vxd file, a setup built from a common record takes over the decoded values, and
// the device operations load the named driver, open the port and pass both on in a packed record.
// The fixture supplies a private program folder, a pty behind COM1: and a recording driver whose
// control block the test shares. Program folder, port manager and option flag are process-wide, so
// they are set before a setup is built and reset afterwards.
const std::string kShipped = std::string(VX_BINARY_DIR) + "/bin/Devices";

// The string is written with its full length, so an embedded NUL reaches the file. The temporary
// stream closes at the end of the statement, so the text is on disk before the caller goes on.
void write(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Fields of the packed driver record that need more than 4-byte alignment are read by value
// (unary +), never bound to a reference.
double areaDouble(const char* area, int at)
{
    // The area is a char array with no alignment for a double, so the eight bytes are copied out
    // instead of being read through a cast pointer.
    double v = 0;
    std::memcpy(&v, area + at, sizeof v);
    return v;
}

// The definition every device test starts from; `extra` lines are added.
std::string definition(const std::string& extra = std::string(), const std::string& driver = "TestCutter.dll")
{
    // The base text lists two sizes, which is the count the size list test expects. The extra
    // lines come last, so a case can add keys or damage the file without touching the valid part.
    return "FORMAT = VXDEVICE 1\nMANUFACTURER = Testing\nMODEL = Bench Cutter\nDRIVER = " + driver +
           "\nSIZE[] = A4\nSIZE[] = Roll 24 in\n" + extra;
}

// An installation folder of the test's own: the program's folder with its "Devices" (the test's
// definitions) and "Ports" (the shipped port library), and beside it "OutputDrivers" (the
// recording driver, and a library that is not a driver); a pty mapped as COM1:. The recording driver stays
// loaded while the test runs, so its state lives across the setups' loads.
class CutterSetupTest : public ::testing::Test
{
  protected:
    // The order matters: the folders and links exist before the program folder is set, the pty
    // exists before the map names it, and the map is written before the port manager is built. A
    // failed assertion ends this method early but TearDown still runs, which is why the handles
    // start at -1 or null.
    void SetUp() override
    {
        ::setenv("VX_USER_DIR", m_user.str().c_str(), 1);
        fs::create_directories(programBin() / "Devices");
        fs::create_directories(m_program.path() / "OutputDrivers");
        fs::create_directories(programBin() / "Ports");
        // Definitions name the driver "TestCutter.dll" while the file here is TestCutter.so, so
        // the tests also cover the change of extension. A link will do, because the loader ends up
        // at the same library file.
        fs::create_symlink(VX_CUTTER_TEST_LIBRARY, m_program.path() / "OutputDrivers" / "TestCutter.so");
        fs::create_symlink(VX_FLAT_CUTTER_TEST_LIBRARY, m_program.path() / "OutputDrivers" / "FlatCutter.so");
        fs::create_symlink(fs::path(VX_BINARY_DIR) / "bin" / "Ports" / "StdPorts.so",
                           m_program.path() / "OutputDrivers" / "NotADriver.so");
        fs::create_symlink(fs::path(VX_BINARY_DIR) / "bin" / "Ports" / "StdPorts.so",
                           programBin() / "Ports" / "StdPorts.so");
        vxSetProgramFolder(programBin().string());

        // O_NOCTTY keeps the pty from becoming the controlling terminal of the test process. The
        // slave can be opened only after grantpt and unlockpt have succeeded on the master.
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(m_master, 0);
        ASSERT_EQ(::grantpt(m_master), 0);
        ASSERT_EQ(::unlockpt(m_master), 0);
        // ptsname returns a pointer to static storage that a later call may overwrite, so the name
        // is copied into a string at once.
        m_slave = ::ptsname(m_master);
        // Keep the pty alive between the port's opens.
        m_hold = ::open(m_slave.c_str(), O_RDWR | O_NOCTTY);
        write(m_user.path() / "ports.map", "COM1: = " + m_slave + " baud=9600 timeout=2000\n");
        // An instance left from an earlier test would still hold that test's ports, so it is
        // dropped before initPorts reads the new map.
        APortMgr::deleteInstance();
        ASSERT_EQ(APortMgr::getInstance()->initPorts(), 1);

        // The loader recognises the library behind the link in OutputDrivers as this same file.
        // The setup's own load therefore shares its globals with this handle, and what is set
        // through m_driver reaches the driver the setup calls.
        m_library = ::dlopen(VX_CUTTER_TEST_LIBRARY, RTLD_NOW);
        ASSERT_NE(m_library, nullptr);
        auto control = reinterpret_cast<TestCutterControl* (*)()>(::dlsym(m_library, "vxTestCutterControl"));
        ASSERT_NE(control, nullptr);
        m_driver = control();
        *m_driver = TestCutterControl();
        // A definition under BENCH is ready for every test of the fixture; a test that needs other
        // values writes the file again before it builds its setup.
        define("BENCH", definition());
    }
    void TearDown() override
    {
        // m_driver points into the library, so the control block is reset while the library is
        // still loaded. The reset also drops a dialog handler that a test left behind.
        if (m_driver)
            *m_driver = TestCutterControl();
        if (m_library)
            ::dlclose(m_library);
        APortMgr::deleteInstance();
        vxSetProgramFolder(std::string());
        if (m_hold >= 0)
            ::close(m_hold);
        if (m_master >= 0)
            ::close(m_master);
        ::unsetenv("VX_USER_DIR");
        // The flag is static and outlives the setups; one left set would make the next test's
        // option dialog look as if another were already open.
        ASetup::m_bDrvOpt.store(0);
    }

    void define(const std::string& name, const std::string& text)
    {
        write(programBin() / "Devices" / (name + ".vxd"), text);
    }
    // The device text names the definition file without its extension, while manufacturer and
    // model are what the size list is looked up by. A test can therefore change one and keep the
    // other.
    static ASetupCommonRec record(const char* device, const char* port = "COM1:")
    {
        ASetupCommonRec r;
        r.setupName = "Bench";
        r.setupType = ASetupCommonRec::kCutter;
        r.deviceText = device;
        r.manufacturerName = "Testing";
        r.modelName = "Bench Cutter";
        r.portName = port;
        return r;
    }
    // The setup is set active by hand, because the show, interactive and size poll calls return 0
    // on an inactive one.
    std::unique_ptr<ACutterSetup> cutter(const char* device = "BENCH", const char* port = "COM1:")
    {
        auto setup = std::make_unique<ACutterSetup>(record(device, port));
        setup->setRawStatus(ASetup::kActive);
        return setup;
    }
    // How many descriptors of this process are open on the pty's device, besides the test's own.
    int portOpens() const
    {
        // The links in /proc/self/fd are compared with the slave's name; the master has another
        // name and is not counted. With m_hold alone the count is 1 and the result 0, and during
        // an interactive connection it is 2 and the result 1. The result is meaningful only while
        // m_hold is open.
        int count = 0;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            // A descriptor can vanish between the listing and the readlink, so the error goes into
            // ec instead of being thrown; the link is then empty and does not match.
            std::error_code ec;
            if (fs::read_symlink(entry.path(), ec).string() == m_slave)
                ++count;
        }
        return count - 1;
    }
    // What reached the device, read until `want` bytes came (or 5 s without any).
    std::string device(std::size_t want)
    {
        std::string got;
        char buffer[512];
        // A read may bring part of the text or more than was asked for, so the loop gathers until
        // the length is reached. The 5 s limit starts again with each round, and on a timeout the
        // short text is returned for the caller's comparison to fail.
        while (got.size() < want) {
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0)
                break;
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }

    // Stands in for the host's services and keeps the broadcasts the setups send, which the tests
    // read back to check status notices.
    RecordingServices m_services;
    vxtest::TempFolder m_user{"cutter-user"};
    // The installation folder: the program's folder "bin" and the drivers' "OutputDrivers".
    vxtest::TempFolder m_program{"cutter-program"};
    fs::path programBin() const { return m_program.path() / "bin"; }
    int m_master = -1;
    int m_hold = -1;
    std::string m_slave;
    // This handle keeps the library loaded, and m_driver is valid only as long as it is.
    void* m_library = nullptr;
    TestCutterControl* m_driver = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Definitions and the decoder

TEST(DeviceDefinitionTest, ShippedDefinitionsDecodeAndListTheirSizes)
{
    // The definition folder is a static setting that this test shares with others in the process,
    // so it is set again at the end. This test has no fixture and relies on no program folder.
    AZolvexApp::SetDefinitionFolder(kShipped);
    ACSMRec csm;
    csm.definitionName = "hpglcut"; // found without regard to case
    ASSERT_EQ(AZolvexApp::DecodeCsm(&csm, AString()), AZolvexApp::kOk) << AZolvexApp::LastError();
    EXPECT_EQ(csm.definitionName, "hpglcut");
    EXPECT_FALSE(csm.driverFileName.IsEmpty());
    EXPECT_GE(csm.optionList1.GetSize(), 2);
    EXPECT_EQ(csm.timeoutSeconds, 20);
    EXPECT_EQ(csm.list2.GetSize(), 24);
    EXPECT_EQ(csm.list3.GetSize(), 10);
    EXPECT_EQ(csm.engraverEntries, nullptr);
    ASSERT_NE(csm.details, nullptr);

    ACSMRec engraver;
    engraver.definitionName = "HPGLENGR";
    ASSERT_EQ(AZolvexApp::DecodeCsm(&engraver, AString()), AZolvexApp::kOk) << AZolvexApp::LastError();
    ASSERT_NE(engraver.engraverEntries, nullptr);
    // Row 10 is read as well, so the table has at least eleven rows. Rows beyond those in the
    // definition have an empty text, which is how a reader finds the end.
    EXPECT_EQ((*engraver.engraverEntries)[0].text1, "Brass");
    EXPECT_EQ((*engraver.engraverEntries)[1].value3, 2);
    EXPECT_TRUE((*engraver.engraverEntries)[10].text1.IsEmpty());

    AStringArray sizes;
    // Manufacturer and model are compared without regard to case. The result is the number of
    // sizes, or -1 when no definition matches, and in that case the array is emptied too, so sizes
    // of the earlier call do not linger.
    EXPECT_EQ(AZolvexApp::GetSizeList("VEXTO", "hpgl cutter 24", sizes, AString()), 5);
    EXPECT_EQ(sizes[0], "A4");
    EXPECT_EQ(AZolvexApp::GetSizeList("Vexto", "No Such Model", sizes, AString()), -1);
    EXPECT_EQ(sizes.GetSize(), 0);

    const auto all = AZolvexApp::ListDefinitions();
    // The checks go by position, so a definition added to the shipped folder changes this count
    // and may shift the indexes below.
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[0].name, "HPGLCUT");
    EXPECT_EQ(all[1].model, "HPGL Engraver 12");
    EXPECT_EQ(all[2].model, "PWG Raster Printer 24");
    EXPECT_EQ(all[3].model, "PWG Raster Printer 44");
    // A print-and-cut device and a document printer, after the plain printers.
    EXPECT_EQ(all[4].model, "PWG Print and Cut 24");
    EXPECT_EQ(all[4].deviceType, ASetupCommonRec::kPrinterCutter);
    EXPECT_EQ(all[4].driverFileName, "HpglCut.dll");
    EXPECT_EQ(all[5].model, "PWG Document Printer");
    EXPECT_EQ(all[5].deviceType, ASetupCommonRec::kDocuPrinter);
    AZolvexApp::SetDefinitionFolder(std::string());
}

TEST_F(CutterSetupTest, DamagedDefinitionsFailCleanlyAndTheSetupKeepsItsDefaults)
{
    // With 256 characters this is one more than the 255 that the dialog tests find as the longest
    // text taken back from a driver.
    const std::string longText(256, 'x');
    std::string manyOptions;
    for (int i = 0; i < 65; ++i)
        manyOptions += "OPTION1[] = o" + std::to_string(i) + "\n";
    std::string manyEntries;
    // Twelve rows are one more than the eleven that the shipped engraver's table is known to have
    // from its index 10.
    for (int i = 0; i < 12; ++i)
        manyEntries += "ENGRAVER_ENTRY[] = a | b | 1 | 2 | 3\n";
    // Each case spoils one thing in an otherwise valid text, so the reason for the failure is
    // certain. An engraver row takes two texts and three numbers, so four fields are short.
    // 0x1FFFFFFFF needs 33 bits. The NUL case passes its length of 18, because a plain literal
    // would end the string at the NUL.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"no format", "MANUFACTURER = a\nMODEL = b\n"},
        {"other format", "FORMAT = VXDEVICE 2\nMANUFACTURER = a\nMODEL = b\n"},
        {"unknown key", definition("SPEED = 3\n")},
        {"key twice", definition("TIMEOUT_SECONDS = 3\nTIMEOUT_SECONDS = 4\n")},
        {"value as a list", definition("TIMEOUT_SECONDS[] = 3\n")},
        {"list as a value", definition("OPTION1 = a\n")},
        {"no model", "FORMAT = VXDEVICE 1\nMANUFACTURER = a\n"},
        {"text too long", definition("DEVICE_TEXT = " + longText + "\n")},
        {"option too long", definition("OPTION2[] = " + longText + "\n")},
        {"too many options", definition(manyOptions)},
        {"not a number", definition("CUTTER_VALUE1 = 1.5mm\n")},
        {"not finite", definition("MEDIA_WIDTH = nan\n")},
        {"out of range", definition("MEDIA_WIDTH = 100000000\n")},
        {"timeout too long", definition("TIMEOUT_SECONDS = 86400\n")},
        {"negative size", definition("TRANSFER_SIZE = -1\n")},
        {"whole number too big", definition("SETUP_VALUE1 = 0x1FFFFFFFF\n")},
        {"engraver entry short", definition("ENGRAVER_ENTRY[] = a | b | 1 | 2\n")},
        {"engraver value", definition("ENGRAVER_ENTRY[] = a | b | 1 | 2 | x\n")},
        {"too many engraver entries", definition(manyEntries)},
        {"control character", definition("DEVICE_TEXT = a\x01z\n")},
        {"nul byte", definition(std::string("DEVICE_TEXT = a\0z\n", 18))},
        {"no equals", definition("TIMEOUT_SECONDS\n")},
        {"too large", definition(std::string(70000, '#') + "\n")},
    };
    for (const auto& c : cases) {
        // The same file name is written again for each case, so the decoder has to read the file
        // each time and cannot answer from an earlier result.
        define("DAMAGED", c.text);
        ACSMRec csm;
        csm.definitionName = "DAMAGED";
        EXPECT_EQ(AZolvexApp::DecodeCsm(&csm, AString()), AZolvexApp::kDamaged) << c.what;
        EXPECT_FALSE(AZolvexApp::LastError().empty()) << c.what;
        // A failed decode leaves the record at its defaults: no driver name, and 198 in
        // cutterValue7. Fields read before the damaged line must not show up here, even though
        // DRIVER comes before the extra lines.
        EXPECT_TRUE(csm.driverFileName.IsEmpty()) << c.what;
        EXPECT_EQ(csm.cutterValue7, 198) << c.what;

        // Building a setup from a damaged definition does not fail. It keeps the values of the
        // record it was given, here 7000 and 0x10, and has no driver to ask for options.
        ASetupCommonRec r = record("DAMAGED");
        r.paraTimeoutMs = 7000;
        r.paraValue = 0x10;
        ACutterSetup setup(r);
        EXPECT_TRUE(setup.GetCutterRec()->cutterText1.IsEmpty()) << c.what;
        EXPECT_EQ(setup.GetCutterRec()->cutterShort3, 0) << c.what;
        EXPECT_EQ(setup.GetCommonRec().paraTimeoutMs, 7000) << c.what;
        EXPECT_EQ(setup.GetCommonRec().paraValue, 0x10) << c.what;
        EXPECT_EQ(setup.CheckDriverOptionsDLG(0), 0) << c.what;
    }

    // Names outside the folder, links and other kinds of file are not read.
    const fs::path devices = programBin() / "Devices";
    fs::create_directories(m_program.path() / "Outside");
    write(m_program.path() / "Outside" / "ESCAPE.vxd", definition());
    fs::create_symlink(m_program.path() / "Outside" / "ESCAPE.vxd", devices / "LINKED.vxd");
    // Opening a FIFO for reading normally blocks until a writer comes, so the decoder has to
    // notice the kind of file first or this test would hang.
    ASSERT_EQ(::mkfifo((devices / "PIPE.vxd").c_str(), 0600), 0);
    fs::create_directories(devices / "FOLDER.vxd");
    // The results fall into two groups: names with a path, empty names and absent files are not
    // found, while an entry that exists but is a link, a pipe or a folder is unreadable. The last
    // row shows that "bench" still finds BENCH.vxd.
    const struct {
        const char* name;
        int16_t result;
    } files[] = {{"../Outside/ESCAPE", AZolvexApp::kNotFound},
                 {"..\\Outside\\ESCAPE", AZolvexApp::kNotFound},
                 {"", AZolvexApp::kNotFound},
                 {"MISSING", AZolvexApp::kNotFound},
                 {"LINKED", AZolvexApp::kUnreadable},
                 {"PIPE", AZolvexApp::kUnreadable},
                 {"FOLDER", AZolvexApp::kUnreadable},
                 {"bench", AZolvexApp::kOk}};
    for (const auto& f : files) {
        ACSMRec csm;
        csm.definitionName = f.name;
        EXPECT_EQ(AZolvexApp::DecodeCsm(&csm, AString()), f.result) << f.name;
    }
    EXPECT_EQ(AZolvexApp::DecodeCsm(nullptr, AString()), AZolvexApp::kNoRecord);
    // A damaged definition of the same device is passed over by the size list.
    AStringArray sizes;
    // DAMAGED.vxd still holds the last case, which names the same manufacturer and model. The two
    // sizes therefore come from BENCH.vxd, past the damaged file.
    EXPECT_EQ(AZolvexApp::GetSizeList("testing", "BENCH CUTTER", sizes, AString()), 2);
}

// ---------------------------------------------------------------------------------------------
// Setups built from definitions

TEST_F(CutterSetupTest, CutterAndEngraverSetupsAreBuiltFromTheShippedDefinitions)
{
    AZolvexApp::SetDefinitionFolder(kShipped);
    ASetupCommonRec r = record("HPGLCUT");
    ACutterSetup cut(r);
    const ACutterRec& c = *cut.GetCutterRec();
    EXPECT_EQ(c.cutterText1, "HpglCut.dll");
    // The first entry of an option list is its title and the second becomes the current text. The
    // list of three is thus a title and two choices, and the text is the first of these.
    EXPECT_EQ(c.cutterText2, "40 cm/s");
    EXPECT_EQ(c.cutterText3, "80 g");
    EXPECT_EQ(c.cutterList1.GetSize(), 3);
    EXPECT_EQ(c.cutterList2.GetSize(), 3);
    EXPECT_EQ(c.cutterList3.GetSize(), 0);
    EXPECT_DOUBLE_EQ(c.cutterValue1, 40.0);
    EXPECT_EQ(c.cutterShort3 & 0x20, 0x20); // no capability bit in 0x1FF000
    const ASetupCommonRec common = cut.GetCommonRec();
    EXPECT_EQ(common.setupType, ASetupCommonRec::kCutter);
    // Seconds and minutes become milliseconds: the definition's 20 seconds give 20000, and 600000
    // is ten minutes.
    EXPECT_EQ(common.paraTimeoutMs, 20000);
    EXPECT_EQ(common.paraPeriodMs, 600000);
    EXPECT_EQ(common.paraSize, 2048);
    EXPECT_EQ(common.paraValue & 2, 2);
    EXPECT_DOUBLE_EQ(common.mediaWidth, 24.0);
    EXPECT_EQ(common.setupName, "Bench"); // the record given is kept

    ASetupCommonRec e = record("HPGLENGR");
    e.setupType = ASetupCommonRec::kEngraver;
    AEngraveSetup engraver(e);
    const ACutterRec& ec = engraver.GetEngraverCutterRec();
    EXPECT_EQ(engraver.GetSetupType(), ASetupCommonRec::kEngraver);
    EXPECT_EQ(ec.cutterText1, "HpglEngrave.dll");
    EXPECT_EQ(ec.cutterText2, "10 mm/s");
    EXPECT_EQ(ec.cutterText3, "0.2 mm");
    EXPECT_EQ(ec.cutterList1.GetSize(), 0); // the engraver takes the texts, not the lists
    EXPECT_EQ(ec.cutterShort3 & 0x20, 0);   // it has a capability bit
    // These two values and the string table come from the definition alone. Three rows are filled,
    // so row 3 is the first with an empty text.
    EXPECT_EQ(engraver.GetEngraveValue1(), 2);
    EXPECT_EQ(engraver.GetEngraveValue2(), 1);
    EXPECT_EQ(engraver.GetStringTable()[0].text2, "V cutter 30");
    EXPECT_EQ(engraver.GetStringTable()[2].value1, 15);
    EXPECT_TRUE(engraver.GetStringTable()[3].text1.IsEmpty());
    EXPECT_EQ(engraver.GetCommonRec().paraTimeoutMs, 30000);
    EXPECT_EQ(engraver.GetCommonRec().paraPeriodMs, 300000);
    AZolvexApp::SetDefinitionFolder(std::string());
}

TEST_F(CutterSetupTest, TimeRulesOptionTextsAndTheDetailFlag)
{
    // In the first row 0x10 from the record and the added 2 give 0x12, and an option list with
    // just its title gives an empty text. In the second row the one-minute period is shorter than
    // the 90 s timeout and comes out as 900000 ms. In the third row 0x100000 lies within 0x1FF000,
    // so bit 0x20 stays clear.
    const struct {
        std::string extra;
        int timeoutMs, periodMs, size, paraValue;
        const char* text2;
        const char* text3;
        int bit20;
    } cases[] = {
        {"TIMEOUT_SECONDS = 20\nPERIOD_MINUTES = 1\nOPTION1[] = Speed\n", 20000, 60000, 2048, 0x12, "", "",
         0x20},
        {"TIMEOUT_SECONDS = 90\nPERIOD_MINUTES = 1\nOPTION1[] = Speed\nOPTION1[] = fast\n", 90000, 900000,
         2048, 0x12, "fast", "", 0x20},
        // Zero values leave the record's; the detail flag 0x400 clears paraValue.
        {"TRANSFER_SIZE = 512\nDEVICE_FLAGS = 0x400\nCAPABILITIES = 0x100000\nOPTION2[] = F\nOPTION2[] = 9 "
         "g\n",
         5000, 70000, 512, 0, "", "9 g", 0},
    };
    for (const auto& c : cases) {
        define("RULES", definition(c.extra));
        ASetupCommonRec r = record("RULES");
        // These values differ from anything the definitions set, so the third row can show that
        // 5000 and 70000 were left alone.
        r.paraTimeoutMs = 5000;
        r.paraPeriodMs = 70000;
        r.paraValue = 0x10;
        ACutterSetup setup(r);
        const ASetupCommonRec common = setup.GetCommonRec();
        EXPECT_EQ(common.paraTimeoutMs, c.timeoutMs) << c.extra;
        EXPECT_EQ(common.paraPeriodMs, c.periodMs) << c.extra;
        EXPECT_EQ(common.paraSize, c.size) << c.extra;
        EXPECT_EQ(common.paraValue, c.paraValue) << c.extra;
        EXPECT_EQ(setup.GetCutterRec()->cutterText2, c.text2) << c.extra;
        EXPECT_EQ(setup.GetCutterRec()->cutterText3, c.text3) << c.extra;
        EXPECT_EQ(setup.GetCutterRec()->cutterShort3 & 0x20, c.bit20) << c.extra;
    }
}

TEST_F(CutterSetupTest, ASetupTableWithBothKindsReadsBack)
{
    AZolvexApp::SetDefinitionFolder(kShipped);
    ASetupDatabase db;
    ASetupCommonRec c = record("HPGLCUT");
    c.setupName = "Cutter";
    ASetupCommonRec e = record("HPGLENGR");
    e.setupName = "Engraver";
    e.setupType = ASetupCommonRec::kEngraver;
    ASSERT_NE(db.AddSetup(&c), nullptr);
    ASSERT_NE(db.AddSetup(&e), nullptr);
    AMemFile file;
    {
        AArchive out(&file, AArchive::store);
        db.vextoSerialize(out);
        // The archive buffers its output, so it is flushed before the bytes are detached;
        // otherwise the end of the table could be missing.
        out.Flush();
    }
    const std::vector<uint8_t> bytes = file.Detach();

    // With the shipped folder still set, a setup could fill itself from its definition while
    // loading, and the checks would pass even if the table had lost the values.
    AZolvexApp::SetDefinitionFolder(m_user.str()); // no definitions: the table alone is read
    ASetupDatabase back;
    AMemFile in(bytes.data(), bytes.size());
    AArchive load(&in, AArchive::load);
    back.vextoSerialize(load);
    // The casts check that the table brings back each setup as its own class and not merely as a
    // common setup with the right name.
    auto* cut = dynamic_cast<ACutterSetup*>(back.GetSetup("Cutter"));
    auto* engraver = dynamic_cast<AEngraveSetup*>(back.GetSetup("Engraver"));
    ASSERT_NE(cut, nullptr);
    ASSERT_NE(engraver, nullptr);
    EXPECT_EQ(cut->GetCutterRec()->cutterText1, "HpglCut.dll");
    EXPECT_EQ(cut->GetCutterRec()->cutterList1.GetSize(), 3);
    EXPECT_EQ(cut->GetCommonRec().paraTimeoutMs, 20000);
    EXPECT_EQ(engraver->GetEngraverCutterRec().cutterText1, "HpglEngrave.dll");
    EXPECT_EQ(engraver->GetCommonRec().setupType, ASetupCommonRec::kEngraver);
    // The engraver's values and table are not stored: empty until it is built again.
    EXPECT_EQ(engraver->GetEngraveValue1(), 0);
    EXPECT_TRUE(engraver->GetStringTable()[0].text1.IsEmpty());
    AZolvexApp::SetDefinitionFolder(std::string());
}

TEST_F(CutterSetupTest, CustomSizeNamesAreThoseNotAmongTheStandardSizes)
{
    auto setup = cutter();
    // 0 means a standard size of the model, compared without regard to case, and 1 a custom one; a
    // null name counts as custom. For a model that no definition has, there is no list to compare
    // with and the answer is 0.
    EXPECT_EQ(setup->CheckCustomSize("a4"), 0);
    EXPECT_EQ(setup->CheckCustomSize("ROLL 24 IN"), 0);
    EXPECT_EQ(setup->CheckCustomSize("Banner 3 m"), 1);
    EXPECT_EQ(setup->CheckCustomSize(nullptr), 1);
    ASetupCommonRec other = record("BENCH");
    other.modelName = "Unknown Model";
    ACutterSetup unknown(other);
    EXPECT_EQ(unknown.CheckCustomSize("Banner 3 m"), 0);
}

// ---------------------------------------------------------------------------------------------
// Device operations

TEST_F(CutterSetupTest, ShowMeFillsTheRecordWritesThroughThePortAndLeavesTheSetupActive)
{
    // This replaces the fixture's BENCH, so it has to come before cutter(): the setup takes these
    // values when it is built.
    define("BENCH", definition("CUTTER_VALUE1 = 0.5\nMEDIA_WIDTH = 300\nMEDIA_HEIGHT = 400\n"));
    auto setup = cutter();
    // The driver writes this text through the callback in the record during the call, which proves
    // that port and callback work together and do not merely look filled in.
    m_driver->writeOnCall = "IN;PU0,0;";
    ASSERT_EQ(setup->ShowMe(1.0, 2.0, 3.0, 4.0), 1);
    ASSERT_EQ(m_driver->calls.size(), 1u);
    const ACutterDriverRecord& r = m_driver->calls[0].record;
    EXPECT_EQ(m_driver->calls[0].operation, "show");
    EXPECT_EQ(r.version, 3);
    EXPECT_EQ(r.recordSize, 1584);
    EXPECT_EQ(r.command, kCutCmdOutput);
    EXPECT_STREQ(r.manufacturerName, "Testing");
    EXPECT_STREQ(r.modelName, "Bench Cutter");
    EXPECT_EQ(r.jobFile[0], 0);
    EXPECT_DOUBLE_EQ(+r.cutterValue1[2], 0.5);
    // The 0x20 is the bit that the setup keeps in cutterShort3 when the definition names no
    // capability in 0x1FF000.
    EXPECT_EQ(r.cutFlags, 0x20);
    EXPECT_DOUBLE_EQ(+r.mediaWidth, 300.0);
    EXPECT_DOUBLE_EQ(+r.mediaHeight, 400.0);
    // Both text areas carry two doubles here, with the vertical value first. ShowMe(1, 2, 3, 4)
    // gives 2 and 1 in text1 and 4 and 3 in text2, at offsets 0 and 8.
    EXPECT_DOUBLE_EQ(areaDouble(r.text1, 0), 2.0); // b then a
    EXPECT_DOUBLE_EQ(areaDouble(r.text1, 8), 1.0);
    EXPECT_DOUBLE_EQ(areaDouble(r.text2, 0), 4.0); // d then c
    EXPECT_DOUBLE_EQ(areaDouble(r.text2, 8), 3.0);
    EXPECT_EQ(r.portIndex, 1);
    EXPECT_NE(+r.port, nullptr);
    EXPECT_EQ(+r.callback, &vxCutterPortIO);
    EXPECT_EQ(r.progress, 0);
    EXPECT_EQ(m_driver->callbackResult, 0);
    EXPECT_EQ(device(9), "IN;PU0,0;");
    EXPECT_EQ(setup->GetSetupStatus(), ASetup::kActive);
    EXPECT_EQ(portOpens(), 0);
    // The driver object has to be gone when the call returns, as the library it came from may be
    // unloaded by then.
    EXPECT_EQ(m_driver->liveObjects, 0);
    // Busy (2), then active (1), each at once.
    std::vector<uint32_t> notices;
    for (const auto& b : m_services.broadcasts)
        if (b.type == kBroadcastUpdateSetup)
            notices.push_back(b.lParam);
    EXPECT_EQ(notices, (std::vector<uint32_t>{2, 1}));
}

TEST_F(CutterSetupTest, InteractiveKeepsOneConnectionUntilItsEnd)
{
    auto setup = cutter();
    // The first call opens the port, creates the driver object and keeps both; the setup shows
    // busy until a call with the last argument 1.
    ASSERT_EQ(setup->Interactive(10.0, 20.0, 0), 1);
    EXPECT_EQ(setup->GetSetupStatus(), ASetup::kBusy);
    EXPECT_EQ(portOpens(), 1);
    EXPECT_EQ(m_driver->liveObjects, 1);
    ASSERT_EQ(setup->ShowMe(1, 2, 3, 4), 1); // goes through the connection
    ASSERT_EQ(setup->Interactive(30.0, 40.0, 0), 1);
    EXPECT_EQ(setup->PollSize(nullptr, nullptr), 0); // busy meanwhile
    EXPECT_EQ(portOpens(), 1);
    ASSERT_EQ(setup->Interactive(50.0, 60.0, 1), 1);
    std::vector<int32_t> commands;
    for (const auto& call : m_driver->calls)
        commands.push_back(call.record.command);
    // The calls map to 8 for the start, 9 for the show and the second move, and 10 for the end.
    // The size poll left no entry, so it was refused before it reached the driver.
    EXPECT_EQ(commands, (std::vector<int32_t>{8, 9, 9, 10}));
    // A move puts one coordinate at the start of each text area, unlike ShowMe with its two
    // doubles in each.
    EXPECT_DOUBLE_EQ(areaDouble(m_driver->calls[2].record.text1, 0), 30.0);
    EXPECT_DOUBLE_EQ(areaDouble(m_driver->calls[2].record.text2, 0), 40.0);
    EXPECT_EQ(m_driver->calls[0].record.portIndex, 1);
    EXPECT_EQ(setup->GetSetupStatus(), ASetup::kActive);
    EXPECT_EQ(portOpens(), 0);
    EXPECT_EQ(m_driver->liveObjects, 0);

    // An end without a connection starts and ends one in a single call.
    ASSERT_EQ(setup->Interactive(1.0, 1.0, 1), 1);
    EXPECT_EQ(m_driver->calls.back().record.command, kCutCmdDisconnect);
    EXPECT_EQ(setup->GetSetupStatus(), ASetup::kActive);
    EXPECT_EQ(portOpens(), 0);

    // A setup freed during a connection releases all of it.
    ASSERT_EQ(setup->Interactive(1.0, 1.0, 0), 1);
    EXPECT_EQ(portOpens(), 1);
    setup.reset();
    EXPECT_EQ(portOpens(), 0);
    EXPECT_EQ(m_driver->liveObjects, 0);
}

TEST_F(CutterSetupTest, PollSizeReadsTheDriversAnswer)
{
    auto setup = cutter();
    m_driver->pollWidth = 609.6;
    m_driver->pollHeight = 1200.5;
    double width = 0, height = 0;
    ASSERT_EQ(setup->PollSize(&width, &height), 1);
    EXPECT_DOUBLE_EQ(width, 609.6);
    EXPECT_DOUBLE_EQ(height, 1200.5);
    // This refers into the list of calls, which a later call may move in memory, so its fields are
    // checked before PollSize runs again.
    const ACutterDriverRecord& r = m_driver->calls.back().record;
    EXPECT_EQ(r.command, kCutCmdPollSize);
    EXPECT_EQ(r.portIndex, 0); // the port without its index
    EXPECT_NE(+r.port, nullptr);
    EXPECT_EQ(setup->GetSetupStatus(), ASetup::kActive);
    EXPECT_EQ(portOpens(), 0);
    // A size that is no number, or none (the text area left as it was handed over), is no answer.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), 0.0, -3.0}) {
        m_driver->pollWidth = bad;
        EXPECT_EQ(setup->PollSize(&width, &height), 0) << bad;
        // On a failed poll the caller's variables stay as they were, here 609.6 from the poll that
        // worked.
        EXPECT_DOUBLE_EQ(width, 609.6);
        EXPECT_EQ(setup->GetSetupStatus(), ASetup::kActive);
    }
}

// The setup whose dialog is open, and what a second request met.
ACutterSetup* g_second = nullptr;
// The handler below captures nothing and reaches the second setup through these globals. -1 is no
// result of the dialog, so it shows when the handler did not run.
int g_secondResult = -1;

TEST_F(CutterSetupTest, OptionDialogHandsOverAndTakesBackWithinWhatItHandedOut)
{
    // The entry in the third list is what makes the dialog open the port; the second part of this
    // test leaves it out.
    define("BENCH", definition("OPTION1[] = Speed\nOPTION1[] = 40\nOPTION1[] = 20\nOPTION2[] = Force\n"
                               "OPTION2[] = 80\nOPTION3[] = Port\n"));
    auto setup = cutter();
    auto other = cutter();
    EXPECT_EQ(setup->GetCutterRec()->cutterText2, "40");
    g_second = other.get();
    g_secondResult = -1;
    // The handler plays a driver that breaks the rules in several ways. An entry takes 256 bytes,
    // so list1 + 256 is the second one. The setup has to limit what it reads back by the sizes it
    // handed out, and free the lists through its own pointers.
    m_driver->onDialog = [](ACutterDriverRecord* r) {
        // A second dialog meanwhile brings the host up and returns at once.
        g_secondResult = g_second->DoDriverOptionsDLG(0, 0, nullptr);
        ACutterDriverRecord::SetText(r->text1, std::string(300, 'S').c_str());
        std::memset(r->text2, 'T', sizeof r->text2); // no terminator
        std::strcpy(r->list1 + 256, "chosen");
        r->list1Size = 2 * 256;    // shrinks the list
        r->list2Size = 1000 * 256; // claims more than it was handed
        r->list1 = nullptr;        // a pointer the driver changed is not followed
    };
    ASSERT_EQ(setup->DoDriverOptionsDLG(0, 0, nullptr), 1);
    EXPECT_EQ(g_secondResult, 1);
    ASSERT_EQ(m_driver->calls.size(), 1u);
    const TestCutterCall& call = m_driver->calls[0];
    EXPECT_EQ(call.operation, "dialog");
    EXPECT_EQ(call.record.command, kCutCmdOptionsPort); // active, with a port (list 3 has entries)
    EXPECT_EQ(call.record.portIndex, 1);
    EXPECT_NE(+call.record.port, nullptr);
    // The driver's record was copied before the handler ran, so these checks show what was handed
    // over and not the handler's changes.
    EXPECT_STREQ(call.record.text1, "40");
    EXPECT_STREQ(call.record.text2, "80");
    EXPECT_EQ(call.list1, (std::vector<std::string>{"Speed", "40", "20"}));
    EXPECT_EQ(call.list2, (std::vector<std::string>{"Force", "80"}));
    EXPECT_EQ(call.record.list1Size, 3 * 256);
    EXPECT_EQ(call.record.list2Size, 2 * 256);

    const ACutterRec& c = *setup->GetCutterRec();
    // Both texts come back with 255 characters: the 300 were cut to fit, and the area without a
    // terminator is ended at its last byte.
    EXPECT_EQ(c.cutterText2, std::string(255, 'S').c_str());
    EXPECT_EQ(c.cutterText3, std::string(255, 'T').c_str());
    // The smaller size is accepted, so 2 * 256 leaves two entries. For the second list 1000
    // entries were claimed but two handed out, and two come back.
    EXPECT_EQ(c.cutterList1.GetSize(), 2);
    EXPECT_EQ(c.cutterList1[1], "chosen");
    EXPECT_EQ(c.cutterList2.GetSize(), 2);
    // The blocks are released although the driver set list1 to null, since the setup does not rely
    // on the record for the pointers to free.
    EXPECT_EQ(m_driver->liveBlocks, 0);
    EXPECT_EQ(m_driver->liveObjects, 0);
    EXPECT_EQ(setup->GetSetupStatus(), ASetup::kActive);
    EXPECT_EQ(ASetup::m_bDrvOpt.load(), 0);
    EXPECT_EQ(portOpens(), 0);
    // The refused second dialog asks for the host's window once. A count above 1 would mean that
    // the regular dialog asks for it too.
    int top = 0;
    for (const auto& b : m_services.broadcasts)
        if (b.type == kBroadcastPMTop && b.wParam == 0 && b.lParam == 0)
            ++top;
    EXPECT_EQ(top, 1);

    // Without list 3 no port is opened: command 12, index 0. An inactive setup's dialog is too.
    define("BENCH", definition("OPTION1[] = Speed\nOPTION1[] = 40\n"));
    auto plain = cutter();
    m_driver->onDialog = nullptr;
    m_driver->calls.clear();
    ASSERT_EQ(plain->DoDriverOptionsDLG(0, 0, nullptr), 1);
    EXPECT_EQ(m_driver->calls.back().record.command, kCutCmdOptionsNoPort);
    EXPECT_EQ(m_driver->calls.back().record.portIndex, 0);
    EXPECT_EQ(+m_driver->calls.back().record.port, nullptr);
    // An empty list is passed as size 0 with a null pointer, not as an empty block.
    EXPECT_EQ(m_driver->calls.back().record.list2Size, 0);
    EXPECT_EQ(+m_driver->calls.back().record.list2, nullptr);
    // With the second argument 1 the call returns 0 without a dialog.
    EXPECT_EQ(plain->DoDriverOptionsDLG(0, 1, nullptr), 0); // skipped
}

// A print-and-cut setup (type 19) cuts as a cutter does, on its own cutter record: the show, the
// interactive connection (held active and busy), the size poll (busy without a notice) and the
// option dialog of its cutting side. A plain printer setup has no cutting side.
TEST_F(CutterSetupTest, APrintAndCutSetupCutsThroughItsCutterRecord)
{
    // The type in the definition matches the one set in the record below. The option lists have
    // two entries each, so the question about options can be answered without the driver.
    define("BENCHPC", definition("DEVICE_TYPE = 19\nOPTION1[] = Speed\nOPTION1[] = 40\nOPTION2[] = Force\n"
                                 "OPTION2[] = 80\n"));
    ASetupCommonRec r = record("BENCHPC");
    r.setupType = ASetupCommonRec::kPrinterCutter;
    APrinterSetup setup(r);
    setup.setRawStatus(ASetup::kActive);
    ASSERT_EQ(setup.GetSetupType(), ASetupCommonRec::kPrinterCutter);
    EXPECT_EQ(setup.GetCutterRec()->cutterText1, "TestCutter.dll");
    EXPECT_EQ(setup.GetCutterRec()->cutterText2, "40");
    EXPECT_EQ(setup.CheckDriverOptionsDLG(0), 1) << "the definition lists the cutter's options";

    m_driver->writeOnCall = "IN;PU0,0;";
    ASSERT_EQ(setup.ShowMe(1.0, 2.0, 3.0, 4.0), 1);
    ASSERT_EQ(m_driver->calls.size(), 1u);
    EXPECT_EQ(m_driver->calls[0].operation, "show");
    EXPECT_EQ(m_driver->calls[0].record.cutFlags, 0x20);
    EXPECT_DOUBLE_EQ(areaDouble(m_driver->calls[0].record.text1, 8), 1.0);
    EXPECT_EQ(device(9), "IN;PU0,0;");
    EXPECT_EQ(setup.GetSetupStatus(), ASetup::kActive);
    // Left set, the text would be written again by the calls that follow and remain unread in the
    // pty.
    m_driver->writeOnCall.clear();

    ASSERT_EQ(setup.Interactive(10.0, 20.0, 0), 1);
    // Busy is added to active here, while a plain cutter setup shows busy alone. Code that
    // compares the status with one value has to allow for both.
    EXPECT_EQ(setup.GetSetupStatus(), ASetup::kActive | ASetup::kBusy);
    EXPECT_EQ(portOpens(), 1);
    EXPECT_EQ(setup.PollSize(nullptr, nullptr), 0) << "busy meanwhile";
    ASSERT_EQ(setup.Interactive(30.0, 40.0, 1), 1);
    EXPECT_EQ(m_driver->calls.back().record.command, kCutCmdDisconnect);
    EXPECT_EQ(setup.GetSetupStatus(), ASetup::kActive);
    EXPECT_EQ(portOpens(), 0);

    // Emptied so that the notices gathered below come from the size poll and not from the show or
    // the connection.
    m_services.broadcasts.clear();
    m_driver->pollWidth = 24.0;
    m_driver->pollHeight = 48.0;
    double width = 0, height = 0;
    ASSERT_EQ(setup.PollSize(&width, &height), 1);
    EXPECT_DOUBLE_EQ(width, 24.0);
    EXPECT_DOUBLE_EQ(height, 48.0);
    EXPECT_EQ(m_driver->calls.back().record.command, kCutCmdPollSize);
    std::vector<uint32_t> notices;
    for (const auto& b : m_services.broadcasts)
        if (b.type == kBroadcastUpdateSetup)
            notices.push_back(b.lParam);
    EXPECT_EQ(std::count(notices.begin(), notices.end(), 2u), 0) << "busy without a notice";
    EXPECT_EQ(setup.GetSetupStatus(), ASetup::kActive);
    EXPECT_EQ(portOpens(), 0);

    // The cutting side's option dialog on the setup's cutter record.
    m_driver->onDialog = [](ACutterDriverRecord* rec) { ACutterDriverRecord::SetText(rec->text1, "20"); };
    ASSERT_EQ(setup.DoDriverOptionsDLG(0, 0, nullptr), 1);
    EXPECT_EQ(m_driver->calls.back().operation, "dialog");
    // The second text goes to the driver as "80" and the handler changes the first alone, so one
    // option can change without the other.
    EXPECT_STREQ(m_driver->calls.back().record.text2, "80");
    EXPECT_EQ(setup.GetCutterRec()->cutterText2, "20");
    char texts[512] = "60";
    AStringArray list1, list2;
    ASSERT_EQ(setup.DoDriverOptionsDLG(0, texts, 0, 1.0, 1.0, list1, list2, nullptr), 1);
    // This form takes its texts from the caller's buffer: the driver sees "60", although the
    // setup's own record holds "20" by now.
    EXPECT_STREQ(m_driver->calls.back().record.text1, "60");
    EXPECT_EQ(ASetup::m_bDrvOpt.load(), 0);
    EXPECT_EQ(setup.GetSetupStatus(), ASetup::kActive);
    m_driver->onDialog = nullptr;
    EXPECT_EQ(m_driver->liveObjects, 0);

    // The same device as a plain printer setup: no cutting side.
    r.setupType = ASetupCommonRec::kPrinter;
    APrinterSetup printer(r);
    printer.setRawStatus(ASetup::kActive);
    // The number of calls is taken first and compared afterwards, which shows that a plain printer
    // refuses all four requests before a driver is asked.
    const size_t calls = m_driver->calls.size();
    EXPECT_EQ(printer.ShowMe(1, 2, 3, 4), 0);
    EXPECT_EQ(printer.Interactive(1, 2, 0), 0);
    EXPECT_EQ(printer.PollSize(&width, &height), 0);
    EXPECT_EQ(printer.CheckDriverOptionsDLG(0), 0);
    EXPECT_EQ(m_driver->calls.size(), calls);
    EXPECT_EQ(printer.GetSetupStatus(), ASetup::kActive);
}

TEST_F(CutterSetupTest, FailingCallsLeaveStatusFlagAndPortAsTheyWere)
{
    // The loops run from the first to the last value and use the values as indexes into the name
    // tables, so a new cause or operation needs its name at the same position.
    enum Cause {
        missingLibrary,
        notADriver,
        creatorFails,
        memoryFails,
        noSuchPort,
        busy,
        hostInUse,
        inactive
    };
    const char* names[] = {"missing library", "not a driver", "creator fails", "memory fails",
                           "no such port",    "busy",         "host in use",   "inactive"};
    enum Operation { show, interactive, poll, dialog };
    const char* operations[] = {"ShowMe", "Interactive", "PollSize", "DoDriverOptionsDLG"};
    for (int cause = missingLibrary; cause <= inactive; ++cause) {
        for (int op = show; op <= dialog; ++op) {
            const std::string what = std::string(names[cause]) + " / " + operations[op];
            *m_driver = TestCutterControl();
            // The driver's answer is made a valid size, as 0 would fail the poll by itself and
            // hide whether the cause under test did.
            m_driver->pollWidth = m_driver->pollHeight = 1.0;
            std::string driver = "TestCutter.dll";
            if (cause == missingLibrary)
                driver = "Missing.dll";
            if (cause == notADriver)
                driver = "NotADriver.dll";
            // The third list makes the dialog ask for a port, so the missing port concerns all
            // four operations.
            define("FAIL", definition("OPTION1[] = a\nOPTION1[] = b\nOPTION3[] = port\n", driver));
            m_driver->createFails = cause == creatorFails;
            m_driver->memoryFails = cause == memoryFails;
            // COM9: is not in the map, so the setup is built normally and the lack of a port shows
            // when an operation wants it.
            auto setup = cutter("FAIL", cause == noSuchPort ? "COM9:" : "COM1:");
            int status = ASetup::kActive;
            if (cause == busy)
                status = ASetup::kBusy;
            if (cause == hostInUse)
                status = ASetup::kActive | ASetup::kHostInUse;
            if (cause == inactive)
                status = ASetup::kInactive;
            setup->setRawStatus(status);
            // -1 is no size a driver may answer, so it shows below whether a failed poll wrote to
            // the variable.
            double w = -1, h = -1;
            int result = -1;
            switch (op) {
            case show:
                result = setup->ShowMe(1, 2, 3, 4);
                break;
            case interactive:
                result = setup->Interactive(1, 2, 0);
                break;
            case poll:
                result = setup->PollSize(&w, &h);
                break;
            case dialog:
                result = setup->DoDriverOptionsDLG(0, 0, nullptr);
                break;
            }
            // The dialog without a port goes on (the driver is asked), and so does an inactive
            // setup's; the memory service is used only by the dialog.
            const bool works = (cause == noSuchPort && op == dialog) ||
                               (cause == memoryFails && op != dialog) || (cause == inactive && op == dialog);
            // Of the 32 combinations five work: the dialog without its port, the dialog of an
            // inactive setup, and the three operations other than the dialog when the memory
            // service fails.
            EXPECT_EQ(result, works ? 1 : 0) << what;
            // A setup that was busy, in use or inactive keeps exactly that status. Otherwise it
            // ends active, except for Interactive with a failing memory service, which starts its
            // connection and leaves the setup busy.
            const int expected = (cause == busy || cause == hostInUse || cause == inactive) ? status
                                 : (works && op == interactive)                             ? ASetup::kBusy
                                                                                            : ASetup::kActive;
            EXPECT_EQ(setup->GetSetupStatus(), expected) << what;
            EXPECT_EQ(ASetup::m_bDrvOpt.load(), 0) << what;
            if (!(works && op == interactive)) {
                EXPECT_EQ(portOpens(), 0) << what;
                EXPECT_EQ(m_driver->liveObjects, 0) << what;
            }
            EXPECT_EQ(m_driver->liveBlocks, 0) << what;
            if (op == poll && !works) {
                EXPECT_EQ(w, -1) << what;
            }
            // Freeing the setup also ends the connection that the one working Interactive left
            // open, so the counts are checked again without exception.
            setup.reset();
            EXPECT_EQ(portOpens(), 0) << what;
            EXPECT_EQ(m_driver->liveObjects, 0) << what;
        }
    }
}

TEST_F(CutterSetupTest, DriverOptionsAreAskedOfTheDefinitionThenOfTheDriverInOutputDrivers)
{
    // A first or second list with a choice after its title answers 1 at once, and so does a single
    // entry in the third. Lists with just a title leave the question to the driver, whose answer
    // is then returned; a library that is missing or is no driver gives 0.
    const struct {
        std::string extra;
        std::string driver;
        int hasDialog;
        int answer;
        bool asksDriver;
    } cases[] = {
        {"OPTION1[] = a\nOPTION1[] = b\n", "TestCutter.dll", 0, 1, false},
        {"OPTION2[] = a\nOPTION2[] = b\n", "TestCutter.dll", 0, 1, false},
        {"OPTION3[] = a\n", "TestCutter.dll", 0, 1, false},
        {"OPTION1[] = a\nOPTION2[] = b\n", "TestCutter.dll", 0, 0, true},
        {"", "TestCutter.dll", 1, 1, true},
        {"", "Missing.dll", 1, 0, false},
        {"", "NotADriver.dll", 1, 0, false},
    };
    for (const auto& c : cases) {
        *m_driver = TestCutterControl();
        m_driver->hasDialog = c.hasDialog;
        define("OPTS", definition(c.extra, c.driver));
        auto setup = cutter("OPTS");
        EXPECT_EQ(setup->CheckDriverOptionsDLG(0), c.answer) << c.extra << c.driver;
        EXPECT_EQ(!m_driver->calls.empty(), c.asksDriver) << c.extra << c.driver;
        EXPECT_EQ(m_driver->liveObjects, 0);
    }
    // The library is not looked for outside the drivers' folder.
    ASetupCommonRec r = record("OPTS");
    // The last case left a driver that would answer 1 and a definition without options. The 0
    // therefore shows that a full path in the driver's name does not get the library loaded.
    ACutterSetup setup(r);
    setup.GetCutterRec()->cutterText1 = VX_CUTTER_TEST_LIBRARY;
    EXPECT_EQ(setup.CheckDriverOptionsDLG(0), 0);
}

TEST_F(CutterSetupTest, AFailingCallDuringAConnectionEndsItWhole)
{
    // Holding the library open keeps the list of commands at the same address, and its contents
    // intact, while the setup loads and releases the driver between calls.
    void* flat = ::dlopen(VX_FLAT_CUTTER_TEST_LIBRARY, RTLD_NOW);
    ASSERT_NE(flat, nullptr);
    auto* commands = reinterpret_cast<std::vector<int32_t>* (*)()>(::dlsym(flat, "vxTestFlatCommands"))();
    commands->clear();
    define("FLAT", definition(std::string(), "FlatCutter.dll"));
    auto setup = cutter("FLAT");
    ASSERT_EQ(setup->Interactive(1, 2, 0), 1);
    EXPECT_EQ(portOpens(), 1);
    // The library has no show-position entry: the call fails and the connection goes with it.
    EXPECT_EQ(setup->ShowMe(1, 2, 3, 4), 0);
    EXPECT_EQ(setup->GetSetupStatus(), ASetup::kActive);
    EXPECT_EQ(portOpens(), 0);
    // The next move starts a new connection.
    ASSERT_EQ(setup->Interactive(3, 4, 0), 1);
    ASSERT_EQ(setup->Interactive(5, 6, 1), 1);
    // The failed show adds no command. The second 8 proves that the move after it started a
    // connection of its own instead of using the old one; 10 is its end.
    EXPECT_EQ(*commands, (std::vector<int32_t>{8, 8, 10}));
    double w = 0, h = 0;
    ASSERT_EQ(setup->PollSize(&w, &h), 1);
    EXPECT_DOUBLE_EQ(h, 297.0);
    EXPECT_EQ(portOpens(), 0);
    ::dlclose(flat);
}

TEST_F(CutterSetupTest, TheSharedRecordingDriverSeesEachOperationsRecordAndListBlocks)
{
    // The link has to be in place before the first operation, because the driver is looked up by
    // name in this folder.
    fs::create_symlink(vxtest::recordingCutterPath(), m_program.path() / "OutputDrivers" / "Recording.so");
    const std::string log = m_user.file("calls.log");
    ::setenv("VX_RECORDING_CUTTER_LOG", log.c_str(), 1);
    ::setenv("VX_RECORDING_CUTTER", "size=12.5,30;overflow=1", 1);
    // The first list has two entries and the second one, which gives the blocks of 512 and 256
    // bytes in the log. With no third list the dialog runs without a port.
    define("REC", definition("OPTION1[] = a\nOPTION1[] = b\nOPTION2[] = c\n", "Recording.dll"));
    auto setup = cutter("REC");
    EXPECT_EQ(setup->ShowMe(1, 2, 3, 4), 1);
    EXPECT_EQ(setup->Interactive(5, 6, 0), 1);
    EXPECT_EQ(setup->Interactive(7, 8, 1), 1);
    double w = 0, h = 0;
    EXPECT_EQ(setup->PollSize(&w, &h), 1);
    EXPECT_DOUBLE_EQ(w, 12.5);
    EXPECT_DOUBLE_EQ(h, 30.0);
    EXPECT_EQ(setup->DoDriverOptionsDLG(0, 0, nullptr), 1);
    ::unsetenv("VX_RECORDING_CUTTER_LOG");
    ::unsetenv("VX_RECORDING_CUTTER");

    // Slot and command of each call; the memory service as size/flag.
    std::vector<std::string> seen;
    const auto calls = vxtest::readRecordedCutterCalls(log);
    for (const auto& c : calls) {
        if (c.slot == 10)
            seen.push_back("mem " + std::to_string(c.arg1) + "/" + std::to_string(c.arg2));
        else if (c.hasRecord)
            seen.push_back(std::to_string(c.slot) + ":" + std::to_string(c.record.command));
        else
            seen.push_back(std::to_string(c.slot));
    }
    // Slot 0 follows the last driver call of each operation, and the two moves share one such
    // group. Around the dialog the memory service hands out both blocks with flag 0 and takes them
    // back with flag 1, before slot 0 ends the group.
    EXPECT_EQ(seen, (std::vector<std::string>{"6:3", "0", "4:8", "4:10", "0", "5:4", "0", "mem 512/0",
                                              "mem 256/0", "8:12", "mem 0/1", "mem 0/1", "0"}));
    const RecordedCutterCall* dialog = nullptr;
    for (const auto& c : calls)
        if (c.slot == 8)
            dialog = &c;
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(+dialog->record.list1Size, 512);
    EXPECT_EQ(+dialog->record.list2Size, 256);
    ASSERT_EQ(dialog->list1.size(), 512u);
    // The entries lie 256 bytes apart, so the second one starts at that offset; it is also the
    // current text in the record.
    EXPECT_STREQ(dialog->list1.c_str() + 256, "b");
    EXPECT_STREQ(dialog->list2.c_str(), "c");
    EXPECT_STREQ(dialog->record.text1, "b");
    // The driver overflowed both texts and both list sizes: what comes back is bounded.
    const ACutterRec& c = *setup->GetCutterRec();
    EXPECT_EQ(c.cutterText2, std::string(255, 'X').c_str());
    EXPECT_EQ(c.cutterText3, std::string(255, 'Y').c_str());
    // The sizes the driver claimed are cut back to what was handed out, so the lists keep two
    // entries and one.
    EXPECT_EQ(c.cutterList1.GetSize(), 2);
    EXPECT_EQ(c.cutterList2.GetSize(), 1);
    EXPECT_EQ(setup->GetSetupStatus(), ASetup::kActive);
    EXPECT_EQ(portOpens(), 0);
}

TEST(CutterPortIOTest, CallbackWithoutPortWithEmptyWritesAndUnknownFlags)
{
    int32_t result = 7;
    // A missing port is reported by its own error code, before the data or the flags matter.
    EXPECT_EQ(vxCutterPortIO("x", 1, 0, nullptr, 0, kCutIoWrite, &result), kCutIoErrNoPort);
    struct BasePort : APort {
        void GetPortNames(AStringArray&) override {}
    } port; // the base port takes every write and reads nothing
    // A write without data succeeds, whether the pointer is null or the length is 0. The length to
    // write is the second argument, and the room for a read is the fifth.
    EXPECT_EQ(vxCutterPortIO(nullptr, 0, 0, &port, 0, kCutIoWrite, &result), 0);
    EXPECT_EQ(vxCutterPortIO("abc", 0, 0, &port, 0, kCutIoWrite, &result), 0);
    EXPECT_EQ(vxCutterPortIO("abc", 3, 0, &port, 0, kCutIoWrite, &result), 0);
    char buffer[8] = {};
    // The base port has nothing to give, and a read that brings no bytes counts as an error. A
    // call with neither flag does nothing and returns 0.
    EXPECT_EQ(vxCutterPortIO(buffer, 0, 0, &port, sizeof buffer, kCutIoRead, &result), kCutIoErrRead);
    EXPECT_EQ(vxCutterPortIO(buffer, 0, 0, &port, 0, 0, &result), 0);
}

} // namespace
