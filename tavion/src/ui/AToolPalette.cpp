#include "tavion/ui/AToolPalette.h"

#include "framework/CDockContext.h"
#include "framework/CWinApp.h"
#include "gdi/CBitmap.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/ADocument.h"
#include "tavion/app/APreferenceManager.h"
#include "tavion/model/AUndoRedoManager.h"
#include "tavion/ui/APaletteDocking.h"
#include "tavion/ui/AToolBitmaps.h"
#include "tavion/ui/AToolEngine.h"
#include "tavion/ui/AToolGUIManager.h"
#include "ui/controls/ToolTip.h"
#include "ui/menu/WinAccel.h"
#include "ui/window/WinInput.h"
#include "vxutil/AArchive.h"
#include "vxutil/AStringTable.h"

#include <algorithm>
#include <cstdint>

namespace
{

const AStringTable s_strings("Tavion.palette", {{2061, "Space"}});

const AString s_prefsClassName("AToolPTPrefs");

// The layout of a palette changed: channel 11, message 1001.
constexpr unsigned kChannelLayout = 11;
constexpr unsigned kMsgLayoutChanged = 1001;

AToolEngine* toolEngine()
{
    AApplication* app = AApplication::getApp();
    return app ? app->getToolEngine() : nullptr;
}

AString suffixOf(int id)
{
    AString suffix;
    suffix.Format("%d", id);
    return suffix;
}

void copyPixels(const CBitmap& from, CBitmap& to)
{
    for (int y = 0; y < to.GetHeight() && y < from.GetHeight(); ++y)
        for (int x = 0; x < to.GetWidth() && x < from.GetWidth(); ++x)
            to.SetPixel(x, y, from.GetPixel(x, y));
}

} // namespace

// ---- AToolPTPrefs

AToolPTPrefs::AToolPTPrefs(AToolPalette* palette, int id) : m_palette(palette), m_id(id)
{
    if (!APreferenceManager::readPrefs(this, suffixOf(id)) && m_palette)
        m_palette->setSelectedID(-1);
}

AToolPTPrefs::~AToolPTPrefs()
{
    store();
}

void AToolPTPrefs::store()
{
    APreferenceManager::writePrefs(this, suffixOf(m_id));
}

const AString& AToolPTPrefs::getClassName() const
{
    return s_prefsClassName;
}

int AToolPTPrefs::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    const int ok = ARoot::vextoSerialize(ar.Tag(0));
    if (ar.IsStoring()) {
        ar.Tag(1) << static_cast<uint32_t>(m_palette ? m_palette->getSelectedID() : -1);
    } else if (ar.GetTag(1)) {
        uint32_t id = 0;
        ar.Tag(1) >> id;
        if (m_palette)
            m_palette->setSelectedID(static_cast<int>(id));
    }
    ar.TagEnd();
    return ok;
}

// ---- AToolPalette

IMPLEMENT_DYNAMIC(AToolPalette, CToolBar)

BEGIN_MESSAGE_MAP(AToolPalette, CToolBar)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDBLCLK()
ON_WM_MOUSEMOVE()
ON_WM_TIMER()
ON_WM_CONTEXTMENU()
ON_WM_SYSCOLORCHANGE()
ON_MESSAGE(AToolPalette::kMsgDeleteClosed, onDeleteClosed)
END_MESSAGE_MAP()

AToolPalette::AToolPalette() = default;

AToolPalette::~AToolPalette()
{
    if (m_timerRunning && IsWindow())
        KillTimer(kPopupTimer);
    m_popup.reset();
    m_closing.reset();
    m_prefs.reset(); // stores the selected id
    CFrameWnd* mini = m_pFloatFrame;
    if (IsWindow())
        DestroyWindow();
    if (mini && mini->IsWindow())
        mini->DestroyWindow(); // the floating frame goes with its bar
}

int AToolPalette::create(CFrameWnd* frame, int id)
{
    if (!frame || !frame->IsWindow())
        return 0;
    if (!CreateEx(frame, TBSTYLE_TOOLTIPS | TBSTYLE_FLAT,
                  WS_VISIBLE | CBRS_TOP | CBRS_TOOLTIPS | CBRS_SIZE_DYNAMIC, static_cast<UINT>(id)))
        return 0;
    EnableDocking(CBRS_ALIGN_ANY);
    m_frame = frame;
    m_id = id;
    m_shown = 1;
    m_prefs = std::make_unique<AToolPTPrefs>(this, id);
    return 1;
}

