// Drags of shared items between widgets and views of one process, on the drag loop with scripted
// pointer paths: a colour onto the status bar's stroke swatch and onto a view's drag-handling
// tool, a registered handler tool activated for the drop, one item against a list, a drag of
// brushes refused by every widget, payloads from another process and tokens of ended drags
// ignored, and the drag image that follows the pointer.
#include "FrameFixture.h"
#include "TestTools.h"
#include "linux/AScriptedAgent.h"
#include "support/TempFolder.h"
#include "tavion/app/AConfig.h"
#include "tavion/app/ADragInfo.h"
#include "tavion/app/ADragSource.h"
#include "tavion/app/ADropTarget.h"
#include "tavion/app/AOleDropSource.h"
#include "tavion/model/ABrushItem.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/APen.h"
#include "tavion/ui/ATool.h"
#include "tavion/ui/AToolEngine.h"
#include "tavion/ui/AWellWnd.h"
#include "ui/clipboard/WinClipboard.h"
#include "ui/controls/ImageList.h"
#include "ui/dragdrop/ADragRegistry.h"
#include "ui/window/WinInput.h"
#include "vxutil/AObList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{

using frametest::pump;

// Gives the drag path one step at a time; `during` runs before each step is handed out.
class PathAgent : public AScriptedAgent
{
  public:
    std::vector<ADragStep> steps;
    std::function<void(int)> during;

    std::optional<ADragStep> dragStep(HWND, int step) override
    {
        if (during)
            during(step);
        if (step < 0 || step >= static_cast<int>(steps.size()))
            return std::nullopt;
        return steps[static_cast<std::size_t>(step)];
    }
};

ADragStep at(CPoint screen, DWORD keys = MK_LBUTTON)
{
    return ADragStep{POINT{screen.x, screen.y}, keys, false};
}

// Over the point, a step beside it, and the release there.
std::vector<ADragStep> pathTo(CPoint screen, DWORD heldKeys = 0)
{
    return {at(screen + CPoint(1, 0), MK_LBUTTON | heldKeys), at(screen, MK_LBUTTON | heldKeys),
            at(screen, 0)};
}

// A 16 x 16 image of one colour without masked pixels.
void makeImage(CBitmap& image, CBitmap& mask, COLORREF colour)
{
    image.CreateBitmap(16, 16, 1, 24);
    mask.CreateBitmap(16, 16, 1, 1);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            image.SetPixel(x, y, colour);
            mask.SetPixel(x, y, RGB(0, 0, 0));
        }
}

// The active tool that takes colour drags over the view.
class ColourDropTool : public ATool
{
  public:
    ColourDropTool() { setRegular(1); }
    int canHandleDrag(unsigned format) override { return format == AReferItem::kColorDragTag ? 1 : 0; }
    unsigned short getCursorID(unsigned, const AFPoint&) override { return 3; }
    int onDragOver(const ADragInfo& info) override
    {
        ++overs;
        overFlags |= info.getKeyState();
        draggingOver = isDragging() != 0;
        overView = info.getView();
        return 1;
    }
    int onDrop(const ADragInfo& info) override
    {
        ++drops;
        dropFlags = info.getKeyState();
        dropPoint = info.getDropPosition();
        items = info.countItems();
        size = info.getDataSize(AReferItem::kColorDragTag, 0);
        auto* list = static_cast<AObList*>(info.getDataAsPtr(AReferItem::kColorDragTag, 0));
        listCount = list ? list->GetCount() : -1;
        if (list && list->GetCount() == 1)
            if (auto* colour = dynamic_cast<AColorItem*>(list->GetHead()))
                dropped = colour->getColor();
        return 1;
    }
    int overs = 0;
    int drops = 0;
    unsigned overFlags = 0; // every flag seen while dragging over
    unsigned dropFlags = 99;
    bool draggingOver = false;
    ADocView* overView = nullptr;
    AFPoint dropPoint{-1, -1};
    int items = 0;
    int size = 0;
    int listCount = 0;
    std::optional<AColor> dropped;
};

