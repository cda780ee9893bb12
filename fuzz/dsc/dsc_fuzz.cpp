// Feeds arbitrary bytes to the PostScript comment scanner. Beyond the sanitizers, it checks what
// every scan result must satisfy: pages lie in file order inside the section, and previews inside
// the file or the section. Any input must end in bounded time.
#include "tavion/figures/DSCInfo.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

size_t touch(const char* text)
{
    return text ? std::strlen(text) : 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!file)
        return 0;
    auto* info = static_cast<DSCInfo*>(std::calloc(1, sizeof(DSCInfo)));
    if (!info) {
        std::fclose(file);
        return 0;
    }
    DSCScanStream(info, file);
    std::fclose(file);

    size_t sum = touch(info->title) + touch(info->creator);
    check(uint64_t(info->psOffset) + info->psLength <= size);
    if (info->previewKind == DSC_PREVIEW_TIFF || info->previewKind == DSC_PREVIEW_WMF)
        check(uint64_t(info->previewOffset) + info->previewLength <= size);
    if (info->previewKind == DSC_PREVIEW_EPSI)
        check(uint64_t(info->previewOffset) + info->previewLength <= info->psLength);
    uint64_t lastEnd = 0;
    bool allPlates = info->pageList != nullptr;
    for (const DSCPage* page = info->pageList; page; page = page->next) {
        check(page->offset >= lastEnd);
        lastEnd = uint64_t(page->offset) + page->length;
        check(lastEnd <= info->psLength);
        sum += touch(page->label) + touch(page->plateColor);
        allPlates = allPlates && page->plateColor;
    }
    check(info->separated == (allPlates ? 1u : 0u));
    for (const DSCDriverParam* p = info->driverParams; p; p = p->next)
        sum += touch(p->text);
    for (const DSCCustomColor* c = info->customColors; c; c = c->next)
        sum += touch(c->name);
    for (const DSCPlateFile* f = info->plateFiles; f; f = f->next)
        sum += touch(f->plateName) + touch(f->fileName);
    DSCFreeInfo(info);
    return sum == SIZE_MAX ? 1 : 0;
}
