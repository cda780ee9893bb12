/*
 * Turns the text of a resource script into strings, menus, accelerator tables, dialogs and image
 * entries, and separately checks the headers of image files. parseResourceScript has tokenize
 * split the whole text into lines of tokens, then a Parser walks these lines with one cursor, each
 * block method consuming lines up to its own end. A mistake in either step throws a ParseError,
 * which parseResourceScript turns into a message with file and line. Results collect in a copy
 * that replaces the caller's script after the last line. checkResourceImage uses none of this and
 * works on bytes alone.
 */
#include "ui/resources/AResourceScript.h"

#include <cstring>
#include <utility>

namespace ui
{

namespace
{

// quoted is kept because a string and a word with the same text differ: the word end closes a
// block, the string "end" does not.
struct Token {
    bool quoted = false;
    std::string text;
};

// number counts from 1 in the source text. Lines without tokens are not stored but still counted,
// so messages point at the right line.
struct Line {
    int number = 0;
    std::vector<Token> tokens;
};

// Carries no file name; parseResourceScript adds it when it catches the error.
struct ParseError {
    int line;
    std::string what;
};

// Does not return, so the code after a failed check can take the tested condition as met.
[[noreturn]] void fail(int line, std::string what)
{
    throw ParseError{line, std::move(what)};
}

// Windows-1252 byte for a code point; -1 when the code page has none.
int to1252(uint32_t cp)
{
    // Entry i is the code point of byte 0x80 + i, and 0 marks a byte without a character. U+2122
    // is entry 25 and gives 0x99.
    static const uint16_t high[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    // These code points equal their byte. U+0080 to U+009F are left out, match nothing in the
    // table and give -1.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return int(cp);
    for (int i = 0; i < 32; ++i)
        if (high[i] && high[i] == cp)
            return 0x80 + i;
    return -1;
}

// Splits the script into lines of tokens: bare words, and quoted strings with the escapes \" \\ \n
// and \t. A '#' outside a string starts a comment.
std::vector<Line> tokenize(const std::string& text)
{
    std::vector<Line> lines;
    size_t pos = 0;
    int number = 0;
    while (pos < text.size()) {
        ++number;
        // The last line may lack its newline; pos = end + 1 then passes the size and ends the
        // outer loop.
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        Line line;
        line.number = number;
        size_t i = pos;
        while (i < end) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            // The carriage return counts as a blank, so a script with CRLF line ends gives the
            // same tokens.
            if (c == ' ' || c == '\t' || c == '\r') {
                ++i;
                continue;
            }
            if (c == '#')
                break;
            Token token;
            if (c == '"') {
                token.quoted = true;
                ++i;
                bool closed = false;
                // The scan stops at the end of the line, so a string cannot span lines; a line
                // break in the text is written \n.
                while (i < end) {
                    unsigned char d = static_cast<unsigned char>(text[i]);
                    if (d == '"') {
                        closed = true;
                        ++i;
                        break;
                    }
                    if (d == '\\') {
                        // Keeps the escape from pairing with the newline behind the line or
                        // reading past the text.
                        if (i + 1 >= end)
                            fail(number, "a backslash ends the line inside a string");
                        const char e = text[i + 1];
                        const char* known = "\"\\nt";
                        if (!std::strchr(known, e))
                            fail(number, std::string("unknown escape \\") + e + " in a string");
                        token.text += e == 'n' ? '\n' : (e == 't' ? '\t' : e);
                        i += 2;
                        continue;
                    }
                    // A raw tab is refused here as well; in a string it has to be written \t.
                    if (d < 0x20)
                        fail(number, "control character in a string");
                    if (d < 0x80) {
                        token.text += char(d);
                        ++i;
                        continue;
                    }
                    // UTF-8 to Windows-1252.
                    int extra = (d & 0xE0) == 0xC0 ? 1 : (d & 0xF0) == 0xE0 ? 2 : (d & 0xF8) == 0xF0 ? 3 : -1;
                    // The lead byte gives the number of continuation bytes, and the last of them
                    // must still lie on this line. A stray continuation byte gives -1.
                    if (extra < 0 || i + size_t(extra) >= end)
                        fail(number, "the string is not valid UTF-8");
                    // The mask drops the length bits of the lead byte. For E2 82 AC extra is 2: E2
                    // leaves 2, the next byte makes 0x82, the last 0x20AC, which to1252 turns into
                    // the single byte 0x80.
                    uint32_t cp = d & (0x3F >> extra);
                    for (int k = 1; k <= extra; ++k) {
                        const unsigned char cont = static_cast<unsigned char>(text[i + size_t(k)]);
                        if ((cont & 0xC0) != 0x80)
                            fail(number, "the string is not valid UTF-8");
                        cp = (cp << 6) | (cont & 0x3F);
                    }
                    // Refuses ASCII spelled in two or more bytes: C1 81 would otherwise decode to
                    // 0x41, the letter A.
                    if (cp < 0x80)
                        fail(number, "the string is not valid UTF-8");
                    const int byte = to1252(cp);
                    if (byte < 0)
                        fail(number, "character U+" + std::to_string(cp) + " has no Windows-1252 code");
                    // One character becomes one byte, so the size of a string's text counts
                    // characters. The checks of accelerator characters and face names rely on
                    // that.
                    token.text += char(byte);
                    i += size_t(extra) + 1;
                }
                if (!closed)
                    fail(number, "unterminated string");
            } else {
                // A quote or a '#' ends a bare word even without a blank before it, so caption"Hi"
                // gives two tokens.
                while (i < end) {
                    const char d = text[i];
                    if (d == ' ' || d == '\t' || d == '\r' || d == '#' || d == '"')
                        break;
                    token.text += d;
                    ++i;
                }
            }
            line.tokens.push_back(std::move(token));
        }
        // Blank and comment lines are dropped here, which lets the parser read tokens[0] of a
        // stored line without a check.
        if (!line.tokens.empty())
            lines.push_back(std::move(line));
        pos = end + 1;
    }
    return lines;
}

// Reads a decimal or 0x number with an optional minus. The whole string must match, and the
// magnitude may reach 0xFFFFFFFF: -0x10 gives -16, 0x100000000 is refused. On failure out is left
// alone.
bool parseInteger(const std::string& s, long long* out)
{
    if (s.empty())
        return false;
    size_t i = 0;
    bool negative = false;
    if (s[0] == '-') {
        negative = true;
        i = 1;
    }
    int base = 10;
    // A lone 0x has no digit behind the prefix, so it is read as decimal and fails at the x.
    if (s.size() > i + 2 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= s.size())
        return false;
    long long v = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        v = v * base + digit;
        // Tested after each digit, so v cannot overflow however long the string is.
        if (v > 0xFFFFFFFFLL)
            return false;
    }
    *out = negative ? -v : v;
    return true;
}

// Serves both the style table and the key names in virtualKey.
struct NamedValue {
    const char* name;
    uint32_t value;
};

// The low bits depend on the window class: BS_DEFPUSHBUTTON, ES_CENTER and LBS_NOTIFY are all 1.
// The lookup goes by name alone, and the one table holds styles and extended styles.
const NamedValue kStyles[] = {
    {"WS_POPUP", 0x80000000u},
    {"WS_CHILD", 0x40000000u},
    {"WS_VISIBLE", 0x10000000u},
    {"WS_DISABLED", 0x08000000u},
    {"WS_CAPTION", 0x00C00000u},
    {"WS_BORDER", 0x00800000u},
    {"WS_DLGFRAME", 0x00400000u},
    {"WS_VSCROLL", 0x00200000u},
    {"WS_HSCROLL", 0x00100000u},
    {"WS_SYSMENU", 0x00080000u},
    {"WS_THICKFRAME", 0x00040000u},
    {"WS_GROUP", 0x00020000u},
    {"WS_TABSTOP", 0x00010000u},
    {"DS_MODALFRAME", 0x80u},
    {"DS_SETFONT", 0x40u},
    {"DS_CONTROL", 0x0400u},
    {"DS_CENTER", 0x0800u},
    {"BS_PUSHBUTTON", 0x0u},
    {"BS_DEFPUSHBUTTON", 0x1u},
    {"BS_CHECKBOX", 0x2u},
    {"BS_AUTOCHECKBOX", 0x3u},
    {"BS_RADIOBUTTON", 0x4u},
    {"BS_GROUPBOX", 0x7u},
    {"BS_AUTORADIOBUTTON", 0x9u},
    {"BS_OWNERDRAW", 0xBu},
    {"BS_ICON", 0x40u},
    {"ES_LEFT", 0x0u},
    {"ES_CENTER", 0x1u},
    {"ES_RIGHT", 0x2u},
    {"ES_MULTILINE", 0x4u},
    {"ES_PASSWORD", 0x20u},
    {"ES_AUTOVSCROLL", 0x40u},
    {"ES_AUTOHSCROLL", 0x80u},
    {"ES_READONLY", 0x800u},
    {"ES_WANTRETURN", 0x1000u},
    {"ES_NUMBER", 0x2000u},
    {"SS_LEFT", 0x0u},
    {"SS_CENTER", 0x1u},
    {"SS_RIGHT", 0x2u},
    {"SS_ICON", 0x3u},
    {"SS_BLACKRECT", 0x4u},
    {"SS_ETCHEDFRAME", 0x12u},
    {"SS_NOTIFY", 0x100u},
    {"SS_SUNKEN", 0x1000u},
    {"LBS_NOTIFY", 0x1u},
    {"LBS_SORT", 0x2u},
    {"LBS_OWNERDRAWFIXED", 0x10u},
    {"LBS_HASSTRINGS", 0x40u},
    {"LBS_NOINTEGRALHEIGHT", 0x100u},
    {"LBS_EXTENDEDSEL", 0x800u},
    {"CBS_SIMPLE", 0x1u},
    {"CBS_DROPDOWN", 0x2u},
    {"CBS_DROPDOWNLIST", 0x3u},
    {"CBS_OWNERDRAWFIXED", 0x10u},
    {"CBS_AUTOHSCROLL", 0x40u},
    {"CBS_SORT", 0x100u},
    {"CBS_HASSTRINGS", 0x200u},
    {"UDS_WRAP", 0x1u},
    {"UDS_SETBUDDYINT", 0x2u},
    {"UDS_ALIGNRIGHT", 0x4u},
    {"UDS_AUTOBUDDY", 0x10u},
    {"UDS_ARROWKEYS", 0x20u},
    {"WS_EX_DLGMODALFRAME", 0x1u},
    {"WS_EX_NOPARENTNOTIFY", 0x4u},
    {"WS_EX_TOPMOST", 0x8u},
    {"WS_EX_CLIENTEDGE", 0x200u},
    {"WS_EX_STATICEDGE", 0x20000u},
    {"WS_EX_CONTROLPARENT", 0x10000u},
};

// "A|B|0x10": names of the table and numbers, or'ed.
uint32_t parseStyle(const Token& token, int line)
{
    if (token.quoted)
        fail(line, "a style is written as names and numbers joined by '|', not as a string");
    uint32_t value = 0;
    size_t start = 0;
    while (true) {
        const size_t bar = token.text.find('|', start);
        const std::string part =
            token.text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        long long n = 0;
        // A part is tried as a number, then as a name in exact case: WS_CHILD|WS_VISIBLE|0x10
        // gives 0x50000010. An empty part (A||B, or a bar at the end) and a negative number match
        // neither and are errors.
        if (parseInteger(part, &n) && n >= 0) {
            value |= uint32_t(n);
        } else {
            bool found = false;
            for (const NamedValue& s : kStyles)
                if (part == s.name) {
                    value |= s.value;
                    found = true;
                    break;
                }
            if (!found)
                fail(line, "unknown style \"" + part + "\"");
        }
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    return value;
}

// Virtual-key codes by name: letters and digits stand for themselves.
bool virtualKey(const std::string& name, uint16_t* code)
{
    static const NamedValue keys[] = {
        {"Back", 0x08},   {"Tab", 0x09},      {"Enter", 0x0D},    {"Pause", 0x13},    {"Escape", 0x1B},
        {"Space", 0x20},  {"PageUp", 0x21},   {"PageDown", 0x22}, {"End", 0x23},      {"Home", 0x24},
        {"Left", 0x25},   {"Up", 0x26},       {"Right", 0x27},    {"Down", 0x28},     {"Insert", 0x2D},
        {"Delete", 0x2E}, {"Multiply", 0x6A}, {"Add", 0x6B},      {"Subtract", 0x6D}, {"Decimal", 0x6E},
        {"Divide", 0x6F},
    };
    // For these the code is the ASCII value; lower-case letters are refused. A lone F is the
    // letter, as the next test needs something behind it.
    if (name.size() == 1 && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= '0' && name[0] <= '9'))) {
        *code = uint16_t(name[0]);
        return true;
    }
    if (name.size() >= 2 && name[0] == 'F') {
        long long n = 0;
        // F1 to F24 map to 0x70 to 0x87: F5 gives 0x70 + 5 - 1 = 0x74.
        if (parseInteger(name.substr(1), &n) && n >= 1 && n <= 24) {
            *code = uint16_t(0x70 + n - 1);
            return true;
        }
    }
    // Numpad0 to Numpad9 map to 0x60 to 0x69; the size test makes name[6] the last character.
    if (name.rfind("Numpad", 0) == 0 && name.size() == 7 && name[6] >= '0' && name[6] <= '9') {
        *code = uint16_t(0x60 + (name[6] - '0'));
        return true;
    }
    for (const NamedValue& k : keys)
        if (name == k.name) {
            *code = uint16_t(k.value);
            return true;
        }
    return false;
}

