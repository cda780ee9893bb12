// The object store and the library through compound files: a full round trip of master, pages,
// layers, groups, shared items and header; the library file written, read, missing and damaged;
// the header block.
#include "TablesHost.h"
#include "linux/AScriptedAgent.h"
#include "storage/CompoundFile.h"
#include "support/TempFolder.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/AFileHeader.h"
#include "tavion/model/AGroup.h"
#include "tavion/model/APen.h"
#include "tavion/model/APenItem.h"
#include "ui/AMessageBox.h"
#include "vxutil/AComPtr.h"
#include "vxutil/AMemFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
// Lays the document out as the native file does: "Header", "Reference", "Master Page", "Page n"
// (each with "Objects"), then "Index" and "ClassTable" at the end.
void storeDocument(ADocument* doc, const std::string& path)
{
    AComPtr<IStorage> root;
    ASSERT_EQ(
        StgCreateDocfile(path.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, root.put()),
        S_OK);
    AComPtr<IStorage> contents;
    ASSERT_EQ(root->CreateStorage("Vextomark Contents", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                  0, 0, contents.put()),
              S_OK);
    // One archive writes all the streams in turn, so a page can refer to an item that was written
    // under "Reference". Each stream is closed before the next is opened.
    AArchive ar(AArchive::store);
    ASSERT_TRUE(ar.createStream(contents.get(), "Header", 259));
    AFileHeader header(doc);
    header.vextoSerialize(ar);
    ar.closeStream();
    {
        AComPtr<IStorage> reference;
        ASSERT_EQ(contents->CreateStorage("Reference", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                          0, reference.put()),
                  S_OK);
        // The shared tables go in ahead of the pages whose objects use their items; loading keeps
        // the same order.
        doc->getReferenceManager()->vextoSerialize(ar, reference.get());
    }
    // A failed ASSERT in here leaves just the lambda, so the function around it carries on with
    // the next database.
    auto storeDb = [&](ADatabase* db, const std::string& name) {
        AComPtr<IStorage> s;
        ASSERT_EQ(contents->CreateStorage(name.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                          0, 0, s.put()),
                  S_OK);
        db->vextoStore(ar, s.get());
    };
    storeDb(doc->getMasterDatabase(), "Master Page");
    // getDatabase gives null past the last page, which ends the loop. Indexes start at 0 and names
    // at 1, so database 0 becomes "Page 1".
    for (int i = 0; doc->getDatabase(i); ++i)
        storeDb(doc->getDatabase(i), "Page " + std::to_string(i + 1));
    uint32_t pages = static_cast<uint32_t>(doc->getDatabaseList()->GetCount());
    ASSERT_TRUE(ar.createStream(contents.get(), "Index", 259));
    ar << pages;
    ar.closeStream();
    // The class table comes last because it has to cover the classes met while writing everything
    // else.
    ASSERT_TRUE(ar.createStream(contents.get(), "ClassTable", 259));
    ar.writeClassTable();
    ar.closeStream();
    // The root is opened for writing and committed once, after all the streams are closed.
    ASSERT_EQ(root->Commit(0), S_OK);
}

// Reads the layout back into a document made without library (its master and first page empty).
void loadDocument(ADocument* doc, const std::string& path)
{
    AComPtr<IStorage> root, contents;
    ASSERT_EQ(
        StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, root.put()),
        S_OK);
    ASSERT_EQ(root->OpenStorage("Vextomark Contents", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                contents.put()),
              S_OK);
    AArchive ar(AArchive::load);
    // Read first although it was written last: the records in the other streams depend on the
    // class table.
    ASSERT_TRUE(ar.openStream(contents.get(), "ClassTable", 1));
    ar.readClassTable();
    ar.closeStream();
    ASSERT_TRUE(ar.openStream(contents.get(), "Index", 1));
    // The page count is needed before the page loop, which uses it to decide how many storages to
    // open.
    uint32_t pages = 0;
    ar >> pages;
    ar.closeStream();
    ASSERT_TRUE(ar.openStream(contents.get(), "Header", 1));
    AFileHeader header(doc);
    header.vextoSerialize(ar);
    ar.closeStream();
    {
        AComPtr<IStorage> reference;
        ASSERT_EQ(contents->OpenStorage("Reference", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                        reference.put()),
                  S_OK);
        doc->getReferenceManager()->vextoSerialize(ar, reference.get());
    }
    auto loadDb = [&](ADatabase* db, const std::string& name) {
        AComPtr<IStorage> s;
        ASSERT_EQ(contents->OpenStorage(name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                        s.put()),
                  S_OK);
        db->vextoLoad(ar, s.get());
    };
    loadDb(doc->getMasterDatabase(), "Master Page");
    for (uint32_t i = 0; i < pages; ++i) {
        // A new document already has its first page. With two pages stored, index 0 is reused and
        // index 1 is added; the new page has to land at index i, since it is looked up there right
        // after.
        if (!doc->getDatabase(static_cast<int>(i)))
            doc->addDatabase(new ADatabase(doc, doc->getUndoRedoManager(), 0), -2);
        loadDb(doc->getDatabase(static_cast<int>(i)), "Page " + std::to_string(i + 1));
    }
    // As a document's load: the first page's current layer is the document's (which holds a use
    // count on its item).
    if (ALayer* current = doc->getDatabase(0)->getCurrentLayer())
        doc->setCurrentLayerItem(current->getLayerItem());
}

