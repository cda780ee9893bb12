/*
 * Sends two key presses to the active tool and judges what they did from the selection, the undo
 * history and the page's object count. A listener attached to the application logs tool notices
 * while the run lasts. Ctrl+Right has to leave a new object as the sole selection; Up and the undo
 * follow, and each stage logs that object's box. The keys are judged only at the end, so one that
 * is not taken still leaves a full log.
 */
#include "SampleTools.h"

#include "tavion/app/AApplication.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/model/ABroadcastProtocol.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/AListener.h"
#include "tavion/model/AObject.h"
#include "tavion/model/ASelection.h"
#include "tavion/model/AUndoRedoManager.h"
#include "tavion/ui/ATool.h"
#include "tavion/ui/AToolEngine.h"
#include "vxutil/AObList.h"
#include "vxutil/AStringArray.h"

#include <cstdio>
#include <string>

namespace
{

const char* noticeName(unsigned message)
{
    switch (message) {
    case kToolWillStart:
        return "will start";
    case kToolWillEnd:
        return "will end";
    case kToolWillSuspend:
        return "will suspend";
    case kToolWillResume:
        return "will resume";
    case kToolStarted:
        return "started";
    case kToolEnded:
        return "ended";
    case kToolSuspended:
        return "suspended";
    case kToolResumed:
        return "resumed";
    default:
        return "unknown";
    }
}

// Logs every tool notice of channel 7 with the tool's class name.
class ToolNoticeLog : public AListener
{
  public:
    // The function is copied, so the listener does not depend on the caller's object staying
    // alive.
    explicit ToolNoticeLog(const std::function<void(const std::string&)>& log) : m_log(log) {}
    long listenMessage(unsigned, unsigned message, long param) override
    {
        const auto* tool = reinterpret_cast<const ATool*>(param);
        m_log("tool notice " + std::to_string(message) + " (" + noticeName(message) +
              "): " + (tool ? tool->getClassName().c_str() : "no tool"));
        return 0;
    }

  private:
    std::function<void(const std::string&)> m_log;
};

std::string boxText(AObject* object)
{
    AFRect box;
    // A null object is allowed: the run passes the duplicate here even when there is none.
    if (!object || !object->getBoundingBox(&box))
        return "(no box)";
    char text[96];
    std::snprintf(text, sizeof text, "(%.3f, %.3f)-(%.3f, %.3f)", box.left, box.top, box.right, box.bottom);
    return text;
}

std::string undoNames(AUndoRedoManager* history, int count)
{
    AStringArray names;
    history->getAllUndoString(names, count);
    std::string text;
    // Only names after the first get a comma: Move and Copy come out as "Move", "Copy".
    for (int i = 0; i < names.GetSize(); ++i)
        text += (i ? ", \"" : "\"") + std::string(names.GetAt(i).c_str()) + "\"";
    return text;
}

} // namespace

int vxRunSampleTools(AOSDocument& document, ADocView* view, AToolEngine* engine,
                     const std::function<void(const std::string&)>& log)
{
    AApplication* app = AApplication::getApp();
    ADatabase* page = document.getDatabase(0);
    AUndoRedoManager* history = document.getUndoRedoManager();
    ASelection* selection = view ? view->getSelection() : nullptr;
    if (!app || !engine || !page || !history || !selection) {
        log("tools: no application, tool engine, page, history or selection");
        return 0;
    }
    ToolNoticeLog notices(log);
    app->attachListener(kChannelToolChange, &notices);
    // Detaches on each return below. It is declared after notices and so is destroyed first, which
    // takes the listener off the application while it still exists.
    struct Detach {
        AApplication* app;
        AListener* listener;
        ~Detach() { app->detachListener(kChannelToolChange, listener); }
    } detach{app, &notices};

    log("tools: " + std::to_string(engine->getToolArraySize()) + " tool(s) in the engine");
    if (!engine->getCurTool())
        engine->switchToDefaultTool();
    ATool* tool = engine->getActiveTool();
    if (!tool) {
        log("tools: no active tool (the tool plug-in was not loaded from the Plugins folder)");
        return 0;
    }
    log(std::string("tools: active tool ") + tool->getClassName().c_str());

    AObList objects;
    page->getAllObjects(objects, 0);
    AObject* figure = objects.IsEmpty() ? nullptr : static_cast<AObject*>(objects.GetHead());
    if (!figure) {
        log("tools: the page has no figure to select");
        return 0;
    }
    // The selection must hold this figure alone, because the duplicate is later recognised as the
    // one selected object.
    selection->resetSelection(0);
    selection->addSelection(figure, 0, 0);
    log("tools: selected " + std::string(figure->getClassName().c_str()) + " at " + boxText(figure));

    const int stepsBefore = history->countUndoSteps();
    const int countBefore = static_cast<int>(objects.GetCount());
    const int ctrlRight = tool->onFWKey(0x4, ATool::eKeyRight, 1);
    // Null unless exactly one object is selected; the later lines then log no box and the final
    // test fails. The child is asked for by 1, not 0.
    AObject* copy = selection->getCount() == 1 ? selection->getSelectedChild(1) : nullptr;
    log("tools: Ctrl+Right " + std::string(ctrlRight ? "taken" : "not taken") + ", undo names " +
        undoNames(history, history->countUndoSteps() - stepsBefore) + "; the duplicate at " + boxText(copy));
    const int up = tool->onFWKey(0, ATool::eKeyUp, 1);
    // A null undo string is replaced by an empty one, as null must not be joined to a std::string.
    log("tools: Up " + std::string(up ? "taken" : "not taken") + ", last undo name \"" +
        (history->getUndoString() ? history->getUndoString() : "") + "\"; the duplicate at " + boxText(copy));
    // Read before the undo, so it counts what both keys added.
    const int steps = history->countUndoSteps() - stepsBefore;
    history->performUndo();
    log("tools: undone once: the duplicate at " + boxText(copy) + ", next undo name \"" +
        (history->getUndoString() ? history->getUndoString() : "") + "\"");

    AObList after;
    page->getAllObjects(after, 0);
    log("tools: " + std::to_string(after.GetCount()) + " objects on the page (" +
        std::to_string(countBefore) + " before), " + std::to_string(steps) + " undo steps made");
    // The undo may take back the last nudge but not the duplicate: a page that had 5 objects must
    // now hold 6. The test against figure rules out a key that only moved the original, and the
    // two keys must have made three steps together.
    return ctrlRight && up && steps == 3 && copy && copy != figure &&
                   static_cast<int>(after.GetCount()) == countBefore + 1
               ? 1
               : 0;
}