// Recursive parser over the token lines. m_lines does not change after construction, so the Line
// references that next hands out stay valid while nested blocks move m_pos on. Finished resources
// go straight into m_out; after a throw it may hold part of the script, and the caller has to drop
// it.
class Parser
{
  public:
    Parser(std::vector<Line> lines, const std::string& file, AResourceScript* out)
        : m_lines(std::move(lines)), m_file(file), m_out(out)
    {
    }

    void run()
    {
        // Each round starts at a line that opens a resource. The block methods leave m_pos behind
        // their end line, and image needs no line but its own.
        while (m_pos < m_lines.size()) {
            const Line& line = m_lines[m_pos++];
            const std::string& keyword = word(line, 0);
            if (keyword == "strings")
                strings(line);
            else if (keyword == "menu")
                menu(line);
            else if (keyword == "accelerators")
                accelerators(line);
            else if (keyword == "dialog")
                dialog(line);
            else if (keyword == "bitmap" || keyword == "icon" || keyword == "cursor")
                image(line);
            else
                fail(line.number,
                     "unknown resource kind \"" + keyword +
                         "\" (expected strings, menu, accelerators, dialog, bitmap, icon or cursor)");
        }
    }

  private:
    // Stored with a resource so that the message about a later duplicate can name the place of the
    // first.
    AResourceOrigin origin(const Line& line) const { return {m_file, line.number}; }