// A text of the whole store: each database, its layers (item, current mark) and objects with
// their pen item's index in the pen table.
std::string describe(ADocument* doc)
{
    // Pens are shown by their position in the table and not by address, so the texts of two
    // different documents can be compared.
    AReferTable* pens = doc->getReferenceManager()->getReferTable("APenItem");
    // A std::function is used because the lambda calls itself for the members of a group, to
    // whatever depth groups are nested.
    std::function<std::string(AObject*)> object = [&](AObject* o) -> std::string {
        std::string s = o->getName().str();
        if (APen* pen = o->getPen())
            s += "/p" + std::to_string(pens->getIndex(pen->getPenItem()));
        if (auto* g = dynamic_cast<AGroup*>(o)) {
            s += "(";
            for (POSITION pos = g->getChildrenList().GetHeadPosition(); pos;)
                s += object(static_cast<AObject*>(g->getChildrenList().GetNext(pos))) + " ";
            s += ")";
        }
        return s;
    };
    // Writes a layer as its item name, a star if it is the current one, a colon and its objects.
    // An empty Grid layer that is not current gives "[Grid:]", and a layer without an item shows
    // "?".
    auto db = [&](ADatabase* d) {
        std::string s;
        for (POSITION pos = d->getChildrenList().GetHeadPosition(); pos;) {
            auto* l = static_cast<ALayer*>(d->getChildrenList().GetNext(pos));
            s += std::string("[") + (l->getLayerItem() ? l->getLayerItem()->getItemName() : "?") +
                 (l == d->getCurrentLayer() ? "*" : "") + ":";
            for (POSITION p = l->getChildrenList().GetHeadPosition(); p;)
                s += " " + object(static_cast<AObject*>(l->getChildrenList().GetNext(p)));
            s += "]";
        }
        return s;
    };
    // The master comes first and the pages follow in order, as in "M[...] P1[...] P2[...]", so an
    // object that moved to another page or layer changes the text.
    std::string s = "M" + db(doc->getMasterDatabase());
    for (int i = 0; doc->getDatabase(i); ++i)
        s += " P" + std::to_string(i + 1) + db(doc->getDatabase(i));
    return s;
}

// Every table's items as "name#count" in order.
std::string counts(ADocument* doc)
{
    std::string s;
    AReferenceManager* refs = doc->getReferenceManager();
    // A pen table holding Black with four uses reads "APenItem: Black#4; ". The order of tables
    // and items is part of the text, so a reordering shows up as a difference too.
    for (int t = 0; t < refs->getTableCount(); ++t) {
        AReferTable* table = refs->getTableAt(t);
        s += table->getName().str() + ":";
        for (POSITION pos = table->GetHeadPosition(); pos;) {
            auto* item = static_cast<AReferItem*>(table->GetNext(pos));
            s += std::string(" ") + item->getItemName() + "#" + std::to_string(item->getRefCount());
        }
        s += "; ";
    }
    return s;
}

// A file in a folder of the running program's own, removed when the program ends.
std::string tempPath(const char* name)
{
    // Being static, the folder is made on the first call and shared by later ones.
    static const vxtest::TempFolder folder("tavion-store");
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Each test gets a subfolder with its own name, so equal file names in differently named tests
    // do not collide. The name comes from the running test, so this must be called from inside
    // one.
    fs::path dir = folder.path() / info->name();
    fs::create_directories(dir);
    return (dir / name).string();
}
} // namespace

