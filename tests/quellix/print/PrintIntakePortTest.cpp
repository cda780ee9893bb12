// Tried as an operator would: print files dropped into a printer setup's hot folder (PostScript
// written by Ghostscript's ps2write and by hand, EPS, PDF, TIFF, JPEG and BMP) become print jobs, are
// ripped by the real "cpsi" and reach a "FILE:" port through the printer driver.
#include "JobTestKit.h"

#include "quellix/devices/ASetupKinds.h"
#include "quellix/engine/APrintJob.h"
#include "quellix/engine/ARipManager.h"

#include <chrono>
#include <cstdlib>
#include <map>

using namespace jobtest;

namespace
{

// Runs the intake from dropped file to port output with a live engine. The sample files come from
// Ghostscript, from literal text or from the byte builders, and the test moves them into the hot
// folder, waits for one job per file, gives each job an output file and starts it. runUntil()
// drives all progress in between by polling the folder and dispatching messages. The fixture
// brings the engine up before it adds the setup, and stops the RIPs before the engine goes down.
ANewColorOpt colorant(const char* name)
{
    ANewColorOpt opt;
    std::snprintf(opt.colorModeEntry.colorantName, sizeof opt.colorModeEntry.colorantName, "%s", name);
    opt.colorModeEntry.bitsPerColor = 8;
    return opt;
}

bool ghostscript(const std::string& device, const std::string& options, const std::string& ps,
                 const fs::path& out)
{
    // The command goes through the shell: `ps` sits in double quotes and so must not contain
    // quotes, dollar signs or backticks, and the output path is unquoted and must have no spaces.
    // Ghostscript's messages are discarded, so a failure shows only as false.
    const std::string command = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=" + device + " " + options +
                                " -sOutputFile=" + out.string() + " -c \"" + ps + "\" > /dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// An uncompressed little-endian gray TIFF of one strip at 72 dpi.
std::string grayTiff(uint32_t width, uint32_t height)
{
    // The length is given because the literal contains null bytes and would otherwise end after
    // "II*". Bytes 4 to 7 receive the directory's position at the end.
    std::string out("II*\0\0\0\0\0", 8);
    const auto put = [&](std::size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    const auto data = static_cast<uint32_t>(out.size());
    out += std::string(static_cast<std::size_t>(width) * height, '\x40');
    // TIFF wants the directory at an even offset. For 72 x 36 the data ends at 8 + 2592 = 2600 and
    // needs no padding; an end at 2601 would move the directory to 2602.
    const auto ifd = static_cast<uint32_t>(out.size() + out.size() % 2);
    out.resize(ifd);
    // Each row is tag, type, count and value, in the ascending tag order that TIFF requires. Type
    // 3 is a 16-bit value and type 4 a 32-bit one.
    const uint32_t entries[][4] = {{256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 1, 8},
                                   {259, 3, 1, 1},     {262, 3, 1, 1},      {273, 4, 1, data},
                                   {277, 3, 1, 1},     {278, 4, 1, height}, {279, 4, 1, width * height}};
    const std::size_t n = sizeof entries / sizeof entries[0];
    // Room for the entry count, nine entries of 12 bytes and the next directory's offset: 2 + 108
    // + 4 = 114 bytes. That last offset stays zero, which marks the only directory.
    out += std::string(2 + 12 * n + 4, '\0');
    put(ifd, static_cast<uint32_t>(n), 2);
    for (std::size_t i = 0; i < n; ++i) {
        put(ifd + 2 + 12 * i, entries[i][0], 2);
        put(ifd + 4 + 12 * i, entries[i][1], 2);
        put(ifd + 6 + 12 * i, entries[i][2], 4);
        // A 16-bit value takes the first two bytes of the four-byte field, and the other two stay
        // zero.
        put(ifd + 10 + 12 * i, entries[i][3], entries[i][1] == 3 ? 2 : 4);
    }
    put(4, ifd, 4);
    return out;
}

// A 24-bit BMP of `width` x `height` blue pixels, bottom-up, without a resolution (72 dpi).
std::string blueBmp(int width, int height)
{
    // BMP rows are padded to a multiple of four bytes. A width of 35 needs 105 bytes and gets 108;
    // a width of 36 needs exactly 108.
    const int stride = (width * 3 + 3) / 4 * 4;
    std::string b(54 + static_cast<std::size_t>(stride) * height, '\0');
    const auto put = [&](std::size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    b[0] = 'B', b[1] = 'M';
    put(2, static_cast<uint32_t>(b.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<uint32_t>(width), 4);
    put(22, static_cast<uint32_t>(height), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    // Pixels are stored as blue, green, red, so setting just the first byte of each gives pure
    // blue. Row padding stays zero.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            b[54 + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 3] = '\xff';
    return b;
}

class PrintIntakePort : public EngineFixture
{
  protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        // The shipped RIP library identifies the files and counts their pages.
        fs::create_symlink(fs::path(VX_BINARY_DIR) / "bin" / "ripstd.so", m_program / "ripstd.so");
        ASSERT_EQ(QuellixInit(0, 0xFFFF, nullptr, nullptr, &m_host, 2), 1);
        takeBroadcasts();
        fs::create_directories(m_temp);
        fs::create_directories(m_out);
        gCorePref->ChangePreferences([&](_QuellixPreferences& p) {
            p.tempFolder = win(m_temp);
            p.ripThreadLimit = 2;
        });
        vxQuellixState().runningRips.store(0);
        vxSetRipProgram(VX_CPSI_PROGRAM);
        // Holding its jobs until they are given an output file and started.
        m_setup = dynamic_cast<APrinterSetup*>(addSetup("Printer", 2, "FILE:", true, 0));
        // The cast gives null if the setup is of another kind, and the fatal check stops before
        // the record is used below.
        ASSERT_NE(m_setup, nullptr);
        APrinterRec& rec = m_setup->GetPrinterRec();
        rec.printerText1 = AString((std::string(VX_TEST_PRINTER_DIR) + "/TestPrinterPlain.so").c_str());
        rec.resolutionH = rec.resolutionV = 20;
        rec.ripOptions.colorList = {colorant("Cyan"), colorant("Magenta"), colorant("Yellow"),
                                    colorant("Black")};
        rec.ripOptions.outputProfile = AString();
        rec.label.labelFlags = 0;
    }
    void TearDown() override
    {
        // Running RIPs are ended while the engine still exists, and the program path is then
        // cleared so that a later test does not inherit it.
        PMKillAllRips();
        vxSetRipProgram("");
        EngineFixture::TearDown();
    }
    // Returns true as soon as done() holds after a pass, or false once the time is up, so callers
    // must check the result. The steady clock keeps the limit independent of changes to the system
    // time.
    template <class Done> bool runUntil(Done done, int seconds)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            m_setup->CheckJobFolder();
            QuellixCheck();
            MSG m;
            // Empties the queue before done() is asked. Each message is offered to
            // PMDllMsgDispatch first and reaches DispatchMessage only if that returns zero.
            while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
                if (!PMDllMsgDispatch(&m))
                    DispatchMessage(&m);
            if (done())
                return true;
            WaitForThreadMessage(5);
        }
        return false;
    }

    // m_root belongs to the base class, so it is already constructed when these initializers use
    // it.
    fs::path m_temp = m_root.path() / "temp";
    fs::path m_out = m_root.path() / "out";
    APrinterSetup* m_setup = nullptr;
};

} // namespace

TEST_F(PrintIntakePort, DroppedPrintFilesAreRippedAndReachTheFilePort)
{
    // Files are finished here first and renamed into the hot folder later. A rename within one
    // file system is a single step, so the folder check cannot pick up a half-written file.
    const fs::path aside = m_root.path() / "aside";
    fs::create_directories(aside);
    ASSERT_TRUE(ghostscript("ps2write", "-dDEVICEWIDTHPOINTS=144 -dDEVICEHEIGHTPOINTS=72 -dFIXEDMEDIA",
                            "0 0 1 setrgbcolor 0 0 72 72 rectfill showpage", aside / "written.ps"));
    write(aside / "hand.ps", "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 72 144\n%%Pages: 1\n%%EndComments\n"
                             "0 0 0 1 setcmykcolor 0 0 72 72 rectfill showpage\n%%EOF\n");
    write(aside / "logo.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 144 72\n"
                              "0 1 0 0 setcmykcolor 0 0 144 72 rectfill\n");
    ASSERT_TRUE(ghostscript("pdfwrite", "-dDEVICEWIDTHPOINTS=72 -dDEVICEHEIGHTPOINTS=72 -dFIXEDMEDIA",
                            "0 0 0 1 setcmykcolor 0 0 36 36 rectfill showpage", aside / "page.pdf"));
    write(aside / "scan.tif", grayTiff(72, 36));
    ASSERT_TRUE(ghostscript("jpeg", "-r72 -g72x72", "1 0 0 setrgbcolor 0 0 72 72 rectfill showpage",
                            aside / "photo.jpg"));
    // The hot folder takes names without an extension too; content tells it is a BMP.
    write(aside / "paint", blueBmp(36, 72));
    const std::vector<std::string> names = {"written.ps", "hand.ps",   "logo.eps", "page.pdf",
                                            "scan.tif",   "photo.jpg", "paint"};
    for (const std::string& name : names)
        fs::rename(aside / name, folderOf("Printer") / name);

    // The count must match exactly, so one job too many fails this wait just as a missing one
    // does.
    ASSERT_TRUE(
        runUntil([&] { return gCoreJobDB->GetNumberOfJobs() == static_cast<int>(names.size()); }, 20));
    // Jobs are looked up by file name, so the checks do not depend on the order in which the
    // folder was read.
    std::map<std::string, APrintJob*> jobs;
    for (AJob* job : gCoreJobDB->GetJobs()) {
        auto* print = dynamic_cast<APrintJob*>(job);
        ASSERT_NE(print, nullptr);
        const std::string file = fs::path(vxHostPath(job->GetJobCommonInfo().jobFile.str())).filename();
        jobs[file] = print;
        EXPECT_EQ(job->GetJobStatus(), 1) << file << ": the setup holds its jobs";
        ASSERT_FALSE(job->GetJobCommonInfo().pages.empty()) << file << ": the filter gave its pages";
        AJobCommonInfo& c = job->JobCommonInfo();
        // Each job gets its own output file, such as "hand.ps.out", so the seven results cannot
        // overwrite one another. File and modes are set before the job is started below.
        c.outputFile = win(m_out / (file + ".out"));
        c.sendingMode = 2;
        c.doneMode = 2; // kept in the queue when done, to be looked at
        job->SetSendingMode(2);
        ASSERT_EQ(job->SetJobStatus(AJob::kStarted, 1), 1) << file;
    }
    // Two jobs with the same file name would share one map entry, and this count would show it.
    ASSERT_EQ(jobs.size(), names.size());
    // An error counts as ended too, so a failed job does not hold the wait until its limit. The
    // loop after it then tells success from failure.
    const auto allEnded = [&] {
        for (const auto& [name, job] : jobs)
            if (!(job->GetJobStatus() & (AJob::kFinished | AJob::kError)))
                return false;
        return true;
    };
    ASSERT_TRUE(runUntil(allEnded, 120));
    for (const auto& [name, job] : jobs) {
        SCOPED_TRACE(name);
        EXPECT_EQ(job->GetJobStatus() & AJob::kError, 0) << std::hex << job->GetJobStatus();
        const std::string out = read(m_out / (name + ".out"));
        EXPECT_NE(out.find("TESTRASTER"), std::string::npos) << "the port got the driver's output";
    }
}
