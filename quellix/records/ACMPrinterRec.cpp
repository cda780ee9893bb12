/*
 * Holds a setup's printer record as a fixed head and five variable or optional parts, and converts
 * it to and from its message form. When encoding, the counts are taken from the tables and the
 * parts are listed in the order they are written. When decoding, `TakeParts` checks the counts and
 * marks where each part lies, and `KeepParts` then copies the parts and reverses their numbers if
 * the sender's byte order differs. Both sides rely on the same five positions in the parts list.
 * The remaining methods read and extend the tables, whose lengths are whole multiples of their
 * record sizes.
 */
#include "quellix/records/ACMPrinterRec.h"

#include "quellix/records/APrintLabel.h"

#include <algorithm>
#include <fstream>
#include <iterator>

using namespace ACMRecordLayouts;

namespace
{
// Rows give an offset, a width and, for a run, a count. The run at 900 covers the five printer
// words and the 4-byte print scale at 920, since 900 + 4 * 5 = 920. Driver options and texts are
// left out because they are carried as bytes.
const AMsgField kHeadSwap[] = {
    {0, 4},
    {260, 8, 16},
    {900, 4, 6},
    {924, 2, 5},
    {936, 4},
    {940, 4},
    {ACMPrinterRec::kSpotNameCountOffset, 4},
    {ACMPrinterRec::kResolutionCountOffset, 4},
};
const ACMLayout kPrinterRecLayout = {"ACMPrinterRec", kHeadSwap, std::size(kHeadSwap)};

void swapHead(uint8_t* h)
{
    vxSwapFields(h, kHeadSwap);
    // The output block has its own field list with offsets from the block's start, hence the shift
    // by 1200.
    vxSwapFields(h + ACMPrinterRec::kOutputBlock, kOutputBlockSwap, kOutputBlockSwapCount);
}

void swapColors(uint8_t* p, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        vxSwapFields(p + i * kColorOptionSize, kColorOptionSwap, kColorOptionSwapCount);
}
} // namespace

ACMPrinterRec::ACMPrinterRec() : ACMCountedMsg(kPrinterRecLayout)
{
    SetVersion(3);
    SetPrinterValue(14, 10.0);
    SetPrinterValue(15, 10.0);
    SetPrintScale(1.0f);
    SetPrinterShort(0, 2040);
    SetPrinterShort(4, 1);
    SetMarker(1);
    SetLabelFlags(static_cast<int32_t>(APrintLabel::kDefaultFlags)); // 69630
    FreshPrinterOutputBlock(OutputBlock());
    FreshColorEntries(m_colorEntries.data());
    size = 0;
}

ACMPrinterRec::~ACMPrinterRec() = default;

// The tables are the source of the counts; the stored numbers are only refreshed from them, so
// adding a record needs no separate count update.
void ACMPrinterRec::StoreCounts()
{
    SetI32(kSpotNameCountOffset, GetSpotNameCount());
    SetI32(kResolutionCountOffset, GetResolutionCount());
    vxSetField<int32_t>(m_adjust.data(), kColorCount, GetColorCount());
}

// The order here is the order in the message and has to agree with `TakeParts` and the indices in
// `KeepParts`.
ACMParts ACMPrinterRec::Parts() const
{
    ACMParts parts;
    parts.push_back({m_spotNames.data(), m_spotNames.size()});
    parts.push_back({m_resolutions.data(), m_resolutions.size()});
    parts.push_back({m_colorEntries.data(), m_colorEntries.size()});
    parts.push_back({m_adjust.data(), m_adjust.size()});
    parts.push_back({m_colors.data(), m_colors.size()});
    return parts;
}

// Changes nothing in the record: it only notes pointers into the received bytes, which must
// therefore stay in place until `KeepParts` has copied them.
bool ACMPrinterRec::TakeParts(const uint8_t* head, AMsgReader& in, int swap, ACMParts& taken)
{
    const int32_t version = vxPeekI32(head, swap);
    const int32_t c1 = vxPeekI32(head + kSpotNameCountOffset, swap);
    const int32_t c2 = vxPeekI32(head + kResolutionCountOffset, swap);
    // Bounding the counts first rules out negative values before the conversion to `size_t` and
    // keeps the products small: at most 4096 * 32 = 131072 bytes of names.
    if (c1 < 0 || c1 > kMaxTable || c2 < 0 || c2 > kMaxTable)
        return false;
    const size_t b1 = static_cast<size_t>(c1) * kSpotNameSize;
    const size_t b2 = static_cast<size_t>(c2) * kResolutionSize;
    const uint8_t* t1 = in.Take(b1);
    const uint8_t* t2 = t1 ? in.Take(b2) : nullptr;
    if (!t2)
        return false;
    taken.push_back({t1, b1});
    taken.push_back({t2, b2});
    // The colour entries from version 2 on, the adjustment block and the colour records from
    // version 3 on; a block the version does not carry is taken as absent (null).
    const uint8_t* entries = nullptr;
    if (version > 1 && !(entries = in.Take(kColorEntriesBlockSize)))
        return false;
    taken.push_back({entries, entries ? kColorEntriesBlockSize : 0});
    if (version > 2) {
        const uint8_t* adjust = in.Take(kAdjustBlockSize);
        if (!adjust)
            return false;
        const int32_t c3 = vxPeekI32(adjust + kColorCount, swap);
        // The colour count has no fixed limit, only the bytes left. With 900 bytes remaining, 2
        // records need 856 and fit, while 3 need 1284 and are refused.
        if (!vxCountFits(c3, kColorOptionSize, in.Remaining()))
            return false;
        const size_t b3 = static_cast<size_t>(c3) * kColorOptionSize;
        taken.push_back({adjust, kAdjustBlockSize});
        taken.push_back({in.Take(b3), b3});
    } else {
        // Two empty parts keep the list at five entries, so that `KeepParts` can index it whatever
        // the version.
        taken.push_back({});
        taken.push_back({});
    }
    return true;
}

