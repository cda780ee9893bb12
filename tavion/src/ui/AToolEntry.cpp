// The framework entry points of a tool (onFW*): the bookkeeping around each handler (state,
// timer, channel 1, cursor, the last mouse event) inside one guard that catches every failure,
// and the recovery that rolls the open change back, ends the tool and offers an emergency save.
#include "framework/CWinApp.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/ADragInfo.h"
#include "tavion/model/ABroadcastProtocol.h"
#include "tavion/model/ASelection.h"
#include "tavion/ui/ATool.h"
#include "vxutil/AException.h"
#include "vxutil/AStringTable.h"

#include <cmath>
#include <new>

// Shared by all tools, so while one recovers, a failure in another does not start a second
// recovery.
bool ATool::s_recovering = false;

namespace
{

// Both numbers must match entries of the string table in AToolChange.cpp, which holds the message
// texts.
constexpr unsigned kUnknownFailure = 11496;
constexpr unsigned kNoMemory = 11907;

} // namespace

// One guard for every entry point: memory failures and any other failure go to their recovery,
// a user cancel ends the tool quietly, and nothing escapes, not even a failure of the recovery.
template <class Steps> int ATool::guarded(Steps&& steps)
{
    // Every failure path returns 0, so a caller cannot tell a failed handler from one that
    // answered 0. The specific types have to come before the catch-all, or a user cancel would end
    // in an error message.
    try {
        return steps();
    } catch (const AUserException&) {
        // The user cancelled something the tool started (a load, an import): the open change is
        // rolled back and the tool ends, without a message or an emergency save.
        try {
            // The change is rolled back before the tool ends. m_ending keeps a tool that is
            // cancelled inside its own end from asking for that end again.
            if (m_nPreChangeLevel != 0)
                abortChangeObject();
            if (!m_ending)
                notifyEnd(nullptr);
        } catch (...) {
        }
        return 0;
    } catch (const AMemoryException&) {
        try {
            return caughtMemoryException();
        } catch (...) {
            return 0;
        }
    } catch (const std::bad_alloc&) {
        // A failed standard allocation gets the same recovery as AMemoryException.
        try {
            return caughtMemoryException();
        } catch (...) {
            return 0;
        }
    } catch (...) {
        try {
            return caughtUnknownException();
        } catch (...) {
            return 0;
        }
    }
}

int ATool::runGuarded(const std::function<int()>& steps)
{
    // An empty function answers 0 here; calling it would throw std::bad_function_call and start a
    // needless recovery.
    return guarded([&] { return steps ? steps() : 0; });
}

int ATool::caughtUnknownException()
{
    return recover(kUnknownFailure);
}

int ATool::caughtMemoryException()
{
    return recover(kNoMemory);
}

int ATool::recover(unsigned messageId)
{
    // A failure inside the recovery (or in a handler it runs) is not recovered again.
    if (s_recovering)
        return 0;
    // The destructor clears the flag even when an exception leaves the recovery, so later failures
    // can still be recovered.
    struct Flag {
        Flag() { s_recovering = true; }
        ~Flag() { s_recovering = false; }
    } running;
    // The box runs its own message loop, so tool handlers may be entered while it is open. With
    // the flag already set, a failure in one of them just returns 0.
    AfxMessageBox(AStringTable::getString(messageId).c_str(), MB_OK);
    // Whatever the box answers, the change is rolled back and the tool ends.
    if (m_nPreChangeLevel != 0)
        abortChangeObject();
    if (ADocView* view = ADocView::GetActiveView())
        if (ASelection* selection = view->getSelection())
            selection->resetSelection(1);
    // A tool that failed while ending finishes its own bookkeeping; the engine is not asked to
    // end it again.
    if (!m_ending)
        notifyEnd(nullptr);
    // Saved last, after the rollback, so that the unfinished change is no longer open when the
    // save runs.
    if (AApplication* app = AApplication::getApp())
        app->doEmergencySave();
    return 0;
}

void ATool::joinSelectionChannel(bool on)
{
    AApplication* app = AApplication::getApp();
    if (!app)
        return;
    // Detached first even when joining, so a tool that is started twice without an end is not
    // attached twice.
    app->detachListener(kChannelSelection, this);
    if (on)
        app->attachListener(kChannelSelection, this);
}

