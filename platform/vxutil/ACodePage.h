// The system's ANSI code page, Windows-1252 (Western), against Unicode: the characters that text
// of the system's programs holds as single bytes, and the conversions to and from UTF-8 and UTF-16
// that the desktop's text (clipboard, typed characters, font glyphs) needs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The Unicode code point of a byte of the code page. The five bytes the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 controls of the same value.
char32_t vxCodePointOf1252(uint8_t byte);
// The byte of the code page for a code point; -1 when the code page lacks the character.
int vx1252ByteOf(char32_t codePoint);

// Code-page text as UTF-8.
std::string vx1252ToUtf8(std::string_view text);
// UTF-8 text in the code page: characters it lacks, and malformed sequences, become `missing`.
std::string vxUtf8To1252(std::string_view utf8, char missing = '?');
// The code points of UTF-8 text (a malformed sequence gives U+FFFD and skips one byte).
std::u32string vxUtf8ToCodePoints(std::string_view utf8);
// UTF-8 of code points (invalid ones become U+FFFD).
std::string vxCodePointsToUtf8(std::u32string_view text);
// UTF-16 (little-endian units) of code points and back (unpaired surrogates become U+FFFD).
std::u16string vxCodePointsToUtf16(std::u32string_view text);
std::u32string vxUtf16ToCodePoints(std::u16string_view text);