void ACMPrinterRec::SwapHead()
{
    swapHead(m_body.data());
}

void ACMPrinterRec::KeepParts(const ACMParts& taken, int swap)
{
    m_spotNames.assign(taken[0].data, taken[0].data + taken[0].size);
    m_resolutions.assign(taken[1].data, taken[1].data + taken[1].size);
    if (const uint8_t* entries = taken[2].data) {
        vxCopyBytes(m_colorEntries.data(), entries, kColorEntriesBlockSize);
        if (swap)
            vxSwapFields(m_colorEntries.data(), kColorEntriesSwap, kColorEntriesSwapCount);
    } else {
        // An older body carries no colour entries, so they go back to their fresh state rather
        // than keeping values from an earlier decode.
        m_colorEntries.fill(0);
        FreshColorEntries(m_colorEntries.data());
    }
    if (const uint8_t* adjust = taken[3].data) {
        vxCopyBytes(m_adjust.data(), adjust, kAdjustBlockSize);
        if (swap)
            vxSwapFields(m_adjust.data(), kAdjustBlockSwap, kAdjustBlockSwapCount);
        m_colors.assign(taken[4].data, taken[4].size);
        if (swap)
            swapColors(m_colors.data(), m_colors.size() / kColorOptionSize);
    } else {
        // Likewise, no adjustment values or colour records of an earlier message may survive a
        // body without them.
        m_adjust.fill(0);
        m_colors.clear();
    }
}

std::string ACMPrinterRec::GetSpotName(int32_t i) const
{
    if (i < 0 || i >= GetSpotNameCount())
        return {};
    return vxGetText(m_spotNames.data() + static_cast<size_t>(i) * kSpotNameSize, kSpotNameSize);
}

int ACMPrinterRec::AddSpotName(std::string_view name)
{
    if (GetSpotNameCount() >= kMaxTable)
        return 0;
    const size_t off = m_spotNames.size();
    m_spotNames.resize(off + kSpotNameSize);
    vxSetText(m_spotNames.data() + off, kSpotNameSize, name);
    return 1;
}

int32_t ACMPrinterRec::LoadSpotIndexFile(const std::string& path)
{
    // Cleared before the file is opened, so a failure leaves an empty table, not the old names.
    m_spotNames.clear();
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line))
        return 0;
    long wanted = 0;
    try {
        // `std::stol` takes the leading number and ignores what follows it; a line without one, or
        // with one too large, throws and counts as 0.
        wanted = std::stol(line);
    } catch (...) {
        wanted = 0;
    }
    wanted = std::min<long>(wanted, kMaxTable);
    // A count of 0 or below reads nothing, and a file that ends early gives fewer names than it
    // announced. A blank line within the count still adds an empty name, which keeps later names
    // at their positions.
    for (long i = 0; i < wanted && std::getline(in, line); ++i) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Without a "=", `find` gives `npos` and the whole line is kept. A line "Round = 3" gives
        // "Round " here and "Round" after the trimming below.
        std::string key = line.substr(0, line.find('='));
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t'))
            key.pop_back();
        AddSpotName(key);
    }
    return GetSpotNameCount();
}

std::string ACMPrinterRec::GetResolution(int32_t i) const
{
    if (i < 0 || i >= GetResolutionCount())
        return {};
    return vxGetText(m_resolutions.data() + static_cast<size_t>(i) * kResolutionSize, kResolutionSize);
}

int ACMPrinterRec::AddResolution(std::string_view text)
{
    if (GetResolutionCount() >= kMaxTable)
        return 0;
    const size_t off = m_resolutions.size();
    m_resolutions.resize(off + kResolutionSize);
    vxSetText(m_resolutions.data() + off, kResolutionSize, text);
    return 1;
}

void ACMPrinterRec::ClearTables()
{
    m_spotNames.clear();
    m_resolutions.clear();
}

const uint8_t* ACMPrinterRec::ColorRecord(int32_t i) const
{
    return i >= 0 && i < GetColorCount() ? m_colors.data() + static_cast<size_t>(i) * kColorOptionSize
                                         : nullptr;
}

uint8_t* ACMPrinterRec::ColorRecord(int32_t i)
{
    return i >= 0 && i < GetColorCount() ? m_colors.data() + static_cast<size_t>(i) * kColorOptionSize
                                         : nullptr;
}

// Unlike the two text tables, this one is not held to `kMaxTable`; each call adds 428 bytes to the
// encoded size.
void ACMPrinterRec::AddColorRecord(const uint8_t* record)
{
    const size_t off = m_colors.size();
    m_colors.resize(off + kColorOptionSize);
    if (record)
        vxCopyBytes(m_colors.data() + off, record, kColorOptionSize);
}
