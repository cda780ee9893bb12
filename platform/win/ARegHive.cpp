/*
 * Keeps a registry tree in memory and converts it to and from a checksummed byte image. Writer and
 * Reader are mirror images: both walk a key's name, values and sub-keys recursively, so a change
 * to the record layout has to be made in both. Parsing checks the header, size and checksum before
 * it reads any record, then fills a fresh hive that is returned only when every root has passed.
 * Lookups, the sub-key map and the duplicate checks all fold case through the same ASCII helper,
 * so they agree on which names are equal.
 */
#include "win/ARegHive.h"

#include <array>
#include <cstring>
#include <unordered_set>

namespace
{

constexpr char kMagic[8] = {'V', 'X', 'R', 'E', 'G', 'H', 'V', '1'};
constexpr std::size_t kHeaderSize = 16;
// Smallest records: a value with an empty name and no data; a key with no values or sub-keys.
constexpr std::size_t kMinValueRecord = 2 + 4 + 4;
constexpr std::size_t kMinKeyRecord = 2 + 4 + 4;

// Folds A to Z only and ignores the locale, so the sort order of keys is the same on every
// machine. Bytes outside that range, including those of multi-byte UTF-8 characters, pass through
// unchanged.
char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::uint32_t crc32(const BYTE* data, std::size_t size)
{
    // Each entry holds the effect of eight shift steps on one byte value, so the loop below
    // handles a whole byte per lookup. The table is built once, on first use.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

class Writer
{
  public:
    // The low byte goes first whatever the host's byte order: 0x0102 is written as 02 01.
    void u16(std::uint16_t v) { bytes({static_cast<BYTE>(v), static_cast<BYTE>(v >> 8)}); }
    void u32(std::uint32_t v)
    {
        bytes({static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
               static_cast<BYTE>(v >> 24)});
    }
    void raw(const void* p, std::size_t n)
    {
        const BYTE* b = static_cast<const BYTE*>(p);
        out.insert(out.end(), b, b + n);
    }
    void name(const std::string& s)
    {
        u16(static_cast<std::uint16_t>(s.size()));
        raw(s.data(), s.size());
    }
    // Counts precede the records they describe because the reader needs them to know where a list
    // ends. The name written for a sub-key is the one stored in the Key object, not the map's key,
    // so the two must stay equal.
    void key(const ARegHive::Key& k)
    {
        name(k.name);
        u32(static_cast<std::uint32_t>(k.values.size()));
        for (const auto& v : k.values) {
            name(v.name);
            u32(v.type);
            u32(static_cast<std::uint32_t>(v.data.size()));
            raw(v.data.data(), v.data.size());
        }
        u32(static_cast<std::uint32_t>(k.subKeys.size()));
        for (const auto& [n, sub] : k.subKeys)
            key(*sub);
    }

    std::vector<BYTE> out;

  private:
    void bytes(std::initializer_list<BYTE> b)
    {
        for (BYTE value : b)
            out.push_back(value);
    }
};

class Reader
{
  public:
    Reader(const BYTE* data, std::size_t size) : m_data(data), m_size(size) {}

    std::size_t remaining() const { return m_size - m_pos; }
    std::size_t position() const { return m_pos; }

    // Every read passes through here before touching the data, which keeps m_pos at or below
    // m_size. Comparing n with what remains, rather than adding it to m_pos, avoids overflow for a
    // huge length field.
    void need(std::size_t n, const char* what) const
    {
        if (n > remaining())
            fail(std::string("truncated ") + what);
    }
    std::uint16_t u16(const char* what)
    {
        need(2, what);
        const std::uint16_t v = static_cast<std::uint16_t>(m_data[m_pos] | (m_data[m_pos + 1] << 8));
        m_pos += 2;
        return v;
    }
    std::uint32_t u32(const char* what)
    {
        need(4, what);
        const std::uint32_t v = static_cast<std::uint32_t>(m_data[m_pos]) |
                                (static_cast<std::uint32_t>(m_data[m_pos + 1]) << 8) |
                                (static_cast<std::uint32_t>(m_data[m_pos + 2]) << 16) |
                                (static_cast<std::uint32_t>(m_data[m_pos + 3]) << 24);
        m_pos += 4;
        return v;
    }
    std::string str(std::size_t n, const char* what)
    {
        need(n, what);
        std::string s(reinterpret_cast<const char*>(m_data + m_pos), n);
        m_pos += n;
        return s;
    }
    std::vector<BYTE> bytes(std::size_t n, const char* what)
    {
        need(n, what);
        std::vector<BYTE> v(m_data + m_pos, m_data + m_pos + n);
        m_pos += n;
        return v;
    }

    // Positions count from the start of the payload, so the header size is added to give an offset
    // in the file: position 4 is reported as byte 20.
    [[noreturn]] void fail(const std::string& why) const
    {
        throw ARegHiveError("registry hive: " + why + " at byte " + std::to_string(kHeaderSize + m_pos));
    }

    void key(ARegHive::Key& k, int depth, bool isRoot)
    {
        // The limit is tested before anything is read and bounds the recursion. A root has depth
        // 0, so a key 512 levels below it is still accepted.
        if (depth > ARegHive::kMaxDepth)
            fail("keys nested too deeply");
        const std::uint16_t nameLength = u16("key name length");
        if (nameLength > ARegHive::kMaxKeyName)
            fail("key name too long");
        std::string keyName = str(nameLength, "key name");
        // The explicit length 2 keeps the zero byte in the search set; a plain literal would end
        // at it. Roots skip this test because parse compares their names with the fixed ones.
        if (!isRoot &&
            (keyName.empty() || keyName.find_first_of(std::string("\\\0", 2)) != std::string::npos))
            fail("bad key name");
        k.name = std::move(keyName);

        const std::uint32_t valueCount = u32("value count");
        // A record takes at least 10 bytes, so 25 remaining bytes can hold no more than 2 values.
        // Testing this before the reserve keeps a damaged count from requesting a huge allocation.
        if (valueCount > remaining() / kMinValueRecord)
            fail("value count exceeds the data");
        k.values.reserve(valueCount);
        // Names seen so far, lower-cased: the duplicate check stays linear in the key's values.
        std::unordered_set<std::string> seen;
        seen.reserve(valueCount);
        for (std::uint32_t i = 0; i < valueCount; ++i) {
            ARegHive::Value v;
            const std::uint16_t valueNameLength = u16("value name length");
            v.name = str(valueNameLength, "value name");
            if (v.name.find('\0') != std::string::npos)
                fail("bad value name");
            v.type = u32("value type");
            const std::uint32_t dataSize = u32("value size");
            v.data = bytes(dataSize, "value data");
            // Only the copy is folded, so the value keeps its stored spelling. "Path" and "PATH"
            // both become "path", and the second insert fails.
            std::string folded = v.name;
            for (char& c : folded)
                c = lowerAscii(c);
            if (!seen.insert(std::move(folded)).second)
                fail("duplicate value '" + v.name + "'");
            k.values.push_back(std::move(v));
        }

        const std::uint32_t subKeyCount = u32("sub-key count");
        if (subKeyCount > remaining() / kMinKeyRecord)
            fail("sub-key count exceeds the data");
        for (std::uint32_t i = 0; i < subKeyCount; ++i) {
            auto sub = std::make_unique<ARegHive::Key>();
            key(*sub, depth + 1, false);
            // The name is copied because the map needs its own key while the Key object, name
            // included, moves into the map. The map's comparison ignores case, so emplace refuses
            // "foo" beside "Foo".
            std::string subName = sub->name;
            if (!k.subKeys.emplace(std::move(subName), std::move(sub)).second)
                fail("duplicate key '" + k.name + "\\...'");
        }
    }

  private:
    const BYTE* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

} // namespace

// Compares folded bytes as unsigned, so bytes from 0x80 up sort after ASCII whether or not char is
// signed. When one name is a prefix of the other, the shorter comes first: "ab" before "ABC".
bool ARegHive::NoCaseLess::operator()(std::string_view a, std::string_view b) const
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(lowerAscii(a[i]));
        const auto cb = static_cast<unsigned char>(lowerAscii(b[i]));
        if (ca != cb)
            return ca < cb;
    }
    return a.size() < b.size();
}

