// The items of a reference item picker: the shared items of the current reference tables
// (colours 0x1, gradients 0x4, patterns 0x8), each as a grid entry, optionally after a "none"
// entry. The tables come from whoever answers the application's channel 13 (message 1001, 1002
// or 1003 with a pointer to an AReferTable* to fill); nothing in the design core answers it, so
// the host (or a test) installs a listener that hands out the active document's tables. The list
// is rebuilt when channel 11 carries 1004 (colours), 1005 (gradients) or 1006 (patterns) for a
// kind it shows.
//
// Entries refer to the tables' items without owning them. The exception is a colour chosen
// through "Other...": it becomes an entry of its own at the end, owned by the list, and lives
// until the list is rebuilt or destroyed. Whoever keeps an item handed out from the list past
// that copies it.
#pragma once

#include "tavion/model/AListener.h"
#include "tavion/ui/CFBItemMgrBase.h"

#include <cstdint>
#include <memory>
#include <vector>

class AReferItem;
class AReferTable;

class CFBReferItem : public CFBItem
{
  public:
    // `item` null is the "none" entry; with `owned` the entry deletes the item.
    CFBReferItem(AReferItem* item, bool owned);
    ~CFBReferItem() override;
    CFBReferItem(const CFBReferItem&) = delete;
    CFBReferItem& operator=(const CFBReferItem&) = delete;

    AReferItem* getReferItem() const { return m_item; }
    bool isOwned() const { return m_owned; }
    // The item's sample through a screen device at zoom 1.0; the "none" entry draws the two
    // diagonals on white.
    void draw(CDC* dc, const ARect& rect) override;
    // The item's name; nothing for the "none" entry.
    int getToolTipText(AString& text) const override;

    // Paints `item` (null: the "none" picture) into `rect` of `dc`, clipped to it.
    static void drawReferItem(CDC* dc, const CRect& rect, AReferItem* item);
    // White with both diagonals in black.
    static void drawNone(CDC* dc, const CRect& rect);

  private:
    AReferItem* m_item;
    bool m_owned;
};

class CFBReferItemMgr : public CFBItemMgrBase, public AListener
{
  public:
    // The kinds shown: 0x1 colours, 0x4 gradients, 0x8 patterns.
    enum : uint16_t { eColors = 0x1, eGradients = 0x4, ePatterns = 0x8 };
    // The channels and messages the list uses.
    static constexpr unsigned kTableChannel = 13;
    static constexpr unsigned kMsgColorTable = 1001;
    static constexpr unsigned kMsgGradientTable = 1002;
    static constexpr unsigned kMsgPatternTable = 1003;
    static constexpr unsigned kChangeChannel = 11;
    static constexpr unsigned kMsgColorsChanged = 1004;
    static constexpr unsigned kMsgGradientsChanged = 1005;
    static constexpr unsigned kMsgPatternsChanged = 1006;
    // The colour the "Other..." dialog starts with.
    static constexpr uint32_t kOtherInitialColor = 0x00FFFF;

    // Listens on the application's channel 11 from here to its destruction.
    explicit CFBReferItemMgr(uint16_t kinds);
    ~CFBReferItemMgr() override;
    CFBReferItemMgr(const CFBReferItemMgr&) = delete;
    CFBReferItemMgr& operator=(const CFBReferItemMgr&) = delete;

    uint16_t getKinds() const { return m_kinds; }
    CFBItem* getItem(int index) override;
    CFBReferItem* getEntry(int index) const;
    int getItemCount() override { return static_cast<int>(m_entries.size()); }
    // Keeps a leading "none" entry, drops the others and asks for each shown kind's table;
    // the entry count.
    int initList();
    // Adds an entry for every item of the table shown in lists, in table order.
    void appendList(AReferTable* table);
    // Puts a "none" entry first unless the list already starts with one.
    void addNoneEntry();
    void drawDefault(CDC* dc, const RECT* rect, FBDRAWINFO* info) override;
    // The colour dialog: OK appends the chosen colour as an owned entry and answers its index
    // (the last); Cancel answers -1.
    int doOtherButton() override;
    long listenMessage(unsigned channel, unsigned message, long param) override;

  private:
    uint16_t m_kinds;
    std::vector<std::unique_ptr<CFBReferItem>> m_entries;
};