// A widget that records which variant of updateTarget a drop reaches.
class RecordingWidget : public CWnd, public ADropTarget
{
  public:
    explicit RecordingWidget(uint16_t formats) : ADropTarget(formats) {}
    int getDragCursorID(unsigned long, const CPoint&) override { return 10258; }
    void updateTarget(AReferItem* item, const CPoint& point) override
    {
        calls.push_back("item " + std::string(item ? item->getIDString().c_str() : "none") + " at " +
                        std::to_string(point.x) + "," + std::to_string(point.y));
    }
    void updateTarget(AObList* list, const CPoint&) override
    {
        calls.push_back("list of " + std::to_string(list->GetCount()));
    }
    void onDragOver(const CPoint&) override { ++overs; }
    std::vector<std::string> calls;
    int overs = 0;
};

class DragDropTest : public frametest::FrameFixture
{
  protected:
    void SetUp() override
    {
        // Drags stay among this process's windows: its own registry folder.
        setenv("VX_DRAGDROP_DIR", (m_folder.path() / "dd").c_str(), 1);
        FrameFixture::SetUp();
        bar = main->getStatusBar();
        ASSERT_NE(bar, nullptr);
        ASSERT_NE(openDrawing(), nullptr);
        WNDCLASS c{};
        c.lpfnWndProc = &DefWindowProc;
        c.lpszClassName = "DragWidgetWindow";
        RegisterClass(&c);
    }
    void TearDown() override
    {
        widgets.clear();
        FrameFixture::TearDown();
        dragdrop::withdrawDropWindows();
        unsetenv("VX_DRAGDROP_DIR");
    }

