// An 8-bit string (UTF-8 by convention) with the editing and formatting operations the system uses.
// Formatting and number conversion never depend on the process locale.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

class AString
{
  public:
    AString() = default;
    AString(const char* text);             // null gives the empty string
    AString(const char* text, int length); // the first length bytes (or fewer at a NUL-free end)
    AString(const std::string& text) : m_s(text) {}
    AString(std::string&& text) : m_s(std::move(text)) {}
    explicit AString(std::string_view text) : m_s(text) {}
    AString(char ch, int repeat);

    int GetLength() const { return static_cast<int>(m_s.size()); }
    bool IsEmpty() const { return m_s.empty(); }
    void Empty() { m_s.clear(); }

    // Byte access; an index outside the string reads as 0 and writes nothing.
    char GetAt(int index) const;
    void SetAt(int index, char ch);
    char operator[](int index) const { return GetAt(index); }

    const char* c_str() const { return m_s.c_str(); }
    const std::string& str() const { return m_s; }
    std::string& str() { return m_s; }

    // Substrings; counts and positions are clamped to the string.
    AString Left(int count) const;
    AString Right(int count) const;
    AString Mid(int first) const;
    AString Mid(int first, int count) const;

    // Searches return the byte index, or -1 when not found.
    int Find(char ch, int start = 0) const;
    int Find(const char* sub, int start = 0) const;
    int ReverseFind(char ch) const;
    int FindOneOf(const char* chars) const;

    void MakeUpper(); // ASCII letters only
    void MakeLower();
    void MakeReverse();

    // Without arguments the trims remove ASCII white space.
    void TrimLeft();
    void TrimRight();
    void Trim();
    void TrimLeft(const char* chars);
    void TrimRight(const char* chars);
    void Trim(const char* chars);

    // Replaces every occurrence; returns the number replaced (an empty pattern replaces nothing).
    int Replace(const char* oldText, const char* newText);
    int Replace(char oldCh, char newCh);
    int Remove(char ch);
    int Insert(int index, const char* text);
    int Delete(int index, int count = 1);

    // printf-style formatting in the "C" locale (the decimal separator is always '.').
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* format, va_list args);
    // The value with exactly `decimals` digits after the point.
    void LocalDecimalFormat(double value, int decimals);
    // Sets the string to the text of a string-table identifier (see AStringTable); false (string
    // unchanged) when no registered table has it.
    bool LoadString(unsigned id);

    // Byte-wise comparison: <0, 0 or >0. CompareNoCase folds ASCII letters.
    int Compare(const char* other) const;
    int Compare(const AString& other) const { return Compare(other.c_str()); }
    int CompareNoCase(const char* other) const;
    int CompareNoCase(const AString& other) const { return CompareNoCase(other.c_str()); }

    AString& operator=(const char* text);
    AString& operator+=(const AString& other)
    {
        m_s += other.m_s;
        return *this;
    }
    AString& operator+=(const char* text);
    AString& operator+=(char ch)
    {
        m_s += ch;
        return *this;
    }

    friend AString operator+(const AString& a, const AString& b) { return AString(a.m_s + b.m_s); }
    friend AString operator+(const AString& a, const char* b);
    friend AString operator+(const char* a, const AString& b);
    friend AString operator+(const AString& a, char b) { return AString(a.m_s + b); }

    friend bool operator==(const AString& a, const AString& b) { return a.m_s == b.m_s; }
    friend bool operator==(const AString& a, const char* b) { return a.Compare(b) == 0; }
    friend bool operator!=(const AString& a, const AString& b) { return a.m_s != b.m_s; }
    friend bool operator!=(const AString& a, const char* b) { return a.Compare(b) != 0; }
    friend bool operator<(const AString& a, const AString& b) { return a.m_s < b.m_s; }

  private:
    std::string m_s;
};

// Locale-independent number conversion for texts in files and on the wire.
namespace vxnum
{
// The shortest text that reads back to the same double ("%.17g"-exact, '.' as separator).
std::string formatDouble(double value);
// Whole text must be a number (leading/trailing blanks allowed); false leaves value unchanged.
bool parseDouble(std::string_view text, double& value);
bool parseInt(std::string_view text, long long& value);
} // namespace vxnum
