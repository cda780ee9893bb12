// The native document file: a document stored and opened again through the framework document
// compares equal; damaged files fail with clear errors and leave an empty document; data of
// classes the build lacks survives an open and save byte for byte; the progress counts and a
// cancel fails cleanly.
#include "storage/CompoundFile.h"
#include "support/AppHost.h"
#include "support/TempFolder.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/app/AOleObject.h"
#include "tavion/figures/AEditPath.h"
#include "tavion/figures/APath.h"
#include "tavion/figures/ARulerInfo.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ABrushItem.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/AColorMgr.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/AFigure.h"
#include "tavion/model/AFileHeader.h"
#include "tavion/model/AGroup.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/ALayerItem.h"
#include "tavion/model/APen.h"
#include "tavion/model/APenItem.h"
#include "tavion/model/AReferTable.h"
#include "tavion/model/AReferTableSet.h"
#include "tavion/model/AReferenceManager.h"
#include "tavion/model/ASelection.h"
#include "vxutil/AArchive.h"
#include "vxutil/AComPtr.h"
#include "vxutil/AProgressReporter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Custom data that other code attaches to a document.
class ADocNote : public ARoot
{
    // Declared persistent, unlike the two plug-in classes below. `pluginFactory` has no case for
    // this name, yet notes still load while the plug-in is switched off, so their creation does
    // not hang on the factory.
    VX_DECLARE_PERSISTENT(ADocNote)
  public:
    int vextoSerialize(AArchive& ar) override
    {
        // One method serves both directions, so the tags are opened, numbered and closed in the
        // same order for a save and a load. Both arms of the conditional are cast to void so that
        // they have one type whatever the stream operators return.
        ar.TagStart();
        ar.Tag(1);
        ar.IsStoring() ? (void)(ar << text) : (void)(ar >> text);
        ar.TagEnd();
        return 1;
    }
    AString text;
};
VX_IMPLEMENT_PERSISTENT(ADocNote)

// Classes of a plug-in: created by name only while `s_pluginPresent` (the archives' factory).
bool s_pluginPresent = true;

class AStampItem : public AReferItem
{
    VX_DECLARE_CLASSNAME(AStampItem)
  public:
    // The class-name macro is paired with a hand-written instance maker here, while creation by
    // name during a load goes through `pluginFactory`, which can be made to refuse.
    ARoot* createInstance() const override { return new AStampItem(); }
    void draw(ADevice*, const ARect&, EDrawMode) override {}
    int vextoSerialize(AArchive& ar) override
    {
        ar.TagStart();
        // The base part goes under tag 0 and the class's own pointer under tag 1. The base result
        // is kept until the end, so the closing tag is written or read even when the base reports
        // a failure.
        int ok = AReferItem::vextoSerialize(ar.Tag(0));
        ar.Tag(1);
        // The colour is written as an object pointer, not as a value. After a load the pointer
        // must lead to an entry of the loaded document's own colour table, which the plug-in test
        // checks with `Find`.
        if (ar.IsStoring())
            ar << static_cast<const ARoot*>(colour);
        else
            ar >> colour;
        ar.TagEnd();
        return ok;
    }
    // This class does not touch the colour's reference count. Code that sets the pointer on a new
    // item raises the count itself and lowers it again when done, as the plug-in test does.
    AColorItem* colour = nullptr; // one of the colour table's
};
VX_IMPLEMENT_CLASSNAME(AStampItem)

class APluginData : public ARoot
{
    VX_DECLARE_CLASSNAME(APluginData)
  public:
    // The payload is one 32-bit number under tag 1. That is enough for the test to tell a real
    // read from a skipped one, since a fresh object holds 0 and the test stores 0xC0FFEE.
    int vextoSerialize(AArchive& ar) override
    {
        ar.TagStart();
        ar.Tag(1);
        ar.IsStoring() ? (void)(ar << value) : (void)(ar >> value);
        ar.TagEnd();
        return 1;
    }
    uint32_t value = 0;
};
VX_IMPLEMENT_CLASSNAME(APluginData)

ARoot* pluginFactory(const char* name)
{
    // An absent plug-in, a null name and an unknown name all give the same answer, a null pointer.
    // Loading code therefore sees a switched-off plug-in just as it sees a class nobody has heard
    // of.
    if (!s_pluginPresent || !name)
        return nullptr;
    if (std::string(name) == "AStampItem")
        return new AStampItem();
    if (std::string(name) == "APluginData")
        return new APluginData();
    return nullptr;
}

// A figure that asks the running load or save to cancel when it is serialised (as a user's click
// on the progress bar's cancel would).
bool s_cancelOnSerialize = false;
class ACancelPath : public APath
{
    VX_DECLARE_PERSISTENT(ACancelPath)
  public:
    // A plain two-point line from (0,0) to (1,1). The class needs a default constructor because
    // the test inserts a bare instance, and the content matters only in that it has to come back
    // equal at the end.
    ACancelPath() : APath(AFPoint(0, 0)) { appendLine({1, 1}); }
    int vextoSerialize(AArchive& ar) override
    {
        // The flag is off by default, so the figure behaves as an ordinary path until the test
        // turns it on. With no reporter installed the request is skipped.
        if (s_cancelOnSerialize)
            if (AProgressReporter* reporter = VXGetProgressReporter())
                reporter->requestCancel();
        // The path is still serialised in full after the request. The cancel is only noted on the
        // reporter here; the running save or load has to notice it and fail by itself.
        return APath::vextoSerialize(ar);
    }
};
VX_IMPLEMENT_PERSISTENT(ACancelPath)

// A progress reporter installed for the scope.
struct CancelAfter {
    // The destructor clears the global pointer in its body, before this member is destroyed, so
    // the framework is not left pointing at a dead reporter. It clears to null and does not put
    // back an earlier reporter, so scopes of this kind must not be nested.
    AProgressReporter reporter;
    explicit CancelAfter() { VXSetProgressReporter(&reporter); }
    ~CancelAfter() { VXSetProgressReporter(nullptr); }
};

