// Embedded objects in the drawing: the first display's extents, extents that cannot be taken,
// objects bound to their items by number across saving and loading (also with duplicate numbers in
// a damaged file), an absent server whose items load, draw and save unchanged, and drawing through
// the item's picture or, when rotated, the raster result.
#include "gdi/CBitmap.h"
#include "gdi/CDC.h"
#include "linux/AScriptedAgent.h"
#include "linux/AUserAgent.h"
#include "ole/OleDataFormats.h"
#include "ole/OlePresentation.h"
#include "ole/OleServers.h"
#include "plugins/oleservers/OleTestShape.h"
#include "storage/CompoundFile.h"
#include "support/AppHost.h"
#include "support/TempFolder.h"
#include "tavion/app/AOleObject.h"
#include "tavion/app/APCCntrItem.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/ADrawInfo.h"
#include "vxutil/AComPtr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>

namespace
{

// Builds a document whose page takes OLE objects, with the test shape server registered. newShape
// and newPicture create an item and pass it to insert, which puts its object on the page; box and
// centreOf then read back geometry and a drawn pixel. reopen loads a saved file into a second
// document, so a test can compare what was written with the objects still alive here.
class OleObjects : public vxtest::AppHost
{
  public:
    // This replaces the host's own SetUp, so the steps are listed here in full. The registry is
    // renewed before the application starts, and the shape server must be registered before
    // newShape runs, because CreateNewItem finds it by its class id.
    void SetUp() override
    {
        keepNewDocumentContent = true;
        freshRegistry();
        startApp();
        useReferenceTables();
        openDocument();
        AfxOleRegisterServer(vxTestShapeServerInfo(VX_OLE_TEST_SHAPE));
    }
    // The document and the application go first, while the server's class is still registered. One
    // test has already unregistered the class by then, so this call must also cope with a class
    // that is gone.
    void TearDown() override
    {
        closeDocument();
        stopApp();
        AfxOleUnregisterServer(CLSID_VxTestShape);
    }

    AOleObject* insert(APCCntrItem* item)
    {
        auto* object = new AOleObject(item);
        EXPECT_EQ(page->onInsertChild(object, nullptr, 0, static_cast<ALayer*>(nullptr)), 1);
        return object;
    }
    // The object comes back without its first display size. Tests that need the size call
    // updateExtent on the item themselves.
    AOleObject* newShape()
    {
        auto* item = new APCCntrItem(doc.get());
        EXPECT_TRUE(item->CreateNewItem(CLSID_VxTestShape));
        return insert(item);
    }
    // A static picture of the size (0.01 mm).
    AOleObject* newPicture(int32_t cx, int32_t cy)
    {
        // The recording area of 10 × 10 has nothing to do with the picture's size. The size is
        // what cx and cy say: 2540 units are one inch, so 12700 × 15240 is a picture of 5 × 6
        // inches.
        COleMetaFileDC recorder(10, 10);
        recorder.Rectangle(0, 0, 10, 10);
        COleDataObject data;
        data.attachFormats({{CLIPFORMAT(CF_METAFILEPICT), AfxOleMakeMetaFilePict(recorder.bytes(), cx, cy)}},
                           false);
        auto* item = new APCCntrItem(doc.get());
        EXPECT_TRUE(item->CreateStaticFromData(&data));
        return insert(item);
    }
    static AFRect box(AOleObject* object)
    {
        AFRect r;
        object->getBoundingBox(&r);
        return r;
    }
    // Walks database 0 and keeps the objects that the cast accepts. Callers tell the objects apart
    // by item number, not by their place in the result.
    static std::vector<AOleObject*> oleObjects(ADocument* d)
    {
        std::vector<AOleObject*> out;
        AObList objects;
        d->getDatabase(0)->getAllObjects(objects, 0);
        for (POSITION pos = objects.GetHeadPosition(); pos;)
            if (auto* ole = dynamic_cast<AOleObject*>(objects.GetNext(pos)))
                out.push_back(ole);
        return out;
    }
    // Renders the item into a 40 × 20 bitmap and returns the middle pixel. The shape's fill covers
    // the centre, so the colour shows which picture the item really holds.
    static COLORREF centreOf(COleClientItem* item)
    {
        CBitmap bitmap;
        bitmap.CreateBitmap(40, 20, 1, 24);
        CDC dc;
        dc.CreateCompatibleDC(nullptr);
        dc.SelectObject(&bitmap);
        CRect rect(0, 0, 40, 20);
        item->Draw(&dc, rect);
        // The bitmap leaves the context before it is read and before either object is destroyed,
        // since GDI does not delete a bitmap that is still selected.
        dc.SelectObject(static_cast<CBitmap*>(nullptr));
        return bitmap.GetPixel(20, 10);
    }
    // A failed load is reported but does not stop the test: the caller gets a document either way,
    // possibly one without the expected content.
    std::unique_ptr<AOSDocument> reopen(const std::string& path)
    {
        auto back = std::make_unique<AOSDocument>();
        EXPECT_TRUE(back->OnOpenDocument(path.c_str())) << back->getLastError().str();
        return back;
    }

