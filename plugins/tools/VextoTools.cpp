// The design core's shipped tool plug-in: bin/Plugins/VextoTools.so. It holds
// - the selection tool, the application's default tool (the engine switches back to it whenever
//   another tool finishes): a rubber-band tool, so a press on the selection drags it (Ctrl
//   duplicates), and a press that misses the selection first selects the object under the point;
//   arrow keys nudge the selection as every tool does;
// - the rectangle tool, a creation tool: a press, a drag and a release make a rectangle on the
//   current layer as one "Create" step; a press on the selection hands the sequence to its edit
//   tool, the selection tool.
#include "tavion/app/ADocView.h"
#include "tavion/app/ADocument.h"
#include "tavion/app/APlugInLib.h"
#include "tavion/figures/APath.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/ASelection.h"
#include "tavion/ui/ACreateTool.h"
#include "tavion/ui/ARubberTool.h"
#include "vxutil/AString.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{

// The tools' commands.
constexpr uint16_t kSelectToolCommand = 0x8020;
constexpr uint16_t kRectangleToolCommand = 0x8021;
// The undo name of a creation.
constexpr unsigned kCreateName = 2014;
// The rectangle tool's cursor when nothing else applies: the system cross.
constexpr unsigned kCrossCursor = 3;

class ASelectTool : public ARubberTool
{
  public:
    static const AString s_name;
    ASelectTool()
    {
        SetCommandID(kSelectToolCommand);
        // Its picture on palettes and menus is the design core's bitmap of the same number.
        SetIconID(kSelectToolCommand);
        setRegular(1);
        setDirtySelection(1);
    }
    const AString& getClassName() const override { return s_name; }

    int onButtonDown(unsigned flags, const AFPoint& point) override
    {
        ADocView* view = ADocView::GetActiveView();
        ASelection* selection = view ? view->getSelection() : nullptr;
        if (!selection)
            return 0;
        if (hitTest(flags, point, getSelectDistance()) == 0) {
            // The object under the point becomes the selection; nothing there, nothing dragged.
            const ADrawInfo* info = view->getDrawInfo();
            const unsigned mode = info && info->getDrawMode() == ADrawInfo::kModeNormal ? 0x83 : 0x82;
            AFRect changed;
            if (selection->getCount() > 0)
                selection->getBoundingBox(&changed);
            selection->resetSelection(0);
            selection->selectObject(point, mode, 0, getSelectDistance(), nullptr, 1);
            AFRect now;
            if (selection->getCount() > 0 && selection->getBoundingBox(&now))
                changed.unionRect(now);
            notifySelectionChange();
            if (!changed.isEmpty())
                redrawView(1, &changed);
            if (selection->getCount() == 0)
                return 0;
        }
        return ARubberTool::onButtonDown(flags, point);
    }

    static ARoot* create() { return new ASelectTool(); }
};
const AString ASelectTool::s_name("ASelectTool");

class ARectangleTool : public ACreateTool
{
  public:
    static const AString s_name;
    ARectangleTool() : ACreateTool(kSelectToolCommand, kCrossCursor)
    {
        SetCommandID(kRectangleToolCommand);
        SetIconID(kSelectToolCommand);
        setRegular(1);
        setDirtySelection(1);
        setCreateObj(1);
        // The rectangle is part of the drawing while it is drawn: the feedback redraws its area.
        setDrawDirect(1);
    }
    const AString& getClassName() const override { return s_name; }
    ATool* createEditTool() override { return new ASelectTool(); }

    int onButtonDown(unsigned, const AFPoint& point) override
    {
        m_start = point;
        m_made = nullptr;
        m_area = AFRect();
        m_LastDelta = AFPoint(0, 0);
        preChangeObject(0, nullptr);
        return 1;
    }
    int onMouseMove(unsigned, const AFPoint& point) override
    {
        ADocView* view = ADocView::GetActiveView();
        ADatabase* db = view ? view->getCurDatabase() : nullptr;
        ALayer* layer = db ? db->getCurrentLayer() : nullptr;
        if (!layer)
            return 0;
        const AFRect r(std::min(m_start.x, point.x), std::min(m_start.y, point.y),
                       std::max(m_start.x, point.x), std::max(m_start.y, point.y));
        if (!m_made) {
            ADocument* doc = view->getDocument();
            auto* path = new APath(doc ? doc->getCurrentPen() : nullptr,
                                   doc ? doc->getCurrentBrush() : nullptr, AFPoint(r.left, r.top));
            shape(path, r);
            // Inserted inside the open change: the undo step takes it out again.
            if (!layer->onInsertChild(path, nullptr, 0, 1)) {
                delete path;
                return 0;
            }
            m_made = path;
            if (ASelection* selection = view->getSelection()) {
                selection->resetSelection(0);
                selection->addSelection(path, 0, 1);
            }
        } else {
            shape(m_made, r);
        }
        m_LastDelta = AFPoint(point.x - m_start.x, point.y - m_start.y);
        return 1;
    }
    int onButtonUp(unsigned flags, const AFPoint&) override
    {
        if ((flags & 0x8) && m_made)
            postChangeObject(kCreateName, eRepeatNever);
        else
            postChangeObject(nullptr, eTransAbort, eRepeatNever);
        m_made = nullptr;
        notifySelectionChange();
        return 1;
    }
    int onToolAbort() override
    {
        m_made = nullptr;
        return ACreateTool::onToolAbort();
    }
    // The rubber rectangle's area now and at the last update.
    AFRect getDrawDirectArea() override
    {
        AFRect now;
        if (m_made)
            m_made->getFrameExtent(&now);
        AFRect area = m_area;
        area.unionRect(now);
        m_area = now;
        m_NewRegion.unionRect(area);
        return area;
    }

    static ARoot* create() { return new ARectangleTool(); }

  private:
    // Gives the path the outline of r (an edit of a figure made inside the open change: the
    // change's undo removes the figure whole).
    static void shape(APath* path, const AFRect& r)
    {
        while (path->getSegmentCount() > 0)
            path->truncate();
        path->setStartPoint(AFPoint(r.left, r.top));
        path->appendLine({r.right, r.top});
        path->appendLine({r.right, r.bottom});
        path->appendLine({r.left, r.bottom});
        path->appendLine({r.left, r.top});
        path->updateBoundingBox();
    }

    AFPoint m_start;
    APath* m_made = nullptr;
    AFRect m_area;
};
const AString ARectangleTool::s_name("ARectangleTool");

APlugInClassEntry s_table[] = {
    {2, "ASelectTool", nullptr, kClassDefaultTool, &ASelectTool::create, nullptr, nullptr},
    {2, "ARectangleTool", "ASelectTool", 0, &ARectangleTool::create, nullptr, nullptr},
    {0, nullptr, nullptr, 0, nullptr, nullptr, nullptr},
};

} // namespace

extern "C" __attribute__((visibility("default"))) APlugInClassEntry* APlugInExportGetList()
{
    return s_table;
}
