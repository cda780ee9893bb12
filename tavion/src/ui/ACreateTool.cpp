// The creation tool base: the edit tool found or made at the first start, presses that the edit
// tool hits forwarded to it up to the release, and rubber-band creation otherwise. Every entry
// point runs inside the tools' failure guard, so a failure of the edit tool's handlers or of
// making the edit tool never reaches the view.
#include "tavion/ui/ACreateTool.h"

#include "framework/CWinApp.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/ADocView.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/ASelection.h"
#include "tavion/ui/AToolEngine.h"
#include "ui/AMessageBox.h"
#include "vxutil/AArchive.h"
#include "vxutil/AStringTable.h"

VX_IMPLEMENT_CLASSNAME(ACreateTool)

namespace
{

const AStringTable s_createStrings("Tavion.create", {{ACreateTool::kLayerNotEditable,
                                                      "Current layer is either lock or not visible."}});

AToolEngine* toolEngine()
{
    AApplication* app = AApplication::getApp();
    return app ? app->getToolEngine() : nullptr;
}

} // namespace

ACreateTool::ACreateTool(unsigned editToolID, unsigned cursorID)
    : m_editToolID(editToolID), m_cursorID(cursorID)
{
}

int ACreateTool::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    ar.Tag(0);
    const int ok = ATool::vextoSerialize(ar);
    ar.TagEnd();
    return ok ? 1 : 0;
}

int ACreateTool::onFWToolStart()
{
    bool found = false;
    runGuarded([&] {
        AToolEngine* engine = toolEngine();
        if (!m_editTool && engine) {
            m_editTool = engine->getToolByCommandID(m_editToolID);
            if (!m_editTool) {
                if (ATool* made = createEditTool()) {
                    // The engine owns the edit tool from here on.
                    engine->addToolMapping(made, made->GetCommandID(), 1);
                    m_editTool = engine->getToolByCommandID(m_editToolID);
                }
            }
        }
        found = true;
        return 1;
    });
    // A failure while finding the edit tool has ended this tool: it is not started.
    if (!found)
        return 0;
    return ATool::onFWToolStart();
}

int ACreateTool::onFWButtonDown(unsigned flags, const AFPoint& point)
{
    return runGuarded([&] {
        ADocView* view = ADocView::GetActiveView();
        if (!view)
            return 0;
        ADatabase* db = view->getCurDatabase();
        ALayer* layer = db ? db->getCurrentLayer() : nullptr;
        if (!layer || !layer->IsLayerEditable()) {
            AfxMessageBox(AStringTable::getString(kLayerNotEditable).c_str(),
                          MB_OK | MB_TASKMODAL | MB_SETFOREGROUND);
            return 0;
        }
        m_editing = m_editTool && m_editTool->hitTest(flags, point, getSelectDistance()) ? 1 : 0;
        int result = 0;
        if (m_nPreChangeLevel != 0) {
            onToolAbort();
        } else if (m_editing) {
            m_editTool->onToolStart();
            result = m_editTool->onFWButtonDown(flags, point);
        } else if (isCreateObj()) {
            result = ARubberTool::onFWButtonDown(flags, point);
        } else {
            notifyEnd(nullptr);
        }
        m_LastMouseLoc = point;
        m_LastMouseState = flags;
        return result;
    });
}

int ACreateTool::onFWMouseMove(unsigned flags, const AFPoint& point)
{
    return runGuarded([&] {
        const int result = m_editing && m_editTool ? m_editTool->onFWMouseMove(flags, point)
                                                   : ARubberTool::onFWMouseMove(flags, point);
        m_LastMouseLoc = point;
        m_LastMouseState = flags;
        return result;
    });
}

int ACreateTool::onFWButtonUp(unsigned flags, const AFPoint& point)
{
    return runGuarded([&] {
        int result = 0;
        if (m_editing && m_editTool) {
            // The sequence ends with the edit tool's end, whatever its release does.
            struct EndEdit {
                ACreateTool* self;
                ~EndEdit()
                {
                    self->m_editing = 0;
                    try {
                        self->m_editTool->onToolEnd();
                    } catch (...) {
                    }
                }
            } endEdit{this};
            result = m_editTool->onFWButtonUp(flags, point);
        } else {
            result = ARubberTool::onFWButtonUp(flags, point);
        }
        m_LastMouseLoc = point;
        m_LastMouseState = flags;
        return result;
    });
}

int ACreateTool::onFWToolAbort()
{
    return runGuarded([&] {
        if (m_editing && m_editTool && m_editTool->onFWToolAbort()) {
            m_editTool->onToolEnd();
            clearHandles();
            m_editing = 0;
            return 1;
        }
        m_editing = 0;
        if (ARubberTool::onFWToolAbort())
            clearHandles();
        else if (ADocView* view = ADocView::GetActiveView())
            if (ASelection* selection = view->getSelection())
                selection->resetSelection(1);
        return 1;
    });
}

unsigned short ACreateTool::getCursorID(unsigned flags, const AFPoint& point)
{
    if (m_editing && m_editTool)
        return m_editTool->getCursorID(flags, point);
    if (!m_IsActive && m_editTool && m_editTool->hitTest(flags, point, getSelectDistance()))
        return m_editTool->getCursorID(flags, point);
    AFPoint snapped;
    if (getSnapPoint(point, snapped, 7, 0))
        return kSnapCursor;
    if (m_IsActive)
        return 0;
    return static_cast<unsigned short>(m_cursorID);
}

AFRect ACreateTool::onFWDrawHandles(ADevice* device)
{
    AFRect out;
    runGuarded([&] {
        if (!m_IsActive && m_editTool && m_editTool->hasHandles()) {
            out = m_editTool->drawHandles(device);
            m_HandleRect = out;
        }
        return 1;
    });
    return out;
}
