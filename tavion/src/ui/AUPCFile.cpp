/*
 * Holds a profile of commands, menus, accelerator tables and toolbars, tied together by command
 * names. readObject fills the four lists, the look-ups search them by name, and createAccelTable
 * and createContextualMenu build a Windows table and a menu from them, resolving tool names
 * through the tool engine. createAccelTable also stores the shortcut texts that
 * getToolHotKeyString reads, so it has to run before shortcuts are asked for. One shared instance
 * serves the palettes from getInstance until deleteInstance.
 */
#include "tavion/ui/AUPCFile.h"

#include "framework/CWinApp.h"
#include "tavion/app/AApplication.h"
#include "tavion/model/AObject.h"
#include "tavion/model/ASelection.h"
#include "tavion/ui/AContextualMenu.h"
#include "tavion/ui/AToolEngine.h"
#include "tavion/ui/AToolPalette.h"
#include "ui/AMessageBox.h"
#include "ui/window/WinInput.h"
#include "vxutil/AStringTable.h"

#include <cstring>

const char* const AUPCFile::m_strFolder = "Profiles";
const char* const AUPCFile::m_strDefaultUPC = "default.upc";
AUPCFile* AUPCFile::s_instance = nullptr;

// Creates the profile on first use and registers the shortcut source with it. The callback
// captures nothing and reads s_instance when it is called; its unsigned argument picks the
// overload that takes a command id.
AUPCFile* AUPCFile::getInstance()
{
    if (!s_instance) {
        s_instance = new AUPCFile(1); // owned by the class until deleteInstance
        // Palettes show the shortcuts of the profile's main table.
        AToolPalette::setShortcutSource([](unsigned commandId, AString& text) {
            return s_instance && s_instance->getToolHotKeyString(commandId, text) != 0;
        });
    }
    return s_instance;
}

void AUPCFile::deleteInstance()
{
    // The source goes first, so that no palette asks for a shortcut while the profile is being
    // destroyed.
    if (s_instance)
        AToolPalette::setShortcutSource(nullptr);
    delete s_instance;
    s_instance = nullptr;
}

AUPCFile::AUPCFile(int persistent) : m_mru(persistent) {}

AUPCFile::~AUPCFile()
{
    destroyBuilt(m_mainMenu, m_documentMenu, m_accelTable, m_oleMenu, m_oleAccelTable, m_resources);
}

AToolEngine* AUPCFile::toolEngine()
{
    // Looked up on each use and not kept, so an engine that is replaced leaves no stale pointer
    // here.
    AApplication* app = AApplication::getApp();
    return app ? app->getToolEngine() : nullptr;
}

// Reading.

int AUPCFile::readObject(AUPCParser& parser)
{
    // Reading goes into local lists that are swapped in after the closing symbol, so an error
    // halfway leaves the present profile as it was. The sections have to come in the order
    // commands, menus, accelerator tables, toolbars.
    AUPCCommandList commands;
    AUPCMenuList menus;
    AUPCAccelTableList accelTables;
    AUPCToolbarList toolbars;
    try {
        parser.readBeginItemSymbol();
        commands.readObject(parser);
        menus.readObject(parser);
        accelTables.readObject(parser);
        toolbars.readObject(parser);
        parser.readEndItemSymbol();
    } catch (const CUPCFileException& error) {
        AUPCShowError(error);
        return 0;
    }
    // After the swaps the locals hold the former contents, which go with them on return.
    m_commands.swap(commands);
    m_menus.swap(menus);
    m_accelTables.swap(accelTables);
    m_toolbars.swap(toolbars);
    return 1;
}

void AUPCFile::cleanUp()
{
    m_commands.cleanUp();
    m_menus.cleanUp();
    m_accelTables.cleanUp();
    m_toolbars.cleanUp();
    std::vector<CObject*> resources;
    // The list is emptied before the deletes, so a destructor that calls removeResource finds
    // nothing to erase and cannot disturb the loop. Resources go in the reverse of the order they
    // were added.
    resources.swap(m_resources);
    for (auto it = resources.rbegin(); it != resources.rend(); ++it)
        delete *it;
}

// Look-ups.