bool ARegHive::equalNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

ARegHive::Key* ARegHive::Key::findSubKey(std::string_view keyName) const
{
    const auto it = subKeys.find(keyName);
    return it == subKeys.end() ? nullptr : it->second.get();
}

ARegHive::Key& ARegHive::Key::subKey(std::string_view keyName, bool* created)
{
    if (Key* found = findSubKey(keyName)) {
        if (created)
            *created = false;
        return *found;
    }
    auto sub = std::make_unique<Key>();
    sub->name = std::string(keyName);
    // The reference is taken before the pointer moves into the map. The Key itself stays where it
    // is on the heap, so the reference remains valid as other sub-keys are added.
    Key& ref = *sub;
    subKeys.emplace(std::string(keyName), std::move(sub));
    if (created)
        *created = true;
    return ref;
}

// The result points into the values vector, so adding or removing a value of this key can
// invalidate it.
const ARegHive::Value* ARegHive::Key::findValue(std::string_view valueName) const
{
    for (const auto& v : values)
        if (equalNoCase(v.name, valueName))
            return &v;
    return nullptr;
}

void ARegHive::Key::setValue(std::string_view valueName, DWORD type, std::vector<BYTE> data)
{
    for (auto& v : values) {
        // An existing value keeps its position and the spelling it was first given; only its type
        // and data change.
        if (equalNoCase(v.name, valueName)) {
            v.type = type;
            v.data = std::move(data);
            return;
        }
    }
    values.push_back(Value{std::string(valueName), type, std::move(data)});
}

