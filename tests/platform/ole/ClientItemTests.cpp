// Embedded items running their servers in process: the registry of servers in the hive's CLSID
// keys, the test shape server loaded from its module, presentations recorded into the item's
// storage and drawn from there, an absent server that keeps the storage byte for byte, clones,
// files and static pictures, and the data formats items travel in (read as untrusted bytes).
#include "gdi/CBitmap.h"
#include "gdi/CDC.h"
#include "linux/AScriptedAgent.h"
#include "linux/AUserAgent.h"
#include "ole/COleDocument.h"
#include "ole/OleDataFormats.h"
#include "ole/OlePackage.h"
#include "ole/OlePresentation.h"
#include "ole/OleServers.h"
#include "plugins/oleservers/OleTestShape.h"
#include "storage/CompoundFile.h"
#include "support/TempFolder.h"
#include "ui/AMessageBox.h"
#include "vxutil/AArchive.h"
#include "vxutil/AComPtr.h"
#include "win/WinRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Drives embedded items through their life: created from a server, a file, a clone or transferred
// data, changed by verbs, closed, saved and loaded again. A fixture registers the test shape
// server in a registry hive held in memory, and the helpers reduce an item to what can be
// compared: one drawn pixel, or a map of the streams in its storage. Saving and loading go through
// a root storage that must be set on the document before its items are serialized and released
// afterwards. The last tests need no server and check the recorded picture and descriptor formats
// byte by byte, including damaged input.
class CountingItem : public COleClientItem
{
  public:
    using COleClientItem::COleClientItem;
    void OnChange(OLE_NOTIFICATION notification, DWORD param) override
    {
        // The base class handles the change first, so the item is already up to date when the
        // notification is recorded.
        COleClientItem::OnChange(notification, param);
        changes.push_back(notification);
    }
    std::vector<OLE_NOTIFICATION> changes;
};

// Gives every test in this group a registered shape server in a hive kept in memory, so that
// registration does not reach the user's own registry.
class ClientItems : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ARegistry::useMemoryHive();
        AfxOleRegisterServer(vxTestShapeServerInfo(VX_OLE_TEST_SHAPE));
    }
    // The result is ignored because some tests have already unregistered the server themselves.
    void TearDown() override { AfxOleUnregisterServer(CLSID_VxTestShape); }
};

// Draws the item over a white 24-bit bitmap and returns the colour in the middle. White is none of
// the shape's colours used here, so an item that draws nothing cannot pass for one that does.
COLORREF centrePixel(COleClientItem& item, int w = 80, int h = 40)
{
    CBitmap bitmap;
    bitmap.CreateBitmap(w, h, 1, 24);
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(&bitmap);
    dc.FillSolidRect(ARect(0, 0, w, h), RGB(255, 255, 255));
    CRect rect(0, 0, w, h);
    EXPECT_TRUE(item.Draw(&dc, rect));
    // The bitmap is taken out of the device context before its pixels are read.
    dc.SelectObject(static_cast<CBitmap*>(nullptr));
    return bitmap.GetPixel(w / 2, h / 2);
}

// Every stream below the storage, by path, with its bytes.
void collect(IStorage* storage, const std::string& prefix, std::map<std::string, std::string>& out)
{
    AComPtr<IEnumSTATSTG> elements;
    ASSERT_EQ(storage->EnumElements(0, nullptr, 0, elements.put()), S_OK);
    STATSTG stat;
    ULONG fetched = 0;
    // Asks for one element at a time; at the end Next returns something other than S_OK, which
    // ends the loop.
    while (elements->Next(1, &stat, &fetched) == S_OK && fetched == 1) {
        const std::string path = prefix + "/" + stat.name;
        if (stat.type == STGTY_STORAGE) {
            AComPtr<IStorage> sub;
            ASSERT_EQ(storage->OpenStorage(stat.name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                           sub.put()),
                      S_OK);
            // Substorages add no entry of their own, only their streams do, under paths such as
            // "/Embedding 1/Shape". An empty substorage therefore leaves no trace in the map.
            collect(sub.get(), path, out);
        } else {
            AComPtr<IStream> stream;
            ASSERT_EQ(
                storage->OpenStream(stat.name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.put()),
                S_OK);
            std::string bytes(std::size_t(stat.cbSize), '\0');
            ULONG read = 0;
            stream->Read(bytes.data(), ULONG(bytes.size()), &read);
            out[path] = bytes;
        }
    }
}

