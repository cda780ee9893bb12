// The tools' right-click menu of the drawing view: an ordered list of tools and separators that
// the command profile fills for the current selection, shown as an owner-drawn icon menu at the
// pointer; it answers the tool that the user picked. The class-wide state tells whether a menu
// is being shown and the drawing point it was opened at, which the application's command-state
// routing reads.
#pragma once

#include "vxutil/AFPoint.h"

#include <vector>

class ATool;
class CMenu;
struct CPoint;
struct AEDesc;

class AContextualMenu
{
  public:
    AContextualMenu() = default;
    // Empties the list; the tools belong to the tool engine.
    ~AContextualMenu() = default;
    AContextualMenu(const AContextualMenu&) = delete;
    AContextualMenu& operator=(const AContextualMenu&) = delete;

    // A null tool is ignored; index -1 appends, any other index inserts there.
    void addItem(ATool* tool, int index = -1);
    // A separator (a null entry), appended for -1, else inserted at the index.
    void addSeparator(int index = -1);
    // Replaces or removes the entry at index; nothing outside the list.
    void setItem(int index, ATool* tool);
    void deleteItem(int index);
    int countItems() const { return static_cast<int>(m_items.size()); }
    // The entry at index, null for a separator or outside the list.
    ATool* getTool(int index) const;
    bool isTool(int index) const { return getTool(index) != nullptr; }
    bool isSeparator(int index) const { return getTool(index) == nullptr; }
    // The first index >= start holding tool; -1 when none.
    int findTool(const ATool* tool, int start = 0) const;
    void setDefaultItem(int index) { m_defaultItem = index; }
    int getDefaultItem() const { return m_defaultItem; }

    // Shows the menu at a screen point. With postCommand 0 the picked tool is returned (null when
    // cancelled); otherwise the command goes to the main window and null is returned.
    ATool* popup(const CPoint& screen, int postCommand, const AEDesc* desc = nullptr);

    // The drawing point at which the menu was opened; the view sets it before showing the menu.
    static AFPoint m_ptPosition;
    // Non-zero while the view shows a menu.
    static int m_bInsidePopup;
    // The icon menu being tracked while the menu is shown, null otherwise; the main frame measures
    // its owner-drawn entries through it.
    static CMenu* m_pTrackingMenu;

  private:
    std::vector<ATool*> m_items; // not owned; null for a separator
    int m_defaultItem = 0;
};
