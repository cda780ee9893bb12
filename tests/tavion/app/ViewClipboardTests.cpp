// The server item's renderings and the view's clipboard: the DIB header as computed (also for a
// flat drawing), the bitmap's scale with and without a view, the picture's extent, the serialise
// state put back after a copy, copy and paste between documents (embedded objects cloned into the
// target), the paste order of the formats and files dropped on the view.
#include "gdi/CRecordingDC.h"
#include "linux/AScriptedAgent.h"
#include "linux/AUserAgent.h"
#include "ole/OleDataFormats.h"
#include "ole/OlePresentation.h"
#include "ole/OleServers.h"
#include "plugins/oleservers/OleTestShape.h"
#include "support/AppHost.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"
#include "tavion/app/AClipboardOutlines.h"
#include "tavion/app/AConfig.h"
#include "tavion/app/AImportFilter.h"
#include "tavion/app/AOleObject.h"
#include "tavion/app/APCCntrItem.h"
#include "tavion/app/APCSrvrItem.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/AOffscreenDevice.h"
#include "tavion/figures/APath.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ABrushItem.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/AGroup.h"
#include "tavion/model/APen.h"
#include "tavion/model/AResult.h"
#include "tavion/model/ASelection.h"
#include "tavion/model/AUndoRedoManager.h"
#include "tevral/HTOPath.h"
#include "ui/clipboard/COleData.h"
#include "ui/dragdrop/DragDrop.h"
#include "win/WinGlobal.h"
#include "win/WinPath.h"

#include <cstring>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace
{

// The tests run the view's copy, paste and file drop against one open document, and the helpers
// build its figures, paint them and read back what a copy leaves on the clipboard. A typical path
// is figures into the page, a copy through the view or the server item, the formats fetched as
// bytes, then a paste into this document or a second one whose objects are compared. The
// clipboard, the active view and the application's serialise state are shared, so a test that
// changes the active view or the state puts it back, and a helper that pastes relies on the latest
// copy still being there.
class ViewClipboard : public vxtest::AppHost
{
  public:
    // The environment variable, the program folder and the plug-in file are in place before the
    // application starts, so whatever it looks up while starting already finds them. The test
    // shape's class is registered last; the tests that embed an object need it.
    void SetUp() override
    {
        setenv("VX_CLIPBOARD_DIR", (m_folder.path() / "clip").c_str(), 1);
        m_previousProgramFolder = vxProgramFolder();
        vxSetProgramFolder(m_program.path().string());
        fs::create_directories(m_program.path() / "Plugins");
        fs::copy_file(fs::path(VX_TEST_PLUGINS) / "FilterPlug.so",
                      m_program.path() / "Plugins" / "FilterPlug.so");
        keepNewDocumentContent = true;
        freshRegistry();
        startApp();
        useReferenceTables();
        openDocument();
        AfxOleRegisterServer(vxTestShapeServerInfo(VX_OLE_TEST_SHAPE));
    }
    // The document is closed while the application still runs, and the shape's class is
    // unregistered after both are gone, so an embedded object never outlives its server's
    // registration. The program folder goes back to what SetUp found.
    void TearDown() override
    {
        closeDocument();
        stopApp();
        AfxOleUnregisterServer(CLSID_VxTestShape);
        vxSetProgramFolder(m_previousProgramFolder);
        unsetenv("VX_CLIPBOARD_DIR");
    }

    // The fourth segment returns to the starting corner, so the outline ends where it began. The
    // path is on the page when the pointer comes back, and the caller goes on changing it there.
    // The insertion is checked with EXPECT because gtest's ASSERT macros return without a value
    // and cannot stand in a function that returns one.
    APath* rectangle(ADatabase* db, double l, double b, double r, double t)
    {
        auto* p = new APath(AFPoint(l, b));
        p->appendLine({r, b});
        p->appendLine({r, t});
        p->appendLine({l, t});
        p->appendLine({l, b});
        EXPECT_EQ(db->onInsertChild(p, nullptr, 0, static_cast<ALayer*>(nullptr)), 1);
        return p;
    }
    // The fields up to join stand in the order in which the pen's constructor takes them. The red
    // value is there to give the pens different colours, which matters where an outline must name
    // its own pen's colour item.
    struct Stroke {
        double width;
        int style, cap, join;
        uint8_t red; // of the pen's colour
    };
    // A filled box and curve side by side for each pen, the first box and the second curve in a
    // group (whose members' outlines go along with a copy too): the paths in that order.
    std::vector<APath*> strokedPairs(const std::vector<Stroke>& strokes)
    {
        std::vector<APath*> paths;
        // Each pair starts 2 further right than the one before and is 1.5 wide: with four strokes
        // the boxes span 1 to 2.5, 3 to 4.5, 5 to 6.5 and 7 to 8.5, which leaves 0.5 between
        // neighbours, more than the widest pen used here.
        double x = 1;
        for (const Stroke& stroke : strokes) {
            APath* box = rectangle(page, x, 1, x + 1.5, 2.2);
            auto* curve = new APath(AFPoint(x, 3));
            curve->appendCurve({x + 0.4, 4}, {x + 1.1, 2.5}, {x + 1.5, 3.6});
            EXPECT_EQ(page->onInsertChild(curve, nullptr, 0, static_cast<ALayer*>(nullptr)), 1);
            for (APath* path : {box, curve}) {
                auto* pen = new APen(AColor(stroke.red, 90, 200), stroke.width, stroke.style, stroke.cap,
                                     stroke.join, 4.0f);
                // The pen is entered in the document before the path takes it, so the path refers
                // to a pen the document already knows.
                doc->addPen(pen, 0);
                path->setPen(pen);
                path->setBrush(new ASolidBrush(AColor(250, 200, 0), nullptr));
                paths.push_back(path);
            }
            x += 2;
        }
        // The paths alternate box, curve, box, curve, so index 0 is the first box and index 3 the
        // second curve. Fewer than two strokes would leave no index 3, so callers pass at least
        // two.
        AObList members;
        members.AddTail(paths[0]);
        members.AddTail(paths[3]);
        EXPECT_TRUE(page->getCurrentLayer()->onMakeGroup(&members));
        return paths;
    }
    // The container item is made on the document first, then wrapped in a page object and
    // inserted. The extent is updated last, when the item already has its object on the page. The
    // result is one more item in the document and one more object on the page.
    AOleObject* shape()
    {
        auto* item = new APCCntrItem(doc.get());
        EXPECT_TRUE(item->CreateNewItem(CLSID_VxTestShape));
        auto* object = new AOleObject(item);
        EXPECT_EQ(page->onInsertChild(object, nullptr, 0, static_cast<ALayer*>(nullptr)), 1);
        item->updateExtent();
        return object;
    }
    // The server item on a mini document holding a copy of the page.
    std::unique_ptr<APCSrvrItem> serverOfPage()
    {
        auto* mini = dynamic_cast<AOSDocument*>(doc->cloneDocument(page, nullptr));
        EXPECT_TRUE(mini);
        return std::make_unique<APCSrvrItem>(doc.get(), mini);
    }
    // A format the source has not rendered gives an empty vector, not a failure, so the caller has
    // to check the size before it reads at fixed offsets.
    static std::vector<uint8_t> formatBytes(COleDataSource& source, CLIPFORMAT format)
    {
        for (auto& [f, bytes] : source.renderedFormats())
            if (f == format)
                return bytes;
        return {};
    }
    // Objects are written in the order the database lists them, so two summaries agree only if the
    // order agrees too. Boxes are rounded to three decimals, which lets a document read back or
    // pasted by another process match in spite of tiny differences in the coordinates.
    static std::string summary(ADatabase* db)
    {
        std::string out;
        AObList objects;
        db->getAllObjects(objects, 0);
        for (POSITION pos = objects.GetHeadPosition(); pos;) {
            auto* object = static_cast<AObject*>(objects.GetNext(pos));
            AFRect box;
            object->getBoundingBox(&box);
            char text[160];
            std::snprintf(text, sizeof text, "%s %.3f %.3f %.3f %.3f;", object->getClassName().c_str(),
                          box.left, box.top, box.right, box.bottom);
            out += text;
        }
        return out;
    }

    // Draws the whole page through the view's mapping into an offscreen buffer, as the view's
    // paint does (the figures work out their boxes and keep their strokes' outlines).
    void paintPage()
    {
        AFRect area;
        page->getBoundingBox(&area);
        CRecordingDC screen(800, 600);
        // The device gets a copy of the mapping, so the drawing works with the view's present zoom
        // without being handed the view's own object.
        AScreenInfo mapping(*view->getScreenInfo());
        ADevice reference(&screen, &mapping);
        AOffscreenDevice buffer(reference, area, 0);
        ADrawInfo info(ADrawInfo::kModeNormal, view.get(), 0);
        info.setInvalidRect(&area);
        ASSERT_EQ(doc->draw(&buffer, &info, page), 1);
    }
    // Every format a copy of the whole page puts on the clipboard, with its bytes.
    std::vector<std::pair<CLIPFORMAT, std::vector<uint8_t>>> copyAll()
    {
        std::vector<std::pair<CLIPFORMAT, std::vector<uint8_t>>> out;
        EXPECT_EQ(view->editSelectAll(), 1);
        EXPECT_EQ(view->editCopy(), 1);
        COleDataObject data;
        EXPECT_TRUE(data.AttachClipboard());
        for (CLIPFORMAT format : {CLIPFORMAT(CF_METAFILEPICT), CLIPFORMAT(CF_DIB),
                                  static_cast<CLIPFORMAT>(AApplication::m_cfNative)}) {
            std::vector<uint8_t> bytes;
            EXPECT_TRUE(AfxOleGetBytes(&data, format, &bytes)) << "format " << format;
            out.emplace_back(format, std::move(bytes));
        }
        return out;
    }

    vxtest::TempFolder m_folder{"vx-view-clipboard"};
    vxtest::TempFolder m_program{"vx-view-program"};
    // The program folder is a setting of the whole process, so the earlier value is kept here for
    // TearDown to restore.
    std::string m_previousProgramFolder;
};

} // namespace

