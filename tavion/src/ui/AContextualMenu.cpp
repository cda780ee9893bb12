#include "tavion/ui/AContextualMenu.h"

AFPoint AContextualMenu::m_ptPosition(0, 0);
int AContextualMenu::m_bInsidePopup = 0;
CMenu* AContextualMenu::m_pTrackingMenu = nullptr;
