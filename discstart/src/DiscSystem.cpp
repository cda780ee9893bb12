/*
 * Supplies a fixed Windows folder and a language id worked out from the environment.
 * discUserDefaultLangId() takes the first locale variable with a value and passes it to
 * discLangIdFromLocale(), which splits the name and looks the language up in a table. No state is
 * kept between calls.
 */
#include "discstart/DiscSystem.h"

#include <cstdlib>
#include <cstring>
#include <utility>

unsigned discWindowsDirectory(char* buffer, unsigned size)
{
    static const char folder[] = "C:\\WINDOWS";
    const unsigned length = sizeof folder - 1;
    if (!buffer || size < length + 1)
        return length + 1;
    std::memcpy(buffer, folder, length + 1);
    return length;
}

uint16_t discLangIdFromLocale(const std::string& locale)
{
    if (locale.empty() || locale == "C" || locale == "POSIX" || locale.rfind("C.", 0) == 0)
        return 0x0409;
    const std::size_t end = locale.find_first_of("_.@");
    const std::string language = locale.substr(0, end);
    std::string region;
    // For "de_DE.UTF-8" end is 2 and the dot is at 5, so 5 - 2 - 1 = 2 characters, "DE", are
    // taken. Without a dot or @ the count is huge and substr stops at the end.
    if (end != std::string::npos && locale[end] == '_')
        region = locale.substr(end + 1, locale.find_first_of(".@", end + 1) - end - 1);

    static const std::pair<const char*, uint16_t> primaries[] = {
        {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06},
        {"de", 0x07}, {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C},
        {"he", 0x0D}, {"hu", 0x0E}, {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12},
        {"nl", 0x13}, {"nb", 0x14}, {"no", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18},
        {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B}, {"sv", 0x1D}, {"th", 0x1E}, {"tr", 0x1F},
    };
    for (const auto& [code, primary] : primaries) {
        if (language != code)
            continue;
        uint16_t sub = 1;
        if (primary == 0x04)
            sub = (region == "TW" || region == "HK" || region == "MO") ? 1 : 2;
        // The sub-language sits above the ten bits of the primary: "de" gives 0x0407, "zh_TW"
        // 0x0404 and "zh_CN" 0x0804.
        return static_cast<uint16_t>(primary | (sub << 10));
    }
    return 0x0400 | 0x00; // a language of its own: neutral sub-language, no primary we know
}

uint16_t discUserDefaultLangId()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // A variable set to an empty string counts as unset, and the next one is tried.
        if (value && *value)
            return discLangIdFromLocale(value);
    }
    return 0x0409;
}
