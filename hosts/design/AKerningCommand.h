// Edit > Kern Pair...: the custom kerning of one pair of letters of an installed font. A line
// asks for "family, style, pair, amount" (the amount in thousandths of the em, as the kerning file
// keeps it), proposing the default font's "AV" with the amount it has now; the font manager takes
// the pair into the font's custom kerning table and the custom kerning file ("kerning.wkn" in the
// per-user folder) is written at once. What cannot be taken (no such font, not two letters, an
// amount the file cannot hold) is said in a message and nothing changes.
#pragma once

#include "win/WinMessage.h"

#include <optional>
#include <string>

class AApplication;
class AFontMgr;

namespace design_commands
{

inline constexpr UINT kEditKernPair = 0x8126;

} // namespace design_commands

namespace kerning_command
{

// A kern pair as typed: the font's family and style, the two characters and the amount in
// thousandths of the em.
struct APairSetting {
    std::string family;
    std::string style;
    char16_t first = 0;
    char16_t second = 0;
    int thousandths = 0;
};

// "family, style, pair, amount" read; nothing when the text is no such line (the pair two
// characters of the 16-bit range, the amount a whole number from -32768 to 32767).
std::optional<APairSetting> parsePairSetting(const std::string& text);

// Asks for the pair, sets it and writes the kerning file; false when nothing changed.
bool run(AApplication& app);

} // namespace kerning_command