TEST_F(ViewClipboard, TheBitmapHeaderIsComputedAndAFlatDrawingHasNoVerticalResolution)
{
    AOleDibHeader header;
    APCSrvrItem::InitBitmapInfoHeader(&header, 100, 50, 24, 2.0, 1.0);
    EXPECT_EQ(header.size, 40u);
    EXPECT_EQ(header.planes, 1);
    EXPECT_EQ(header.bitCount, 24);
    EXPECT_EQ(header.sizeImage, 300u * 50u); // 300 bytes a row: whole words already
    // Traced with the numbers: 100 pixels over 2 inches is 50 per inch; 100 * 100.0 / 2.0 gives
    // 5000, times 0.3937 gives 1968.5, and the conversion to an integer cuts that to 1968.
    EXPECT_EQ(header.xPelsPerMeter, int32_t(100 * 100.0 / 2.0 * 0.39370078740157477));
    EXPECT_EQ(APCSrvrItem::DIBNumColors(header), 0u);
    // A depth of 5 is not one a bitmap can have and is raised to 8. A row is then 101 bytes,
    // padded to 104 to end on a 4-byte boundary, so three rows take 312.
    APCSrvrItem::InitBitmapInfoHeader(&header, 101, 3, 5, 1.0, 1.0);
    EXPECT_EQ(header.bitCount, 8);
    EXPECT_EQ(header.sizeImage, APCSrvrItem::WIDTHBYTES(101 * 8) * 3);
    EXPECT_EQ(APCSrvrItem::DIBNumColors(header), 256u);
    // The pixels follow the 40-byte header and the colour table of 256 entries at 4 bytes each,
    // 1024 bytes in all.
    EXPECT_EQ(APCSrvrItem::FindDIBBits(header), 40u + 1024u);
    // A horizontal line: no height in inches, so no vertical resolution (and nothing divided by 0).
    APCSrvrItem::InitBitmapInfoHeader(&header, 200, 1, 24, 4.0, 0.0);
    EXPECT_EQ(header.yPelsPerMeter, 0);
    EXPECT_GT(header.xPelsPerMeter, 0);

    // The same case through the whole rendering: a path from (1, 5) to (5, 5) is 4 wide and has no
    // height, so the header written for it must come out of the zero-height branch as well.
    auto* line = new APath(AFPoint(1, 5));
    line->appendLine({5, 5});
    ASSERT_EQ(page->onInsertChild(line, nullptr, 0, static_cast<ALayer*>(nullptr)), 1);
    auto server = serverOfPage();
    COleDataSource source;
    ASSERT_TRUE(server->getBitmapClipboardData(&source));
    const auto dib = formatBytes(source, CLIPFORMAT(CF_DIB));
    ASSERT_GE(dib.size(), 40u);
    // Starting at -1 makes sure that the zero expected below was really read from the bitmap.
    // Offset 28 is the place of the vertical resolution in the standard 40-byte header, after the
    // horizontal one at 24.
    int32_t yPerMetre = -1;
    std::memcpy(&yPerMetre, dib.data() + 28, 4);
    EXPECT_EQ(yPerMetre, 0);
}

TEST_F(ViewClipboard, TheBitmapTakesTheViewsZoomOrTheScreensWithoutAView)
{
    ASSERT_EQ(view->getScreenInfo()->setZoomFactor(48.0), 1);
    EXPECT_DOUBLE_EQ(APCSrvrItem::bitmapScale(1.0, 1.0), 48.0);
    // At a zoom of 48 a drawing 20 wide would need 960 pixels, more than the 768 allowed for the
    // longer side, so the scale drops to 768 / 20 = 38.4. The 1 by 1 drawing above needs 48 pixels
    // and keeps the zoom.
    EXPECT_DOUBLE_EQ(APCSrvrItem::bitmapScale(20.0, 10.0), 768.0 / 20.0);
    ADocView* active = ADocView::GetActiveView();
    // With no active view there is no zoom to take, and the scale falls back to 96. The active
    // view is put back at once because later code in the same process asks for it.
    ADocView::SetActiveView(nullptr);
    EXPECT_DOUBLE_EQ(APCSrvrItem::bitmapScale(1.0, 1.0), 96.0);
    ADocView::SetActiveView(active);
}

TEST_F(ViewClipboard, ALargeDrawingsPictureStaysWithinItsUnits)
{
    APath* big = rectangle(page, 0, 0, 20, 10);
    auto* pen = new APen(AColor(0, 0, 255), 0.1);
    doc->addPen(pen, 0);
    big->setPen(pen);
    auto server = serverOfPage();
    COleMetaFileDC dc(1, 1);
    CSize size;
    ASSERT_TRUE(server->drawMetaFile(&dc, size));
    // Both sides stay below 32767, the largest signed 16-bit number, and keep the 2 to 1 shape of
    // the 20 by 10 box. Were the 0.1 pen counted in, 20.1 by 10.1 would give a height near 16461,
    // so the extent follows the box and not the stroke.
    EXPECT_NEAR(size.cx, 32759, 2);
    EXPECT_NEAR(size.cy, 16380, 2);
    EXPECT_GT(dc.recordCount(), 0u);
}

