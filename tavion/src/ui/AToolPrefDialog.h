// The preference dialog of a tool: a property sheet of the tool's pages under the tool's menu
// caption. The tool's pages stay the tool's.
#pragma once

#include "framework/CPropertySheet.h"

class ATool;

class AToolPrefDialog : public CPropertySheet
{
  public:
    explicit AToolPrefDialog(ATool* tool);
    ~AToolPrefDialog() override;
    AToolPrefDialog(const AToolPrefDialog&) = delete;
    AToolPrefDialog& operator=(const AToolPrefDialog&) = delete;

    ATool* getTool() const { return m_tool; }
    // After OK: every page applies what it shows.
    void apply();

  private:
    ATool* m_tool;
};