const AUPCMenu* AUPCFile::getMenuFromName(const char* name) const
{
    if (!name)
        return nullptr;
    // Names are compared with case, and the first of several equal names wins. The cast relies on
    // this list holding nothing but menus; the two look-ups below work the same way on their own
    // lists.
    for (const auto& item : m_menus) {
        const auto* menu = static_cast<const AUPCMenu*>(item.get());
        if (std::strcmp(menu->getName(), name) == 0)
            return menu;
    }
    return nullptr;
}

const AUPCAccelTable* AUPCFile::getAccelTableFromName(const char* name) const
{
    if (!name)
        return nullptr;
    for (const auto& item : m_accelTables) {
        const auto* table = static_cast<const AUPCAccelTable*>(item.get());
        if (std::strcmp(table->getName(), name) == 0)
            return table;
    }
    return nullptr;
}

const AUPCCommand* AUPCFile::getCommandFromName(const char* name) const
{
    if (!name)
        return nullptr;
    for (const auto& item : m_commands) {
        const auto* command = static_cast<const AUPCCommand*>(item.get());
        if (std::strcmp(command->getName(), name) == 0)
            return command;
    }
    return nullptr;
}

// Accelerators.

namespace
{
struct VirtualKeyName {
    const char* name;
    uint16_t code;
};
// Names must match in full and with case. The codes are the Windows virtual-key values, so VK_F5
// gives 0x74.
constexpr VirtualKeyName kVirtualKeys[] = {
    {"VK_TAB", 0x09},     {"VK_BACK", 0x08},      {"VK_RETURN", 0x0D},   {"VK_MENU", 0x12},
    {"VK_SPACE", 0x20},   {"VK_EXECUTE", 0x2B},   {"VK_SNAPSHOT", 0x2C}, {"VK_ESCAPE", 0x1B},
    {"VK_INSERT", 0x2D},  {"VK_NUMPAD0", 0x60},   {"VK_NUMPAD1", 0x61},  {"VK_NUMPAD2", 0x62},
    {"VK_NUMPAD3", 0x63}, {"VK_NUMPAD4", 0x64},   {"VK_NUMPAD5", 0x65},  {"VK_NUMPAD6", 0x66},
    {"VK_NUMPAD7", 0x67}, {"VK_NUMPAD8", 0x68},   {"VK_NUMPAD9", 0x69},  {"VK_MULTIPLY", 0x6A},
    {"VK_ADD", 0x6B},     {"VK_SEPARATOR", 0x6C}, {"VK_SUBTRACT", 0x6D}, {"VK_DECIMAL", 0x6E},
    {"VK_DIVIDE", 0x6F},  {"VK_F1", 0x70},        {"VK_F2", 0x71},       {"VK_F3", 0x72},
    {"VK_F4", 0x73},      {"VK_F5", 0x74},        {"VK_F6", 0x75},       {"VK_F7", 0x76},
    {"VK_F8", 0x77},      {"VK_F9", 0x78},        {"VK_F10", 0x79},      {"VK_F11", 0x7A},
    {"VK_F12", 0x7B},     {"VK_F13", 0x7C},       {"VK_F14", 0x7D},      {"VK_F15", 0x7E},
    {"VK_F16", 0x7F},     {"VK_F17", 0x80},       {"VK_F18", 0x81},      {"VK_F19", 0x82},
    {"VK_F20", 0x83},     {"VK_F21", 0x84},       {"VK_F22", 0x85},      {"VK_F23", 0x86},
    {"VK_F24", 0x87},     {"VK_NUMLOCK", 0x90},   {"VK_SCROLL", 0x91},   {"VK_DELETE", 0x2E},
    {"VK_CLEAR", 0x0C},   {"VK_HELP", 0x2F},      {"VK_DOWN", 0x28},     {"VK_UP", 0x26},
    {"VK_LEFT", 0x25},    {"VK_RIGHT", 0x27},     {"VK_HOME", 0x24},     {"VK_END", 0x23},
    {"VK_NEXT", 0x22},    {"VK_PRIOR", 0x21},     {"VK_PAUSE", 0x13},    {"VK_PRINT", 0x2A},
    {"VK_SELECT", 0x29},
};
// Adding or dropping a name above means changing this count too.
static_assert(std::size(kVirtualKeys) == 65);

struct KeyText {
    unsigned code;
    const char* text;
};
// Some of these keys share scan codes with the numeric pad. keyDisplayName does not set the
// extended-key bit, so without this table Left Arrow (37) would be named after the pad's 4.
constexpr KeyText kKeyTexts[] = {
    {12, "Clear"},  {19, "Pause"},      {33, "PgUp"},     {34, "PgDn"},        {35, "End"},
    {36, "Home"},   {37, "Left Arrow"}, {38, "Up Arrow"}, {39, "Right Arrow"}, {40, "Down Arrow"},
    {41, "Select"}, {42, "Print"},      {45, "Insert"},   {46, "Delete"},      {47, "Help"},
};

// Characters other than letters, digits and the blank that name a key.
constexpr const char kKeyCharacters[] = "-+';,.=/`[\\]";

// These five values equal the fVirt bits of a Windows ACCEL: FVIRTKEY, FNOINVERT, FSHIFT, FCONTROL
// and FALT.
constexpr uint8_t kFlagVirtKey = 0x01;
constexpr uint8_t kFlagNoInvert = 0x02;
constexpr uint8_t kFlagShift = 0x04;
constexpr uint8_t kFlagControl = 0x08;
constexpr uint8_t kFlagAlt = 0x10;

uint8_t flagBits(const AUPCAccel& accel)
{
    // Flags combine by OR, so their order and repeats do not matter: acfFVirtKey with acfFControl
    // gives 0x01 | 0x08 = 0x09. A word that is none of the five adds nothing.
    uint8_t bits = 0;
    for (int i = 0; i < accel.getFlagCount(); ++i) {
        const AUPCReserved& flag = accel.getFlag(i);
        if (flag.is(AUPCWord::acfFVirtKey))
            bits |= kFlagVirtKey;
        else if (flag.is(AUPCWord::acfFNoInvert))
            bits |= kFlagNoInvert;
        else if (flag.is(AUPCWord::acfFShift))
            bits |= kFlagShift;
        else if (flag.is(AUPCWord::acfFControl))
            bits |= kFlagControl;
        else if (flag.is(AUPCWord::acfFAlt))
            bits |= kFlagAlt;
    }
    return bits;
}
} // namespace