    // Refuses a quoted token, so a string is not taken for a keyword, flag or key name. The
    // reference points into the line.
    static const std::string& word(const Line& line, size_t i)
    {
        if (i >= line.tokens.size())
            fail(line.number, "missing word");
        if (line.tokens[i].quoted)
            fail(line.number, "expected a word, found the string \"" + line.tokens[i].text + "\"");
        return line.tokens[i].text;
    }
    // The counterpart of word: a bare token is refused, even where its text would do.
    static const std::string& string(const Line& line, size_t i, const char* what)
    {
        if (i >= line.tokens.size() || !line.tokens[i].quoted)
            fail(line.number, std::string("expected ") + what + " as a quoted string");
        return line.tokens[i].text;
    }
    // Both limits are inclusive. Callers count on the range when they narrow the result, as with
    // uint16_t for a command id.
    static long long number(const Line& line, size_t i, const char* what, long long lo, long long hi)
    {
        if (i >= line.tokens.size())
            fail(line.number, std::string("missing ") + what);
        long long v = 0;
        if (line.tokens[i].quoted || !parseInteger(line.tokens[i].text, &v))
            fail(line.number,
                 std::string("expected ") + what + " as a number, found \"" + line.tokens[i].text + "\"");
        if (v < lo || v > hi)
            fail(line.number, std::string(what) + " " + std::to_string(v) + " is outside " +
                                  std::to_string(lo) + ".." + std::to_string(hi));
        return v;
    }
    // The keyword is part of the count, so "menu <id>" is two tokens. Surplus tokens are an error,
    // not ignored.
    static void count(const Line& line, size_t lo, size_t hi, const char* form)
    {
        if (line.tokens.size() < lo || line.tokens.size() > hi)
            fail(line.number, std::string("expected: ") + form);
    }
    static int resourceId(const Line& line, size_t i)
    {
        return int(number(line, i, "resource id", 1, 65535));
    }