std::string olefileListing(const std::string& path)
{
    // Prints one element per line with its full path joined by slashes, storages as well as
    // streams. Callers search for a path plus the line break, which depends on this form.
    const std::string script = "import olefile,sys\n"
                               "o=olefile.OleFileIO(sys.argv[1])\n"
                               "for e in o.listdir(streams=True, storages=True): print('/'.join(e))\n";
    // The dash makes Python read the program from the here-document, so the path arrives as
    // `sys.argv[1]`. Quoting the EOF word keeps the shell from expanding anything inside the
    // script.
    FILE* pipe = popen(("/usr/bin/python3 - " + path + " <<'EOF'\n" + script + "EOF\n").c_str(), "r");
    if (!pipe)
        return std::string();
    std::string out;
    char buf[4096];
    // `fread` returns 0 at the end of the output, which ends the loop. A short read is appended
    // with its real length, so output longer than the buffer is put together piece by piece.
    while (size_t n = fread(buf, 1, sizeof buf, pipe))
        out.append(buf, n);
    pclose(pipe);
    return out;
}

// The bytes of a stream inside "Vextomark Contents" (path parts separated by '/').
std::vector<uint8_t> streamBytes(const std::string& file, const std::string& inner)
{
    AComPtr<IStorage> root;
    if (FAILED(
            StgOpenStorage(file.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, root.put())))
        return {};
    // Keeps every storage on the way down open until the function returns, since the deeper ones
    // and the stream are opened from them. `at` holds the interface pointer and not the address of
    // a list element, so it stays valid when the vector grows and moves its elements.
    std::vector<AComPtr<IStorage>> chain;
    IStorage* at = root.get();
    std::string rest = "Vextomark Contents/" + inner;
    // Each turn opens the storage named before the first slash, then cuts that part off. For
    // "Custom Data Contents/Custom Data 2" the loop opens "Vextomark Contents" and then "Custom
    // Data Contents", and leaves "Custom Data 2" as the stream name.
    for (size_t slash; (slash = rest.find('/')) != std::string::npos; rest = rest.substr(slash + 1)) {
        chain.emplace_back();
        if (FAILED(at->OpenStorage(rest.substr(0, slash).c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE,
                                   nullptr, 0, chain.back().put())))
            return {};
        at = chain.back().get();
    }
    AArchive ar(AArchive::load);
    // A missing stream gives an empty vector, the same result as an empty stream or a file that
    // does not open. Tests that compare bytes must therefore first check that there are some.
    if (!ar.openStream(at, rest.c_str(), 1))
        return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(ar.remaining()));
    if (!bytes.empty())
        ar.Read(bytes.data(), bytes.size());
    ar.closeStream();
    return bytes;
}

class DocFile : public vxtest::AppHost
{
  public:
    void SetUp() override
    {
        // Set before the document is opened further down, because it concerns what a new document
        // holds. The tests rely on a first page and a current layer being there.
        keepNewDocumentContent = true;
        freshRegistry();
        startApp();
        useReferenceTables();
        openDocument();
        // Installs the factory for the archives of the whole program, so `TearDown` has to take it
        // out again. The flag is set back to true here because a test that stops early on a failed
        // assertion may have left it off.
        GLInitArchive(&pluginFactory);
        s_pluginPresent = true;
    }
    void TearDown() override
    {
        GLInitArchive(nullptr);
        closeDocument();
        stopApp();
    }

    AReferTable* table(ADocument* d, const char* name)
    {
        return d->getReferenceManager()->getReferTable(name);
    }

    // A figure on the page's current layer, with a pen and fill of the document's tables.
    void addFigure(ADatabase* db, const char* name, const AColor& colour, double width, double x)
    {
        // The figure is an open corner of three points: (x,1), (x+1,1) and (x+1,2). The callers
        // pass x = 0 and x = 2, so the two figures of a page do not overlap.
        auto* path = new APath(AFPoint(x, 1));
        path->appendLine({x + 1, 1});
        path->appendLine({x + 1, 2});
        path->setName(AString(name));
        auto* pen = new APen(colour, width);
        // The pen is registered with the document before the path takes it, so that the figure
        // refers to an entry of the document's tables. Later calls with the same colour and width
        // are what produce the shared pens.
        doc->addPen(pen, 0);
        path->setPen(pen);
        // This brush lives on the stack and only serves to register the fill. The path is given a
        // heap duplicate, because it outlives this function.
        ASolidBrush fill(colour, nullptr);
        doc->addBrush(&fill, 0);
        path->setBrush(static_cast<ABrush*>(fill.duplicate()));
        // The cast gives the null argument a definite type, layer pointer, for the overload
        // choice. The assertion returns from this helper only: a failure is recorded, but the
        // calling test goes on.
        ASSERT_EQ(db->onInsertChild(path, nullptr, 0, static_cast<ALayer*>(nullptr)), 1);
    }

    // Three pages of figures sharing pens, two custom data items, print options, colour
    // settings, ruler, current pen, fill and layer.
    void buildThreePages()
    {
        // The fixture's document already has one page, so two more make three. The file then holds
        // "Page 1" to "Page 3", and the loop below reaches them as indexes 0 to 2.
        doc->addDatabase(new ADatabase(doc.get(), history(), 0), -2);
        doc->addDatabase(new ADatabase(doc.get(), history(), 0), -2);
        doc->setCurrentLayerItem(doc->getCurrentLayerItem());
        // Each page gets the same two pens and fills. If a load made separate copies instead of
        // sharing them, the item lists or the reference counts in `describe` would differ from the
        // original's.
        for (int i = 0; i < 3; ++i) {
            addFigure(doc->getDatabase(i), "red", AColor(255, 0, 0), 0.1, 0);
            addFigure(doc->getDatabase(i), "teal", AColor(0, 128, 128), 0.25, 2);
        }
        auto* note = new ADocNote();
        note->text = "customer call back";
        doc->addCustomData(note);
        auto* second = new ADocNote();
        second->text = "second";
        doc->addCustomData(second);
        // Values chosen to be told apart after a load, where the whole options object is compared
        // with `==`. The colour settings, ruler, page size and margins below are checked against
        // these same numbers one by one.
        APrintOptions& print = doc->getPrintOptions();
        print.m_tiling = 0;
        print.m_scale = 2.5;
        print.m_horizontalOffset = 0.75;
        print.m_fullPrintableArea = 1;
        ACMSManager& cms = doc->getColorSettings();
        const int32_t on = 1;
        cms.setColorManagementOnOff(&on);
        cms.setMonitorProfile(AString("monitor.icc"));
        cms.setRGBProfile(AString("rgb.icc"));
        const ERenderingIntent intent = static_cast<ERenderingIntent>(2);
        cms.setRenderingIntentImage(&intent);
        doc->getRulerInfo()->setOrigin(AFPoint(1.5, -2));
        doc->setPageSize(AFPoint(20, 10));
        doc->setMargins(1, 2, 3, 4);
        APen current(AColor(0, 0, 255), 0.5);
        doc->addPen(&current, 0);
        doc->setCurrentPen(&current);
    }