// Makes an empty compound file in memory. The bytes beneath it go back to the caller as well, who
// keeps them for as long as the storage is used.
AComPtr<IStorage> memoryRoot(AComPtr<ILockBytes>& bytes)
{
    EXPECT_EQ(CreateILockBytesOnMemory(nullptr, 0, bytes.put()), S_OK);
    AComPtr<IStorage> storage;
    EXPECT_EQ(StgCreateDocfileOnILockBytes(bytes.get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                           0, storage.put()),
              S_OK);
    return storage;
}

// Saves the document's items into the root (their records in the stream "Items").
void saveItems(COleDocument& doc, IStorage* root)
{
    // Must come before the items are serialized: each item copies its own storage into this root
    // while its record goes into the stream.
    doc.SetRootStorage(root);
    AArchive ar(AArchive::store);
    ASSERT_TRUE(ar.createStream(root, "Items", 0x103));
    // The count goes first because the loader reads it to know how many records follow.
    ar << uint32_t(doc.GetItemCount());
    for (COleClientItem* item : doc.m_docItemList)
        item->Serialize(ar);
    // The stream is closed before the commit, so that the records still held by the archive are in
    // the root when it is committed.
    ar.closeStream();
    root->Commit(STGC_DEFAULT);
    doc.ReleaseRootStorage();
}

void loadItems(COleDocument& doc, IStorage* root)
{
    doc.SetRootStorage(root);
    AArchive ar(AArchive::load);
    ASSERT_TRUE(ar.openStream(root, "Items", 1));
    uint32_t count = 0;
    ar >> count;
    // The constructor enters the new item in the document's list, so the pointer is not kept here.
    // Items are read back in the order in which they were stored.
    for (uint32_t i = 0; i < count; ++i)
        (new COleClientItem(&doc))->Serialize(ar);
    ar.closeStream();
    doc.ReleaseRootStorage();
}

} // namespace

TEST_F(ClientItems, ServersAreWrittenUnderTheClassIdKeysOfTheHive)
{
    const std::string key = "CLSID\\" + AfxOleClsidToString(CLSID_VxTestShape);
    EXPECT_EQ(AfxOleClsidToString(CLSID_VxTestShape), "{56585453-4841-5045-8000-000000000003}");
    HKEY handle = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, (key + "\\InprocServer32").c_str(), 0, KEY_READ, &handle),
              ERROR_SUCCESS);
    RegCloseKey(handle);
    // What another process finds there: names, verbs and the module.
    AOleServerInfo info;
    ASSERT_TRUE(AfxOleFindServer(CLSID_VxTestShape, &info));
    EXPECT_EQ(info.userType, "Vexto Test Shape");
    EXPECT_EQ(info.shortType, "Shape");
    EXPECT_EQ(info.verbs, (std::vector<std::string>{"&Edit", "&Recolour", "&Grow"}));
    const auto listed = AfxOleListServers();
    // The list is searched, not compared as a whole, since other servers may be registered beside
    // this one.
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(),
                            [](const AOleServerInfo& s) { return s.clsid == CLSID_VxTestShape; }));
    CLSID back;
    EXPECT_TRUE(AfxOleClsidFromString(AfxOleClsidToString(CLSID_VxTestShape), &back));
    EXPECT_EQ(back, CLSID_VxTestShape);
    // The last group is one digit short; a class id that is not complete is refused, not padded.
    EXPECT_FALSE(AfxOleClsidFromString("{56585453-4841-5045-8000-00000000000}", &back));

    ASSERT_TRUE(AfxOleUnregisterServer(CLSID_VxTestShape));
    EXPECT_FALSE(AfxOleFindServer(CLSID_VxTestShape, nullptr));
    // Unregistering removes the class's whole key, not just the module entry below it, so even the
    // parent no longer opens.
    EXPECT_NE(RegOpenKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle), ERROR_SUCCESS);
    EXPECT_EQ(AfxOleCreateServerObject(CLSID_VxTestShape), nullptr);
}