    // The next line of a block; a missing "end" is an error at the block's first line.
    const Line& next(const Line& opening)
    {
        if (m_pos >= m_lines.size())
            fail(opening.number, "\"" + opening.tokens[0].text + "\" block has no \"end\"");
        return m_lines[m_pos++];
    }
    // Callers ask this first for each line of a block. Anything behind the word end on its line is
    // an error.
    static bool isEnd(const Line& line)
    {
        if (line.tokens[0].quoted || line.tokens[0].text != "end")
            return false;
        count(line, 1, 1, "end");
        return true;
    }

    template <class T>
    void checkUnique(const std::vector<T>& list, int id, const Line& line, const char* kind)
    {
        for (const T& item : list)
            if (item.id == id)
                fail(line.number, std::string(kind) + " " + std::to_string(id) +
                                      " is defined twice (first at " + item.origin.text() + ")");
    }

    // The strings of all blocks share one map, so an id from one block cannot return in another.
    // Unlike the ids of other resources, a string id may be 0.
    void strings(const Line& opening)
    {
        count(opening, 1, 1, "strings");
        while (true) {
            const Line& line = next(opening);
            if (isEnd(line))
                return;
            count(line, 2, 2, "<id> \"text\"");
            const unsigned id = unsigned(number(line, 0, "string id", 0, 65535));
            const std::string& text = string(line, 1, "the text");
            auto known = m_out->strings.find(id);
            if (known != m_out->strings.end())
                fail(line.number, "string " + std::to_string(id) + " is defined twice (first at " +
                                      known->second.origin.text() + ")");
            m_out->strings[id] = AResourceString{text, origin(line)};
        }
    }

