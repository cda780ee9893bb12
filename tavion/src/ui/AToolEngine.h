// The tool engine: one instance of every registered tool, found by command identifier and by
// class name, and the current tool that receives input. Tool changes are announced on channel 7
// of the application's broadcaster.
#pragma once

#include "vxutil/AFPoint.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ATool;

class AToolEngine
{
  public:
    AToolEngine();
    AToolEngine(const AToolEngine&) = delete;
    AToolEngine& operator=(const AToolEngine&) = delete;
    ~AToolEngine();

    // One instance of every tool class the configuration registers.
    void initialize();
    // Ends the current tool and frees every tool.
    void cleanup();
    // Takes a tool over (the engine owns it) and maps it by command identifier and class name.
    void addTool(ATool* tool);

    // The current tool when it is active, else null.
    ATool* getActiveTool() const;
    ATool* getCurTool() const { return m_current; }
    ATool* getToolByName(const char* name) const;
    ATool* getToolByCommandID(unsigned id) const;
    int getToolArraySize() const { return static_cast<int>(m_tools.size()); }

    // The active tool may take the command; else the tool mapped to it becomes current.
    int onToolCommand(unsigned id);
    // Invokes a given tool: without a point the active tool may take the tool's command itself;
    // a tool that is already current stays; otherwise the engine switches to it with the point
    // and data. Returns 1.
    int onToolCommand(ATool* tool, const AFPoint* point, void* data);

  private:
    void switchToNewTool(ATool* tool, const AFPoint* point, void* data);
    static void announce(unsigned code, ATool* tool);

    std::vector<std::unique_ptr<ATool>> m_tools;
    std::map<unsigned, ATool*> m_byCommand;
    std::map<std::string, ATool*> m_byName;
    ATool* m_current = nullptr;
    ATool* m_previous = nullptr;
    ATool* m_lastEnded = nullptr;
};
