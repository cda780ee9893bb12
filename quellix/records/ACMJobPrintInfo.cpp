#include "ACMJobPrintInfo.h"

#include "ACMPrinterRec.h"

#include <iterator>

using namespace ACMRecordLayouts;

namespace {
const AMsgField kHeadSwap[] = {{0, 4}, {324, 8}, {332, 8}, {340, 4, 6}, {364, 4}, {368, 4}};
const ACMLayout kJobPrintInfoLayout = {"ACMJobPrintInfo", kHeadSwap, std::size(kHeadSwap)};
} // namespace

ACMJobPrintInfo::ACMJobPrintInfo() : ACMFixedMsg(kJobPrintInfoLayout)
{
    SetI32(0, 2);
    SetPrintValue1(-1.0);
    SetPrintValue2(-1.0);
    const int32_t fresh[6] = {0, 0, -1, 0, -1, -1};
    for (int i = 0; i < 6; ++i)
        SetPrintWord(i, fresh[i]);
    SetMarker(1);
    SetLabelFlags(-1);
    FreshJobOutputBlock(OutputBlock());
    size = 0;
}

ACMJobPrintInfo::~ACMJobPrintInfo() = default;

ACMJobPrintInfo& ACMJobPrintInfo::operator=(const ACMPrinterRec& printer)
{
    std::memcpy(DriverOptions(), printer.DriverOptions(), 256);
    SetMarker(printer.GetMarker());
    SetLabelFlags(printer.GetLabelFlags());
    std::memcpy(body_.data() + 372, printer.Body() + 944, 256);
    std::memcpy(OutputBlock(), printer.OutputBlock(), kOutputBlockSize);
    if (printer.GetVersion() > 2) {
        colors_.clear();
        for (int32_t i = 0; i < printer.GetColorCount(); ++i)
            AddColorRecord(printer.ColorRecord(i));
    }
    return *this;
}

uint32_t ACMJobPrintInfo::Size()
{
    SetI32(3796, GetColorCount());
    size = static_cast<uint32_t>(kBodySize + colors_.size());
    return size;
}

int ACMJobPrintInfo::Get(char* buffer, uint32_t& length)
{
    const uint32_t n = Size();
    if (!buffer || length < n) {
        ReportGetFailure("ACMJobPrintInfo");
        return 0;
    }
    std::memcpy(buffer, body_.data(), kBodySize);
    if (!colors_.empty())
        std::memcpy(buffer + kBodySize, colors_.data(), colors_.size());
    length = n;
    return 1;
}

int ACMJobPrintInfo::Save(const char* buffer, uint32_t& length, int swap)
{
    if (!buffer)
        return 0;
    AMsgReader in(buffer, length);
    const uint8_t* head = in.Take(kHeadSize);
    if (!head)
        return 0;
    std::array<uint8_t, kBodySize> h{};
    std::memcpy(h.data(), head, kHeadSize);
    if (swap) {
        vxSwapFields(h.data(), kHeadSwap);
        vxSwapFields(h.data() + kOutputBlock, kOutputBlockSwap, kOutputBlockSwapCount);
    }
    std::vector<uint8_t> colors;
    if (vxGetField<int32_t>(h.data(), 0) > 1) {
        const uint8_t* a = in.Take(kAdjustBlockSize);
        if (!a)
            return 0;
        std::memcpy(h.data() + kHeadSize, a, kAdjustBlockSize);
        if (swap)
            vxSwapFields(h.data() + kHeadSize, kAdjustBlockSwap, kAdjustBlockSwapCount);
        const int32_t n = vxGetField<int32_t>(h.data(), kHeadSize + kColorCount);
        if (!vxCountFits(n, kColorOptionSize, in.Remaining()))
            return 0;
        const size_t bytes = static_cast<size_t>(n) * kColorOptionSize;
        const uint8_t* c = in.Take(bytes);
        colors.assign(c, c + bytes);
        if (swap)
            for (size_t off = 0; off < bytes; off += kColorOptionSize)
                vxSwapFields(colors.data() + off, kColorOptionSwap, kColorOptionSwapCount);
    }
    body_ = h;
    colors_ = std::move(colors);
    size = static_cast<uint32_t>(kBodySize + colors_.size());
    length = static_cast<uint32_t>(in.Position());
    return 1;
}

const uint8_t* ACMJobPrintInfo::ColorRecord(int32_t i) const
{
    return i >= 0 && i < GetColorCount() ? colors_.data() + static_cast<size_t>(i) * kColorOptionSize : nullptr;
}

void ACMJobPrintInfo::AddColorRecord(const uint8_t* record)
{
    const size_t off = colors_.size();
    colors_.resize(off + kColorOptionSize);
    if (record)
        std::memcpy(colors_.data() + off, record, kColorOptionSize);
}