int AToolPalette::createPopupCopy(AToolPalette* owner, AToolPalette* source)
{
    CFrameWnd* frame = owner ? owner->m_frame : nullptr;
    if (!frame || !source || !CreateEx(frame, TBSTYLE_FLAT, CBRS_TOP, static_cast<UINT>(kFirstPaletteID)))
        return 0;
    EnableDocking(0);
    m_frame = frame;
    m_id = kFirstPaletteID;
    m_isPopup = 1;
    m_parent = owner;
    m_source = source;
    // Copies of the sub-palette's items: own images, same ids, pointers and flags.
    for (const auto& item : source->m_items) {
        auto copy = std::make_unique<Item>();
        copy->pointer = item->pointer;
        copy->bitmapId = item->bitmapId;
        copy->flags = item->flags;
        copy->id = item->id;
        if (item->bitmap) {
            copy->bitmap = std::make_unique<CBitmap>();
            copy->bitmap->CreateBitmap(item->bitmap->GetWidth(), item->bitmap->GetHeight(), 1, 24);
            copyPixels(*item->bitmap, *copy->bitmap);
        }
        insertButton(-1, std::move(copy));
    }
    return 1;
}

int AToolPalette::insertAt(int index) const
{
    return index < 0 || index >= countItems() ? countItems() : index;
}

void AToolPalette::syncButton(int index)
{
    if (!IsWindow() || index < 0 || index >= countItems())
        return;
    const Item& item = *m_items[static_cast<std::size_t>(index)];
    TBBUTTON button{};
    SendMessage(TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&button));
    button.idCommand = (item.flags & kFlagSeparator) ? 0 : item.id;
    button.iBitmap = (item.flags & kFlagSeparator) ? 8 : item.image;
    button.fsStyle = (item.flags & kFlagSeparator) ? TBSTYLE_SEP : TBSTYLE_BUTTON;
    BYTE state = static_cast<BYTE>(TBSTATE_ENABLED | (button.fsState & TBSTATE_WRAP));
    if (item.flags & kFlagChecked)
        state |= TBSTATE_CHECKED;
    if (index == m_pressedIndex)
        state |= TBSTATE_PRESSED;
    button.fsState = state;
    SendMessage(TB_DELETEBUTTON, static_cast<WPARAM>(index), 0);
    SendMessage(TB_INSERTBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&button));
}

void AToolPalette::insertButton(int index, std::unique_ptr<Item> item)
{
    const int at = insertAt(index);
    TBBUTTON button{};
    if (item->flags & kFlagSeparator) {
        button.iBitmap = 8;
        button.fsStyle = TBSTYLE_SEP;
    } else {
        TBADDBITMAP strip{nullptr, reinterpret_cast<UINT_PTR>(item->bitmap.get())};
        item->image =
            IsWindow() ? static_cast<int>(SendMessage(TB_ADDBITMAP, 1, reinterpret_cast<LPARAM>(&strip))) : 0;
        button.iBitmap = item->image;
        button.idCommand = item->id;
        button.fsStyle = TBSTYLE_BUTTON;
    }
    button.fsState =
        static_cast<BYTE>(TBSTATE_ENABLED | ((item->flags & kFlagChecked) ? TBSTATE_CHECKED : 0));
    if (m_pressedIndex >= at)
        ++m_pressedIndex;
    m_items.insert(m_items.begin() + at, std::move(item));
    if (IsWindow())
        SendMessage(TB_INSERTBUTTON, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&button));
}

void AToolPalette::addItem(int commandId, int bitmapId, int index, int)
{
    auto item = std::make_unique<Item>();
    item->bitmap = tool_bitmaps::buttonImage(static_cast<unsigned>(bitmapId), false);
    item->bitmapId = bitmapId;
    item->flags = kFlagButton;
    item->id = commandId;
    insertButton(index, std::move(item));
}

void AToolPalette::addItem(ATool* tool, int index, int)
{
    if (!tool)
        return;
    auto item = std::make_unique<Item>();
    item->bitmap = tool_bitmaps::buttonImage(tool->GetIconID(), false);
    item->bitmapId = tool->GetIconID();
    item->pointer = tool;
    item->flags = kFlagButton;
    item->id = tool->GetCommandID();
    insertButton(index, std::move(item));
}

