// Tool palettes: dockable tool bars of tool and command buttons. A button may stand for a
// sub-palette: such a pop-out button shows the image of the sub-palette's current tool with a small
// triangle in its corner; pressing and holding it (500 ms) or dragging off it opens a floating copy
// of the sub-palette beside it, from which another tool is picked; dragging the copy by its
// background tears the sub-palette off as a palette of its own. The palette checks the button of
// the active tool (through its sub-palettes), shows tooltips with the tool's shortcut, passes double
// clicks to the tool, and remembers which button it showed last (AToolPTPrefs, stored under its
// control id). Palettes are made by the command profile or by AToolGUIManager, which owns them.
#pragma once

#include "framework/CToolBar.h"
#include "vxutil/ARoot.h"
#include "vxutil/AString.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class APaletteDocking;
class AToolPalette;
class ATool;
class CBitmap;

// The palette's remembered selection: the id of the button it showed as the current tool, stored
// in the preferences under the palette's control id. Made by AToolPalette::create, which reads it;
// written back when destroyed.
class AToolPTPrefs : public ARoot
{
  public:
    AToolPTPrefs(AToolPalette* palette, int id);
    ~AToolPTPrefs() override;
    AToolPTPrefs(const AToolPTPrefs&) = delete;
    AToolPTPrefs& operator=(const AToolPTPrefs&) = delete;

    const AString& getClassName() const override;
    int vextoSerialize(AArchive& ar) override;
    int getID() const { return m_id; }
    // Writes the palette's choice now (the destructor writes it again).
    void store();

  private:
    AToolPalette* m_palette;
    int m_id;
};

class AToolPalette : public CToolBar
{
    DECLARE_DYNAMIC(AToolPalette)

  public:
    // Item flags.
    static constexpr uint32_t kFlagSeparator = 0x00400000;
    static constexpr uint32_t kFlagChecked = 0x10000000;
    static constexpr uint32_t kFlagButton = 0x20000000;
    static constexpr uint32_t kFlagPopOut = 0x40000000;
    enum EPaletteItemKind { eButtonItem = 0, ePopOutItem = 1, eSeparatorItem = 2 };

    // The first control id of the palettes; every palette made in one build takes the next one.
    static constexpr int kFirstPaletteID = 59424;
    // Bitmaps: a button without its own image, and the pop-out triangle (AND-ed into the image).
    static constexpr int kDefaultButtonBitmap = 16384;
    static constexpr int kTriangleBitmap = 1000;
    // How long a pop-out button is held before its pop-up opens; the timer's id.
    static constexpr unsigned kPopupDelay = 500;
    static constexpr unsigned kPopupTimer = 1;
    // How far outside the palette the pointer may go and still keep the pressed button.
    static constexpr int kSlack = 15;

    AToolPalette();
    ~AToolPalette() override;

    // Creates the bar as a visible child of the frame with that control id, tooltips, docking on
    // any side, dynamically sized; makes the preferences object (which reads the stored
    // selection). 0 when the window cannot be made.
    int create(CFrameWnd* frame, int id);

    // Buttons: index -1 or one not below the count appends, else inserts there. The last argument
    // is not used.
    void addItem(int commandId, int bitmapId, int index = -1, int unused = 0);
    void addItem(ATool* tool, int index = -1, int unused = 0);
    // A pop-out button for a sub-palette (shows its selected button, else its first, with the
    // triangle); the sub-palette is hidden.
    void addItem(AToolPalette* sub, int index = -1, int unused = 0);
    void addSeparator(int index = -1, int unused = 0);
    void deleteItem(int index);

    // The item's pointer (the sub-palette of a pop-out button, else null); 0 for an index outside.
    int getItemInfo(int index, AToolPalette** sub) const;
    // The tool whose command id is the button's id; 0 when none.
    int getItemInfo(int index, ATool** tool) const;
    // EPaletteItemKind of the item; -1 outside.
    int getItemKind(int index) const;
    uint32_t getItemFlags(int index) const;
    int getItemID(int index) const;
    // The image the button shows now (null outside).
    const CBitmap* getItemBitmap(int index) const;

    // Unchecks the selected button (through the sub-palettes), then checks the tool's button.
    void activeToolChanged(ATool* tool);

    // Places the palette as a profile asks: hidden first; "FLOATING" floats it at (x + 20, y + 20)
    // of the frame's client area as a horizontal bar; otherwise it is docked on the side that the
    // position word names (dockSideOf), requested at that side's running point of `docking`.
    // Shown at the end when `visible`. The point requested (client coordinates) is returned.
    CPoint place(APaletteDocking& docking, const AString& placement, const AString& position, unsigned x,
                 unsigned y, int visible);
    // Docks on the side at the next place the docking asks for (frame client coordinates, which it
    // returns); the frame's docking puts it in the row or column that place lies in.
    CPoint dockAt(APaletteDocking& docking, UINT side);
    // TOP: the top; BOTTOM or HORZ: the bottom; LEFT or VERT: the left; anything else the right.
    static UINT dockSideOf(const AString& position);

