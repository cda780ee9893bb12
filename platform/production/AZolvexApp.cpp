/*
 * Looks up device definitions, files ending in .vxd in one folder, and turns them into records and
 * lists for callers. folderNames finds the candidates, readFile loads one within limits,
 * AQrmDefinition parses its text, Reader checks and converts the values, and takeDecoded hands the
 * result to the caller's record. The lookup and list calls read the folder anew each time, so no
 * cache needs refreshing. The folder setting is shared by all threads under a lock, while the last
 * error text is kept per thread.
 */
#include "production/AZolvexApp.h"

#include "production/AQrmDefinition.h"
#include "win/WinPath.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

// The details block exists from the start, so Reader can fill it without a null test. takeDecoded
// moves it out of its source record, whose pointer is null from then on.
ACSMRec::ACSMRec() : details(std::make_unique<ACsmDetails>())
{
    // Reader never fills these two lists, so a decoded record carries them at just these sizes,
    // and takeDecoded gives the caller's record the same.
    list2.SetSize(24);
    list3.SetSize(10);
}

// Defined here rather than inline, where the types behind the record's owning pointers are
// complete.
ACSMRec::~ACSMRec() = default;

namespace
{

constexpr const char* kExtension = ".vxd";
constexpr const char* kFormat = "VXDEVICE 1";

// Guards the folder text, which one thread may replace while another copies it.
std::mutex g_folderLock;
std::string g_folder; // guarded by g_folderLock; empty: the program's folder
// One text per thread, so a failure in one thread does not overwrite the reason another is about
// to read.
thread_local std::string t_lastError;

// Signals a definition that breaks a rule. It is thrown by readFile, Reader and decodeText and
// turned into kDamaged by decodeText or decodeFile, so it does not reach callers of the public
// methods.
class Damaged : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

// Folds only the ASCII letters ('A' is 65, plus 32 gives 'a', 97); other bytes, such as those of
// UTF-8 letters, must match exactly. The sizes are compared first because std::equal reads as many
// characters of b as a has.
bool equalNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

bool endsWithNoCase(const std::string& s, const std::string& tail)
{
    // The size test comes first, or the subtraction would wrap around for a text shorter than the
    // tail.
    return s.size() >= tail.size() && equalNoCase(s.substr(s.size() - tail.size()), tail);
}

// A definition name names a file inside the folder: no folder parts, no leading dot, no control
// characters, not too long.
bool nameAllowed(const std::string& name)
{
    // The 200 bytes include the extension, which leaves 196 for the name before ".vxd". Refusing a
    // leading dot also rules out "..".
    if (name.empty() || name.size() > 200 || name.front() == '.')
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':')
            return false;
    return true;
}

// The regular-file candidates of the folder, by name (not opened here).
std::vector<std::string> folderNames(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened looks the same as an empty one, so callers report that no
    // definition was found.
    if (!dir)
        return names;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name.front() != '.' && endsWithNoCase(name, kExtension))
            names.push_back(std::move(name));
        // Bounds the work in a huge folder. Beyond 4096 names, the order in which readdir gives
        // them decides which are kept, since sorting comes later.
        if (names.size() >= 4096)
            break;
    }
    ::closedir(dir);
    // readdir has no fixed order. Sorting by bytes makes "the first match" the same on each run;
    // upper case comes before lower case.
    std::sort(names.begin(), names.end());
    return names;
}

// Reads the file `name` of `folder`: not through a link, only a regular file, bounded.
// Throws Damaged for a file too large; returns false (with the reason) when it cannot be read.
bool readFile(const std::string& folder, const std::string& name, std::string& text, std::string& why)
{
    const std::string path = folder + "/" + name;
    // O_NONBLOCK keeps the open from hanging on a pipe without a writer, and O_NOFOLLOW refuses a
    // link as the last path part only; the folder itself may be reached through one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        why = path + ": cannot be opened (or is a link)";
        return false;
    }
    struct stat st {
    };
    // Asks the open descriptor and not the path, so the file tested is the one read even if the
    // name is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        why = path + ": not a regular file";
        return false;
    }
    if (static_cast<std::uint64_t>(st.st_size) > AZolvexApp::kMaxFileBytes) {
        ::close(fd);
        throw Damaged(path + ": larger than " + std::to_string(AZolvexApp::kMaxFileBytes) + " bytes");
    }
    text.clear();
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            ::close(fd);
            why = path + ": read error";
            return false;
        }
        if (got == 0)
            break;
        // Checked again while reading, because the file may grow after fstat gave its size.
        if (text.size() + static_cast<std::size_t>(got) > AZolvexApp::kMaxFileBytes) {
            ::close(fd);
            throw Damaged(path + ": larger than " + std::to_string(AZolvexApp::kMaxFileBytes) + " bytes");
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return true;
}

