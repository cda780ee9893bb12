#include "discstart/DiscText.h"

#include "ui/forms/AFormError.h"

#include <cmath>
#include <cstdlib>
#include <locale>
#include <sstream>

namespace DiscText
{

std::string trim(const std::string& s)
{
    std::size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos)
        return std::string();
    std::size_t e = s.find_last_not_of(' ');
    return s.substr(b, e - b + 1);
}

std::string upper(const std::string& s)
{
    std::string out = s;
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool equalsNoCase(const std::string& a, const std::string& b)
{
    return upper(a) == upper(b);
}

std::string left(const std::string& s, std::size_t n)
{
    return s.substr(0, std::min(n, s.size()));
}

namespace
{

// Length of the decimal number at the start of s (from position `from`), 0 when none.
std::size_t numberLength(const std::string& s, std::size_t from)
{
    std::size_t i = from;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    std::size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        ++i;
        ++digits;
    }
    // A point counts only with a digit on at least one side: "5." and ".5" are numbers, "." is
    // not. Exponents are not read, so "1e5" has length 1.
    if (i < s.size() && s[i] == '.') {
        std::size_t j = i + 1;
        std::size_t frac = 0;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9') {
            ++j;
            ++frac;
        }
        if (digits + frac > 0) {
            i = j;
            digits += frac;
        }
    }
    return digits ? i - from : 0;
}

double toDouble(const std::string& text)
{
    std::istringstream in(text);
    // The classic locale fixes the point as the decimal sign, matching what numberLength()
    // accepts.
    in.imbue(std::locale::classic());
    double v = 0;
    in >> v;
    return in.fail() ? 0.0 : v;
}

} // namespace

double leadingNumber(const std::string& s)
{
    std::size_t b = 0;
    while (b < s.size() && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    std::size_t n = numberLength(s, b);
    return n ? toDouble(s.substr(b, n)) : 0.0;
}

int16_t toInt16(double value)
{
    double r = std::nearbyint(value); // the default rounding mode rounds halves to even
    // The range is tested after rounding: 32767.4 passes, but 32767.5 rounds to 32768 and throws.
    // The negated form also catches NaN, which fails both comparisons.
    if (!(r >= -32768.0 && r <= 32767.0))
        throw AFormError(6, "Overflow");
    return static_cast<int16_t>(r);
}

int16_t parseInt16(const std::string& s)
{
    std::string t = trim(s);
    std::size_t n = numberLength(t, 0);
    // Empty text gives n == 0, and "12 kg" leaves characters over; both are a type mismatch.
    if (n == 0 || n != t.size())
        throw AFormError(13, "Type mismatch");
    return toInt16(toDouble(t));
}

} // namespace DiscText