    static std::string describe(ADocument* d)
    {
        // Turns a document into text made of names, counts, widths and nesting, with no addresses
        // in it. Two separate documents with equal content thus give equal strings, and a mismatch
        // shows up readably in the test output.
        std::ostringstream out;
        AReferenceManager* refs = d->getReferenceManager();
        for (int t = 0; refs && t < refs->getTableCount(); ++t) {
            AReferTable* tbl = refs->getTableAt(t);
            out << tbl->getName().str() << ":";
            // Colours are also counted by the outlines figures cache for wide pens, which are
            // made again after reading: their counts are left out.
            const bool counted = !(tbl->getName() == "AColorItem");
            for (POSITION pos = tbl->GetHeadPosition(); pos;) {
                // `GetNext` returns the current element and moves `pos` on, which is why the loop
                // header has no step. The same form is used by every list walk below.
                auto* item = static_cast<AReferItem*>(tbl->GetNext(pos));
                out << " " << item->getItemName();
                if (counted)
                    out << "#" << item->getRefCount();
            }
            out << "\n";
        }
        // A `std::function` rather than a plain lambda, because the walk calls itself for the
        // children. Each level adds one space of indent, so a figure that lands under a different
        // parent changes the text even if its name is the same.
        std::function<void(const AObject*, int)> walk = [&](const AObject* o, int depth) {
            out << std::string(depth, ' ') << o->getClassName().str() << " " << o->getName().str();
            if (const auto* l = dynamic_cast<const ALayer*>(o))
                out << " [" << (l->getLayerItem() ? l->getLayerItem()->getItemName() : "-") << "]";
            if (const auto* f = dynamic_cast<const AFigure*>(o))
                if (const APen* p = f->getFigurePen())
                    out << " pen " << (p->getPenItem() ? p->getPenItem()->getItemName() : "-") << " "
                        << p->Width();
            out << "\n";
            if (const auto* parent = dynamic_cast<const AParent*>(o))
                for (POSITION pos = parent->getChildrenList().GetHeadPosition(); pos;)
                    walk(static_cast<const AObject*>(parent->getChildrenList().GetNext(pos)), depth + 1);
        };
        if (d->getMasterDatabase())
            walk(d->getMasterDatabase(), 0);
        // `getDatabase` gives null past the last page, and that ends the loop. No page count is
        // needed, and a page lost or added by a load changes the text.
        for (int i = 0; d->getDatabase(i); ++i)
            walk(d->getDatabase(i), 0);
        return out.str();
    }

    std::unique_ptr<AOSDocument> reopen(const std::string& path)
    {
        // A failed open is recorded with EXPECT because the fatal assertions work only in
        // functions returning void. The document is returned in either case, so callers check what
        // they need before they follow its pointers.
        auto back = std::make_unique<AOSDocument>();
        EXPECT_TRUE(back->OnOpenDocument(path.c_str())) << back->getLastError().str();
        return back;
    }

    vxtest::TempFolder temp{"docfile"};
};

} // namespace

TEST_F(DocFile, StoredAndOpenedDocumentCompareEqual)
{
    buildThreePages();
    const std::string path = temp.file("three.vx");
    ASSERT_TRUE(doc->OnSaveDocument(path.c_str())) << doc->getLastError().str();
    // Taken after the save, so anything the save itself changes in the original is already in the
    // text that the loaded document has to match.
    const std::string before = describe(doc.get());
    ASSERT_TRUE(ADocument::isVextoDocument(AFilePath(path.c_str()), nullptr));

    auto back = reopen(path);
    EXPECT_EQ(describe(back.get()), before);
    EXPECT_TRUE(back->getPrintOptions() == doc->getPrintOptions());
    const ACMSManager& cms = back->getColorSettings();
    EXPECT_EQ(cms.getColorManagementOnOff(), 1);
    EXPECT_EQ(cms.getMonitorProfile(), AString("monitor.icc"));
    EXPECT_EQ(cms.getRGBProfile(), AString("rgb.icc"));
    EXPECT_EQ(static_cast<int>(cms.getRenderingIntentImage()), 2);
    EXPECT_EQ(back->getRulerInfo()->getOrigin().x, 1.5);
    EXPECT_EQ(back->getRulerInfo()->getOrigin().y, -2);
    EXPECT_EQ(back->getPageSize().x, 20);
    EXPECT_EQ(back->getPageSize().y, 10);
    // The four margins are checked by their total, 1 + 2 + 3 + 4 = 10, from the values set in
    // `buildThreePages`.
    double top, bottom, left, right;
    back->getMargins(top, bottom, left, right);
    EXPECT_EQ(top + bottom + left + right, 10);
    ASSERT_TRUE(back->getCurrentPen());
    ASSERT_TRUE(back->getCurrentPen()->getPenItem());
    ASSERT_TRUE(back->getCurrentPen()->getPenItem()->ColorItem());
    EXPECT_EQ(back->getCurrentPen()->getPenItem()->ColorItem()->getColor(), AColor(0, 0, 255));
    EXPECT_EQ(back->getCurrentPen()->Width(), 0.5);
    ASSERT_TRUE(back->getCurrentBrush());
    EXPECT_STREQ(back->getCurrentBrush()->BrushItem()->getItemName(),
                 doc->getCurrentBrush()->BrushItem()->getItemName());
    ASSERT_TRUE(back->getCurrentLayerItem());
    EXPECT_STREQ(back->getCurrentLayerItem()->getItemName(), doc->getCurrentLayerItem()->getItemName());
    ASSERT_EQ(back->getCustomDataCount(), 2);
    EXPECT_EQ(static_cast<ADocNote*>(back->getCustomData(0))->text, AString("customer call back"));
    // Asking by class name gives the first item of that class. Both items here are notes, so the
    // answer must be the one at index 0.
    EXPECT_EQ(back->getCustomData(AString("ADocNote")), back->getCustomData(0));

    // The layout, as an independent reader lists it.
    const std::string listing = olefileListing(path);
    // The line break after each name makes the match run to the end of a listed line, so a longer
    // path that merely starts the same way does not count. Pages and custom data are numbered from
    // 1 in the file, although the document's indexes start at 0.
    for (const char* name :
         {"Vextomark Contents/Header", "Vextomark Contents/Reference/Header",
          "Vextomark Contents/Document Contents", "Vextomark Contents/Master Page/Objects",
          "Vextomark Contents/Page 1/Objects", "Vextomark Contents/Page 2/Objects",
          "Vextomark Contents/Page 3/Objects", "Vextomark Contents/Custom Data Contents/Custom Data 1",
          "Vextomark Contents/Custom Data Contents/Custom Data 2", "Vextomark Contents/Preview",
          "Vextomark Contents/Index/ClassTable"})
        EXPECT_NE(listing.find(std::string(name) + "\n"), std::string::npos) << name << " in\n" << listing;
    // With three pages numbered from 1, neither "Page 0" nor "Page 4" may appear. The class table
    // must sit inside "Index" and not directly in the contents storage.
    for (const char* absent : {"Page 0", "Page 4", "Vextomark Contents/ClassTable\n"})
        EXPECT_EQ(listing.find(absent), std::string::npos) << absent;
}

