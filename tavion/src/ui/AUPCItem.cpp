/*
 * Reads a command profile by recursive descent: each item's readObject consumes its own
 * parentheses and separators from the shared AUPCParser and hands the nested parts to its member
 * items in file order. Lists share one loop in AUPCItemList::readObject, which asks the subclass's
 * newElement to choose an element from the next symbol without consuming it, then lets the element
 * read itself. Errors travel as CUPCFileException up to the nearest list loop, which shows them
 * and carries on. Pop-ups and toolbars can contain themselves, so both count their depth in the
 * parser.
 */
#include "tavion/ui/AUPCItem.h"

#include "framework/CWinApp.h"
#include "vxutil/AStringTable.h"

#include <cstring>

namespace
{
const AStringTable s_upcStrings("Tavion.upc",
                                {{10513, "Catch UPC File Error"}, {10578, "Item"}, {10579, "Reason"}});

constexpr const char* kWords[] = {
    "ACT_FROMTOOL",   "ACT_MAINAPP",     "ACT_SYSTEM",  "ACT_USER",      "IDR_MAINFRAME", "IDR_APPTYPE",
    "IDR_OLESRVR_IP", "IDR_OLESRVR_EMB", "IDR_OLECNTR", "IDR_MAC",       "SEPARATOR",     "POPUP",
    "MENUITEM",       "ACF_NOICON",      "ACF_BIGICON", "ACF_SMALLICON", "ACF_FALT",      "ACF_FCONTROL",
    "ACF_FNOINVERT",  "ACF_FSHIFT",      "ACF_FOPTION", "ACF_FCOMMAND",  "ACF_FVIRTKEY",  "SHOW",
    "HIDE",           "FLOATING",        "DOCKING",     "HORZ",          "VERT",          "TOP",
    "LEFT",           "RIGHT",           "BOTTOM",
};
// Compares only the number of words; the order must be kept equal to AUPCWord by hand, because
// AUPCWordText indexes the table with the enum value.
static_assert(std::size(kWords) == static_cast<std::size_t>(AUPCWord::bottom) + 1);

// Reads a list element; a reading error is shown and the element dropped.
template <class Item> std::unique_ptr<AUPCItem> make()
{
    return std::make_unique<Item>();
}
} // namespace

const char* AUPCWordText(AUPCWord word)
{
    return kWords[static_cast<std::size_t>(word)];
}

std::string AUPCErrorText(const CUPCFileException& error)
{
    char text[600];
    std::snprintf(text, sizeof text, "\n%s [%d,%d]:\n %s: %s\n%s: %s\n",
                  AStringTable::getString(10513).c_str(), error.getLine(), error.getColumn(),
                  AStringTable::getString(10578).c_str(), error.getFunction(),
                  AStringTable::getString(10579).c_str(), error.getMessage());
    return text;
}

void AUPCShowError(const CUPCFileException& error)
{
    AfxMessageBox(AUPCErrorText(error).c_str(), MB_OK);
}

// Reserved words.

void AUPCReserved::setAllowed(std::initializer_list<AUPCWord> allowed)
{
    m_allowedCount = 0;
    for (AUPCWord word : allowed) {
        // Words past the eighth are silently left out, so a longer list needs a larger m_allowed.
        if (m_allowedCount == std::size(m_allowed))
            break;
        m_allowed[m_allowedCount++] = word;
    }
}

int AUPCReserved::readObject(AUPCParser& parser)
{
    char word[AUPCParser::maxWordLength + 1];
    parser.readReservedWord(word);
    for (int i = 0; i < m_allowedCount; ++i) {
        if (std::strcmp(word, AUPCWordText(m_allowed[i])) == 0) {
            m_word = static_cast<int8_t>(m_allowed[i]);
            return 1;
        }
    }
    parser.fail("AUPCReserved::readObject", "Unexpected reserved word value", -1);
}

// Lists.

