// Text helpers of the PostScript comment scanner. They work on (pointer, length) views of comment
// lines, which are not zero-terminated, never read outside the view, and parse numbers independently
// of the locale. Returned texts are allocated with malloc and owned by the caller.
#pragma once

#include <cstddef>
#include <cstdint>

// First position of pattern inside data, or null. An empty pattern is found at data.
const char* DSCFindBytes(const char* data, size_t length, const char* pattern, size_t patternLength);

// True when the view starts with the zero-terminated prefix.
bool DSCStartsWith(const char* text, size_t length, const char* prefix);

// A byte count: spaces and tabs are skipped, an optional "+" or "-" is taken, then decimal digits up
// to the first other character. An empty text gives 0. Long digit runs saturate at the 64-bit limits
// instead of overflowing, so callers can reject negative or absurd counts.
int64_t DSCParseCount(const char* text, size_t length);

// One integer as "%d" reads it: white space is skipped, an optional sign, at least one digit. The
// value saturates at the 32-bit limits. On success *value is set and the position after the digits
// is returned; otherwise null is returned and *value is left alone.
const char* DSCParseInt(const char* text, const char* end, int32_t* value);

// Reads `count` (at most 8) numbers separated by white space, as "%lf %lf ..." does. Returns true and fills
// values only when all of them were read.
bool DSCParseNumbers(const char* text, size_t length, double* values, int count);

// Decodes the PostScript string that starts at text (which must hold "("): nested parentheses are
// kept, the escapes \\ \( \) \b \f \n \r \t and \ddd (one to three octal digits, modulo 256) are
// decoded, a backslash before any other character keeps both characters, and a zero byte or the end
// of the view ends the string. *consumed (when given) receives the number of bytes up to and including
// the closing parenthesis. Returns a new zero-terminated text, or null when allocation fails or text
// does not begin with "(".
char* DSCDecodeString(const char* text, size_t length, size_t* consumed);

// Trims spaces and tabs at both ends; an empty text gives null; a text beginning with "(" gives only
// the decoded PostScript string; any other text gives a zero-terminated copy.
char* DSCCopyText(const char* text, size_t length);
