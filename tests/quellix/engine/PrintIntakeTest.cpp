// Print files dropped into a printer setup's hot folder become print jobs: PostScript (written by
// Ghostscript's ps2write and by hand), EPS, PDF, TIFF and JPEG are identified by the shipped RIP
// library, taken as print jobs of their file kinds, and described by their filters (pages, page
// size); a print-and-cut setup gives PostScript a contour-cut part, the print mark reaches the
// RIP options and a print job file's header makes its job.

#include "JobTestKit.h"
#include "production/CvJobFile.h"
#include "quellix/engine/APrintJob.h"
#include "quellix/records/ACutterRec.h"

#include <chrono>
#include <map>
#include <thread>

using namespace jobtest;

namespace
{

// The array type accepts only literals of exactly four characters plus the ending zero, so shorter
// codes have to be padded with spaces, as in "PS  "; a plain "PS" doesn't compile.
uint32_t code(const char (&text)[5])
{
    return RipTypeCode(text);
}

// The PostScript goes to the shell inside double quotes and the output path without quotes. So the
// program text must not contain double quotes, dollar signs or backticks, and the path must not
// contain spaces. Ghostscript's own messages are dropped; only its exit status tells success.
bool ghostscript(const std::string& device, const std::string& options, const std::string& ps,
                 const fs::path& out)
{
    const std::string command = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=" + device + " " + options +
                                " -sOutputFile=" + out.string() + " -c \"" + ps + "\" > /dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// A little-endian gray TIFF of one strip: `width` x `height` samples at `dpi`.
std::string grayTiff(uint32_t width, uint32_t height, uint32_t dpi)
{
    // The length is given because the literal contains zero bytes and would otherwise end after
    // "II*". The last four bytes are the directory's offset, filled in at the end when it is
    // known.
    std::string out("II*\0\0\0\0\0", 8);
    // Writes the lowest n bytes of v, lowest first, over bytes that already exist; the string must
    // have been extended before.
    const auto put = [&](std::size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    const auto data = static_cast<uint32_t>(out.size());
    out += std::string(static_cast<std::size_t>(width) * height, '\x80');
    // The resolution is a fraction of two 32-bit numbers, too big for a directory entry, so it
    // gets its own place and the entries point to it. For 150 by 300 samples it lies at 8 + 45000
    // = 45008.
    const auto res = static_cast<uint32_t>(out.size());
    out += std::string(8, '\0');
    put(res, dpi, 4);
    put(res + 4, 1, 4);
    // TIFF wants the directory at an even offset, which an odd number of samples would spoil.
    if (out.size() % 2)
        out += '\0';
    const auto ifd = static_cast<uint32_t>(out.size());
    // Each row is tag, type, count and value, in rising order of tag as TIFF requires. Types 3, 4
    // and 5 are a 16-bit number, a 32-bit number and a fraction; for a fraction the value is the
    // offset of its bytes.
    const uint32_t entries[][4] = {{256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 1, 8},
                                   {259, 3, 1, 1},     {262, 3, 1, 1},      {273, 4, 1, data},
                                   {277, 3, 1, 1},     {278, 4, 1, height}, {279, 4, 1, width * height},
                                   {282, 5, 1, res},   {283, 5, 1, res},    {296, 3, 1, 2}};
    const std::size_t n = sizeof entries / sizeof entries[0];
    // Two bytes for the number of entries, 12 for each and four for the next directory's offset:
    // 150 bytes for the 12 entries. The last four stay zero, which says that no directory follows.
    out += std::string(2 + 12 * n + 4, '\0');
    put(ifd, static_cast<uint32_t>(n), 2);
    for (std::size_t i = 0; i < n; ++i) {
        put(ifd + 2 + 12 * i, entries[i][0], 2);
        put(ifd + 4 + 12 * i, entries[i][1], 2);
        put(ifd + 6 + 12 * i, entries[i][2], 4);
        // A 16-bit value fills the first two bytes of the four-byte field, and the other two stay
        // zero.
        put(ifd + 10 + 12 * i, entries[i][3], entries[i][1] == 3 ? 2 : 4);
    }
    put(4, ifd, 4);
    return out;
}

class PrintIntake : public EngineFixture
{
  protected:
    void SetUp() override
    {
        // The base fixture goes first, since the link below is placed in its program folder. The
        // library must be there before startWithShippedLibrary runs, so tests call that themselves
        // after SetUp.
        EngineFixture::SetUp();
        // The shipped RIP library identifies the files.
        fs::create_symlink(fs::path(VX_BINARY_DIR) / "bin" / "ripstd.so", m_program / "ripstd.so");
    }
    void startWithShippedLibrary()
    {
        ASSERT_EQ(QuellixInit(0, 0xFFFF, nullptr, nullptr, &m_host, 2), 1);
        takeBroadcasts();
    }
    // Lists the folder and takes its files until `count` jobs exist (at most 20 s).
    void takeFolder(ASetup* setup, int count)
    {
        // Files are taken up over several passes, so each pass lists the folder, lets the engine
        // work and rests for 20 ms. Running out of time is not reported here; the caller has to
        // check the number of jobs itself.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (gCoreJobDB->GetNumberOfJobs() < count && std::chrono::steady_clock::now() < deadline) {
            setup->CheckJobFolder();
            ASSERT_EQ(QuellixCheck(), 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    static std::string nameOf(AJob* job)
    {
        const AString& file = job->GetJobCommonInfo().jobFile;
        // Whichever separator comes last wins, so a path that mixes both still gives the bare file
        // name.
        const int slash = std::max(file.ReverseFind('\\'), file.ReverseFind('/'));
        return std::string(file.Mid(slash + 1).c_str());
    }
};

} // namespace

TEST_F(PrintIntake, PrintFilesInAPrintersHotFolderBecomePrintJobsWithTheirPagesAndSizes)
{
    startWithShippedLibrary();
    ASetup* setup = addSetup("Printer", 2, "FILE:", true, 1);
    ASSERT_NE(setup, nullptr);
    const fs::path hot = folderOf("Printer");
    // Written beside the folder and moved in whole, as a person's copy would arrive.
    const fs::path aside = m_root.path() / "aside";
    fs::create_directories(aside);
    // 612 by 792 points at 72 to the inch are the 8.5 by 11 inches expected below, and the two
    // showpage operators make its two pages.
    ASSERT_TRUE(ghostscript("ps2write", "-dDEVICEWIDTHPOINTS=612 -dDEVICEHEIGHTPOINTS=792 -dFIXEDMEDIA",
                            "0 0 1 setrgbcolor 72 72 144 144 rectfill showpage 1 0 0 setrgbcolor 0 0 72 72 "
                            "rectfill showpage",
                            aside / "letter.ps"));
    // Written by hand so that size and page count can be found in the comments: the box of 288 by
    // 432 points is 4 by 6 inches, and three pages are declared and present.
    write(aside / "hand.ps", "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 288 432\n%%Pages: 3\n%%EndComments\n"
                             "%%Page: 1 1\n0 0 288 432 rectstroke showpage\n%%Page: 2 2\nshowpage\n"
                             "%%Page: 3 3\nshowpage\n%%EOF\n");
    // There is no page count and no showpage here, yet one page is expected; the box of 144 by 72
    // points gives 2 by 1 inches.
    write(aside / "logo.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 144 72\n"
                              "0 0 0 1 setcmykcolor 0 0 144 72 rectfill\n");
    ASSERT_TRUE(ghostscript("pdfwrite", "-dDEVICEWIDTHPOINTS=216 -dDEVICEHEIGHTPOINTS=144 -dFIXEDMEDIA",
                            "0 0 72 72 rectfill showpage showpage", aside / "two.pdf"));
    // 150 by 300 samples at 100 to the inch make 1.5 by 3 inches, so a reader that ignored the
    // resolution would get the size wrong.
    write(aside / "scan.tif", grayTiff(150, 300, 100));
    // At 72 pixels to the inch, 216 by 144 pixels are 3 by 2 inches.
    ASSERT_TRUE(ghostscript("jpeg", "-r72 -g216x144", "0.5 setgray 0 0 72 72 rectfill showpage",
                            aside / "photo.jpg"));
    for (const char* name : {"letter.ps", "hand.ps", "logo.eps", "two.pdf", "scan.tif", "photo.jpg"})
        fs::rename(aside / name, hot / name);

    takeFolder(setup, 6);
    // Needed because takeFolder returns quietly when its time is up; a missing job is reported
    // here, before the jobs are looked at one by one.
    ASSERT_EQ(gCoreJobDB->GetNumberOfJobs(), 6);
    // A page count of 0 means that pages and size are not compared for that file, as for the PDF.
    struct Expected {
        uint32_t code;
        int16_t fileKind;
        int pages;
        double width, height; // inches
    };
    const std::map<std::string, Expected> expected = {
        {"letter.ps", {code("PS  "), 4, 2, 8.5, 11.0}},  {"hand.ps", {code("PS  "), 4, 3, 4.0, 6.0}},
        {"logo.eps", {code("EPSF"), 4, 1, 2.0, 1.0}},    {"two.pdf", {code("PDF "), 0x400, 0, 0, 0}},
        {"scan.tif", {code("TIFF"), 0x80, 1, 1.5, 3.0}}, {"photo.jpg", {code("JPEG"), 0x100, 1, 3.0, 2.0}},
    };
    // The order in which the folder's files became jobs isn't fixed, so each job finds its
    // expectations by file name.
    for (AJob* job : gCoreJobDB->GetJobs()) {
        const std::string name = nameOf(job);
        SCOPED_TRACE(name);
        auto it = expected.find(name);
        ASSERT_NE(it, expected.end());
        const Expected& e = it->second;
        EXPECT_NE(dynamic_cast<APrintJob*>(job), nullptr);
        EXPECT_EQ(job->GetJobType(), 2);
        EXPECT_EQ(job->GetJobCommonInfo().fileKind, e.fileKind);
        EXPECT_EQ(job->GetSetupName(), AString("Printer"));
        EXPECT_EQ(job->GetJobStatus(), 0x400) << "automatic print starts at once";
        ASSERT_NE(job->GetFilter(), nullptr);
        EXPECT_EQ(job->GetFilter()->GetTypeCode(), e.code);
        // The filter opens the file itself, so it is given the host's path to the hot folder, not
        // the path stored in the job.
        const std::string host = (hot / name).string();
        if (e.pages == 0)
            continue; // a PDF's pages are counted by its rendering
        EXPECT_EQ(job->GetFilter()->GetPageCount(host.c_str()), e.pages);
        double width = 0, height = 0;
        ASSERT_EQ(job->GetFilter()->GetPageSize(host.c_str(), 0, &width, &height), 1);
        // A hundredth of an inch allows for rounding but is less than one pixel at 72 to the inch,
        // about 0.014.
        EXPECT_NEAR(width, e.width, 0.01);
        EXPECT_NEAR(height, e.height, 0.01);
    }
    EXPECT_TRUE(fs::exists(hot / "scan.tif")) << "the job works on the file where it was dropped";
}

TEST_F(PrintIntake, PrintAndCutSetupsGivePostScriptItsCutPartAndThePrintMarkReachesTheRipOptions)
{
    startWithShippedLibrary();
    ASetup* setup = addSetup("PrintCut", 19, "FILE:", true, 0);
    ASSERT_NE(setup, nullptr);
    ASSERT_NE(setup->GetCutterRec(), nullptr);
    // Set before the job is added, so that the value can be found again in the new job's cut
    // information.
    setup->GetCutterRec()->cutterText2 = "Knife";
    const fs::path ps = folderOf("PrintCut") / "sticker.ps";
    write(ps, "%!PS\n%%BoundingBox: 0 0 72 72\nshowpage\n");
    // The last argument is 1 here and 0 for the TIFF below; the check of bit 0x4 in the RIP flags
    // expects it set in the first case and clear in the second.
    AJob* job = gCoreJobDB->AddaJob(win(ps).c_str(), "PrintCut", nullptr, 0, 1);
    ASSERT_NE(job, nullptr);
    auto* print = dynamic_cast<APrintJob*>(job);
    ASSERT_NE(print, nullptr);
    EXPECT_EQ(job->GetJobType(), 3);
    ASSERT_NE(print->GetCutJob(), nullptr);
    // The link runs both ways: the print job leads to its cut part, and the cut part names the
    // print job as its parent.
    EXPECT_EQ(print->GetCutJob()->GetParent(), print);
    ASSERT_NE(print->GetJobCutInfo(), nullptr);
    EXPECT_EQ(print->GetJobCutInfo()->cutString1, AString("Knife")) << "the setup's cutter values";
    EXPECT_NE(job->GetJobCommonInfo().jobFlags & 0x2, 0) << "the job says it has its cut part";
    EXPECT_NE(print->GetJobPrintInfo().ripOptions.ripFlags & 0x4, 0) << "the print mark";

    // A TIFF on the same setup is a plain print job; without the mark its RIP options stay.
    const fs::path tif = folderOf("PrintCut") / "scan.tif";
    // Same setup but another kind of file: the cut part depends on the file being PostScript, not
    // on the setup alone.
    write(tif, grayTiff(10, 10, 72));
    AJob* plain = gCoreJobDB->AddaJob(win(tif).c_str(), "PrintCut", nullptr, 0, 0);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetJobType(), 2);
    EXPECT_EQ(dynamic_cast<APrintJob*>(plain)->GetCutJob(), nullptr);
    EXPECT_EQ(dynamic_cast<APrintJob*>(plain)->GetJobPrintInfo().ripOptions.ripFlags & 0x4, 0);

    // On a document printer PostScript makes a document-printer job.
    ASSERT_NE(addSetup("Office", 10, "FILE:", true, 0), nullptr);
    const fs::path letter = folderOf("Office") / "letter.ps";
    write(letter, "%!PS\nshowpage\n");
    AJob* docu = gCoreJobDB->AddaJob(win(letter).c_str(), "Office", nullptr, 0, 0);
    ASSERT_NE(docu, nullptr);
    // The same kind of file that gave type 3 on the print-and-cut setup gives 34 here, so the
    // setup decides the kind of job.
    EXPECT_EQ(docu->GetJobType(), 34);
    EXPECT_NE(dynamic_cast<ADocuPrintJob*>(docu), nullptr);
}

TEST_F(PrintIntake, APrintJobFilesHeaderMakesItsJob)
{
    startWithShippedLibrary();
    // The last argument is 0, where the hot folder test passes 1 and finds its jobs started at
    // once.
    ASSERT_NE(addSetup("Printer", 2, "FILE:", true, 0), nullptr);
    const fs::path file = folderOf("Printer") / "ready.job";
    ACvJobInfo info;
    std::snprintf(info.manufacturer, sizeof info.manufacturer, "Maker");
    info.scaledWidth = 5.0;
    info.scaledHeight = 7.0;
    info.copies = 3;
    // The file starts out empty, so what the job shows later can only come from the header written
    // next or from the setup.
    write(file, "");
    // The header is written through the host's path, while AddaJob below gets the same file as a
    // Windows path from win().
    ASSERT_NE(SetJobInfoToJobFile(file.c_str(), info, {}, 0), 0);
    AJob* job = gCoreJobDB->AddaJob(win(file).c_str(), "Printer", nullptr, 0, 0);
    ASSERT_NE(job, nullptr);
    EXPECT_NE(dynamic_cast<APrintJob*>(job), nullptr);
    EXPECT_EQ(job->GetJobType(), 2);
    EXPECT_EQ(job->GetJobCommonInfo().fileKind, 0x40);
    // The header's 3 copies arrive as the job's count.
    EXPECT_EQ(job->GetJobCommonInfo().jobCount, 3u);
    // The setup binding after the header gives the setup's media and resolution; the rest is the file's.
    EXPECT_DOUBLE_EQ(job->GetJobCommonInfo().scaledWidth, 5.0);
    // 5 and 7 have exact binary forms, so the sizes can be compared without a tolerance: they must
    // come through unscaled.
    EXPECT_DOUBLE_EQ(job->GetJobCommonInfo().scaledHeight, 7.0);
    EXPECT_EQ(job->GetJobCommonInfo().sendingMode, 8) << "a print job file waits to be started";
    EXPECT_EQ(job->GetJobStatus(), 1);
}