    // Reads flags from token `from` to the end of the line, in any order; a repeated flag changes
    // nothing.
    static uint32_t menuFlags(const Line& line, size_t from)
    {
        uint32_t flags = 0;
        for (size_t i = from; i < line.tokens.size(); ++i) {
            const std::string& f = word(line, i);
            if (f == "grayed")
                flags |= kMenuGrayed;
            else if (f == "disabled")
                flags |= kMenuDisabled;
            else if (f == "checked")
                flags |= kMenuChecked;
            else if (f == "break")
                flags |= kMenuBreak;
            else if (f == "help")
                flags |= kMenuHelp;
            else
                fail(line.number, "unknown menu flag \"" + f + "\" (grayed, disabled, checked, break, help)");
        }
        return flags;
    }

    // Reads entries up to the end that closes `opening`. A popup calls it again with its own line
    // as opening, so an end belongs to the innermost open popup, and when the lines run out the
    // error names the block still open.
    void menuItems(const Line& opening, std::vector<AMenuItem>* items)
    {
        while (true) {
            const Line& line = next(opening);
            if (isEnd(line))
                return;
            const std::string& kind = word(line, 0);
            AMenuItem item;
            if (kind == "item") {
                item.text = string(line, 1, "the item's text");
                item.id = int(number(line, 2, "command id", 1, 65535));
                // Text and command id come first, so flags start at token 3. A popup has no
                // command id, and its flags start at token 2.
                item.flags = menuFlags(line, 3);
            } else if (kind == "separator") {
                count(line, 1, 1, "separator");
                item.flags = kMenuSeparator;
            } else if (kind == "popup") {
                item.text = string(line, 1, "the popup's text");
                item.flags = kMenuPopup | menuFlags(line, 2);
                menuItems(line, &item.items);
            } else {
                fail(line.number, "unknown menu entry \"" + kind + "\" (item, separator, popup or end)");
            }
            items->push_back(std::move(item));
        }
    }

    void menu(const Line& opening)
    {
        count(opening, 2, 2, "menu <id>");
        AMenuTemplate menu;
        menu.id = resourceId(opening, 1);
        // Comes before the entries are read, so a duplicate is reported at its opening line; the
        // menu itself is stored only after its end.
        checkUnique(m_out->menus, menu.id, opening, "menu");
        menu.origin = origin(opening);
        menuItems(opening, &menu.items);
        m_out->menus.push_back(std::move(menu));
    }