AFRect ATool::onFWDrawHandles(ADevice* device)
{
    // Stays a default rectangle when the tool has no handles or the drawing fails. In both cases
    // m_HandleRect keeps its former value.
    AFRect out;
    guarded([&] {
        if (!(getFlags() & eHasHandles))
            return 0;
        out = drawHandles(device);
        m_HandleRect = out;
        return 1;
    });
    return out;
}

int ATool::onFWToolStart()
{
    return guarded([&] {
        // Set before the handler, so the handler runs as an active tool and a state it sets
        // itself, such as ending, is not overwritten.
        m_state = eActive;
        joinSelectionChannel(true);
        // Sampled before the handler runs, so a view that appears during the start does not
        // trigger a cursor update.
        const bool hadView = ADocView::GetActiveView() != nullptr;
        const int result = onToolStart();
        if (hadView && m_state == eActive)
            updateCursor(m_LastMouseState, m_LastMouseLoc);
        return result;
    });
}

int ATool::onFWToolStart(const AFPoint& point, void* data)
{
    return guarded([&] {
        m_state = eActive;
        joinSelectionChannel(true);
        const bool hadView = ADocView::GetActiveView() != nullptr;
        const int result = onToolStart(point, data);
        // The cursor follows the last mouse event, not the point passed in, which goes to the
        // handler alone.
        if (hadView && m_state == eActive)
            updateCursor(m_LastMouseState, m_LastMouseLoc);
        return result;
    });
}

// Ends the tool so that its state is settled even when the handler fails. The Finish object is
// destroyed after the guard has returned, and so after any recovery as well.
int ATool::onFWToolEnd()
{
    // The bookkeeping is finished whatever the handler does: timer killed, state 2, channel 1 left.
    struct Finish {
        ATool* tool;
        bool wasEnding;
        ~Finish()
        {
            // An exception leaving a destructor could terminate the program, so a failure to stop
            // the timer is swallowed here. The timer is stopped again because the handler may have
            // set a new one.
            try {
                tool->killTimer(0);
            } catch (...) {
            }
            tool->m_state = eInactive;
            tool->joinSelectionChannel(false);
            // Restores the value from before this call. If the end is entered a second time from
            // within itself, the inner call puts back true and the outer one still counts as
            // ending.
            tool->m_ending = wasEnding;
        }
    } finish{this, m_ending};
    m_ending = true;
    return guarded([&] {
        if (m_nPreChangeLevel != 0) {
            // Reduces nested brackets to one before the abort: a level of 3 becomes 1, and
            // abortChangeObject brings it to 0.
            m_nPreChangeLevel = 1;
            abortChangeObject();
        }
        killTimer(0);
        return onToolEnd();
    });
}

// The tool stays on the selection channel while suspended; onFWSelectionChange ignores the notices
// until it is active again.
int ATool::onFWToolSuspend()
{
    return guarded([&] {
        m_state = eSuspended;
        killTimer(1);
        return onToolSuspend();
    });
}

int ATool::onFWToolResume()
{
    return guarded([&] {
        m_state = eActive;
        // m_timerInterval has to survive the suspension, because a zero interval means that no
        // timer is restarted.
        if (m_timerInterval)
            setTimer(m_timerInterval);
        const int result = onToolResume();
        // The handler may have ended the tool, in which case neither the cursor nor the readouts
        // are updated for it.
        if (m_state == eActive) {
            updateCursor(m_LastMouseState, m_LastMouseLoc);
            if (AApplication* app = AApplication::getApp())
                app->broadcastMessage(kChannelReadouts, kReadoutRefreshPage, 0);
        }
        return result;
    });
}

int ATool::onFWToolAbort()
{
    return guarded([&] {
        const int result = onToolAbort();
        if (result && m_state == eActive)
            updateCursor(m_LastMouseState, m_LastMouseLoc);
        return result;
    });
}

int ATool::onFWSelectionChange()
{
    // A tool that is not active ignores the change without entering the guard.
    if (m_state != eActive)
        return 0;
    return guarded([&] {
        const int result = onSelectionChange();
        if (m_state == eActive) {
            if (result)
                updateCursor(m_LastMouseState, m_LastMouseLoc);
            // Done whatever the handler answered, whereas the cursor is updated only for a
            // non-zero result.
            clearHandles();
        }
        return result;
    });
}