void AToolPalette::addItem(AToolPalette* sub, int index, int)
{
    if (!sub)
        return;
    // The sub-palette's selected button, else its first.
    int shown = -1;
    for (int i = 0; i < sub->countItems(); ++i)
        if (sub->getItemKind(i) != eSeparatorItem && sub->getItemID(i) == sub->getSelectedID()) {
            shown = i;
            break;
        }
    if (shown < 0)
        for (int i = 0; i < sub->countItems(); ++i)
            if (sub->getItemKind(i) != eSeparatorItem) {
                shown = i;
                break;
            }
    auto item = std::make_unique<Item>();
    const CBitmap* image = shown >= 0 ? sub->getItemBitmap(shown) : nullptr;
    item->bitmap = image ? tool_bitmaps::withTriangle(*image) : tool_bitmaps::buttonImage(0, true);
    item->bitmapId = shown >= 0 ? sub->m_items[static_cast<std::size_t>(shown)]->bitmapId : 0;
    item->pointer = sub;
    item->flags = kFlagButton | kFlagPopOut;
    item->id = shown >= 0 ? sub->getItemID(shown) : 0;
    insertButton(index, std::move(item));
    sub->show(0);
}

void AToolPalette::addSeparator(int index, int)
{
    auto item = std::make_unique<Item>();
    item->flags = kFlagSeparator;
    insertButton(index, std::move(item));
}

void AToolPalette::deleteItem(int index)
{
    if (index < 0 || index >= countItems())
        return;
    if (IsWindow())
        SendMessage(TB_DELETEBUTTON, static_cast<WPARAM>(index), 0);
    // The control keeps the image strip: the bitmap stays until the palette goes.
    if (m_items[static_cast<std::size_t>(index)]->bitmap)
        m_retired.push_back(std::move(m_items[static_cast<std::size_t>(index)]->bitmap));
    m_items.erase(m_items.begin() + index);
    if (m_pressedIndex == index)
        m_pressedIndex = -1;
    else if (m_pressedIndex > index)
        --m_pressedIndex;
}

int AToolPalette::getItemInfo(int index, AToolPalette** sub) const
{
    if (index < 0 || index >= countItems())
        return 0;
    const Item& item = *m_items[static_cast<std::size_t>(index)];
    if (sub)
        *sub = (item.flags & kFlagPopOut) ? static_cast<AToolPalette*>(item.pointer) : nullptr;
    return 1;
}

int AToolPalette::getItemInfo(int index, ATool** tool) const
{
    if (tool)
        *tool = nullptr;
    if (index < 0 || index >= countItems())
        return 0;
    AToolEngine* engine = toolEngine();
    ATool* found = engine ? engine->getToolByCommandID(static_cast<unsigned>(getItemID(index))) : nullptr;
    if (tool)
        *tool = found;
    return found != nullptr;
}

int AToolPalette::getItemKind(int index) const
{
    if (index < 0 || index >= countItems())
        return -1;
    const uint32_t flags = m_items[static_cast<std::size_t>(index)]->flags;
    if (flags & kFlagSeparator)
        return eSeparatorItem;
    return (flags & kFlagPopOut) ? ePopOutItem : eButtonItem;
}

uint32_t AToolPalette::getItemFlags(int index) const
{
    return index < 0 || index >= countItems() ? 0 : m_items[static_cast<std::size_t>(index)]->flags;
}

int AToolPalette::getItemID(int index) const
{
    return index < 0 || index >= countItems() ? 0 : m_items[static_cast<std::size_t>(index)]->id;
}

const CBitmap* AToolPalette::getItemBitmap(int index) const
{
    return index < 0 || index >= countItems() ? nullptr
                                              : m_items[static_cast<std::size_t>(index)]->bitmap.get();
}

void AToolPalette::clearChecks()
{
    for (int i = 0; i < countItems(); ++i) {
        Item& item = *m_items[static_cast<std::size_t>(i)];
        if (item.flags & kFlagPopOut)
            static_cast<AToolPalette*>(item.pointer)->clearChecks();
        if (item.flags & kFlagChecked) {
            item.flags &= ~kFlagChecked;
            syncButton(i);
        }
    }
}

