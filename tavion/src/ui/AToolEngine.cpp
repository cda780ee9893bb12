/*
 * Keeps the registered tools and decides which one receives input. Tools are listed for ownership
 * and mapped by command identifier and class name, and commands and tool notices end up in
 * switchToNewTool, which starts, suspends, resumes or ends the tools involved. At most two are in
 * play: m_current, and m_previous, which a stackable tool interrupted. Each step runs the tool's
 * own onFW entry between two broadcasts, and the state the tool is left in decides what happens
 * next. initialize has to run before tools can be found, and cleanup has to run before
 * destruction, because the destructor deletes no tool.
 */
#include "tavion/ui/AToolEngine.h"

#include "tavion/app/AApplication.h"
#include "tavion/app/AConfig.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/APreferenceManager.h"
#include "tavion/figures/ADeviceMgr.h"
#include "tavion/figures/AViewServices.h"
#include "tavion/model/ABroadcastProtocol.h"
#include "tavion/ui/ACmdUI.h"
#include "tavion/ui/ATool.h"

AToolEngine::AToolEngine() = default;

AToolEngine::~AToolEngine()
{
    installViewEntries(false);
    m_dragMap.RemoveAll();
    m_nameMap.RemoveAll();
    m_commandMap.RemoveAll();
    m_tools.RemoveAll();
}

int AToolEngine::initialize()
{
    AApplication* app = AApplication::getApp();
    AConfig* config = app ? app->getConfig() : nullptr;
    // Tools listed before this call are skipped below, so a tool added earlier is not read or
    // mapped a second time.
    const int first = m_tools.GetSize();
    if (config) {
        // The engine takes over the created instances: tools go into the list, and anything that
        // is not an ATool is deleted here.
        for (ARoot* instance : config->createToolInstances()) {
            if (auto* tool = dynamic_cast<ATool*>(instance))
                m_tools.Add(tool);
            else
                delete instance;
        }
    }
    for (int i = first; i < m_tools.GetSize(); ++i) {
        auto* tool = static_cast<ATool*>(m_tools.GetAt(i));
        if (tool->isPersistent())
            APreferenceManager::readPrefs(tool);
        mapTool(tool, tool->GetCommandID());
    }
    // Comes after the mapping loop because the callback looks tools up by class name; run earlier,
    // it would not find the new ones.
    if (config)
        config->getDragHandlerTable([this](const char* name) -> void* { return getToolByName(name); },
                                    m_dragMap);
    installViewEntries(true);
    return 1;
}

void AToolEngine::cleanup()
{
    // A last notice while the tools still live: the readouts give back their pages and end the
    // tools they host, and reach no tool afterwards.
    if (m_tools.GetSize() > 0)
        if (AApplication* app = AApplication::getApp())
            app->broadcastMessage(kChannelToolChange, kToolsCleanup, 0);
    // Preferences are written just before each delete, while the tool still exists. The check of
    // s_pSelf skips the writing when the preference manager is not there.
    for (int i = 0; i < m_tools.GetSize(); ++i) {
        auto* tool = static_cast<ATool*>(m_tools.GetAt(i));
        if (tool->isPersistent() && APreferenceManager::s_pSelf)
            APreferenceManager::writePrefs(tool);
        delete tool;
    }
    m_tools.RemoveAll();
    // Nothing may reach a deleted tool through the engine afterwards.
    m_commandMap.RemoveAll();
    m_nameMap.RemoveAll();
    m_dragMap.RemoveAll();
    // These pointers would otherwise refer to deleted tools, and getActiveTool reads the state
    // through m_current.
    m_current = m_previous = m_lastEnded = nullptr;
    installViewEntries(false);
}

void AToolEngine::installViewEntries(bool on)
{
    AViewServices& services = AViewServices::get();
    if (on) {
        // The callbacks capture nothing and get the tool as an argument, so they hold no pointer
        // to this engine. A null tool draws nothing.
        services.drawToolBackground = [](ATool* tool, ADevice* background, ADevice* buffer, AFRect* area) {
            return tool ? tool->onFWDrawBackGround(background, buffer, area) : 0;
        };
        services.drawToolHandles = [](ATool* tool, ADevice* device) {
            if (tool)
                tool->onFWDrawHandles(device);
        };
        // Remembers that this engine installed the entries; the removal branch does nothing
        // without it, so cleanup and the destructor can both ask for removal.
        m_viewEntries = true;
    } else if (m_viewEntries) {
        services.drawToolBackground = nullptr;
        services.drawToolHandles = nullptr;
        m_viewEntries = false;
    }
}