TEST_F(ClientItems, ANewItemRunsItsServerAndDrawsFromItsCache)
{
    COleDocument doc;
    auto* item = new CountingItem(&doc);
    ASSERT_TRUE(item->CreateNewItem(CLSID_VxTestShape));
    EXPECT_EQ(item->GetItemState(), UINT(COleClientItem::openState));
    EXPECT_EQ(item->GetUserType(USERCLASSTYPE_SHORT), "Shape");
    SIZE extent{};
    ASSERT_TRUE(item->GetCachedExtent(&extent));
    EXPECT_EQ(extent.cx, 5080);
    EXPECT_EQ(extent.cy, 2540);
    // Red is the colour of a new shape; the later checks for green rely on this starting point.
    EXPECT_EQ(centrePixel(*item), RGB(255, 0, 0));
    // A verb that changes the object: the server tells, the presentations are new.
    ASSERT_TRUE(item->DoVerb(1, nullptr));
    EXPECT_EQ(centrePixel(*item), RGB(0, 255, 0));
    // Only the presence of the change notice is checked, because creating and running the item may
    // send others.
    EXPECT_NE(std::find(item->changes.begin(), item->changes.end(), OLE_CHANGED), item->changes.end());
    // Verbs count from 0 in the registered list, so 1 was Recolour and 2 is Grow, which here
    // doubles the width from 5080 to 10160.
    ASSERT_TRUE(item->DoVerb(2, nullptr));
    ASSERT_TRUE(item->GetCachedExtent(&extent));
    EXPECT_EQ(extent.cx, 10160);
    // Closing stops the server; the picture stays.
    item->Close();
    EXPECT_FALSE(item->IsRunning());
    EXPECT_EQ(item->GetItemState(), UINT(COleClientItem::loadedState));
    EXPECT_EQ(centrePixel(*item), RGB(0, 255, 0));
    // The cached bitmap is a 24-bit DIB at most 768 pixels a side.
    CBitmap cached;
    ASSERT_TRUE(oleDibToBitmap(item->GetCachedBitmap(), &cached));
    EXPECT_LE(std::max(cached.GetWidth(), cached.GetHeight()), 768);
}

TEST_F(ClientItems, AnAbsentServerKeepsTheStorageByteForByteAndDrawsTheCache)
{
    // Declared before the storages so that they are destroyed after them.
    AComPtr<ILockBytes> firstBytes, secondBytes;
    AComPtr<IStorage> first = memoryRoot(firstBytes), second = memoryRoot(secondBytes);
    {
        // The block ends the first document before the server is unregistered, so that everything
        // checked below comes from the saved storage and nothing from a live item.
        COleDocument doc;
        auto* item = new COleClientItem(&doc);
        ASSERT_TRUE(item->CreateNewItem(CLSID_VxTestShape));
        item->DoVerb(1, nullptr); // green
        item->Close();
        saveItems(doc, first.get());
    }
    // Has to happen before loading: the items must meet a class that is in no registry key.
    AfxOleUnregisterServer(CLSID_VxTestShape);
    AScriptedAgent agent;
    AUserAgentScope scope(agent);
    COleDocument doc;
    loadItems(doc, first.get());
    ASSERT_EQ(doc.GetItemCount(), 1);
    COleClientItem* item = doc.m_docItemList.front();
    // With no entry to take a name from, the item gives its class id in text form.
    EXPECT_EQ(item->GetUserType(USERCLASSTYPE_FULL), AfxOleClsidToString(CLSID_VxTestShape));
    EXPECT_EQ(centrePixel(*item), RGB(0, 255, 0));
    // Its verbs fail with a message.
    agent.answerMessageBox(IDOK);
    // The answer is queued beforehand because the message box appears inside this call. Exactly
    // one prompt is expected, so the failure is reported once.
    EXPECT_FALSE(item->DoVerb(OLEIVERB_PRIMARY, nullptr));
    ASSERT_EQ(agent.prompts().size(), 1u);
    EXPECT_NE(agent.prompts()[0].text.find("not available"), std::string::npos);
    // Saved again: the item's storage is the same, stream for stream.
    saveItems(doc, second.get());
    std::map<std::string, std::string> before, after;
    collect(first.get(), "", before);
    collect(second.get(), "", after);
    // The second root was written without the server, so equal maps show that the item passed on
    // streams it could not interpret.
    EXPECT_EQ(before, after);
    // Two empty maps would also be equal; these checks make sure that the server's own data and
    // the recorded presentation were really there. The stream name begins with the control
    // character 2.
    EXPECT_TRUE(before.count("/Embedding 1/Shape"));
    EXPECT_TRUE(before.count("/Embedding 1/\002OlePres000"));
}

