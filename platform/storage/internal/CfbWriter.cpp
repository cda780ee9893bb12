/*
 * Writes a tree of nodes as a complete compound file in one forward pass. The constructor numbers
 * the elements and fixes the place of every sector; write() then emits the header, allocation
 * table, its extension, directory, mini allocation table, mini stream and large streams in exactly
 * that order. No offset is checked while writing, so layout() and write() must agree on order and
 * padding, and the nodes must not change between the two. repointStreams() uses the same layout to
 * tell the nodes where their bytes lie in the new file.
 */
#include "storage/internal/CfbWriter.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "storage/internal/CfbFormat.h"

namespace cfb
{
namespace
{

constexpr uint32_t kSector = 1u << kSectorShiftV3;
constexpr uint32_t kPerSector = kSector / 4;
constexpr size_t kBufferSize = size_t{1} << 20;

// Rounds up, so 513 bytes need two 512-byte sectors while 0 needs none. b must not be zero, and a
// + b - 1 must fit in 64 bits.
uint64_t ceilDiv(uint64_t a, uint64_t b)
{
    return (a + b - 1) / b;
}

// Gives the depth of the last level in a balanced tree of n nodes: 5 gives 2. Both 0 and 1 give 0.
unsigned floorLog2(uint64_t n)
{
    unsigned r = 0;
    while (n > 1) {
        n >>= 1;
        ++r;
    }
    return r;
}

} // namespace

Writer::Writer(Node& root)
{
    collect(root);
    layout();
}

// Numbers the elements storage by storage (the children of one storage get consecutive numbers, in
// name order) and builds each storage's tree over its numbers.
void Writer::collect(Node& root)
{
    m_entries.push_back(Entry{&root});
    std::vector<uint32_t> storages{0};
    // The list grows while it is walked, which visits the tree level by level without recursion.
    // Entries are reached by index because push_back may move them.
    for (size_t next = 0; next < storages.size(); ++next) {
        const uint32_t parent = storages[next];
        Node* node = m_entries[parent].node;
        if (node->children.empty())
            continue;
        // Numbers must stay below kNoStream, which marks a missing link.
        if (m_entries.size() + node->children.size() >= kNoStream)
            fail(STG_E_MEDIUMFULL, "too many elements");
        const auto lo = static_cast<uint32_t>(m_entries.size());
        for (auto& child : node->children) {
            m_entries.push_back(Entry{child.second.get()});
            if (child.second->isStorage)
                storages.push_back(static_cast<uint32_t>(m_entries.size() - 1));
        }
        const auto hi = static_cast<uint32_t>(m_entries.size());
        // A tree whose subtrees differ in size by at most one has every level full but the last;
        // all black with the last level red keeps the black height equal on every path.
        m_entries[parent].child = buildTree(lo, hi, 0, floorLog2(hi - lo));
    }
}

// Takes the middle of [lo, hi) as the subtree's root, so the numbers, and with them the name
// order, run from left to right. For [1, 6) the root is 3 with children 2 and 5; 1 and 4 sit below
// them at depth 2, which is redDepth, and become red. A lone child stays black because depth 0 is
// excluded.
uint32_t Writer::buildTree(uint32_t lo, uint32_t hi, unsigned depth, unsigned redDepth)
{
    if (lo >= hi)
        return kNoStream;
    const uint32_t mid = lo + (hi - lo) / 2;
    Entry& e = m_entries[mid];
    e.colour = (depth == redDepth && depth > 0) ? kRed : kBlack;
    const uint32_t left = buildTree(lo, mid, depth + 1, redDepth);
    const uint32_t right = buildTree(mid + 1, hi, depth + 1, redDepth);
    m_entries[mid].left = left;
    m_entries[mid].right = right;
    return mid;
}

void Writer::layout()
{
    // The starts given here follow entry order, and write() walks the entries in the same order;
    // changing one loop without the other would make the chains point at wrong data.
    for (Entry& e : m_entries) {
        if (e.node->isStorage)
            continue;
        e.size = e.node->size;
        if (e.size > kMaxStreamSize)
            fail(STG_E_MEDIUMFULL, "stream too large");
        if (e.size == 0) {
            e.start = kEndOfChain;
        } else if (e.size < kMiniStreamCutoff) {
            e.mini = true;
            // Counted in mini sectors from the start of the mini stream, not in file sectors. With
            // 64-byte mini sectors, a 100-byte stream takes two.
            e.start = static_cast<uint32_t>(m_miniSectors);
            m_miniSectors += ceilDiv(e.size, kMiniSectorSize);
        } else {
            e.start = static_cast<uint32_t>(m_bigSectors); // relative until the big streams' start is known
            m_bigSectors += ceilDiv(e.size, kSector);
        }
    }
    m_dirSectors = static_cast<uint32_t>(ceilDiv(m_entries.size() * kDirEntrySize, kSector));
    m_miniFatSectors = static_cast<uint32_t>(ceilDiv(m_miniSectors, kPerSector));
    m_miniStreamSectors = static_cast<uint32_t>(ceilDiv(m_miniSectors * kMiniSectorSize, kSector));
    const uint64_t data = uint64_t{m_dirSectors} + m_miniFatSectors + m_miniStreamSectors + m_bigSectors;
    if (data >= kMaxRegSect)
        fail(STG_E_MEDIUMFULL, "file too large");

    // The allocation table must also describe its own sectors and those of its extension, so its
    // size is raised until it covers them. With 128 words a sector, 128 data sectors first suggest
    // one table sector, but 129 sectors then need two; two cover 130, and the loop ends. The value
    // only grows, so it can't oscillate.
    uint64_t fat = ceilDiv(data, kPerSector);
    uint64_t difat = 0;
    for (;;) {
        // The last word of each extension sector links to the next one, which leaves one word
        // fewer for table sector numbers.
        difat = fat > kHeaderDifatCount ? ceilDiv(fat - kHeaderDifatCount, kPerSector - 1) : 0;
        const uint64_t need = ceilDiv(data + fat + difat, kPerSector);
        if (need <= fat)
            break;
        fat = need;
    }
    const uint64_t total = data + fat + difat;
    if (total > kMaxRegSect)
        fail(STG_E_MEDIUMFULL, "file too large");
    m_fatSectors = static_cast<uint32_t>(fat);
    m_difatSectors = static_cast<uint32_t>(difat);
    m_dirStart = m_fatSectors + m_difatSectors;
    m_miniFatStart = m_dirStart + m_dirSectors;
    m_miniStreamStart = m_miniFatStart + m_miniFatSectors;
    m_bigStart = m_miniStreamStart + m_miniStreamSectors;
    // The test must match the one that sorted the streams above, or mini and empty streams would
    // be shifted too.
    for (Entry& e : m_entries)
        if (!e.node->isStorage && e.size >= kMiniStreamCutoff)
            e.start += m_bigStart;
    // The root's directory entry carries the mini stream: its size counts whole mini sectors, and
    // its start is the first file sector holding them.
    Entry& root = m_entries[0];
    root.size = m_miniSectors * kMiniSectorSize;
    root.start = m_miniSectors > 0 ? m_miniStreamStart : kEndOfChain;
    m_fileSize = kHeaderSize + total * kSector;
}

void Writer::flush()
{
    if (m_used > 0) {
        m_sink->write(m_buffer.get(), m_used);
        m_used = 0;
    }
}

void Writer::emit(const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    // Large blocks skip the buffer, but what is already buffered must go out first to keep the
    // order.
    if (size >= kBufferSize) {
        flush();
        m_sink->write(p, size);
        return;
    }
    while (size > 0) {
        const size_t n = std::min(size, kBufferSize - m_used);
        std::memcpy(m_buffer.get() + m_used, p, n);
        m_used += n;
        p += n;
        size -= n;
        if (m_used == kBufferSize)
            flush();
    }
}

void Writer::emitZeros(size_t size)
{
    static const uint8_t zeros[kSector] = {};
    while (size > 0) {
        const size_t n = std::min<size_t>(size, sizeof zeros);
        emit(zeros, n);
        size -= n;
    }
}

void Writer::emitStream(const Entry& entry, Source* source)
{
    Node& node = *entry.node;
    if (node.inMemory) {
        emit(node.data.data(), static_cast<size_t>(entry.size));
        return;
    }
    uint64_t pos = 0;
    while (pos < entry.size) {
        if (m_used == kBufferSize)
            flush();
        const size_t room = kBufferSize - m_used;
        // The room offered may exceed what is left of the stream, so this relies on read stopping
        // at the stream's end.
        const size_t n = node.read(source, pos, m_buffer.get() + m_used, room);
        // Without this check a stream that ends early would keep the loop running forever.
        if (n == 0)
            fail(STG_E_READFAULT, "stream shorter than its size");
        // The buffer may be left full here. The next round flushes it, or else the next emit does,
        // copying zero bytes first and then finding it full.
        m_used += n;
        pos += n;
    }
}

void Writer::write(Sink& sink, Source* source)
{
    m_sink = &sink;
    // Only the bytes written into it are ever read, so it is not cleared first.
    m_buffer = std::make_unique_for_overwrite<uint8_t[]>(kBufferSize);
    m_used = 0;

    // Header.
    uint8_t header[kHeaderSize] = {};
    std::memcpy(header, kSignature, sizeof kSignature);
    put16(header + 24, kMinorVersion);
    put16(header + 26, 3);
    put16(header + 28, kByteOrderMark);
    put16(header + 30, kSectorShiftV3);
    put16(header + 32, kMiniSectorShift);
    put32(header + 44, m_fatSectors);
    put32(header + 48, m_dirStart);
    put32(header + 56, kMiniStreamCutoff);
    put32(header + 60, m_miniFatSectors > 0 ? m_miniFatStart : kEndOfChain);
    put32(header + 64, m_miniFatSectors);
    put32(header + 68, m_difatSectors > 0 ? m_fatSectors : kEndOfChain);
    put32(header + 72, m_difatSectors);
    // The table occupies sectors 0 upwards, so its i-th sector is simply sector i.
    for (uint32_t i = 0; i < kHeaderDifatCount; ++i)
        put32(header + 76 + 4 * i, i < m_fatSectors ? i : kFreeSect);
    emit(header, sizeof header);

    // Allocation table, one sector at a time.
    uint32_t sectorWords[kPerSector];
    const auto emitWords = [&] {
        if constexpr (std::endian::native == std::endian::little) {
            emit(sectorWords, kSector); // the words' own bytes are the stored ones
        } else {
            uint8_t sectorBytes[kSector];
            for (uint32_t i = 0; i < kPerSector; ++i)
                put32(sectorBytes + 4 * i, sectorWords[i]);
            emit(sectorBytes, kSector);
        }
    };
    // The chain value of sector s.
    std::vector<std::pair<uint32_t, uint32_t>> runs; // [first, end) of each contiguous chain
    // Runs must be added in file order, because the marking loop below goes through them once and
    // never back. The directory always has a sector, since the root has an entry.
    runs.emplace_back(m_dirStart, m_dirStart + m_dirSectors);
    if (m_miniFatSectors > 0)
        runs.emplace_back(m_miniFatStart, m_miniFatStart + m_miniFatSectors);
    if (m_miniStreamSectors > 0)
        runs.emplace_back(m_miniStreamStart, m_miniStreamStart + m_miniStreamSectors);
    for (const Entry& e : m_entries)
        if (!e.node->isStorage && e.size >= kMiniStreamCutoff)
            runs.emplace_back(e.start, e.start + static_cast<uint32_t>(ceilDiv(e.size, kSector)));
    // The chains lie one after another from the directory on, each ending where the next begins:
    // every used sector past the allocation tables points to the next one, except the last of
    // each chain. A table sector's words are made in one pass (on locals, so that it runs without
    // reloads), then the chain ends that fall in it are marked.
    size_t run = 0;
    const uint64_t used = uint64_t{m_bigStart} + m_bigSectors;
    const uint64_t fatSectors = m_fatSectors;
    const uint64_t dirStart = m_dirStart;
    for (uint64_t first = 0; first < fatSectors * kPerSector; first += kPerSector) {
        for (uint32_t i = 0; i < kPerSector; ++i) {
            const uint64_t s = first + i;
            sectorWords[i] = s < fatSectors ? kFatSect
                             : s < dirStart ? kDifSect
                             : s < used     ? static_cast<uint32_t>(s + 1)
                                            : kFreeSect;
        }
        // If the table takes sector 0, the directory 1, the mini table 2 and the mini stream 3 and
        // 4, then words 1, 2 and 4 become chain ends and word 3 keeps its link to 4. run carries
        // over to the next table sector for chains ending later.
        for (; run < runs.size() && runs[run].second <= first + kPerSector; ++run)
            sectorWords[runs[run].second - 1 - first] = kEndOfChain;
        emitWords();
    }

    // Allocation table extension: the FAT sector numbers past the header's 109.
    uint32_t nextFat = kHeaderDifatCount;
    for (uint32_t ds = 0; ds < m_difatSectors; ++ds) {
        for (uint32_t i = 0; i < kPerSector - 1; ++i)
            sectorWords[i] = nextFat < m_fatSectors ? nextFat++ : kFreeSect;
        // The extension sectors directly follow the table, so number ds + 1 is at m_fatSectors +
        // ds + 1.
        sectorWords[kPerSector - 1] = ds + 1 < m_difatSectors ? m_fatSectors + ds + 1 : kEndOfChain;
        emitWords();
    }

    // Directory.
    for (const Entry& e : m_entries) {
        uint8_t d[kDirEntrySize] = {};
        const Node& n = *e.node;
        for (size_t i = 0; i < n.name.size() && i < kMaxNameUnits; ++i)
            put16(d + 2 * i, n.name[i]);
        // The length is in bytes and counts the terminator, which the zeroed record already holds:
        // a four-unit name gives 10.
        put16(d + 64, static_cast<uint16_t>((std::min(n.name.size(), kMaxNameUnits) + 1) * 2));
        d[66] = &e == &m_entries[0] ? kTypeRoot : (n.isStorage ? kTypeStorage : kTypeStream);
        d[67] = &e == &m_entries[0] ? kBlack : e.colour;
        put32(d + 68, e.left);
        put32(d + 72, e.right);
        put32(d + 76, e.child);
        if (n.isStorage) {
            putClsid(d + 80, n.clsid);
            put32(d + 96, n.stateBits);
            put64(d + 100, &e == &m_entries[0] ? 0 : n.ctime);
            put64(d + 108, n.mtime);
        }
        put32(d + 116, e.start);
        put64(d + 120, e.size);
        emit(d, sizeof d);
    }
    const size_t dirPad = size_t{m_dirSectors} * kSector - m_entries.size() * kDirEntrySize;
    // Unused records need explicit empty links, because a zero would refer to entry 0, the root.
    for (size_t i = 0; i < dirPad / kDirEntrySize; ++i) {
        uint8_t d[kDirEntrySize] = {};
        put32(d + 68, kNoStream);
        put32(d + 72, kNoStream);
        put32(d + 76, kNoStream);
        emit(d, sizeof d);
    }

    // Mini allocation table.
    if (m_miniFatSectors > 0) {
        std::vector<uint32_t> miniFat(size_t{m_miniFatSectors} * kPerSector, kFreeSect);
        for (const Entry& e : m_entries) {
            if (!e.mini)
                continue;
            const auto count = static_cast<uint32_t>(ceilDiv(e.size, kMiniSectorSize));
            // A stream of three mini sectors starting at 3 gives 3 to 4, 4 to 5, and 5 as the end.
            // Slots no stream uses stay free.
            for (uint32_t i = 0; i < count; ++i)
                miniFat[e.start + i] = i + 1 < count ? e.start + i + 1 : kEndOfChain;
        }
        for (uint32_t s = 0; s < m_miniFatSectors; ++s) {
            std::copy_n(miniFat.begin() + size_t{s} * kPerSector, kPerSector, sectorWords);
            emitWords();
        }
    }

    // Mini stream.
    for (const Entry& e : m_entries) {
        if (!e.mini)
            continue;
        emitStream(e, source);
        // Each stream is filled up to a whole mini sector, as the next one's start assumes: 150
        // bytes get 42 zeros with 64-byte mini sectors.
        emitZeros(static_cast<size_t>(ceilDiv(e.size, kMiniSectorSize) * kMiniSectorSize - e.size));
    }
    // The mini stream itself must end on a sector boundary, where the large streams begin.
    emitZeros(static_cast<size_t>(uint64_t{m_miniStreamSectors} * kSector - m_miniSectors * kMiniSectorSize));

    // Large streams.
    for (const Entry& e : m_entries) {
        if (e.node->isStorage || e.size < kMiniStreamCutoff)
            continue;
        emitStream(e, source);
        emitZeros(static_cast<size_t>(ceilDiv(e.size, kSector) * kSector - e.size));
    }
    // The tail of the file may still be in the buffer, so it has to go out before the buffer is
    // released.
    flush();
    m_buffer.reset();
    m_sink = nullptr;
}

// One offset per stream is enough because write() lays each stream out in one piece, mini streams
// included. The offsets hold only for the file written from this layout, so the nodes must read
// from that file afterwards. With a 512-byte header and sectors, a mini stream at sector 3 and
// start 2 give 512 + 1536 + 128 = 2176.
void Writer::repointStreams()
{
    const uint64_t miniBase = kHeaderSize + uint64_t{m_miniStreamStart} * kSector;
    for (const Entry& e : m_entries) {
        if (e.node->isStorage)
            continue;
        if (e.mini)
            e.node->setSourceRun(miniBase + uint64_t{e.start} * kMiniSectorSize);
        else
            e.node->setSourceRun(kHeaderSize + uint64_t{e.start} * kSector);
    }
}

} // namespace cfb
