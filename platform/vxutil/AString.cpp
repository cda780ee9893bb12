/*
 * Implements a byte string on one std::string, m_s, with int positions and -1 for "not found".
 * Positions outside the text are clamped or ignored, and null text pointers count as empty text or
 * make the call do nothing. Case changes touch ASCII letters only. Format and FormatV print under
 * the "C" locale, and the vxnum functions use to_chars and from_chars, so numbers look the same
 * whatever locale the process has set.
 */
#include "vxutil/AString.h"

#include "vxutil/AStringTable.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <vector>

namespace
{

// Plain comparisons do not depend on the locale, and they also accept bytes from 0x80 up, which
// std::isspace must not be given as negative chars.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Bytes outside a to z pass unchanged, so multi-byte UTF-8 characters survive a case change.
char upper(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}
char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// The "C" locale, made once, so that formatting never sees the process locale.
locale_t cLocale()
{
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// Switches the calling thread to the "C" locale for the life of the object.
class CLocaleScope
{
  public:
    // uselocale changes the calling thread only and returns its former locale, which the
    // destructor puts back. If the "C" locale could not be made, m_old stays null and nothing is
    // switched or restored.
    CLocaleScope() : m_old(cLocale() ? uselocale(cLocale()) : static_cast<locale_t>(nullptr)) {}
    ~CLocaleScope()
    {
        if (m_old)
            uselocale(m_old);
    }
    // A copy would restore the old locale a second time, possibly in the middle of another scope.
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

  private:
    locale_t m_old;
};

} // namespace

AString::AString(const char* text)
{
    if (text)
        m_s = text;
}

AString::AString(const char* text, int length)
{
    // strnlen stops at a NUL and reads no further than length, so the text need not be terminated:
    // "ab\0cd" with length 5 gives "ab".
    if (text && length > 0)
        m_s.assign(text, strnlen(text, static_cast<size_t>(length)));
}

AString::AString(char ch, int repeat)
{
    if (repeat > 0)
        m_s.assign(static_cast<size_t>(repeat), ch);
}

char AString::GetAt(int index) const
{
    if (index < 0 || index >= GetLength())
        return 0;
    return m_s[static_cast<size_t>(index)];
}

void AString::SetAt(int index, char ch)
{
    if (index >= 0 && index < GetLength())
        m_s[static_cast<size_t>(index)] = ch;
}

AString AString::Left(int count) const
{
    // Left(-3) gives empty text and Left(10) of "abc" gives "abc"; substr never sees a bad count.
    count = std::clamp(count, 0, GetLength());
    return AString(m_s.substr(0, static_cast<size_t>(count)));
}

AString AString::Right(int count) const
{
    count = std::clamp(count, 0, GetLength());
    return AString(m_s.substr(m_s.size() - static_cast<size_t>(count)));
}

AString AString::Mid(int first) const
{
    return Mid(first, GetLength());
}

AString AString::Mid(int first, int count) const
{
    first = std::clamp(first, 0, GetLength());
    // Relies on first being clamped already. For "abcdef", Mid(4, 10) has 2 bytes left and gives
    // "ef"; Mid(-2, 3) starts at 0 and still takes 3, giving "abc".
    count = std::clamp(count, 0, GetLength() - first);
    return AString(m_s.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

int AString::Find(char ch, int start) const
{
    if (start < 0 || start >= GetLength())
        return -1;
    size_t at = m_s.find(ch, static_cast<size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int AString::Find(const char* sub, int start) const
{
    // Unlike the search for a char, start may equal the length, where an empty sub still matches.
    if (!sub || start < 0 || start > GetLength())
        return -1;
    size_t at = m_s.find(sub, static_cast<size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int AString::ReverseFind(char ch) const
{
    size_t at = m_s.rfind(ch);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int AString::FindOneOf(const char* chars) const
{
    if (!chars)
        return -1;
    size_t at = m_s.find_first_of(chars);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

void AString::MakeUpper()
{
    std::transform(m_s.begin(), m_s.end(), m_s.begin(), upper);
}
void AString::MakeLower()
{
    std::transform(m_s.begin(), m_s.end(), m_s.begin(), lower);
}
void AString::MakeReverse()
{
    std::reverse(m_s.begin(), m_s.end());
}

void AString::TrimLeft()
{
    size_t i = 0;
    while (i < m_s.size() && isBlank(m_s[i]))
        ++i;
    m_s.erase(0, i);
}

void AString::TrimRight()
{
    size_t n = m_s.size();
    while (n > 0 && isBlank(m_s[n - 1]))
        --n;
    m_s.resize(n);
}

void AString::Trim()
{
    // The end goes first, so that erasing at the front moves only bytes that are kept.
    TrimRight();
    TrimLeft();
}

void AString::TrimLeft(const char* chars)
{
    if (!chars)
        return;
    size_t i = m_s.find_first_not_of(chars);
    // npos means that every byte is in chars, so the whole text goes; with an empty chars the
    // search stops at 0 and nothing is removed.
    m_s.erase(0, i == std::string::npos ? m_s.size() : i);
}

void AString::TrimRight(const char* chars)
{
    if (!chars)
        return;
    size_t i = m_s.find_last_not_of(chars);
    m_s.resize(i == std::string::npos ? 0 : i + 1);
}

void AString::Trim(const char* chars)
{
    TrimRight(chars);
    TrimLeft(chars);
}

int AString::Replace(const char* oldText, const char* newText)
{
    // An empty oldText would match at every place without moving on, and the loop below would
    // never end.
    if (!oldText || !*oldText)
        return 0;
    std::string with = newText ? newText : "";
    size_t oldLen = std::strlen(oldText);
    int count = 0;
    std::string out;
    size_t from = 0;
    // The search goes on in the old text behind each match, so inserted text is not searched
    // again: "a" to "aa" turns "aba" into "aabaa" with count 2. Matches do not overlap: "aa" to
    // "b" turns "aaa" into "ba". m_s stays as it was until the swap, so oldText may point into it.
    for (size_t at; (at = m_s.find(oldText, from)) != std::string::npos; from = at + oldLen) {
        out.append(m_s, from, at - from);
        out += with;
        ++count;
    }
    if (count) {
        out.append(m_s, from, std::string::npos);
        m_s.swap(out);
    }
    return count;
}

int AString::Replace(char oldCh, char newCh)
{
    int count = 0;
    for (char& c : m_s)
        if (c == oldCh) {
            c = newCh;
            ++count;
        }
    return count;
}

int AString::Remove(char ch)
{
    size_t before = m_s.size();
    m_s.erase(std::remove(m_s.begin(), m_s.end(), ch), m_s.end());
    return static_cast<int>(before - m_s.size());
}

int AString::Insert(int index, const char* text)
{
    // A negative index inserts at the front, one beyond the end appends.
    index = std::clamp(index, 0, GetLength());
    if (text)
        m_s.insert(static_cast<size_t>(index), text);
    return GetLength();
}

int AString::Delete(int index, int count)
{
    // erase cuts the count at the end of the text: Delete(3, 100) on "abcdef" leaves "abc".
    if (index >= 0 && index < GetLength() && count > 0)
        m_s.erase(static_cast<size_t>(index), static_cast<size_t>(count));
    return GetLength();
}

void AString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void AString::FormatV(const char* format, va_list args)
{
    if (!format) {
        m_s.clear();
        return;
    }
    CLocaleScope scope;
    va_list copy;
    // vsnprintf uses up the va_list it is given, so the first pass works on a copy and args stays
    // fresh for a second one.
    va_copy(copy, args);
    char small[256];
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) {
        m_s.clear();
        return;
    }
    // n is the full length without the NUL, even if the output was cut. 255 bytes still fit in
    // small; 256 need the second pass with 257. m_s is assigned only after printing, so an
    // argument may point into this string's own text.
    if (static_cast<size_t>(n) < sizeof small) {
        m_s.assign(small, static_cast<size_t>(n));
        return;
    }
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, args);
    m_s.assign(big.data(), static_cast<size_t>(n));
}

void AString::LocalDecimalFormat(double value, int decimals)
{
    Format("%.*f", std::clamp(decimals, 0, 17), value);
}

bool AString::LoadString(unsigned id)
{
    return AStringTable::loadString(id, *this);
}

int AString::Compare(const char* other) const
{
    int r = std::strcmp(m_s.c_str(), other ? other : "");
    // strcmp promises only the sign, which is reduced here to -1, 0 or 1.
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int AString::CompareNoCase(const char* other) const
{
    const char* a = m_s.c_str();
    const char* b = other ? other : "";
    // The terminating 0 takes part in the comparison, so the loop ends at the latest with the
    // shorter text: "ab" against "ABC" compares 0 with 'c' and gives -1. Unsigned bytes put 0x80
    // and above after ASCII, as strcmp does.
    for (;; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(lower(*a));
        unsigned char cb = static_cast<unsigned char>(lower(*b));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (!ca)
            return 0;
    }
}

AString& AString::operator=(const char* text)
{
    if (text)
        m_s = text;
    else
        m_s.clear();
    return *this;
}

AString& AString::operator+=(const char* text)
{
    if (text)
        m_s += text;
    return *this;
}

AString operator+(const AString& a, const char* b)
{
    AString r(a);
    r += b;
    return r;
}

AString operator+(const char* a, const AString& b)
{
    AString r(a);
    r += b;
    return r;
}

namespace vxnum
{

std::string formatDouble(double value)
{
    char buf[64];
    // Writes the shortest text that reads back as the same double, 0.1 as "0.1". That always fits
    // in 64 bytes, so res.ec is not checked.
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

bool parseDouble(std::string_view text, double& value)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    // from_chars takes a minus sign but no plus sign, so one is removed here.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    double v = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), v);
    // The number must fill the whole text: "12abc" stops at 'a' and fails, as does a value out of
    // range. On failure the caller's value keeps its old content.
    if (res.ec != std::errc() || res.ptr != text.data() + text.size())
        return false;
    value = v;
    return true;
}

bool parseInt(std::string_view text, long long& value)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    long long v = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), v);
    // "12.5" fails because parsing stops at the point, and 9223372036854775808 fails because it is
    // one more than a 64-bit long long holds.
    if (res.ec != std::errc() || res.ptr != text.data() + text.size())
        return false;
    value = v;
    return true;
}

} // namespace vxnum
