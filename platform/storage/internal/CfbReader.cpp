#include "storage/internal/CfbReader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "storage/internal/CfbFormat.h"

namespace cfb
{
namespace
{

class Parser
{
  public:
    explicit Parser(Source& source) : m_source(source), m_fileSize(source.size()) {}

    std::shared_ptr<Node> run()
    {
        readHeader();
        readFat();
        readDirectory();
        readMiniFat();
        readMiniStream();
        return buildTree();
    }

  private:
    static constexpr uint64_t kUnknown = ~uint64_t{0};

    void readHeader()
    {
        if (m_fileSize < kHeaderSize)
            fail(STG_E_FILEALREADYEXISTS, "not a compound file");
        m_source.readAt(0, m_header, kHeaderSize);
        if (std::memcmp(m_header, kSignature, sizeof kSignature) != 0)
            fail(STG_E_FILEALREADYEXISTS, "not a compound file");
        const uint16_t major = get16(m_header + 26);
        const uint16_t shift = get16(m_header + 30);
        if (get16(m_header + 28) != kByteOrderMark)
            corrupt("bad byte order mark");
        if (!((major == 3 && shift == kSectorShiftV3) || (major == 4 && shift == kSectorShiftV4)))
            corrupt("unsupported version or sector size");
        if (get16(m_header + 32) != kMiniSectorShift)
            corrupt("bad mini sector size");
        if (get32(m_header + 56) != kMiniStreamCutoff)
            corrupt("bad mini stream cutoff");
        m_version4 = major == 4;
        m_shift = shift;
        m_sectorSize = 1u << shift;
        // Sector n starts at (n + 1) * sector size: the header takes the first sector's room.
        const uint64_t dataBytes = m_fileSize > m_sectorSize ? m_fileSize - m_sectorSize : 0;
        m_sectorCount =
            std::min<uint64_t>((dataBytes + m_sectorSize - 1) >> m_shift, uint64_t{kMaxRegSect} + 1);
        m_claimed.assign(static_cast<size_t>(m_sectorCount), 0);
    }

    uint64_t sectorOffset(uint32_t sector) const { return (uint64_t{sector} + 1) << m_shift; }

    void claim(uint32_t sector)
    {
        if (sector >= m_sectorCount)
            corrupt("sector number beyond the end of the file");
        if (m_claimed[sector])
            corrupt("sector used twice (chain loop or cross-link)");
        m_claimed[sector] = 1;
    }

    // Reads whole sectors, one read per run of consecutive sector numbers.
    void readSectors(const std::vector<uint32_t>& sectors, uint8_t* out)
    {
        size_t i = 0;
        while (i < sectors.size()) {
            size_t j = i + 1;
            while (j < sectors.size() && sectors[j] == sectors[j - 1] + 1)
                ++j;
            const uint64_t offset = sectorOffset(sectors[i]);
            const uint64_t bytes = uint64_t{j - i} << m_shift;
            if (offset + bytes > m_fileSize)
                corrupt("sector extends beyond the end of the file");
            m_source.readAt(offset, out + (uint64_t{i} << m_shift), static_cast<size_t>(bytes));
            i = j;
        }
    }

    // Follows a chain through the FAT: exactly count sectors, or to the end-of-chain mark when
    // count is kUnknown.
    std::vector<uint32_t> chain(uint32_t start, uint64_t count)
    {
        std::vector<uint32_t> out;
        if (count == 0)
            return out;
        if (count != kUnknown) {
            if (count > m_sectorCount)
                corrupt("chain longer than the file");
            out.reserve(static_cast<size_t>(count));
        }
        uint32_t sector = start;
        for (;;) {
            if (count == kUnknown && sector == kEndOfChain)
                break;
            claim(sector);
            out.push_back(sector);
            if (count != kUnknown && out.size() == count)
                break;
            if (sector >= m_fat.size())
                corrupt("sector outside the allocation table");
            sector = m_fat[sector];
            if (count != kUnknown && sector == kEndOfChain)
                corrupt("chain shorter than its stream");
        }
        return out;
    }

