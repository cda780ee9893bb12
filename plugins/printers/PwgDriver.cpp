// The shipped printer driver's colour modes, option data and option dialog.

#include "PwgDriver.h"

#include "linux/AUserAgent.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace
{

// A row of the ink table. The colour modes select runs of consecutive rows, and the default
// screening takes its names and angles from the same rows.
struct Colorant {
    const char* name;
    const char* key;
    float angle;
};

// Light inks take the angles of their full-strength inks.
constexpr Colorant kColorants[] = {{"Cyan", "C", 15.0f},  {"Magenta", "M", 75.0f}, {"Yellow", "Y", 0.0f},
                                   {"Black", "K", 45.0f}, {"LCyan", "LC", 15.0f},  {"LMagenta", "LM", 75.0f}};
constexpr float kScreenFrequency = 60.0f;

// A colour mode is the run of count rows of kColorants that starts at first: {0, 4} takes Cyan to
// Black, and {3, 1} takes Black alone. Reordering kColorants therefore changes which inks a mode
// has.
struct Mode {
    const char* name;
    int first; // into kColorants
    int count;
};
// Gray prints its one colorant as black ink; it keeps the key "K" so that switching modes keeps
// the black ink's settings.
constexpr Mode kModes[kPwgModeCount] = {{"CMYK", 0, 4}, {"LightCMYK", 0, 6}, {"Gray", 3, 1}};

// The option data begins with these four bytes, without a terminator, followed by the mode as an
// int32_t at offset 4. A buffer passed in must hold at least 8 bytes.
constexpr char kOptionMark[4] = {'P', 'W', 'G', 'D'};
constexpr std::size_t kOptionModeAt = 4;

// Cuts a long name to size - 1 characters and fills the rest of the field with zeros; size must be
// at least 1.
void copyName(char* to, std::size_t size, const char* from)
{
    std::strncpy(to, from, size - 1);
    to[size - 1] = '\0';
}

// Ignores case for ASCII letters only, so the result does not depend on the locale.
bool sameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace

const char* vxPwgModeName(APwgMode mode)
{
    const int index = static_cast<int>(mode);
    return index >= 0 && index < kPwgModeCount ? kModes[index].name : "";
}

// The stored number is 0 for the job's own colours, otherwise 1 plus the APwgMode value. Null
// data, data without the mark and a number out of range all read as 0.
int32_t vxPwgOptionMode(const uint8_t* optionData)
{
    if (!optionData || std::memcmp(optionData, kOptionMark, sizeof kOptionMark) != 0)
        return 0;
    int32_t mode = 0;
    // Copied bytewise because the buffer carries no promise of int32_t alignment.
    std::memcpy(&mode, optionData + kOptionModeAt, sizeof mode);
    return mode >= 0 && mode < kPwgOptionModeCount ? mode : 0;
}

// Writes the mark along with the mode, since vxPwgOptionMode ignores a mode without it. The data
// must not be null; callers check that first.
void vxPwgSetOptionMode(uint8_t* optionData, int32_t mode)
{
    if (mode < 0 || mode >= kPwgOptionModeCount)
        mode = 0;
    std::memcpy(optionData, kOptionMark, sizeof kOptionMark);
    std::memcpy(optionData + kOptionModeAt, &mode, sizeof mode);
}

// Only mode 3 asks the user. Any other mode rewrites the data with the setting it already holds,
// or 0 if it holds none.
int vxPwgOptionDialog(uint8_t* optionData, int mode, const std::string& model)
{
    if (!optionData)
        return 0;
    const int32_t current = vxPwgOptionMode(optionData);
    if (mode != 3) {
        // Defaults for data the driver has not written yet; the driver's own data stays.
        vxPwgSetOptionMode(optionData, current);
        return 1;
    }
    // The position in this list is the number stored, so the order must stay in step with 1 +
    // APwgMode.
    const std::vector<std::string> choices = {"The job's colours", "CMYK", "Light CMYK", "Gray"};
    const int chosen = AUserAgent::current().choose(
        (model.empty() ? std::string("PWG printer") : model) + ": output colour mode", choices, current);
    // A negative or out-of-range answer leaves the option data untouched.
    if (chosen < 0 || chosen >= static_cast<int>(choices.size()))
        return 0;
    vxPwgSetOptionMode(optionData, chosen);
    return 1;
}

// Reads a comma-separated list of key=value items. For "Foo=1, colormode = ColorMode_Gray" the
// first item is skipped and the second stores 1 + Gray. If the key is repeated the last one wins;
// if it is absent the current mode stays.
int vxPwgDecodeItems(const char* items, uint8_t* optionData)
{
    if (!items || !optionData)
        return 0;
    int32_t mode = vxPwgOptionMode(optionData);
    std::string_view rest(items);
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        const std::size_t equals = item.find('=');
        if (equals == std::string_view::npos)
            continue;
        if (!sameText(trim(item.substr(0, equals)), "ColorMode"))
            continue;
        const std::string_view value = trim(item.substr(equals + 1));
        // An unknown value falls back to 0, the job's colours, rather than keeping the earlier
        // mode.
        mode = sameText(value, "ColorMode_CMYK")   ? 1 + int32_t(APwgMode::Cmyk)
               : sameText(value, "ColorMode_LCM")  ? 1 + int32_t(APwgMode::LightCmyk)
               : sameText(value, "ColorMode_Gray") ? 1 + int32_t(APwgMode::Gray)
                                                   : 0;
    }
    vxPwgSetOptionMode(optionData, mode);
    return 1;
}

