#include "tavion/ui/AToolGUIManager.h"

#include "framework/CFrameWnd.h"
#include "framework/CWinApp.h"
#include "tavion/app/AApplication.h"
#include "tavion/model/ABroadcastProtocol.h"
#include "tavion/ui/AToolEngine.h"
#include "tavion/ui/AToolPalette.h"
#include "tavion/ui/CIconMenu.h"
#include "ui/window/WinInput.h"
#include "vxutil/AArchive.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <string>

namespace
{

const AString s_className("AToolGUIManager");
AToolGUIManager* s_instance = nullptr;

// The first recent-file entry and the first object-verb entry keep their texts.
constexpr UINT kFirstRecentFile = 57616;
constexpr UINT kFirstObjectVerb = 57872;

// Nested menus are bounded: a menu is never its own sub-menu, but a broken one must not exhaust
// the stack.
constexpr int kMaxMenuDepth = 64;

AToolEngine* toolEngine()
{
    AApplication* app = AApplication::getApp();
    return app ? app->getToolEngine() : nullptr;
}

bool asciiAlnum(unsigned char c)
{
    return c < 0x80 && std::isalnum(c);
}

char asciiLower(unsigned char c)
{
    return static_cast<char>(c < 0x80 ? std::tolower(c) : c);
}

// The length of the UTF-8 sequence a lead byte starts (1 for ASCII and stray bytes).
std::size_t utf8Length(unsigned char lead)
{
    if (lead >= 0xF0 && lead < 0xF8)
        return 4;
    if (lead >= 0xE0)
        return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

// The position of the first '&' that marks a mnemonic ('&&' is a literal ampersand), or npos.
std::size_t mnemonicMark(const std::string& s)
{
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&')
            continue;
        if (i + 1 < s.size() && s[i + 1] == '&') {
            ++i;
            continue;
        }
        return i;
    }
    return std::string::npos;
}

bool itemInfo(HMENU menu, int position, MENUITEMINFO* info)
{
    *info = MENUITEMINFO{};
    info->cbSize = sizeof(MENUITEMINFO);
    info->fMask = MIIM_TYPE | MIIM_DATA | MIIM_ID | MIIM_SUBMENU | MIIM_STATE;
    return ::GetMenuItemInfo(menu, static_cast<UINT>(position), TRUE, info) != 0;
}

} // namespace

AToolGUIManager::AToolGUIManager()
{
    if (AApplication* app = AApplication::getApp())
        m_attached = app->attachListener(kChannelToolChange, this) != 0;
    s_instance = this;
}

AToolGUIManager::~AToolGUIManager()
{
    for (AToolPalette* palette : m_palettes)
        delete palette;
    m_palettes.clear();
    if (m_attached)
        if (AApplication* app = AApplication::getApp())
            app->detachListener(kChannelToolChange, this);
    if (s_instance == this)
        s_instance = nullptr;
}

AToolGUIManager* AToolGUIManager::getInstance()
{
    return s_instance;
}

const AString& AToolGUIManager::getClassName() const
{
    return s_className;
}

int AToolGUIManager::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    const int ok = ARoot::vextoSerialize(ar.Tag(0));
    ar.TagEnd();
    return ok;
}

long AToolGUIManager::listenMessage(unsigned, unsigned message, long)
{
    if (message == kToolStarted || message == kToolResumed) {
        AToolEngine* engine = toolEngine();
        ATool* active = engine ? engine->getActiveTool() : nullptr;
        for (AToolPalette* palette : m_palettes)
            palette->activeToolChanged(active);
    }
    return 0;
}

AToolPalette* AToolGUIManager::getToolPaletteByIndex(int index) const
{
    if (index < 0 || index >= getNumberOfToolPalettes())
        return nullptr;
    return m_palettes[static_cast<std::size_t>(index)];
}

void AToolGUIManager::addToolPalette(AToolPalette* palette)
{
    if (palette && std::find(m_palettes.begin(), m_palettes.end(), palette) == m_palettes.end())
        m_palettes.push_back(palette);
}

void AToolGUIManager::removeToolPalette(AToolPalette* palette)
{
    auto at = std::find(m_palettes.begin(), m_palettes.end(), palette);
    if (at != m_palettes.end())
        m_palettes.erase(at);
}