    vxtest::TempFolder temp{"vx-ole-objects"};
};

// The streams of every "Embedding <n>" of a saved file, by path.
void embeddings(IStorage* storage, const std::string& prefix, std::map<std::string, std::string>& out)
{
    AComPtr<IEnumSTATSTG> elements;
    ASSERT_EQ(storage->EnumElements(0, nullptr, 0, elements.put()), S_OK);
    STATSTG stat;
    ULONG fetched = 0;
    while (elements->Next(1, &stat, &fetched) == S_OK && fetched == 1) {
        const std::string name = stat.name, path = prefix + "/" + name;
        if (stat.type == STGTY_STORAGE) {
            AComPtr<IStorage> sub;
            ASSERT_EQ(storage->OpenStorage(stat.name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                           sub.put()),
                      S_OK);
            // The path so far becomes the prefix of the next level. A stream directly below the
            // root has an empty prefix and is skipped; one inside "/Embedding 1" is stored under
            // "/Embedding 1/<stream name>".
            embeddings(sub.get(), path, out);
        } else if (prefix.rfind("/Embedding ", 0) == 0) {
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

// If the file cannot be opened, the expectation fails and the map is empty. Two empty maps compare
// equal, so callers should also check the size.
std::map<std::string, std::string> embeddingsOf(const std::string& file)
{
    AComPtr<IStorage> root;
    EXPECT_EQ(
        StgOpenStorage(file.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, root.put()),
        S_OK);
    std::map<std::string, std::string> out;
    if (root)
        embeddings(root.get(), "", out);
    return out;
}

} // namespace

// The scale is 4 divided by the smaller side, limited so that the width fits the page, and not
// below 1 for a larger object. For 2 × 1 inches that is 4 / 1 = 4; a page 6 inches wide allows
// only 6 / 2 = 3.
TEST_F(OleObjects, TheFirstDisplayScalesTheSmallerSideToFourInchesWithinThePage)
{
    // 2 × 1 inches becomes 8 × 4 (scale 4).
    AOleObject* shape = newShape();
    shape->getItem()->updateExtent();
    EXPECT_NEAR(box(shape).Width(), 8.0, 1e-9);
    EXPECT_NEAR(box(shape).Height(), 4.0, 1e-9);
    EXPECT_DOUBLE_EQ(shape->getItem()->getScale(), 4.0);
    EXPECT_TRUE(shape->getItem()->isExtentInitialized());
    EXPECT_EQ(shape->getName(), AString("Shape"));
    // On a 6-inch-wide page: 6 × 3 (scale 3).
    doc->setPageSize(AFPoint(6, 20));
    AOleObject* narrow = newShape();
    narrow->getItem()->updateExtent();
    EXPECT_NEAR(box(narrow).Width(), 6.0, 1e-9);
    EXPECT_NEAR(box(narrow).Height(), 3.0, 1e-9);
    EXPECT_DOUBLE_EQ(narrow->getItem()->getScale(), 3.0);
    // 5 × 6 inches keeps its size (scale 1).
    doc->setPageSize(AFPoint(36, 24));
    AOleObject* large = newPicture(12700, 15240);
    large->getItem()->updateExtent();
    EXPECT_NEAR(box(large).Width(), 5.0, 1e-9);
    EXPECT_NEAR(box(large).Height(), 6.0, 1e-9);
    EXPECT_DOUBLE_EQ(large->getItem()->getScale(), 1.0);
    // A later change takes the scale chosen first: the grown shape is 16 × 8.
    ASSERT_TRUE(shape->getItem()->DoVerb(2, nullptr));
    // No updateExtent call follows the verb, so the new size must arrive through the item itself.
    // 16 × 8 at scale 4 means the shape is now 4 × 2 inches; choosing the scale anew would give 4
    // / 2 = 2 and leave the box at 8 × 4.
    EXPECT_NEAR(box(shape).Width(), 16.0, 1e-9);
    EXPECT_NEAR(box(shape).Height(), 8.0, 1e-9);
}

// The picture is one inch wide and has no height, so dividing four inches by the smaller side
// would give an infinite scale. The extent must be refused as a whole: box and scale stay, and the
// item still counts as not initialised.
TEST_F(OleObjects, AnExtentWithASideOfZeroIsNotTaken)
{
    AOleObject* flat = newPicture(2540, 0);
    const AFRect before = box(flat);
    flat->getItem()->updateExtent();
    const AFRect after = box(flat);
    EXPECT_TRUE(std::isfinite(after.left) && std::isfinite(after.right) && std::isfinite(after.top) &&
                std::isfinite(after.bottom));
    EXPECT_DOUBLE_EQ(after.Width(), before.Width());
    EXPECT_DOUBLE_EQ(after.Height(), before.Height());
    EXPECT_FALSE(flat->getItem()->isExtentInitialized());
    EXPECT_DOUBLE_EQ(flat->getItem()->getScale(), 1.0);
    AQuickMatrix m;
    flat->getMatrix(&m);
    EXPECT_TRUE(std::isfinite(m.a) && std::isfinite(m.d) && std::isfinite(m.tx) && std::isfinite(m.ty));
}

TEST_F(OleObjects, ObjectsFindTheirItemsByNumberAndAnAbsentServerChangesNothing)
{
    AOleObject* red = newShape();
    AOleObject* green = newShape();
    // The verb recolours this shape to green while the other keeps its red. The two colours later
    // prove that each object was joined to its own item and not just to some item.
    ASSERT_TRUE(green->getItem()->DoVerb(1, nullptr));
    red->getItem()->updateExtent();
    const uint32_t redNumber = red->getItemNumber(), greenNumber = green->getItemNumber();
    ASSERT_NE(redNumber, greenNumber);
    const std::string first = temp.file("first.vx");
    ASSERT_TRUE(doc->OnSaveDocument(first.c_str())) << doc->getLastError().str();

    auto back = reopen(first);
    ASSERT_EQ(back->GetItemCount(), 2);
    for (AOleObject* object : oleObjects(back.get())) {
        ASSERT_TRUE(object->getItem());
        EXPECT_EQ(object->getItem()->m_dwItemNumber, object->getItemNumber());
        EXPECT_EQ(object->getItem()->getOwner(), object);
        EXPECT_EQ(centreOf(object->getItem()),
                  object->getItemNumber() == redNumber ? RGB(255, 0, 0) : RGB(0, 255, 0));
        if (object->getItemNumber() == redNumber) {
            // Only the red item had its extent taken before the save, so only its scale of 4 can
            // be expected back.
            EXPECT_DOUBLE_EQ(object->getItem()->getScale(), 4.0);
            EXPECT_TRUE(object->getItem()->isExtentInitialized());
        }
    }
    back.reset();

    // Without the server: the document loads, draws the cached pictures, and a save keeps every
    // item's storage as it was.
    AfxOleUnregisterServer(CLSID_VxTestShape);
    // The agent has no answers prepared. It records what is asked, and the last check requires
    // that loading, drawing and saving without the server asked nothing.
    AScriptedAgent agent;
    AUserAgentScope scope(agent);
    auto absent = reopen(first);
    ASSERT_EQ(absent->GetItemCount(), 2);
    for (AOleObject* object : oleObjects(absent.get()))
        EXPECT_EQ(centreOf(object->getItem()),
                  object->getItemNumber() == redNumber ? RGB(255, 0, 0) : RGB(0, 255, 0));
    const std::string second = temp.file("second.vx");
    ASSERT_TRUE(absent->OnSaveDocument(second.c_str())) << absent->getLastError().str();
    const auto before = embeddingsOf(first), after = embeddingsOf(second);
    // Two items with three streams each. The count also keeps the comparison below from passing on
    // two empty maps.
    EXPECT_EQ(before.size(), 6u); // the shape and two pictures each
    EXPECT_EQ(before, after);
    EXPECT_TRUE(agent.prompts().empty());
}

TEST_F(OleObjects, TwoObjectsWithOneNumberDoNotShareTheItem)
{
    AOleObject* owner = newShape();
    // A damaged file: a second object names the same item.
    auto* stray = new AOleObject();
    stray->setItemNumber(owner->getItemNumber());
    ASSERT_EQ(page->onInsertChild(stray, nullptr, 0, static_cast<ALayer*>(nullptr)), 1);
    const std::string file = temp.file("twice.vx");
    ASSERT_TRUE(doc->OnSaveDocument(file.c_str())) << doc->getLastError().str();

    auto back = reopen(file);
    const auto objects = oleObjects(back.get());
    ASSERT_EQ(objects.size(), 2u);
    ASSERT_EQ(back->GetItemCount(), 1);
    // Which of the two objects gets the item is left open. The rule is that exactly one does and
    // that the other loses its number, so that it no longer refers to an item it does not own.
    int bound = 0;
    AOleObject* unbound = nullptr;
    for (AOleObject* object : objects) {
        if (object->getItem())
            ++bound;
        else
            unbound = object;
    }
    EXPECT_EQ(bound, 1);
    ASSERT_TRUE(unbound);
    EXPECT_EQ(unbound->getItemNumber(), 0u);
    // Deleting the unbound object leaves the other's item alone.
    unbound->getParent()->deleteChild(unbound, 1);
    EXPECT_EQ(back->GetItemCount(), 1);
}

// A recording context serves as the probe. Playing the item's picture leaves a record in it, while
// output through the raster result leaves none, so the record count tells which way draw went.
TEST_F(OleObjects, ARotatedObjectIsDrawnFromItsRasterNotByTheItem)
{
    AOleObject* shape = newShape();
    shape->getItem()->updateExtent();
    AScreenInfo screen;
    screen.setPosition(AFPoint(-10, 10), 10.0);
    COleMetaFileDC straightDc(400, 400);
    ADevice straight(&straightDc, &screen);
    ADrawInfo plain(ADrawInfo::kModeNormal, view.get(), 0);
    shape->draw(&straight, &plain);
    // The item plays its picture: the shape's ellipse.
    EXPECT_EQ(straightDc.recordCount(), 1u);

    COleMetaFileDC rotatedDc(400, 400);
    ADevice rotated(&rotatedDc, &screen);
    ADrawInfo turned(ADrawInfo::kModeNormal, view.get(), 0);
    AQuickMatrix m;
    m.rotate(0.5);
    turned.setMatrix(&m);
    shape->draw(&rotated, &turned);
    // The raster result is a bitmap: no recorded shape.
    EXPECT_EQ(rotatedDc.recordCount(), 0u);
}
