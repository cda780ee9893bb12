// Reads arbitrary bytes as a stored selection following a stored page of three paths. A selection
// that loads names only objects of the loaded page, each once, in both orders; a damaged one is
// empty. Nothing may crash or throw anything but the archive's own exceptions.
#include "selection_block/SelectionBlockPage.h"
#include "tavion/model/ASelection.h"
#include "vxutil/AException.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::vector<uint8_t> prefix = [] {
        std::unique_ptr<ADatabase> page(vxfuzz::makeSelectionPage());
        return vxfuzz::storedSelectionPage(page.get());
    }();
    std::vector<uint8_t> bytes = prefix;
    bytes.insert(bytes.end(), data, data + size);
    AMemFile in(bytes.data(), bytes.size());
    AArchive ar(&in, AArchive::load);
    std::unique_ptr<ADatabase> page;
    try {
        page.reset(ar.readObjectAs<ADatabase>());
    } catch (const AException&) {
        std::abort(); // the page itself is always sound
    }
    if (!page)
        std::abort();
    ASelection selection;
    try {
        selection.vextoSerialize(ar);
    } catch (const AException&) {
        // A block cut short or malformed at the archive's level.
    }
    std::set<AObject*> seen;
    for (long i = 1; i <= selection.getCount(); ++i) {
        AObject* object = selection.getSelectedChild(i);
        AObject* picked = selection.getSelectedChildByOrder(i);
        if (!object || !picked || object->getDatabase() != page.get() || !seen.insert(object).second)
            std::abort();
        if (!selection.isObjectSelected(picked))
            std::abort();
    }
    selection.resetSelection(0);
    return 0;
}