    void accelerators(const Line& opening)
    {
        count(opening, 2, 2, "accelerators <id>");
        AAcceleratorTable table;
        table.id = resourceId(opening, 1);
        checkUnique(m_out->accelerators, table.id, opening, "accelerator table");
        table.origin = origin(opening);
        while (true) {
            const Line& line = next(opening);
            if (isEnd(line))
                break;
            const std::string& kind = word(line, 0);
            AAccelerator a;
            if (kind == "key") {
                if (line.tokens.size() < 3)
                    fail(line.number, "expected: key <name> [ctrl] [shift] [alt] <command id>");
                if (!virtualKey(word(line, 1), &a.key))
                    fail(line.number, "unknown key \"" + line.tokens[1].text + "\"");
                a.flags = kAccelVirtKey;
                // The last token is the command id, so the loop stops before it. In "key F5 ctrl
                // 100" only i = 2 is read as a modifier, and 100 is left for the number below.
                for (size_t i = 2; i + 1 < line.tokens.size(); ++i) {
                    const std::string& m = word(line, i);
                    const uint8_t bit = m == "ctrl"    ? kAccelControl
                                        : m == "shift" ? kAccelShift
                                        : m == "alt"   ? kAccelAlt
                                                       : 0;
                    if (!bit)
                        fail(line.number, "unknown modifier \"" + m + "\" (ctrl, shift, alt)");
                    if (a.flags & bit)
                        fail(line.number, "modifier \"" + m + "\" given twice");
                    a.flags |= bit;
                }
            } else if (kind == "char") {
                count(line, 3, 3, "char \"<character>\" <command id>");
                const std::string& c = string(line, 1, "the character");
                // tokenize has already converted the text, so an accented letter of two bytes in
                // the script counts as one here.
                if (c.size() != 1)
                    fail(line.number, "a character accelerator takes exactly one character");
                // The cast keeps a byte from 0x80 up positive where char is signed: 0xE9 would
                // otherwise widen to 0xFFE9.
                a.key = uint8_t(c[0]);
            } else {
                fail(line.number, "unknown accelerator entry \"" + kind + "\" (key, char or end)");
            }
            // Serves both forms, as each ends with the command id.
            a.command = uint16_t(number(line, line.tokens.size() - 1, "command id", 1, 65535));
            table.entries.push_back(a);
        }
        m_out->accelerators.push_back(std::move(table));
    }

    void dialog(const Line& opening)
    {
        count(opening, 6, 6, "dialog <id> <x> <y> <width> <height>");
        ADialogTemplate d;
        d.id = resourceId(opening, 1);
        checkUnique(m_out->dialogs, d.id, opening, "dialog");
        d.origin = origin(opening);
        d.x = int(number(opening, 2, "x", -32768, 32767));
        d.y = int(number(opening, 3, "y", -32768, 32767));
        d.cx = int(number(opening, 4, "width", 0, 32767));
        d.cy = int(number(opening, 5, "height", 0, 32767));
        // Used when the block has no style line: 0x80C80080 in all. A style line replaces the
        // value and adds nothing to it, so it must name WS_POPUP or WS_CAPTION again to keep them.
        d.style = 0x80000000u | 0x00C00000u | 0x00080000u | 0x80u; // popup, caption, system menu, modal frame
        std::vector<int> ids;
        // Entries may come in any order; a second caption, font, style or exstyle line overwrites
        // the first.
        while (true) {
            const Line& line = next(opening);
            if (isEnd(line))
                break;
            const std::string& kind = word(line, 0);
            if (kind == "caption") {
                count(line, 2, 2, "caption \"<text>\"");
                d.caption = string(line, 1, "the caption");
            } else if (kind == "font") {
                count(line, 3, 3, "font <points> \"<face>\"");
                d.pointSize = int(number(line, 1, "point size", 1, 144));
                d.faceName = string(line, 2, "the face name");
                // A Windows face name has room for 32 characters including the terminator, hence
                // 31.
                if (d.faceName.empty() || d.faceName.size() > 31)
                    fail(line.number, "a face name has 1 to 31 characters");
            } else if (kind == "style") {
                count(line, 2, 2, "style <names|numbers>");
                d.style = parseStyle(line.tokens[1], line.number);
            } else if (kind == "exstyle") {
                count(line, 2, 2, "exstyle <names|numbers>");
                d.exStyle = parseStyle(line.tokens[1], line.number);
            } else if (kind == "control") {
                count(line, 8, 10,
                      "control <class> \"<text>\" <id> <x> <y> <width> <height> [style [exstyle]]");
                ADialogItem item;
                // Read directly and not through word, so the class may be a bare word or a string;
                // the empty string is refused next.
                item.className = line.tokens[1].text;
                if (item.className.empty())
                    fail(line.number, "a control needs a class name");
                item.text = string(line, 2, "the control's text");
                item.id = int(number(line, 3, "control id", -1, 65535));
                item.x = int(number(line, 4, "x", -32768, 32767));
                item.y = int(number(line, 5, "y", -32768, 32767));
                item.cx = int(number(line, 6, "width", 0, 32767));
                item.cy = int(number(line, 7, "height", 0, 32767));
                // A given style replaces the default: BS_CHECKBOX alone yields 0x2, without child
                // and visible. The tokens go by place, so an exstyle needs a style before it.
                item.style = line.tokens.size() > 8 ? parseStyle(line.tokens[8], line.number)
                                                    : 0x40000000u | 0x10000000u; // child, visible
                item.exStyle = line.tokens.size() > 9 ? parseStyle(line.tokens[9], line.number) : 0u;
                // Several controls may share -1 or 0; ids above 0 must be unique within the
                // dialog.
                if (item.id > 0) {
                    for (int known : ids)
                        if (known == item.id)
                            fail(line.number, "control id " + std::to_string(item.id) +
                                                  " is used twice in dialog " + std::to_string(d.id));
                    ids.push_back(item.id);
                }
                d.items.push_back(std::move(item));
            } else {
                fail(line.number,
                     "unknown dialog entry \"" + kind + "\" (caption, font, style, exstyle, control or end)");
            }
        }
        m_out->dialogs.push_back(std::move(d));
    }

