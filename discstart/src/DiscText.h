#pragma once

// Small text helpers of the launcher, with the forms runtime's meaning: blanks are spaces only,
// upper- and lower-casing touch ASCII letters only (other bytes of UTF-8 texts pass unchanged), and
// numbers are read without regard to the locale.

#include <cstdint>
#include <string>

namespace DiscText
{

// Drops leading and trailing spaces.
std::string trim(const std::string& s);
std::string upper(const std::string& s);
bool equalsNoCase(const std::string& a, const std::string& b);
// The first n bytes (all of s when it is shorter).
std::string left(const std::string& s, std::size_t n);

// The leading decimal number of s (blanks skipped, optional sign, digits, optional fraction);
// 0 when s does not begin with one.
double leadingNumber(const std::string& s);
// Rounds to the nearest integer, halves to even, and checks the 16-bit range. Throws
// AFormError(6, "Overflow") outside it.
int16_t toInt16(double value);
// The whole text (blanks around it allowed) as a number rounded to 16 bits. Throws AFormError
// (13, "Type mismatch") when it is not a number, AFormError(6) when it is out of range.
int16_t parseInt16(const std::string& s);

} // namespace DiscText
