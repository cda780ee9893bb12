// Decodes arbitrary bytes as a device definition. A refused text must leave the record and the
// size list untouched; an accepted one must keep every text and list within the decoder's limits.
#include "production/AZolvexApp.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace
{

// Calls abort directly, so the checks stay active in builds where NDEBUG disables assert.
void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Checks both the number of entries and the byte length of each one, since either could grow with
// the input.
void checkTexts(const AStringArray& list, int limit)
{
    check(list.GetSize() <= limit);
    for (const AString& text : list.items())
        check(text.GetLength() <= AZolvexApp::kMaxTextBytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ACSMRec record;
    AStringArray sizes;
    // A known entry makes a change visible: a refused decode that cleared the list or appended to
    // it would fail the size and text comparison below.
    sizes.Add("untouched");
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const int16_t result = AZolvexApp::DecodeText(text, record, sizes);
    if (result != AZolvexApp::kOk) {
        check(result == AZolvexApp::kDamaged);
        check(!AZolvexApp::LastError().empty());
        check(sizes.GetSize() == 1 && sizes[0] == "untouched");
        // Nothing sets the record before DecodeText, so these numbers and the list sizes on the
        // next line are what a new ACSMRec holds. If its constructor changes, they must change
        // too.
        check(record.driverFileName.IsEmpty() && record.cutterValue7 == 198 && !record.engraverEntries);
        check(record.list2.GetSize() == 24 && record.list3.GetSize() == 10);
        return 0;
    }
    check(record.details != nullptr);
    check(record.driverFileName.GetLength() <= AZolvexApp::kMaxTextBytes);
    checkTexts(record.optionList1, AZolvexApp::kMaxOptions);
    checkTexts(record.optionList2, AZolvexApp::kMaxOptions);
    checkTexts(record.optionList3, AZolvexApp::kMaxOptions);
    checkTexts(record.deviceStrings, AZolvexApp::kMaxStrings);
    checkTexts(sizes, AZolvexApp::kMaxSizes);
    // The limits are one hour in seconds and one day in minutes, both ends included.
    check(record.timeoutSeconds >= 0 && record.timeoutSeconds <= 3600);
    check(record.periodMinutes >= 0 && record.periodMinutes <= 1440);
    // NaN fails v == v, and an infinity fails one of the two bounds.
    for (double v : {record.cutterValue1, record.mediaValue1, record.mediaValue2, record.extraValue4})
        check(v == v && v <= AZolvexApp::kMaxValue && v >= -AZolvexApp::kMaxValue);
    return 0;
}