// A load ends with what no later load should inherit: the "use for all" answers given for
// missing input profiles are forgotten, and embedded items that no embedded object shows go.
TEST_F(DocFile, ALoadForgetsProfileAnswersAndKeepsOnlyTheItemsObjectsShow)
{
    constexpr CLSID kServer{0x7A1E0C37, 0x1234, 0x5678, {1, 3, 5, 7, 9, 11, 13, 15}};
    // Two embedded items of the same server are made, but an object will show only the second.
    // Their numbers must differ, as the number is the only link between object and item and the
    // test's way to tell which one survived.
    auto* loose = new COleClientItem(doc.get());
    ASSERT_TRUE(loose->CreateStorage(kServer));
    auto* shown = new COleClientItem(doc.get());
    ASSERT_TRUE(shown->CreateStorage(kServer));
    const DWORD shownNumber = shown->m_dwItemNumber;
    ASSERT_NE(shownNumber, loose->m_dwItemNumber);
    // The object that shows the second item sits in a group.
    auto* object = new AOleObject();
    object->setItemNumber(shownNumber);
    // Nesting the object means that the search for shown items has to go down into groups. A
    // search of the layer's direct children alone would drop this item as well.
    auto* group = new AGroup();
    group->insertChild(object, nullptr, 0);
    ASSERT_EQ(page->onInsertChild(group, nullptr, 0, static_cast<ALayer*>(nullptr)), 1);
    const std::string path = temp.file("embedded.vx");
    ASSERT_TRUE(doc->OnSaveDocument(path.c_str())) << doc->getLastError().str();

    // These answers are static, so they outlive a document. They are set by hand just before the
    // load, so that finding them at 0 afterwards shows that the load itself cleared them.
    AColorMgr::m_bApplyRGBICCReplaceFlag = 1;
    AColorMgr::m_bApplyCMYKICCReplaceFlag = 1;
    AColorMgr::m_bApplyGrayscaleICCReplaceFlag = 1;
    auto back = reopen(path);
    EXPECT_EQ(AColorMgr::m_bApplyRGBICCReplaceFlag, 0);
    EXPECT_EQ(AColorMgr::m_bApplyCMYKICCReplaceFlag, 0);
    EXPECT_EQ(AColorMgr::m_bApplyGrayscaleICCReplaceFlag, 0);
    ASSERT_EQ(back->GetItemCount(), 1) << "the item no object shows is gone";
    EXPECT_EQ(back->m_docItemList.front()->m_dwItemNumber, shownNumber);

    // Without any object left, the next load keeps no item.
    AObList all;
    // The list receives one entry, the group. Deleting it takes the embedded object along, so the
    // file saved next has no object showing an item.
    back->getDatabase(0)->getAllObjects(all, 0);
    ASSERT_EQ(all.GetCount(), 1);
    ASSERT_EQ(back->getDatabase(0)->onDeleteChildren(&all, 1), 1);
    const std::string second = temp.file("none.vx");
    ASSERT_TRUE(back->OnSaveDocument(second.c_str())) << back->getLastError().str();
    EXPECT_EQ(reopen(second)->GetItemCount(), 0);
}