unsigned short AToolEngine::getNewCommandID()
{
    const uint16_t start = m_nextCommandId;
    // The search wraps around in 16 bits: from 0xC000 it runs up to 0xFFFF, goes on at 0 and stops
    // before 0xBFFF. For a start of 0 the cast makes the stop 0xFFFF.
    const uint16_t stop = static_cast<uint16_t>(start - 1);
    for (uint16_t id = start; id != stop; ++id) {
        void* tool = nullptr;
        // An identifier mapped to a null tool counts as free.
        if (!m_commandMap.Lookup(id, tool) || !tool) {
            m_nextCommandId = static_cast<uint16_t>(start + 1);
            return id;
        }
    }
    return 0;
}

// A tool can hold several command identifiers, as each call adds one, but a class name leads to a
// single tool: the one mapped last.
void AToolEngine::mapTool(ATool* tool, unsigned short id)
{
    m_commandMap.SetAt(id, tool);
    m_nameMap.SetAt(tool->getClassName(), tool);
}

void AToolEngine::addToolMapping(ATool* tool, unsigned short id, int addToList)
{
    if (!tool)
        return;
    // cleanup deletes each list entry, so a tool listed twice would be deleted twice. Without
    // addToList the tool is mapped but not owned, and the caller must keep it alive while it can
    // be found.
    if (addToList) {
        bool listed = false;
        for (int i = 0; i < m_tools.GetSize() && !listed; ++i)
            listed = m_tools.GetAt(i) == tool;
        if (!listed)
            m_tools.Add(tool);
    }
    mapTool(tool, id);
}

void AToolEngine::addTool(ATool* tool)
{
    if (tool)
        addToolMapping(tool, tool->GetCommandID(), 1);
}

// ---------------------------------------------------------------- look-ups

ATool* AToolEngine::getToolByName(const char* name) const
{
    void* tool = nullptr;
    return name && m_nameMap.Lookup(name, tool) ? static_cast<ATool*>(tool) : nullptr;
}

ATool* AToolEngine::getDragHandler(unsigned key) const
{
    // The map is keyed by pointers, so the number is widened to pointer size before it is turned
    // into a key.
    void* tool = nullptr;
    return m_dragMap.Lookup(reinterpret_cast<void*>(static_cast<uintptr_t>(key)), tool)
               ? static_cast<ATool*>(tool)
               : nullptr;
}

ATool* AToolEngine::getToolByIndex(int index) const
{
    if (index < 0 || index >= m_tools.GetSize())
        return nullptr;
    return static_cast<ATool*>(m_tools.GetAt(index));
}

// ---------------------------------------------------------------- starting and ending

void AToolEngine::notifyChange(unsigned code, ATool* tool)
{
    if (AApplication* app = AApplication::getApp())
        app->broadcastMessage(kChannelToolChange, code, reinterpret_cast<long>(tool));
}

// Starts a tool and deals with one that wants to end at once. kToolStarted is sent only if the
// tool is still active after its handler; a tool left in eEnding is ended here, so the caller
// finds it inactive.
void AToolEngine::startTool(ATool* tool, const AFPoint* point, void* data)
{
    notifyChange(kToolWillStart, tool);
    // If only data is given, the tool still gets the form with a point, filled with a default
    // AFPoint.
    if (!point && !data)
        tool->onFWToolStart();
    else
        tool->onFWToolStart(point ? *point : AFPoint(), data);
    if (tool->getState() == ATool::eActive)
        notifyChange(kToolStarted, tool);
    if (tool->getState() == ATool::eEnding)
        endTool(tool);
}

void AToolEngine::endTool(ATool* tool)
{
    notifyChange(kToolWillEnd, tool);
    tool->onFWToolEnd();
    // Set before kToolEnded goes out, so listeners can already ask getLastTool for the tool that
    // ended.
    m_lastEnded = tool;
    notifyChange(kToolEnded, tool);
}

void AToolEngine::suspendTool(ATool* tool)
{
    notifyChange(kToolWillSuspend, tool);
    tool->onFWToolSuspend();
    notifyChange(kToolSuspended, tool);
}