// A decoded definition: the record's values and the size names.
struct Decoded {
    ACSMRec record;
    AString manufacturer;
    AString model;
    AStringArray sizes;
    int16_t deviceType = 0;
    AString folderName;
};

// Turns one parsed definition into values, stopping at the first broken rule by throwing Damaged
// with the origin in front. It keeps a reference to the parsed definition, which must outlive it;
// decodeText holds both in the same block.
class Reader
{
  public:
    Reader(const AQrmDefinition& def, const std::string& origin) : m_def(def), m_origin(origin) {}

    // Fills `out` step by step, so it is half filled when a rule fails. Callers decode into a
    // local Decoded and copy from it only on success. A new key needs a line here and an entry in
    // checkKeys, or it is refused as unknown.
    void decode(Decoded& out)
    {
        // Runs first, so a misspelled key is reported instead of quietly leaving its value at the
        // default.
        checkKeys();
        const std::string* format = m_def.value("FORMAT");
        if (!format || *format != kFormat)
            fail("FORMAT = " + std::string(kFormat) + " is required");
        ACSMRec& r = out.record;
        out.manufacturer = required("MANUFACTURER");
        out.model = required("MODEL");
        r.driverFileName = text("DRIVER");
        // The upper limit keeps the value within int16_t before the cast. Without the key the type
        // is 0, which IsDeviceType accepts.
        out.deviceType = static_cast<int16_t>(integer("DEVICE_TYPE", 0, 0, 0x7FFF));
        if (!AZolvexApp::IsDeviceType(out.deviceType))
            fail("DEVICE_TYPE must be 1, 2, 4, 10 or 19");
        out.folderName = text("FOLDER_NAME");
        r.deviceText = text("DEVICE_TEXT");
        texts("DEVICE_STRING", AZolvexApp::kMaxStrings, r.deviceStrings);
        texts("OPTION1", AZolvexApp::kMaxOptions, r.optionList1);
        texts("OPTION2", AZolvexApp::kMaxOptions, r.optionList2);
        texts("OPTION3", AZolvexApp::kMaxOptions, r.optionList3);
        texts("SIZE", AZolvexApp::kMaxSizes, out.sizes);
        r.cutterValue1 = real("CUTTER_VALUE1");
        r.mediaValue1 = real("MEDIA_WIDTH");
        r.mediaValue2 = real("MEDIA_HEIGHT");
        r.mediaValue3 = real("MEDIA_VALUE3");
        r.mediaValue4 = real("MEDIA_VALUE4");
        r.cutterValue2 = real("CUTTER_VALUE2");
        r.cutterValue3 = real("CUTTER_VALUE3");
        r.engraverValue1 = integer("ENGRAVER_VALUE1", 0);
        r.engraverValue2 = integer("ENGRAVER_VALUE2", 0);
        r.extraValue1 = real("EXTRA_VALUE1");
        r.extraValue2 = real("EXTRA_VALUE2");
        r.extraValue3 = real("EXTRA_VALUE3");
        r.extraValue4 = real("EXTRA_VALUE4");
        r.setupValue1 = integer("SETUP_VALUE1", 0);
        r.setupValue2 = integer("SETUP_VALUE2", 0);
        r.setupValue3 = integer("SETUP_VALUE3", 0);
        r.setupValue4 = integer("SETUP_VALUE4", 0);
        r.setupValue5 = integer("SETUP_VALUE5", 0);
        r.setupValue6 = integer("SETUP_VALUE6", 0);
        // The engine multiplies these into milliseconds (and the period by ten at most).
        r.timeoutSeconds = integer("TIMEOUT_SECONDS", 0, 0, 3600);
        r.periodMinutes = integer("PERIOD_MINUTES", 0, 0, 1440);
        r.transferSize = integer("TRANSFER_SIZE", 0, 0, 16 * 1024 * 1024);
        r.capabilityBits = integer("CAPABILITIES", 0);
        // These two do not default to 0: a definition that leaves them out gets 1 and 198.
        r.cutterValue6 = integer("CUTTER_VALUE6", 1);
        r.cutterValue7 = integer("CUTTER_VALUE7", 198);
        engraverEntries(r);

        ACsmDetails& d = *r.details;
        texts("RESOLUTION", AZolvexApp::kMaxStrings, d.resolutions);
        d.driverFile = text("DETAIL_DRIVER");
        d.text2 = text("DETAIL_TEXT2");
        d.text3 = text("DETAIL_TEXT3");
        d.profileFolder = text("PROFILE_FOLDER");
        d.text5 = text("DETAIL_TEXT5");
        d.rgbProfile = text("RGB_PROFILE");
        d.cmykProfile = text("CMYK_PROFILE");
        d.grayProfile = text("GRAY_PROFILE");
        d.outputProfile = text("OUTPUT_PROFILE");
        d.value1 = real("DETAIL_VALUE1");
        d.value2 = real("DETAIL_VALUE2");
        // integer() returns the value as int32_t and the cast back restores it: 0xFFFFFFFF comes
        // back as -1 and becomes 4294967295 again.
        d.word = static_cast<uint32_t>(integer("DETAIL_WORD", 0, 0, std::numeric_limits<uint32_t>::max()));
        // Sixteen flag bits kept in a signed field: 0x8000 is stored as -32768, with the bit
        // pattern unchanged.
        d.deviceFlags = static_cast<int16_t>(integer("DEVICE_FLAGS", 0, 0, 0xFFFF));
        d.word2 = static_cast<int16_t>(integer("DETAIL_WORD2", 0, -0x8000, 0x7FFF));
    }

