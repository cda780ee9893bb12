// The tool engine: one instance of every registered tool, found by command identifier, by class
// name and by drag-handler key, and the tools in play: the current tool that receives input and
// one remembered ("previous") tool that a stackable tool interrupted. Tool changes are announced
// on channel 7 of the application's broadcaster (EToolChange in ABroadcastProtocol.h).
#pragma once

#include "tavion/ui/ATool.h"
#include "vxutil/AFPoint.h"
#include "vxutil/AMapPtrToPtr.h"
#include "vxutil/AMapStringToPtr.h"
#include "vxutil/AMapWordToPtr.h"
#include "vxutil/AObArray.h"

#include <cstdint>

class ACmdUI;
class ATool;

class AToolEngine
{
  public:
    AToolEngine();
    AToolEngine(const AToolEngine&) = delete;
    AToolEngine& operator=(const AToolEngine&) = delete;
    // Frees the maps and the list; the tools are freed by cleanup.
    ~AToolEngine();

    // One instance of every tool class the configuration registers; persistent tools read their
    // preferences. Returns 1.
    int initialize();
    // Persistent tools write their preferences; every tool is deleted (none is ended), the maps
    // and the current, previous and last-ended tools are emptied.
    void cleanup();

    // A command identifier no tool is mapped to, 0 when none is free.
    unsigned short getNewCommandID();
    // With addToList, takes the tool over (when not listed yet); maps id and the class name to it.
    void addToolMapping(ATool* tool, unsigned short id, int addToList);
    // Takes a tool over and maps it by its own command identifier and class name.
    void addTool(ATool* tool);

    void activateCurTool();
    void deactivateCurTool(int suspendOnly);
    void switchToDefaultTool();

    // A tool reports an event; code 0x1001: it is finished, switch to next (or back).
    int onToolNotify(unsigned id, int code, ATool* next);
    int onToolUpdateCmdUI(unsigned id, ACmdUI* ui, const AFPoint* point);
    // The active tool may take the command; else the tool mapped to it becomes current.
    int onToolCommand(unsigned id);
    // Invokes a given tool: without a point the active tool may take the tool's command itself;
    // a tool that is already current stays; otherwise the engine switches to it with the point
    // and data. Returns 1.
    int onToolCommand(ATool* tool, const AFPoint* point, void* data);

    // The current tool when it is active, else null.
    ATool* getActiveTool() const
    {
        return m_current && m_current->getState() == kActiveState ? m_current : nullptr;
    }
    ATool* getCurTool() const { return m_current; }
    ATool* getPrevTool() const { return m_previous; }
    ATool* getLastTool() const { return m_lastEnded; }
    int getToolArraySize() const { return m_tools.GetSize(); }
    ATool* getToolByCommandID(unsigned id) const
    {
        return id <= 0xFFFF ? static_cast<ATool*>(m_commandMap.GetValue(static_cast<uint16_t>(id))) : nullptr;
    }
    ATool* getToolByName(const char* name) const;
    ATool* getDragHandler(unsigned key) const;
    ATool* getToolByIndex(int index) const;

  protected:
    void startTool(ATool* tool, const AFPoint* point, void* data);
    void endTool(ATool* tool);
    void suspendTool(ATool* tool);
    void resumeTool(ATool* tool);
    void notifyChange(unsigned code, ATool* tool);
    void switchToNewTool(ATool* tool, const AFPoint* point, void* data);

  private:
    static constexpr int kActiveState = ATool::eActive;
    // Resumes a suspended tool, then ends it when it is active.
    void retire(ATool* tool);
    void mapTool(ATool* tool, unsigned short id);
    // Installs or removes the device manager's way to the active tool's drawing.
    void installViewEntries(bool on);

    uint16_t m_nextCommandId = 0xC000;
    ATool* m_current = nullptr;
    ATool* m_previous = nullptr;
    ATool* m_lastEnded = nullptr;
    AObArray m_tools; // owned ATool*
    AMapWordToPtr m_commandMap{10};
    AMapStringToPtr m_nameMap{10};
    AMapPtrToPtr m_dragMap{10};
    bool m_viewEntries = false;
};