bool ARegHive::Key::removeValue(std::string_view valueName)
{
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (equalNoCase(it->name, valueName)) {
            values.erase(it);
            return true;
        }
    }
    return false;
}

ARegHive::ARegHive()
{
    clear();
}

const char* ARegHive::rootName(Root r)
{
    // The order must follow the Root enum, which indexes this array, and it also fixes the order
    // of roots in the file.
    static const char* const names[RootCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",
                                                 "HKEY_LOCAL_MACHINE", "HKEY_USERS"};
    return names[r];
}

void ARegHive::clear()
{
    for (int r = 0; r < RootCount; ++r) {
        // Each root is replaced by a new object, so references obtained earlier from root() no
        // longer point to a live key.
        m_roots[r] = std::make_unique<Key>();
        m_roots[r]->name = rootName(static_cast<Root>(r));
    }
}

std::vector<BYTE> ARegHive::serialize() const
{
    // The payload is built first because the header in front of it carries its size and checksum.
    Writer payload;
    payload.u32(RootCount);
    for (const auto& r : m_roots)
        payload.key(*r);

    Writer file;
    file.raw(kMagic, sizeof kMagic);
    file.u32(static_cast<std::uint32_t>(payload.out.size()));
    file.u32(crc32(payload.out.data(), payload.out.size()));
    file.raw(payload.out.data(), payload.out.size());
    // The explicit move is needed because out is a member of a local object, which a return
    // statement would otherwise copy.
    return std::move(file.out);
}

ARegHive ARegHive::parse(const BYTE* data, std::size_t size)
{
    // The size test comes first so that memcmp never reads past a short buffer, and so that the
    // subtraction of the header size below cannot wrap around.
    if (size < kHeaderSize || std::memcmp(data, kMagic, sizeof kMagic) != 0)
        throw ARegHiveError("registry hive: not a hive file (bad header)");
    Reader header(data + 8, 8);
    const std::uint32_t payloadSize = header.u32("header");
    const std::uint32_t payloadCrc = header.u32("header");
    if (payloadSize != size - kHeaderSize)
        throw ARegHiveError("registry hive: size " + std::to_string(size) + " does not match the header (" +
                            std::to_string(payloadSize + kHeaderSize) + ")");
    const BYTE* payload = data + kHeaderSize;
    // The size already matches here, so the checksum covers exactly the bytes after the header.
    if (crc32(payload, payloadSize) != payloadCrc)
        throw ARegHiveError("registry hive: checksum mismatch");

    ARegHive hive;
    Reader in(payload, payloadSize);
    if (in.u32("root count") != RootCount)
        in.fail("wrong number of roots");
    for (int r = 0; r < RootCount; ++r) {
        Key& root = *hive.m_roots[r];
        // Reading overwrites the name the constructor gave this root, so the exact comparison
        // below tests what the file holds.
        in.key(root, 0, true);
        if (root.name != rootName(static_cast<Root>(r)))
            in.fail("root " + std::to_string(r) + " is not " + rootName(static_cast<Root>(r)));
    }
    if (in.remaining() != 0)
        in.fail("trailing bytes");
    return hive;
}