// Turns an accelerator's key text into a virtual-key code, or 0 when it names no key. A virtual
// key is looked up by its whole name; otherwise the first character alone counts and the rest is
// ignored.
uint16_t AUPCFile::keyCodeFromText(const char* text, bool isVirtual)
{
    if (!text)
        return 0;
    if (isVirtual) {
        for (const VirtualKeyName& key : kVirtualKeys)
            if (std::strcmp(key.name, text) == 0)
                return key.code;
        return 0;
    }
    // The cast keeps characters above 127 from turning negative. The test for 0 below is needed
    // because strchr also finds the terminating null, so an empty text would otherwise pass as a
    // named key.
    const int c = static_cast<unsigned char>(text[0]);
    const bool named = AUPCParser::isLetter(c) || AUPCParser::isDigit(c) || c == ' ' ||
                       (c != 0 && std::strchr(kKeyCharacters, c) != nullptr);
    if (!named)
        return 0;
    // The key that carries the character on the US keyboard ('+' is the '=' key, 'c' the C key).
    const SHORT scan = VkKeyScan(static_cast<char>(c));
    // The low byte is the key and the high byte the shift state, which is dropped: 'C' gives
    // 0x0143 and so 0x43, the same as 'c'. A scan of -1 means that no key carries the character.
    return scan == -1 ? 0 : static_cast<uint16_t>(scan & 0xFF);
}

AString AUPCFile::keyDisplayName(unsigned code)
{
    for (const KeyText& key : kKeyTexts)
        if (key.code == code)
            return key.text;
    char name[257] = {};
    // GetKeyNameText expects the scan code from bit 16 up, as in a key message: F5 (0x74) has scan
    // code 0x3F and is passed as 0x3F0000. When no name is found the zeroed buffer gives an empty
    // text.
    const UINT scan = MapVirtualKey(code, MAPVK_VK_TO_VSC);
    GetKeyNameText(static_cast<LONG>(scan << 16), name, static_cast<int>(sizeof name - 1));
    return name;
}