AToolGUIManager::PALETTE_INFO AToolGUIManager::getTool(const char* name) const
{
    AToolEngine* engine = toolEngine();
    ATool* tool = engine && name ? engine->getToolByName(name) : nullptr;
    return tool ? PALETTE_INFO{PALETTE_INFO::kTool, tool} : PALETTE_INFO{PALETTE_INFO::kNothing, nullptr};
}

AToolGUIManager::PALETTE_INFO AToolGUIManager::getTool(unsigned short commandId) const
{
    AToolEngine* engine = toolEngine();
    ATool* tool = engine ? engine->getToolByCommandID(commandId) : nullptr;
    return tool ? PALETTE_INFO{PALETTE_INFO::kTool, tool} : PALETTE_INFO{PALETTE_INFO::kNothing, nullptr};
}

AToolPalette* AToolGUIManager::buildPalette(unsigned nameId, const std::vector<PALETTE_INFO>& entries,
                                            CFrameWnd* frame)
{
    if (!frame)
        frame = dynamic_cast<CFrameWnd*>(AfxGetMainWnd());
    std::unique_ptr<AToolPalette> palette;
    bool pendingSeparator = false;
    int sinceSeparator = 0;
    for (const PALETTE_INFO& entry : entries) {
        if (entry.kind == PALETTE_INFO::kEnd)
            break;
        switch (entry.kind) {
        case PALETTE_INFO::kTool:
        case PALETTE_INFO::kSubPalette: {
            if (!entry.pointer)
                break;
            if (!palette) {
                palette = std::make_unique<AToolPalette>();
                if (!frame || !palette->create(frame, static_cast<int>(nameId)))
                    return nullptr;
            }
            if (pendingSeparator)
                palette->addSeparator();
            pendingSeparator = false;
            if (entry.kind == PALETTE_INFO::kTool)
                palette->addItem(static_cast<ATool*>(entry.pointer));
            else
                palette->addItem(static_cast<AToolPalette*>(entry.pointer));
            ++sinceSeparator;
            break;
        }
        case PALETTE_INFO::kSeparator:
            if (sinceSeparator > 0)
                pendingSeparator = true;
            sinceSeparator = 0;
            break;
        default:
            break; // nothing, or a kind this list does not know
        }
    }
    if (palette && nameId != 0) {
        AString name;
        if (name.LoadString(nameId))
            palette->setName(name);
    }
    return palette.release();
}

AToolPalette* AToolGUIManager::makeToolPalette(unsigned nameId, const std::vector<PALETTE_INFO>& entries,
                                               CFrameWnd* frame)
{
    AToolPalette* palette = buildPalette(nameId, entries, frame);
    if (!palette)
        return nullptr;
    addToolPalette(palette);
    AToolEngine* engine = toolEngine();
    palette->activeToolChanged(engine ? engine->getActiveTool() : nullptr);
    return palette;
}

AToolGUIManager::PALETTE_INFO
AToolGUIManager::subToolPalette(unsigned nameId, const std::vector<PALETTE_INFO>& entries, CFrameWnd* frame)
{
    std::unique_ptr<AToolPalette> palette(buildPalette(nameId, entries, frame));
    if (!palette)
        return {PALETTE_INFO::kNothing, nullptr};
    int buttons = 0;
    int single = -1;
    for (int i = 0; i < palette->countItems(); ++i)
        if (palette->getItemKind(i) != AToolPalette::eSeparatorItem) {
            ++buttons;
            single = i;
        }
    if (buttons >= 2) {
        // The manager keeps it, as it keeps the profile's pop-out palettes: the pop-out button only
        // points at it.
        palette->show(0);
        addToolPalette(palette.get());
        return {PALETTE_INFO::kSubPalette, palette.release()};
    }
    if (buttons == 1) {
        ATool* tool = nullptr;
        AToolPalette* sub = nullptr;
        palette->getItemInfo(single, &sub);
        if (sub) // a lone pop-out: the sub-palette stands for itself
            return {PALETTE_INFO::kSubPalette, sub};
        if (palette->getItemInfo(single, &tool))
            return {PALETTE_INFO::kTool, tool};
    }
    return {PALETTE_INFO::kNothing, nullptr};
}

// ---- menu texts

