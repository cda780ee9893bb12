/*
 * Checks the two printer files that ASetupDatabase writes from its setups: ChangeInf regenerates
 * the INF from its manufacturer line on, and ChangeCfg writes the CFG list. The fixture points the
 * services at paths in a temporary folder. Tests put any old content there, add setups, call the
 * change and compare the files byte for byte, so line ends, blank lines and order all count.
 */
#include "ShareTestKit.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace
{

namespace fs = std::filesystem;
using vxtest::addPrinter;
using vxtest::setupRecord;
using vxtest::ShareServices;

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream is destroyed at the end of the statement, so the text is flushed and the
// file closed before the code under test opens it.
void write(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Builds the two sections expected for one model. `model` is the section name, with underscores
// for spaces: "Jet" and "J.PPD" give [Jet] and then [Jet.NT], and only the second has a DataFile
// line.
std::string modelBlock(const std::string& model, const std::string& ppd)
{
    return "[" + model + "]\nCopyFiles=@" + ppd + ",PSCRIPT_WIN\nDataSection=PSCRIPT_DATA_WIN\n\n[" + model +
           ".NT]\nCopyFiles=@" + ppd + ",PSCRIPT_NT\nDataFile=" + ppd + "\nDataSection=PSCRIPT_DATA_NT\n\n";
}

class PrinterFilesTest : public ::testing::Test
{
  protected:
    // Only the paths are set here. Neither file exists until a test writes it, which the missing
    // INF test relies on.
    PrinterFilesTest()
    {
        m_services.inf = vxWinPath(m_folder.file("PRINTERS.INF"));
        m_services.cfg = vxWinPath(m_folder.file("PRINTERS.CFG"));
    }
    fs::path inf() const { return m_folder.path() / "PRINTERS.INF"; }
    fs::path cfg() const { return m_folder.path() / "PRINTERS.CFG"; }

    vxtest::TempFolder m_folder{"vx-printer-files"};
    ShareServices m_services;
};

// The old head comes back with its CRLF turned into LF and with a line end after its last line,
// which had none. The cutter's maker "Blades" isn't listed, and two printers of one maker share a
// single "Acme" entry.
TEST_F(PrinterFilesTest, InfWithoutManufacturerLineGetsOneAfterItsWholeContent)
{
    write(inf(), "; printers\r\n[Version]\nSignature=\"$Windows NT$\"");
    ASetupDatabase db;
    const ASetupCommonRec cutter = setupRecord("Cutter", ASetupCommonRec::kCutter, "Blades");
    db.AddSetup(&cutter);
    addPrinter(db, "First", "Acme", "Acme Jet 1", "J1.PPD");
    addPrinter(db, "Second", "Acme", "Acme Jet 2", "J2.PPD");

    EXPECT_EQ(db.ChangeInf(), 1);
    EXPECT_EQ(readAll(inf()),
              "; printers\n[Version]\nSignature=\"$Windows NT$\"\n[Manufacturer]\n"
              "\"Acme\"\n\n"
              "[Acme]\n\"Acme Jet 1\"\t= Acme_Jet_1,Acme_Jet_1\n\"Acme Jet 2\"\t= Acme_Jet_2,Acme_Jet_2\n\n" +
                  modelBlock("Acme_Jet_1", "J1.PPD") + modelBlock("Acme_Jet_2", "J2.PPD"));
}

// The manufacturer line is kept as written, trailing comment included, while the old maker and its
// section go. The new part lists the makers first, then a section for each maker, then the model
// blocks.
TEST_F(PrinterFilesTest, InfKeepsItsHeadUpToTheManufacturerLineAndRegeneratesTheRest)
{
    write(inf(), "[Version]\n[Manufacturer] ; makers\n\"Old\"\n[Old]\nstale=1\n");
    ASetupDatabase db;
    addPrinter(db, "First", "Acme", "Jet", "J.PPD");
    addPrinter(db, "Second", "Zeta", "Z Plot", "Z.PPD");

    EXPECT_EQ(db.ChangeInf(), 1);
    EXPECT_EQ(readAll(inf()), "[Version]\n[Manufacturer] ; makers\n\"Acme\"\n\"Zeta\"\n\n"
                              "[Acme]\n\"Jet\"\t= Jet,Jet\n\n[Zeta]\n\"Z Plot\"\t= Z_Plot,Z_Plot\n\n" +
                                  modelBlock("Jet", "J.PPD") + modelBlock("Z_Plot", "Z.PPD"));
}

TEST_F(PrinterFilesTest, InfLinesAreReadWholeSoALongLineIsNoManufacturerLine)
{
    // A line whose 256th character starts "[Manufacturer]": read in pieces of 255 characters, the
    // piece would pass for the section line and the file would be cut there.
    const std::string longLine = "; " + std::string(253, 'x') + "[Manufacturer] not a section";
    write(inf(), "[Version]\n" + longLine + "\n[Strings]\nname=1\n");
    ASetupDatabase db;
    addPrinter(db, "First", "Acme", "Jet", "J.PPD");

    EXPECT_EQ(db.ChangeInf(), 1);
    EXPECT_EQ(readAll(inf()), "[Version]\n" + longLine +
                                  "\n[Strings]\nname=1\n[Manufacturer]\n\"Acme\"\n\n"
                                  "[Acme]\n\"Jet\"\t= Jet,Jet\n\n" +
                                  modelBlock("Jet", "J.PPD"));
}

// With no printer to list, the text ends right after the manufacturer line, without even the blank
// line that otherwise closes the list of makers.
TEST_F(PrinterFilesTest, InfWithoutSetupsKeepsOnlyItsHead)
{
    write(inf(), "[Version]\n[Manufacturer]\n\"Acme\"\n");
    ASetupDatabase db;
    EXPECT_EQ(db.ChangeInf(), 1);
    EXPECT_EQ(readAll(inf()), "[Version]\n[Manufacturer]\n");
}

// The INF needs an existing head to build on, so its absence gives 0. The CFG is different: it is
// written from nothing in the tests below.
TEST_F(PrinterFilesTest, MissingInfIsNotMade)
{
    ASetupDatabase db;
    addPrinter(db, "First", "Acme", "Jet", "J.PPD");
    EXPECT_EQ(db.ChangeInf(), 0);
    EXPECT_FALSE(fs::exists(inf()));
}

// Hard links tell the two ways of writing apart: both names stand for the same file, so writing in
// place would change the linked copy too, while a rename only moves the one name to a new file.
TEST_F(PrinterFilesTest, InfAndCfgAreWrittenBesideAndRenamedOver)
{
    write(inf(), "[Version]\n");
    write(cfg(), "old\n");
    // A second name of each old file keeps the old content: the new content is a new file.
    ASSERT_EQ(::link(inf().c_str(), (m_folder.path() / "inf.old").c_str()), 0);
    ASSERT_EQ(::link(cfg().c_str(), (m_folder.path() / "cfg.old").c_str()), 0);
    ASetupDatabase db;
    addPrinter(db, "First", "Acme", "Jet", "J.PPD");
    EXPECT_EQ(db.ChangeInf(), 1);
    EXPECT_EQ(db.ChangeCfg(), 1);
    EXPECT_EQ(readAll(m_folder.path() / "inf.old"), "[Version]\n");
    EXPECT_EQ(readAll(m_folder.path() / "cfg.old"), "old\n");
    EXPECT_NE(readAll(inf()), "[Version]\n");
    EXPECT_NE(readAll(cfg()), "old\n");
    // Nothing is left beside them.
    EXPECT_EQ(m_folder.entries(),
              (std::vector<std::string>{"PRINTERS.CFG", "PRINTERS.INF", "cfg.old", "inf.old"}));
}

TEST_F(PrinterFilesTest, CfgCountsEverySetupAndListsNamedPrinters)
{
    ASetupDatabase db;
    const ASetupCommonRec cutter = setupRecord("Cutter", ASetupCommonRec::kCutter, "Blades", "", "CUTS");
    db.AddSetup(&cutter);
    addPrinter(db, "Jet", "Acme", "Acme Jet", "JET.PPD", "JETPRINTER", "", "JETJOBS");
    EXPECT_EQ(db.ChangeCfg(), 1);
    // The first line counts the cutter and the printer, but only the printer gets a block. The job
    // share is written as a network path made from the computer name PRESSROOM and the share name.
    EXPECT_EQ(readAll(cfg()), "2\nAcme\nAcme Jet\n\\\\PRESSROOM\\JETJOBS\nAcme Jet\nJET.PPD\nJETPRINTER\n");

    // A printer without a printer name is counted but has no block.
    addPrinter(db, "Unnamed", "Acme", "", "X.PPD");
    EXPECT_EQ(db.ChangeCfg(), 1);
    // The count goes from 2 to 3 while the list stays the same, so a reader can't take the first
    // line as the number of blocks.
    EXPECT_EQ(readAll(cfg()), "3\nAcme\nAcme Jet\n\\\\PRESSROOM\\JETJOBS\nAcme Jet\nJET.PPD\nJETPRINTER\n");
}

TEST_F(PrinterFilesTest, CfgFailsWithoutPathOrFolder)
{
    ASetupDatabase db;
    m_services.cfg = AString();
    EXPECT_EQ(db.ChangeCfg(), 0);
    // The folder "missing" isn't there, and the change must fail with 0 for it just as for an
    // empty path.
    m_services.cfg = vxWinPath(m_folder.file("missing/PRINTERS.CFG"));
    EXPECT_EQ(db.ChangeCfg(), 0);
}

} // namespace
