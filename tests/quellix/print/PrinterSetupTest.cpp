// Printer setups built from device definitions and the test printer driver; the resolution and
// colour-mode questions; the printer definition file.
#include "color/AICCProfileMaker.h"
#include "production/AZolvexApp.h"
#include "quellix/devices/ASetupKinds.h"
#include "quellix/devices/ASetupServices.h"
#include "support/TempFolder.h"
#include "win/WinPath.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// The services a printer setup asks of the engine: the folders of the preferences.
class FolderServices : public ASetupServices
{
  public:
    // SetUp fills these three before the services are installed. A test may change one later:
    // NoDefinitionFileWithoutADriverOrPreferences empties jobRoot after its setup is built, and
    // the next call already sees the change.
    AString jobRoot, iccRoot, applFolder;
    void Broadcast(unsigned, uint32_t, uint32_t, int) override {}
    int SavePreferences() override { return 1; }
    uint16_t ServiceFlags() const override { return 0; }
    AString JobRootFolder() const override { return jobRoot; }
    int ScanPrintFile(AString&, uint8_t*) override { return 0; }
    int CountJobs(const AString&, int) override { return 0; }
    int JobClaimsFile(const AString&, const AString&) override { return 0; }
    int AddJob(const AString&, const AString&, const uint8_t*) override { return 0; }
    AString IccProfileFolder() const override { return iccRoot; }
    AString ApplFolder() const override { return applFolder; }
};

// Binary mode keeps newlines and zero bytes as given. The stream is a temporary that closes at the
// end of the statement, so the file is complete on return, and an existing file is replaced, which
// lets a test rewrite the key file between two calls.
void write(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A file that can't be opened reads as an empty string, so a missing file shows up as a failed
// comparison or size check in the caller.
std::string read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Setup records and services hold paths in Windows form, while the tests work on the host's file
// system. Each path handed to a setup, or compared with one it returns, goes through here.
AString win(const fs::path& path)
{
    return AString(vxWinPath(path.string()).c_str());
}

// Every test gets its own installation tree in a temporary folder, with process-wide settings
// pointing into it. Because the program folder, definition folder, services and dialog flag are
// shared by the whole process, TearDown has to put each of them back. A test first calls define()
// to write a device file, then builds a setup from a record() with the same device and model.
class PrinterSetupTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        fs::create_directories(m_program.path() / "Devices");
        fs::create_directories(m_program.path() / "OutputDrivers");
        fs::create_directories(m_program.path() / "ICCProfile");
        fs::create_directories(m_program.path() / "Jobs");
        // The definitions ask for "TestPrinter.dll" but the file is a ".so", so these tests also
        // depend on the driver being found under the host's library extension.
        fs::create_symlink(std::string(VX_TEST_PRINTER_DIR) + "/TestPrinterPlain.so",
                           m_program.path() / "OutputDrivers" / "TestPrinter.so");
        fs::create_symlink(std::string(VX_TEST_PRINTER_DIR) + "/TestPrinterNoEntry.so",
                           m_program.path() / "OutputDrivers" / "NoDriver.so");
        // The program's folder is "bin" of the installation folder, whose "OutputDrivers" holds
        // the drivers.
        fs::create_directories(m_program.path() / "bin");
        vxSetProgramFolder((m_program.path() / "bin").string());
        AZolvexApp::SetDefinitionFolder((m_program.path() / "Devices").string());
        m_services.jobRoot = win(m_program.path() / "Jobs");
        m_services.iccRoot = win(m_program.path() / "ICCProfile");
        m_services.applFolder = win(m_program.path());
        // The services are installed by address, so m_services has to stay alive and installed for
        // as long as a setup may ask it for a folder.
        vxInstallSetupServices(&m_services);
    }
    void TearDown() override
    {
        // The installed pointer refers to a member of this fixture and would dangle once the
        // fixture is destroyed.
        vxInstallSetupServices(nullptr);
        AZolvexApp::SetDefinitionFolder(std::string());
        vxSetProgramFolder(std::string());
        ASetup::m_bDrvOpt.store(0);
    }

    // The name becomes the file's stem and is what record() passes as the device text. Each line
    // in extra needs its own newline, because the text is appended as it is.
    void define(const std::string& name, const std::string& model, const std::string& extra)
    {
        write(m_program.path() / "Devices" / (name + ".vxd"),
              "FORMAT = VXDEVICE 1\nMANUFACTURER = Testing\nMODEL = " + model + "\n" + extra);
    }
    // The manufacturer has to stay the same text that define() writes.
    ASetupCommonRec record(const char* device, const char* model, int16_t type = ASetupCommonRec::kPrinter)
    {
        ASetupCommonRec r;
        r.setupType = type;
        r.deviceText = device;
        r.manufacturerName = "Testing";
        r.modelName = model;
        r.jobFolder = win(m_program.path() / "Jobs");
        return r;
    }

    vxtest::TempFolder m_program{"printsetup"};
    FolderServices m_services;
};