void AToolEngine::resumeTool(ATool* tool)
{
    notifyChange(kToolWillResume, tool);
    tool->onFWToolResume();
    notifyChange(kToolResumed, tool);
}

void AToolEngine::retire(ATool* tool)
{
    if (!tool)
        return;
    // A suspended tool is resumed first, so its end handler runs from the active state. The state
    // is read again afterwards, because the tool may have ended itself while resuming.
    if (tool->getState() == ATool::eSuspended)
        resumeTool(tool);
    if (tool->getState() == ATool::eActive)
        endTool(tool);
}

// Makes a tool current and settles what happens to the ones in play. A stackable tool keeps the
// interrupted tool in m_previous, while any other tool replaces both. The requested tool may not
// stay current: if it ends while starting, the remembered tool is taken back.
void AToolEngine::switchToNewTool(ATool* tool, const AFPoint* point, void* data)
{
    if (!tool || tool == m_current)
        return;
    // Read before any handler runs, because m_HandleRect is shared by the tools and may change
    // during the switch.
    const AFRect oldRect = ATool::m_HandleRect;
    if (!m_current) {
        m_current = tool;
        startTool(tool, point, data);
    } else if (m_previous) {
        retire(m_current);
        // Going back to the remembered tool: it is resumed if it was suspended, or started afresh
        // if it had been ended.
        if (tool == m_previous) {
            m_previous = nullptr;
            m_current = tool;
            if (tool->getState() == ATool::eSuspended)
                resumeTool(tool);
            else if (tool->getState() != ATool::eActive)
                startTool(tool, nullptr, nullptr);
        } else if (tool->isStackable()) {
            // One stackable tool replaces another. m_previous stays as it is, so the interrupted
            // tool is still the one to return to.
            m_current = tool;
            startTool(tool, point, data);
        } else {
            // The remembered tool becomes current while it is retired, so listeners that ask for
            // the current tool during its end get that tool.
            m_current = m_previous;
            m_previous = nullptr;
            retire(m_current);
            m_current = tool;
            startTool(tool, point, data);
        }
    } else if (tool->isStackable()) {
        ATool* old = m_current;
        // A stackable tool is ended rather than suspended when another one interrupts it, yet it
        // is still remembered. A later return finds it inactive and starts it again.
        if (old->getState() == ATool::eActive) {
            if (old->isStackable())
                endTool(old);
            else
                suspendTool(old);
        }
        m_previous = old;
        m_current = tool;
        startTool(tool, point, data);
    } else {
        retire(m_current);
        m_current = tool;
        startTool(tool, point, data);
    }
    // The new tool ended itself while starting: the remembered tool comes back.
    if (m_current && m_current->getState() == ATool::eInactive) {
        m_current = m_previous;
        m_previous = nullptr;
        if (m_current && m_current->getState() == ATool::eSuspended)
            resumeTool(m_current);
    }
    // Repaint the handles of the old and the new tool.
    AFRect area = oldRect;
    const AFRect newRect = ATool::m_HandleRect;
    if (area.isEmpty())
        area = newRect;
    else if (!newRect.isEmpty())
        area.unionRect(newRect);
    ADocView* view = ADocView::GetActiveView();
    // If the requested tool is no longer current, its handles are not drawn.
    if (!view || m_current != tool)
        return;
    if (!area.isEmpty()) {
        VXGetDeviceMgr()->copyRegion(view, nullptr, &area);
    } else {
        // Neither tool left a handle rectangle to copy, so the new tool draws its handles
        // directly; the device is given back afterwards.
        ADevice* device = view->getDrawDevice();
        tool->onFWDrawHandles(device);
        view->releaseDrawDevice(device);
    }
}

void AToolEngine::activateCurTool()
{
    if (!m_current) {
        switchToDefaultTool();
        return;
    }
    if (m_current->getState() == ATool::eSuspended)
        resumeTool(m_current);
    else if (m_current->getState() != ATool::eActive)
        startTool(m_current, nullptr, nullptr);
}