class Store : public TablesHost
{
  public:
    // A master page with the substrate, grid and guide layers and two pages sharing pens.
    void buildSample()
    {
        for (const char* n : {"Substrate", "Grid", "Guide"})
            master()->insertChild(new ALayer(layerItem(n)), nullptr, 0);
        master()->findLayer(layerItem("Guide"))->insertChild(new TestBox("guide"), nullptr, 0);
        // The first item of the pen table serves the boxes "a" and "c", while the red pen added
        // below serves "b".
        auto* pen = static_cast<APenItem*>(table("APenItem")->GetHead());
        auto* red = new APenItem(
            static_cast<AColorItem*>(table("AColorItem")->findItemByName(AString("Red"))), 0.5, "Thin red");
        // The table takes the red item over, so the test does not delete it.
        table("APenItem")->addItem(red, 1, nullptr);
        // With the page the document already has, this makes the two that the loop fills.
        doc->addDatabase(new ADatabase(doc.get(), history(), 0), -2);
        for (int i = 0; i < 2; ++i) {
            ADatabase* db = doc->getDatabase(i);
            AObList boxes;
            for (const char* n : {"a", "b", "c"}) {
                auto* box = new TestBox(n, i, 0);
                box->setPen(new APen(n[0] == 'b' ? red : pen));
                boxes.AddTail(box);
            }
            // The cast picks the overload taking a layer, and the null leaves the choice of layer
            // to the database.
            ASSERT_EQ(db->onInsertChildren(&boxes, nullptr, 0, static_cast<ALayer*>(nullptr)), 1);
            AObList two;
            // Head and tail are "a" and "c", so these two end up in a group while "b" stays beside
            // it. Each page thus holds both a nested and a plain object.
            two.AddTail(boxes.GetHead());
            two.AddTail(boxes.GetTail());
            ASSERT_NE(db->onMakeGroup(&two), nullptr);
        }
    }
};

TEST_F(Store, FullStoreRoundTripKeepsSharingAndCounts)
{
    buildSample();
    // Unused items leave the tables before the texts are taken, because both texts depend on what
    // the tables hold: one prints pen indexes, the other lists the items.
    doc->getReferenceManager()->purgeTables();
    const std::string before = describe(doc.get());
    const std::string beforeCounts = counts(doc.get());
    const std::string path = tempPath("sample.vx");
    storeDocument(doc.get(), path);

    // A fresh document without the library's items.
    AReferenceManager::freeStdReference();
    auto fresh = std::make_unique<AOSDocument>();
    fresh->initializeNewDocument();
    makeBare(fresh.get());
    loadDocument(fresh.get(), path);
    EXPECT_EQ(describe(fresh.get()), before);
    // Equal counts show that loading took exactly one use for each stored one, with none left over
    // from reading.
    EXPECT_EQ(counts(fresh.get()), beforeCounts);
    // Objects of different pages share the very same pen item.
    auto firstPen = [&](int page) {
        ALayer* layer = fresh->getDatabase(page)->getCurrentLayer();
        return static_cast<AObject*>(layer->getChildrenList().GetHead())->getPen()->getPenItem();
    };
    // Both pages were built alike, so the first object of each has the same pen. Comparing
    // pointers proves that one item is shared, which equal names could not.
    EXPECT_EQ(firstPen(0), firstPen(1));
    fresh.reset();

    // The storages and streams have the names the native layout gives (checked by olefile).
    const std::string script = "import olefile,sys\n"
                               "o=olefile.OleFileIO(sys.argv[1])\n"
                               "print(sorted('/'.join(e) for e in o.listdir(streams=True, storages=True)))\n";
    // The dash makes Python read the script from standard input and leaves the path as its first
    // argument. The quoted EOF keeps the shell from expanding anything in the script.
    FILE* pipe = popen(("/usr/bin/python3 - " + path + " <<'EOF'\n" + script + "EOF\n").c_str(), "r");
    // popen succeeds as soon as the shell starts. Without Python or olefile the output lacks the
    // listing, and the name checks below fail instead.
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buf[4096];
    // fread returns 0 at the end of the output, which stops the loop. The buffer is not
    // terminated, so the length is passed along.
    while (size_t n = fread(buf, 1, sizeof buf, pipe))
        out.append(buf, n);
    pclose(pipe);
    // The printed list puts quotes around each path, and searching with them demands a whole path.
    // Without them "Vextomark Contents/Page 1" would also be found inside "Vextomark Contents/Page
    // 1/Objects".
    for (const char* name :
         {"Vextomark Contents/Header", "Vextomark Contents/Reference/Header",
          "Vextomark Contents/Reference/AColorItem Data", "Vextomark Contents/Reference/APenItem Data",
          "Vextomark Contents/Reference/ALayerItem Data", "Vextomark Contents/Master Page/Objects",
          "Vextomark Contents/Page 1/Objects", "Vextomark Contents/Page 2/Objects",
          "Vextomark Contents/ClassTable", "Vextomark Contents/Index"})
        EXPECT_NE(out.find(std::string("'") + name + "'"), std::string::npos) << name << " in " << out;
}