// A page that has been drawn keeps its strokes' outlines; its copy takes them along instead of
// making them again, and what the clipboard gets stays byte for byte what a copy of the same page
// never drawn gives (each copied from a new document, so that both start alike).
TEST_F(ViewClipboard, ACopyOfADrawnPageHoldsTheBytesOfACopyOfTheSamePageNeverDrawn)
{
    // The page's paths, two of them in a group (whose members' outlines go along too).
    auto fill = [&] {
        return strokedPairs({{0.05, 0, 0, 0, 0}, {0.2, 0, 1, 1, 0}, {0.12, 2, 2, 2, 80}, {0.3, 0, 2, 0, 0}});
    };
    // The paths of the objects, inside groups too.
    std::function<void(AObject*, std::vector<APath*>&)> pathsOf = [&](AObject* object,
                                                                      std::vector<APath*>& out) {
        if (auto* path = dynamic_cast<APath*>(object))
            out.push_back(path);
        if (auto* parent = dynamic_cast<AParent*>(object))
            for (POSITION pos = parent->getChildrenList().GetHeadPosition(); pos;)
                pathsOf(static_cast<AObject*>(parent->getChildrenList().GetNext(pos)), out);
    };

    // The native data holds counters that differ from copy to copy: it is compared by what a paste
    // of it gives, the renderings byte for byte.
    const CLIPFORMAT native = static_cast<CLIPFORMAT>(AApplication::m_cfNative);
    // This pastes whatever the clipboard holds at the moment into a fresh document, whose view is
    // the active one just for the paste. It therefore has to run after the copy it is meant for
    // and before the next copy replaces it.
    auto pasted = [&] {
        auto other = std::make_unique<AOSDocument>();
        EXPECT_TRUE(other->OnNewDocument());
        auto otherView = std::make_unique<ADocView>(other.get());
        ADocView* active = ADocView::GetActiveView();
        ADocView::SetActiveView(otherView.get());
        EXPECT_EQ(otherView->editPaste(nullptr), 1);
        ADocView::SetActiveView(active);
        std::string out;
        AObList objects;
        other->getDatabase(0)->getAllObjects(objects, 0);
        std::vector<APath*> found;
        for (POSITION pos = objects.GetHeadPosition(); pos;)
            pathsOf(static_cast<AObject*>(objects.GetNext(pos)), found);
        for (APath* path : found) {
            AFRect box, frame;
            path->getBoundingBox(&box);
            path->getFrameExtent(&frame);
            char text[200];
            // The %a format writes a double in hexadecimal without rounding, so equal strings mean
            // equal values down to the last bit. A path without a pen writes -1 for width and
            // style, which keeps it apart from one that has a pen.
            std::snprintf(text, sizeof text, "%a %a %a %a / %a %a %a %a / %a %d;", box.left, box.top,
                          box.right, box.bottom, frame.left, frame.top, frame.right, frame.bottom,
                          path->getPen() ? path->getPen()->Width() : -1.0,
                          path->getPen() ? path->getPen()->Style() : -1);
            out += text;
        }
        // The view and the document are taken apart by hand because the locals are destroyed at
        // the end of the lambda, the view first, and neither may still refer to the other by then.
        other->removeView(otherView.get());
        otherView->detachDocument();
        return out;
    };
    fill();
    const auto never = copyAll();
    // The paste is described now, since the copy of the drawn page further down takes this one's
    // place on the clipboard.
    const std::string neverPasted = pasted();
    closeDocument();
    openDocument();
    const std::vector<APath*> paths = fill();
    paintPage();
    // Without kept outlines on these paths both copies would be made in the same way, and
    // comparing them would prove nothing about outlines being taken along.
    for (APath* path : paths)
        ASSERT_TRUE(path->getStrokeResult()) << "every drawn stroke keeps its outline";
    const auto drawn = copyAll();
    ASSERT_EQ(drawn.size(), never.size());
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        // Two empty renderings would compare as equal, so each is first required to hold
        // something.
        EXPECT_FALSE(drawn[i].second.empty()) << "format " << drawn[i].first;
        if (drawn[i].first != native) {
            EXPECT_TRUE(drawn[i].second == never[i].second) << "format " << drawn[i].first;
        }
    }
    EXPECT_EQ(pasted(), neverPasted);
    EXPECT_FALSE(neverPasted.empty());

    // The copy that is drawn has the outlines, their fills in the copy's own colour items.
    ASSERT_EQ(view->editSelectAll(), 1);
    // The small document is given back through the document that made it instead of being deleted,
    // which is why the pointer carries its own deleter. The document outlives it, since TearDown
    // closes it after the test body has ended.
    std::unique_ptr<ADocument, std::function<void(ADocument*)>> mini(
        doc->cloneDocumentToDraw(page, view->getSelection()),
        [&](ADocument* d) { doc->releaseMiniDocument(d); });
    ASSERT_TRUE(mini);
    std::vector<APath*> copies;
    pathsOf(mini->getDatabase(0), copies);
    // The search goes through the copied group as well, so the four pairs must give eight paths
    // here just as on the page.
    ASSERT_EQ(copies.size(), paths.size());
    for (APath* copy : copies) {
        const AResult* outline = copy->getStrokeResult();
        ASSERT_TRUE(outline);
        for (POSITION at = outline->GetHeadPosition(); at;) {
            auto* piece = dynamic_cast<AObject*>(const_cast<AResult*>(outline)->GetNext(at));
            ASSERT_TRUE(piece);
            if (auto* solid = dynamic_cast<ASolidBrush*>(piece->getBrush())) {
                auto* item = dynamic_cast<ASolidBrushItem*>(solid->BrushItem());
                ASSERT_TRUE(item);
                // The comparison is between pointers: the fill must share the item of the copied
                // path's pen, and an item of equal colour that belongs to the source page would
                // not do. Pieces without a solid brush are passed over.
                EXPECT_EQ(item->ColorItem(), copy->getPen()->ColorItem());
            }
        }
    }
}