TEST_F(DocFile, DamagedFilesFailWithClearErrorsAndLeaveAnEmptyDocument)
{
    buildThreePages();
    struct Case {
        const char* name;
        std::function<void(IStorage* contents)> damage;
        const char* expected; // part of the error text
    };
    // Builds a damage step that deletes one named element. The inner lambda keeps the pointer by
    // value, which is enough because the names passed in are string literals.
    auto remove = [](const char* element) { return [element](IStorage* c) { c->DestroyElement(element); }; };
    // Builds a damage step that replaces the whole document block by one holding only the tags
    // `fill` writes. Each such case thus differs from a good file in exactly the tags under test.
    auto block = [](std::function<void(AArchive&)> fill) {
        return [fill](IStorage* c) {
            AArchive ar(AArchive::store);
            ASSERT_TRUE(ar.createStream(c, "Document Contents", 0x103));
            ar.TagStart();
            fill(ar);
            ar.TagEnd();
            ar.closeStream();
        };
    };
    // Tag 4 holds the page count. Leaving it out must name the tag, while a count of 0, a count
    // far beyond the stored pages, or three announced pages with "Page 2" gone must all be
    // reported as a page count problem.
    const std::vector<Case> cases = {
        {"no index", remove("Index"), "Index"},
        {"no header", remove("Header"), "Header"},
        {"no reference tables", remove("Reference"), "Reference"},
        {"no document block", remove("Document Contents"), "Document Contents"},
        {"a page missing", remove("Page 2"), "page count"},
        {"no page count", block([](AArchive& ar) { ar.Tag(19) << uint32_t(0); }), "tag 4"},
        {"a page count beyond the pages", block([](AArchive& ar) { ar.Tag(4) << uint32_t(100000000); }),
         "page count"},
        {"no pages", block([](AArchive& ar) { ar.Tag(4) << uint32_t(0); }), "page count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = temp.file("damaged.vx");
        {
            // A good file is written straight into a storage the test holds open, so it can be
            // damaged before it is committed. All cases share one file name, and STGM_CREATE
            // replaces what the previous case left.
            AComPtr<IStorage> root, contents;
            ASSERT_EQ(StgCreateDocfile(path.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                       root.put()),
                      S_OK);
            AArchive ar(AArchive::store);
            ASSERT_EQ(doc->vextoStore(ar, root.get()), 1);
            ASSERT_EQ(root->OpenStorage("Vextomark Contents", nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                        nullptr, 0, contents.put()),
                      S_OK);
            c.damage(contents.get());
            // The inner storage was opened for exclusive use and is released before the root
            // commits, so the damage is complete when the file is written out.
            contents.reset();
            ASSERT_EQ(root->Commit(0), S_OK);
        }
        AOSDocument back;
        EXPECT_FALSE(back.OnOpenDocument(path.c_str()));
        EXPECT_NE(back.getLastError().str().find(c.expected), std::string::npos) << back.getLastError().str();
        // A failed load must leave nothing half read: no pages, no master, no reference tables and
        // no custom data, even where the damage is met only after other parts were available.
        EXPECT_EQ(back.getDatabaseList()->GetCount(), 0);
        EXPECT_EQ(back.getMasterDatabase(), nullptr);
        EXPECT_EQ(back.getReferenceManager(), nullptr);
        EXPECT_EQ(back.getCustomDataCount(), 0);
    }
    // A compound file without the document's storage is not a native document.
    const std::string foreign = temp.file("foreign.vx");
    {
        // A valid compound file with nothing in it. It separates the two checks: the container
        // format is right, but the document's own storage is absent, and the error has to name
        // that storage.
        AComPtr<IStorage> root;
        ASSERT_EQ(StgCreateDocfile(foreign.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                   root.put()),
                  S_OK);
        ASSERT_EQ(root->Commit(0), S_OK);
    }
    EXPECT_FALSE(ADocument::isVextoDocument(AFilePath(foreign.c_str()), nullptr));
    AOSDocument back;
    EXPECT_FALSE(back.OnOpenDocument(foreign.c_str()));
    EXPECT_NE(back.getLastError().str().find("Vextomark Contents"), std::string::npos);
}

TEST_F(DocFile, PageSizesThatAreNotFiniteAndPositiveAreRefusedOnOpen)
{
    buildThreePages();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double width, height;
        bool opens;
    };
    // The rule is finite and above zero, with no upper or lower limit, so 1e300 by 1e-300 opens.
    // NaN has its own case because every ordered comparison with it is false, so a test like "not
    // above zero" and a test like "zero or below" answer differently.
    const Case cases[] = {{0, 24, false},    {36, -2, false}, {nan, 24, false},     {36, inf, false},
                          {-inf, 24, false}, {36, 24, true},  {1e300, 1e-300, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        // Written directly into the header, so the bad value reaches the file and the check on
        // opening is what gets tested. Each turn overwrites both numbers, so one case does not
        // affect the next.
        doc->getFileHeader()->defaultWidth = c.width;
        doc->getFileHeader()->defaultHeight = c.height;
        const std::string path = temp.file("page.vx");
        {
            AComPtr<IStorage> root;
            ASSERT_EQ(StgCreateDocfile(path.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                       root.put()),
                      S_OK);
            AArchive ar(AArchive::store);
            ASSERT_EQ(doc->vextoStore(ar, root.get()), 1);
            ASSERT_EQ(root->Commit(0), S_OK);
        }
        AOSDocument back;
        EXPECT_EQ(back.OnOpenDocument(path.c_str()), c.opens ? TRUE : FALSE);
        if (c.opens) {
            EXPECT_EQ(back.getPageSize().x, c.width);
            EXPECT_EQ(back.getPageSize().y, c.height);
            continue;
        }
        EXPECT_NE(back.getLastError().str().find("Header: the page size is not usable"), std::string::npos)
            << back.getLastError().str();
        EXPECT_EQ(back.getDatabaseList()->GetCount(), 0);
        EXPECT_EQ(back.getReferenceManager(), nullptr);
    }
}

TEST_F(DocFile, MissingMasterPageAndCustomDataGaps)
{
    buildThreePages();
    // A third note is needed so that something follows the gap. With number 2 deleted, items 1 and
    // 3 remain in the file.
    auto* third = new ADocNote();
    third->text = "third";
    doc->addCustomData(third);
    const std::string path = temp.file("gaps.vx");
    {
        AComPtr<IStorage> root, contents, custom;
        ASSERT_EQ(StgCreateDocfile(path.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                   root.put()),
                  S_OK);
        AArchive ar(AArchive::store);
        ASSERT_EQ(doc->vextoStore(ar, root.get()), 1);
        ASSERT_EQ(root->OpenStorage("Vextomark Contents", nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                    nullptr, 0, contents.put()),
                  S_OK);
        ASSERT_EQ(contents->OpenStorage("Custom Data Contents", nullptr,
                                        STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0, custom.put()),
                  S_OK);
        custom->DestroyElement("Custom Data 2");
        custom.reset();
        // A missing master page is not an error, unlike a missing numbered page: the document
        // opens with an empty master.
        contents->DestroyElement("Master Page");
        contents.reset();
        ASSERT_EQ(root->Commit(0), S_OK);
    }
    auto back = reopen(path);
    ASSERT_TRUE(back->getMasterDatabase());
    EXPECT_EQ(back->getMasterDatabase()->getChildCount(), 0);
    // Only one item comes back although number 3 is still in the file, because reading stops at
    // the first missing number.
    ASSERT_EQ(back->getCustomDataCount(), 1);
    EXPECT_EQ(static_cast<ADocNote*>(back->getCustomData(0))->text, AString("customer call back"));
}

TEST_F(DocFile, DataOfAMissingPluginSurvivesOpenAndSaveByteForByte)
{
    // With the plug-in: a table of its items (each referring to a colour of the document) and a
    // custom data item of its class.
    AStringArray types = AReferTableSet::getReferTypes();
    // The list of table types is shared by all documents. The original is kept so it can be used
    // for the run without the plug-in and put back at the end. The document is closed and opened
    // again because its tables have to be made from the longer list.
    AStringArray withPlugin = types;
    withPlugin.Add(AString("AStampItem"));
    AReferTableSet::setReferTypes(withPlugin);
    closeDocument();
    openDocument();
    auto* stamp = new AStampItem();
    stamp->setItemName("Approved");
    stamp->colour = static_cast<AColorItem*>(table(doc.get(), "AColorItem")->findItemByName(AString("Red")));
    ASSERT_TRUE(stamp->colour);
    // The stamp's hold on the colour and the outside hold on the stamp are counted by hand, and
    // both are given back before the document closes.
    stamp->colour->incrRefCount();
    stamp->incrRefCount();
    doc->getReferenceManager()->getTableFor(stamp, 1)->addItem(stamp, 1, nullptr);
    auto* note = new ADocNote();
    note->text = "first";
    doc->addCustomData(note);
    // The plug-in's data is placed between two notes, so it is stored as "Custom Data 2". That
    // position shows whether unknown data keeps its place among known items.
    auto* data = new APluginData();
    data->value = 0xC0FFEE;
    doc->addCustomData(data);
    auto* last = new ADocNote();
    last->text = "last";
    doc->addCustomData(last);
    const std::string original = temp.file("plugin.vx");
    ASSERT_TRUE(doc->OnSaveDocument(original.c_str())) << doc->getLastError().str();
    const auto tableBytes = streamBytes(original, "Reference/AStampItem Data");
    const auto dataBytes = streamBytes(original, "Custom Data Contents/Custom Data 2");
    // Without these checks the comparison further down could pass by finding two missing streams,
    // since `streamBytes` gives an empty vector for those too.
    ASSERT_FALSE(tableBytes.empty());
    ASSERT_FALSE(dataBytes.empty());
    stamp->colour->decrRefCount();
    stamp->decrRefCount();
    closeDocument();

    // Without it: opened and saved again, its bytes come back unchanged.
    s_pluginPresent = false;
    AReferTableSet::setReferTypes(types);
    const std::string resaved = temp.file("resaved.vx");
    {
        auto without = reopen(original);
        // Three items were stored, but only the two notes are counted. The unknown one is held
        // apart, as is the table of the unknown class, which appears among the kept tables.
        ASSERT_EQ(without->getCustomDataCount(), 2);
        EXPECT_EQ(without->getReferenceManager()->getKeptTables().size(), 1u);
        // Purging is run before the save on purpose: kept tables have no live items to show that
        // they are in use, and they must still be written out.
        without->getReferenceManager()->purgeTables();
        ASSERT_TRUE(without->OnSaveDocument(resaved.c_str())) << without->getLastError().str();
    }
    EXPECT_EQ(streamBytes(resaved, "Reference/AStampItem Data"), tableBytes);
    EXPECT_EQ(streamBytes(resaved, "Custom Data Contents/Custom Data 2"), dataBytes);
    EXPECT_NE(streamBytes(resaved, "Reference/Header").size(), 0u);

    // With the plug-in again: the items and data read back, pointing at the document's colour.
    s_pluginPresent = true;
    AReferTableSet::setReferTypes(withPlugin);
    {
        auto back = reopen(resaved);
        AReferTable* table = back->getReferenceManager()->getReferTable("AStampItem");
        ASSERT_TRUE(table);
        ASSERT_EQ(table->GetCount(), 1);
        auto* read = static_cast<AStampItem*>(table->GetHead());
        EXPECT_STREQ(read->getItemName(), "Approved");
        ASSERT_TRUE(read->colour);
        // Finding the pointer in the reopened document's colour table proves that the stamp was
        // linked to the shared entry and not to a private copy. The reference therefore still fits
        // after the tables around it were written again.
        EXPECT_TRUE(back->getColorTable()->Find(read->colour));
        EXPECT_EQ(read->colour->getColor(), AColor(255, 0, 0));
        // All three items are back in their first order, with the plug-in's data at index 1
        // between the notes.
        ASSERT_EQ(back->getCustomDataCount(), 3);
        auto* readData = dynamic_cast<APluginData*>(back->getCustomData(1));
        ASSERT_TRUE(readData);
        EXPECT_EQ(readData->value, 0xC0FFEEu);
        EXPECT_EQ(static_cast<ADocNote*>(back->getCustomData(2))->text, AString("last"));
    }
    AReferTableSet::setReferTypes(types);
}

// The stored progress total counts the master, every page and every object below them, groups
// within groups, but not below an editable path; figures of more classes than the count remembers
// at once are mixed on one layer, so a remembered class test never answers for another class.
TEST_F(DocFile, ProgressTotalCountsNestedObjectsButNotAnEditablePathsPoints)
{
    // The using-declaration makes the inherited counting method callable from the test without
    // changing what it does.
    struct CountingDocument : AOSDocument {
        using ADocument::countProgressTotal;
    } counted;
    counted.initializeNewDocument();
    // The total of a new document is taken as the base, so the test needs no knowledge of how many
    // layers and pages such a document starts with.
    const int empty = counted.countProgressTotal();
    auto square = [] {
        auto* p = new APath(AFPoint(0, 0));
        p->appendLine({1, 0});
        p->appendLine({1, 1});
        p->appendLine({0, 1});
        return p;
    };
    ALayer* layer = counted.getDatabase(0)->getCurrentLayer();
    int added = 0;
    for (int i = 0; i < 3; ++i) {
        layer->insertChild(square(), nullptr, 0);
        auto* inner = new AGroup();
        inner->insertChild(square(), nullptr, 0);
        inner->insertChild(square(), nullptr, 0);
        auto* outer = new AGroup();
        outer->insertChild(square(), nullptr, 0);
        outer->insertChild(inner, nullptr, 0);
        layer->insertChild(outer, nullptr, 0);
        std::unique_ptr<APath> source(square());
        auto* editable = new AEditPath(*source);
        // An editable path without children would be counted as one in any case. This makes sure
        // there are points that the count has to leave out.
        ASSERT_GT(editable->getChildrenList().GetCount(), 0);
        layer->insertChild(editable, nullptr, 0);
        // Each round adds 1 + 5 + 1 = 7 objects, so three rounds must raise the total by 21.
        added += 1 + 5 + 1; // a path; two groups with three paths; an editable path alone
    }
    EXPECT_EQ(counted.countProgressTotal(), empty + added);
}

namespace
{
struct CountingDocument : AOSDocument {
    using ADocument::countProgressTotal;
};

// The objects from this one down, by a walk over them (an editable path's points are its own).
int walkCount(const AObject* object)
{
    int n = 1;
    // This test has to come before the one for parents, because an editable path also has children
    // and would otherwise have its points counted.
    if (dynamic_cast<const AEditPath*>(object))
        return n;
    if (const auto* parent = dynamic_cast<const AParent*>(object))
        for (POSITION pos = parent->getChildrenList().GetHeadPosition(); pos;)
            n += walkCount(static_cast<const AObject*>(parent->getChildrenList().GetNext(pos)));
    return n;
}

int walkTotal(ADocument& doc)
{
    // The total starts at 1 on top of the objects themselves, to agree with `countProgressTotal`.
    // A document without a master adds nothing for it.
    int total = 1 + (doc.getMasterDatabase() ? walkCount(doc.getMasterDatabase()) : 0);
    for (POSITION pos = doc.getDatabaseList()->GetHeadPosition(); pos;)
        total += walkCount(static_cast<const AObject*>(doc.getDatabaseList()->GetNext(pos)));
    return total;
}

// The parents of the document (an editable path's points left out) that keep no count or one the
// walk does not give, by class and name: empty when every parent keeps its count, so a total
// needs no walk at all.
std::string parentsWithoutTheirCount(ADocument& doc)
{
    std::ostringstream out;
    std::function<void(const AObject*)> visit = [&](const AObject* object) {
        const auto* parent = dynamic_cast<const AParent*>(object);
        if (!parent || dynamic_cast<const AEditPath*>(object))
            return;
        // The expected number is walked afresh for each parent, so a wrong count deep in the tree
        // is listed for that parent and for any ancestor that took the error over.
        if (parent->getKeptObjectCount() != walkCount(parent))
            out << parent->getClassName().str() << " '" << parent->getName().str() << "' keeps "
                << parent->getKeptObjectCount() << ", has " << walkCount(parent) << "\n";
        for (POSITION pos = parent->getChildrenList().GetHeadPosition(); pos;)
            visit(static_cast<const AObject*>(parent->getChildrenList().GetNext(pos)));
    };
    if (doc.getMasterDatabase())
        visit(doc.getMasterDatabase());
    for (POSITION pos = doc.getDatabaseList()->GetHeadPosition(); pos;)
        visit(static_cast<const AObject*>(doc.getDatabaseList()->GetNext(pos)));
    return out.str();
}
} // namespace

// The counts kept from one progress total to the next follow every change of children below them:
// after each edit (at any depth, through each kind of primitive or undoable edit) the total is the
// one a fresh walk over the document gives, and every parent still keeps its count (the next
// total walks nothing), except after an edit that brings in a parent nobody counted.
TEST_F(DocFile, ProgressTotalFollowsEveryChangeAfterAnEarlierCount)
{
    CountingDocument counted;
    counted.initializeNewDocument();
    auto square = [] {
        auto* p = new APath(AFPoint(0, 0));
        p->appendLine({1, 0});
        p->appendLine({1, 1});
        return p;
    };
    auto freshTotal = [&] { return walkTotal(counted); };
    ALayer* layer = counted.getDatabase(0)->getCurrentLayer();
    ASSERT_TRUE(layer);
    // A second layer is needed as the target of the edits that move the outer group between
    // layers.
    auto* other = new ALayer();
    counted.getDatabase(0)->insertChild(other, nullptr, 0);
    // layer > outer > inner > paths, three levels of groups whose counts are kept.
    auto* inner = new AGroup();
    inner->insertChild(square(), nullptr, 0);
    auto* outer = new AGroup();
    outer->insertChild(inner, nullptr, 0);
    outer->insertChild(square(), nullptr, 0);
    layer->insertChild(outer, nullptr, 0);
    layer->insertChild(square(), nullptr, 0);

    struct Edit {
        const char* what;
        std::function<void()> apply;
        bool countsKept = true; // every parent keeps its count after the edit
    };
    // Both lists carry state from one edit to the next: one edit fills them and the following one
    // puts the objects back. The edits therefore form a sequence and cannot be reordered or run
    // alone.
    APtrList positions;
    AObList taken;
    const Edit edits[] = {
        {"a path into the innermost group", [&] { inner->insertChild(square(), nullptr, 0); }},
        {"a path out of the innermost group",
         [&] { inner->deleteChild(static_cast<AObject*>(inner->getChildrenList().GetHead()), 1); }},
        {"the inner group's children out by their positions",
         [&] {
             AObList all;
             for (POSITION pos = inner->getChildrenList().GetHeadPosition(); pos;)
                 all.AddTail(inner->getChildrenList().GetNext(pos));
             // The positions are recorded while the children are still in place, since they are
             // what `insertChildren` uses in the next edit. That edit also releases the records
             // once the children are back.
             inner->getObjPosList(&positions, &all, -1);
             inner->deleteChildren(&positions, 0);
         }},
        {"and back in",
         [&] {
             inner->insertChildren(&positions);
             AParent::releaseObjPosList(&positions);
         }},
        {"the outer group emptied into a list", [&] { outer->removeAllChildren(&taken); }},
        {"its children back",
         [&] {
             while (!taken.IsEmpty())
                 outer->insertChild(static_cast<AObject*>(taken.RemoveHead()), nullptr, 0);
         }},
        {"the outer group moved to another layer",
         [&] { layer->orderChild(layer->getObjectIndex(outer), 0, other); }},
        {"the outer group moved to the tail of that layer",
         [&] { other->orderChild(other->getObjectIndex(outer), other->getChildCount(), nullptr); }},
        {"a copy of the inner group into the outer one",
         [&] { outer->insertChild(static_cast<AObject*>(inner->duplicate()), nullptr, 0); }},
        {"a group made a copy of another",
         [&] {
             // The source is a stack object and goes away after the edit, so the inner group must
             // own copies. Its former children are replaced, which changes the count in both
             // directions at once.
             AGroup source;
             source.insertChild(square(), nullptr, 0);
             source.insertChild(square(), nullptr, 0);
             inner->deepCopy(source);
         }},
        {"an undoable insert into the innermost group",
         [&] { inner->onInsertChild(square(), nullptr, 0, 0); }},
        {"an undoable delete from the innermost group",
         [&] { inner->onDeleteChild(static_cast<AObject*>(inner->getChildrenList().GetTail()), 0); }},
        {"a path and a group of two by one undoable insert",
         [&] {
             AObList objects;
             objects.AddTail(square());
             AGroup source;
             source.insertChild(square(), nullptr, 0);
             source.insertChild(square(), nullptr, 0);
             objects.AddTail(static_cast<AObject*>(source.duplicate()));
             inner->onInsertChildren(&objects, nullptr, 0, 0);
         }},
        {"the two by one undoable delete",
         [&] {
             // Picks the last two children. With n children the tail has index n - 1 and the other
             // n - 2, so after the previous insert these are the path and the group of two.
             AObList objects;
             objects.AddTail(inner->getChildrenList().GetTail());
             objects.AddTail(inner->getChildrenList().GetAt(
                 inner->getChildrenList().FindIndex(inner->getChildCount() - 2)));
             inner->onDeleteChildren(&objects, 0);
         }},
        {"a group built outside that no one counted, by an undoable insert",
         [&] {
             // No total has been taken over this group, so the parents above it may be without a
             // count right after the insert. The next total must still be right, which is checked
             // for every edit.
             auto* group = new AGroup();
             group->insertChild(square(), nullptr, 0);
             inner->onInsertChild(group, nullptr, 0, 0);
         },
         false},
        {"an editable path's points changed",
         [&] {
             std::unique_ptr<APath> source(square());
             auto* editable = new AEditPath(*source);
             inner->insertChild(editable, nullptr, 0);
             // A total is taken after the editable path is in, so counts are kept when its points
             // change. The added point must then alter neither the total nor any parent's count.
             counted.countProgressTotal();
             editable->insertChild(square(), nullptr, 0);
         }},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.what);
        // The first total makes every parent keep its count, which the next line confirms. Without
        // that step an edit could pass simply because there was no old count to go wrong.
        ASSERT_EQ(counted.countProgressTotal(), freshTotal()); // the counts are kept before each edit
        ASSERT_EQ(parentsWithoutTheirCount(counted), "");
        edit.apply();
        if (edit.countsKept) {
            EXPECT_EQ(parentsWithoutTheirCount(counted), "");
        }
        EXPECT_EQ(counted.countProgressTotal(), freshTotal());
    }
}