int AUPCItemList::readObject(AUPCParser& parser)
{
    parser.readBeginItemSymbol();
    for (;;) {
        const int symbol = parser.tryNextSymbol();
        // Commas before an element or before the end are skipped, so doubled, leading and trailing
        // ones are accepted and a missing one is no error.
        if (symbol == ',') {
            parser.getNextSymbol();
            continue;
        }
        // Runs outside the try block: an error thrown while choosing the element, such as an
        // illegal menu item type, abandons this whole list and goes to the caller.
        std::unique_ptr<AUPCItem> element = newElement(parser, symbol);
        if (!element)
            break;
        // Each element type consumes its opening symbol before it can fail, so the loop moves
        // forward even after an error. Nothing else of the bad element is skipped: if the next
        // symbol after any commas starts no element, the list ends there and readEndItemSymbol
        // throws unless it is ')'.
        try {
            if (element->readObject(parser))
                m_items.push_back(std::move(element));
        } catch (const CUPCFileException& error) {
            AUPCShowError(error);
        }
    }
    parser.readEndItemSymbol();
    return 1;
}

std::unique_ptr<AUPCItem> AUPCCommandList::newElement(AUPCParser&, int symbol)
{
    return symbol == '(' ? make<AUPCCommand>() : nullptr;
}

std::unique_ptr<AUPCItem> AUPCMenuList::newElement(AUPCParser&, int symbol)
{
    return symbol == '(' ? make<AUPCMenu>() : nullptr;
}

std::unique_ptr<AUPCItem> AUPCMenuItemList::newElement(AUPCParser& parser, int symbol)
{
    // A word of any spelling gets a separator element; AUPCReserved then rejects all but
    // SEPARATOR, inside the list's try block, so only that element is lost.
    if (AUPCParser::isLetter(symbol))
        return std::make_unique<AUPCReserved>(std::initializer_list<AUPCWord>{AUPCWord::separator});
    if (symbol != '(')
        return nullptr;
    // The first letter of the word after '(' tells the kind of item.
    const int kind = parser.tryNextSymbol2();
    // The look ahead leaves '(' unread for the item itself. Only one letter is compared: "(MENUX"
    // gives 'M' here and is refused later by m_type.
    if (kind == 'M')
        return make<AUPCMenuCommandItem>();
    if (kind == 'P')
        return make<AUPCMenuPopupItem>();
    parser.fail("AUPCMenuItemList::readObject", "Illegal Menu Item Type");
}

std::unique_ptr<AUPCItem> AUPCAccelTableList::newElement(AUPCParser&, int symbol)
{
    return symbol == '(' ? make<AUPCAccelTable>() : nullptr;
}

std::unique_ptr<AUPCItem> AUPCAccelItemList::newElement(AUPCParser&, int symbol)
{
    return symbol == '(' ? make<AUPCAccel>() : nullptr;
}

std::unique_ptr<AUPCItem> AUPCToolbarList::newElement(AUPCParser&, int symbol)
{
    return symbol == '(' ? make<AUPCToolbar>() : nullptr;
}

std::unique_ptr<AUPCItem> AUPCButtonList::newElement(AUPCParser&, int symbol)
{
    if (symbol == '(')
        return make<AUPCToolbar>();
    if (AUPCParser::isLetter(symbol))
        return std::make_unique<AUPCReserved>(std::initializer_list<AUPCWord>{AUPCWord::separator});
    if (symbol == '"')
        return make<AUPCString>();
    return nullptr;
}

// Items.

int AUPCCommand::readObject(AUPCParser& parser)
{
    parser.readBeginItemSymbol();
    m_kind.readObject(parser);
    parser.readSeparator();
    m_name.readObject(parser);
    parser.readSeparator();
    m_id.readObject(parser);
    // The tail is positional: an icon can follow only an origin. When both are left out, m_origin
    // stays empty and m_icon 0.
    if (parser.tryNextSymbol() == ',') {
        parser.getNextSymbol();
        m_origin.readObject(parser);
        if (parser.tryNextSymbol() == ',') {
            parser.getNextSymbol();
            m_icon.readObject(parser);
        }
    }
    parser.readEndItemSymbol();
    return 1;
}

int AUPCMenu::readObject(AUPCParser& parser)
{
    parser.readBeginItemSymbol();
    m_name.readObject(parser);
    parser.readSeparator();
    m_items.readObject(parser);
    parser.readEndItemSymbol();
    return 1;
}