    // The one resource without a block. It records the path as written and does not open the file.
    void image(const Line& line)
    {
        const std::string& kind = word(line, 0);
        AImageResource img;
        img.kind = kind == "bitmap" ? AImageResource::kBitmap
                                    : (kind == "icon" ? AImageResource::kIcon : AImageResource::kCursor);
        if (img.kind == AImageResource::kCursor)
            count(line, 5, 5, "cursor <id> \"<file>\" <hot x> <hot y>");
        else
            count(line, 3, 3, (kind + " <id> \"<file>\"").c_str());
        img.id = resourceId(line, 1);
        img.path = string(line, 2, "the image file");
        // The test goes by the text: two dots in a row are refused anywhere, even in a name such
        // as a..b.bmp.
        if (img.path.empty() || img.path[0] == '/' || img.path.find("..") != std::string::npos)
            fail(line.number, "the image file is a path below the script's folder");
        if (img.kind == AImageResource::kCursor) {
            img.hotX = int(number(line, 3, "hot spot x", 0, 255));
            img.hotY = int(number(line, 4, "hot spot y", 0, 255));
        }
        // An id has to be unique within its kind only, so bitmap 5 and icon 5 may both exist;
        // checkUnique compares ids alone and would refuse that.
        for (const AImageResource& known : m_out->images)
            if (known.kind == img.kind && known.id == img.id)
                fail(line.number, kind + " " + std::to_string(img.id) + " is defined twice (first at " +
                                      known.origin.text() + ")");
        img.origin = origin(line);
        m_out->images.push_back(std::move(img));
    }

    std::vector<Line> m_lines;
    // Index of the next line to read, shared by run and the block methods; it only moves forward.
    size_t m_pos = 0;
    std::string m_file;
    // Not owned; it must outlive the parser.
    AResourceScript* m_out;
};

uint32_t le32(const uint8_t* p)
{
    // Each byte is widened before its shift; as a plain int, a byte from 0x80 up shifted by 24
    // would run into the sign bit.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
// PNG stores its numbers high byte first, BMP low byte first.
uint32_t be32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

} // namespace

// Adds to what out already holds, so several scripts can be merged by repeated calls, and an id
// that clashes with an earlier one is an error. fileName serves messages and origins; it is not
// opened.
bool parseResourceScript(const std::string& text, const std::string& fileName, AResourceScript* out,
                         std::string* error)
{
    // Work on a copy, so that a failing script adds nothing.
    AResourceScript merged = *out;
    try {
        // The whole text is tokenized before parsing starts, so a bad string on the last line is
        // reported ahead of an unknown keyword on the first.
        Parser parser(tokenize(text), fileName, &merged);
        parser.run();
    } catch (const ParseError& e) {
        if (error)
            *error = fileName + ":" + std::to_string(e.line) + ": " + e.what;
        return false;
    }
    *out = std::move(merged);
    return true;
}