TEST_F(PrinterSetupTest, DefinitionAndDriverFillThePrinterRecord)
{
    define(
        "BENCH", "Bench Printer",
        "DETAIL_DRIVER = TestPrinter.dll\nRESOLUTION[] = 360\nRESOLUTION[] = 1440x720\nRESOLUTION[] = 720\n"
        "MEDIA_WIDTH = 50\nMEDIA_HEIGHT = 110\nDEVICE_FLAGS = 81\nDETAIL_WORD = 7\nDETAIL_WORD2 = -3\n"
        "DETAIL_VALUE1 = 1.5\nDETAIL_TEXT2 = second\nPROFILE_FOLDER = Bench\nCMYK_PROFILE = press.icm\n"
        "OUTPUT_PROFILE = given.icm\n");
    APrinterSetup setup(record("BENCH", "Bench Printer"));
    APrinterRec& p = setup.GetPrinterRec();
    // The first entry gives the resolutions; the list is kept largest first.
    EXPECT_EQ(p.resolutionH, 360.0);
    EXPECT_EQ(p.resolutionV, 360.0);
    ASSERT_EQ(p.printerStrings.GetSize(), 3);
    EXPECT_EQ(p.printerStrings[0], AString("1440x720"));
    EXPECT_EQ(p.printerStrings[1], AString("720"));
    EXPECT_EQ(p.printerStrings[2], AString("360"));
    // Media height above 102 takes the width.
    EXPECT_EQ(p.printerValue14, 50.0);
    EXPECT_EQ(p.printerValue15, 50.0);
    // Flags 0x51: FM screening, light inks, value 2 in bits 5 and 6.
    EXPECT_EQ(p.printerShort1, 0x51);
    // 81 is 0x51, binary 0101 0001. Bits 5 and 6 give (0x51 >> 5) & 3 = 2, and the 0x10 expected
    // below under the mask 0x38 is again 2, shifted left by three.
    EXPECT_EQ(p.ripOptions.colorMode, 2);
    EXPECT_EQ(p.ripOptions.ditherType, 7);
    EXPECT_EQ(p.ripOptions.ripFlags & 0x38, 0x10);
    EXPECT_EQ(p.printerShort3, 11);
    EXPECT_EQ(setup.GetOptionFlags(), 3);
    EXPECT_EQ(p.printerWord5, 7u);
    EXPECT_EQ(p.printerShort2, -3);
    EXPECT_EQ(p.printerValue10, 1.5);
    EXPECT_EQ(p.printerText2, AString("second"));
    EXPECT_EQ(p.ripOptions.cmykProfile, AString("press.icm"));
    // No file of this name exists in the profile folder, yet the name is kept: an output profile
    // named by the definition is not replaced by a search.
    EXPECT_EQ(p.ripOptions.outputProfile, AString("given.icm"));
    // The test creates only "ICCProfile", so the subfolder must have been made while the setup was
    // built.
    EXPECT_TRUE(fs::is_directory(m_program.path() / "ICCProfile" / "Bench"));
    // The driver library in "OutputDrivers" of the installation folder (the program's parent).
    EXPECT_EQ(p.printerText1, win(m_program.path() / "OutputDrivers" / "TestPrinter.dll"));

    // The driver: its default mode (light inks) with its colorants, the screens by colorant name,
    // CMYK pages, and its answer to the option call of the construction (mode 2).
    EXPECT_EQ(p.ripOptions.listColorMode, 2);
    // Fatal on a mismatch, because the lines below index the list up to entry 4.
    ASSERT_EQ(p.ripOptions.colorCount(), 7);
    EXPECT_STREQ(p.ripOptions.colorList[0].spotFunction, "Round");
    EXPECT_FLOAT_EQ(p.ripOptions.colorList[3].angle, 45.0f);
    // Compared with a freshly made ANewColorOpt instead of a number, so the check follows the
    // default if that changes.
    EXPECT_FLOAT_EQ(p.ripOptions.colorList[4].frequency, ANewColorOpt().frequency);
    EXPECT_EQ(p.ripOptions.cmykPageOnly, 1);
    // The test driver answers with a readable text of the mode, model and request it was given,
    // which shows what reached it. The option dialog test reads the same text with request 9.
    EXPECT_STREQ(reinterpret_cast<const char*>(p.driverOptions), "mode 2 model Bench Printer request 0");
}

