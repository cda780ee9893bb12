// What the framework updates with CCmdUI: the items of a menu, the buttons of a tool bar, the
// panes of a status bar, addressed by position. Menus, tool bars and status bars implement it; the
// framework asks each item's command target for its state and passes the answer back here.
#pragma once

#include "ui/window/CCmdTarget.h"
#include "ui/window/WindowDefs.h"

#include <functional>
#include <memory>

class CMenu;

class ACommandItems
{
  public:
    virtual ~ACommandItems() = default;
    virtual UINT itemCount() const = 0;
    // The item's command id; 0 for a separator, (UINT)-1 for an item that opens a sub-menu.
    virtual UINT itemId(UINT index) const = 0;
    virtual void enableItem(UINT index, BOOL enable) = 0;
    // 0 unchecked, 1 checked, 2 indeterminate.
    virtual void checkItem(UINT index, int check) = 0;
    virtual void setItemText(UINT index, LPCSTR text) = 0;
    // Radio marks default to a check.
    virtual void setItemRadio(UINT index, BOOL on) { checkItem(index, on ? 1 : 0); }

    // Menus are handles to the framework: the menu layer installs how a handle becomes items
    // (null: no menus can be updated).
    using MenuResolver = std::function<std::unique_ptr<ACommandItems>(HMENU)>;
    static void setMenuResolver(MenuResolver resolver);
    static std::unique_ptr<ACommandItems> fromMenu(HMENU menu);

    // Updates every command item through `target`; with `disableIfNoHandler` items whose command
    // nobody handles are disabled. `menu` is the menu object of a menu's items (the CCmdUI's
    // m_pMenu), null for bars.
    void updateAll(CCmdTarget* target, BOOL disableIfNoHandler, CMenu* menu);
};

// A CCmdUI that writes its answers to an item of an ACommandItems.
class ACommandItemUI : public CCmdUI
{
  public:
    explicit ACommandItemUI(ACommandItems& items) : m_items(items) {}
    void Enable(BOOL on = TRUE) override;
    void SetCheck(int check = 1) override;
    void SetRadio(BOOL on = TRUE) override;
    void SetText(LPCSTR text) override;

  private:
    ACommandItems& m_items;
};
