#pragma once

// A property page that a port library supplies to edit the port settings of a setup. The port
// manager makes it (APortMgr::createPortPage) with the library's resources as the place of its
// template; the setup's property sheet shows it, asks IsDataValid before taking it, hands it the
// setup's common record through APortMgr::applyPortPage and, when the page goes away,
// APortMgr::removePortPage.

#include "framework/CPropertySheet.h"

class ASetup;
class ASetupCommonRec;

class APortPage : public CPropertyPage
{
  public:
    // The template id names a dialog of the port library's resources; the page has no caption of
    // its own (the template's caption names the tab). The parent is not used.
    APortPage(ASetup* setup, UINT templateId, CWnd* parent);
    ~APortPage() override;

    // A page disables its own window while a modal dialog of it runs, and enables it again after.
    void BeginModalState() override;
    void EndModalState() override;

    // Called when the page leaves its setup's sheet; 1 = done.
    virtual int doRemovePortPage();
    // 1 when the values entered can be applied.
    virtual int IsDataValid();
    // Writes the page's values into the record; 1 = applied.
    virtual int doApplyPortPage(ASetupCommonRec* record) = 0;

    ASetup* GetSetup() const { return m_pSetup; }

  protected:
    ASetup* m_pSetup = nullptr;
};
