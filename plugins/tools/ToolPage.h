// A tool's property page of the shipped tool plug-in: the dialog template of the tool's command
// plus 0x100, its controls exchanged with the tool's settings by the function given.
#pragma once

#include "tavion/ui/APropertyPage.h"

#include <functional>
#include <utility>

namespace vexto_tools
{

class AToolPage : public APropertyPage
{
  public:
    using Exchange = std::function<void(CDataExchange*)>;
    AToolPage(ATool* tool, unsigned command, Exchange exchange)
        : APropertyPage(tool, command + 0x100u, 0, 0), m_exchange(std::move(exchange))
    {
    }
    void DoDataExchange(CDataExchange* dx) override
    {
        APropertyPage::DoDataExchange(dx);
        if (m_exchange)
            m_exchange(dx);
    }

  private:
    Exchange m_exchange;
};

} // namespace vexto_tools
