// A tool's property page of the shipped tool plug-in: the dialog template of the tool's command
// plus 0x100, its controls exchanged with the tool's settings by the function given. The tool's
// preference dialog shows the same template: its fields hold values of their own, which the tool
// takes when the dialog is closed with OK; "Reset" puts the tool's defaults into them.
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

template <class Values> class AToolPrefPage : public APreferenceDialog
{
  public:
    using Exchange = std::function<void(CDataExchange*, Values&)>;
    using Apply = std::function<void(const Values&)>;
    // `owner` takes the values through `apply`; the page starts with `current`.
    AToolPrefPage(ATool* owner, unsigned command, const Values& current, const Values& defaults,
                  Exchange exchange, Apply apply)
        : APreferenceDialog(nullptr, command + 0x100u, 0, 0), m_values(current), m_defaults(defaults),
          m_exchange(std::move(exchange)), m_apply(std::move(apply))
    {
        setOwnerTool(owner);
    }
    void DoDataExchange(CDataExchange* dx) override
    {
        APreferenceDialog::DoDataExchange(dx);
        if (m_exchange)
            m_exchange(dx, m_values);
    }
    void apply() override
    {
        if (m_apply)
            m_apply(m_values);
    }
    void reset() override { m_values = m_defaults; }
    const Values& values() const { return m_values; }

  private:
    Values m_values;
    Values m_defaults;
    Exchange m_exchange;
    Apply m_apply;
};

} // namespace vexto_tools