    void readFat()
    {
        const uint32_t fatCount = get32(m_header + 44);
        if (fatCount > m_sectorCount)
            corrupt("more allocation table sectors than the file holds");
        std::vector<uint32_t> fatSectors;
        fatSectors.reserve(fatCount);
        for (uint32_t i = 0; i < kHeaderDifatCount && fatSectors.size() < fatCount; ++i)
            fatSectors.push_back(get32(m_header + 76 + 4 * i));
        uint32_t difat = get32(m_header + 68);
        const uint32_t perSector = m_sectorSize / 4 - 1;
        std::vector<uint8_t> buffer(m_sectorSize);
        while (fatSectors.size() < fatCount) {
            claim(difat);
            readSectors({difat}, buffer.data());
            for (uint32_t i = 0; i < perSector && fatSectors.size() < fatCount; ++i)
                fatSectors.push_back(get32(buffer.data() + 4 * i));
            difat = get32(buffer.data() + 4 * perSector);
        }
        for (uint32_t sector : fatSectors)
            claim(sector);
        std::vector<uint8_t> bytes(fatSectors.size() * size_t{m_sectorSize});
        readSectors(fatSectors, bytes.data());
        m_fat.resize(bytes.size() / 4);
        for (size_t i = 0; i < m_fat.size(); ++i)
            m_fat[i] = get32(bytes.data() + 4 * i);
    }

    void readDirectory()
    {
        const std::vector<uint32_t> sectors = chain(get32(m_header + 48), kUnknown);
        if (sectors.empty())
            corrupt("no directory");
        m_directory.resize(sectors.size() * size_t{m_sectorSize});
        readSectors(sectors, m_directory.data());
        m_entryCount = m_directory.size() / kDirEntrySize;
    }

    void readMiniFat()
    {
        const uint32_t start = get32(m_header + 60);
        if (start == kEndOfChain || start == kFreeSect || get32(m_header + 64) == 0)
            return;
        const std::vector<uint32_t> sectors = chain(start, kUnknown);
        std::vector<uint8_t> bytes(sectors.size() * size_t{m_sectorSize});
        readSectors(sectors, bytes.data());
        m_miniFat.resize(bytes.size() / 4);
        for (size_t i = 0; i < m_miniFat.size(); ++i)
            m_miniFat[i] = get32(bytes.data() + 4 * i);
    }

    const uint8_t* entry(uint32_t id) const { return m_directory.data() + size_t{id} * kDirEntrySize; }

    // The size of a stream (or of the root's mini stream). Its bytes lie in the file, so a size
    // beyond the file's is damage (and sizes near 2^64 would wrap the sector counts below).
    uint64_t entrySize(const uint8_t* e) const
    {
        const uint64_t size = m_version4 ? get64(e + 120) : get32(e + 120);
        if (size > m_fileSize)
            corrupt("stream larger than the file");
        return size;
    }

    void readMiniStream()
    {
        const uint8_t* root = entry(0);
        if (root[66] != kTypeRoot)
            corrupt("the first directory entry is not the root");
        const uint64_t size = entrySize(root);
        if (size == 0)
            return;
        m_miniStream = chain(get32(root + 116), (size + m_sectorSize - 1) >> m_shift);
        m_miniCapacity = (uint64_t{m_miniStream.size()} << m_shift) / kMiniSectorSize;
        m_miniClaimed.assign(static_cast<size_t>(m_miniCapacity), 0);
    }

    static void addExtent(std::vector<Extent>& extents, uint64_t streamOffset, uint64_t sourceOffset,
                          uint64_t length)
    {
        if (!extents.empty()) {
            Extent& last = extents.back();
            if (last.sourceOffset + last.length == sourceOffset) {
                last.length += length;
                return;
            }
        }
        extents.push_back(Extent{streamOffset, sourceOffset, length});
    }

    void checkInFile(uint64_t offset, uint64_t length) const
    {
        if (offset > m_fileSize || length > m_fileSize - offset)
            corrupt("stream data beyond the end of the file");
    }

    void streamExtents(Node& node, uint32_t start)
    {
        const uint64_t size = node.size;
        if (size == 0)
            return;
        if (size >= kMiniStreamCutoff) {
            const std::vector<uint32_t> sectors = chain(start, (size + m_sectorSize - 1) >> m_shift);
            for (size_t i = 0; i < sectors.size(); ++i) {
                const uint64_t pos = uint64_t{i} << m_shift;
                const uint64_t len = std::min<uint64_t>(m_sectorSize, size - pos);
                checkInFile(sectorOffset(sectors[i]), len);
                addExtent(node.extents, pos, sectorOffset(sectors[i]), len);
            }
            return;
        }
        const uint64_t count = (size + kMiniSectorSize - 1) / kMiniSectorSize;
        if (count > m_miniCapacity)
            corrupt("small stream larger than the mini stream");
        uint32_t mini = start;
        for (uint64_t i = 0; i < count; ++i) {
            if (mini >= m_miniCapacity)
                corrupt("mini sector number beyond the mini stream");
            if (m_miniClaimed[mini])
                corrupt("mini sector used twice (chain loop or cross-link)");
            m_miniClaimed[mini] = 1;
            const uint64_t inMini = uint64_t{mini} * kMiniSectorSize;
            const uint64_t offset =
                sectorOffset(m_miniStream[inMini >> m_shift]) + (inMini & (m_sectorSize - 1));
            const uint64_t pos = i * kMiniSectorSize;
            const uint64_t len = std::min<uint64_t>(kMiniSectorSize, size - pos);
            checkInFile(offset, len);
            addExtent(node.extents, pos, offset, len);
            if (i + 1 < count) {
                if (mini >= m_miniFat.size())
                    corrupt("mini sector outside the mini allocation table");
                mini = m_miniFat[mini];
            }
        }
    }