TEST_F(Store, EmptyTablesHaveNoStreamAndLoadEmpty)
{
    // Nothing uses the fill: after a purge its table is empty and is not written.
    doc->getReferenceManager()->purgeTables();
    ASSERT_TRUE(table("ASolidBrushItem")->IsEmpty());
    const std::string path = tempPath("empty.vx");
    storeDocument(doc.get(), path);
    // Each level is opened from the one above, and these steps must succeed so that the failure
    // expected at the end can be due to the stream alone.
    AComPtr<IStorage> root, contents, reference;
    ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, STGM_READ, nullptr, 0, root.put()), S_OK);
    ASSERT_EQ(root->OpenStorage("Vextomark Contents", nullptr, STGM_READ, nullptr, 0, contents.put()), S_OK);
    ASSERT_EQ(contents->OpenStorage("Reference", nullptr, STGM_READ, nullptr, 0, reference.put()), S_OK);
    AComPtr<IStream> stream;
    EXPECT_NE(reference->OpenStream("ASolidBrushItem Data", nullptr, STGM_READ, 0, stream.put()), S_OK);
}

// ---------------------------------------------------------------- the library file

class Library : public TablesHost
{
};

TEST_F(Library, WrittenAndReadBack)
{
    const std::string path = tempPath("lib.rfl");
    ASSERT_EQ(AReferenceManager::storeStdReference(path), 1);
    // The tables in memory are dropped first, so the names checked below have to come from the
    // file.
    AReferenceManager::freeStdReference();
    AReferenceManager::setLibraryFile(path);
    ASSERT_EQ(AReferenceManager::loadStdReference(), 1);
    // Joins the item names with a space after each. "Layer 1" contains a space itself, so the
    // expected layer text holds four items, not five.
    auto names = [](const char* cls) {
        std::string s;
        AReferTable* t = AReferenceManager::getReferLibrary(cls);
        for (POSITION pos = t->GetHeadPosition(); pos;)
            s += std::string(static_cast<AReferItem*>(t->GetNext(pos))->getItemName()) + " ";
        return s;
    };
    EXPECT_EQ(names("AColorItem"), "Black White Red Green Blue ");
    EXPECT_EQ(names("ALayerItem"), "Substrate Grid Layer 1 Guide ");
    EXPECT_EQ(names("APenItem"), "Black ");
    // The pen read refers to the colour read (identity across the streams of the file).
    auto* pen = static_cast<APenItem*>(AReferenceManager::getReferLibrary("APenItem")->GetHead());
    // Black heads the colour table, and the pen has to point at that very item and not at a second
    // black.
    EXPECT_EQ(pen->ColorItem(), AReferenceManager::getReferLibrary("AColorItem")->GetHead());
}