TEST_F(ViewClipboard, ACopyOfAPageMovedSinceItWasDrawnRendersItsFiguresWhereTheyAre)
{
    // The figures move after the paint (their kept outlines follow the moves lazily), some
    // painted again in between; the copy's picture and bitmap are those of the same figures
    // moved before they were ever drawn.
    struct Case {
        const char* name;
        bool paintBetween; // painted again between the two moves
    };
    const Case cases[] = {{"two moves after the paint", false}, {"painted between the moves", true}};
    // Two moves by this add up to (0.5, -1): the first box, from (1, 1) to (2.5, 2.2), ends at
    // (1.5, 0) to (3, 1.2). Both steps are exact in binary.
    const AFPoint by(0.25, -0.5);
    auto fill = [&] {
        // The two pairs differ in pen width, colour, cap and join, so an outline left behind or
        // mixed up with another shows in the renderings.
        const double widths[] = {0.05, 0.2};
        for (int i = 0; i < 2; ++i) {
            APath* box = rectangle(page, 1 + 2 * i, 1, 2.5 + 2 * i, 2.2);
            auto* curve = new APath(AFPoint(1 + 2 * i, 3));
            curve->appendCurve({1.4 + 2 * i, 4}, {2.1 + 2 * i, 2.5}, {2.5 + 2 * i, 3.6});
            EXPECT_EQ(page->onInsertChild(curve, nullptr, 0, static_cast<ALayer*>(nullptr)), 1);
            for (APath* path : {box, curve}) {
                auto* pen = new APen(AColor(200, 90, uint8_t(60 * i)), widths[i], 0, i, i, 4.0f);
                doc->addPen(pen, 0);
                path->setPen(pen);
                path->setBrush(new ASolidBrush(AColor(250, 200, 0), nullptr));
            }
        }
    };
    // Each top-level object is moved once by the fixed step. The test makes no groups, so this
    // reaches the four paths directly.
    auto moveAll = [&] {
        AObList objects;
        page->getAllObjects(objects, 0);
        for (POSITION pos = objects.GetHeadPosition(); pos;)
            static_cast<AObject*>(objects.GetNext(pos))->move(by.x, by.y);
    };
    const CLIPFORMAT native = static_cast<CLIPFORMAT>(AApplication::m_cfNative);
    // The yardstick: the figures get both moves before anything is painted, so no outline exists
    // that would have to follow them. Both cases below end at the same place and are compared with
    // this one copy.
    fill();
    moveAll();
    moveAll();
    const auto never = copyAll();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        closeDocument();
        openDocument();
        fill();
        paintPage();
        // The first case runs paint, move, move, so one kept outline has to follow two moves. The
        // second runs paint, move, paint, move, so the outline is used by a paint in between and
        // then has to follow once more.
        moveAll();
        if (c.paintBetween)
            paintPage();
        moveAll();
        const auto drawn = copyAll();
        ASSERT_EQ(drawn.size(), never.size());
        for (std::size_t i = 0; i < drawn.size(); ++i)
            if (drawn[i].first != native) {
                EXPECT_FALSE(drawn[i].second.empty()) << "format " << drawn[i].first;
                EXPECT_TRUE(drawn[i].second == never[i].second) << "format " << drawn[i].first;
            }
    }
}

TEST_F(ViewClipboard, APasteOfTheCopyJustMadeTakesItsOutlinesAndMeasuresAsOneThatMadeThem)
{
    // A drawn page of four pens, rectangles and curves, two of them in a group.
    strokedPairs({{0.05, 0, 1, 1, 10}, {0.2, 0, 1, 1, 40}, {0.12, 0, 1, 1, 24}, {0.3, 0, 1, 1, 60}});
    // The helper reports its problems with EXPECT and returns regardless, so the test stops here
    // if the page was not built as intended.
    ASSERT_FALSE(HasFailure());
    paintPage();
    const CLIPFORMAT native = static_cast<CLIPFORMAT>(AApplication::m_cfNative);
    // The digest of the native data on the clipboard now.
    auto clipboardDigest = [&] {
        COleDataObject data;
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(data.AttachClipboard());
        EXPECT_TRUE(AfxOleGetBytes(&data, native, &bytes));
        return AClipboardOutlines::digestOf(bytes.data(), bytes.size());
    };
    // Every path's box, frame extent and outline points (to the bit), and whether its outline's
    // fills name its pen's colour item.
    std::function<void(AObject*, std::string&)> describe = [&](AObject* object, std::string& out) {
        if (auto* path = dynamic_cast<APath*>(object)) {
            AFRect box, frame;
            path->getBoundingBox(&box);
            path->getFrameExtent(&frame);
            char text[160];
            std::snprintf(text, sizeof text, "%a %a %a %a / %a %a %a %a:", box.left, box.top, box.right,
                          box.bottom, frame.left, frame.top, frame.right, frame.bottom);
            out += text;
            const AResult* outline = path->getStrokeResult();
            EXPECT_TRUE(outline);
            for (POSITION pos = outline ? outline->GetHeadPosition() : nullptr; pos;) {
                ARoot* piece = const_cast<AResult*>(outline)->GetNext(pos);
                // A piece of the outline may itself be a compound, so its children are looked at
                // together with it. The first entry is null when the piece is not a drawable
                // object, and the tests below allow for that.
                std::vector<AObject*> parts{dynamic_cast<AObject*>(piece)};
                if (auto* compound = dynamic_cast<AParent*>(piece))
                    for (POSITION at = compound->getChildrenList().GetHeadPosition(); at;)
                        parts.push_back(static_cast<AObject*>(compound->getChildrenList().GetNext(at)));
                for (AObject* part : parts) {
                    if (auto* solid = part ? dynamic_cast<ASolidBrush*>(part->getBrush()) : nullptr) {
                        auto* item = dynamic_cast<ASolidBrushItem*>(solid->BrushItem());
                        EXPECT_TRUE(item && item->ColorItem() == path->getPen()->ColorItem());
                    }
                    // A piece that is a path is written as its start point, then the type and end
                    // point of each segment, so outlines with a different number of segments, or
                    // the same points joined differently, give different text.
                    if (auto* piecePath = dynamic_cast<APath*>(part)) {
                        const HTOPath* e = piecePath->engine();
                        std::snprintf(text, sizeof text, " %a,%a", e->getStartPoint().x,
                                      e->getStartPoint().y);
                        out += text;
                        for (int i = 0; i < e->getNumSegments(); ++i) {
                            tagPathSegment seg;
                            e->getSegmentData(i, seg);
                            std::snprintf(text, sizeof text, " %u %a,%a", seg.type, seg.end.x, seg.end.y);
                            out += text;
                        }
                    }
                }
            }
            out += ";";
        }
        if (auto* parent = dynamic_cast<AParent*>(object))
            for (POSITION pos = parent->getChildrenList().GetHeadPosition(); pos;)
                describe(static_cast<AObject*>(parent->getChildrenList().GetNext(pos)), out);
    };
    // The view is declared after the document and so is destroyed before it. The link between the
    // two is undone at the end of the test.
    struct Target {
        std::unique_ptr<AOSDocument> doc;
        std::unique_ptr<ADocView> view;
    };
    std::vector<Target> targets;
    // Each paste goes into a new document, which stays in the list so that later steps can undo in
    // it or look at its objects. The description is taken while the new view is still the active
    // one, and the pair is moved into the list after that.
    auto paste = [&] {
        Target t{std::make_unique<AOSDocument>(), nullptr};
        EXPECT_TRUE(t.doc->OnNewDocument());
        t.view = std::make_unique<ADocView>(t.doc.get());
        ADocView* active = ADocView::GetActiveView();
        ADocView::SetActiveView(t.view.get());
        EXPECT_EQ(t.view->editPaste(nullptr), 1);
        std::string out;
        describe(t.doc->getDatabase(0), out);
        ADocView::SetActiveView(active);
        targets.push_back(std::move(t));
        return out;
    };

    ASSERT_EQ(copyAll().size(), 3u);
    // The outlines are kept under the digest of the copy's native bytes, so a paste can tell
    // whether the bytes it finds are those of the copy just made. This ties the kept outlines to
    // the content and not to the order of events.
    const uint64_t digest = clipboardDigest();
    EXPECT_TRUE(AClipboardOutlines::holds(digest));
    const std::string taken = paste();
    // Taking the outlines uses them up: the same digest is no longer held, and this is what forces
    // the next paste of the same bytes to make its own.
    EXPECT_FALSE(AClipboardOutlines::holds(digest)) << "the paste took the copy's outlines";
    // The same bytes pasted again, with nothing kept: every outline made there.
    const std::string made = paste();
    EXPECT_EQ(taken, made);
    // Each described path ends in a semicolon, so this rules out that the two texts were equal
    // merely because nothing was pasted.
    EXPECT_NE(taken.find(';'), std::string::npos);

    // The paste is one step: undone it leaves the page empty, redone the same figures.
    {
        ADocView* active = ADocView::GetActiveView();
        ADocView::SetActiveView(targets[0].view.get());
        AUndoRedoManager* history = targets[0].doc->getUndoRedoManager();
        ASSERT_STREQ(history->getUndoString(), "Paste");
        // A single undo must remove the whole paste, group and loose paths alike, and the redo
        // must bring back outlines and colour items equal to the last bit, not just the boxes.
        history->performUndo();
        AObList left;
        targets[0].doc->getDatabase(0)->getAllObjects(left, 0);
        EXPECT_EQ(left.GetCount(), 0);
        history->performRedo();
        std::string redone;
        describe(targets[0].doc->getDatabase(0), redone);
        EXPECT_EQ(redone, taken);
        ADocView::SetActiveView(active);
    }

    // Another program's data on the clipboard (here: one rectangle's clone put there directly)
    // is pasted from its bytes; the outlines kept for the copy stay where they are.
    ASSERT_EQ(copyAll().size(), 3u);
    // The digest is taken anew because the native bytes differ from one copy to the next, so the
    // first one cannot stand for this copy.
    const uint64_t again = clipboardDigest();
    EXPECT_TRUE(AClipboardOutlines::holds(again));
    {
        auto other = std::make_unique<AOSDocument>();
        ASSERT_TRUE(other->OnNewDocument());
        ADatabase* otherPage = other->getDatabase(0);
        APath* one = rectangle(otherPage, 5, 5, 6, 7);
        auto* pen = new APen(AColor(0, 0, 0), 0.2, 0, 1, 1, 4.0f);
        other->addPen(pen, 0);
        one->setPen(pen);
        auto* mini = dynamic_cast<AOSDocument*>(other->cloneDocument(otherPage, nullptr));
        ASSERT_TRUE(mini);
        APCSrvrItem item(other.get(), mini);
        // The source is made with new and not deleted after SetClipboard; in MFC the clipboard
        // takes the object over at that call.
        auto* source = new COleDataSource;
        item.getNativeClipboardData(source);
        source->SetClipboard();
        const std::string replaced = paste();
        AObList pasted;
        targets.back().doc->getDatabase(0)->getAllObjects(pasted, 0);
        ASSERT_EQ(pasted.GetCount(), 1);
        auto* path = dynamic_cast<APath*>(pasted.GetHead());
        ASSERT_TRUE(path);
        AFRect frame;
        path->getFrameExtent(&frame);
        // The frame extent is the box's own corners: the 0.2 pen adds nothing to it. The
        // coordinates also show that the object came from the new bytes, since the drawn page has
        // no box there.
        EXPECT_EQ(frame, AFRect(5, 5, 6, 7));
        EXPECT_NE(replaced, taken);
    }
    // The pasted bytes had another digest, so they neither matched nor displaced what is held for
    // the copy. It goes when forget is called.
    EXPECT_TRUE(AClipboardOutlines::holds(again));
    AClipboardOutlines::forget();
    EXPECT_FALSE(AClipboardOutlines::holds(again));
    // Each view is taken off its document before the list, and with it both objects of each pair,
    // is destroyed.
    for (Target& t : targets) {
        t.doc->removeView(t.view.get());
        t.view->detachDocument();
    }
}