    // The screen point of the centre of a status bar pane (the bar's status control draws them in
    // the bar's client coordinates).
    CPoint paneOnScreen(int pane)
    {
        CRect r;
        bar->GetItemRect(pane, &r);
        CPoint p((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        bar->ClientToScreen(&p);
        return p;
    }
    CPoint viewCentreOnScreen(CPoint* client = nullptr)
    {
        CRect r;
        childView->GetClientRect(&r);
        CPoint p((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        if (client)
            *client = p;
        childView->ClientToScreen(&p);
        return p;
    }
    // A visible pop-up widget far from the frame, taking the formats; its screen centre.
    RecordingWidget* widget(uint16_t formats, CPoint* centre)
    {
        auto w = std::make_unique<RecordingWidget>(formats);
        const int x = 3000 + 100 * static_cast<int>(widgets.size());
        EXPECT_TRUE(
            w->CreateEx(0, "DragWidgetWindow", "", WS_POPUP | WS_VISIBLE, x, 0, 40, 40, nullptr, nullptr));
        EXPECT_EQ(w->registerWnd(w.get()), 1);
        *centre = CPoint(x + 20, 20);
        widgets.push_back(std::move(w));
        return widgets.back().get();
    }
    DROPEFFECT drag(ADragSource& source, std::vector<ADragStep> path, std::function<void(int)> during = {})
    {
        PathAgent agent;
        agent.steps = std::move(path);
        agent.during = std::move(during);
        AUserAgentScope scope(agent);
        return source.doDragDrop(DROPEFFECT_COPY | DROPEFFECT_MOVE, nullptr);
    }
    // A plain data source with the given bytes under each format, dragged along the path.
    DROPEFFECT dragBytes(const std::vector<std::pair<CLIPFORMAT, std::vector<BYTE>>>& formats,
                         std::vector<ADragStep> path)
    {
        COleDataSource data;
        for (const auto& [format, bytes] : formats) {
            HGLOBAL block = GlobalAlloc(GHND, bytes.size());
            std::copy(bytes.begin(), bytes.end(), static_cast<BYTE*>(GlobalLock(block)));
            GlobalUnlock(block);
            data.CacheGlobalData(format, block);
        }
        PathAgent agent;
        agent.steps = std::move(path);
        AUserAgentScope scope(agent);
        return data.DoDragDrop(DROPEFFECT_COPY | DROPEFFECT_MOVE);
    }
    ColourDropTool* activateColourTool()
    {
        auto* tool = new ColourDropTool; // the engine owns it
        app->getToolEngine()->addTool(tool);
        app->getToolEngine()->onToolCommand(tool, nullptr, nullptr);
        return tool;
    }

    vxtest::TempFolder m_folder{"dnd"};
    APCStatusBar* bar = nullptr;
    std::vector<std::unique_ptr<RecordingWidget>> widgets;
};

} // namespace

// The item formats are the platform's clipboard formats of their names, so that a drag names
// them rightly to every target, and no other registered format can pass for one of them.
TEST_F(DragDropTest, ItemFormatsAreTheRegisteredClipboardFormatsOfTheirNames)
{
    const std::pair<unsigned, const char*> tags[] = {
        {AReferItem::kColorDragTag, "Color"},     {AReferItem::kPenDragTag, "Pen"},
        {AReferItem::kBrushDragTag, "Brush"},     {AReferItem::kGradientDragTag, "Gradient"},
        {AReferItem::kPatternDragTag, "Pattern"}, {AReferItem::kLayerDragTag, "Layer"}};
    for (const auto& [tag, name] : tags) {
        SCOPED_TRACE(name);
        EXPECT_EQ(tag, RegisterClipboardFormat(name));
        char text[32] = {};
        ASSERT_GT(GetClipboardFormatName(tag, text, sizeof text), 0);
        EXPECT_STREQ(text, name);
    }
    EXPECT_NE(AReferItem::kColorDragTag, RegisterClipboardFormat("tavion"));
    EXPECT_NE(AReferItem::kColorDragTag, ADragSource::getDragImageFormat());
}

// A colour dragged onto the stroke swatch becomes the document's pen colour; the drag image
// follows the pointer with the swatch's cursor in place of the hidden system cursor.
TEST_F(DragDropTest, AColourDroppedOnTheStrokeSwatchBecomesThePenColour)
{
    APen black(AColor(0, 0, 0), 0.25);
    doc->setCurrentPen(&black);
    ARGBColorItem red(AColor(255, 0, 0));
    ADragSource source;
    ASSERT_EQ(source.setDragData(AReferItem::kColorDragTag, &red), 1);
    CBitmap image, mask;
    makeImage(image, mask, RGB(255, 0, 0));
    ASSERT_EQ(source.setDragImage(&image, &mask), 1);

    const CPoint stroke = paneOnScreen(APCStatusBar::eStrokeSwatch);
    ADragImageState seen;
    int cursorCount = 99;
    const DROPEFFECT effect = drag(source, pathTo(stroke), [&](int step) {
        if (step == 2) {
            seen = dragImageState();
            cursorCount = ShowCursor(TRUE);
            ShowCursor(FALSE);
        }
    });
    EXPECT_EQ(effect, DROPEFFECT_MOVE);
    ASSERT_NE(doc->getCurrentPen(), nullptr);
    EXPECT_EQ(doc->getCurrentPen()->Color().getColorRef(), AColor(255, 0, 0).getColorRef());
    EXPECT_DOUBLE_EQ(doc->getCurrentPen()->Width(), 0.25);

    // During the drag: the image with the stroke cursor merged in, its hot spot on the pointer,
    // the system cursor hidden once.
    EXPECT_TRUE(seen.visible);
    EXPECT_EQ(seen.hotspotScreen.x, stroke.x);
    EXPECT_EQ(seen.hotspotScreen.y, stroke.y);
    EXPECT_GT(seen.size.cy, 16) << "the cursor is merged into the image";
    EXPECT_EQ(cursorCount, 0) << "hidden once while the image shows (this check showed it once more)";
    // Afterwards: no drag image, the cursor shown, the source's list emptied and its token retired.
    EXPECT_FALSE(dragImageState().dragging);
    EXPECT_EQ(ShowCursor(FALSE), -1);
    ShowCursor(TRUE);
    EXPECT_EQ(source.getItemList().GetCount(), 0);
    EXPECT_EQ(source.getToken(), 0u);
    EXPECT_EQ(source.getDragImageList(), nullptr);
}

// The active tool that takes colours gets the drag over the view and the drop: the drawing
// point, Shift and Ctrl as tool flags while dragging (0 on the drop), the dragging flag, and the
// item list through the payload's token.
TEST_F(DragDropTest, AColourDroppedOnAViewReachesTheToolThatTakesIt)
{
    ColourDropTool* tool = activateColourTool();
    ASSERT_EQ(app->getToolEngine()->getActiveTool(), tool);
    ARGBColorItem blue(AColor(0, 0, 255));
    ADragSource source;
    ASSERT_EQ(source.setDragData(AReferItem::kColorDragTag, &blue), 1);
    CBitmap image, mask;
    makeImage(image, mask, RGB(0, 0, 255));
    ASSERT_EQ(source.setDragImage(&image, &mask), 1);

    CPoint client;
    const CPoint screen = viewCentreOnScreen(&client);
    EXPECT_EQ(drag(source, pathTo(screen, MK_SHIFT)), DROPEFFECT_MOVE);
    EXPECT_GE(tool->overs, 1);
    EXPECT_EQ(tool->overFlags, 0x2u) << "Shift, and nothing else";
    EXPECT_TRUE(tool->draggingOver);
    EXPECT_EQ(tool->overView, childView);
    EXPECT_EQ(tool->drops, 1);
    EXPECT_EQ(tool->dropFlags, 0u);
    const AFPoint expected = childView->clientToDrawing(client);
    EXPECT_DOUBLE_EQ(tool->dropPoint.x, expected.x);
    EXPECT_DOUBLE_EQ(tool->dropPoint.y, expected.y);
    EXPECT_EQ(tool->items, 2) << "the colour and the drag image";
    EXPECT_EQ(tool->size, 4) << "a counted payload of four bytes";
    EXPECT_EQ(tool->listCount, 1);
    ASSERT_TRUE(tool->dropped.has_value());
    EXPECT_EQ(tool->dropped->getColorRef(), AColor(0, 0, 255).getColorRef());
    EXPECT_FALSE(tool->isDragging()) << "cleared after the drop";
    EXPECT_EQ(childView->getDragHandler(), nullptr);
    EXPECT_FALSE(dragImageState().dragging);

    // Ctrl held: flag 0x4. A drag of pens passes the tool by: the view answers a move and the
    // drop finds nothing to take.
    tool->overs = 0;
    tool->overFlags = 0;
    ASSERT_EQ(source.setDragData(AReferItem::kColorDragTag, &blue), 1);
    drag(source, pathTo(screen, MK_CONTROL));
    EXPECT_EQ(tool->overFlags, 0x4u);
    APenItem pen(AColor(0, 128, 0), 0.5);
    ASSERT_EQ(source.setDragData(AReferItem::kPenDragTag, &pen), 1);
    const int drops = tool->drops;
    EXPECT_EQ(drag(source, pathTo(screen)), DROPEFFECT_NONE);
    EXPECT_EQ(tool->drops, drops);
}

// The handler the class registry names for a format is activated for the drop when the active
// tool is not stackable, takes it, and is ended afterwards.
TEST_F(DragDropTest, ARegisteredHandlerIsActivatedForTheDropAndEndedAfter)
{
    ASSERT_EQ(app->getConfig()->addClassTable(tooltest::classTable()), 1);
    static APlugInClassEntry handlers[] = {{6, "TestToolC", nullptr, 0, nullptr, nullptr, nullptr},
                                           {0, nullptr, nullptr, 0, nullptr, nullptr, nullptr}};
    handlers[0].flags = AReferItem::kColorDragTag;
    app->getConfig()->addClassTable(handlers); // a table of handlers alone registers no class
    AToolEngine* engine = app->getToolEngine();
    engine->cleanup();
    engine->initialize();
    auto* a = static_cast<tooltest::RecordingTool*>(engine->getToolByName("TestToolA"));
    auto* c = static_cast<tooltest::RecordingTool*>(engine->getToolByName("TestToolC"));
    ASSERT_TRUE(a && c);
    ASSERT_EQ(engine->getDragHandler(AReferItem::kColorDragTag), c);
    engine->onToolCommand(a, nullptr, nullptr);
    ASSERT_EQ(engine->getActiveTool(), a);
    tooltest::g_calls.clear();

    ARGBColorItem green(AColor(0, 255, 0));
    ADragSource source;
    ASSERT_EQ(source.setDragData(AReferItem::kColorDragTag, &green), 1);
    EXPECT_EQ(drag(source, pathTo(viewCentreOnScreen())), DROPEFFECT_MOVE);
    std::vector<std::string> cCalls;
    for (const std::string& call : tooltest::g_calls)
        if (call.rfind("C.", 0) == 0)
            cCalls.push_back(call);
    ASSERT_GE(cCalls.size(), 3u);
    EXPECT_EQ(cCalls.front(), "C.onDragOver");
    const auto drop = std::find(cCalls.begin(), cCalls.end(), "C.onDrop");
    ASSERT_NE(drop, cCalls.end());
    EXPECT_NE(std::find(cCalls.begin(), drop, "C.onToolStart"), drop) << "activated before the drop";
    EXPECT_NE(std::find(drop, cCalls.end(), "C.onToolEnd"), cCalls.end()) << "ended after it";
    EXPECT_NE(engine->getActiveTool(), c);
    EXPECT_FALSE(c->isDragging());
    tooltest::g_calls.clear();
}

// One item reaches the single-item updateTarget (at the widget's point), two the list variant;
// the widget hears each drag over.
TEST_F(DragDropTest, OneItemReachesTheItemVariantAndTwoTheListVariant)
{
    CPoint centre;
    RecordingWidget* target = widget(0x1F, &centre);
    ARGBColorItem red(AColor(255, 0, 0)), blue(AColor(0, 0, 255));
    ADragSource source;
    ASSERT_EQ(source.setDragData(AReferItem::kColorDragTag, &red), 1);
    EXPECT_EQ(drag(source, pathTo(centre)), DROPEFFECT_MOVE);
    AObList both;
    both.AddTail(&red);
    both.AddTail(&blue);
    ASSERT_EQ(source.setDragData(AReferItem::kColorDragTag, &both), 1);
    EXPECT_EQ(drag(source, pathTo(centre)), DROPEFFECT_MOVE);
    ASSERT_EQ(target->calls.size(), 2u);
    EXPECT_EQ(target->calls[0], "item " + std::string(red.getIDString().c_str()) + " at 20,20");
    EXPECT_EQ(target->calls[1], "list of 2");
    EXPECT_GE(target->overs, 2);
    // The "none" entry: a null item.
    ASSERT_EQ(source.setDragData(AReferItem::kColorDragTag, static_cast<const AReferItem*>(nullptr)), 1);
    drag(source, pathTo(centre));
    ASSERT_EQ(target->calls.size(), 3u);
    EXPECT_EQ(target->calls[2], "item none at 20,20");
}

// "Brush" has no bit in any mask: a drag offering only brushes is refused by the status bar, a
// widget taking every kind and a well, and nothing changes.
TEST_F(DragDropTest, ADragOfBrushesAloneIsRefusedByEveryWidget)
{
    APen black(AColor(0, 0, 0), 0.25);
    doc->setCurrentPen(&black);
    CPoint centre;
    RecordingWidget* everything = widget(0x1F, &centre);
    AWellWnd well(0x1F);
    ASSERT_EQ(well.Create(WS_VISIBLE, CRect(0, 0, 30, 30), everything, 7), 1);
    CPoint wellCentre(15, 15);
    well.ClientToScreen(&wellCentre);

    ASolidBrushItem brush(AString("red"), AColor(255, 0, 0));
    ADragSource source;
    ASSERT_EQ(source.setDragData(AReferItem::kBrushDragTag, &brush), 1);
    for (CPoint target : {paneOnScreen(APCStatusBar::eStrokeSwatch), centre + CPoint(10, 10), wellCentre}) {
        SCOPED_TRACE(std::to_string(target.x) + "," + std::to_string(target.y));
        ASSERT_EQ(source.setDragData(AReferItem::kBrushDragTag, &brush), 1);
        EXPECT_EQ(drag(source, pathTo(target)), DROPEFFECT_NONE);
    }
    EXPECT_TRUE(everything->calls.empty());
    EXPECT_EQ(everything->overs, 0);
    EXPECT_EQ(well.getItem(), nullptr);
    EXPECT_EQ(doc->getCurrentPen()->Color().getColorRef(), AColor(0, 0, 0).getColorRef());
    EXPECT_FALSE(bar->getDragDropMgr()->isAccepted());
}

// A token resolves only in the process that made it and only while its drag source offers it:
// the same bytes from another process, after the drag has ended, after the source is gone, or
// under another format name no list; the widget takes such a drop and ignores it.
TEST_F(DragDropTest, ForeignAndStaleTokensNameNoList)
{
    CPoint centre;
    RecordingWidget* target = widget(0x1F, &centre);
    ARGBColorItem red(AColor(255, 0, 0));
    auto source = std::make_unique<ADragSource>();
    ASSERT_EQ(source->setDragData(AReferItem::kColorDragTag, &red), 1);
    const auto formats = source->renderedFormats();
    ASSERT_EQ(formats.size(), 1u);
    const std::vector<BYTE> payload = formats[0].second;
    ASSERT_EQ(payload.size(), 8u);
    EXPECT_EQ(payload[0], 4);
    EXPECT_EQ(payload[1] | payload[2] | payload[3], 0) << "u32 count 4, then the token";

    // While the source offers it: resolved here, not from another process.
    COleDataObject local, foreign;
    local.attachFormats(formats, false);
    foreign.attachFormats(formats, true);
    ASSERT_EQ(ADragSource::itemsOf(&local, AReferItem::kColorDragTag), &source->getItemList());
    EXPECT_EQ(ADragSource::itemsOf(&foreign, AReferItem::kColorDragTag), nullptr);
    EXPECT_EQ(ADragSource::itemsOf(&local, AReferItem::kPenDragTag), nullptr) << "another format";
    ADragDropMgr* mgr = target->getDragDropMgr();
    EXPECT_EQ(mgr->OnDragEnter(target, &foreign, MK_LBUTTON, CPoint(5, 5)), DROPEFFECT_NONE)
        << "no drag image: answered none, the format stays accepted";
    EXPECT_EQ(mgr->OnDragOver(target, &foreign, MK_LBUTTON, CPoint(5, 5)), DROPEFFECT_MOVE);
    EXPECT_TRUE(mgr->OnDrop(target, &foreign, DROPEFFECT_MOVE, CPoint(5, 5)));
    EXPECT_TRUE(target->calls.empty());
    // A tool reading the foreign data gets no list either.
    EXPECT_EQ(ADragInfo(childView, AFPoint(0, 0), 0, &foreign).getDataAsPtr(AReferItem::kColorDragTag, 0),
              nullptr);
    EXPECT_EQ(ADragInfo(childView, AFPoint(0, 0), 0, &foreign).getDataSize(AReferItem::kColorDragTag, 0), 4);

    // A drag of the same bytes through the loop: taken, nothing reaches the widget. Then the
    // source's drag ends, and its token is stale; then the source is gone.
    const CLIPFORMAT colour = static_cast<CLIPFORMAT>(AReferItem::kColorDragTag);
    const std::vector<BYTE> image(payload.begin() + 4, payload.end());
    EXPECT_EQ(dragBytes({{colour, payload}}, pathTo(centre)), DROPEFFECT_MOVE);
    EXPECT_EQ(target->calls.size(), 1u) << "the live token still names the list within this process";
    ASSERT_EQ(source->doDragDrop(DROPEFFECT_MOVE, nullptr), DROPEFFECT_NONE); // a path that ends at once
    EXPECT_EQ(ADragSource::itemsOf(&local, AReferItem::kColorDragTag), nullptr);
    target->calls.clear();
    EXPECT_EQ(dragBytes({{colour, payload}, {ADragSource::getDragImageFormat(), image}}, pathTo(centre)),
              DROPEFFECT_MOVE);
    EXPECT_TRUE(target->calls.empty());
    source.reset();
    EXPECT_EQ(dragBytes({{colour, payload}}, pathTo(centre)), DROPEFFECT_MOVE);
    EXPECT_TRUE(target->calls.empty());

    // Malformed payloads: a count larger than the bytes, bytes cut short.
    for (const std::vector<BYTE>& bad :
         {std::vector<BYTE>{8, 0, 0, 0, 1, 2, 3, 4}, std::vector<BYTE>{4, 0, 0},
          std::vector<BYTE>{0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}}) {
        SCOPED_TRACE(bad.size());
        EXPECT_EQ(dragBytes({{colour, bad}}, pathTo(centre)), DROPEFFECT_MOVE);
        COleDataObject data;
        data.attachFormats({{colour, bad}}, false);
        EXPECT_EQ(ADragInfo(childView, AFPoint(0, 0), 0, &data).getDataSize(AReferItem::kColorDragTag, 0), 0)
            << "a count past the bytes";
    }
    EXPECT_TRUE(target->calls.empty());
}

// The drop source shows the loop's default cursors only where the drop is refused or the target
// scrolls.
TEST(OleDropSource, DefaultCursorsOnlyForNoneAndScroll)
{
    AOleDropSource source;
    EXPECT_EQ(source.GiveFeedback(DROPEFFECT_NONE), DRAGDROP_S_USEDEFAULTCURSORS);
    EXPECT_EQ(source.GiveFeedback(DROPEFFECT_SCROLL), DRAGDROP_S_USEDEFAULTCURSORS);
    EXPECT_EQ(source.GiveFeedback(DROPEFFECT_MOVE), S_OK);
    EXPECT_EQ(source.GiveFeedback(DROPEFFECT_COPY), S_OK);
    EXPECT_EQ(source.GiveFeedback(DROPEFFECT_SCROLL | DROPEFFECT_MOVE), S_OK);
}
