/*
 * Gives a port library's page neutral defaults: removal and validation both answer 1 unless the
 * derived page overrides them.
 */
#include "quellix/devices/APortPage.h"

APortPage::APortPage(ASetup* setup, UINT templateId, CWnd*) : CPropertyPage(templateId, 0), m_pSetup(setup) {}

APortPage::~APortPage() = default;

void APortPage::BeginModalState()
{
    EnableWindow(FALSE);
}

void APortPage::EndModalState()
{
    EnableWindow(TRUE);
}

int APortPage::doRemovePortPage()
{
    return 1;
}

int APortPage::IsDataValid()
{
    return 1;
}
