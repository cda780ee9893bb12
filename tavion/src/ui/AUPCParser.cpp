#include "tavion/ui/AUPCParser.h"

#include <cstring>

CUPCFileException::CUPCFileException(int line, int column, const char* function, const char* message)
    : m_line(line), m_column(column)
{
    std::snprintf(m_message, sizeof m_message, "%s", message ? message : "");
    std::snprintf(m_function, sizeof m_function, "%s", function ? function : "");
}

AUPCParser::AUPCParser(FILE* file) : m_file(file)
{
    m_text.reserve(512);
}

void AUPCParser::fail(const char* function, const char* message, int columnShift) const
{
    throw CUPCFileException(m_line, static_cast<int>(m_pos) + columnShift, function, message);
}

bool AUPCParser::getNextLine()
{
    if (!m_file)
        return false;
    if (m_mark && m_mark->filePos < 0) {
        // A look ahead leaves this line: keep it and where the file stood for the way back.
        m_mark->filePos = std::ftell(m_file);
        m_mark->text = m_text;
    }
    m_text.clear();
    // A physical line up to its newline, in pieces read by fgets (one lock of the stream and a
    // block copy per piece, not per byte). A NUL byte ends the line's text (what follows it up to
    // the newline is dropped), never the line itself: the next line stays a line of its own.
    //
    // fgets reports no length, and a NUL among the bytes hides where they end. The piece is
    // filled with newlines first: the bytes read hold a newline only as their last byte, and the
    // NUL that fgets writes after them is followed by the fill's newlines, so the end of the
    // bytes read is found from the first NUL and, in the rare piece that holds one, from the end.
    constexpr std::size_t pieceSize = 512;
    char piece[pieceSize];
    bool read = false, cut = false;
    for (;;) {
        std::memset(piece, '\n', pieceSize);
        if (!std::fgets(piece, static_cast<int>(pieceSize), m_file))
            break;
        read = true;
        const std::size_t text = std::strlen(piece); // up to the first NUL
        std::size_t length = text;                   // the bytes read
        if (text + 1 < pieceSize) {
            if (piece[text + 1] != '\n') {
                // A byte read after a NUL: the terminating NUL is the last byte before the fill.
                length = pieceSize - 1;
                while (piece[length] == '\n')
                    --length;
            } else if (text + 2 < pieceSize && piece[text + 2] == '\0') {
                // A NUL read right before the line's newline.
                length = text + 2;
            }
        }
        const bool newline = length > 0 && piece[length - 1] == '\n';
        const bool nul = text < length;
        const std::size_t keep = cut ? 0 : text;
        const std::size_t addNewline = newline && (cut || nul) ? 1 : 0;
        cut = cut || nul;
        if (m_text.size() + keep + addNewline > maxLineLength)
            throw CUPCFileException(m_line + 1, static_cast<int>(maxLineLength), "getNextLine",
                                    "File Format Error: The line is too long.");
        m_text.append(piece, keep);
        if (addNewline)
            m_text.push_back('\n');
        if (newline)
            break;
    }
    if (!read) {
        if (std::ferror(m_file))
            throw CUPCFileException(m_line, static_cast<int>(m_pos), "getNextLine", "File Read Error!");
        return false;
    }
    ++m_line;
    m_pos = 0;
    return true;
}

int AUPCParser::getNextCharSlow()
{
    while (m_pos >= m_text.size())
        if (!getNextLine())
            return endOfFile;
    return static_cast<unsigned char>(m_text[m_pos++]);
}

int AUPCParser::getNextNonBlank()
{
    for (;;) {
        // The common case stays inside the line buffer.
        while (m_pos < m_text.size()) {
            const int c = static_cast<unsigned char>(m_text[m_pos++]);
            if (!isBlank(c))
                return c;
        }
        if (!getNextLine())
            return endOfFile;
    }
}

int AUPCParser::getNextSymbolSlow()
{
    int c = getNextNonBlank();
    while (c == '#') {
        // The rest of the line is a comment.
        m_pos = m_text.size();
        c = getNextNonBlank();
    }
    return c;
}

int AUPCParser::tryNextSymbol()
{
    // Blanks and comments before the symbol are passed over for good: the next read would skip
    // them anyway.
    const int c = getNextSymbol();
    if (c != endOfFile)
        unread();
    return c;
}