  private:
    [[noreturn]] void fail(const std::string& what) const { throw Damaged(m_origin + ": " + what); }

    // Holds every key to the tables below, and to the right form: `SIZE = x` is refused because
    // SIZE is a list, and `MODEL[] = x` because MODEL takes one value. Keys that are in neither
    // table are reported as unknown.
    void checkKeys() const
    {
        static const char* const values[] = {
            "FORMAT",         "MANUFACTURER",  "MODEL",           "DRIVER",          "DEVICE_TEXT",
            "CUTTER_VALUE1",  "MEDIA_WIDTH",   "MEDIA_HEIGHT",    "MEDIA_VALUE3",    "MEDIA_VALUE4",
            "CUTTER_VALUE2",  "CUTTER_VALUE3", "ENGRAVER_VALUE1", "ENGRAVER_VALUE2", "EXTRA_VALUE1",
            "EXTRA_VALUE2",   "EXTRA_VALUE3",  "EXTRA_VALUE4",    "SETUP_VALUE1",    "SETUP_VALUE2",
            "SETUP_VALUE3",   "SETUP_VALUE4",  "SETUP_VALUE5",    "SETUP_VALUE6",    "TIMEOUT_SECONDS",
            "PERIOD_MINUTES", "TRANSFER_SIZE", "CAPABILITIES",    "CUTTER_VALUE6",   "CUTTER_VALUE7",
            "DETAIL_DRIVER",  "DETAIL_TEXT2",  "DETAIL_TEXT3",    "PROFILE_FOLDER",  "DETAIL_TEXT5",
            "RGB_PROFILE",    "CMYK_PROFILE",  "GRAY_PROFILE",    "OUTPUT_PROFILE",  "DETAIL_VALUE1",
            "DETAIL_VALUE2",  "DETAIL_WORD",   "DEVICE_FLAGS",    "DETAIL_WORD2",    "DEVICE_TYPE",
            "FOLDER_NAME"};
        static const char* const lists[] = {"DEVICE_STRING", "OPTION1",        "OPTION2",   "OPTION3",
                                            "SIZE",          "ENGRAVER_ENTRY", "RESOLUTION"};
        auto known = [](const auto& table, const std::string& key) {
            return std::any_of(std::begin(table), std::end(table), [&](const char* k) { return key == k; });
        };
        for (const auto& [key, value] : m_def.values())
            if (!known(values, key))
                fail(known(lists, key) ? "'" + key + "' is a list (write " + key + "[] = ...)"
                                       : "unknown key '" + key + "'");
        for (const auto& [key, items] : m_def.lists())
            if (!known(lists, key))
                fail(known(values, key) ? "'" + key + "' takes one value, not a list"
                                        : "unknown list '" + key + "'");
    }