// A load counts the objects as it reads them: every parent of the document opened keeps its count,
// so the progress total of its first save walks nothing, and the total is the walk's.
TEST_F(DocFile, AnOpenedDocumentKeepsTheObjectCountOfEveryParent)
{
    ALayer* layer = doc->getDatabase(0)->getCurrentLayer();
    ASSERT_TRUE(layer);
    auto path = [] {
        auto* p = new APath(AFPoint(0, 0));
        p->appendLine({1, 0});
        p->appendLine({1, 1});
        return p;
    };
    // The tree mixes nested groups, plain paths and an editable path, so the counts gathered while
    // reading must follow the same rule about an editable path's points as a walk does.
    auto* inner = new AGroup();
    inner->insertChild(path(), nullptr, 0);
    std::unique_ptr<APath> source(path());
    inner->insertChild(new AEditPath(*source), nullptr, 0);
    auto* outer = new AGroup();
    outer->insertChild(inner, nullptr, 0);
    outer->insertChild(path(), nullptr, 0);
    layer->insertChild(outer, nullptr, 0);
    layer->insertChild(path(), nullptr, 0);
    const std::string file = temp.file("counted.vx");
    ASSERT_TRUE(doc->OnSaveDocument(file.c_str()));

    CountingDocument back;
    ASSERT_TRUE(back.OnOpenDocument(file.c_str())) << back.getLastError().str();
    // This must come before the call to `countProgressTotal`, which would itself fill in missing
    // counts and hide a load that kept none.
    EXPECT_EQ(parentsWithoutTheirCount(back), "");
    EXPECT_EQ(back.countProgressTotal(), walkTotal(back));
    EXPECT_EQ(walkTotal(back), walkTotal(*doc));
}