TEST_F(PrinterSetupTest, OutputProfileIsTheFirstByNameThatPrintsTheColorants)
{
    define("GRAY", "Bench Gray",
           "DETAIL_DRIVER = TestPrinter.dll\nRESOLUTION[] = 300\nPROFILE_FOLDER = Gray\n");
    const fs::path folder = m_program.path() / "ICCProfile" / "Gray";
    // By name the order is a-folder, a-rgb, b-cmyk, c-cmyk. The first is a directory and the
    // second is RGB, so both must be passed over. The c file is written before the b file so that
    // creation order can't give the right answer by chance.
    fs::create_directories(folder / "a-folder.icm");
    ASSERT_NE(AICCProfileMaker::writeRGBProfile(AFilePath((folder / "a-rgb.icm").c_str()), "Screen"), 0);
    ASSERT_NE(AICCProfileMaker::writeCMYKProfile(AFilePath((folder / "c-cmyk.icm").c_str()), "Later"), 0);
    ASSERT_NE(AICCProfileMaker::writeCMYKProfile(AFilePath((folder / "b-cmyk.icm").c_str()), "Press"), 0);
    // The profile is chosen during construction, so the files above must exist by now.
    APrinterSetup setup(record("GRAY", "Bench Gray"));
    EXPECT_EQ(setup.GetPrinterRec().ripOptions.listColorMode, 3);
    EXPECT_EQ(setup.GetPrinterRec().ripOptions.outputProfile, AString("b-cmyk.icm"));

    // The option data carries the chosen profile's texts, the model and the whole-dot resolutions.
    APrinterRec& p = setup.GetPrinterRec();
    // The fraction shows that the value is cut, not rounded: 300.7 must arrive as 300, not 301.
    // The option data follows the record only after FillPrinterDataBlock.
    p.resolutionH = 300.7;
    setup.FillPrinterDataBlock();
    EXPECT_STREQ(reinterpret_cast<const char*>(p.driverOptions + 128), "Press");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.driverOptions + 192)), "Bench Gray");
    int16_t x = 0, y = 0;
    // Copied out because the option data is a plain byte array; reading an int16_t through a cast
    // pointer would break the aliasing rules.
    std::memcpy(&x, p.driverOptions + 252, 2);
    std::memcpy(&y, p.driverOptions + 254, 2);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 300);
}

