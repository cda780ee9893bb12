// Fuzz target of the native document load: arbitrary bytes opened as a compound file and read into
// a new document. A load either succeeds or fails with an exception; the document is then closed.
#include "storage/CompoundFile.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/model/AReferTableSet.h"
#include "vxutil/AArchive.h"
#include "vxutil/AComPtr.h"
#include "vxutil/AStringArray.h"

#include <cstdint>
#include <exception>

namespace
{

// The shared item classes every document keeps tables of.
void registerTables()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    AStringArray names;
    for (const char* name : {"AColorItem", "ALayerItem", "APenItem", "ASolidBrushItem"})
        names.Add(AString(name));
    AReferTableSet::setReferTypes(names);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    registerTables();
    ILockBytes* lockBytes = nullptr;
    if (FAILED(CreateILockBytesOnMemory(data, size, &lockBytes)))
        return 0;
    IStorage* root = nullptr;
    if (SUCCEEDED(StgOpenStorageOnILockBytes(lockBytes, nullptr, STGM_READ, nullptr, 0, &root))) {
        AOSDocument document;
        try {
            AArchive ar(AArchive::load);
            document.vextoLoad(ar, root, nullptr);
        } catch (const std::exception&) {
            // a refused file: the document stays empty
        }
        root->Release();
    }
    lockBytes->Release();
    return 0;
}