int AUPCMenuCommandItem::readObject(AUPCParser& parser)
{
    parser.readBeginItemSymbol();
    m_type.readObject(parser);
    parser.readSeparator();
    m_command.readObject(parser);
    parser.readSeparator();
    m_caption.readObject(parser);
    if (parser.tryNextSymbol() == ',') {
        parser.getNextSymbol();
        m_icon.readObject(parser);
    }
    parser.readEndItemSymbol();
    return 1;
}

namespace
{
// Counts one level of pop-up or toolbar nesting for as long as it lives.
class NestingLevel
{
  public:
    NestingLevel(AUPCParser& parser, const char* function) : m_parser(parser)
    {
        // When this throws, the depth has not been raised and the destructor does not run, so the
        // count stays balanced.
        parser.enterNesting(function);
    }
    ~NestingLevel() { m_parser.leaveNesting(); }
    NestingLevel(const NestingLevel&) = delete;
    NestingLevel& operator=(const NestingLevel&) = delete;

  private:
    AUPCParser& m_parser;
};
} // namespace

int AUPCMenuPopupItem::readObject(AUPCParser& parser)
{
    parser.readBeginItemSymbol();
    // Held until the nested list is read. Unwinding also lowers the depth, so after a dropped
    // pop-up the enclosing list goes on at its own level.
    NestingLevel level(parser, "AUPCMenuPopupItem::readObject");
    m_type.readObject(parser);
    parser.readSeparator();
    m_caption.readObject(parser);
    parser.readSeparator();
    if (parser.tryNextSymbol() != '(') {
        m_origin.readObject(parser);
        parser.readSeparator();
    }
    m_items.readObject(parser);
    parser.readEndItemSymbol();
    return 1;
}

bool AUPCAccel::hasFlag(AUPCWord word) const
{
    for (int i = 0; i < m_flagCount; ++i)
        if (m_flags[i].is(word))
            return true;
    return false;
}

int AUPCAccel::readObject(AUPCParser& parser)
{
    parser.readBeginItemSymbol();
    m_command.readObject(parser);
    parser.readSeparator();
    m_key.readObject(parser);
    // After five flags the loop stops without taking the comma, so a sixth makes readEndItemSymbol
    // fail and the accelerator is dropped.
    while (m_flagCount < maxFlags && parser.tryNextSymbol() == ',') {
        parser.getNextSymbol();
        AUPCReserved& flag = m_flags[m_flagCount];
        // The array's elements start with no allowed words, so each must be given them before it
        // reads; these seven fit the limit of eight.
        flag.setAllowed({AUPCWord::acfFAlt, AUPCWord::acfFControl, AUPCWord::acfFNoInvert,
                         AUPCWord::acfFShift, AUPCWord::acfFVirtKey, AUPCWord::acfFOption,
                         AUPCWord::acfFCommand});
        flag.readObject(parser);
        ++m_flagCount;
    }
    parser.readEndItemSymbol();
    return 1;
}

int AUPCAccelTable::readObject(AUPCParser& parser)
{
    parser.readBeginItemSymbol();
    m_name.readObject(parser);
    parser.readSeparator();
    m_accels.readObject(parser);
    parser.readEndItemSymbol();
    return 1;
}

int AUPCToolbar::readObject(AUPCParser& parser)
{
    parser.readBeginItemSymbol();
    NestingLevel level(parser, "AUPCToolbar::readObject");
    m_name.readObject(parser);
    parser.readSeparator();
    m_origin.readObject(parser);
    parser.readSeparator();
    m_visibility.readObject(parser);
    parser.readSeparator();
    // Placement, position, x and y come all together or not at all; a '(' here starts the buttons
    // and leaves them empty or 0.
    if (parser.tryNextSymbol() != '(') {
        m_placement.readObject(parser);
        parser.readSeparator();
        m_position.readObject(parser);
        parser.readSeparator();
        m_x.readObject(parser);
        parser.readSeparator();
        m_y.readObject(parser);
        parser.readSeparator();
    }
    m_buttons.readObject(parser);
    parser.readEndItemSymbol();
    return 1;
}
