// The preferences file: defaults, folders, the stored layout, old files, unreadable files and
// the two table streams.
#include "PrefTestKit.h"
#include "RecordTestKit.h"

#include <cstdio>
#include <cstring>
#include <memory>

using kit::Builder;
using Bytes = std::vector<uint8_t>;

namespace
{

// The expected eight header bytes of a fresh file. Bytes 4-5 hold the header value and bytes 6-7
// the header version, low byte first, so both are 1 here; a stream with 9, 0, 7, 0 in those places
// is read as value 9 and version 7.
const Bytes kHeader = {0x04, 0x08, 0x05, 0x20, 0x01, 0x00, 0x01, 0x00};

// The "PM Preference" stream of a given version, spelled out from the layout table.
Bytes prefStream(const _QuellixPreferences& p, int version)
{
    // The order and width of the calls are the layout itself. This is written out by hand rather
    // than through the class under test, so a field moved or resized there shows up as a byte
    // difference.
    Builder w;
    w.i16(int16_t(version)).i16(p.jobDbFlag1).str(p.databaseName);
    w.i16(p.jobDbFlag2).i16(p.setupInstallMode).i16(p.serviceFlags).i16(p.prefValue2).i16(p.unitType);
    w.i16(p.prefValue3).i16(p.threadPriority);
    w.str(p.cpsiLogFile).str(p.logFile).str(p.printersCfgFile).str(p.printersInfFile).str(p.jobFolder);
    w.str(p.archiveFolder);
    w.i16(p.defaultDoneMode)
        .i16(p.archiveFlags)
        .i16(p.fileTypeFlags)
        .i16(p.defaultRipFlags)
        .i16(p.ripThreadLimit);
    // The block goes in as 64 plain bytes with no length in front, so a change of its size shifts
    // whatever follows it.
    w.i32(p.prefValue1).raw(p.prefBlock, 64);
    // Later versions only append: version 1 ends with the block, version 2 adds the temp folder,
    // and version 3 adds the band height after that.
    if (version > 1)
        w.str(p.tempFolder);
    if (version > 2)
        w.i32(p.bandHeight);
    return w.b;
}

// Settings that differ from the defaults in every stored field.
_QuellixPreferences sampleStored()
{
    _QuellixPreferences p;
    p.databaseName = "DB";
    p.cpsiLogFile = "Z:\\x\\cpsi.log";
    p.logFile = "Z:\\x\\pm.log";
    p.jobFolder = "Z:\\x\\J";
    p.archiveFolder = "Z:\\x\\A";
    p.tempFolder = "Z:\\x\\T";
    p.printersCfgFile = "Z:\\x\\P.CFG";
    p.printersInfFile = "Z:\\x\\P.INF";
    // Four different bytes, so a wrong byte order or a cut to 16 bits (0x0304) cannot compare
    // equal.
    p.prefValue1 = 0x01020304;
    p.jobDbFlag1 = 0;
    p.jobDbFlag2 = 0;
    p.setupInstallMode = 7;
    // This and fileTypeFlags below differ from the words the tests pass to the constructor (such
    // as 0x001 and 0x0800), which lets a test tell the stored words from those of the run.
    p.serviceFlags = 0x100;
    p.prefValue2 = 5;
    p.unitType = 3;
    p.prefValue3 = 1;
    p.threadPriority = 2;
    p.defaultDoneMode = 4;
    p.fileTypeFlags = 0x0F0F;
    p.defaultRipFlags = 4;
    p.ripThreadLimit = 3;
    p.archiveFlags = 32;
    // Values 1 to 64: no byte is zero and no two are alike, so a block read one place off or left
    // unfilled is noticed.
    for (int i = 0; i < 64; ++i)
        p.prefBlock[i] = uint8_t(i + 1);
    // Not zero, because zero is what a load of a version 1 or 2 stream must leave here.
    p.bandHeight = 128;
    return p;
}

// Compares what a load must take over from the stream. serviceFlags and fileTypeFlags are left out
// because a load keeps the words of the run, and jobDbFlag1 is not compared either. EXPECT is used
// throughout, so one run lists every field that differs.
void expectStoredFields(const _QuellixPreferences& got, const _QuellixPreferences& want, int version)
{
    EXPECT_EQ(got.databaseName, want.databaseName);
    EXPECT_EQ(got.cpsiLogFile, want.cpsiLogFile);
    EXPECT_EQ(got.logFile, want.logFile);
    EXPECT_EQ(got.jobFolder, want.jobFolder);
    EXPECT_EQ(got.archiveFolder, want.archiveFolder);
    EXPECT_EQ(got.printersCfgFile, want.printersCfgFile);
    EXPECT_EQ(got.printersInfFile, want.printersInfFile);
    EXPECT_EQ(got.prefValue1, want.prefValue1);
    EXPECT_EQ(got.jobDbFlag2, want.jobDbFlag2);
    EXPECT_EQ(got.setupInstallMode, want.setupInstallMode);
    EXPECT_EQ(got.prefValue2, want.prefValue2);
    EXPECT_EQ(got.unitType, want.unitType);
    EXPECT_EQ(got.prefValue3, want.prefValue3);
    EXPECT_EQ(got.threadPriority, want.threadPriority);
    EXPECT_EQ(got.defaultDoneMode, want.defaultDoneMode);
    EXPECT_EQ(got.defaultRipFlags, want.defaultRipFlags);
    EXPECT_EQ(got.ripThreadLimit, want.ripThreadLimit);
    EXPECT_EQ(got.archiveFlags, want.archiveFlags);
    EXPECT_EQ(0, std::memcmp(got.prefBlock, want.prefBlock, 64));
    EXPECT_EQ(got.version, version);
    // An older stream has no bytes for these two fields, so comparing them with the sample would
    // be wrong; the version loop checks separately what they hold instead.
    if (version > 1) {
        EXPECT_EQ(got.tempFolder, want.tempFolder);
    }
    if (version > 2) {
        EXPECT_EQ(got.bandHeight, want.bandHeight);
    }
}

// A table handler that shows what the preferences file does with it. It keeps the last mode it was
// given, stores a marker followed by the payload, and refuses to load anything without that
// marker. Setting failStore makes the next saves fail while their content is being built.
class RecordingTable : public APrefTableHandler
{
  public:
    void SetPrefMode(int m) override { mode = m; }
    void StoreTable(AArchive& ar) override
    {
        // Throws before a byte is written, which stands for a table that cannot be stored at all.
        if (failStore)
            throw AArchiveException(AArchiveException::generic);
        // The payload "jobs" becomes 5A 5A 00 00 04 'j' 'o' 'b' 's': the marker in four bytes, low
        // byte first, then one length byte and the characters. The tests compare the stream with
        // exactly these bytes.
        ar << int32_t(0x5A5A) << payload;
    }
    void LoadTable(AArchive& ar) override
    {
        // The damaged tables in these tests hold the bytes 1, 2, 3, 4, which read as 0x04030201.
        // That is not the marker, so the load throws and payload stays untouched.
        int32_t marker = 0;
        ar >> marker;
        if (marker != 0x5A5A)
            throw AArchiveException(AArchiveException::badSchema);
        ar >> payload;
    }
    int mode = 0;
    bool failStore = false;
    AString payload;
};

} // namespace