namespace
{
template <class Tool, class Handler>
int mouseEntry(Tool* tool, unsigned flags, const AFPoint& point, Handler&& handler)
{
    // The handler runs before the last mouse event is replaced, so it can still compare the new
    // event with the previous one. If it throws, the old values stay.
    const int result = handler();
    if (tool->getState() == ATool::eActive)
        tool->updateCursor(flags, point);
    // Stored even when the handler ended the tool, because the values are shared and the next tool
    // uses them for its cursor.
    ATool::m_LastMouseLoc = point;
    ATool::m_LastMouseState = flags;
    return result;
}
} // namespace

int ATool::onFWButtonDown(unsigned flags, const AFPoint& point)
{
    return guarded(
        [&] { return mouseEntry(this, flags, point, [&] { return onButtonDown(flags, point); }); });
}

int ATool::onFWButtonDblClk(unsigned flags, const AFPoint& point)
{
    return guarded(
        [&] { return mouseEntry(this, flags, point, [&] { return onButtonDblClk(flags, point); }); });
}

int ATool::onFWButtonTriClk(unsigned flags, const AFPoint& point)
{
    return guarded(
        [&] { return mouseEntry(this, flags, point, [&] { return onButtonTriClk(flags, point); }); });
}

int ATool::onFWButtonUp(unsigned flags, const AFPoint& point)
{
    const int result =
        guarded([&] { return mouseEntry(this, flags, point, [&] { return onButtonUp(flags, point); }); });
    // Reset outside the guard, so the snap state is still there for the handler and is cleared
    // even if the handler fails.
    m_snapped = 0;
    return result;
}

int ATool::onFWMouseMove(unsigned flags, const AFPoint& point)
{
    // Drops moves that repeat the last event. With the last x at 10, a move to 10.000001 at the
    // same y is ignored, but the same move with other flags gets through.
    if (std::fabs(point.x - m_LastMouseLoc.x) < 1e-05 && std::fabs(point.y - m_LastMouseLoc.y) < 1e-05 &&
        flags == m_LastMouseState)
        return 0;
    return guarded([&] { return mouseEntry(this, flags, point, [&] { return onMouseMove(flags, point); }); });
}

int ATool::onFWToolDblClk(unsigned id)
{
    return guarded([&] { return onToolDblClk(id); });
}

int ATool::onFWDragOver(const ADragInfo& info)
{
    return guarded([&] {
        const int result = onDragOver(info);
        // Unlike the mouse entries, this updates the cursor without looking at the tool's state.
        updateCursor(info.getKeyState(), info.getDropPosition());
        m_LastMouseLoc = info.getDropPosition();
        m_LastMouseState = info.getKeyState();
        return result;
    });
}

int ATool::onFWDrop(const ADragInfo& info)
{
    return guarded([&] {
        const int result = onDrop(info);
        updateCursor(info.getKeyState(), info.getDropPosition());
        // The drop counts as the last mouse event, so later cursor updates and the filter in
        // onFWMouseMove start from its position.
        m_LastMouseLoc = info.getDropPosition();
        m_LastMouseState = info.getKeyState();
        return result;
    });
}

int ATool::onFWChar(unsigned flags, unsigned ch)
{
    return guarded([&] {
        // The handler takes the character first and the flags second, the reverse of this entry.
        const int result = onChar(ch, flags);
        if (result && m_state == eActive)
            updateCursor(m_LastMouseState, m_LastMouseLoc);
        return result;
    });
}

int ATool::onFWKey(unsigned flags, KEY_CODE key, int repeat)
{
    return guarded([&] {
        const int result = onKey(flags, key, repeat);
        if (result && m_state == eActive)
            updateCursor(m_LastMouseState, m_LastMouseLoc);
        return result;
    });
}

// A non-zero answer tells the engine that the active tool took the command. A failure gives 0, so
// the engine goes on to the tool mapped to the identifier.
int ATool::onFWLocalCommand(unsigned id)
{
    return guarded([&] {
        const int result = onLocalCommand(id);
        if (result && m_state == eActive)
            updateCursor(m_LastMouseState, m_LastMouseLoc);
        return result;
    });
}

int ATool::onFWTimer()
{
    // A tick that arrives while the tool is not active is answered with 1 and does not reach the
    // handler.
    if (m_state != eActive)
        return 1;
    return guarded([&] {
        const int result = onTimer();
        if (result && m_state == eActive)
            updateCursor(m_LastMouseState, m_LastMouseLoc);
        return result;
    });
}