    // The limit counts bytes, not characters. Tab is the one control character let through; bytes
    // from 0x80 up pass, so UTF-8 text is accepted.
    void checkText(const std::string& key, const std::string& value) const
    {
        if (value.size() > static_cast<std::size_t>(AZolvexApp::kMaxTextBytes))
            fail(key + ": longer than " + std::to_string(AZolvexApp::kMaxTextBytes) + " bytes");
        for (unsigned char c : value)
            if ((c < 0x20 && c != '\t') || c == 0x7F)
                fail(key + ": holds a control character");
    }

    AString text(const char* key) const
    {
        const std::string* value = m_def.value(key);
        if (!value)
            return AString();
        // This check also refuses a zero byte, which would otherwise cut the text short in the
        // c_str() conversion below.
        checkText(key, *value);
        return AString(value->c_str());
    }

    AString required(const char* key) const
    {
        AString value = text(key);
        // A key that is present but empty counts as missing here.
        if (value.IsEmpty())
            fail(std::string(key) + " is required");
        return value;
    }

    void texts(const char* key, int limit, AStringArray& out) const
    {
        const std::vector<std::string>& items = m_def.list(key);
        if (items.size() > static_cast<std::size_t>(limit))
            fail(std::string(key) + ": more than " + std::to_string(limit) + " entries");
        out.RemoveAll();
        for (const std::string& item : items) {
            checkText(key, item);
            out.Add(AString(item.c_str()));
        }
    }