    void fillCommon(Node& node, const uint8_t* e) const
    {
        getClsid(e + 80, node.clsid);
        node.stateBits = get32(e + 96);
        node.ctime = get64(e + 100);
        node.mtime = get64(e + 108);
    }

    std::u16string entryName(const uint8_t* e) const
    {
        const uint16_t bytes = get16(e + 64);
        if (bytes < 2 || bytes > 64 || bytes % 2 != 0)
            corrupt("bad element name length");
        std::u16string name;
        for (size_t i = 0; i + 1 < bytes / 2u; ++i) {
            const auto unit = static_cast<char16_t>(get16(e + 2 * i));
            if (unit == 0)
                break; // the name ends at its first zero whatever the length says
            name.push_back(unit);
        }
        if (name.empty())
            corrupt("empty element name");
        return name;
    }

    std::shared_ptr<Node> buildTree()
    {
        std::vector<uint8_t> visited(m_entryCount, 0);
        const uint8_t* rootEntry = entry(0);
        auto root = std::make_shared<Node>(entryName(rootEntry), true);
        fillCommon(*root, rootEntry);
        visited[0] = 1;

        struct Pending {
            uint32_t id;
            Node* parent;
        };
        std::vector<Pending> stack{{get32(rootEntry + 76), root.get()}};
        while (!stack.empty()) {
            const Pending item = stack.back();
            stack.pop_back();
            if (item.id == kNoStream)
                continue;
            if (item.id >= m_entryCount)
                corrupt("directory entry number beyond the directory");
            if (visited[item.id])
                corrupt("directory entry reached twice (tree cycle)");
            visited[item.id] = 1;
            const uint8_t* e = entry(item.id);
            const uint8_t type = e[66];
            if (type != kTypeStorage && type != kTypeStream)
                corrupt("bad directory entry type");
            auto node = std::make_shared<Node>(entryName(e), type == kTypeStorage);
            if (node->isStorage) {
                fillCommon(*node, e);
            } else {
                node->size = entrySize(e);
                node->inMemory = false;
                streamExtents(*node, get32(e + 116));
            }
            node->parent = item.parent;
            Node* raw = node.get();
            if (!item.parent->children.emplace(node->key, std::move(node)).second)
                corrupt("two elements of the same name in one storage");
            stack.push_back({get32(e + 68), item.parent});
            stack.push_back({get32(e + 72), item.parent});
            if (raw->isStorage)
                stack.push_back({get32(e + 76), raw});
        }
        return root;
    }

    Source& m_source;
    uint64_t m_fileSize;
    uint8_t m_header[kHeaderSize] = {};
    bool m_version4 = false;
    uint32_t m_shift = kSectorShiftV3;
    uint32_t m_sectorSize = 512;
    uint64_t m_sectorCount = 0;
    std::vector<uint8_t> m_claimed;
    std::vector<uint32_t> m_fat;
    std::vector<uint8_t> m_directory;
    size_t m_entryCount = 0;
    std::vector<uint32_t> m_miniFat;
    std::vector<uint32_t> m_miniStream;
    uint64_t m_miniCapacity = 0;
    std::vector<uint8_t> m_miniClaimed;
};

} // namespace

std::shared_ptr<Node> Reader::read(Source& source)
{
    Parser parser(source);
    return parser.run();
}

bool Reader::hasSignature(Source& source)
{
    if (source.size() < kHeaderSize)
        return false;
    uint8_t head[sizeof kSignature];
    source.readAt(0, head, sizeof head);
    return std::memcmp(head, kSignature, sizeof kSignature) == 0;
}

} // namespace cfb