bool AToolPalette::activeToolChangedHelper(ATool* tool)
{
    for (int i = 0; i < countItems(); ++i) {
        Item& item = *m_items[static_cast<std::size_t>(i)];
        if (item.flags & kFlagSeparator)
            continue;
        if (item.flags & kFlagPopOut) {
            auto* sub = static_cast<AToolPalette*>(item.pointer);
            if (!sub || !sub->activeToolChangedHelper(tool))
                continue;
            showSubSelection(i);
            return true;
        }
        if (item.id == tool->GetCommandID()) {
            item.flags |= kFlagChecked;
            m_selectedId = item.id;
            syncButton(i);
            return true;
        }
    }
    return false;
}

void AToolPalette::showSubSelection(int index)
{
    Item& item = *m_items[static_cast<std::size_t>(index)];
    auto* sub = static_cast<AToolPalette*>(item.pointer);
    const int chosen = sub ? sub->indexOfID(sub->getSelectedID()) : -1;
    if (chosen < 0)
        return;
    if (const CBitmap* image = sub->getItemBitmap(chosen)) {
        // A new image: the chosen button's with the triangle; the old one stays with the control.
        if (item.bitmap)
            m_retired.push_back(std::move(item.bitmap));
        item.bitmap = tool_bitmaps::withTriangle(*image);
        TBADDBITMAP strip{nullptr, reinterpret_cast<UINT_PTR>(item.bitmap.get())};
        if (IsWindow())
            item.image = static_cast<int>(SendMessage(TB_ADDBITMAP, 1, reinterpret_cast<LPARAM>(&strip)));
    }
    item.bitmapId = sub->m_items[static_cast<std::size_t>(chosen)]->bitmapId;
    item.id = sub->getSelectedID();
    item.flags |= kFlagChecked;
    m_selectedId = item.id;
    syncButton(index);
}

int AToolPalette::indexOfID(int id) const
{
    for (int i = 0; i < countItems(); ++i)
        if (getItemKind(i) != eSeparatorItem && getItemID(i) == id)
            return i;
    return -1;
}

void AToolPalette::activeToolChanged(ATool* tool)
{
    clearChecks();
    if (tool)
        activeToolChangedHelper(tool);
    if (IsWindow())
        Invalidate(FALSE);
}

UINT AToolPalette::dockSideOf(const AString& position)
{
    if (position == "TOP")
        return AFX_IDW_DOCKBAR_TOP;
    if (position == "BOTTOM" || position == "HORZ")
        return AFX_IDW_DOCKBAR_BOTTOM;
    if (position == "LEFT" || position == "VERT")
        return AFX_IDW_DOCKBAR_LEFT;
    return AFX_IDW_DOCKBAR_RIGHT;
}

CPoint AToolPalette::place(APaletteDocking& docking, const AString& placement, const AString& position,
                           unsigned x, unsigned y, int visible)
{
    show(0);
    CPoint requested;
    if (!m_frame || !IsWindow())
        return requested;
    if (placement == "FLOATING") {
        // Far-off values are kept inside the coordinate range.
        const auto coordinate = [](unsigned v) {
            return static_cast<LONG>(std::min<unsigned>(v, 0x7FFF)) + 20;
        };
        requested = CPoint(coordinate(x), coordinate(y));
        CPoint screen = requested;
        m_frame->ClientToScreen(&screen);
        // The floating palette's corner stays on the screen, far enough from its right and
        // bottom edges for the caption to be grabbed.
        constexpr LONG kGrabbable = 40;
        const LONG right = std::max<LONG>(0, GetSystemMetrics(SM_CXSCREEN) - kGrabbable);
        const LONG bottom = std::max<LONG>(0, GetSystemMetrics(SM_CYSCREEN) - kGrabbable);
        screen.x = std::clamp<LONG>(screen.x, 0, right);
        screen.y = std::clamp<LONG>(screen.y, 0, bottom);
        m_frame->FloatControlBar(this, screen, CBRS_ALIGN_TOP);
    } else {
        requested = dockAt(docking, dockSideOf(position));
    }
    if (visible)
        show(1);
    return requested;
}

