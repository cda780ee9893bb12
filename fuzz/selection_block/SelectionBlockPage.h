// The page that the selection block fuzz target loads before the block: one layer of three closed
// paths named "a", "b" and "c", stored as a whole object. The target and the test that writes its
// seeds make it the same way, so that the object references in a seed name these paths.
#pragma once

#include "tavion/figures/APath.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/ALayer.h"
#include "vxutil/AArchive.h"
#include "vxutil/AMemFile.h"

#include <cstdint>
#include <vector>

namespace vxfuzz
{
inline ADatabase* makeSelectionPage()
{
    auto* page = new ADatabase();
    auto* layer = new ALayer();
    page->insertChild(layer, nullptr, 0);
    const char* names[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) {
        auto* p = new APath(AFPoint(2.0 * i, 0));
        p->appendLine({2.0 * i + 1, 0});
        p->appendLine({2.0 * i + 1, 1});
        p->appendLine({2.0 * i, 1});
        p->appendLine({2.0 * i, 0});
        p->setName(AString(names[i]));
        layer->insertChild(p, nullptr, 0);
    }
    return page;
}

// The stored page: the bytes every input of the target follows.
inline std::vector<uint8_t> storedSelectionPage(ADatabase* page)
{
    AMemFile file;
    {
        AArchive out(&file, AArchive::store);
        out.vextoWriteObject(page);
        out.Flush();
    }
    return file.Detach();
}
} // namespace vxfuzz