    // Reads an optional sign, then decimal digits or hexadecimal after 0x: "-0x10" gives -16. The
    // size is limited to 32 bits before the sign is applied, so results run from -4294967295 to
    // 4294967295 and callers must still check their own range.
    static bool parseInteger(std::string_view s, int64_t& out)
    {
        bool negative = false;
        if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
            negative = s.front() == '-';
            s.remove_prefix(1);
        }
        int base = 10;
        // Needs at least one digit after the prefix; a bare "0x" stays decimal and fails below, as
        // parsing stops at the 'x'.
        if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
            base = 16;
            s.remove_prefix(2);
        }
        if (s.empty() || s.size() > 16)
            return false;
        uint64_t v = 0;
        // The end must be reached, so "12mm" is refused. A second sign fails too, because
        // from_chars takes no sign for an unsigned type.
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
        if (ec != std::errc() || end != s.data() + s.size() || v > 0xFFFFFFFFull)
            return false;
        out = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
        return true;
    }

    // An absent key gives `fallback` without a range check; a present one must be a whole number
    // from `low` to `high`. The limits are 64 bits wide so that a range up to the largest uint32_t
    // can be given.
    int32_t integer(const char* key, int32_t fallback, int64_t low = std::numeric_limits<int32_t>::min(),
                    int64_t high = std::numeric_limits<int32_t>::max()) const
    {
        const std::string* value = m_def.value(key);
        if (!value)
            return fallback;
        int64_t v = 0;
        if (!parseInteger(*value, v))
            fail(std::string(key) + ": '" + *value + "' is not a whole number");
        // Bit words may be written as unsigned 32-bit values.
        if (high == std::numeric_limits<int32_t>::max() && low == std::numeric_limits<int32_t>::min() &&
            v > high && v <= 0xFFFFFFFFll)
            v -= 0x100000000ll;
        if (v < low || v > high)
            fail(std::string(key) + ": " + *value + " is outside " + std::to_string(low) + " to " +
                 std::to_string(high));
        return static_cast<int32_t>(v);
    }

    double real(const char* key) const
    {
        const std::string* value = m_def.value(key);
        if (!value)
            return 0.0;
        double v = 0.0;
        const char* first = value->data();
        const char* last = first + value->size();
        // from_chars does not take a leading plus sign, so it is skipped here.
        if (first != last && *first == '+')
            ++first;
        // The decimal point is a dot whatever the locale. The fixed format takes no exponent:
        // "1e5" stops at the 'e' and is refused because the end is not reached.
        const auto [end, ec] = std::from_chars(first, last, v, std::chars_format::fixed);
        // from_chars also reads "inf" and "nan", hence the test for a finite value.
        if (value->empty() || ec != std::errc() || end != last || !std::isfinite(v))
            fail(std::string(key) + ": '" + *value + "' is not a number");
        if (std::fabs(v) > AZolvexApp::kMaxValue)
            fail(std::string(key) + ": " + *value + " is out of range");
        return v;
    }

    // ENGRAVER_ENTRY[] = text1 | text2 | value1 | value2 | value3 (11 at most); a definition with
    // any has a table of 11, the rest empty.
    void engraverEntries(ACSMRec& r) const
    {
        const std::vector<std::string>& items = m_def.list("ENGRAVER_ENTRY");
        // Leaves the record's table pointer null; takeDecoded then also drops any table the
        // caller's record had.
        if (items.empty())
            return;
        // Must come before the loop, which uses the entry number as an index into the table of 11.
        if (items.size() > 11)
            fail("ENGRAVER_ENTRY: more than 11 entries");
        auto table = std::make_unique<ASetupStringTable>();
        for (std::size_t i = 0; i < items.size(); ++i) {
            std::vector<std::string> parts;
            std::string_view rest = items[i];
            for (;;) {
                const std::size_t bar = rest.find('|');
                // At the last part `bar` is npos and substr takes all that is left. "a | b | 1 | 2
                // | 3" gives the five parts "a", "b", "1", "2" and "3".
                std::string_view part = rest.substr(0, bar);
                while (!part.empty() && (part.front() == ' ' || part.front() == '\t'))
                    part.remove_prefix(1);
                while (!part.empty() && (part.back() == ' ' || part.back() == '\t'))
                    part.remove_suffix(1);
                parts.emplace_back(part);
                if (bar == std::string_view::npos)
                    break;
                // Steps past the bar. A bar at the very end therefore yields one more, empty part,
                // which fails as a number if it is the fifth.
                rest.remove_prefix(bar + 1);
            }
            if (parts.size() != 5)
                fail("ENGRAVER_ENTRY " + std::to_string(i + 1) +
                     ": needs text | text | value | value | value");
            ASetupStringEntry& e = (*table)[i];
            checkText("ENGRAVER_ENTRY", parts[0]);
            checkText("ENGRAVER_ENTRY", parts[1]);
            e.text1 = AString(parts[0].c_str());
            e.text2 = AString(parts[1].c_str());
            int32_t* values[] = {&e.value1, &e.value2, &e.value3};
            for (int k = 0; k < 3; ++k) {
                int64_t v = 0;
                // Unlike integer(), this does not fold unsigned 32-bit values: 0xFFFFFFFF is
                // refused here.
                if (!parseInteger(parts[2 + k], v) || v < std::numeric_limits<int32_t>::min() ||
                    v > std::numeric_limits<int32_t>::max())
                    fail("ENGRAVER_ENTRY " + std::to_string(i + 1) + ": '" + parts[2 + k] +
                         "' is not a whole number");
                *values[k] = static_cast<int32_t>(v);
            }
        }
        // Handed over only after all entries have passed.
        r.engraverEntries = std::move(table);
    }

    const AQrmDefinition& m_def;
    std::string m_origin;
};

// Decodes a definition's text: kOk or kDamaged (the reason in t_lastError).
int16_t decodeText(std::string_view text, const std::string& origin, Decoded& out)
{
    try {
        // Needed although readFile has its own limit, because DecodeText brings text that did not
        // come from a file.
        if (text.size() > AZolvexApp::kMaxFileBytes)
            throw Damaged(origin + ": larger than " + std::to_string(AZolvexApp::kMaxFileBytes) + " bytes");
        const AQrmDefinition def = AQrmDefinition::parse(text, origin);
        Reader(def, origin).decode(out);
        return AZolvexApp::kOk;
    } catch (const AQrmError& e) {
        // Parser errors and broken rules end in the same result code; only the text tells them
        // apart.
        t_lastError = e.what();
    } catch (const Damaged& e) {
        t_lastError = e.what();
    }
    return AZolvexApp::kDamaged;
}