CPoint AToolPalette::dockAt(APaletteDocking& docking, UINT side)
{
    if (!m_frame || !IsWindow())
        return CPoint();
    const bool horz = side == AFX_IDW_DOCKBAR_TOP || side == AFX_IDW_DOCKBAR_BOTTOM;
    const CSize size = CalcFixedLayout(FALSE, horz ? TRUE : FALSE);
    const CPoint requested = docking.place(side, size);
    // The frame docks it in the row or column the requested place lies in, at its offset there.
    CRect screen(requested.x, requested.y, requested.x + size.cx, requested.y + size.cy);
    m_frame->ClientToScreen(&screen);
    m_frame->DockControlBar(this, side, &screen);
    return requested;
}

void AToolPalette::show(int on)
{
    m_pressedId = -1;
    m_pressedIndex = -1;
    m_popupOpen = 0;
    m_shown = on;
    if (m_frame && IsWindow())
        m_frame->ShowControlBar(this, on ? TRUE : FALSE, FALSE);
}

void AToolPalette::setName(const AString& name)
{
    m_name = name;
    if (IsWindow())
        SetWindowText(name.c_str());
}

int AToolPalette::getCurrentToolIndex() const
{
    const int index = indexOfID(m_selectedId);
    return index < 0 ? 0 : index;
}

AString AToolPalette::getTipText(int index) const
{
    if (getItemKind(index) < 0 || getItemKind(index) == eSeparatorItem)
        return AString();
    const int id = getItemID(index);
    AToolEngine* engine = toolEngine();
    ATool* tool = engine ? engine->getToolByCommandID(static_cast<unsigned>(id)) : nullptr;
    AString resource;
    if (!resource.LoadString(static_cast<unsigned>(id))) {
        // A tool without a string of its command is named by its menu caption.
        std::string caption = tool ? tool->GetMenuCaption()->str() : std::string();
        caption = caption.substr(0, caption.find('\t'));
        caption.erase(std::remove(caption.begin(), caption.end(), '&'), caption.end());
        resource =
            caption.empty() ? AString("No Status Message\nNo Tips") : AString(("\n" + caption).c_str());
    }
    const std::size_t lineBreak = resource.str().find('\n');
    AString tip(lineBreak == std::string::npos ? "" : resource.str().substr(lineBreak + 1).c_str());
    if (tool) {
        const AString& name = tool->getClassName();
        const bool undo = name == "AEditUndoTool";
        const bool redo = name == "AEditRedoTool";
        ADocView* view = (undo || redo) ? ADocView::GetActiveView() : nullptr;
        ADocument* document = view ? view->getDocument() : nullptr;
        AUndoRedoManager* manager = document ? document->getUndoRedoManager() : nullptr;
        const char* text = manager ? (undo ? manager->getUndoString() : manager->getRedoString()) : nullptr;
        if (text && *text) {
            tip += " ";
            tip += text;
        }
    }
    AString shortcut;
    if (shortcutFor(static_cast<unsigned>(id), shortcut) && !shortcut.IsEmpty()) {
        if (shortcut == " ")
            shortcut.LoadString(2061);
        tip += " (";
        tip += shortcut;
        tip += ")";
    }
    return tip;
}

AToolPalette::ShortcutSource& AToolPalette::shortcutSource()
{
    static ShortcutSource source;
    return source;
}

void AToolPalette::setShortcutSource(ShortcutSource source)
{
    shortcutSource() = std::move(source);
}

bool AToolPalette::shortcutFor(unsigned commandId, AString& text)
{
    if (shortcutSource())
        return shortcutSource()(commandId, text);
    // Without the profile's answer: the main frame's accelerator table.
    auto* frame = dynamic_cast<CFrameWnd*>(AfxGetMainWnd());
    std::vector<ui::AAccelerator> entries;
    if (!frame || !frame->m_hAccelTable || !GetAcceleratorEntries(frame->m_hAccelTable, &entries))
        return false;
    for (const ui::AAccelerator& entry : entries)
        if (entry.command == commandId) {
            if (entry.flags == ui::kAccelVirtKey && entry.key == VK_SPACE)
                text = " ";
            else
                text = AToolGUIManager::shortcutText(entry);
            return true;
        }
    return false;
}

BOOL AToolPalette::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    auto* request = reinterpret_cast<TOOLTIPTEXT*>(lParam);
    if (!request || request->hdr.code != TTN_NEEDTEXT)
        return CToolBar::OnNotify(wParam, lParam, result);
    const int index = indexOfID(static_cast<int>(request->hdr.idFrom));
    m_tipText = index >= 0 ? getTipText(index).str() : std::string();
    request->lpszText = m_tipText.data();
    if (result)
        *result = 0;
    return TRUE;
}