TEST_F(DocFile, ProgressCountsEveryObjectAndACancelFailsCleanly)
{
    buildThreePages();
    // The figure goes on the second of three pages, so the cancel arrives when part of the
    // document has already been written or read.
    ASSERT_EQ(
        doc->getDatabase(1)->onInsertChild(new ACancelPath(), nullptr, 0, static_cast<ALayer*>(nullptr)), 1);
    const std::string path = temp.file("progress.vx");
    {
        CancelAfter progress;
        ASSERT_TRUE(doc->OnSaveDocument(path.c_str()));
        EXPECT_FALSE(progress.reporter.isRunning());
    }
    // The bytes of the good save are kept as the reference. The cancelled save goes to the same
    // path and must leave them unchanged.
    const auto good = streamBytes(path, "Document Contents");
    s_cancelOnSerialize = true;
    {
        CancelAfter progress;
        EXPECT_FALSE(doc->OnSaveDocument(path.c_str()));
        EXPECT_NE(doc->getLastError().str().find("cancel"), std::string::npos) << doc->getLastError().str();
        EXPECT_FALSE(progress.reporter.isRunning());
    }
    // The cancelled save left the file as it was.
    EXPECT_EQ(streamBytes(path, "Document Contents"), good);
    {
        // The same file is now cancelled while it is being read. The open must fail with a message
        // about the cancel, leave no pages behind and stop the reporter.
        CancelAfter progress;
        AOSDocument back;
        EXPECT_FALSE(back.OnOpenDocument(path.c_str()));
        EXPECT_NE(back.getLastError().str().find("cancel"), std::string::npos) << back.getLastError().str();
        EXPECT_EQ(back.getDatabaseList()->GetCount(), 0);
        EXPECT_FALSE(progress.reporter.isRunning());
    }
    // Switched off before the final open, which shows that the file is still whole and equal to
    // the document in memory after both cancelled runs.
    s_cancelOnSerialize = false;
    auto back = reopen(path);
    EXPECT_EQ(describe(back.get()), describe(doc.get()));
}