// Writes the modifiers in the order Ctrl, Alt, Shift, whatever their order in the profile, and
// then the key. Shift with VK_DELETE goes through 0x2E, which is 46 in kKeyTexts, and gives
// "Shift+Delete"; Ctrl with a plain c gives "Ctrl+C".
AString AUPCFile::hotKeyText(const AUPCAccel& accel)
{
    AString text;
    if (accel.hasFlag(AUPCWord::acfFControl))
        text += "Ctrl+";
    if (accel.hasFlag(AUPCWord::acfFAlt))
        text += "Alt+";
    if (accel.hasFlag(AUPCWord::acfFShift))
        text += "Shift+";
    if (accel.hasFlag(AUPCWord::acfFVirtKey)) {
        text += keyDisplayName(keyCodeFromText(accel.getKeyText(), true));
    } else {
        // The key as written; a letter shows as the capital on the key.
        AString key(accel.getKeyText());
        key.MakeUpper();
        text += key;
    }
    return text;
}

// Builds a Windows accelerator table from the profile table of that name, or returns null when
// there is none. A command that is a tool takes its id from the engine's tool, so the tools must
// be known to the engine by then; other commands bring their id from the profile.
HACCEL AUPCFile::createAccelTable(const char* name)
{
    const AUPCAccelTable* table = getAccelTableFromName(name);
    if (!table)
        return nullptr;
    AToolEngine* engine = toolEngine();
    std::vector<ui::AAccelerator> entries(static_cast<std::size_t>(table->getAccels().getCount()));
    std::size_t index = 0;
    for (const auto& item : table->getAccels()) {
        const auto* accel = static_cast<const AUPCAccel*>(item.get());
        ui::AAccelerator& entry = entries[index++];
        const AUPCCommand* command = getCommandFromName(accel->getCommandName());
        if (!command)
            continue;
        if (command->isTool()) {
            ATool* tool = engine ? engine->getToolByName(command->getName()) : nullptr;
            if (!tool)
                continue;
            entry.command = tool->GetCommandID();
        } else {
            entry.command = static_cast<uint16_t>(command->getID());
        }
        const uint8_t bits = flagBits(*accel);
        entry.key = keyCodeFromText(accel->getKeyText(), (bits & kFlagVirtKey) != 0);
        // A character key is used as the virtual key of the same code.
        entry.flags = bits | kFlagVirtKey;
        // An accelerator whose command or tool was not found does not get this far, so no text is
        // stored for it here.
        accel->setHotKeyString(hotKeyText(*accel));
    }
    return CreateAcceleratorTable(entries);
}

int AUPCFile::getToolHotKeyString(const char* commandName, AString& text) const
{
    const AUPCAccelTable* table = getAccelTableFromName("IDR_MAINFRAME");
    if (!table || !commandName)
        return 0;
    for (const auto& item : table->getAccels()) {
        const auto* accel = static_cast<const AUPCAccel*>(item.get());
        // The first accelerator for the command decides: if its text is empty the answer is 0,
        // even when a later one has a text.
        if (std::strcmp(accel->getCommandName(), commandName) == 0) {
            text = accel->getHotKeyString();
            return text.IsEmpty() ? 0 : 1;
        }
    }
    return 0;
}

int AUPCFile::getToolHotKeyString(unsigned commandId, AString& text) const
{
    AToolEngine* engine = toolEngine();
    // A tool's class name serves as its command name. An id that belongs to no tool is looked for
    // among the profile's own commands.
    if (ATool* tool = engine ? engine->getToolByCommandID(commandId) : nullptr)
        return getToolHotKeyString(tool->getClassName().c_str(), text);
    for (const auto& item : m_commands) {
        const auto* command = static_cast<const AUPCCommand*>(item.get());
        if (command->getID() == commandId)
            return getToolHotKeyString(command->getName(), text);
    }
    return 0;
}