// ---- layout

CSize AToolPalette::CalcFixedLayout(BOOL stretch, BOOL horz)
{
    if (m_layoutChanged) {
        m_layoutChanged = 0;
        if (AApplication* app = AApplication::getApp())
            app->broadcastMessage(kChannelLayout, kMsgLayoutChanged, 0);
    }
    return CToolBar::CalcFixedLayout(stretch, horz);
}

CSize AToolPalette::CalcDynamicLayout(int length, DWORD mode)
{
    if (length == -1 && !(mode & (LM_MRUWIDTH | LM_COMMIT)) && (mode & (LM_HORZDOCK | LM_VERTDOCK)))
        return CalcFixedLayout(mode & LM_STRETCH, (mode & LM_HORZDOCK) != 0);
    m_layoutChanged = 1;
    return CToolBar::CalcDynamicLayout(length, mode);
}

// ---- mouse

int AToolPalette::buttonAt(CPoint point) const
{
    for (int i = 0; i < countItems(); ++i) {
        if (getItemKind(i) == eSeparatorItem)
            continue;
        RECT r{};
        GetItemRect(i, &r);
        if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom)
            return i;
    }
    return -1;
}

void AToolPalette::pressButton(int index)
{
    m_pressedIndex = index;
    m_pressedId = getItemID(index);
    syncButton(index);
}

void AToolPalette::releasePressed()
{
    const int index = m_pressedIndex;
    m_pressedIndex = -1;
    m_pressedId = -1;
    if (index >= 0)
        syncButton(index);
}

void AToolPalette::stopTimer()
{
    if (m_timerRunning && IsWindow())
        KillTimer(kPopupTimer);
    m_timerRunning = 0;
}

bool AToolPalette::nearPalette(CPoint client) const
{
    CRect area;
    GetClientRect(&area);
    const CRect near(area.left - kSlack, area.top - kSlack, area.right + kSlack, area.bottom + kSlack);
    return near.PtInRect(client) != FALSE;
}

void AToolPalette::postCommand(int id) const
{
    if (m_frame && m_frame->IsWindow() && id > 0)
        m_frame->PostMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
}

void AToolPalette::OnLButtonDown(UINT, CPoint point)
{
    const int index = buttonAt(point);
    if (m_isPopup) {
        CRect client;
        GetClientRect(&client);
        if (index >= 0) {
            pressButton(index);
            SetCapture();
            return;
        }
        if (client.PtInRect(point)) {
            CPoint screen = point;
            ClientToScreen(&screen);
            tearOff(screen);
            return;
        }
        // Outside the copy: the press goes to the owner when it lies on it.
        AToolPalette* owner = m_parent;
        CPoint screen = point;
        ClientToScreen(&screen);
        if (owner) {
            CPoint onOwner = screen;
            owner->ScreenToClient(&onOwner);
            const int ownerIndex = owner->buttonAt(onOwner);
            owner->releasePressed();
            owner->closePopup(); // deletes this
            if (ownerIndex >= 0)
                owner->OnLButtonDown(0, onOwner);
        }
        return;
    }
    if (index < 0) {
        Default(); // the bar's background: the framework's dragging
        return;
    }
    releasePressed();
    pressButton(index);
    if (getItemKind(index) == ePopOutItem) {
        SetTimer(kPopupTimer, kPopupDelay, nullptr);
        m_timerRunning = 1;
    }
    SetCapture();
}

void AToolPalette::OnTimer(UINT_PTR id)
{
    if (id != kPopupTimer) {
        Default();
        return;
    }
    stopTimer();
    if (!m_popup && getItemKind(m_pressedIndex) == ePopOutItem)
        popupBar(m_pressedIndex);
}