// Reads and decodes the file `name` of `folder`: kOk, kUnreadable or kDamaged (the reason in
// t_lastError).
int16_t decodeFile(const std::string& folder, const std::string& name, Decoded& out)
{
    std::string text;
    std::string why;
    // Covers the reading only; decodeText catches its own errors.
    try {
        if (!readFile(folder, name, text, why)) {
            t_lastError = why;
            return AZolvexApp::kUnreadable;
        }
    } catch (const Damaged& e) {
        t_lastError = e.what();
        return AZolvexApp::kDamaged;
    }
    return decodeText(text, folder + "/" + name, out);
}

// The target is emptied first, so the two must be different arrays.
void copyStrings(const AStringArray& from, AStringArray& to)
{
    to.RemoveAll();
    to.Append(from);
}

// Everything but the caller's three inputs.
void takeDecoded(ACSMRec& from, ACSMRec& to)
{
    to.driverFileName = from.driverFileName;
    to.deviceText = from.deviceText;
    copyStrings(from.deviceStrings, to.deviceStrings);
    copyStrings(from.list2, to.list2);
    copyStrings(from.list3, to.list3);
    copyStrings(from.optionList1, to.optionList1);
    copyStrings(from.optionList2, to.optionList2);
    copyStrings(from.optionList3, to.optionList3);
    to.cutterValue1 = from.cutterValue1;
    to.mediaValue1 = from.mediaValue1;
    to.mediaValue2 = from.mediaValue2;
    to.mediaValue3 = from.mediaValue3;
    to.mediaValue4 = from.mediaValue4;
    to.cutterValue2 = from.cutterValue2;
    to.cutterValue3 = from.cutterValue3;
    to.engraverValue1 = from.engraverValue1;
    to.engraverValue2 = from.engraverValue2;
    to.extraValue1 = from.extraValue1;
    to.extraValue2 = from.extraValue2;
    to.extraValue3 = from.extraValue3;
    to.extraValue4 = from.extraValue4;
    to.setupValue1 = from.setupValue1;
    to.setupValue2 = from.setupValue2;
    to.setupValue3 = from.setupValue3;
    to.setupValue4 = from.setupValue4;
    to.setupValue5 = from.setupValue5;
    to.setupValue6 = from.setupValue6;
    to.timeoutSeconds = from.timeoutSeconds;
    to.periodMinutes = from.periodMinutes;
    to.transferSize = from.transferSize;
    to.reserved1 = from.reserved1;
    to.capabilityBits = from.capabilityBits;
    to.reserved2 = from.reserved2;
    to.cutterValue6 = from.cutterValue6;
    to.cutterValue7 = from.cutterValue7;
    // The owned tables move instead of being copied: the caller's old ones are freed, pointers
    // into them become invalid, and `from` is left without them.
    to.engraverEntries = std::move(from.engraverEntries);
    to.details = std::move(from.details);
}

} // namespace

int16_t AZolvexApp::DecodeText(std::string_view text, ACSMRec& record, AStringArray& sizes,
                               const std::string& origin)
{
    t_lastError.clear();
    // Decoding goes into a local first, so on failure the caller's record and sizes keep their
    // contents.
    Decoded decoded;
    const int16_t result = decodeText(text, origin, decoded);
    if (result != kOk)
        return result;
    takeDecoded(decoded.record, record);
    copyStrings(decoded.sizes, sizes);
    return kOk;
}

std::string AZolvexApp::DefinitionFolder()
{
    {
        // The text is copied out while the lock is held; the block ends the lock before the
        // default path is built.
        std::lock_guard lock(g_folderLock);
        if (!g_folder.empty())
            return g_folder;
    }
    return vxProgramFolder() + "/Devices";
}

void AZolvexApp::SetDefinitionFolder(const std::string& hostFolder)
{
    // Takes effect from the next lookup, as each one asks for the folder again. An empty text
    // brings back the default.
    std::lock_guard lock(g_folderLock);
    g_folder = hostFolder;
}