bool AToolGUIManager::menuItemText(CMenu* menu, int position, AString* text)
{
    if (!menu || !menu->GetSafeHmenu() || !text)
        return false;
    const int length =
        ::GetMenuString(menu->GetSafeHmenu(), static_cast<UINT>(position), nullptr, 0, MF_BYPOSITION);
    if (length > 0) {
        std::string buffer(static_cast<std::size_t>(length) + 1, '\0');
        ::GetMenuString(menu->GetSafeHmenu(), static_cast<UINT>(position), buffer.data(), length + 1,
                        MF_BYPOSITION);
        buffer.resize(static_cast<std::size_t>(length));
        *text = AString(buffer.c_str());
        return true;
    }
    MENUITEMINFO info;
    if (!itemInfo(menu->GetSafeHmenu(), position, &info) || !(info.fType & MFT_OWNERDRAW) || !info.dwItemData)
        return false;
    *text = reinterpret_cast<const CIconMenuItem*>(info.dwItemData)->getText();
    return true;
}

void AToolGUIManager::setMenuItemName(CMenu* menu, int position, const AString& text)
{
    if (!menu || !menu->GetSafeHmenu())
        return;
    HMENU handle = menu->GetSafeHmenu();
    MENUITEMINFO info;
    if (!itemInfo(handle, position, &info))
        return;
    const bool popup = info.hSubMenu != nullptr;
    const UINT_PTR target = popup ? reinterpret_cast<UINT_PTR>(info.hSubMenu) : info.wID;
    // The item keeps its state: a new text does not enable or uncheck it.
    const UINT kind = (popup ? MF_POPUP : MF_STRING) | (info.fState & (MF_GRAYED | MF_DISABLED | MF_CHECKED));
    if ((info.fType & MFT_OWNERDRAW) && info.dwItemData) {
        auto* old = reinterpret_cast<CIconMenuItem*>(info.dwItemData);
        CIconMenu* owner = old->getOwner();
        if (!owner)
            return;
        auto* copy = new CIconMenuItem(*old);
        copy->setText(text);
        // The entry is replaced in the menu that holds it, which may be a sub-menu of the owner.
        owner->mModifyMenu(handle, static_cast<UINT>(position), MF_BYPOSITION | MF_OWNERDRAW | kind, target,
                           copy);
        owner->removeItem(old);
        return;
    }
    ::ModifyMenu(handle, static_cast<UINT>(position), MF_BYPOSITION | kind, target, text.c_str());
}

AString AToolGUIManager::keyDisplayName(unsigned virtualKey)
{
    switch (virtualKey) {
    case 12:
        return "Clear";
    case 19:
        return "Pause";
    case 33:
        return "PgUp";
    case 34:
        return "PgDn";
    case 35:
        return "End";
    case 36:
        return "Home";
    case 37:
        return "Left Arrow";
    case 38:
        return "Up Arrow";
    case 39:
        return "Right Arrow";
    case 40:
        return "Down Arrow";
    case 41:
        return "Select";
    case 42:
        return "Print";
    case 45:
        return "Insert";
    case 46:
        return "Delete";
    case 47:
        return "Help";
    default:
        break;
    }
    char name[257] = {};
    const UINT scan = ::MapVirtualKey(virtualKey, MAPVK_VK_TO_VSC);
    ::GetKeyNameText(static_cast<LONG>((scan & 0xFF) << 16), name, static_cast<int>(sizeof(name)));
    return AString(name);
}

AString AToolGUIManager::shortcutText(const ui::AAccelerator& entry)
{
    AString text;
    if (entry.flags & ui::kAccelControl)
        text += "Ctrl+";
    if (entry.flags & ui::kAccelAlt)
        text += "Alt+";
    if (entry.flags & ui::kAccelShift)
        text += "Shift+";
    if (entry.flags & ui::kAccelVirtKey) {
        text += keyDisplayName(entry.key);
    } else {
        const char key[2] = {static_cast<char>(std::toupper(entry.key & 0xFF)), '\0'};
        text += key;
    }
    return text;
}

void AToolGUIManager::updateMenuItemName(CMenu* menu, int position, ATool* tool,
                                         const std::vector<ui::AAccelerator>& entries)
{
    AString text;
    if (!tool || !menuItemText(menu, position, &text))
        return;
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const ui::AAccelerator& entry) {
        return entry.command == tool->GetCommandID();
    });
    if (found != entries.end()) {
        // The shortcut once: a text that carries one already gets the new one in its place.
        const std::size_t tab = text.str().find('\t');
        if (tab != std::string::npos)
            text = AString(text.str().substr(0, tab).c_str());
        text += "\t";
        text += shortcutText(*found);
    }
    setMenuItemName(menu, position, text);
}