void AToolPalette::OnMouseMove(UINT flags, CPoint point)
{
    if (m_isPopup) {
        if (!(flags & MK_LBUTTON))
            return;
        const int index = buttonAt(point);
        if (index >= 0 && index != m_pressedIndex) {
            releasePressed();
            pressButton(index);
        } else if (index < 0 && m_pressedIndex >= 0) {
            releasePressed();
        }
        // Dragged more than 15 pixels away from both the copy and its owner: torn off.
        if (index < 0 && !nearPalette(point)) {
            CPoint onOwner = point;
            ClientToScreen(&onOwner);
            if (m_parent && m_parent->IsWindow())
                m_parent->ScreenToClient(&onOwner);
            if (!m_parent || !m_parent->nearPalette(onOwner)) {
                CPoint screen = point;
                ClientToScreen(&screen);
                tearOff(screen);
            }
        }
        return;
    }
    if (m_pressedIndex < 0 || !(flags & MK_LBUTTON)) {
        Default();
        return;
    }
    // Over the open pop-up: the capture passes to it.
    if (m_popup && m_popup->IsWindow()) {
        CPoint screen = point;
        ClientToScreen(&screen);
        CRect popupRect;
        m_popup->GetWindowRect(&popupRect);
        if (popupRect.PtInRect(screen)) {
            m_popup->SetCapture();
            return;
        }
    }
    const int index = buttonAt(point);
    if (index == m_pressedIndex)
        return;
    if (index >= 0) {
        stopTimer();
        closePopup();
        releasePressed();
        pressButton(index);
        if (getItemKind(index) == ePopOutItem)
            popupBar(index);
        return;
    }
    // Off the buttons.
    const bool popOut = getItemKind(m_pressedIndex) == ePopOutItem;
    if (m_timerRunning) {
        stopTimer();
        if (popOut && !m_popup) {
            popupBar(m_pressedIndex); // left before the timer fired: open at once
            return;
        }
    }
    CRect client;
    GetClientRect(&client);
    if (client.PtInRect(point)) {
        if (!popOut)
            releasePressed();
    } else if (!nearPalette(point)) {
        closePopup();
        releasePressed();
    }
}

void AToolPalette::OnLButtonUp(UINT, CPoint point)
{
    if (m_isPopup) {
        const int index = buttonAt(point);
        if (GetCapture() == this)
            ReleaseCapture();
        if (index < 0) {
            releasePressed();
            return;
        }
        const int id = getItemID(index);
        AToolPalette* owner = m_parent;
        AToolPalette* source = m_source;
        postCommand(id);
        if (source)
            source->setSelectedID(id);
        if (owner) {
            owner->releasePressed();
            owner->closePopup(); // deletes this
        }
        return;
    }
    stopTimer();
    const int index = buttonAt(point);
    const int pressed = m_pressedIndex;
    if (pressed < 0) {
        Default();
        return;
    }
    releasePressed();
    if (index >= 0) {
        postCommand(getItemID(index));
        if (m_popup) {
            m_popupOpen = 1;
            m_popup->SetCapture(); // a click picks from it later
            return;
        }
    } else {
        closePopup();
    }
    if (GetCapture() == this)
        ReleaseCapture();
}

void AToolPalette::OnLButtonDblClk(UINT flags, CPoint point)
{
    const int index = buttonAt(point);
    ATool* tool = nullptr;
    if (index < 0 || !getItemInfo(index, &tool) || !tool) {
        Default();
        return;
    }
    unsigned toolFlags = 0;
    if (flags & MK_LBUTTON)
        toolFlags |= 1;
    if (flags & MK_SHIFT)
        toolFlags |= 2;
    if (flags & MK_CONTROL)
        toolFlags |= 4;
    tool->onFWToolDblClk(toolFlags);
}

void AToolPalette::OnContextMenu(CWnd*, CPoint point)
{
    AToolGUIManager* manager = AToolGUIManager::getInstance();
    if (!manager)
        return;
    HMENU menu = ::CreatePopupMenu();
    for (int i = 0; i < manager->getNumberOfToolPalettes(); ++i) {
        AToolPalette* palette = manager->getToolPaletteByIndex(i);
        ::AppendMenu(menu, MF_STRING | (palette->IsVisible() ? MF_CHECKED : 0), static_cast<UINT_PTR>(i + 1),
                     palette->getName().c_str());
    }
    const int chosen = static_cast<int>(
        ::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_LEFTALIGN, point.x, point.y, 0, m_hWnd, nullptr));
    ::DestroyMenu(menu);
    if (AToolPalette* palette = chosen > 0 ? manager->getToolPaletteByIndex(chosen - 1) : nullptr)
        palette->show(palette->IsVisible() ? 0 : 1);
}