// Tells PNG from BMP by the leading bytes and takes the size from the header without decoding
// pixels. width and height must not be null and are written only on success; error may be null.
bool checkResourceImage(const uint8_t* data, size_t size, int* width, int* height, std::string* error)
{
    auto bad = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    static const uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size >= 8 && std::memcmp(data, pngSignature, 8) == 0) {
        // 33 bytes are the signature (8) and the whole first chunk: length 4, type 4, data 13,
        // checksum 4. That puts the length at 8, the type at 12, the width at 16 and the height at
        // 20.
        if (size < 33 || std::memcmp(data + 12, "IHDR", 4) != 0 || be32(data + 8) != 13)
            return bad("a PNG file without its header chunk");
        const uint32_t w = be32(data + 16), h = be32(data + 20);
        // Compared while unsigned, so a side of 0x80000000 or more is refused and does not turn
        // negative in the cast.
        if (w < 1 || h < 1 || w > 32767 || h > 32767)
            return bad("a PNG image of " + std::to_string(w) + " x " + std::to_string(h) +
                       " pixels (1..32767 on each side)");
        *width = int(w);
        *height = int(h);
        return true;
    }
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') {
        // 14 bytes of file header and at least 40 of info header; the fields read below end at
        // byte 49.
        if (size < 54)
            return bad("a BMP file shorter than its headers");
        const uint32_t offset = le32(data + 10), headerSize = le32(data + 14);
        if (headerSize < 40 || 14 + size_t(headerSize) > size)
            return bad("a BMP file with an unknown header");
        const int32_t w = int32_t(le32(data + 18)), h = int32_t(le32(data + 22));
        const unsigned planes = unsigned(data[26]) | (unsigned(data[27]) << 8);
        const unsigned bpp = unsigned(data[28]) | (unsigned(data[29]) << 8);
        const uint32_t compression = le32(data + 30);
        if (planes != 1 || (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32))
            return bad("a BMP file of " + std::to_string(bpp) +
                       " bits per pixel (1, 4, 8, 24 or 32 are read)");
        if (compression != 0)
            return bad("a compressed BMP file (only uncompressed ones are read)");
        // A negative height means rows stored from the top down. It is widened before the minus
        // because -2147483648 has no positive counterpart in 32 bits.
        const long long absH = h < 0 ? -(long long)h : h;
        if (w < 1 || absH < 1 || w > 32767 || absH > 32767)
            return bad("a BMP image of " + std::to_string(w) + " x " + std::to_string(absH) + " pixels");
        // Rows are padded to whole 32-bit words: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32
        // = 4 words, 16 bytes.
        const size_t stride = ((size_t(w) * bpp + 31) / 32) * 4;
        // The first test keeps size - offset from wrapping. The side limits hold the product to
        // 131068 * 32767 = 4294705156, which still fits in 32 bits.
        if (offset > size || size - offset < stride * size_t(absH))
            return bad("a BMP file shorter than its pixels");
        if (bpp <= 8) {
            uint32_t colours = le32(data + 46);
            if (colours == 0)
                colours = 1u << bpp;
            // The palette lies between the header and the pixels, 4 bytes an entry. A count of 0
            // at 8 bits means 256 entries, so behind a 40-byte header the pixels start at 14 + 40
            // + 1024 = 1078 or later.
            if (colours > (1u << bpp) || 14 + size_t(headerSize) + size_t(colours) * 4 > offset)
                return bad("a BMP file whose palette does not fit");
        }
        *width = w;
        *height = int(absH);
        return true;
    }
    return bad("neither a PNG nor a BMP file");
}

// Gives the keyword that the script uses for the kind; a value other than kBitmap and kIcon yields
// "cursor".
const char* resourceKindName(int kind)
{
    switch (kind) {
    case AImageResource::kBitmap:
        return "bitmap";
    case AImageResource::kIcon:
        return "icon";
    default:
        return "cursor";
    }
}

} // namespace ui
