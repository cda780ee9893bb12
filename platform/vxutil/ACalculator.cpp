/*
 * Evaluates typed arithmetic by recursive descent and matches what is left over against the unit
 * symbols. expression handles sums, term handles products, and factor handles signs, parentheses
 * and numbers. They share the cursor m_p, and the nesting of the calls gives the precedence: in
 * "2+3*4" the right-hand term returns 12 before the sum is made. Parsing stops at the first
 * character that cannot continue the expression, and Calculate passes that rest to MatchUnit. The
 * text must end in a zero byte, which is what stops the scans.
 */
#include "vxutil/ACalculator.h"

#include "vxutil/AUnits.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace
{

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Recursive descent over one text; nesting is bounded so that a text of parentheses cannot
// exhaust the stack.
class Parser
{
  public:
    explicit Parser(const char* text) : m_p(text) {}

    bool expression(double& out)
    {
        // m_depth counts open expressions and open minus signs together. The outermost expression
        // takes one level, so 199 nested parentheses pass and 200 fail. Failing returns leave the
        // count raised, which does not matter because a failure ends the whole parse.
        if (++m_depth > kMaxDepth)
            return false;
        double value = 0;
        if (!term(value))
            return false;
        for (;;) {
            skipBlanks();
            const char op = *m_p;
            if (op != '+' && op != '-')
                break;
            ++m_p;
            double right = 0;
            if (!term(right))
                return false;
            // Folding each operand in as it is read makes the operators group to the left: "8-3-2"
            // gives 3.
            value = op == '+' ? value + right : value - right;
        }
        --m_depth;
        out = value;
        return true;
    }

    const char* position() const { return m_p; }
    void skipBlanks()
    {
        while (isBlank(*m_p))
            ++m_p;
    }

  private:
    static constexpr int kMaxDepth = 200;

    bool term(double& out)
    {
        double value = 0;
        if (!factor(value))
            return false;
        for (;;) {
            skipBlanks();
            const char op = *m_p;
            if (op != '*' && op != '/')
                break;
            ++m_p;
            double right = 0;
            if (!factor(right))
                return false;
            // A zero divisor gives an infinity or NaN here, and Calculate refuses a final value
            // that is not finite.
            value = op == '*' ? value * right : value / right;
        }
        out = value;
        return true;
    }

    bool factor(double& out)
    {
        skipBlanks();
        if (*m_p == '-') {
            ++m_p;
            if (++m_depth > kMaxDepth)
                return false;
            double value = 0;
            if (!factor(value))
                return false;
            --m_depth;
            out = -value;
            return true;
        }
        if (*m_p == '(') {
            ++m_p;
            double value = 0;
            if (!expression(value))
                return false;
            skipBlanks();
            if (*m_p != ')')
                return false;
            ++m_p;
            out = value;
            return true;
        }
        const int used = ACalculator::ScanNumber(m_p, out);
        if (used == 0)
            return false;
        m_p += used;
        return true;
    }

    const char* m_p;
    int m_depth = 0;
};

} // namespace

int ACalculator::ScanNumber(const char* text, double& value)
{
    const char* p = text;
    int digits = 0;
    while (isDigit(*p)) {
        ++p;
        ++digits;
    }
    if (*p == '.') {
        ++p;
        while (isDigit(*p)) {
            ++p;
            ++digits;
        }
    }
    if (digits == 0)
        return 0;
    // An exponent only when digits follow the 'e' (and its sign); otherwise the 'e' is left for
    // the unit.
    if (*p == 'e' || *p == 'E') {
        // Looks ahead with q and moves p only once a digit is found: "2e3" is read whole, while
        // "5em" gives 5 and leaves "em".
        const char* q = p + 1;
        if (*q == '+' || *q == '-')
            ++q;
        if (isDigit(*q)) {
            while (isDigit(*q))
                ++q;
            p = q;
        }
    }
    double parsed = 0;
    // from_chars ignores the locale and leaves parsed unchanged when the number is out of range,
    // so the branch below picks the value from the exponent's sign: "1e-400" becomes 0 and "1e400"
    // infinite.
    const auto [end, error] = std::from_chars(text, p, parsed, std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
        // Beyond the doubles: a tiny magnitude is 0, a huge one is infinite (rejected later).
        const char* e = text;
        while (e < p && *e != 'e' && *e != 'E')
            ++e;
        parsed = (e < p && e[1] == '-') ? 0.0 : HUGE_VAL;
    } else if (error != std::errc() || end != p) {
        return 0;
    }
    value = parsed;
    return static_cast<int>(p - text);
}

int ACalculator::MatchUnit(const char* rest)
{
    while (isBlank(*rest))
        ++rest;
    std::size_t length = std::strlen(rest);
    while (length > 0 && isBlank(rest[length - 1]))
        --length;
    if (length == 0)
        return kNoUnit;
    if (length == 1 && rest[0] == '%')
        return kPercent;
    int found = kNotAUnit;
    for (int i = 0; i < AUnits::kTableSize; ++i) {
        const char* symbol = AUnits::s_UnitSymbols[i];
        // length is at least 1 here, so an empty symbol cannot match. Comparing lengths first also
        // keeps a symbol from matching a mere beginning of the text.
        if (!symbol || std::strlen(symbol) != length)
            continue;
        std::size_t k = 0;
        while (k < length && upper(symbol[k]) == upper(rest[k]))
            ++k;
        if (k == length)
            found = i;
    }
    return found;
}

bool ACalculator::Calculate(const char* text, double& result, int& unit)
{
    if (!text)
        return false;
    Parser parser(text);
    double value = 0;
    if (!parser.expression(value))
        return false;
    parser.skipBlanks();
    const int found = MatchUnit(parser.position());
    if (found == kNotAUnit || !std::isfinite(value))
        return false;
    result = value;
    unit = found;
    return true;
}
