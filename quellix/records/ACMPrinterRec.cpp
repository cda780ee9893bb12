#include "quellix/records/ACMPrinterRec.h"

#include <algorithm>
#include <fstream>
#include <iterator>

using namespace ACMRecordLayouts;

namespace {
const AMsgField kHeadSwap[] = {
    {0, 4}, {260, 8, 16}, {900, 4, 6}, {924, 2, 5}, {936, 4}, {940, 4}, {4348, 4}, {4352, 4},
};
const ACMLayout kPrinterRecLayout = {"ACMPrinterRec", kHeadSwap, std::size(kHeadSwap)};

void swapHead(uint8_t* h)
{
    vxSwapFields(h, kHeadSwap);
    vxSwapFields(h + ACMPrinterRec::kOutputBlock, kOutputBlockSwap, kOutputBlockSwapCount);
}

void swapColors(uint8_t* p, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        vxSwapFields(p + i * kColorOptionSize, kColorOptionSwap, kColorOptionSwapCount);
}
} // namespace

ACMPrinterRec::ACMPrinterRec() : ACMFixedMsg(kPrinterRecLayout)
{
    SetI32(0, 3);
    SetPrinterValue(14, 10.0);
    SetPrinterValue(15, 10.0);
    SetPrintScale(1.0f);
    SetPrinterShort(0, 2040);
    SetPrinterShort(4, 1);
    SetMarker(1);
    SetLabelFlags(69630);
    FreshPrinterOutputBlock(OutputBlock());
    FreshColorEntries(m_colorEntries.data());
    size = 0;
}

ACMPrinterRec::~ACMPrinterRec() = default;

uint32_t ACMPrinterRec::Size()
{
    SetI32(4348, GetSpotNameCount());
    SetI32(4352, GetResolutionCount());
    vxSetField<int32_t>(m_adjust.data(), kColorCount, GetColorCount());
    size = static_cast<uint32_t>(kBodySize + m_spotNames.size() + m_resolutions.size() + m_colorEntries.size() +
                                 m_adjust.size() + m_colors.size());
    return size;
}

int ACMPrinterRec::Get(char* buffer, uint32_t& length)
{
    const uint32_t n = Size();
    if (!buffer || length < n) {
        ReportGetFailure("ACMPrinterRec");
        return 0;
    }
    char* p = buffer;
    auto put = [&p](const void* src, size_t len) {
        if (len)
            vxCopyBytes(p, src, len);
        p += len;
    };
    put(m_body.data(), kBodySize);
    put(m_spotNames.data(), m_spotNames.size());
    put(m_resolutions.data(), m_resolutions.size());
    put(m_colorEntries.data(), m_colorEntries.size());
    put(m_adjust.data(), m_adjust.size());
    put(m_colors.data(), m_colors.size());
    length = n;
    return 1;
}

int ACMPrinterRec::Save(const char* buffer, uint32_t& length, int swap)
{
    if (!buffer)
        return 0;
    AMsgReader in(buffer, length);
    const uint8_t* head = in.Take(kBodySize);
    if (!head)
        return 0;
    const int32_t version = vxPeekI32(head, swap);
    const int32_t c1 = vxPeekI32(head + 4348, swap);
    const int32_t c2 = vxPeekI32(head + 4352, swap);
    if (c1 < 0 || c1 > kMaxTable || c2 < 0 || c2 > kMaxTable)
        return 0;
    const size_t b1 = static_cast<size_t>(c1) * kSpotNameSize;
    const size_t b2 = static_cast<size_t>(c2) * kResolutionSize;
    const uint8_t* t1 = in.Take(b1);
    const uint8_t* t2 = t1 ? in.Take(b2) : nullptr;
    if (!t2)
        return 0;
    const uint8_t* entries = nullptr;
    const uint8_t* adjust = nullptr;
    const uint8_t* colors = nullptr;
    size_t b3 = 0;
    if (version > 1 && !(entries = in.Take(kColorEntriesBlockSize)))
        return 0;
    if (version > 2) {
        if (!(adjust = in.Take(kAdjustBlockSize)))
            return 0;
        const int32_t c3 = vxPeekI32(adjust + kColorCount, swap);
        if (!vxCountFits(c3, kColorOptionSize, in.Remaining()))
            return 0;
        b3 = static_cast<size_t>(c3) * kColorOptionSize;
        colors = in.Take(b3);
    }

    // Everything is there: take it.
    vxCopyBytes(m_body.data(), head, kBodySize);
    if (swap)
        swapHead(m_body.data());
    m_spotNames.assign(t1, t1 + b1);
    m_resolutions.assign(t2, t2 + b2);
    if (entries) {
        vxCopyBytes(m_colorEntries.data(), entries, kColorEntriesBlockSize);
        if (swap)
            vxSwapFields(m_colorEntries.data(), kColorEntriesSwap, kColorEntriesSwapCount);
    } else {
        m_colorEntries.fill(0);
        FreshColorEntries(m_colorEntries.data());
    }
    if (adjust) {
        vxCopyBytes(m_adjust.data(), adjust, kAdjustBlockSize);
        if (swap)
            vxSwapFields(m_adjust.data(), kAdjustBlockSwap, kAdjustBlockSwapCount);
        m_colors.assign(colors, colors + b3);
        if (swap)
            swapColors(m_colors.data(), b3 / kColorOptionSize);
    } else {
        m_adjust.fill(0);
        m_colors.clear();
    }
    size = static_cast<uint32_t>(kBodySize + b1 + b2 + kColorEntriesBlockSize + kAdjustBlockSize + b3);
    length = static_cast<uint32_t>(in.Position());
    return 1;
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
    m_spotNames.clear();
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line))
        return 0;
    long wanted = 0;
    try {
        wanted = std::stol(line);
    } catch (...) {
        wanted = 0;
    }
    wanted = std::min<long>(wanted, kMaxTable);
    for (long i = 0; i < wanted && std::getline(in, line); ++i) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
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
    return i >= 0 && i < GetColorCount() ? m_colors.data() + static_cast<size_t>(i) * kColorOptionSize : nullptr;
}

uint8_t* ACMPrinterRec::ColorRecord(int32_t i)
{
    return i >= 0 && i < GetColorCount() ? m_colors.data() + static_cast<size_t>(i) * kColorOptionSize : nullptr;
}

void ACMPrinterRec::AddColorRecord(const uint8_t* record)
{
    const size_t off = m_colors.size();
    m_colors.resize(off + kColorOptionSize);
    if (record)
        vxCopyBytes(m_colors.data() + off, record, kColorOptionSize);
}
