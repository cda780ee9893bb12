/*
 * Carries a job's print settings as a head, an output block, an adjust block and a list of colour
 * records. Received bytes are measured first and committed only if accepted, with the byte order
 * reversed in place. Assigning a printer record overwrites just the settings the two share.
 */
#include "quellix/records/ACMJobPrintInfo.h"

#include "quellix/records/ACMPrinterRec.h"

#include <iterator>

using namespace ACMRecordLayouts;

namespace
{
const AMsgField kHeadSwap[] = {{0, 4}, {324, 8}, {332, 8}, {340, 4, 6}, {364, 4}, {368, 4}};
const ACMLayout kJobPrintInfoLayout = {"ACMJobPrintInfo", kHeadSwap, std::size(kHeadSwap)};
} // namespace

ACMJobPrintInfo::ACMJobPrintInfo() : ACMFixedMsg(kJobPrintInfoLayout)
{
    SetVersion(2);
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

// The version, print values and print words stay as they were; only the driver options, marker,
// label fields, output block and, depending on the version, colours are taken over.
ACMJobPrintInfo& ACMJobPrintInfo::operator=(const ACMPrinterRec& printer)
{
    vxCopyBytes(DriverOptions(), printer.DriverOptions(), 256);
    SetMarker(printer.GetMarker());
    SetLabelFlags(printer.GetLabelFlags());
    vxCopyBytes(m_body.data() + kLabelTextOffset, printer.Body() + ACMPrinterRec::kLabelTextOffset,
                kLabelTextSize);
    vxCopyBytes(OutputBlock(), printer.OutputBlock(), kOutputBlockSize);
    // A printer record of version 2 or lower leaves the present colours in place; a higher one
    // replaces them all, even with an empty list.
    if (printer.GetVersion() > 2) {
        m_colors.clear();
        for (int32_t i = 0; i < printer.GetColorCount(); ++i)
            AddColorRecord(printer.ColorRecord(i));
    }
    return *this;
}

int ACMJobPrintInfo::Get(char* buffer, uint32_t& length)
{
    const uint32_t n = Size();
    if (!buffer || length < n) {
        ReportGetFailure("ACMJobPrintInfo");
        return 0;
    }
    Write(buffer);
    length = n;
    return 1;
}

int ACMJobPrintInfo::Save(const char* buffer, uint32_t& length, int swap)
{
    uint32_t consumed = 0;
    if (!Measure(buffer, length, swap, consumed))
        return 0;
    Commit(buffer, consumed, swap);
    length = consumed;
    return 1;
}

// The adjust block must end exactly at the end of the body, since SwapReceived finds it at
// kHeadSize.
static_assert(ACMJobPrintInfo::kHeadSize + kAdjustBlockSize == ACMJobPrintInfo::kBodySize);

void ACMJobPrintInfo::SwapReceived(bool adjust)
{
    vxSwapFields(m_body.data(), kHeadSwap);
    vxSwapFields(m_body.data() + kOutputBlock, kOutputBlockSwap, kOutputBlockSwapCount);
    // Without the adjust part only the head and the output block are reversed; the adjust block
    // and colour records are left untouched.
    if (adjust) {
        vxSwapFields(m_body.data() + kHeadSize, kAdjustBlockSwap, kAdjustBlockSwapCount);
        for (size_t off = 0; off < m_colors.size(); off += kColorOptionSize)
            vxSwapFields(m_colors.data() + off, kColorOptionSwap, kColorOptionSwapCount);
    }
}

const uint8_t* ACMJobPrintInfo::ColorRecord(int32_t i) const
{
    return i >= 0 && i < GetColorCount() ? m_colors.data() + static_cast<size_t>(i) * kColorOptionSize
                                         : nullptr;
}

void ACMJobPrintInfo::AddColorRecord(const uint8_t* record)
{
    const size_t off = m_colors.size();
    m_colors.resize(off + kColorOptionSize);
    if (record)
        vxCopyBytes(m_colors.data() + off, record, kColorOptionSize);
}
