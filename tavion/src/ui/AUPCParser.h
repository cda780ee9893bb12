// The lexer of command profiles (".upc" text files) and the one error type of profile reading.
//
// The parser reads a stdio stream line by line. Character classes are ASCII: bytes are taken as
// unsigned and only ' ', '\t', '\n', '\v', '\f', '\r' are blanks and only A-Z, a-z letters, so a
// caption's UTF-8 bytes pass through unchanged. Line numbers and columns are those of physical
// lines, whatever their length: an error points at the byte that was being read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// A reading error: where it happened (line from 1, column = index of the next byte in the line),
// the reading operation that failed and why. Thrown by value and caught by reference.
class CUPCFileException
{
  public:
    CUPCFileException(int line, int column, const char* function, const char* message);

    const char* getFunction() const { return m_function; }
    const char* getMessage() const { return m_message; }
    int getLine() const { return m_line; }
    int getColumn() const { return m_column; }

  private:
    char m_message[256];
    char m_function[64];
    int m_line;
    int m_column;
};

class AUPCParser
{
  public:
    // The end marker that the character readers give at the end of the file.
    static constexpr int endOfFile = -1;
    // Longest physical line accepted; a longer one is a format error of getNextLine.
    static constexpr std::size_t maxLineLength = 1 << 20;
    // Pop-up menus and nested toolbars nest at most this deep.
    static constexpr int maxNesting = 64;
    // Longest string, reserved word and decimal number.
    static constexpr int maxStringLength = 63;
    static constexpr int maxWordLength = 31;
    static constexpr int maxDigits = 15;

    // Reads from file, which stays the caller's (not closed here).
    explicit AUPCParser(FILE* file);
    AUPCParser(const AUPCParser&) = delete;
    AUPCParser& operator=(const AUPCParser&) = delete;

    // Reads the next line; false at the end of the file. A read failure throws "getNextLine".
    bool getNextLine();
    // The next byte (0..255), crossing line ends; endOfFile at the end.
    int getNextChar()
    {
        if (m_pos < m_text.size())
            return static_cast<unsigned char>(m_text[m_pos++]);
        return getNextCharSlow();
    }
    // The next byte that is no blank.
    int getNextNonBlank();
    // The next symbol: the next byte that is no blank, with comments ('#' to the end of its line,
    // where a symbol is expected) skipped.
    int getNextSymbol()
    {
        // The common case: a blank or two, then the symbol, within the line.
        while (m_pos < m_text.size()) {
            const int c = static_cast<unsigned char>(m_text[m_pos]);
            if (!isBlank(c)) {
                if (c == '#')
                    break; // a comment: the slow path drops it
                ++m_pos;
                return c;
            }
            ++m_pos;
        }
        return getNextSymbolSlow();
    }
    // The symbol that getNextSymbol would give, without taking it (blanks and comments before
    // it are passed over).
    int tryNextSymbol();
    // The symbol after the next one, without taking either.
    int tryNextSymbol2();

    // A quoted string (no escapes; may cross lines) into out (room for maxStringLength + 1).
    void readString(char* out);
    // An unsigned 32-bit number: decimal ("007") or hexadecimal ("0x1F", "0X1f").
    uint32_t readNumber();
    void readBeginItemSymbol();
    void readEndItemSymbol();
    // A word starting with a letter and ending at a blank or '#' (taken with it) or at ')' or
    // ',' (left for the next read); into out (room for maxWordLength + 1).
    void readReservedWord(char* out);
    // The separator: any one symbol.
    void readSeparator() { getNextSymbol(); }

    int getLine() const { return m_line; }
    int getColumn() const { return static_cast<int>(m_pos); }
    [[noreturn]] void fail(const char* function, const char* message, int columnShift = 0) const;

    // Nesting of pop-ups and nested toolbars: enter fails when it would go deeper than allowed.
    void enterNesting(const char* function);
    void leaveNesting() { --m_depth; }

    static bool isBlank(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
    static bool isLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
    static bool isDigit(int c) { return c >= '0' && c <= '9'; }

  private:
    // Lexer state kept while looking ahead; the line it replaces is saved only when the look
    // ahead has to read further lines.
    struct Mark {
        std::size_t pos = 0;
        int line = 0;
        long filePos = -1;
        std::string text;
    };
    int getNextCharSlow();
    int getNextSymbolSlow();
    void beginMark(Mark& mark);
    void restoreMark(Mark& mark);
    // Gives back the byte just read (only within the current line, which always holds it).
    void unread() { --m_pos; }

    FILE* m_file;
    int m_line = 0;
    std::size_t m_pos = 0;
    std::string m_text; // the current line with its line end
    Mark* m_mark = nullptr;
    int m_depth = 0;
};