TEST_F(DocFile, SelectionIsStoredWithTheSaveSelectionFlag)
{
    buildThreePages();
    ASelection* selection = view->getSelection();
    ASSERT_TRUE(selection);
    auto* layer = static_cast<ALayer*>(page->getCurrentLayer());
    ASSERT_TRUE(layer);
    // The teal figure was added second on each page, so it is the last child of the layer.
    auto* teal = static_cast<AObject*>(layer->getChildrenList().GetTail());
    ASSERT_EQ(selection->addSelection(teal, 0, 0), 1);
    // The flag is tried on first and then off with the same file name, so the second save also has
    // to get rid of the selection stream the first one wrote.
    for (int flag : {1, 0}) {
        SCOPED_TRACE(flag);
        doc->setSaveSelection(flag);
        const std::string path = temp.file("selection.vx");
        ASSERT_TRUE(doc->OnSaveDocument(path.c_str()));
        EXPECT_EQ(!streamBytes(path, "Selection").empty(), flag == 1);

        AComPtr<IStorage> root;
        ASSERT_EQ(
            StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, root.put()),
            S_OK);
        AOSDocument back;
        // Declared after the document, so it is destroyed first: the selection refers to objects
        // that the document owns.
        ASelection read;
        AArchive ar(AArchive::load);
        // The load is called directly because this form takes a selection to fill, which
        // `OnOpenDocument` as used above does not.
        ASSERT_EQ(back.vextoLoad(ar, root.get(), &read), 1);
        EXPECT_EQ(back.getSaveSelection(), flag);
        ASSERT_EQ(read.getCount(), flag == 1 ? 1 : 0);
        if (flag == 1) {
            // Selected children are numbered from 1, so with a count of 1 the only one is number
            // 1. It must belong to the first page of the loaded document, not to the one that was
            // saved.
            EXPECT_EQ(read.getSelectedChild(1)->getName(), AString("teal"));
            EXPECT_EQ(read.getSelectedChild(1)->getDatabase(), back.getDatabase(0));
        }
    }
}