void AUPCParser::beginMark(Mark& mark)
{
    mark.pos = m_pos;
    mark.line = m_line;
    m_mark = &mark;
}

void AUPCParser::restoreMark(Mark& mark)
{
    m_mark = nullptr;
    if (mark.filePos >= 0) {
        if (std::fseek(m_file, mark.filePos, SEEK_SET) != 0)
            fail("tryNextSymbol", "File Read Error!");
        m_text.swap(mark.text);
    }
    m_pos = mark.pos;
    m_line = mark.line;
}

int AUPCParser::tryNextSymbol2()
{
    if (tryNextSymbol() == endOfFile)
        return endOfFile;
    Mark mark;
    beginMark(mark);
    int second;
    try {
        getNextSymbol();
        second = getNextSymbol();
    } catch (...) {
        m_mark = nullptr;
        throw;
    }
    restoreMark(mark);
    return second;
}

void AUPCParser::readString(char* out)
{
    if (getNextSymbol() != '"')
        fail("readString", "File Format Error: A string is expected here.");
    int length = 0;
    for (;;) {
        // Within the line, up to the closing quote at once.
        const std::size_t end = m_text.find('"', m_pos);
        const std::size_t stop = end == std::string::npos ? m_text.size() : end;
        if (stop > m_pos) {
            const std::size_t count = stop - m_pos;
            if (length + count > static_cast<std::size_t>(maxStringLength)) {
                m_pos += static_cast<std::size_t>(maxStringLength - length + 1);
                fail("readString", "File Format Error: The string is too long.");
            }
            std::memcpy(out + length, m_text.data() + m_pos, count);
            length += static_cast<int>(count);
            m_pos = stop;
        }
        const int c = getNextChar();
        if (c == '"')
            break;
        if (c == endOfFile)
            fail("readString", "File Format Error: The string is not closed.");
        if (length == maxStringLength)
            fail("readString", "File Format Error: The string is too long.");
        out[length++] = static_cast<char>(c);
    }
    out[length] = 0;
}

namespace
{
int hexValue(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

uint32_t AUPCParser::readNumber()
{
    int c = getNextSymbol();
    if (c == '0' && m_pos < m_text.size() && (m_text[m_pos] == 'x' || m_text[m_pos] == 'X')) {
        // "0x" and the digits stand together.
        ++m_pos;
        uint64_t value = 0;
        while ((c = getNextChar()) != endOfFile) {
            const int digit = hexValue(c);
            if (digit < 0) {
                unread();
                break;
            }
            value = (value << 4) | static_cast<unsigned>(digit);
            if (value > 0xFFFFFFFFu)
                fail("readNumber", "File Format Error: The number is too large.");
        }
        return static_cast<uint32_t>(value);
    }
    if (!isDigit(c))
        fail("readNumber", "File Format Error: A reserved word is expected here.");
    uint64_t value = static_cast<unsigned>(c - '0');
    int digits = 1;
    while ((c = getNextChar()) != endOfFile) {
        if (!isDigit(c)) {
            unread();
            break;
        }
        if (++digits > maxDigits)
            fail("readNumber", "File Format Error: The number is too long.");
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 0xFFFFFFFFu)
        fail("readNumber", "File Format Error: The number is too large.");
    return static_cast<uint32_t>(value);
}

void AUPCParser::readBeginItemSymbol()
{
    if (getNextSymbol() != '(')
        fail("readBeginItemSymbol", "File Format Error!");
}

void AUPCParser::readEndItemSymbol()
{
    if (getNextSymbol() != ')')
        fail("readEndItemSymbol", "File Format Error!");
}

void AUPCParser::readReservedWord(char* out)
{
    int c = getNextSymbol();
    if (!isLetter(c))
        fail("readReservedWord", "File Format Error: A reserved word is expected here.");
    int length = 0;
    for (;;) {
        if (length == maxWordLength)
            fail("readReservedWord", "File Format Error: The reserved word is too long.");
        out[length++] = static_cast<char>(c);
        c = getNextChar();
        if (c == endOfFile || isBlank(c) || c == '#')
            break;
        if (c == ')' || c == ',') {
            unread();
            break;
        }
    }
    out[length] = 0;
}

void AUPCParser::enterNesting(const char* function)
{
    if (m_depth >= maxNesting)
        fail(function, "File Format Error: Items are nested too deep.");
    ++m_depth;
}