TEST_F(ClientItems, ClonesFilesAndStaticPictures)
{
    COleDocument doc;
    auto* source = new COleClientItem(&doc);
    ASSERT_TRUE(source->CreateNewItem(CLSID_VxTestShape));
    auto* clone = new COleClientItem(&doc);
    ASSERT_TRUE(clone->CreateCloneFrom(source));
    // The item number names the storage in a saved root ("Embedding 1"), so a clone sharing its
    // source's number would collide with it on saving.
    EXPECT_NE(clone->m_dwItemNumber, source->m_dwItemNumber);
    EXPECT_EQ(clone->GetClassID(), CLSID_VxTestShape);
    EXPECT_EQ(centrePixel(*clone), RGB(255, 0, 0));

    // A file becomes a package holding its bytes.
    vxtest::TempFolder folder("vx-ole");
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the item reads the file.
    std::ofstream(folder.file("notes.xyz")) << "some bytes";
    auto* package = new COleClientItem(&doc);
    ASSERT_TRUE(package->CreateFromFile(folder.file("notes.xyz").c_str()));
    EXPECT_EQ(package->GetClassID(), CLSID_VxPackage);
    COlePackage reader;
    ASSERT_TRUE(reader.Load(package->GetStorage()));
    EXPECT_EQ(reader.fileName(), "notes.xyz");
    EXPECT_EQ(std::string(reader.contents().begin(), reader.contents().end()), "some bytes");
    auto* missing = new COleClientItem(&doc);
    EXPECT_FALSE(missing->CreateFromFile(folder.file("none").c_str()));
    // A failed creation leaves the item blank but still in the document, so it is deleted
    // explicitly.
    EXPECT_TRUE(missing->IsBlank());
    missing->Delete();

    // The item's data makes a new item elsewhere, or a static picture.
    COleDataObject data;
    ASSERT_TRUE(source->GetIDataObject(&data));
    EXPECT_TRUE(data.IsDataAvailable(AfxOleEmbedSourceFormat()));
    EXPECT_TRUE(data.IsDataAvailable(AfxOleObjectDescriptorFormat()));
    COleDocument other;
    auto* embedded = new COleClientItem(&other);
    ASSERT_TRUE(embedded->CreateFromData(&data));
    EXPECT_EQ(embedded->GetClassID(), CLSID_VxTestShape);
    auto* picture = new COleClientItem(&other);
    // The same data object serves both ways: the embedded item keeps the shape's class, while this
    // one takes the picture class and keeps only the look.
    ASSERT_TRUE(picture->CreateStaticFromData(&data));
    EXPECT_EQ(picture->GetClassID(), CLSID_VxStaticPicture);
    EXPECT_EQ(picture->GetUserType(USERCLASSTYPE_FULL), "Picture");
    EXPECT_EQ(centrePixel(*picture), RGB(255, 0, 0));
}

