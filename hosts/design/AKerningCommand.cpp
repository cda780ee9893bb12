/*
 * Asks for one kern pair as a line of text, checks it and hands it to the font manager. run()
 * builds a proposal from a loaded font, parsePairSetting() turns the answer into an APairSetting
 * or rejects it whole, and only then are the custom kerning set and the file written. The UTF-8
 * helpers serve both directions: decoding the typed pair, and encoding it again for a message.
 */
#include "AKerningCommand.h"

#include "framework/CWinApp.h"
#include "linux/AUserAgent.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/AFont.h"
#include "tavion/app/AFontMgr.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace kerning_command
{

namespace
{

constexpr const char* kPrompt = "Kern pair: font, style, two letters and the amount in thousandths of an em";

std::string trimmed(const std::string& s)
{
    // Only blanks and tabs at the ends go; text made of nothing else gives an empty string, which
    // the parser then rejects as a missing part.
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The characters of UTF-8 text; nothing for bytes that are no UTF-8.
std::optional<std::vector<char32_t>> decoded(const std::string& text)
{
    std::vector<char32_t> out;
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start a
        // character. For the bytes C3 A9 the length is 2, the mask 0x7F >> 2 = 0x1F leaves 3, and
        // the next byte adds its low six bits: (3 << 6) | 0x29 = 0xE9.
        const int length = lead < 0x80           ? 1
                           : (lead >> 5) == 0x6  ? 2
                           : (lead >> 4) == 0xE  ? 3
                           : (lead >> 3) == 0x1E ? 4
                                                 : 0;
        if (length == 0 || at + length > text.size())
            return std::nullopt;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (int i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            c = (c << 6) | (next & 0x3F);
        }
        out.push_back(c);
        at += static_cast<std::size_t>(length);
    }
    return out;
}

std::string encoded(char32_t c)
{
    // Three bytes at most, which covers the 16-bit characters that parsePairSetting lets through.
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

void tell(const std::string& text)
{
    AfxMessageBox(text.c_str(), MB_OK | MB_ICONWARNING);
}

} // namespace

std::optional<APairSetting> parsePairSetting(const std::string& text)
{
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (true) {
        // The last part has no comma after it and is still pushed, so "a,b" gives two parts and
        // "a," gives two with an empty second. A name that contains a comma makes a fifth part and
        // fails the count below.
        const auto comma = text.find(',', from);
        parts.push_back(
            trimmed(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from)));
        if (comma == std::string::npos)
            break;
        from = comma + 1;
    }
    if (parts.size() != 4 || parts[0].empty() || parts[1].empty())
        return std::nullopt;
    // Exactly two characters, not bytes: "A V" has three and is refused. Zero and values above
    // 0xFFFF are refused too, as the setting keeps each letter in a char16_t.
    const auto letters = decoded(parts[2]);
    if (!letters || letters->size() != 2 || (*letters)[0] > 0xFFFF || (*letters)[1] > 0xFFFF ||
        (*letters)[0] == 0 || (*letters)[1] == 0)
        return std::nullopt;
    int amount = 0;
    const std::string& number = parts[3];
    // std::from_chars takes no leading plus, so it is stepped over when something follows it; a
    // lone "+" stays and fails. The end check wants the whole part used up: "+12" gives 12, while
    // "12.5" stops at the point and is refused.
    const char* begin = number.data() + (number.size() > 1 && number[0] == '+' ? 1 : 0);
    const auto [end, error] = std::from_chars(begin, number.data() + number.size(), amount);
    if (number.empty() || error != std::errc() || end != number.data() + number.size() || amount < -32768 ||
        amount > 32767)
        return std::nullopt;
    APairSetting setting;
    setting.family = parts[0];
    setting.style = parts[1];
    setting.first = static_cast<char16_t>((*letters)[0]);
    setting.second = static_cast<char16_t>((*letters)[1]);
    setting.thousandths = amount;
    return setting;
}

bool run(AApplication& app)
{
    AFontMgr* fonts = app.getFontMgr();
    if (!fonts || !fonts->FontsReady() || fonts->NumberOfFontFamilies() == 0) {
        tell("No fonts are loaded: there is nothing to kern.");
        return false;
    }
    // Proposed: the default font's "AV" with the amount it has now.
    AString family, style;
    // When the default font cannot be found, the font at index 0, 0 stands in. The names are then
    // read back from the font obtained, so that the proposal names the font whose kerning it
    // shows.
    fonts->GetSysDefaultFont(family, style, 0, 0);
    AFont* proposedFont = fonts->GetFont(family, style, 0);
    if (!proposedFont)
        proposedFont = fonts->GetFont(uint16_t(0), uint16_t(0));
    if (proposedFont)
        proposedFont->GetFontAndStyleNames(&family, &style);
    double now = 0;
    // A custom amount takes precedence; the font's own kerning is read only when there is none.
    if (proposedFont && !fonts->GetCustomKerning(proposedFont, 'A', 'V', &now))
        now = proposedFont->GetKerning('A', 'V');
    // The fraction of a thousandth is dropped towards zero: -0.1296 em is proposed as -129.
    const std::string proposed = family.str() + ", " + style.str() + ", AV, " +
                                 std::to_string(static_cast<int>(std::trunc(now * 1000.0)));
    const std::optional<std::string> answer = AUserAgent::current().askText(kPrompt, proposed);
    // A cancelled question ends the command without a message.
    if (!answer)
        return false;
    const std::optional<APairSetting> setting = parsePairSetting(*answer);
    if (!setting) {
        tell("\"" + *answer +
             "\" is no kern pair: write the font, the style, two letters and the amount in " +
             "thousandths of an em (-32768 to 32767), as in \"" + proposed + "\".");
        return false;
    }
    AFont* font = fonts->GetFont(AString(setting->family.c_str()), AString(setting->style.c_str()), 0);
    if (!font) {
        tell("The font \"" + setting->family + "\" in the style \"" + setting->style +
             "\" is not installed.");
        return false;
    }
    // The font manager takes the amount in ems, so -80 becomes -0.08. The casts hand over the
    // letters' 16 bits as short.
    fonts->SetCustomKerning(font, static_cast<short>(setting->first), static_cast<short>(setting->second),
                            setting->thousandths / 1000.0);
    // By now the font manager has the pair, so false here means that the file was not written, not
    // that the kerning stayed as it was.
    if (!fonts->writeKerning()) {
        tell("The kerning of \"" + encoded(setting->first) + encoded(setting->second) +
             "\" is kept for this run, but the kerning file " + AFontMgr::kerningFileWritePath().hostPath() +
             " could not be written.");
        return false;
    }
    return true;
}

} // namespace kerning_command
