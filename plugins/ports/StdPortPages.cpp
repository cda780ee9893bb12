// The port page of the shipped port kinds: the port a setup sends its output to and how long one
// transfer may wait on the device (the setup's first transfer parameter, in whole seconds).
// Template 300 of the library's resources (resources/stdports.vxr).

#include "StdPorts.h"

#include "framework/CWinApp.h"
#include "quellix/devices/APortPage.h"
#include "quellix/devices/ASetup.h"
#include "quellix/records/ASetupCommonRec.h"

#include <memory>

namespace
{

constexpr UINT kPageTemplate = 300;
constexpr int kPortNameEdit = 3001;
constexpr int kTimeoutEdit = 3002;
constexpr int kMaxTimeoutSeconds = 3600;

class AStdPortPage : public APortPage
{
  public:
    AStdPortPage(unsigned index, ASetup* setup) : APortPage(setup, kPageTemplate, nullptr)
    {
        // The page shows the setup's port and time-out. Without a setup (a new one) it starts on
        // the kind's first port and the record's default time-out; a setup that names no port yet
        // starts on the kind's first port too.
        const ASetupCommonRec record = setup ? setup->GetCommonRec() : ASetupCommonRec();
        m_portName = record.portName;
        if (m_portName.IsEmpty()) {
            std::unique_ptr<APort> port(vxCreateStdPort(index, nullptr));
            AStringArray names;
            if (port)
                port->GetPortNames(names);
            if (names.GetSize() > 0)
                m_portName = names.GetAt(0);
        }
        m_timeoutSeconds = record.paraTimeoutMs / 1000;
    }

    void DoDataExchange(CDataExchange* dx) override
    {
        APortPage::DoDataExchange(dx);
        DDX_Text(dx, kPortNameEdit, m_portName);
        DDX_Text(dx, kTimeoutEdit, m_timeoutSeconds);
        DDV_MinMaxInt(dx, m_timeoutSeconds, 1, kMaxTimeoutSeconds);
    }

    int IsDataValid() override
    {
        // The values shown are taken first (a failing field says why and keeps its focus).
        if (m_hWnd && !UpdateData(TRUE))
            return 0;
        m_portName.TrimLeft();
        m_portName.TrimRight();
        if (m_portName.IsEmpty()) {
            AfxMessageBox("Enter the name of a port.", MB_ICONEXCLAMATION);
            return 0;
        }
        return m_timeoutSeconds >= 1 && m_timeoutSeconds <= kMaxTimeoutSeconds ? 1 : 0;
    }

    int doApplyPortPage(ASetupCommonRec* record) override
    {
        if (!record || !IsDataValid())
            return 0;
        record->portName = m_portName;
        record->paraTimeoutMs = m_timeoutSeconds * 1000;
        return 1;
    }

  private:
    AString m_portName;
    int m_timeoutSeconds = 20;
};

} // namespace

extern "C" __attribute__((visibility("default"))) APortPage* st_CreateNewPortPageInstance(unsigned index,
                                                                                          ASetup* setup)
{
    std::unique_ptr<APort> port(vxCreateStdPort(index, nullptr));
    if (!port)
        return nullptr;
    return new AStdPortPage(index, setup);
}