void AToolPalette::OnSysColorChange()
{
    for (int i = 0; i < countItems(); ++i) {
        Item& item = *m_items[static_cast<std::size_t>(i)];
        if ((item.flags & kFlagSeparator) || !item.bitmap)
            continue;
        std::unique_ptr<CBitmap> image =
            tool_bitmaps::buttonImage(static_cast<unsigned>(item.bitmapId), (item.flags & kFlagPopOut) != 0);
        copyPixels(*image, *item.bitmap);
    }
    if (IsWindow())
        Invalidate(FALSE);
}

// ---- pop-ups

void AToolPalette::closePopup()
{
    m_popupOpen = 0;
    if (!m_popup)
        return;
    // The copy may be closing itself from one of its own messages: it is hidden now and deleted
    // once that message is done.
    m_closing = std::move(m_popup);
    if (m_closing->IsWindow())
        m_closing->ShowWindow(SW_HIDE);
    if (CFrameWnd* mini = m_closing->m_pFloatFrame; mini && mini->IsWindow())
        mini->ShowWindow(SW_HIDE);
    if (IsWindow())
        PostMessage(kMsgDeleteClosed, 0, 0);
    else
        m_closing.reset();
}

LRESULT AToolPalette::onDeleteClosed(WPARAM, LPARAM)
{
    m_closing.reset();
    return 0;
}

void AToolPalette::popupBar(int index)
{
    closePopup();
    AToolPalette* sub = nullptr;
    if (getItemKind(index) != ePopOutItem || !getItemInfo(index, &sub) || !sub || !m_frame)
        return;
    auto copy = std::make_unique<AToolPalette>();
    if (!copy->createPopupCopy(this, sub))
        return;
    RECT button{};
    GetItemRect(index, &button);
    CRect screenButton(button);
    ClientToScreen(&screenButton);
    CRect frameRect;
    m_frame->GetWindowRect(&frameRect);
    CRect own;
    GetWindowRect(&own);
    const bool wide = own.Width() > own.Height();
    CPoint at;
    if (wide) {
        // One column below the button's lower-left corner, or above it when it does not fit.
        int height = 13;
        for (int i = 0; i < copy->countItems(); ++i)
            height += copy->getItemKind(i) == eSeparatorItem ? 5 : copy->GetButtonSize().cy;
        at = CPoint(screenButton.left, screenButton.bottom);
        if (frameRect.bottom - at.y + 10 < height) {
            at.y = screenButton.top - height;
            if (at.y < 1)
                at.y = screenButton.bottom;
        }
    } else {
        // One row right of the button's upper-right corner, or left of it when it does not fit.
        int width = 19;
        for (int i = 0; i < copy->countItems(); ++i)
            width += copy->getItemKind(i) == eSeparatorItem ? 8 : copy->GetButtonSize().cx;
        at = CPoint(screenButton.right, screenButton.top);
        if (frameRect.right - at.x + 10 < width) {
            at.x = screenButton.left - width;
            if (at.x < 1)
                at.x = screenButton.right;
        }
    }
    copy->ShowWindow(SW_SHOWNA);
    m_frame->FloatControlBar(copy.get(), at, wide ? CBRS_ALIGN_LEFT : CBRS_ALIGN_TOP);
    // The copy floats without a caption.
    if (CFrameWnd* mini = copy->m_pFloatFrame; mini && mini->IsWindow()) {
        mini->ModifyStyle(WS_CAPTION, 0, SWP_FRAMECHANGED);
        mini->RecalcLayout();
    }
    m_popup = std::move(copy);
    m_popupOpen = 1;
}

void AToolPalette::tearOff(CPoint screen)
{
    AToolPalette* owner = m_parent;
    AToolPalette* source = m_source;
    if (source && m_frame && !source->IsVisible()) {
        CRect rect;
        GetWindowRect(&rect);
        source->ShowWindow(SW_SHOWNA);
        m_frame->FloatControlBar(source, rect.TopLeft(), IsHorz() ? CBRS_ALIGN_TOP : CBRS_ALIGN_LEFT);
        source->show(1);
    }
    // The press goes on as the framework's drag of the torn-off palette: it follows the pointer
    // until the button is released.
    if (source && source->IsWindow() && source->IsFloating() && source->m_pDockContext) {
        if (GetCapture() == this)
            ReleaseCapture();
        source->m_pDockContext->StartDrag(screen);
    }
    if (owner) {
        owner->releasePressed();
        owner->closePopup(); // deletes this
    }
}