void AToolGUIManager::setMenuMnemonics(CMenu* menu)
{
    if (!menu || !menu->GetSafeHmenu())
        return;
    const int count = static_cast<int>(menu->GetMenuItemCount());
    bool taken[128] = {};
    std::vector<AString> texts(static_cast<std::size_t>(std::max(count, 0)));
    std::vector<bool> has(texts.size(), false);
    for (int position = 0; position < count; ++position) {
        const auto i = static_cast<std::size_t>(position);
        has[i] = menuItemText(menu, position, &texts[i]);
        if (!has[i])
            continue;
        const std::string& s = texts[i].str();
        const std::size_t mark = mnemonicMark(s);
        if (mark != std::string::npos && mark + 1 < s.size() &&
            asciiAlnum(static_cast<unsigned char>(s[mark + 1])))
            taken[static_cast<unsigned char>(asciiLower(static_cast<unsigned char>(s[mark + 1])))] = true;
    }
    for (int position = 0; position < count; ++position) {
        const auto i = static_cast<std::size_t>(position);
        if (!has[i])
            continue;
        const std::string& s = texts[i].str();
        if (mnemonicMark(s) != std::string::npos)
            continue;
        const UINT id = menu->GetMenuItemID(position);
        if (id == kFirstRecentFile || id == kFirstObjectVerb)
            continue;
        for (std::size_t at = 0; at < s.size();) {
            const auto c = static_cast<unsigned char>(s[at]);
            if (c == '\t')
                break; // the shortcut never gets the mnemonic
            if (c >= 0x80) {
                at += utf8Length(c); // a character of several bytes is skipped whole
                continue;
            }
            const auto lower = static_cast<unsigned char>(asciiLower(c));
            if (asciiAlnum(c) && !taken[lower]) {
                taken[lower] = true;
                std::string marked = s;
                marked.insert(at, 1, '&');
                setMenuItemName(menu, position, AString(marked.c_str()));
                break;
            }
            ++at;
        }
    }
}

void AToolGUIManager::updateMenuRecursive(HMENU handle, const std::vector<ui::AAccelerator>& entries,
                                          int depth)
{
    if (depth > kMaxMenuDepth || !::IsMenu(handle))
        return;
    CMenu* menu = CMenu::FromHandle(handle);
    AToolEngine* engine = toolEngine();
    const int count = ::GetMenuItemCount(handle);
    for (int position = 0; position < count; ++position) {
        if (HMENU sub = ::GetSubMenu(handle, position)) {
            updateMenuRecursive(sub, entries, depth + 1);
            continue;
        }
        const UINT id = ::GetMenuItemID(handle, position);
        ATool* tool = engine && id != 0 && id != 0xFFFFFFFF ? engine->getToolByCommandID(id) : nullptr;
        if (tool)
            updateMenuItemName(menu, position, tool, entries);
    }
    setMenuMnemonics(menu);
}

void AToolGUIManager::updateMenu(HMENU menu, HACCEL table)
{
    std::vector<ui::AAccelerator> entries;
    if (table)
        GetAcceleratorEntries(table, &entries);
    updateMenuRecursive(menu, entries, 0);
}

void AToolGUIManager::updateMenu(CMenu* menu)
{
    if (!menu)
        return;
    auto* frame = dynamic_cast<CFrameWnd*>(AfxGetMainWnd());
    updateMenu(menu->GetSafeHmenu(), frame ? frame->m_hAccelTable : nullptr);
}

std::vector<HWND> AToolGUIManager::hideVisiblePalettes()
{
    std::vector<HWND> hidden;
    for (AToolPalette* palette : m_palettes)
        if (palette->IsWindow() && palette->IsVisible()) {
            hidden.push_back(palette->m_hWnd);
            palette->show(0);
        }
    return hidden;
}

void AToolGUIManager::showPalettes(const std::vector<HWND>& palettes)
{
    for (HWND window : palettes)
        for (AToolPalette* palette : m_palettes)
            if (palette->m_hWnd == window && palette->IsWindow())
                palette->show(1);
}