TEST(ClipboardOutlines, TheDigestTellsApartBytesThatDifferAnywhere)
{
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    // The sizes sit on and beside 8 and 32, with a single byte and a long run as the extremes, so
    // that a short remainder at the end is tried as well as whole groups of bytes.
    for (size_t size : {size_t(1), size_t(7), size_t(8), size_t(31), size_t(32), size_t(33), size_t(1000)}) {
        std::vector<uint8_t> bytes(size);
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(random());
        const uint64_t digest = AClipboardOutlines::digestOf(bytes.data(), bytes.size());
        const std::vector<uint8_t> same = bytes;
        // The copy lies at another address, so the digest has to depend on the content alone.
        EXPECT_EQ(AClipboardOutlines::digestOf(same.data(), same.size()), digest) << size;
        // First, middle and last byte, each with its lowest and highest bit flipped. For a size of
        // 1 the three positions are all 0 and the same byte is tried again.
        for (size_t at : {size_t(0), size / 2, size - 1})
            for (int bit : {0, 7}) {
                std::vector<uint8_t> changed = bytes;
                changed[at] ^= uint8_t(1u << bit);
                EXPECT_NE(AClipboardOutlines::digestOf(changed.data(), changed.size()), digest)
                    << size << " byte " << at << " bit " << bit;
            }
        std::vector<uint8_t> longer = bytes;
        // The added byte is zero, so the length itself has to count: a digest that simply padded
        // with zeros could give the same value. The shortened call below covers zero bytes when
        // the size is 1.
        longer.push_back(0);
        EXPECT_NE(AClipboardOutlines::digestOf(longer.data(), longer.size()), digest) << size;
        EXPECT_NE(AClipboardOutlines::digestOf(bytes.data(), size - 1), digest) << size;
    }
}

TEST_F(ViewClipboard, ACopyPutsTheSerialiseStateBack)
{
    rectangle(page, 1, 1, 2, 2);
    ASSERT_EQ(view->editSelectAll(), 1);
    // A copy must hand back the state it found, not a fixed one, so it is started from several
    // values. The loop ends with the state set to 0 again for what follows.
    for (int before : {0, 2, 3}) {
        app->setSerializeState(before);
        ASSERT_EQ(view->editCopy(), 1);
        EXPECT_EQ(app->getSerializeState(), before) << "state " << before;
    }
    app->setSerializeState(0);
    // What the copy put there: the picture, the bitmap and the native document.
    COleDataObject data;
    ASSERT_TRUE(data.AttachClipboard());
    EXPECT_TRUE(data.IsDataAvailable(CLIPFORMAT(CF_METAFILEPICT)));
    EXPECT_TRUE(data.IsDataAvailable(CLIPFORMAT(CF_DIB)));
    EXPECT_TRUE(data.IsDataAvailable(static_cast<CLIPFORMAT>(AApplication::m_cfNative)));
    std::vector<uint8_t> picture;
    ASSERT_TRUE(AfxOleGetBytes(&data, CLIPFORMAT(CF_METAFILEPICT), &picture));
    std::vector<uint8_t> body;
    // The stored picture is taken apart into its extent and its records; success shows that the
    // bytes have the layout the reader expects.
    int32_t cx = 0, cy = 0;
    EXPECT_TRUE(AfxOleReadMetaFilePict(picture, &body, &cx, &cy));
}