// Resources.

void AUPCFile::addResource(CObject* resource)
{
    // The profile takes the resource over, and cleanUp deletes what is still listed. The same
    // pointer must not be added twice, or it would be deleted twice.
    if (resource)
        m_resources.push_back(resource);
}

void AUPCFile::removeResource(CObject* resource)
{
    for (auto it = m_resources.begin(); it != m_resources.end(); ++it) {
        if (*it == resource) {
            // The entry is dropped without deleting the resource, which the profile then no longer
            // owns. The erase invalidates the iterator, so the method returns at once.
            m_resources.erase(it);
            return;
        }
    }
}

// The contextual menu.

namespace
{
// createContextualMenu asks for these texts by number, so the numbers here and there must change
// together.
const AStringTable s_contextStrings("Tavion.upccontext",
                                    {{10510, "Command %1 is not registered."},
                                     {2035, "Command not valid for context menu"},
                                     {2036, "Submenus not supported for context menus."}});
} // namespace

// Builds the menu in groups, each taken from a profile menu found by name: some names are fixed,
// and one is the class name of the selected object. A null selection counts as an empty one.
// Problems with an item are shown in a message box while the menu is built, and the remaining
// items still follow.
AContextualMenu* AUPCFile::createContextualMenu(const ASelection* selection)
{
    auto* menu = new AContextualMenu; // the caller owns it
    AToolEngine* engine = toolEngine();
    int previousAdded = 0;
    auto group = [&](const char* name, bool mayFollowSeparator) {
        const AUPCMenu* source = getMenuFromName(name);
        // A missing menu ends the group here and leaves previousAdded as the group before it set
        // it.
        if (!source)
            return;
        // previousAdded starts at 0, so the first group gets no separator above it.
        if (mayFollowSeparator && previousAdded > 0)
            menu->addSeparator();
        int added = 0;
        for (const auto& element : source->getItems()) {
            if (const auto* word = dynamic_cast<const AUPCReserved*>(element.get())) {
                if (word->is(AUPCWord::separator)) {
                    menu->addSeparator();
                    // Separators count as well, so that the sum for the default item reaches back
                    // to the start of the group.
                    ++added;
                }
            } else if (const auto* item = dynamic_cast<const AUPCMenuCommandItem*>(element.get())) {
                const AUPCCommand* command = getCommandFromName(item->getCommandName());
                if (!command) {
                    AString text = AStringTable::getString(10510);
                    text.Replace("%1", item->getCommandName());
                    AfxMessageBox(text.c_str(), MB_OK | MB_ICONWARNING);
                } else if (command->isMainApp()) {
                    AfxMessageBox(AStringTable::getString(2035).c_str(), MB_OK | MB_ICONWARNING);
                } else if (ATool* tool = engine ? engine->getToolByName(command->getName()) : nullptr) {
                    // A tool the engine does not know does not come here and is left out without a
                    // message.
                    menu->addItem(tool);
                    ++added;
                }
            } else if (dynamic_cast<const AUPCMenuPopupItem*>(element.get())) {
                AfxMessageBox(AStringTable::getString(2036).c_str(), MB_OK | MB_ICONWARNING);
            }
        }
        // Positions count from 1: with 6 items of which this group added 2, 6 + 1 - 2 = 5 is the
        // group's first. Each group found sets the default again, so the last one decides.
        menu->setDefaultItem(menu->countItems() + 1 - added);
        previousAdded = added;
    };
    ATool* active = engine ? engine->getActiveTool() : nullptr;
    if (active && (active->getFlags() & ATool::eHasDoAction))
        group("Do Action Tools", true);
    group("Universal Tools", false);
    const long count = selection ? selection->getCount() : 0;
    if (count >= 1) {
        group("Generic Object Tools", true);
        if (count > 1)
            group("Multiple Object Tools", true);
        // A homogeneous selection can be described by one object, so the class of child 1 names
        // the menu for the whole selection.
        if (selection->isHomogeneous())
            if (AObject* first = selection->getSelectedChild(1))
                group(first->getClassName().c_str(), true);
    } else {
        group("No Selection Tools", true);
    }
    return menu;
}