    // Shows or hides the palette through its frame; the pressed button and the open pop-up are
    // forgotten.
    void show(int on);
    int isShown() const { return m_shown; }

    void setName(const AString& name);
    void getName(AString& name) const { name = m_name; }
    const AString& getName() const { return m_name; }
    void setID(int id) { m_id = id; }
    int getID() const { return m_id; }
    int countItems() const { return static_cast<int>(m_items.size()); }
    // The index of the selected button, 0 when none.
    int getCurrentToolIndex() const;
    int getSelectedID() const { return m_selectedId; }
    void setSelectedID(int id) { m_selectedId = id; }
    int getPressedID() const { return m_pressedId; }
    // The pop-up copy open from this palette, or null.
    AToolPalette* getPopup() const { return m_popup.get(); }
    int isPopup() const { return m_isPopup; }
    AToolPalette* getPopupSource() const { return m_source; }
    AToolPTPrefs* getPrefs() const { return m_prefs.get(); }

    // The tooltip of a button: the second line of its command's string, the undo or redo text
    // for those tools, and the shortcut in parentheses. Empty for a separator or outside.
    AString getTipText(int index) const;

    // Where tooltips take a command's shortcut from: the command profile installs its answer
    // (true with the text; a single blank stands for the space bar). Without one the main frame's
    // accelerator table is read.
    using ShortcutSource = std::function<bool(unsigned commandId, AString& text)>;
    static void setShortcutSource(ShortcutSource source);
    static bool shortcutFor(unsigned commandId, AString& text);

    // Opens the pop-up of the pop-out button at index (closing an open one).
    void popupBar(int index);
    // Closes and deletes the open pop-up.
    void closePopup();

    // Layout: the fixed layout of the docking direction; a change of the dynamic layout is
    // announced (channel 11, message 1001) by the next fixed layout.
    CSize CalcFixedLayout(BOOL stretch, BOOL horz) override;
    CSize CalcDynamicLayout(int length, DWORD mode) override;

    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnTimer(UINT_PTR id);
    void OnContextMenu(CWnd* window, CPoint point);
    void OnSysColorChange();
    LRESULT onDeleteClosed(WPARAM, LPARAM);
    // The bar's tooltip asks for a button's text (TTN_NEEDTEXT with the button's command): the
    // answer is getTipText.
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    // Posted to itself when a pop-up copy closed: the copy is deleted.
    static constexpr UINT kMsgDeleteClosed = WM_USER + 0x141;

    DECLARE_MESSAGE_MAP()

  private:
    struct Item {
        std::unique_ptr<CBitmap> bitmap; // 16 x 15
        void* pointer = nullptr;         // ATool*, sub-palette, or null
        int bitmapId = 0;
        uint32_t flags = 0;
        int id = 0;
        int image = 0; // its image in the control
    };

    static ShortcutSource& shortcutSource();
    int insertAt(int index) const;
    void insertButton(int index, std::unique_ptr<Item> item);
    void syncButton(int index);
    bool activeToolChangedHelper(ATool* tool);
    void showSubSelection(int index);
    int indexOfID(int id) const;
    void clearChecks();
    int buttonAt(CPoint point) const;
    void pressButton(int index);
    void releasePressed();
    void stopTimer();
    bool nearPalette(CPoint client) const;
    void postCommand(int id) const;
    int createPopupCopy(AToolPalette* owner, AToolPalette* source);
    // Floats the source sub-palette where this copy is and carries the press at `screen` on as
    // its drag; the copy closes.
    void tearOff(CPoint screen);

    AString m_name;
    int m_id = 0;
    std::vector<std::unique_ptr<Item>> m_items;
    CFrameWnd* m_frame = nullptr;
    int m_selectedId = -1;
    int m_pressedId = -1;
    int m_pressedIndex = -1;
    int m_popupOpen = 0;
    std::unique_ptr<AToolPalette> m_popup;
    std::unique_ptr<AToolPalette> m_closing; // a closed copy, deleted by kMsgDeleteClosed
    int m_isPopup = 0;
    AToolPalette* m_parent = nullptr; // a pop-up copy's owner
    AToolPalette* m_source = nullptr; // the sub-palette a pop-up copy shows
    int m_shown = 0;
    int m_timerRunning = 0;
    int m_layoutChanged = 0;
    std::string m_tipText; // the last tooltip answer, alive while the tooltip copies it
    std::unique_ptr<AToolPTPrefs> m_prefs;
    // Images replaced or deleted: the control's image strips still point at them.
    std::vector<std::unique_ptr<CBitmap>> m_retired;
};
