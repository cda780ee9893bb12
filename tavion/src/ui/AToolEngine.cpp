#include "tavion/ui/AToolEngine.h"

#include "tavion/app/AApplication.h"
#include "tavion/app/AConfig.h"
#include "tavion/model/ABroadcastProtocol.h"
#include "tavion/ui/ATool.h"

AToolEngine::AToolEngine() = default;

AToolEngine::~AToolEngine()
{
    cleanup();
}

void AToolEngine::initialize()
{
    AApplication* app = AApplication::getApp();
    if (!app || !app->getConfig())
        return;
    for (ARoot* instance : app->getConfig()->createToolInstances()) {
        if (auto* tool = dynamic_cast<ATool*>(instance))
            addTool(tool);
        else
            delete instance;
    }
}

void AToolEngine::cleanup()
{
    if (m_current && m_current->getState() == ATool::eActive)
        m_current->onFWToolEnd();
    m_current = m_previous = m_lastEnded = nullptr;
    m_byCommand.clear();
    m_byName.clear();
    m_tools.clear();
}

void AToolEngine::addTool(ATool* tool)
{
    if (!tool)
        return;
    m_tools.emplace_back(tool);
    if (tool->GetCommandID())
        m_byCommand.emplace(tool->GetCommandID(), tool);
    m_byName.emplace(tool->getClassName().str(), tool);
}

ATool* AToolEngine::getActiveTool() const
{
    return m_current && m_current->getState() == ATool::eActive ? m_current : nullptr;
}

ATool* AToolEngine::getToolByName(const char* name) const
{
    if (!name)
        return nullptr;
    auto it = m_byName.find(name);
    return it == m_byName.end() ? nullptr : it->second;
}

ATool* AToolEngine::getToolByCommandID(unsigned id) const
{
    auto it = m_byCommand.find(id);
    return it == m_byCommand.end() ? nullptr : it->second;
}

void AToolEngine::announce(unsigned code, ATool* tool)
{
    if (AApplication* app = AApplication::getApp())
        app->broadcastMessage(kChannelToolChange, code, reinterpret_cast<long>(tool));
}

void AToolEngine::switchToNewTool(ATool* tool, const AFPoint* point, void* data)
{
    if (m_current && m_current != tool) {
        announce(kToolWillEnd, m_current);
        m_current->onFWToolEnd();
        m_current->setState(ATool::eInactive);
        announce(kToolEnded, m_current);
        m_lastEnded = m_current;
    }
    m_current = tool;
    announce(kToolWillStart, tool);
    tool->onFWToolStart(point, data);
    if (tool->getState() == ATool::eActive)
        announce(kToolStarted, tool);
}

int AToolEngine::onToolCommand(unsigned id)
{
    if (ATool* active = getActiveTool())
        if (active->onFWLocalCommand(id))
            return 1;
    ATool* tool = getToolByCommandID(id);
    if (!tool)
        return 0;
    if (tool == m_current)
        return 1;
    tool->SetInvocationID(static_cast<uint16_t>(id));
    switchToNewTool(tool, nullptr, nullptr);
    return 1;
}

int AToolEngine::onToolCommand(ATool* tool, const AFPoint* point, void* data)
{
    if (!tool)
        return 0;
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
