/*
 * Turns the user's kern pairs into the bytes of a kerning file and back. Loading takes the whole
 * file into memory, walks its blocks by absolute position and hands each style's pairs to the
 * table of the matching font. Saving drops the pairs the font already has, groups the rest by
 * family and lays the blocks out in one growing buffer, filling in positions as they become known.
 * Reader and writer rest on the same layout numbers, so a change to a block's shape has to be made
 * in both.
 */
#include "tavion/app/AKerningFile.h"

#include "tavion/app/AFont.h"
#include "tavion/app/AFontKerning.h"
#include "tavion/app/AFontMgr.h"
#include "vxutil/ASafeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace
{
constexpr size_t kHeaderSize = 128;
// A block is a 2-byte count, its entries and a 4-byte tail: 2 + 10 * 44 + 4 = 446 here, 2 + 5 * 40
// + 4 = 206 for styles, 2 + 5 * 16 + 4 = 86 for resources. The links to the next block therefore
// sit at 442 and 202, which the code below writes as plain numbers; they must follow any change of
// these sizes.
constexpr size_t kDirSize = 446;
constexpr size_t kFamilyEntry = 44;
constexpr size_t kStyleSize = 206;
constexpr size_t kStyleEntry = 40;
constexpr size_t kResourceSize = 86;
constexpr size_t kResourceEntry = 16;
constexpr size_t kNameField = 32;
constexpr int kFamiliesPerBlock = 10;
constexpr int kStylesPerBlock = 5;
constexpr int kMaxResources = 5;
// The largest count the signed 16-bit field can hold; one more would read back as negative and be
// refused.
constexpr size_t kMaxPairs = 32767;

// Bounded little-endian reads of the file's bytes.
struct Reader {
    const std::vector<uint8_t>& bytes;
    // Subtracts instead of adding, so a huge position or count cannot wrap around. With 100 bytes,
    // 4 bytes at 96 fit (4 <= 4) and 4 bytes at 97 do not (4 > 3). The getters below check nothing
    // themselves: callers must have asked this for the enclosing block first.
    bool has(size_t pos, size_t count) const { return pos <= bytes.size() && count <= bytes.size() - pos; }
    uint32_t u32(size_t pos) const
    {
        return uint32_t(bytes[pos]) | uint32_t(bytes[pos + 1]) << 8 | uint32_t(bytes[pos + 2]) << 16 |
               uint32_t(bytes[pos + 3]) << 24;
    }
    uint16_t u16(size_t pos) const { return uint16_t(bytes[pos] | bytes[pos + 1] << 8); }
    // Counts are read through this too, so 0xFFFF arrives as -1 and fails the callers' test for a
    // negative count.
    int16_t i16(size_t pos) const { return static_cast<int16_t>(u16(pos)); }
    // A name that fills its field has no NUL: it ends with the field.
    AString name(size_t pos, size_t field) const
    {
        const auto* start = reinterpret_cast<const char*>(bytes.data() + pos);
        return AString(start, static_cast<int>(strnlen(start, field)));
    }
};

struct Writer {
    std::vector<uint8_t> bytes;
    // Reserves zeroed space at the end and returns its offset, not a pointer, because a later call
    // may move the buffer. The zeros matter: they are the reserved fields, the NULs after names
    // and the "no next block" links, unless something is written over them.
    size_t placeholder(size_t size)
    {
        const size_t at = bytes.size();
        bytes.resize(at + size, 0);
        return at;
    }
    void u32(size_t pos, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes[pos + i] = uint8_t(v >> (8 * i));
    }
    void u16(size_t pos, uint16_t v)
    {
        bytes[pos] = uint8_t(v);
        bytes[pos + 1] = uint8_t(v >> 8);
    }
    // At most field - 1 bytes and a NUL.
    void name(size_t pos, const AString& text, size_t field)
    {
        const size_t length = std::min<size_t>(text.GetLength(), field - 1);
        // The NUL is not written here but left over from the zeroed placeholder, so a field may be
        // filled just once.
        std::memcpy(bytes.data() + pos, text.c_str(), length);
    }
};

// The thousandths of the em a stored amount has, clamped to 16 bits.
int16_t thousandths(double amount)
{
    // Cuts toward zero: 0.0256 gives 25 and -0.0256 gives -25.
    const double scaled = std::trunc(amount * 1000.0);
    // NaN is the one value unequal to itself; it would pass through the clamp and has no defined
    // conversion to an integer.
    if (!(scaled == scaled))
        return 0;
    return static_cast<int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

// The font of stored names: exact names, else (for names cut to the field) the one font whose
// names begin with them.
AFont* findFont(const AFontMgr& mgr, const AString& family, const AString& style)
{
    if (AFont* font = mgr.GetFont(family, style, 1))
        return font;
    // The writer keeps at most 31 bytes of a name, so a stored name shorter than that was not cut
    // and the exact lookup has already settled it.
    const int cut = int(kNameField - 1);
    if (family.GetLength() < cut && style.GetLength() < cut)
        return nullptr;
    // A stored name below 31 bytes must match whole; a longer one is compared by its first 31
    // bytes. Family and style are judged separately, so a cut family name still needs its exact
    // short style, such as "Bold".
    auto matches = [cut](const AString& full, const AString& stored) {
        if (stored.GetLength() < cut)
            return full == stored;
        return full.GetLength() >= cut && std::memcmp(full.c_str(), stored.c_str(), size_t(cut)) == 0;
    };
    AFont* found = nullptr;
    for (uint16_t f = 0; f < mgr.NumberOfFontFamilies(); ++f)
        for (uint16_t s = 0; s < mgr.NumberOfFontStyles(f); ++s) {
            AFont* font = mgr.GetFont(f, s);
            if (matches(font->GetFamily(), family) && matches(font->GetStyle(), style)) {
                if (found)
                    return nullptr; // two fonts share the prefix: neither is taken
                found = font;
            }
        }
    return found;
}

AFontKerning* tableFor(AKerningFile::Tables& tables, AFont* font, const AString& family, const AString& style)
{
    // An installed font is recognised by its pointer, whatever names were stored. Names decide
    // just among tables without a font, so pairs of a missing font never join an installed font's
    // table.
    for (auto& table : tables) {
        if (font ? table->getFont() == font
                 : (!table->getFont() && table->getFamilyName() == family && table->getStyleName() == style))
            return table.get();
    }
    return nullptr;
}

// Walks one file, a method per level: directory, style blocks, resource table. A false from any
// level ends the whole read, while styles finished earlier stay in the caller's tables. It holds
// references to the bytes, the font manager and the tables, which must outlive it.
class FileReader
{
  public:
    FileReader(const std::vector<uint8_t>& bytes, const AFontMgr& mgr, AKerningFile::Tables& tables)
        : m_in{bytes}, m_mgr(mgr), m_tables(tables)
    {
    }

    bool read()
    {
        if (!m_in.has(0, kHeaderSize) || m_in.u32(56) != 0 || m_in.u32(60) < kHeaderSize)
            return false;
        size_t dir = m_in.u32(60);
        for (;;) {
            // One set holds the positions of directory, style and resource blocks alike. A chain
            // that loops back, or two entries sharing a block, fails here, which also guarantees
            // that the walk ends.
            if (!m_in.has(dir, kDirSize) || !m_seen.insert(dir).second)
                return false;
            const int count = m_in.i16(dir);
            if (count < 0 || count > kFamiliesPerBlock)
                return false;
            for (int i = 0; i < count; ++i) {
                const size_t entry = dir + 2 + size_t(i) * kFamilyEntry;
                if (!readFamily(m_in.name(entry, kNameField), m_in.u32(entry + 32)))
                    return false;
            }
            const uint32_t next = m_in.u32(dir + 442);
            if (next < 1)
                return true;
            dir = next;
        }
    }

  private:
    bool readFamily(const AString& family, size_t block)
    {
        for (;;) {
            if (!m_in.has(block, kStyleSize) || !m_seen.insert(block).second)
                return false;
            const int count = m_in.i16(block);
            if (count < 0 || count > kStylesPerBlock)
                return false;
            for (int i = 0; i < count; ++i) {
                const size_t entry = block + 2 + size_t(i) * kStyleEntry;
                if (!readStyle(family, m_in.name(entry, kNameField), m_in.u32(entry + 32)))
                    return false;
            }
            const uint32_t next = m_in.u32(block + 202);
            if (next < 1)
                return true;
            block = next;
        }
    }

    bool readStyle(const AString& family, const AString& style, size_t table)
    {
        AFont* font = findFont(m_mgr, family, style);
        std::vector<KerningPair> pairs;
        // The pairs are gathered in full before any table is looked up or made, so damage within a
        // style leaves nothing of that style behind.
        if (!readResources(table, pairs))
            return false;
        AFontKerning* kerning = tableFor(m_tables, font, family, style);
        if (!kerning) {
            // A font that is not installed keeps its names and pairs, to be written back.
            auto made = std::make_unique<AFontKerning>(font, 1);
            if (!font)
                made->setNames(family, style);
            // The raw pointer stays good after the move below, since the list takes over the
            // object without relocating it.
            kerning = made.get();
            m_tables.push_back(std::move(made));
        }
        // A stored pair replaces the font's own amount for it.
        for (const KerningPair& pair : pairs)
            kerning->SetKerning(pair.first, pair.second, pair.amount);
        return true;
    }

    bool readResources(size_t table, std::vector<KerningPair>& pairs)
    {
        if (!m_in.has(table, kResourceSize) || !m_seen.insert(table).second)
            return false;
        const int count = m_in.i16(table);
        if (count < 0 || count > kMaxResources)
            return false;
        for (int i = 0; i < count; ++i) {
            const size_t entry = table + 2 + size_t(i) * kResourceEntry;
            if (m_in.name(entry, 8) != "Kern")
                return false;
            const size_t data = m_in.u32(entry + 8);
            const size_t size = m_in.u32(entry + 12);
            // The data must at least hold its own 2-byte count, and all of it must lie inside the
            // file before that count is read.
            if (size < 2 || !m_in.has(data, size))
                return false;
            const int n = m_in.i16(data);
            // Three pairs need 2 + 3 * 6 = 20 bytes. A larger size is accepted and the surplus
            // ignored.
            if (n < 0 || 2 + size_t(n) * 6 > size)
                return false;
            for (int k = 0; k < n; ++k) {
                const size_t at = data + 2 + size_t(k) * 6;
                // The amount is signed: a stored -50 becomes -0.05 em.
                pairs.push_back(KerningPair{m_in.u16(at), m_in.u16(at + 2), m_in.i16(at + 4) * 0.001});
            }
        }
        return true;
    }

    Reader m_in;
    const AFontMgr& m_mgr;
    AKerningFile::Tables& m_tables;
    // Positions of the blocks already entered.
    std::set<size_t> m_seen;
};

// The pairs of a table that the file keeps: those that differ from the font's own.
std::vector<KerningPair> pairsToStore(const AFontKerning& table)
{
    std::vector<KerningPair> out;
    AFont* font = table.getFont();
    for (const KerningPair& pair : table.getPairs()) {
        if (out.size() == kMaxPairs)
            break;
        // Compared in the file's own unit, as finer differences could not be stored: 0.0504 and
        // 0.0501 both count as 50, and the pair is left out. A pair set to 0 where the font has
        // -50 differs and is kept. Without an installed font there is nothing to compare with, so
        // every pair goes out up to the limit.
        if (font && thousandths(font->GetKerning(pair.first, pair.second)) == thousandths(pair.amount))
            continue;
        out.push_back(pair);
    }
    return out;
}
} // namespace

int AKerningFile::readKerning(const std::vector<uint8_t>& bytes, const AFontMgr& mgr, Tables& tables)
{
    FileReader reader(bytes, mgr, tables);
    return reader.read() ? 1 : 0;
}

std::vector<uint8_t> AKerningFile::writeKerning(const Tables& tables)
{
    // Families in the order of their first table; their styles in list order.
    struct Style {
        AString name;
        std::vector<KerningPair> pairs;
    };
    struct Family {
        AString name;
        std::vector<Style> styles;
    };
    std::vector<Family> families;
    for (const auto& table : tables) {
        std::vector<KerningPair> pairs = pairsToStore(*table);
        // Skipping here means each family listed has at least one style, which the position
        // written for its first style block relies on.
        if (pairs.empty())
            continue;
        const AString family = table->getFamilyName();
        auto found =
            std::find_if(families.begin(), families.end(), [&](const Family& f) { return f.name == family; });
        if (found == families.end()) {
            families.push_back(Family{family, {}});
            // The push may have moved the vector's storage, so the iterator is taken anew.
            found = families.end() - 1;
        }
        found->styles.push_back(Style{table->getStyleName(), std::move(pairs)});
    }

    // Blocks follow one another without gaps. One family with one style and two pairs gives the
    // directory at 128, the style block at 574, the resource table at 780 and the data at 866, 880
    // bytes in all.
    Writer out;
    const size_t header = out.placeholder(kHeaderSize);
    out.u32(header + 60, uint32_t(kHeaderSize));
    // At least one directory block, empty when no font has pairs to keep: the header always
    // points at one, so that the file written reads back.
    size_t nextFamily = 0;
    do {
        const size_t dir = out.placeholder(kDirSize);
        const size_t inBlock = std::min<size_t>(kFamiliesPerBlock, families.size() - nextFamily);
        out.u16(dir, uint16_t(inBlock));
        for (size_t i = 0; i < inBlock; ++i) {
            const Family& family = families[nextFamily + i];
            const size_t entry = dir + 2 + i * kFamilyEntry;
            out.name(entry, family.name, kNameField);
            // The current end of the buffer is where the loop below puts the family's first style
            // block; nothing may be appended in between.
            out.u32(entry + 32, uint32_t(out.bytes.size()));
            size_t nextStyle = 0;
            while (nextStyle < family.styles.size()) {
                const size_t block = out.placeholder(kStyleSize);
                // Seven styles fill one block with 5 and a second with 2.
                const size_t stylesHere = std::min<size_t>(kStylesPerBlock, family.styles.size() - nextStyle);
                out.u16(block, uint16_t(stylesHere));
                for (size_t s = 0; s < stylesHere; ++s) {
                    const Style& style = family.styles[nextStyle + s];
                    const size_t styleEntry = block + 2 + s * kStyleEntry;
                    out.name(styleEntry, style.name, kNameField);
                    const size_t table = out.placeholder(kResourceSize);
                    out.u32(styleEntry + 32, uint32_t(table));
                    out.u16(table, 1);
                    out.name(table + 2, AString("Kern"), 8);
                    out.u32(table + 2 + 8, uint32_t(table + kResourceSize));
                    out.u32(table + 2 + 12, uint32_t(2 + 6 * style.pairs.size()));
                    const size_t data = out.placeholder(2 + 6 * style.pairs.size());
                    out.u16(data, uint16_t(style.pairs.size()));
                    for (size_t k = 0; k < style.pairs.size(); ++k) {
                        const KerningPair& pair = style.pairs[k];
                        out.u16(data + 2 + 6 * k, pair.first);
                        out.u16(data + 4 + 6 * k, pair.second);
                        // The cast keeps the bit pattern: -50 is written as 65486 and read back as
                        // -50.
                        out.u16(data + 6 + 6 * k, static_cast<uint16_t>(thousandths(pair.amount)));
                    }
                }
                nextStyle += stylesHere;
                // The link is set just when another block follows, and that block is the next
                // thing appended. Otherwise the zero left by the placeholder ends the chain.
                if (nextStyle < family.styles.size())
                    out.u32(block + 202, uint32_t(out.bytes.size()));
            }
        }
        nextFamily += inBlock;
        // Likewise for directories: by now the families' style blocks, tables and data have been
        // appended, so the next directory starts after them all.
        if (nextFamily < families.size())
            out.u32(dir + 442, uint32_t(out.bytes.size()));
    } while (nextFamily < families.size());
    return out.bytes;
}

int AKerningFile::readKerningFile(const AFontMgr& mgr, Tables& tables) const
{
    // A symbolic link as the last part of the path is refused, and a pipe put there cannot hold up
    // the open.
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat info {
    };
    std::vector<uint8_t> bytes;
    // Asked of the open descriptor, so the answer concerns the very file that is read. The size is
    // checked before any memory is taken for it.
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && size_t(info.st_size) <= kMaxFileSize;
    if (ok) {
        bytes.resize(size_t(info.st_size));
        size_t done = 0;
        // A read may deliver less than asked, so it repeats until the buffer is full or nothing
        // more comes.
        while (done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (got <= 0)
                break;
            done += size_t(got);
        }
        // If the file turned out shorter than its stated size, the unread tail is cut off, so that
        // the parser's bounds checks see the real length. An empty file fails at the header.
        bytes.resize(done);
    }
    ::close(fd);
    if (!ok)
        return 0;
    return readKerning(bytes, mgr, tables);
}

int AKerningFile::writeKerningFile(const Tables& tables) const
{
    const std::vector<uint8_t> bytes = writeKerning(tables);
    // Failures of the file steps arrive as exceptions and become the 0 the caller expects. The
    // commit comes last, so a failed write never reaches it.
    try {
        ASafeFile file{std::string(m_path.c_str())};
        file.write(bytes.data(), bytes.size());
        file.commit();
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}
