// Element names: UTF-8 in the interface, UTF-16 in the file. Names compare case-insensitively,
// shorter names first, then unit by unit after upper-casing (the order the directory's red-black
// trees are sorted by).
#pragma once

#include <string>
#include <string_view>

#include "vxutil/IStorage.h"

namespace cfb
{

// Converts UTF-8 to UTF-16; false for malformed UTF-8 (bad sequences, overlongs). Encoded
// surrogates are taken only when allowSurrogates is set (names read from a file may hold unpaired
// ones, and must still be found by the name enumeration gave for them).
bool utf8ToUtf16(std::string_view text, std::u16string& out, bool allowSurrogates = false);
// Converts UTF-16 to UTF-8; an unpaired surrogate is encoded as itself (three bytes) so that the
// name converts back to the same units.
std::string utf16ToUtf8(std::u16string_view text);

// Simple upper-case mapping of one UTF-16 unit (ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic,
// full-width Latin); other units map to themselves.
char16_t upcaseUnit(char16_t c);
std::u16string upcaseName(std::u16string_view name);

// Orders upper-cased names: by length, then unit by unit.
struct NameLess {
    bool operator()(const std::u16string& a, const std::u16string& b) const
    {
        if (a.size() != b.size())
            return a.size() < b.size();
        return a < b;
    }
};

// Checks a name given by a caller for a new or existing element and converts it: S_OK, or
// STG_E_INVALIDPOINTER (null), STG_E_INVALIDNAME (empty, longer than 31 UTF-16 units, malformed
// UTF-8, or holding one of the characters / \ : !).
HRESULT checkName(const char* name, std::u16string& out);
// Converts the name of an element to look up: any name an existing element can have.
HRESULT lookupName(const char* name, std::u16string& out);

} // namespace cfb