// With suspendOnly the tool stays current and activateCurTool can resume it. Otherwise the current
// tool and then the remembered one are retired, and both pointers end up null.
void AToolEngine::deactivateCurTool(int suspendOnly)
{
    if (suspendOnly) {
        if (m_current && m_current->getState() == ATool::eActive)
            suspendTool(m_current);
        return;
    }
    ATool* current = m_current;
    // Cleared before the tool is retired, so the engine reports no current tool while its end
    // handler runs.
    m_current = nullptr;
    retire(current);
    if (m_previous) {
        m_current = m_previous;
        ATool* previous = m_current;
        retire(previous);
        m_current = nullptr;
        m_previous = nullptr;
    }
}

void AToolEngine::switchToDefaultTool()
{
    AApplication* app = AApplication::getApp();
    const char* name = app && app->getConfig() ? app->getConfig()->getDefaultTool() : nullptr;
    ATool* tool = getToolByName(name);
    if (!tool)
        return;
    // Set before the switch, so the tool can already read it in its start handler.
    tool->SetInvocationID(tool->GetCommandID());
    switchToNewTool(tool, nullptr, nullptr);
}

// ---------------------------------------------------------------- commands

int AToolEngine::onToolNotify(unsigned id, int code, ATool* next)
{
    ATool* tool = getToolByCommandID(id);
    if (!tool)
        return 0;
    if (code != ATool::kToolFinished)
        return 1;
    // A finish notice from a tool that is not in play must not change the current tool, so it is
    // refused with 0.
    if (tool != m_current && tool != m_previous)
        return 0;
    if (tool->isStackable() && m_previous) {
        m_previous->SetInvocationID(static_cast<uint16_t>(id));
        // The target is chosen before the call, which matters because the switch itself may clear
        // m_previous.
        switchToNewTool(next ? next : m_previous, nullptr, nullptr);
    } else if (next) {
        switchToNewTool(next, nullptr, nullptr);
    } else {
        switchToDefaultTool();
    }
    return 1;
}

int AToolEngine::onToolUpdateCmdUI(unsigned id, ACmdUI* ui, const AFPoint* point)
{
    // Without a point the current tool is asked first, whatever its state. The tool mapped to the
    // identifier follows only if that one answers 0.
    if (!point && m_current && m_current->onUpdateCmdUI(ui))
        return 1;
    ATool* tool = getToolByCommandID(id);
    if (!tool)
        return 0;
    const int answer = point ? tool->onUpdateCmdUI(ui, *point) : tool->onUpdateCmdUI(ui);
    return answer ? 1 : 0;
}

int AToolEngine::onToolCommand(unsigned id)
{
    // The active tool may take the command itself (1).
    ATool* active = getActiveTool();
    const unsigned taken = active && active->onFWLocalCommand(id) ? 1u : 0u;
    // Else an unknown identifier (0) and the current tool's own (1) switch nothing. Commands of
    // every kind come in any mix, so the three outcomes are told apart by one comparison rather
    // than a test each: a null tool is compared with null, any other with the current tool.
    ATool* tool = getToolByCommandID(id);
    const auto found = reinterpret_cast<uintptr_t>(tool);
    // The mask is all ones for a mapped tool and 0 for a null one. For a null tool the comparison
    // is therefore 0 == 0 and idle is 1; for a mapped tool it is a plain comparison with
    // m_current.
    const uintptr_t mapped = uintptr_t{0} - static_cast<uintptr_t>(found != 0);
    const unsigned idle = found == (reinterpret_cast<uintptr_t>(m_current) & mapped) ? 1u : 0u;
    if ((taken | idle) != 0)
        return static_cast<int>(taken | static_cast<unsigned>(found != 0));
    // Reached only with a tool that is neither null nor current, since both cases set idle and
    // return above.
    tool->SetInvocationID(static_cast<uint16_t>(id));
    switchToNewTool(tool, nullptr, nullptr);
    return 1;
}

int AToolEngine::onToolCommand(ATool* tool, const AFPoint* point, void* data)
{
    if (!tool)
        return 0;
    // With a point neither shortcut applies. A tool that is already current then only gets its
    // invocation identifier set, because switchToNewTool returns at once for it.
    if (!point) {
        if (ATool* active = getActiveTool())
            if (active->onFWLocalCommand(tool->GetCommandID()))
                return 1;
        if (tool == m_current)
            return 1;
    }
    tool->SetInvocationID(tool->GetCommandID());
    switchToNewTool(tool, point, data);
    return 1;
}