TEST_F(ViewClipboard, PastedObjectsMatchAndEmbeddedItemsAreClonedIntoTheTarget)
{
    rectangle(page, 1, 1, 3, 2);
    AOleObject* object = shape();
    ASSERT_EQ(view->editSelectAll(), 1);
    ASSERT_EQ(view->editCopy(), 1);
    // The summary is taken after the copy, so it also covers the case of a copy that would have
    // changed the page it was made from.
    const std::string source = summary(page);
    EXPECT_EQ(app->getSerializeState(), 0);

    // A second document in a view of its own.
    auto other = std::make_unique<AOSDocument>();
    ASSERT_TRUE(other->OnNewDocument());
    auto otherView = std::make_unique<ADocView>(other.get());
    ADocView* active = ADocView::GetActiveView();
    ADocView::SetActiveView(otherView.get());
    ASSERT_EQ(otherView->editPaste(nullptr), 1);
    ADocView::SetActiveView(active);
    EXPECT_EQ(summary(other->getDatabase(0)), source);
    // The document counts one item for the embedded shape; the rectangle needs none.
    ASSERT_EQ(other->GetItemCount(), 1);
    APCCntrItem* cloned = nullptr;
    AObList objects;
    other->getDatabase(0)->getAllObjects(objects, 0);
    for (POSITION pos = objects.GetHeadPosition(); pos;)
        if (auto* ole = dynamic_cast<AOleObject*>(objects.GetNext(pos)))
            cloned = ole->getItem();
    ASSERT_TRUE(cloned);
    // The clone must belong to the second document and be a different object from the source's
    // item, because each document saves and releases its own items. The source keeps its single
    // item, so the paste neither moved nor doubled it.
    EXPECT_EQ(cloned->GetDocument(), other.get());
    EXPECT_NE(cloned, object->getItem());
    EXPECT_EQ(cloned->GetClassID(), CLSID_VxTestShape);
    EXPECT_EQ(doc->GetItemCount(), 1);
    EXPECT_EQ(app->getSerializeState(), 0);
    // The view leaves the document's list before either goes.
    other->removeView(otherView.get());
    otherView->detachDocument();
}

TEST_F(ViewClipboard, APasteIntoAViewThatIsNotActiveKeepsItsEmbeddedItemsThroughASave)
{
    // Two objects, so that the copy is the native data of a small document.
    rectangle(page, 1, 1, 3, 2);
    shape();
    ASSERT_EQ(view->editSelectAll(), 1);
    ASSERT_EQ(view->editCopy(), 1);
    // A second document in a view of its own, pasted into while the first view stays active.
    auto other = std::make_unique<AOSDocument>();
    ASSERT_TRUE(other->OnNewDocument());
    auto otherView = std::make_unique<ADocView>(other.get());
    ADocView* active = ADocView::GetActiveView();
    // The first view is made active explicitly, whatever creating the second view did. A paste
    // that asked for the active view instead of using its own would put the item into the wrong
    // document.
    ADocView::SetActiveView(view.get());
    ASSERT_EQ(otherView->editPaste(nullptr), 1);
    ADocView::SetActiveView(active);
    EXPECT_EQ(other->GetItemCount(), 1) << "the item is cloned into the pasting view's document";
    EXPECT_EQ(doc->GetItemCount(), 1) << "and not into the active view's";

    const std::string file = m_folder.file("pasted.vx");
    ASSERT_TRUE(other->OnSaveDocument(file.c_str())) << other->getLastError().str();
    AOSDocument back;
    ASSERT_TRUE(back.OnOpenDocument(file.c_str())) << back.getLastError().str();
    ASSERT_EQ(back.GetItemCount(), 1);
    AObList objects;
    back.getDatabase(0)->getAllObjects(objects, 0);
    // The loop checks just the embedded objects it meets and would pass without meeting one, so
    // they are counted.
    int withItem = 0;
    for (POSITION pos = objects.GetHeadPosition(); pos;)
        if (auto* ole = dynamic_cast<AOleObject*>(objects.GetNext(pos))) {
            ASSERT_TRUE(ole->getItem());
            EXPECT_EQ(ole->getItem()->GetClassID(), CLSID_VxTestShape);
            ++withItem;
        }
    EXPECT_EQ(withItem, 1);
    other->removeView(otherView.get());
    otherView->detachDocument();
}

TEST_F(ViewClipboard, OneSelectedObjectCopiesItselfAndPastesAsAnEmbeddedObject)
{
    AOleObject* object = shape();
    view->getSelection()->addSelection(object, 0, 0);
    int client = 0;
    // With one embedded object selected the item handed out is the object's own and not a new
    // server item; the flag comes back as 1 to tell the caller so.
    EXPECT_EQ(view->prepareOleItem(&client, nullptr), object->getItem());
    EXPECT_EQ(client, 1);
    ASSERT_EQ(view->editCopy(), 1);
    COleDataObject data;
    ASSERT_TRUE(data.AttachClipboard());
    EXPECT_TRUE(data.IsDataAvailable(AfxOleEmbedSourceFormat()));
    // The lone object travels as an embedded object and not inside a small document, so the native
    // format must be missing. A paste that found it would take it first.
    EXPECT_FALSE(data.IsDataAvailable(static_cast<CLIPFORMAT>(AApplication::m_cfNative)));
    CSize size, offset;
    ASSERT_EQ(ADocView::getObjectInfo(&data, &size, &offset), 1);
    EXPECT_EQ(size.cx, 5080);
    AFPoint at(3, 3);
    ASSERT_EQ(view->editPaste(&at), 1);
    // The paste goes into the same document, so the count rises from one to two. The selection is
    // replaced too: it holds the new object alone, and its first child is number 1, not 0.
    EXPECT_EQ(doc->GetItemCount(), 2);
    ASSERT_EQ(view->getSelection()->getCount(), 1);
    auto* pasted = dynamic_cast<AOleObject*>(view->getSelection()->getSelectedChild(1));
    ASSERT_TRUE(pasted);
    EXPECT_NE(pasted, object);
    EXPECT_EQ(pasted->getItem()->GetClassID(), CLSID_VxTestShape);
}

TEST_F(ViewClipboard, PasteTakesNativeBeforeFilterBeforeFilesBeforeOle)
{
    // What each clipboard offers, and what the paste makes of it.
    const std::string boxFile = m_folder.file("one.box");
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before anything reads it.
    std::ofstream(boxFile) << "BOX 1 1 2 2";
    struct Row {
        const char* offers;
        bool native, filter, files, ole;
        const char* expect;
    };
    // Each row takes away the offer at the front of the row before. An embedded object lies on the
    // clipboard in all four, but may come out of the paste just in the last, where nothing goes
    // ahead of it.
    const Row table[] = {
        {"native, filter, files, OLE", true, true, true, true, "APath"},
        {"filter, files, OLE", false, true, true, true, "APath"},
        {"files, OLE", false, false, true, true, "APath"},
        {"OLE", false, false, false, true, "AOleObject"},
    };
    // The native data of a page with one path, the filter's own format, a file list with one
    // box file, an embedded object.
    rectangle(page, 1, 1, 2, 2);
    ASSERT_EQ(view->editSelectAll(), 1);
    ASSERT_EQ(view->editCopy(), 1);
    COleDataObject copied;
    ASSERT_TRUE(copied.AttachClipboard());
    std::vector<uint8_t> native;
    ASSERT_TRUE(AfxOleGetBytes(&copied, static_cast<CLIPFORMAT>(AApplication::m_cfNative), &native));
    view->getSelection()->resetSelection(0);
    auto* item = new APCCntrItem(doc.get());
    ASSERT_TRUE(item->CreateNewItem(CLSID_VxTestShape));
    // The item is deleted right after its data source is made, so the source has to hold the
    // rendered bytes itself; they are read from it in the last step of each row.
    std::unique_ptr<COleDataSource> oleSource(item->PrepareDataSource());
    item->Delete();
    const std::string box = "BOX 1 1 2 2";
    HGLOBAL drop = makeFileDrop({boxFile});
    // The list is locked once for its start and once for its end, hence the two unlocks. The bytes
    // are copied out, so each row can build its own list from them after the handle is freed.
    std::vector<uint8_t> dropBytes(static_cast<const uint8_t*>(GlobalLock(drop)),
                                   static_cast<const uint8_t*>(GlobalLock(drop)) + GlobalSize(drop));
    GlobalUnlock(drop);
    GlobalUnlock(drop);
    GlobalFree(drop);

    for (const Row& row : table) {
        // Each row gets a new source with its own global blocks, so nothing offered in an earlier
        // row is left on the clipboard. The formats are added in the expected order of preference,
        // so the order of listing and the order of taking agree here.
        auto* source = new COleDataSource;
        if (row.native)
            source->CacheGlobalData(static_cast<CLIPFORMAT>(AApplication::m_cfNative),
                                    AfxOleGlobalFromBytes(native));
        if (row.filter)
            source->CacheGlobalData(CLIPFORMAT(RegisterClipboardFormat("VXBOX")),
                                    AfxOleGlobalFromBytes(std::vector<uint8_t>(box.begin(), box.end())));
        if (row.files)
            source->CacheGlobalData(CLIPFORMAT(CF_HDROP), AfxOleGlobalFromBytes(dropBytes));
        if (row.ole)
            for (auto& [format, bytes] : oleSource->renderedFormats())
                source->CacheGlobalData(format, AfxOleGlobalFromBytes(bytes));
        source->SetClipboard();
        view->getSelection()->resetSelection(0);
        AFPoint at(5, 5);
        ASSERT_EQ(view->editPaste(&at), 1) << row.offers;
        ASSERT_GE(view->getSelection()->getCount(), 1) << row.offers;
        EXPECT_EQ(std::string(view->getSelection()->getSelectedChild(1)->getClassName().c_str()), row.expect)
            << row.offers;
    }
}

