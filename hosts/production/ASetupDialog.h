// The setup dialog of the queue window. For a new setup: the kind (printer, cutter, engraver), the
// maker and model of the device definitions of that kind, the port and the name (a free name for
// the model is offered). For an existing setup (its properties): the same fields, where only the
// name and the port can be changed. Every list comes from the core's flat interface.
#pragma once

#include "framework/CDialog.h"

#include <string>

class ASetup;

class ASetupDialog : public CDialog
{
  public:
    // `existing` null: a new setup.
    ASetupDialog(CWnd* parent, ASetup* existing);

    const std::string& name() const { return m_name; }
    const std::string& maker() const { return m_maker; }
    const std::string& model() const { return m_model; }
    const std::string& port() const { return m_port; }
    // The share name offered for the new setup's hot folder.
    const std::string& share() const { return m_share; }

    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    static constexpr UINT kTemplate = 100;
    static constexpr int kKind = 101;
    static constexpr int kMaker = 102;
    static constexpr int kModel = 103;
    static constexpr int kPort = 104;
    static constexpr int kName = 105;

  private:
    void fillMakers();
    void fillModels();
    void modelChosen();
    std::string selected(int id) const;
    int kindMask() const;

    ASetup* m_existing;
    std::string m_name, m_maker, m_model, m_port, m_share;
};