TEST_F(PrefTest, FirstStartWritesTheDefaultsAndMakesTheFolders)
{
    // The first two arguments come back as serviceFlags and fileTypeFlags; the third is the device
    // record, and null means there is none.
    AQuellixPrefFile pref(0x501, 0x0800, nullptr);
    const std::string parent = vxWinPath(parentDir().string());
    EXPECT_EQ(pref.GetFileName(), AString((parent + "\\SETTINGS.PRF").c_str()));

    auto p = pref.GetPreferences();
    EXPECT_EQ(p->databaseName, "PMDB");
    EXPECT_EQ(p->cpsiLogFile, AString((parent + "\\CPSI.LOG").c_str()));
    EXPECT_EQ(p->jobFolder, AString((parent + "\\Jobs").c_str()));
    EXPECT_EQ(p->printersInfFile, AString((parent + "\\Printers\\PRINTERS.INF").c_str()));
    EXPECT_EQ(p->crdFolder,
              AString((vxWinPath(programDir().string()) + "\\CPSI\\Resource\\ColorRendering").c_str()));
    EXPECT_EQ(p->screenSpotIndexFile,
              AString((vxWinPath(programDir().string()) + "\\AngleScreenSpot.INDEX").c_str()));
    EXPECT_EQ(p->serviceFlags, 0x501);
    EXPECT_EQ(p->fileTypeFlags, 0x0800);
    EXPECT_EQ(p->defaultDoneMode, 1);
    EXPECT_EQ(p->archiveFlags, 64);
    EXPECT_EQ(p->prefValue2, 1023);
    EXPECT_EQ(p->setupInstallMode, 3);
    EXPECT_EQ(p->version, 3);

    // Constructing the object fills in the defaults but leaves the disk alone; it is Load that
    // creates the file, and it counts a missing file as success.
    ASSERT_FALSE(fs::exists(prefPath()));
    EXPECT_EQ(pref.Load(), 1);
    EXPECT_EQ(StgIsStorageFile(prefPath().c_str()), S_OK);
    EXPECT_FALSE(fs::exists(prefPath().string() + ".bad")) << "nothing was there to keep aside";
    for (const char* folder :
         {"Archive", "Temp", "ICCProfile/CMYK", "ICCProfile/RGB", "ICCProfile/Gray", "Density", "ICCProfile"})
        EXPECT_TRUE(fs::is_directory(parentDir() / folder)) << folder;
    // Not every default folder is made: jobFolder points at Jobs, yet Load leaves it to be created
    // elsewhere.
    EXPECT_FALSE(fs::exists(parentDir() / "Jobs"));
    EXPECT_FALSE(fs::exists(parentDir() / "ColorTable"));

    // The file holds the header, the preferences and two empty tables.
    EXPECT_EQ(streamBytes(prefPath(), "PMHeader"), kHeader);
    EXPECT_EQ(streamBytes(prefPath(), "PM Preference"), prefStream(*pref.GetPreferences(), 3));
    // No handler is set, so both tables get a fixed empty content: ten bytes for the setup table
    // and eight for the job table.
    EXPECT_EQ(streamBytes(prefPath(), "Setup Database/SetupTable"), (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(streamBytes(prefPath(), "Job Database/JobTable"), (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));
}

// Reads the file with an independent implementation of the compound format, so an error shared by
// this program's writer and reader cannot hide. It needs /usr/bin/python3 with the olefile module.
TEST_F(PrefTest, OlefileListsTheFileAsTheLayoutGivesIt)
{
    AQuellixPrefFile pref(0, 0, nullptr);
    ASSERT_EQ(pref.Load(), 1);
    const std::string script = "import olefile,sys\n"
                               "ole=olefile.OleFileIO(sys.argv[1])\n"
                               "print('|'.join(sorted('/'.join(e) for e in ole.listdir())))\n"
                               "print(ole.openstream('PMHeader').read().hex())\n";
    const fs::path scriptPath = m_root / "list.py";
    {
        // The inner block closes the stream, so the script is completely on disk before Python
        // opens it.
        std::ofstream out(scriptPath);
        out << script;
    }
    // Error output is joined to the normal output, so a Python traceback appears in the message of
    // the failed assertion below.
    const std::string command =
        "/usr/bin/python3 " + scriptPath.string() + " " + prefPath().string() + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buf[512];
    // Reads to the end of the output before pclose, in pieces of at most 511 characters that are
    // joined again.
    while (std::fgets(buf, sizeof buf, pipe))
        output += buf;
    ASSERT_EQ(::pclose(pipe), 0) << output;
    // The names are sorted by character code, and a space comes before 'H', so "PM Preference"
    // precedes "PMHeader". The second line is the header in hex, the same eight bytes as kHeader.
    EXPECT_EQ(output, "Job Database/JobTable|PM Preference|PMHeader|Setup Database/SetupTable\n"
                      "0408052001000100\n");
}

TEST_F(PrefTest, StoredValuesComeBackAndTheFlagWordsOfThisRunStay)
{
    const _QuellixPreferences stored = sampleStored();
    for (int version = 1; version <= 3; ++version) {
        SCOPED_TRACE(version);
        // Header value 9 and version 7 are unlike the defaults of 1, so the checks below can tell
        // which of the two survives a save.
        writeCompound(prefPath(), {{"PMHeader", {4, 8, 5, 0x20, 9, 0, 7, 0}},
                                   {"PM Preference", prefStream(stored, version)}});
        AQuellixPrefFile pref(0x001, 0x0800, nullptr);
        // A snapshot taken before the load. The load publishes new preferences and leaves this one
        // as it was, so it can serve as the reference for fields the stream lacks.
        const auto defaults = pref.GetPreferences();
        ASSERT_EQ(pref.LoadPrefFile(), 1);
        auto p = pref.GetPreferences();
        expectStoredFields(*p, stored, version);
        EXPECT_EQ(p->serviceFlags, 0x001) << "the stored service flags are dropped";
        EXPECT_EQ(p->fileTypeFlags, 0x0800);
        if (version < 2) {
            EXPECT_EQ(p->tempFolder, defaults->tempFolder);
        }
        if (version < 3) {
            // Unlike the temp folder, which keeps its default, the band height of an older file is
            // zero.
            EXPECT_EQ(p->bandHeight, 0);
        }
        EXPECT_EQ(pref.GetHeaderValue(), 9);
        EXPECT_EQ(pref.GetHeaderVersion(), 7);

        // Saving writes version 3 and header version 1 whatever was read.
        ASSERT_EQ(pref.SavePrefFile(), 1);
        // The value 9 is carried through, while the version read as 7 is written as 1.
        EXPECT_EQ(streamBytes(prefPath(), "PMHeader"), (Bytes{4, 8, 5, 0x20, 9, 0, 1, 0}));
        const Bytes saved = streamBytes(prefPath(), "PM Preference");
        // The expected stream is built from the current preferences and not from the sample,
        // because the saved flag words are now those of this run.
        EXPECT_EQ(saved, prefStream(*pref.GetPreferences(), 3));
        EXPECT_EQ(pref.GetPreferences()->version, 3);
    }
}

TEST_F(PrefTest, EarlierFileNameIsTakenOver)
{
    // Only the earlier name exists when Load runs. Afterwards that name is gone and the current
    // one is there, and the sample's prefValue1 proves the content was read and not replaced by
    // defaults.
    _QuellixPreferences stored = sampleStored();
    writeCompound(parentDir() / "rzs.dat", {{"PMHeader", kHeader}, {"PM Preference", prefStream(stored, 3)}});
    AQuellixPrefFile pref(0, 0, nullptr);
    EXPECT_EQ(pref.Load(), 1);
    EXPECT_FALSE(fs::exists(parentDir() / "rzs.dat"));
    EXPECT_TRUE(fs::exists(prefPath()));
    EXPECT_EQ(pref.GetPreferences()->prefValue1, stored.prefValue1);
}

TEST_F(PrefTest, UnreadableFileIsKeptAsideBeforeTheDefaultsAreWritten)
{
    _QuellixPreferences stored = sampleStored();
    Bytes truncated = prefStream(stored, 3);
    // With one length byte per string the stream has 172 bytes and is cut to 86, in the middle of
    // archiveFlags. logFile lies whole before the cut and prefValue1 behind it, so the checks on
    // both show that the fields already read are dropped too.
    truncated.resize(truncated.size() / 2);
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
    };
    const std::vector<Case> cases = {
        {"plain text",
         [](const fs::path& f) {
             writeFile(f, Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
         }},
        {"empty file", [](const fs::path& f) { writeFile(f, Bytes{}); }},
        {"compound signature, broken body",
         [](const fs::path& f) {
             // The first eight bytes are the signature of a compound file and the rest is filler
             // up to 700 bytes, so a test of the signature alone would accept this file.
             Bytes b = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
             b.resize(700, 0xEE);
             writeFile(f, b);
         }},
        {"short preference stream",
         [&](const fs::path& f) {
             writeCompound(f, {{"PMHeader", kHeader}, {"PM Preference", truncated}});
         }},
        {"short header",
         [&](const fs::path& f) {
             writeCompound(f, {{"PMHeader", Bytes{4, 8, 5}}});
         }},
        {"no header",
         [&](const fs::path& f) {
             writeCompound(f, {{"PM Preference", prefStream(stored, 3)}});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both names must be free for each case; a .bad file left by the previous one would push
        // this one's file on to .bad.1.
        fs::remove(prefPath());
        fs::remove(prefPath().string() + ".bad");
        c.make(prefPath());
        // Must be read before Load, which puts a new file under this name.
        const Bytes original = readFile(prefPath());

        AQuellixPrefFile pref(0, 0, nullptr);
        const auto defaults = pref.GetPreferences();
        EXPECT_EQ(pref.Load(), 1);
        EXPECT_EQ(readFile(prefPath().string() + ".bad"), original) << "the unreadable file is kept whole";
        EXPECT_EQ(StgIsStorageFile(prefPath().c_str()), S_OK);
        EXPECT_EQ(pref.GetPreferences()->prefValue1, defaults->prefValue1)
            << "a half-read stream is not taken";
        EXPECT_EQ(pref.GetPreferences()->logFile, defaults->logFile);
        EXPECT_EQ(streamBytes(prefPath(), "PM Preference"), prefStream(*defaults, 3));
    }
}

// Two unreadable files in a row: the first goes to .bad, and the second finds that name taken and
// goes to .bad.1. Each Load uses a new object, as separate runs would.
TEST_F(PrefTest, AnEarlierUnreadableFileIsNotReplacedByALaterOne)
{
    writeFile(prefPath(), Bytes{'f', 'i', 'r', 's', 't'});
    ASSERT_EQ(AQuellixPrefFile(0, 0, nullptr).Load(), 1);
    writeFile(prefPath(), Bytes{'s', 'e', 'c', 'o', 'n', 'd'});
    ASSERT_EQ(AQuellixPrefFile(0, 0, nullptr).Load(), 1);
    EXPECT_EQ(readFile(prefPath().string() + ".bad"), (Bytes{'f', 'i', 'r', 's', 't'}));
    EXPECT_EQ(readFile(prefPath().string() + ".bad.1"), (Bytes{'s', 'e', 'c', 'o', 'n', 'd'}));
    EXPECT_EQ(StgIsStorageFile(prefPath().c_str()), S_OK);
}

TEST_F(PrefTest, DatabaseModes)
{
    struct Case {
        const char* name;
        int16_t flag1, flag2;
        int mode;
        int16_t flag1After;
    };
    // With a database name and both flags set the mode is 4. With flag1 clear it is 2 when flag2
    // is set and 1 otherwise. An empty name counts as flag1 clear and also clears it: {"", 1, 1}
    // gives mode 2 and leaves flag1 at 0.
    const Case cases[] = {
        {"PMDB", 1, 1, 4, 1}, {"PMDB", 0, 1, 2, 0}, {"PMDB", 0, 0, 1, 0}, {"", 1, 1, 2, 0}, {"", 1, 0, 1, 0},
    };
    for (const Case& c : cases) {
        AQuellixPrefFile pref(0, 0, nullptr);
        RecordingTable jobs, setups;
        pref.SetJobTableHandler(&jobs);
        pref.SetSetupTableHandler(&setups);
        pref.ChangePreferences([&](_QuellixPreferences& p) {
            p.databaseName = c.name;
            p.jobDbFlag1 = c.flag1;
            p.jobDbFlag2 = c.flag2;
            // Handed to the setup handler as its mode without change; 9 differs from the default
            // 3, so a default passed by mistake would show.
            p.setupInstallMode = 9;
        });
        EXPECT_EQ(pref.SetDBsPref(), c.mode);
        EXPECT_EQ(jobs.mode, c.mode);
        EXPECT_EQ(setups.mode, 9);
        EXPECT_EQ(pref.GetPreferences()->jobDbFlag1, c.flag1After);
    }
}

TEST_F(PrefTest, TablesGoThroughTheirHandlers)
{
    RecordingTable jobs, setups;
    {
        // The inner block ends the first object, so the second one can get the payloads only from
        // the file.
        AQuellixPrefFile pref(0, 0, nullptr);
        pref.SetJobTableHandler(&jobs);
        pref.SetSetupTableHandler(&setups);
        jobs.payload = "jobs";
        setups.payload = "setups";
        ASSERT_EQ(pref.SavePrefFile(), 1);
    }
    EXPECT_EQ(streamBytes(prefPath(), "Job Database/JobTable"),
              (Bytes{0x5A, 0x5A, 0, 0, 4, 'j', 'o', 'b', 's'}));

    RecordingTable jobs2, setups2;
    AQuellixPrefFile pref(0, 0, nullptr);
    pref.SetJobTableHandler(&jobs2);
    pref.SetSetupTableHandler(&setups2);
    ASSERT_EQ(pref.Load(), 1);
    EXPECT_EQ(jobs2.payload, "jobs");
    EXPECT_EQ(setups2.payload, "setups");
    // Load hands out the modes as well. 2 is the mode for flag1 clear and flag2 set, and 3 is the
    // default setupInstallMode that was stored with the file.
    EXPECT_EQ(jobs2.mode, 2);
    EXPECT_EQ(setups2.mode, 3);

    // A save that fails leaves the old file as it was and reports the failure.
    const Bytes before = readFile(prefPath());
    jobs2.failStore = true;
    // Gives the save something new to write, so an old file replaced in spite of the failure would
    // differ from the bytes kept above.
    pref.ChangePreferences([](_QuellixPreferences& p) { p.prefValue1 = 42; });
    EXPECT_EQ(pref.SavePrefFile(), 0);
    EXPECT_EQ(readFile(prefPath()), before);
    // A failed save must not leave a temporary file in the folder either.
    for (const auto& entry : fs::directory_iterator(parentDir()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();

    // A table that does not read is a damaged file: kept aside, defaults written.
    RecordingTable broken;
    writeCompound(prefPath(), {{"PMHeader", kHeader},
                               {"PM Preference", prefStream(sampleStored(), 3)},
                               {"Job Database/JobTable", Bytes{1, 2, 3, 4}}});
    AQuellixPrefFile again(0, 0, nullptr);
    again.SetJobTableHandler(&broken);
    EXPECT_EQ(again.Load(), 1);
    EXPECT_TRUE(fs::exists(prefPath().string() + ".bad"));
}

TEST_F(PrefTest, TablesWithoutAHandlerAreWrittenBackUnchanged)
{
    // A run whose databases are not there to read the tables must not lose what an earlier run
    // stored in them.
    RecordingTable jobs, setups;
    {
        AQuellixPrefFile pref(0, 0, nullptr);
        pref.SetJobTableHandler(&jobs);
        pref.SetSetupTableHandler(&setups);
        jobs.payload = "queued jobs";
        setups.payload = "two printers";
        ASSERT_EQ(pref.SavePrefFile(), 1);
    }
    const Bytes jobBytes = streamBytes(prefPath(), "Job Database/JobTable");
    const Bytes setupBytes = streamBytes(prefPath(), "Setup Database/SetupTable");
    {
        AQuellixPrefFile bare(0, 0, nullptr);
        ASSERT_EQ(bare.Load(), 1);
        // Changes a preference so that the save writes new content; the tables then have to be
        // carried into a file that really differs.
        bare.ChangePreferences([](_QuellixPreferences& p) { p.prefValue1 = 7; });
        ASSERT_EQ(bare.SavePrefFile(), 1);
    }
    EXPECT_EQ(streamBytes(prefPath(), "Job Database/JobTable"), jobBytes);
    EXPECT_EQ(streamBytes(prefPath(), "Setup Database/SetupTable"), setupBytes);

    // A third run with handlers again: the bytes carried through are not only equal but still load
    // as tables.
    RecordingTable jobs2, setups2;
    AQuellixPrefFile pref(0, 0, nullptr);
    pref.SetJobTableHandler(&jobs2);
    pref.SetSetupTableHandler(&setups2);
    ASSERT_EQ(pref.Load(), 1);
    EXPECT_EQ(jobs2.payload, "queued jobs");
    EXPECT_EQ(setups2.payload, "two printers");
    EXPECT_EQ(pref.GetPreferences()->prefValue1, 7);
}

// The limit is 2 only with at least two processors and at least 0x10000 of memory, and 1
// otherwise. 0xFFFF is just below the border, eight processors still give 2, one processor gives 1
// however much memory there is, and zero for both gives 1 and not 0.
TEST(PrefDefaults, RipThreadLimitKeepsTheOldMemoryTest)
{
    struct Case {
        unsigned cpus;
        uint64_t memory;
        int16_t limit;
    };
    const Case cases[] = {
        {1, 1ull << 34, 1}, {2, 0x10000, 2}, {2, 0xFFFF, 1}, {8, 0x10000, 2}, {8, 64ull << 20, 2}, {0, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vxRipThreadLimitFor(c.cpus, c.memory), c.limit) << c.cpus << " " << c.memory;
}

TEST_F(PrefTest, RecordsTakeTheirDefaultsFromThePreferences)
{
    // Held by pointer so that the object can be destroyed in the middle of the test.
    auto pref = std::make_unique<AQuellixPrefFile>(0, 0, nullptr);
    pref->ChangePreferences([](_QuellixPreferences& p) {
        p.defaultDoneMode = 4;
        p.archiveFlags = 64;
        p.defaultRipFlags = 0x6;
        p.jobFolder = "Z:\\jobs";
        p.archiveFolder = "Z:\\archive";
    });
    // The records find their defaults through this global, so it has to be set before the first
    // one is constructed.
    gCorePref = pref.get();
    EXPECT_EQ(GetCorePref(), pref.get());
    ASetupCommonRec setup;
    // 4 + 64: the archive flags are joined to the done mode 4. Further down the done mode 2 comes
    // back as plain 2, although archiveFlags is still 64.
    EXPECT_EQ(setup.doneMode, 68);
    EXPECT_EQ(setup.jobFolder, "Z:\\jobs");
    EXPECT_EQ(setup.archiveFolder, "Z:\\archive");
    AJobCommonInfo job;
    EXPECT_EQ(job.doneMode, 68);
    ARipOpt rip;
    // 0x6 is 0x4 and 0x2 together, and the 0x2 does not get through.
    EXPECT_EQ(rip.ripFlags, 0x4) << "only flag 0x4 is taken";
    pref->ChangePreferences([](_QuellixPreferences& p) { p.defaultDoneMode = 2; });
    EXPECT_EQ(ASetupCommonRec().doneMode, 2);

    pref.reset();
    EXPECT_EQ(GetCorePref(), nullptr) << "the global forgets a destroyed object";
    // Without a preferences object a record falls back to done mode 1 and does not fail.
    EXPECT_EQ(ASetupCommonRec().doneMode, 1);
}

TEST_F(PrefTest, CreateFoldersWalksTheWindowsPath)
{
    const std::string base = vxWinPath(m_root.string());
    // None of a, b and c exists yet, so each level has to be made in turn.
    AQuellixPrefFile::CreateFolders(AString((base + "\\a\\b\\c").c_str()));
    EXPECT_TRUE(fs::is_directory(m_root / "a" / "b" / "c"));
    // A name without a backslash creates nothing, not even a folder in the current directory.
    AQuellixPrefFile::CreateFolders(AString("nobackslash"));
    EXPECT_FALSE(fs::exists("nobackslash"));

    // A device record is copied into the run-time identification block.
    uint8_t device[_QuellixPreferences::kDeviceIdSize];
    // The values wrap at 256, so item 52 holds 260 - 256 = 4. Neighbouring bytes always differ,
    // which makes a shifted copy visible.
    for (size_t i = 0; i < sizeof device; ++i)
        device[i] = uint8_t(i * 5);
    AQuellixPrefFile pref(0, 0, device);
    EXPECT_EQ(0, std::memcmp(pref.GetPreferences()->deviceId, device, sizeof device));
    // A copy takes over both the file name and the device record.
    AQuellixPrefFile copy(pref);
    EXPECT_EQ(copy.GetFileName(), pref.GetFileName());
    EXPECT_EQ(0, std::memcmp(copy.GetPreferences()->deviceId, device, sizeof device));
}

TEST_F(PrefTest, KeptAsideFilesAreNeverReplaced)
{
    const std::string bad = prefPath().string() + ".bad";
    // Number 0 is plain .bad and number n is .bad.n, the order in which free names are tried.
    auto keptName = [&](int n) { return n == 0 ? bad : bad + "." + std::to_string(n); };
    // The last byte carries the number, so a file that was overwritten or swapped with its
    // neighbour is recognised.
    auto content = [](int n) { return Bytes{'k', 'e', 'p', 't', uint8_t(n)}; };
    for (int n = 0; n <= 9; ++n)
        writeFile(keptName(n), content(n));

    writeFile(prefPath(), Bytes{'n', 'e', 'x', 't'});
    EXPECT_EQ(AQuellixPrefFile(0, 0, nullptr).Load(), 1);
    for (int n = 0; n <= 9; ++n)
        EXPECT_EQ(readFile(keptName(n)), content(n)) << keptName(n);
    // Numbers 0 to 9 are taken, so the next file gets .bad.10.
    EXPECT_EQ(readFile(keptName(10)), (Bytes{'n', 'e', 'x', 't'})) << "the first free name is taken";
    EXPECT_EQ(StgIsStorageFile(prefPath().c_str()), S_OK);

    // Every name taken: the unreadable file stays where it is, nothing is written, and the
    // failure says why.
    for (int n = 11; n <= AQuellixPrefFile::kMaxKeptAside; ++n)
        writeFile(keptName(n), content(n));
    const Bytes last = {'l', 'a', 's', 't'};
    writeFile(prefPath(), last);
    AQuellixPrefFile pref(0, 0, nullptr);
    EXPECT_EQ(pref.Load(), 0);
    EXPECT_EQ(readFile(prefPath()), last);
    EXPECT_EQ(readFile(keptName(AQuellixPrefFile::kMaxKeptAside)), content(AQuellixPrefFile::kMaxKeptAside));
    EXPECT_NE(pref.GetLastErrorText().str().find("all taken"), std::string::npos)
        << pref.GetLastErrorText().str();
}

// The preference stream is whole here and only the job table is broken. The file is still kept
// aside, but unlike with a short preference stream the values read are kept and not replaced by
// defaults.
TEST_F(PrefTest, ADamagedTableKeepsThePreferencesReadWhole)
{
    const _QuellixPreferences stored = sampleStored();
    writeCompound(prefPath(), {{"PMHeader", kHeader},
                               {"PM Preference", prefStream(stored, 3)},
                               {"Job Database/JobTable", Bytes{1, 2, 3, 4}}});
    const Bytes original = readFile(prefPath());
    RecordingTable broken;
    AQuellixPrefFile pref(0, 0, nullptr);
    pref.SetJobTableHandler(&broken);
    EXPECT_EQ(pref.Load(), 1);
    // Nothing readable is thrown away: the whole file is kept aside, and the preferences read whole
    // stay and are what the new file holds.
    EXPECT_EQ(readFile(prefPath().string() + ".bad"), original);
    expectStoredFields(*pref.GetPreferences(), stored, 3);
    EXPECT_EQ(streamBytes(prefPath(), "PM Preference"), prefStream(*pref.GetPreferences(), 3));
    // The new file was written; why the old one was not read, and where it is kept, wait for the
    // host to take them.
    const std::string notice = pref.GetLastErrorText().str();
    EXPECT_NE(notice.find(prefPath().string() + ".bad"), std::string::npos) << notice;
    // Taking the notice also clears the last-error text, so the text has to be looked at first.
    EXPECT_EQ(pref.TakeLoadNotice().str(), notice);
    EXPECT_EQ(pref.GetLastErrorText(), AString());
}

TEST_F(PrefTest, FailuresKeepTheirReason)
{
    struct Case {
        const char* what;
        std::function<int(AQuellixPrefFile&)> run; // returns the result code
        const char* reason;                        // a part of the last-error text
    };
    // Shared by the cases and declared outside the loop, so it outlives each preferences object
    // that points to it.
    RecordingTable failing;
    const std::vector<Case> cases = {
        {"load of a file that is not a compound file",
         [&](AQuellixPrefFile& pref) {
             writeFile(prefPath(), Bytes{'t', 'e', 'x', 't'});
             return pref.LoadPrefFile();
         },
         "not a compound file"},
        {"load of a damaged table",
         [&](AQuellixPrefFile& pref) {
             writeCompound(prefPath(), {{"PMHeader", kHeader},
                                        {"PM Preference", prefStream(sampleStored(), 3)},
                                        {"Job Database/JobTable", Bytes{1, 2, 3, 4}}});
             pref.SetJobTableHandler(&failing);
             return pref.LoadPrefFile();
         },
         "SETTINGS.PRF"},
        {"save over a folder of the file's name",
         [&](AQuellixPrefFile& pref) {
             // A folder under the file's own name cannot be replaced by a file, so the save fails
             // with EISDIR, and the system's words for it must reach the error text.
             fs::create_directory(prefPath());
             return pref.SavePrefFile();
         },
         std::strerror(EISDIR)},
        {"save whose table cannot be written",
         [&](AQuellixPrefFile& pref) {
             failing.failStore = true;
             pref.SetJobTableHandler(&failing);
             return pref.SavePrefFile();
         },
         "cannot save"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // remove_all, because a case may have left a folder under this name instead of a file.
        fs::remove_all(prefPath());
        failing.failStore = false;
        AQuellixPrefFile pref(0, 0, nullptr);
        EXPECT_EQ(c.run(pref), 0);
        const std::string text = pref.GetLastErrorText().str();
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        // A success afterwards clears it.
        fs::remove_all(prefPath());
        // Detaches the handler, which in the last case would still throw and make this save fail
        // as well.
        pref.SetJobTableHandler(nullptr);
        EXPECT_EQ(pref.SavePrefFile(), 1);
        EXPECT_EQ(pref.GetLastErrorText(), AString());
    }
}

TEST_F(PrefTest, BackgroundSavesReachTheDiskInOrderAndAFailureIsReportedOnce)
{
    // Declared outside the block so that it is still there when the preferences object is
    // destroyed.
    RecordingTable jobs;
    {
        AQuellixPrefFile pref(0, 0, nullptr);
        pref.SetJobTableHandler(&jobs);
        // Saves handed over one after the other: the file holds the last one once they are
        // written, and a plain save after them is not overtaken by one still on its way.
        for (const char* payload : {"first", "second", "third"}) {
            // The payload may change as soon as the call returns, since the content is built
            // during the call and only the writing is left for later. The same holds for "late"
            // and "plain" below.
            jobs.payload = payload;
            ASSERT_EQ(pref.SavePrefFileInBackground(), 1);
        }
        EXPECT_EQ(pref.WaitForBackgroundSave(), 1);
        EXPECT_EQ(streamBytes(prefPath(), "Job Database/JobTable"),
                  (Bytes{0x5A, 0x5A, 0, 0, 5, 't', 'h', 'i', 'r', 'd'}));
        jobs.payload = "late";
        ASSERT_EQ(pref.SavePrefFileInBackground(), 1);
        jobs.payload = "plain";
        ASSERT_EQ(pref.SavePrefFile(), 1);
        EXPECT_EQ(streamBytes(prefPath(), "Job Database/JobTable"),
                  (Bytes{0x5A, 0x5A, 0, 0, 5, 'p', 'l', 'a', 'i', 'n'}));
        // All saves so far went well, so there is no failure to take; this also makes sure the one
        // reported further down is new.
        EXPECT_FALSE(pref.TakeBackgroundSaveFailure());

        // A content that cannot be built is refused at once; nothing is handed over.
        jobs.failStore = true;
        EXPECT_EQ(pref.SavePrefFileInBackground(), 0);
        EXPECT_NE(pref.GetLastErrorText().str().find("cannot save"), std::string::npos);
        jobs.failStore = false;

        // A write that fails on the saver's side: reported once, with its reason, for the
        // caller to save again; the old file stays.
        const fs::path moved = parentDir() / "kept.prf";
        // Puts the good file out of the way so that a folder can take its name and make the write
        // fail.
        fs::rename(prefPath(), moved);
        fs::create_directory(prefPath());
        // Still 1: the content was built and handed over. The failure only shows once the write
        // has been tried, in the result of the wait.
        ASSERT_EQ(pref.SavePrefFileInBackground(), 1);
        EXPECT_EQ(pref.WaitForBackgroundSave(), 0);
        EXPECT_NE(pref.GetLastErrorText().str().find(std::strerror(EISDIR)), std::string::npos)
            << pref.GetLastErrorText().str();
        EXPECT_TRUE(pref.TakeBackgroundSaveFailure());
        EXPECT_FALSE(pref.TakeBackgroundSaveFailure()) << "reported once";
        // The folder has to go first, as the good file could not be moved back onto its name.
        fs::remove(prefPath());
        fs::rename(moved, prefPath());

        // The object does not go while a save is on its way: the file is whole afterwards.
        jobs.payload = "last";
        // There is no wait here. The object is destroyed at the end of the block, and its
        // destructor has to let the write finish before the file is read below.
        ASSERT_EQ(pref.SavePrefFileInBackground(), 1);
    }
    EXPECT_EQ(streamBytes(prefPath(), "Job Database/JobTable"),
              (Bytes{0x5A, 0x5A, 0, 0, 4, 'l', 'a', 's', 't'}));
}

TEST_F(PrefTest, ThePreviewAtIntakeSwitchLivesOnlyForTheRun)
{
    AQuellixPrefFile pref(0, 0, nullptr);
    EXPECT_EQ(pref.GetPreferences()->previewAtIntake, 0) << "off by default";
    pref.ChangePreferences([](_QuellixPreferences& p) { p.previewAtIntake = 1; });
    ASSERT_EQ(pref.SavePrefFile(), 1);
    // Written with the switch on; the save at the end is made with it off, and equal bytes prove
    // that the switch is not part of the stream.
    const Bytes stored = streamBytes(prefPath(), "PM Preference");
    // The stream has no value for the switch, so the load has to carry the current one over to the
    // preferences it publishes.
    ASSERT_EQ(pref.LoadPrefFile(), 1);
    EXPECT_EQ(pref.GetPreferences()->previewAtIntake, 1) << "a load keeps the run's switch";
    pref.DefaultPreferences();
    EXPECT_EQ(pref.GetPreferences()->previewAtIntake, 1) << "so do the defaults";
    pref.ChangePreferences([](_QuellixPreferences& p) { p.previewAtIntake = 0; });
    ASSERT_EQ(pref.SavePrefFile(), 1);
    EXPECT_EQ(streamBytes(prefPath(), "PM Preference"), stored) << "the stored stream does not carry it";
}

// An edit function may itself read the current preferences, here by constructing records that look
// them up through the global.
TEST_F(PrefTest, AnEditMayConstructRecords)
{
    AQuellixPrefFile pref(0, 0, nullptr);
    gCorePref = &pref;
    // Published before the second edit, so the records there see done mode 2 and not the fallback
    // 1.
    pref.ChangePreferences([](_QuellixPreferences& p) { p.defaultDoneMode = 2; });
    // The edit reads the preferences published before it (through the records' defaults); before
    // the edit ran outside the snapshot lock this did not return.
    pref.ChangePreferences([](_QuellixPreferences& p) {
        ASetupCommonRec setup;
        AJobCommonInfo job;
        ARipOpt rip;
        // The factor keeps the two records apart: 2 * 100 + 2 = 202, while a fallback of 1 in one
        // of them would give 102 or 201.
        p.prefValue1 = setup.doneMode * 100 + job.doneMode;
        p.defaultRipFlags = rip.ripFlags;
    });
    EXPECT_EQ(pref.GetPreferences()->prefValue1, 202);
    EXPECT_EQ(pref.GetPreferences()->defaultDoneMode, 2);
}