std::string AZolvexApp::LastError()
{
    return t_lastError;
}

// Finds the file by the record's definitionName, with or without the extension, and fills the rest
// of the record. On failure the record is unchanged and the reason is in LastError.
int16_t AZolvexApp::DecodeCsm(ACSMRec* record, AString)
{
    t_lastError.clear();
    if (!record) {
        t_lastError = "no record";
        return kNoRecord;
    }
    std::string wanted = record->definitionName.str();
    // "Cutter" becomes "Cutter.vxd", while "CUTTER.VXD" stays as it is.
    if (!endsWithNoCase(wanted, kExtension))
        wanted += kExtension;
    // Checked before the folder is read, so a name with path parts never takes part in the search.
    if (!nameAllowed(wanted)) {
        t_lastError = "'" + record->definitionName.str() + "' is not a definition name";
        return kNotFound;
    }
    const std::string folder = DefinitionFolder();
    const std::vector<std::string> names = folderNames(folder);
    // The name found on disk is the one opened, as its case may differ from the wanted one. Of
    // names that differ only in case, the first in byte order wins.
    const auto found = std::find_if(names.begin(), names.end(),
                                    [&](const std::string& n) { return equalNoCase(n, wanted); });
    if (found == names.end()) {
        t_lastError = folder + ": no definition '" + wanted + "'";
        return kNotFound;
    }
    Decoded decoded;
    const int16_t result = decodeFile(folder, *found, decoded);
    if (result != kOk)
        return result;

    takeDecoded(decoded.record, *record);
    return kOk;
}

