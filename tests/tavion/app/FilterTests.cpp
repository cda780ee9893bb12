// Import and export filters: the lists built from a plug-in's filter classes (order by description,
// the hidden filter, unlisted export filters), lookups by priority, file type, format and
// clipboard format, clipboard import in priority order, the object read for a size query and kept
// for the import, the undoable "Import", and exports that replace their file only when they
// succeed. The plug-in (FilterPlug) reads a small format of its own: "BOX l b r t".
#include "support/AppHost.h"
#include "support/TempFolder.h"
#include "tavion/app/AConfig.h"
#include "tavion/app/AExportFilter.h"
#include "tavion/app/AImportFilter.h"
#include "tavion/model/ASelection.h"
#include "ui/clipboard/COleData.h"
#include "vxutil/AFile.h"
#include "win/WinPath.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace
{

// An unopenable file gives an empty string instead of an error, so a missing export shows up as a
// mismatch in the comparison. Binary mode keeps every byte as stored, including the "\n" that ends
// an exported box.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Replaces whatever the file held. The stream is a temporary, so it is flushed and closed at the
// end of the statement and the filter can open the file straight afterwards. A failed write is not
// reported.
void writeAll(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Copies the characters without a terminating zero, so a clipboard reader gets exactly the text's
// length.
std::vector<BYTE> bytesOf(const std::string& text)
{
    return std::vector<BYTE>(text.begin(), text.end());
}

// Runs the application from a temporary program folder whose Plugins folder holds FilterPlug, and
// reaches into the loaded plug-in for its read counters. The tests use those counters to tell a
// fresh read from the reuse of an object already read.
class Filters : public vxtest::AppHost
{
  public:
    void SetUp() override
    {
        // Saved before it is changed: the program folder outlives the test, and TearDown puts this
        // value back.
        m_previousProgramFolder = vxProgramFolder();
        vxSetProgramFolder(m_program.path().string());
        fs::create_directories(m_program.path() / "Plugins");
        // The plug-in has to be in place before startApp, because the handle lookup further down
        // finds it only if start-up has loaded it.
        fs::copy_file(fs::path(VX_TEST_PLUGINS) / "FilterPlug.so",
                      m_program.path() / "Plugins" / "FilterPlug.so");
        keepNewDocumentContent = true;
        freshRegistry();
        startApp();
        useReferenceTables();
        openDocument();
        // The plug-in's counters.
        void* plug = dlopen((m_program.path() / "Plugins" / "FilterPlug.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        // RTLD_NOLOAD returns a handle only for a library that is already loaded, so null here
        // means start-up did not load the plug-in. Loading a copy here instead would hide that.
        ASSERT_TRUE(plug);
        m_reads = reinterpret_cast<int (*)(int)>(dlsym(plug, "boxFilterReads"));
        m_resetReads = reinterpret_cast<void (*)()>(dlsym(plug, "boxFilterResetReads"));
        // Gives back just the reference taken by the dlopen above. The two function pointers stay
        // usable as long as the application keeps the plug-in loaded.
        dlclose(plug);
        ASSERT_TRUE(m_reads && m_resetReads);
        // Counting starts from zero after start-up, so the tests can compare absolute numbers.
        m_resetReads();
    }
    // Googletest calls this even when an assertion in SetUp failed. In the shut-down test the
    // document is already closed by then, so closeDocument runs a second time there.
    void TearDown() override
    {
        closeDocument();
        stopApp();
        vxSetProgramFolder(m_previousProgramFolder);
    }

    // Puts a ";" after every class name, so one string comparison checks members, order and count
    // together. An empty list gives an empty string.
    static std::string names(AObArray* list)
    {
        std::string out;
        for (int i = 0; i < list->GetSize(); ++i)
            out += std::string(list->GetAt(i)->getClassName().c_str()) + ";";
        return out;
    }
    // Turns a failed lookup into "(none)", so hits and misses can share one table of expected
    // names and a null is not dereferenced.
    static AString name(const ARoot* filter) { return filter ? filter->getClassName() : AString("(none)"); }
    // Registering the same name again returns the same id, so the tests need only the name to get
    // the id any other user of that format has.
    static UINT format(const char* formatName) { return RegisterClipboardFormat(formatName); }
    int reads(int kind) const { return m_reads(kind); }
    std::string file(const std::string& n) const { return m_files.file(n); }

    vxtest::TempFolder m_program;
    // Kept apart from the program folder so that its entry list shows nothing but the files a test
    // wrote or exported.
    vxtest::TempFolder m_files;
    std::string m_previousProgramFolder;
    int (*m_reads)(int) = nullptr;
    void (*m_resetReads)() = nullptr;
};

// Serves both as the index given to the read counters and as the offset from 100 of a filter's
// format number: kLow is counter 2 and format 102.
enum { kBox = 0, kCrate = 1, kLow = 2, kHidden = 3 };

} // namespace

TEST_F(Filters, ListsFollowDescriptionsAndPriorities)
{
    // By description, upper-cased: "ANOTHER BOX", "BOX DRAWING", "CRATE"; the hidden one apart.
    EXPECT_EQ(names(AImportFilter::getFilterList(1)), "LowBoxImport;BoxImport;CrateImport;");
    EXPECT_EQ(AImportFilter::getFilterListSize(0), 3);
    EXPECT_EQ(name(AImportFilter::getFilterByIndex(0)), "LowBoxImport");
    // Three filters are listed, so 3 is the first index past the end. Both ends of the range
    // answer null, which is also what stops the priority loop below.
    EXPECT_EQ(AImportFilter::getFilterByIndex(3), nullptr);
    EXPECT_EQ(AImportFilter::getFilterByIndex(-1), nullptr);
    // Highest priority first; of the equal two the one the exchange sort leaves first.
    std::string byPriority;
    for (int i = 0; AImportFilter* f = AImportFilter::getFilterByPriority(i); ++i)
        byPriority += std::string(f->getClassName().c_str()) + ";";
    EXPECT_EQ(byPriority, "BoxImport;CrateImport;LowBoxImport;");
    // Export: listed filters only, by description.
    EXPECT_EQ(names(AExportFilter::getFilterList(1)), "BoxExport;FailingBoxExport;");
    EXPECT_EQ(name(AExportFilter::getFilterByName(AString("FailingBoxExport"))), "FailingBoxExport");
    EXPECT_EQ(AExportFilter::getFilterByName(AString("UnlistedBoxExport")), nullptr);
    EXPECT_EQ(AExportFilter::getFilterByName(AString("boxexport")), nullptr); // case counts
    EXPECT_STREQ(AExportFilter::getFilterByIndex(0)->getFileExt(), ".box");
}

TEST_F(Filters, TheHiddenFilterIsFoundOnlyByItsName)
{
    const AString hidden("HiddenBoxImport");
    // Checked first to prove that the filter is there. Without it, the null results that follow
    // would also pass if the plug-in had not supplied the filter at all.
    ASSERT_TRUE(AImportFilter::getHidenFilterByName(hidden));
    EXPECT_EQ(AImportFilter::getFilterByName(hidden), nullptr);
    EXPECT_EQ(AImportFilter::getFilterByType(AFilePath("a.hidden"), 0), nullptr);
    EXPECT_EQ(AImportFilter::getFilterByFormat(100 + kHidden), nullptr);
    EXPECT_EQ(AImportFilter::getFilterByClipFormat(static_cast<int>(format("VXHIDDEN"))), nullptr);
    // The separation holds the other way too: a listed filter is not found through the hidden
    // lookup.
    EXPECT_EQ(AImportFilter::getHidenFilterByName(AString("BoxImport")), nullptr);
}

TEST_F(Filters, LookupsByTypeFormatAndClipboardFormat)
{
    struct Case {
        const char* what;
        AImportFilter* found;
        const char* expected;
    };
    // The lookups run while this table is being built. The test creates none of the named files,
    // so the type lookup works from the path alone. "a.BOX" matches whatever its case, while class
    // names must match exactly.
    const Case cases[] = {
        {"a file two filters read: the higher priority",
         AImportFilter::getFilterByType(AFilePath("a.BOX"), 0), "BoxImport"},
        {"a file one filter reads", AImportFilter::getFilterByType(AFilePath("a.crate"), 0), "CrateImport"},
        {"a file nobody reads", AImportFilter::getFilterByType(AFilePath("a.txt"), 0), "(none)"},
        {"a format", AImportFilter::getFilterByFormat(100 + kLow), "LowBoxImport"},
        {"a format nobody reads", AImportFilter::getFilterByFormat(7), "(none)"},
        {"a registered clipboard format",
         AImportFilter::getFilterByClipFormat(static_cast<int>(format("VXCRATE"))), "CrateImport"},
        {"a standard clipboard format", AImportFilter::getFilterByClipFormat(CF_TEXT), "(none)"},
        {"by name", AImportFilter::getFilterByName(AString("CrateImport")), "CrateImport"},
        {"by a name of another case", AImportFilter::getFilterByName(AString("crateimport")), "(none)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(name(c.found), AString(c.expected)) << c.what;
}

TEST_F(Filters, ClipboardImportTakesTheFilterOfHighestPriority)
{
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> offered; // format name, data
        int expectedReader;                                       // the kind whose object came
        std::vector<int> readsBy;                                 // reads of box, crate, low
    };
    // The third case shows the fallback: the box filter has the higher priority and is tried
    // first, its read fails but is counted, then the low filter reads its own data. That gives
    // reads of 1, 0, 1 and an object from kLow.
    const Case cases[] = {
        {"the lower priority offered first",
         {{"VXLOW", "BOX 0 0 1 1"}, {"VXBOX", "BOX 0 0 2 2"}},
         kBox,
         {1, 0, 0}},
        {"equal priorities keep the offered order",
         {{"VXCRATE", "CRATE 0 0 3 3"}, {"VXBOX", "BOX 0 0 2 2"}},
         kCrate,
         {0, 1, 0}},
        {"unreadable data passes on", {{"VXBOX", "BOX nonsense"}, {"VXLOW", "BOX 0 0 1 1"}}, kLow, {1, 0, 1}},
        {"no format with a filter", {{"CF_TEXT", "BOX 0 0 1 1"}}, -1, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The counters add up across calls, so without this a case would also see the reads of the
        // cases before it.
        m_resetReads();
        std::vector<std::pair<CLIPFORMAT, std::vector<BYTE>>> formats;
        for (const auto& [formatName, data] : c.offered)
            formats.emplace_back(std::string(formatName) == "CF_TEXT" ? CF_TEXT : format(formatName),
                                 bytesOf(data));
        COleDataObject data;
        data.attachFormats(formats, true);
        // The read counts checked below cover this query as well as the import, so a read made
        // here on top of the import's would show. Unreadable data still counts as available when
        // its format has a filter.
        EXPECT_EQ(AImportFilter::isClipFilterAvailable(data), c.expectedReader >= 0 ? 1 : 0);
        // No view is passed and the caller takes the object, so the test has to free it.
        std::unique_ptr<AObject> object(AImportFilter::importClip(data, AFPoint(0, 0), doc.get(), nullptr));
        EXPECT_EQ(object != nullptr, c.expectedReader >= 0);
        // The extra parentheses keep the commas inside the braces from being taken as separators
        // of macro arguments.
        EXPECT_EQ((std::vector<int>{reads(kBox), reads(kCrate), reads(kLow)}), c.readsBy);
        if (object) {
            AFRect box;
            ASSERT_TRUE(object->getBoundingBox(&box));
            // The boxes offered are 2, 3 and 1 wide for box, crate and low, so the width tells
            // whose data the object was built from.
            const double side = c.expectedReader == kBox ? 2 : c.expectedReader == kCrate ? 3 : 1;
            EXPECT_DOUBLE_EQ(box.Width(), side);
        }
    }
    // The one-format form: absent or without filter gives nothing.
    COleDataObject data;
    data.attachFormats({{static_cast<CLIPFORMAT>(format("VXLOW")), bytesOf("BOX 0 0 1 1")}}, true);
    EXPECT_EQ(AImportFilter::isClipFilterAvailable(data, static_cast<uint16_t>(format("VXLOW"))), 1);
    EXPECT_EQ(AImportFilter::isClipFilterAvailable(data, static_cast<uint16_t>(format("VXBOX"))), 0);
    // The format has a filter, but the data does not carry it, so nothing is imported even though
    // another readable format is present.
    EXPECT_EQ(AImportFilter::importClip(data, static_cast<uint16_t>(format("VXBOX")), AFPoint(), doc.get(),
                                        nullptr),
              nullptr);
    std::unique_ptr<AObject> low(AImportFilter::importClip(data, static_cast<uint16_t>(format("VXLOW")),
                                                           AFPoint(), doc.get(), nullptr));
    EXPECT_TRUE(low);
}

TEST_F(Filters, ClipboardSizeComesFromTheBestFilterAndIsReadOnce)
{
    COleDataObject data;
    // The low filter's format is offered first, so a choice by offered order would give width 1.
    // Choosing by priority gives 5 - 1 = 4.
    data.attachFormats({{static_cast<CLIPFORMAT>(format("VXLOW")), bytesOf("BOX 0 0 1 1")},
                        {static_cast<CLIPFORMAT>(format("VXBOX")), bytesOf("BOX 1 1 5 3")}},
                       true);
    AFRect box;
    ASSERT_EQ(AImportFilter::getClipBoundingBox(data, box), 1);
    EXPECT_DOUBLE_EQ(box.Width(), 4);
    EXPECT_EQ(reads(kBox), 1);
    EXPECT_EQ(reads(kLow), 0);
    // The object read for the size is the one the paste imports: no second read.
    AImportFilter* boxFilter = AImportFilter::getFilterByName(AString("BoxImport"));
    // The size query left its object with the filter, which holds it until it is used, replaced or
    // cleaned up.
    ASSERT_TRUE(boxFilter->getPendingObject());
    // The view is null in this call, and the import then reads the data again: the box count goes
    // from 1 to 2.
    std::unique_ptr<AObject> object(AImportFilter::importClip(data, static_cast<uint16_t>(format("VXBOX")),
                                                              AFPoint(), doc.get(), nullptr));
    ASSERT_TRUE(object);
    EXPECT_EQ(reads(kBox), 2); // without a view the bytes are read as they are
    boxFilter->cleanup();
    EXPECT_EQ(boxFilter->getPendingObject(), nullptr);
    // Nothing readable: 0, and the filter drops what it kept.
    COleDataObject bad;
    bad.attachFormats({{static_cast<CLIPFORMAT>(format("VXBOX")), bytesOf("junk")}}, true);
    EXPECT_EQ(AImportFilter::getClipBoundingBox(bad, box), 0);
    EXPECT_EQ(boxFilter->getPendingObject(), nullptr);
}

TEST_F(Filters, SizeQueryThenImportReadsOnceAndCentresOnTheDropPoint)
{
    writeAll(file("a.box"), "BOX 0 0 4 2");
    AImportFilter* filter = AImportFilter::getFilterByType(AFilePath(file("a.box")), 0);
    ASSERT_EQ(name(filter), "BoxImport");
    std::unique_ptr<AFile> in(filter->openFile(AFilePath(file("a.box"))));
    ASSERT_TRUE(in);
    // The box in the file has its centre at (2, 1), but the size comes back centred on the origin
    // with its width of 4 unchanged.
    const AFRect size = filter->getBoundingBox(in.get());
    EXPECT_DOUBLE_EQ(size.CenterPoint().x, 0);
    EXPECT_DOUBLE_EQ(size.CenterPoint().y, 0);
    EXPECT_DOUBLE_EQ(size.Width(), 4);
    EXPECT_EQ(filter->getPageSize(in.get()).Width(), 4);
    // Taken as a base because the new document may already have undo steps.
    const int steps = history()->countUndoSteps();
    // The file is not rewound after the size query, since the import takes the object already
    // read. Its centre moves to the drop point, so the 4 by 2 box spans 8 to 12 and 6 to 8. The
    // page owns the result, hence the plain pointer.
    AObject* placed = filter->importFile(in.get(), AFPoint(10, 7), doc.get(), view.get());
    ASSERT_TRUE(placed);
    // Bounding box, page size and import together cost one read.
    EXPECT_EQ(reads(kBox), 1);
    AFRect box;
    ASSERT_TRUE(placed->getBoundingBox(&box));
    EXPECT_DOUBLE_EQ(box.CenterPoint().x, 10);
    EXPECT_DOUBLE_EQ(box.CenterPoint().y, 7);
    // Inserted as one undo step named "Import".
    EXPECT_EQ(placed->getDatabase(), page);
    EXPECT_EQ(history()->countUndoSteps(), steps + 1);
    EXPECT_STREQ(history()->getUndoString(), "Import");
    // The list form appends what came.
    AObList list;
    // A newly opened file starts at its beginning, as this import has to read the box afresh.
    std::unique_ptr<AFile> again(filter->openFile(AFilePath(file("a.box"))));
    EXPECT_EQ(filter->importFile(again.get(), AFPoint(), doc.get(), view.get(), list), 1);
    EXPECT_EQ(list.GetCount(), 1);
    // A file that cannot be opened.
    EXPECT_EQ(filter->openFile(AFilePath(file("missing.box"))), nullptr);
}

TEST_F(Filters, APendingObjectReadForOneDocumentIsNotImportedIntoAnother)
{
    writeAll(file("b.box"), "BOX 0 0 2 2");
    AImportFilter* filter = AImportFilter::getFilterByName(AString("BoxImport"));
    std::unique_ptr<AFile> in(filter->openFile(AFilePath(file("b.box"))));
    // Called for its side effect: the result is dropped, but the filter now keeps an object tied
    // to the first document.
    filter->getBoundingBox(in.get()); // read for the active view's document
    EXPECT_EQ(reads(kBox), 1);
    auto other = std::make_unique<AOSDocument>();
    other->initializeNewDocument();
    // The size query has already read through the file. This import cannot use the kept object, so
    // it needs the bytes from the start again.
    in->Seek(0, AFile::begin);
    AObject* object = filter->importFile(in.get(), AFPoint(1, 1), other.get(), nullptr);
    ASSERT_TRUE(object);
    EXPECT_EQ(reads(kBox), 2); // read again for that document
    EXPECT_EQ(object->getDocument(), other.get());
    // The object kept for the first document is gone as well, so a later import cannot pick it up.
    EXPECT_EQ(filter->getPendingObject(), nullptr);
}

TEST_F(Filters, ExportsReplaceTheFileOnlyWhenTheySucceed)
{
    writeAll(file("a.box"), "BOX 1 1 3 2");
    AImportFilter* in = AImportFilter::getFilterByName(AString("BoxImport"));
    std::unique_ptr<AFile> source(in->openFile(AFilePath(file("a.box"))));
    // The drop point is the centre of the box, (1 + 3) / 2 = 2 and (1 + 2) / 2 = 1.5, so the
    // object stays where the file put it and the exports can be compared with the same numbers.
    AObject* object = in->importFile(source.get(), AFPoint(2, 1.5), doc.get(), view.get());
    ASSERT_TRUE(object);

    AExportFilter* good = AExportFilter::getFilterByName(AString("BoxExport"));
    AExportFilter* failing = AExportFilter::getFilterByName(AString("FailingBoxExport"));
    const std::string target = file("out.box");
    writeAll(target, "old bytes");
    struct Case {
        const char* what;
        AExportFilter* filter;
        bool select;
        int result;
        const char* bytes; // the target afterwards
    };
    // All cases share one target, so the order matters: the successful export overwrites "old
    // bytes" and has to come last.
    const Case cases[] = {
        {"an empty selection exports nothing", good, false, 0, "old bytes"},
        {"a failed export leaves the old file", failing, true, 0, "old bytes"},
        {"an export replaces the file", good, true, 1, "BOX 1 1 3 2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASelection selection(page);
        if (c.select)
            selection.addSelection(object, 0, 0);
        // Opening the target for export must leave its content alone, since the first two cases
        // still expect the old bytes afterwards.
        std::unique_ptr<AFile> out(c.filter->openFile(AFilePath(target)));
        ASSERT_TRUE(out);
        EXPECT_EQ(c.filter->exportFile(out.get(), &selection), c.result);
        // Closes the export before the folder is examined, so the bytes and the entry list show
        // the final state.
        out.reset();
        EXPECT_EQ(readAll(target), c.bytes);
        EXPECT_EQ(m_files.entries(), (std::vector<std::string>{"a.box", "out.box"})); // no temporary
    }
    // One object: a selection of its own.
    std::unique_ptr<AFile> out(good->openFile(AFilePath(file("one.box"))));
    EXPECT_EQ(good->exportFile(out.get(), object), 1);
    // The export file is still open here: the finished bytes are at the target path as soon as
    // exportFile returns.
    EXPECT_EQ(readAll(file("one.box")), "BOX 1 1 3 2\n");
    // The source document keeps its object; the mini documents are gone.
    EXPECT_EQ(object->getDatabase(), page);
    // A folder that does not exist cannot take an export.
    EXPECT_EQ(good->openFile(AFilePath(file("no/such/folder.box"))), nullptr);
}

TEST_F(Filters, ShutDownFreesEveryListTogether)
{
    // These three checks show that the lists hold something beforehand, so finding them empty
    // later is the effect of the cleanup.
    ASSERT_TRUE(AImportFilter::getFilterByPriority(0)); // the priority copy exists
    ASSERT_TRUE(AImportFilter::getHidenFilterByName(AString("HiddenBoxImport")));
    ASSERT_EQ(AExportFilter::getFilterListSize(1), 2);
    closeDocument();
    // Called directly instead of through stopApp, so the lists can be queried after the cleanup
    // and before TearDown.
    app->cleanup();
    EXPECT_EQ(AImportFilter::getFilterListSize(0), 0);
    EXPECT_EQ(AImportFilter::getFilterByPriority(0), nullptr); // no freed filter left in the copy
    EXPECT_EQ(AImportFilter::getHidenFilterByName(AString("HiddenBoxImport")), nullptr);
    EXPECT_EQ(AExportFilter::getFilterListSize(0), 0);
}