TEST_F(Library, MissingOrDamagedFileGivesTheBuiltInLibrary)
{
    struct Case {
        const char* name;
        const char* content; // null: no file
        int result;
        // A missing file is a normal start: result 1 and no message. A file that exists but cannot
        // be read gives 0 and one message. The built-in tables are there in both cases.
        bool message;
    } cases[] = {{"missing.rfl", nullptr, 1, false},
                 {"garbage.rfl", "this is not a compound file at all", 0, true},
                 {"empty.rfl", "", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tempPath(c.name);
        // Null means that no file is created, while the empty text still creates one, of length 0.
        if (c.content)
            std::ofstream(path, std::ios::binary) << c.content;
        // A new agent for each case starts with no prompts, so the count below belongs to this
        // case alone.
        AScriptedAgent agent;
        AUserAgentScope scope(agent);
        // Tables left by the previous case would satisfy the checks below, so they are freed
        // first.
        AReferenceManager::freeStdReference();
        AReferenceManager::setLibraryFile(path);
        EXPECT_EQ(AReferenceManager::loadStdReference(), c.result);
        EXPECT_EQ(agent.prompts().size(), c.message ? 1u : 0u);
        if (c.message) {
            // The mask drops the other style bits, such as those for the buttons, before
            // comparing.
            EXPECT_EQ(agent.prompts().at(0).style & MB_ICONSTOP, MB_ICONSTOP);
        }
        ASSERT_NE(AReferenceManager::getReferLibrary("AColorItem"), nullptr);
        EXPECT_EQ(AReferenceManager::getReferLibrary("AColorItem")->GetCount(), 5);
        EXPECT_EQ(AReferenceManager::getReferLibrary("ALayerItem")->GetCount(), 4);
    }
}

TEST_F(Library, IncompleteFileFallsBackToo)
{
    // A valid compound file without the "Reference" storage.
    const std::string path = tempPath("partial.rfl");
    {
        // The block ends before the library is loaded, so the file is released by the time it is
        // opened again.
        AComPtr<IStorage> root;
        ASSERT_EQ(StgCreateDocfile(path.c_str(), STGM_CREATE | STGM_READWRITE, 0, root.put()), S_OK);
        AArchive ar(AArchive::store);
        ASSERT_TRUE(ar.createStream(root.get(), "Header", 259));
        // The header is written in the regular way, so what stops the load is the absent
        // "Reference" storage.
        AFileHeader header(nullptr);
        header.vextoSerialize(ar);
        ar.closeStream();
        ASSERT_EQ(root->Commit(0), S_OK);
    }
    AScriptedAgent agent;
    AUserAgentScope scope(agent);
    AReferenceManager::setLibraryFile(path);
    EXPECT_EQ(AReferenceManager::loadStdReference(), 0);
    EXPECT_EQ(agent.prompts().size(), 1u);
    // The single built-in pen shows that the fallback filled the tables even though the load
    // reported 0.
    EXPECT_EQ(AReferenceManager::getReferLibrary("APenItem")->GetCount(), 1);
}

TEST_F(Library, PathIsTheProgramWithTheRflExtension)
{
    // The library path belongs to the whole program and other tests set it, so it is worked out
    // afresh before being read.
    ASSERT_EQ(AReferenceManager::onInitialize(), 1);
    const std::string& path = AReferenceManager::getLibraryFile();
    // With fewer than four characters the subtraction below would wrap round and substr would
    // throw.
    ASSERT_GE(path.size(), 4u);
    EXPECT_EQ(path.substr(path.size() - 4), ".rfl");
    // The path has to contain the name of the running test program, so renaming that program
    // breaks this check.
    EXPECT_NE(path.find("test_tavion_model"), std::string::npos);
}

// ---------------------------------------------------------------- the header block

namespace
{
// The header's clock is a plain function pointer and can carry no state, so the time the tests
// move by hand is kept in a global.
int64_t g_now = 1000000;
int64_t testClock()
{
    return g_now;
}

// Writing changes the header passed in: its save count goes up and the time passed is added. That
// is why it is not const and why repeated calls give different bytes.
std::vector<uint8_t> headerBytes(AFileHeader& h)
{
    AMemFile file;
    {
        // The archive is flushed and destroyed before the bytes are taken, so nothing is left
        // behind in its buffer.
        AArchive ar(&file, AArchive::store);
        h.vextoSerialize(ar);
        ar.Flush();
    }
    return file.Detach();
}

void readHeader(AFileHeader& h, std::vector<uint8_t>& bytes)
{
    AMemFile in(bytes.data(), bytes.size());
    AArchive ar(&in, AArchive::load);
    h.vextoSerialize(ar);
}
} // namespace

class Header : public TablesHost
{
  public:
    void SetUp() override
    {
        TablesHost::SetUp();
        // The clock is static and outlives the test, so the previous one is kept here and put back
        // in TearDown. Otherwise later tests would run on the frozen time.
        m_clock = AFileHeader::s_clock;
        AFileHeader::s_clock = &testClock;
    }
    void TearDown() override
    {
        AFileHeader::s_clock = m_clock;
        TablesHost::TearDown();
    }
    int64_t (*m_clock)() = nullptr;
};

TEST_F(Header, StampsCountsAndTimes)
{
    // Set before the header is made, because its editing time is counted from that moment. An
    // earlier test may have moved the clock.
    g_now = 1000000;
    AFileHeader h(nullptr);
    EXPECT_EQ(h.saveCount, 1u);
    EXPECT_EQ(h.editSeconds, 0u);
    h.contentsBox = AFRect(1, 2, 3, 4);
    g_now += 30;
    auto bytes = headerBytes(h);
    AFileHeader back(nullptr);
    readHeader(back, bytes);
    // The new count is what gets written: 1 becomes 2 on the first write, and reading adds nothing
    // to it.
    EXPECT_EQ(back.saveCount, 2u);
    EXPECT_EQ(back.editSeconds, 30u);
    EXPECT_EQ(back.contentsBox, AFRect(1, 2, 3, 4)); // no document: the box is kept
    // Only the time since the previous write is added.
    g_now += 10;
    // 30 seconds were added by the first write and 10 have passed since, giving 40. Counting from
    // the creation again would give 30 + 40 = 70.
    headerBytes(h);
    EXPECT_EQ(h.editSeconds, 40u);
    // A clock that went back adds nothing.
    g_now -= 1000;
    headerBytes(h);
    EXPECT_EQ(h.editSeconds, 40u);
    // Three writes after the initial 1 make 4, so a write counts as a save even when the clock
    // went back.
    EXPECT_EQ(h.saveCount, 4u);
}

TEST_F(Header, RejectsAWrongSignature)
{
    AFileHeader h(nullptr);
    // A value that differs from the default, so the last check can tell whether anything was read
    // before the refusal.
    h.price = 12.5;
    auto bytes = headerBytes(h);
    // The signature field is tag 1: u8 tag, u32 length 2, then 'V','X'.
    bool patched = false;
    // The length takes four bytes with the low one first, so the letters sit at i + 5 and i + 6.
    // Adding 6 to i, and not subtracting it from the size, keeps the bound right for short data.
    for (size_t i = 0; i + 6 < bytes.size(); ++i)
        if (bytes[i] == 1 && bytes[i + 1] == 2 && bytes[i + 5] == 'V' && bytes[i + 6] == 'X') {
            bytes[i + 6] = 'Y';
            patched = true;
            break;
        }
    // Makes sure the field was found, so a change in the layout is reported here and not as a
    // missing exception.
    ASSERT_TRUE(patched);
    AFileHeader back(nullptr);
    EXPECT_THROW(readHeader(back, bytes), AArchiveException);
    // The price is still at its default, so the signature is checked before this field is filled
    // in.
    EXPECT_EQ(back.price, 0.0);
}

TEST_F(Header, CopyJobInfoLeavesCountersWithJobOnly)
{
    AFileHeader a(nullptr), b(nullptr);
    a.company = AString("Acme");
    a.price = 3;
    a.saveCount = 9;
    a.editSeconds = 99;
    // With 1 the company and price are copied and the counters stay at the values of a new header.
    // With 0, further down, the save count follows too.
    b.CopyJobInfo(&a, 1);
    EXPECT_EQ(b.company, AString("Acme"));
    EXPECT_EQ(b.price, 3.0);
    EXPECT_EQ(b.saveCount, 1u);
    EXPECT_EQ(b.editSeconds, 0u);
    b.CopyJobInfo(&a, 0);
    EXPECT_EQ(b.saveCount, 9u);
    // The caller provides the 19 texts, and each has a fixed place: company at 0, file name at 5,
    // price at 8.
    AString texts[19];
    a.getJobInfoTexts(texts);
    EXPECT_EQ(texts[0], AString("Company: Acme"));
    // The price is printed with two decimals, so 3 becomes "3.00".
    EXPECT_EQ(texts[8], AString("Price: 3.00"));
}

TEST_F(Header, JobSheetFileNameIsTheDocumentsTitle)
{
    // The title is what follows the last separator, with its extension. Both kinds of slash count,
    // so "/srv/jobs/banner.vx" gives "banner.vx". With no path or no document, the label stands
    // alone.
    struct Case {
        bool withDocument;
        const char* path;
        const char* text;
    } cases[] = {
        {true, "C:\\Jobs\\Poster front.vx", "File Name: Poster front.vx"},
        {true, "/srv/jobs/banner.vx", "File Name: banner.vx"},
        {true, "", "File Name: "}, // not saved yet: no title
        {false, "C:\\Jobs\\Poster.vx", "File Name: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The path is set even when the header gets no document, so the last case shows that the
        // name comes through the header's own document.
        doc->setFilePath(AFilePath(c.path));
        AFileHeader h(c.withDocument ? doc.get() : nullptr);
        AString texts[19];
        h.getJobInfoTexts(texts);
        EXPECT_EQ(texts[5], AString(c.text));
    }
}
