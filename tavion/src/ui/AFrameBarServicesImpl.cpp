// The tool layer's bars for the application shell's frames: installed when the library is loaded.
#include "tavion/app/AFrameBarServices.h"
#include "tavion/ui/AContextualMenu.h"
#include "tavion/ui/APCStatusBar.h"
#include "tavion/ui/APropertyPage.h"
#include "tavion/ui/ARulerBar.h"
#include "tavion/ui/AToolGUIManager.h"
#include "tavion/ui/CIconMenu.h"

#include <memory>

namespace
{

class AFrameBarServicesImpl : public AFrameBarServices
{
  public:
    APCStatusBar* createStatusBar(CFrameWnd* frame) override
    {
        auto bar = std::make_unique<APCStatusBar>();
        if (!bar->Create(frame))
            return nullptr; // the object's window, if any, goes with it
        return bar.release();
    }
    void destroyStatusBar(APCStatusBar* bar) override { delete bar; }

    ARulerBar* createRuler(CFrameWnd* frame, int horizontal, UINT id) override
    {
        std::unique_ptr<ARulerBar> ruler;
        if (horizontal)
            ruler = std::make_unique<AHorizontalRuler>();
        else
            ruler = std::make_unique<AVerticalRuler>();
        if (!ruler->create(frame, id))
            return nullptr;
        return ruler.release();
    }
    void destroyRuler(ARulerBar* ruler) override { delete ruler; }

    HMENU trackedContextMenu() override
    {
        if (!AContextualMenu::m_bInsidePopup || !AContextualMenu::m_pTrackingMenu)
            return nullptr;
        return AContextualMenu::m_pTrackingMenu->GetSafeHmenu();
    }
    // Owner-drawn entries of this application are the icon menus' entries.
    bool ownerDrawCaption(ULONG_PTR itemData, AString* caption) override
    {
        const auto* item = reinterpret_cast<const CIconMenuItem*>(itemData);
        if (!item || !caption)
            return false;
        *caption = item->getText();
        return true;
    }
    void measureSubMenuCaption(MEASUREITEMSTRUCT* measure) override
    {
        CIconMenu::MeasureItemForSubMenu(measure);
    }
    // The readout palettes are the application's modeless property sheets: their active page is
    // asked with 0x464 whether it lets the input go (0: it keeps it).
    bool activeWindowMayLoseInput(HWND active) override
    {
        auto* sheet = dynamic_cast<CPropertySheet*>(CWnd::FromHandlePermanent(active));
        auto* page = sheet ? dynamic_cast<APropertyPage*>(sheet->GetActivePage()) : nullptr;
        if (!page || !page->IsWindow())
            return true;
        constexpr UINT kMayLoseInput = WM_USER + 100;
        return page->SendMessage(kMayLoseInput, 0, 0) != 0;
    }
    std::vector<HWND> hideToolPalettes() override
    {
        AToolGUIManager* manager = AToolGUIManager::getInstance();
        return manager ? manager->hideVisiblePalettes() : std::vector<HWND>{};
    }
    void showToolPalettes(const std::vector<HWND>& palettes) override
    {
        if (AToolGUIManager* manager = AToolGUIManager::getInstance())
            manager->showPalettes(palettes);
    }
};

AFrameBarServicesImpl s_services;

struct Installation {
    Installation() { AFrameBarServices::install(&s_services); }
    ~Installation() { AFrameBarServices::install(nullptr); }
} s_installation;

} // namespace