TEST_F(ViewClipboard, ThreeDroppedFilesGiveTwoImportsAndOnePackageAllSelected)
{
    std::vector<std::string> files = {m_folder.file("a.box"), m_folder.file("b.box"),
                                      m_folder.file("notes.xyz")};
    std::ofstream(files[0]) << "BOX 1 1 2 2";
    std::ofstream(files[1]) << "BOX 3 3 4 4";
    std::ofstream(files[2]) << "no filter reads this";
    // A long path opens that file, not a cut of it.
    const fs::path deep = m_folder.path() / std::string(120, 'd') / std::string(120, 'e');
    fs::create_directories(deep);
    const std::string longPath = (deep / (std::string(40, 'f') + ".box")).string();
    ASSERT_GT(longPath.size(), 260u);
    std::ofstream(longPath) << "BOX 5 5 6 6";
    // The long path takes the place of the second box file in the drop; two box files and one file
    // without a filter remain.
    files[1] = longPath;
    HGLOBAL drop = makeFileDrop(files);
    // The handle is not freed here: the drop releases the list itself.
    ASSERT_EQ(view->FileDrop(drop, AFPoint(1, 1)), 1);
    ASSERT_EQ(view->getSelection()->getCount(), 3);
    int paths = 0, packages = 0;
    // The selected children are numbered from 1. Each is sorted by its class alone, so the test
    // does not depend on the order in which the files were taken.
    for (long i = 1; i <= 3; ++i) {
        AObject* object = view->getSelection()->getSelectedChild(i);
        if (auto* ole = dynamic_cast<AOleObject*>(object)) {
            ++packages;
            EXPECT_EQ(ole->getItem()->GetUserType(USERCLASSTYPE_FULL), "Package");
        } else {
            ++paths;
        }
    }
    EXPECT_EQ(paths, 2);
    EXPECT_EQ(packages, 1);
    // The dropped files are all still there.
    for (const std::string& f : files)
        EXPECT_TRUE(fs::exists(f)) << f;
}

TEST_F(ViewClipboard, FilesThatCannotBeEmbeddedAreRefusedAloneAndTheListIsReleased)
{
    // A folder, a link and a file that is gone among two box files: the box files become objects
    // and stay selected, the drop is taken, and the list is released once.
    const std::string folder = m_folder.file("a folder");
    fs::create_directories(folder);
    std::ofstream(m_folder.file("first.box")) << "BOX 1 1 2 2";
    std::ofstream(m_folder.file("target.xyz")) << "a linked file";
    fs::create_symlink(m_folder.file("target.xyz"), m_folder.file("link.xyz"));
    std::ofstream(m_folder.file("last.box")) << "BOX 3 3 4 4";
    const std::vector<std::string> refused = {folder, m_folder.file("link.xyz"), m_folder.file("gone.xyz")};
    // The refused entries stand first, between the box files and two in a row, so giving up at the
    // first refusal would lose both boxes and giving up at a later one would lose the last.
    HGLOBAL drop = makeFileDrop(
        {refused[0], m_folder.file("first.box"), refused[1], refused[2], m_folder.file("last.box")});
    EXPECT_EQ(view->FileDrop(drop, AFPoint(1, 1)), 1);
    // GlobalFlags reports this value for a handle that is no longer valid, which shows that the
    // drop freed it.
    EXPECT_EQ(GlobalFlags(drop), GMEM_INVALID_HANDLE) << "the list is released";
    ASSERT_EQ(view->getSelection()->getCount(), 2);
    // Both must be imported figures. An embedded object here would mean that a box file had been
    // packaged instead of read.
    for (long i = 1; i <= 2; ++i)
        EXPECT_EQ(dynamic_cast<AOleObject*>(view->getSelection()->getSelectedChild(i)), nullptr);

    // Every file refused: the drop is refused, nothing is selected, the list is released.
    drop = makeFileDrop(refused);
    EXPECT_EQ(view->FileDrop(drop, AFPoint(1, 1)), 0);
    EXPECT_EQ(GlobalFlags(drop), GMEM_INVALID_HANDLE);
    EXPECT_EQ(view->getSelection()->getCount(), 0);
}