// Decodes each definition in full to learn its maker and model, so the cost grows with the folder.
// Entries come in file name order, which decides the winner when two files describe the same
// device.
std::vector<AZolvexApp::Entry> AZolvexApp::ListDefinitions()
{
    std::vector<Entry> entries;
    const std::string folder = DefinitionFolder();
    for (const std::string& name : folderNames(folder)) {
        if (!nameAllowed(name))
            continue;
        Decoded decoded;
        // One bad file does not spoil the list. Its reason stays in t_lastError, so a caller may
        // succeed and still leave a text there; the return value is what counts.
        if (decodeFile(folder, name, decoded) != kOk)
            continue;
        Entry entry;
        // The extension was matched without case, so cutting its length is right for any spelling:
        // "Plotter.VXD" gives "Plotter".
        entry.name = AString(name.substr(0, name.size() - std::string(kExtension).size()).c_str());
        entry.manufacturer = decoded.manufacturer;
        entry.model = decoded.model;
        entry.driverFileName = decoded.record.driverFileName;
        entry.deviceType = decoded.deviceType;
        entry.folderName = decoded.folderName.IsEmpty() ? entry.name : decoded.folderName;
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Gives the sizes of the first readable definition of that device and stops reading there. The
// result is the number of sizes, which may be 0, or -1 with an empty list when no definition
// matches.
int AZolvexApp::GetSizeList(AString manufacturer, AString model, AStringArray& sizes, AString)
{
    t_lastError.clear();
    sizes.RemoveAll();
    const std::string folder = DefinitionFolder();
    for (const std::string& name : folderNames(folder)) {
        if (!nameAllowed(name))
            continue;
        Decoded decoded;
        if (decodeFile(folder, name, decoded) != kOk)
            continue;
        if (decoded.manufacturer.CompareNoCase(manufacturer) == 0 &&
            decoded.model.CompareNoCase(model) == 0) {
            copyStrings(decoded.sizes, sizes);
            return sizes.GetSize();
        }
    }
    // Replaces the reason any skipped file may have left.
    t_lastError = folder + ": no readable definition of '" + manufacturer.str() + "' '" + model.str() + "'";
    return -1;
}

bool AZolvexApp::IsDeviceType(int type)
{
    return type == 0 || type == 1 || type == 2 || type == 4 || type == 10 || type == 19;
}

namespace
{

// Treats the type as a set of bits: type 10 is 8 + 2 and type 19 is 16 + 2 + 1, so kind 2 selects
// types 2, 10 and 19. Kind 0 selects everything, and a definition of type 0 shows up for kind 0
// only.
bool ofKind(const AZolvexApp::Entry& entry, int kind)
{
    return kind == 0 || (entry.deviceType & kind) != 0;
}

bool sameText(const AString& a, const AString& b)
{
    return a.CompareNoCase(b) == 0;
}

// The first readable definition of that device (name order), or null.
const AZolvexApp::Entry* findDevice(const std::vector<AZolvexApp::Entry>& entries,
                                    const AString& manufacturer, const AString& model)
{
    for (const AZolvexApp::Entry& e : entries)
        if (sameText(e.manufacturer, manufacturer) && sameText(e.model, model))
            return &e;
    return nullptr;
}

} // namespace

// Lists each maker once, in the spelling of the first file that names it. Returns 0 even when
// nothing matches, and 1 only without a list to fill.
int AZolvexApp::GetMakerList(AStringArray* makers, int kind, AString)
{
    t_lastError.clear();
    if (!makers) {
        t_lastError = "no list";
        return 1;
    }
    makers->RemoveAll();
    for (const Entry& e : ListDefinitions()) {
        if (!ofKind(e, kind))
            continue;
        // Compared without case, so "Acme" and "ACME" count as one maker.
        bool listed = false;
        for (int i = 0; i < makers->GetSize() && !listed; ++i)
            listed = sameText(makers->GetAt(i), e.manufacturer);
        if (!listed)
            makers->Add(e.manufacturer);
    }
    return 0;
}

// Works like GetMakerList, narrowed to one maker: models that differ only in case are listed once.
int AZolvexApp::GetDeviceList(AString manufacturer, AStringArray* models, int kind, AString, int)
{
    t_lastError.clear();
    if (!models) {
        t_lastError = "no list";
        return 1;
    }
    models->RemoveAll();
    for (const Entry& e : ListDefinitions()) {
        if (!ofKind(e, kind) || !sameText(e.manufacturer, manufacturer))
            continue;
        bool listed = false;
        for (int i = 0; i < models->GetSize() && !listed; ++i)
            listed = sameText(models->GetAt(i), e.model);
        if (!listed)
            models->Add(e.model);
    }
    return 0;
}

// 0 is returned when no definition matches, and also for one whose own type is 0.
int16_t AZolvexApp::GetDeviceType(AString manufacturer, AString model, AString)
{
    t_lastError.clear();
    const std::vector<Entry> entries = ListDefinitions();
    const Entry* e = findDevice(entries, manufacturer, model);
    if (!e) {
        t_lastError = DefinitionFolder() + ": no readable definition of '" + manufacturer.str() + "' '" +
                      model.str() + "'";
        return 0;
    }
    return e->deviceType;
}

int AZolvexApp::GetMachineDef(AString manufacturer, AString model, ACSMRec* record, AString)
{
    t_lastError.clear();
    const std::vector<Entry> entries = ListDefinitions();
    const Entry* e = findDevice(entries, manufacturer, model);
    if (!e) {
        t_lastError = DefinitionFolder() + ": no readable definition of '" + manufacturer.str() + "' '" +
                      model.str() + "'";
        return -1;
    }
    // Without a record the call only tells whether the device is known.
    if (!record)
        return 0;
    // DecodeCsm finds its file by this name, so it must be set first. The three names stay changed
    // even if decoding then fails.
    record->definitionName = e->name;
    record->manufacturerName = e->manufacturer;
    record->modelName = e->model;
    // Reads the file a second time, so this can still fail if it was changed or removed since the
    // list was made.
    return DecodeCsm(record, AString()) == kOk ? 0 : -1;
}

// Gives the definition's FOLDER_NAME or, where it has none, the definition's own name, as
// ListDefinitions filled it in. On failure `name` is left untouched.
int AZolvexApp::GetFolderName(AString manufacturer, AString model, AString* name, AString)
{
    t_lastError.clear();
    if (!name) {
        t_lastError = "no name";
        return 1;
    }
    const std::vector<Entry> entries = ListDefinitions();
    const Entry* e = findDevice(entries, manufacturer, model);
    if (!e) {
        t_lastError = DefinitionFolder() + ": no readable definition of '" + manufacturer.str() + "' '" +
                      model.str() + "'";
        return 1;
    }
    *name = e->folderName;
    return 0;
}