int APwgDriver::DoDriverOption(void* optionData, int mode, tagDrvInfo* info, HWND, APort*)
{
    // The length is bounded by the array, so a model name that fills it without a terminator is
    // not read past its end.
    const std::string model =
        info ? std::string(info->modelName, ::strnlen(info->modelName, sizeof info->modelName))
             : std::string();
    return vxPwgOptionDialog(static_cast<uint8_t*>(optionData), mode, model);
}

// Returns 0 for an index past the last mode, leaving valid and name unwritten.
int APwgDriver::GetColorMode(int index, int* valid, char name[32], tagDrvInfo*)
{
    if (index < 0 || index >= kPwgModeCount)
        return 0;
    if (valid)
        *valid = 1;
    if (name)
        copyName(name, 32, kModes[index].name);
    return 1;
}

int APwgDriver::GetColorModeFromName(const char* name)
{
    for (int i = 0; name && i < kPwgModeCount; ++i)
        if (sameText(name, kModes[i].name))
            return i;
    return -1;
}

// The caller supplies the entries and their capacity. A list too small for the whole mode, such as
// 4 entries for LightCMYK's 6, is refused before anything is written.
int APwgDriver::GetColorModeColorants(int mode, AColorModeList* list)
{
    if (mode < 0 || mode >= kPwgModeCount || !list || !list->entries || list->capacity < kModes[mode].count)
        return 0;
    list->count = kModes[mode].count;
    for (int i = 0; i < kModes[mode].count; ++i) {
        const Colorant& c = kColorants[kModes[mode].first + i];
        AColorModeEntry& e = list->entries[i];
        copyName(e.colorantName, sizeof e.colorantName, c.name);
        copyName(e.keyName, sizeof e.keyName, c.key);
        e.isSpotColor = 0;
        e.enabled = 1;
        e.bitsPerColor = 8;
        e.entryValue = 0;
    }
    return 1;
}

// Fills a screen for each of the six table inks, whatever the colour mode, so block->screens must
// have room for six.
int APwgDriver::GetDefaultScreening(tagScreenBlock* block, tagDrvInfo*)
{
    if (!block)
        return 0;
    constexpr int count = static_cast<int>(sizeof kColorants / sizeof kColorants[0]);
    block->count = count;
    for (int i = 0; i < count; ++i) {
        tagScreenOption& s = block->screens[i];
        std::memset(&s, 0, sizeof s);
        copyName(s.spotFunction, sizeof s.spotFunction, "Round");
        s.frequency = kScreenFrequency;
        s.angle = kColorants[i].angle;
        copyName(s.colorantName, sizeof s.colorantName, kColorants[i].name);
    }
    return 1;
}

// The default is the first row of kModes, so the order of that table decides it.
int APwgDriver::GetDefaultColorMode(char name[32], tagDrvInfo*)
{
    if (name)
        copyName(name, 32, kModes[0].name);
    return 0;
}
