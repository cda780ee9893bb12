/*
 * Answers queries about the system version, the user's language and double-byte lead bytes from
 * constants, tables and the locale variables of the environment. It keeps no changing state, so
 * the calls can come in any order.
 */
#include "win/WinSystem.h"

#include "win/WinKernel.h"

#include <cstdlib>
#include <cstring>
#include <string>

DWORD GetVersion()
{
    // Major version in the low byte, minor in the next; the top bit clear means Windows NT. The
    // system reports Windows NT 5.0.
    return (2195u << 16) | 5u;
}

// The first matching row wins, so a row with a region must stand before the bare language. "de_CH"
// gives 0x0807, while "de_DE.UTF-8" passes the regional rows and matches "de", giving 0x0407.
LANGID vxLangIdOfLocale(const char* locale)
{
    static const struct {
        const char* prefix;
        LANGID id;
    } table[] = {
        {"en_GB", 0x0809}, {"en_US", 0x0409}, {"en", 0x0409},    {"de_CH", 0x0807}, {"de_AT", 0x0C07},
        {"de", 0x0407},    {"fr_CA", 0x0C0C}, {"fr_BE", 0x080C}, {"fr_CH", 0x100C}, {"fr", 0x040C},
        {"it", 0x0410},    {"es", 0x0C0A},    {"nl_BE", 0x0813}, {"nl", 0x0413},    {"sv", 0x041D},
        {"da", 0x0406},    {"nb", 0x0414},    {"no", 0x0414},    {"fi", 0x040B},    {"pt_BR", 0x0416},
        {"pt", 0x0816},    {"ja", 0x0411},    {"zh_TW", 0x0404}, {"zh", 0x0804},    {"ko", 0x0412},
        {"pl", 0x0415},    {"cs", 0x0405},    {"hu", 0x040E},    {"ru", 0x0419},    {"el", 0x0408},
        {"tr", 0x041F},
    };
    if (!locale)
        return 0x0409;
    const std::string name(locale);
    for (const auto& row : table) {
        const std::size_t n = std::strlen(row.prefix);
        // The prefix must end at a separator or at the end of the name; otherwise "est" would
        // match "es".
        if (name.compare(0, n, row.prefix) == 0 &&
            (name.size() == n || name[n] == '_' || name[n] == '.' || name[n] == '@'))
            return row.id;
    }
    return 0x0409;
}

LANGID GetUserDefaultLangID()
{
    // The first variable that is not empty decides, even if its locale is unknown: LC_ALL=C with
    // LANG=de_DE gives 0x0409.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = std::getenv(var); value && *value)
            return vxLangIdOfLocale(value);
    return 0x0409;
}

BOOL IsDBCSLeadByteEx(UINT codePage, BYTE byte)
{
    switch (codePage) {
    case 932:
        // The gap from 0xA0 to 0xDF matters: Japanese half-width katakana are single bytes there.
        // 0xB1 is no lead byte here but is one in 936.
        return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case 936:
    case 949:
    case 950:
        return byte >= 0x81 && byte <= 0xFE;
    default:
        return FALSE;
    }
}

BOOL IsDBCSLeadByte(BYTE byte)
{
    // The system's ANSI code page is 1252 (the window layer's GetACP reports the same).
    return IsDBCSLeadByteEx(1252, byte);
}