TEST_F(PrinterSetupTest, ResolutionSupport)
{
    struct Case {
        const char* entry;
        double x, y;
        int expected;
    };
    // A single number stands for both directions, and with a pair both must match. A difference of
    // 0.05 passes and 0.2 does not, so the tolerance lies between them. Blanks around the numbers
    // are ignored, and text without a number counts as 0 by 0.
    const Case cases[] = {
        {"720", 720, 720, 1},          {"720x720", 720, 720, 1}, {"720x1440", 720, 720, 0},
        {"720", 720.05, 720, 1},       {"720", 720.2, 720, 0},   {"720x360", 720, 360, 1},
        {" 1440 x 720", 1440, 720, 1}, {"fine", 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        APrinterSetup setup;
        setup.GetPrinterRec().printerStrings.Add(AString(c.entry));
        EXPECT_EQ(setup.IsResolutionSupported(c.x, c.y), c.expected);
    }
    // An empty list supports no resolution.
    EXPECT_EQ(APrinterSetup().IsResolutionSupported(720, 720), 0);
}

TEST_F(PrinterSetupTest, DefinitionFileLayout)
{
    define("BENCH", "Bench Printer",
           "DETAIL_DRIVER = TestPrinter.dll\nRESOLUTION[] = 720x360\nRESOLUTION[] = 360\n");
    // The first line announces the number of keys. A key ends before the equals sign, with or
    // without blanks around it, and a line without one is a key as a whole.
    write(m_program.path() / "AngleScreenSpot.INDEX", "3\nRound = 1\nEllipse=2\nLine\n");
    APrinterSetup setup(record("BENCH", "Bench Printer"));
    ASetupCommonRec common = setup.GetCommonRec();
    // The strings are cleared first so that exactly one entry is written, matching the count of 1
    // expected below.
    common.setupStrings.RemoveAll();
    common.setupStrings.Add(AString("Roll 24"));
    ASSERT_EQ(setup.SetCommonRec(common), 1);
    ASSERT_EQ(setup.CreateDefFile(), 1);

    // The layout, built here field by field.
    std::string expected(588, '\0');
    // Replaces bytes in place, so the length stays 588 and the zeros after each text remain as
    // padding.
    auto put = [&](size_t at, const std::string& text) { expected.replace(at, text.size(), text); };
    auto i32 = [](int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    auto f32 = [](float v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    put(0, "Printer Definition V1.0");
    put(64, "Testing Bench Printer");
    const std::string library = setup.GetPrinterRec().printerText1.c_str();
    put(320, library);
    put(576, i32(2) + i32(1) + i32(3));
    expected += f32(720) + f32(360);
    expected += "Roll 24" + std::string(25, '\0');
    for (const char* key : {"Round", "Ellipse", "Line"})
        expected += key + std::string(64 - std::strlen(key), '\0');
    const fs::path jobs = m_program.path() / "Jobs";
    EXPECT_EQ(read(jobs / "TestPrinter.def"), expected);
    EXPECT_TRUE(fs::exists(jobs / "TestPrinter.dll") || fs::exists(jobs / "TestPrinter.so"));

    // Fewer key lines than announced: the missing keys are empty; a negative count gives none.
    write(m_program.path() / "AngleScreenSpot.INDEX", "2\nOnly\n");
    // The same setup reads the key file anew on each call and replaces the earlier definition
    // file. Here two keys are announced, so 2 * 64 = 128 bytes are expected although only one is
    // given.
    ASSERT_EQ(setup.CreateDefFile(), 1);
    std::string two = read(jobs / "TestPrinter.def");
    ASSERT_EQ(two.size(), 588u + 8 + 32 + 128);
    EXPECT_EQ(two.substr(588 + 8 + 32), "Only" + std::string(60, '\0') + std::string(64, '\0'));
    write(m_program.path() / "AngleScreenSpot.INDEX", "-4\nOnly\n");
    ASSERT_EQ(setup.CreateDefFile(), 1);
    EXPECT_EQ(read(jobs / "TestPrinter.def").size(), 588u + 8 + 32);
    // No key file: no keys.
    fs::remove(m_program.path() / "AngleScreenSpot.INDEX");
    ASSERT_EQ(setup.CreateDefFile(), 1);
    EXPECT_EQ(read(jobs / "TestPrinter.def").size(), 588u + 8 + 32);
}

TEST_F(PrinterSetupTest, NoDefinitionFileWithoutADriverOrPreferences)
{
    define("PLAIN", "Plain Printer", "RESOLUTION[] = 300\n");
    APrinterSetup setup(record("PLAIN", "Plain Printer"));
    // Without a DETAIL_DRIVER line the call returns 0 and must leave nothing behind in the job
    // folder.
    EXPECT_EQ(setup.CreateDefFile(), 0);
    EXPECT_TRUE(fs::is_empty(m_program.path() / "Jobs"));

    define("BENCH", "Bench Printer", "DETAIL_DRIVER = TestPrinter.dll\n");
    APrinterSetup withDriver(record("BENCH", "Bench Printer"));
    // The record's own job folder still names "Jobs", so the refusal comes from the empty folder
    // of the services.
    m_services.jobRoot = AString();
    EXPECT_EQ(withDriver.CreateDefFile(), 0);
    EXPECT_TRUE(fs::is_empty(m_program.path() / "Jobs"));
}

TEST_F(PrinterSetupTest, OptionDialogAndKinds)
{
    define("BENCH", "Bench Printer", "DETAIL_DRIVER = TestPrinter.dll\nRESOLUTION[] = 600\n");
    define("NODRV", "No Driver", "DETAIL_DRIVER = NoDriver.dll\nRESOLUTION[] = 600\n");
    APrinterSetup setup(record("BENCH", "Bench Printer"));
    EXPECT_EQ(setup.CheckDriverOptionsDLG(1), 1);
    EXPECT_EQ(setup.DoDriverOptionsDLG(9, 1, nullptr), 1);
    // Mode 3 here, as this definition has no DEVICE_FLAGS line; with flags 81 the first test gets
    // mode 2.
    EXPECT_STREQ(reinterpret_cast<const char*>(setup.GetPrinterRec().driverOptions),
                 "mode 3 model Bench Printer request 9");
    // A second dialog while one is open brings the host forward instead.
    ASetup::m_bDrvOpt.store(1);
    // Stays zero if the driver is not asked. The call still returns 1, so only the untouched
    // buffer tells this case from a dialog that ran.
    char data[256] = {0};
    AStringArray a, b;
    EXPECT_EQ(setup.DoDriverOptionsDLG(1, data, 1, 600, 600, a, b, nullptr), 1);
    EXPECT_EQ(data[0], 0);
    ASetup::m_bDrvOpt.store(0);

    // A library without a driver and without the flat entries has no dialog.
    APrinterSetup noDriver(record("NODRV", "No Driver"));
    EXPECT_EQ(noDriver.CheckDriverOptionsDLG(1), 0);
    EXPECT_EQ(noDriver.GetPrinterRec().ripOptions.colorCount(), 0);

    // The document printer is a printer setup from the same definition, under its own type.
    const ASetupCommonRec docuRecord = record("BENCH", "Bench Printer", ASetupCommonRec::kDocuPrinter);
    // The caller owns the setup the factory returns.
    std::unique_ptr<ASetup> docu(vxCreateSetupOfType(ASetupCommonRec::kDocuPrinter, &docuRecord));
    ASSERT_NE(docu, nullptr);
    EXPECT_EQ(docu->GetCommonRec().setupType, ASetupCommonRec::kDocuPrinter);
    // The cast holds only while the factory makes an APrinterSetup for this type. The 600 comes
    // from the definition's RESOLUTION line, which shows that the file was read for this type too.
    EXPECT_EQ(static_cast<APrinterSetup&>(*docu).GetPrinterRec().resolutionH, 600.0);
}

} // namespace