// A recorded picture's figures, byte for byte: each record's kind, the pen (style, width,
// colour), whether a solid fill goes with it and its colour, the fill mode, then the counts and
// the points (u32 each, little-endian).
TEST(OleDataFormats, ARecordedPictureHoldsItsFiguresByteForByte)
{
    COleMetaFileDC recorder(300, 200);
    CPen pen(PS_DASH, 1, RGB(1, 2, 3));
    CBrush fill(RGB(4, 5, 6));
    recorder.SelectObject(&pen);
    recorder.SelectObject(&fill);
    recorder.SetPolyFillMode(WINDING);
    // The values include negative numbers and some beyond 16 bits, so a format that narrowed its
    // coordinates would not match.
    const APoint triangle[] = {{1, 2}, {-3, 70000}, {0x12345, -1}};
    const APoint line[] = {{7, 8}, {9, -10}};
    const APoint rings[] = {{1, 1}, {2, 2}, {3, 3}};
    // The ring sizes split the shared point array: the first two points form one ring and the last
    // point the other.
    const int counts[] = {2, 1};
    ASSERT_EQ(recorder.Polygon(triangle, 3), 1);
    ASSERT_EQ(recorder.Polyline(line, 2), 1);
    ASSERT_EQ(recorder.PolyPolygon(rings, counts, 2), 1);
    std::vector<uint8_t> want{'V', 'X', 'M', 'F'};
    // Appends the lowest byte first: 300 is 0x12C and becomes 2C 01 00 00. Negative coordinates
    // are cast before they get here, so -3 becomes FD FF FF FF.
    const auto u32 = [&want](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            want.push_back(uint8_t(v >> (8 * i)));
    };
    const auto head = [&](uint8_t kind, bool filled) {
        want.push_back(kind);
        u32(pen.style());
        u32(uint32_t(pen.width()));
        u32(RGB(1, 2, 3));
        want.push_back(filled ? 1 : 0);
        u32(filled ? RGB(4, 5, 6) : 0);
        want.push_back(WINDING);
    };
    const auto points = [&](const APoint* p, int n) {
        for (int i = 0; i < n; ++i) {
            u32(uint32_t(p[i].x));
            u32(uint32_t(p[i].y));
        }
    };
    u32(1);
    u32(300);
    u32(200);
    u32(3);
    head(1, true);
    u32(3);
    points(triangle, 3);
    // A polyline is not filled: its flag and fill colour are both 0, although the brush is still
    // selected in the recorder.
    head(2, false);
    u32(2);
    points(line, 2);
    head(3, true);
    // Two rings, then their sizes 2 and 1, then all three points in one run.
    u32(2);
    u32(2);
    u32(1);
    points(rings, 3);
    EXPECT_EQ(recorder.bytes(), want);
}

TEST(OleDataFormats, DescriptorsAndPicturesAreReadWithinTheirBytes)
{
    AOleObjectDescriptor d;
    d.clsid = CLSID_VxTestShape;
    d.cx = 5080;
    d.cy = 2540;
    d.userType = "Vexto Test Shape";
    d.source = "a drawing";
    const auto bytes = AfxOleMakeObjectDescriptor(d);
    AOleObjectDescriptor back;
    ASSERT_TRUE(AfxOleReadObjectDescriptor(bytes, &back));
    EXPECT_EQ(back.clsid, d.clsid);
    EXPECT_EQ(back.cx, 5080);
    EXPECT_EQ(back.userType, "Vexto Test Shape");
    EXPECT_EQ(back.source, "a drawing");
    // Cut short, its names run off the end; a size beyond the block is refused too.
    std::string why;
    EXPECT_FALSE(AfxOleReadObjectDescriptor({bytes.begin(), bytes.end() - 3}, &back, &why));
    EXPECT_FALSE(why.empty());
    auto bigger = bytes;
    bigger[0] = 0xFF;
    EXPECT_FALSE(AfxOleReadObjectDescriptor(bigger, &back));
    EXPECT_FALSE(AfxOleReadObjectDescriptor({bytes.begin(), bytes.begin() + 20}, &back));

    COleMetaFileDC recorder(100, 50);
    CBrush blue(RGB(0, 0, 255));
    recorder.SelectObject(&blue);
    recorder.Rectangle(0, 0, 100, 50);
    const auto picture = AfxOleMakeMetaFilePict(recorder.bytes(), 2540, -1270);
    ASSERT_EQ(picture.size(), kOleMetaFilePictHeader + recorder.bytes().size());
    std::vector<uint8_t> body;
    int32_t cx = 0, cy = 0;
    ASSERT_TRUE(AfxOleReadMetaFilePict(picture, &body, &cx, &cy));
    EXPECT_EQ(cx, 2540);
    // The height went in as -1270; the reader returns the size without its sign.
    EXPECT_EQ(cy, 1270);
    // Played at twice the size: the rectangle fills it.
    CBitmap bitmap;
    bitmap.CreateBitmap(200, 100, 1, 24);
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(&bitmap);
    ASSERT_TRUE(olePlayMetaFile(body, &dc, ARect(0, 0, 200, 100)));
    dc.SelectObject(static_cast<CBitmap*>(nullptr));
    // This pixel lies outside the 100 by 50 area that was recorded, so it is blue only if playing
    // stretched the rectangle to the target.
    EXPECT_EQ(bitmap.GetPixel(150, 75), RGB(0, 0, 255));
    // Every cut of the recording is refused, never read beyond.
    for (std::size_t n = 0; n < body.size(); ++n)
        EXPECT_FALSE(olePlayMetaFile({body.begin(), body.begin() + long(n)}, nullptr, ARect())) << n;
}
