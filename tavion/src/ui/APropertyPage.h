// A property page of the design core: the pages a tool lists for its readout and preference
// dialog. The tool that lists a page owns it; the page knows that tool.
#pragma once

#include "framework/CPropertySheet.h"

class ATool;

class APropertyPage : public CPropertyPage
{
  public:
    using CPropertyPage::CPropertyPage;
    ~APropertyPage() override = default;

    ATool* getTool() const { return m_tool; }
    void setTool(ATool* tool) { m_tool = tool; }

  private:
    ATool* m_tool = nullptr;
};