TEST_F(ViewClipboard, CopyInOneProcessPasteInAnother)
{
    const std::string summaryFile = m_folder.file("peer.txt");
    // The other process has ended before anything is read, so its data must lie on the clipboard
    // fully rendered: nobody is left to supply a format on request. The file it writes says what
    // was on its page.
    const int status =
        vxtest::run({VX_CLIPBOARD_PEER, "--gtest_filter=Peer.Copy"},
                    vxtest::environmentWith({{"VX_PEER_SUMMARY", summaryFile}}), std::chrono::seconds(120));
    ASSERT_EQ(status, 0);
    const std::string expected = vxtest::readFile(summaryFile);
    ASSERT_FALSE(expected.empty());

    COleDataObject data;
    ASSERT_TRUE(data.AttachClipboard());
    // The native data: a compound file holding the native document.
    std::vector<uint8_t> native;
    ASSERT_TRUE(AfxOleGetBytes(&data, static_cast<CLIPFORMAT>(AApplication::m_cfNative), &native));
    const std::string nativeFile = m_folder.file("native.cfb"), listing = m_folder.file("listing.txt");
    std::ofstream(nativeFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(native.data()), long(native.size()));
    // The compound file is listed by olefile, a reader independent of the code under test, so a
    // mistake shared by this program's writer and reader would still show.
    ASSERT_EQ(
        vxtest::run(
            {"/bin/sh", "-c",
             "/usr/bin/python3 -c 'import olefile,sys; print(olefile.OleFileIO(sys.argv[1]).listdir())' " +
                 nativeFile + " > " + listing},
            vxtest::environmentWith({})),
        0);
    EXPECT_NE(vxtest::readFile(listing).find("Vextomark Contents"), std::string::npos)
        << vxtest::readFile(listing);

    // The bitmap behind a 14-byte file header is a picture ImageMagick reads at the header's size,
    // the longer side at most 768 pixels.
    std::vector<uint8_t> dib;
    ASSERT_TRUE(AfxOleGetBytes(&data, CLIPFORMAT(CF_DIB), &dib));
    ASSERT_GE(dib.size(), 40u);
    int32_t width = 0, height = 0;
    // Width and height stand at offsets 4 and 8 of the header. A minimum above 0 also means a
    // positive height, which in a bitmap says that the rows run from the bottom up.
    std::memcpy(&width, dib.data() + 4, 4);
    std::memcpy(&height, dib.data() + 8, 4);
    EXPECT_LE(std::max(width, height), 768);
    EXPECT_GT(std::min(width, height), 0);
    std::vector<uint8_t> bmp = {'B', 'M'};
    // The pixels are said to start at 54, after the 14-byte file header and the 40-byte bitmap
    // header, which fits a bitmap without a colour table.
    const uint32_t fileSize = uint32_t(14 + dib.size()), offset = 14 + 40;
    // The three values are written low byte first, so 54 becomes 36 00 00 00 in hexadecimal. The
    // zero in the middle fills the two reserved 16-bit fields.
    for (uint32_t v : {fileSize, 0u, offset})
        for (int i = 0; i < 4; ++i)
            bmp.push_back(uint8_t(v >> (8 * i)));
    bmp.insert(bmp.end(), dib.begin(), dib.end());
    const std::string bmpFile = m_folder.file("copy.bmp"), size = m_folder.file("size.txt");
    std::ofstream(bmpFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(bmp.data()), long(bmp.size()));
    ASSERT_EQ(vxtest::run({"/bin/sh", "-c", "identify -format '%w %h' " + bmpFile + " > " + size},
                          vxtest::environmentWith({})),
              0);
    EXPECT_EQ(vxtest::readFile(size), std::to_string(width) + " " + std::to_string(height));

    // The picture plays back.
    std::vector<uint8_t> picture, body;
    ASSERT_TRUE(AfxOleGetBytes(&data, CLIPFORMAT(CF_METAFILEPICT), &picture));
    int32_t cx = 0, cy = 0;
    ASSERT_TRUE(AfxOleReadMetaFilePict(picture, &body, &cx, &cy));
    // The picture is replayed into a device of its own extent, so the records are drawn at their
    // stored size without scaling.
    COleMetaFileDC replay(cx, cy);
    EXPECT_TRUE(olePlayMetaFile(body, &replay, ARect(0, 0, cx, cy)));
    EXPECT_GE(replay.recordCount(), 3u);

    // Pasted here: the same objects, classes and boxes.
    ASSERT_EQ(view->editPaste(nullptr), 1);
    EXPECT_EQ(summary(page), expected);
    EXPECT_EQ(doc->GetItemCount(), 1);
    // The copy's box at the peer's 96 per inch is wider than 768 pixels: the longer side is 768
    // and the other in proportion.
    AFRect box;
    ASSERT_TRUE(page->getBoundingBox(&box));
    // The limit takes hold when the box is wider than 768 / 96 = 8 inches, so this is required
    // before the width is compared. A box of 10 by 5, for example, would give 768 by 384.
    ASSERT_GT(box.Width() * 96, 768);
    EXPECT_NEAR(width, 768, 1);
    EXPECT_NEAR(height, 768 * box.Height() / box.Width(), 1);
}

TEST_F(ViewClipboard, InsertObjectEmbedsTheChosenServersObjectAndItComesBackAfterASave)
{
    constexpr CLSID kDrawing{0x56585444, 0x5257, 0x4700, {0x80, 0, 0, 0, 0, 0, 0, 0x05}};
    APCSrvrItem::registerDesignServer(kDrawing, "Vexto.Drawing");
    AScriptedAgent agent;
    AUserAgentScope scope(agent);
    // The list is read after the drawing's server is registered, so it includes that one. The
    // index found in it is used as the answer to the prompt, which relies on the view offering the
    // servers in the same order.
    const auto servers = AfxOleListServers();
    auto indexOf = [&](const char* name) {
        for (std::size_t i = 0; i < servers.size(); ++i)
            if (servers[i].userType == name)
                return int(i);
        return -1;
    };
    // A name that is not found gives -1, which would be no usable answer, so both names are
    // checked before the first choice is queued.
    ASSERT_GE(indexOf("Vexto Test Shape"), 0);
    ASSERT_GE(indexOf("Vextomark Drawing"), 0);
    // The answer is queued before the command runs, because the command asks the agent while it is
    // running and returns when the insertion is done.
    agent.answerChoice(indexOf("Vexto Test Shape"));
    view->OnInsertObject();
    agent.answerChoice(indexOf("Vextomark Drawing"));
    view->OnInsertObject();
    EXPECT_EQ(doc->GetItemCount(), 2);
    // Each insertion is an undo step of its own.
    EXPECT_EQ(history()->GetCount(), 2u);

    const std::string file = m_folder.file("inserted.vx");
    ASSERT_TRUE(doc->OnSaveDocument(file.c_str())) << doc->getLastError().str();
    AOSDocument back;
    ASSERT_TRUE(back.OnOpenDocument(file.c_str())) << back.getLastError().str();
    ASSERT_EQ(back.GetItemCount(), 2);
    std::vector<std::string> types;
    AObList objects;
    back.getDatabase(0)->getAllObjects(objects, 0);
    for (POSITION pos = objects.GetHeadPosition(); pos;)
        if (auto* ole = dynamic_cast<AOleObject*>(objects.GetNext(pos))) {
            ASSERT_TRUE(ole->getItem());
            // The page object finds its item again by number after loading, so the number it
            // stores and the one the item carries must agree for both objects.
            EXPECT_EQ(ole->getItem()->m_dwItemNumber, ole->getItemNumber());
            types.push_back(ole->getItem()->GetUserType(USERCLASSTYPE_SHORT));
        }
    // The types are sorted first, since the test is about both objects coming back and not about
    // their order.
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<std::string>{"Drawing", "Shape"}));
    AfxOleUnregisterServer(kDrawing);
}

TEST_F(ViewClipboard, PasteSpecialOfTheNativeFormatPastesAtThePageCentrePlusFourSnaps)
{
    rectangle(page, 1, 1, 3, 2);
    ASSERT_EQ(view->editSelectAll(), 1);
    ASSERT_EQ(view->editCopy(), 1);
    // With the selection cleared, the object selected after the command can only be the pasted
    // one.
    view->getSelection()->resetSelection(0);
    AScriptedAgent agent;
    AUserAgentScope scope(agent);
    agent.answerChoice(0); // the native format, listed first
    app->setSerializeState(0);
    view->OnPasteSpecial();
    EXPECT_EQ(app->getSerializeState(), 0);
    ASSERT_EQ(agent.prompts().size(), 1u);
    EXPECT_EQ(agent.prompts()[0].choices.front(), AConfig::getAppName().str());
    ASSERT_EQ(view->getSelection()->getCount(), 1);
    AFRect box;
    view->getSelection()->getSelectedChild(1)->getBoundingBox(&box);
    // The pasted box is centred on the page and then shifted by four snap distances both ways.
    // With a snap of 0.125 and a page of 8 by 10, for example, the shift is 0.5 and the centre
    // lies at (4.5, 5.5). The copied rectangle's own centre is (2, 1.5), so it does not simply
    // return to its old place.
    const double d = 4 * view->getScreenInfo()->getSnapDistance();
    const AFPoint size = doc->getPageSize();
    EXPECT_NEAR((box.left + box.right) / 2, size.x / 2 + d, 1e-9);
    EXPECT_NEAR((box.top + box.bottom) / 2, size.y / 2 + d, 1e-9);
}
