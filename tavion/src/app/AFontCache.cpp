/*
 * Holds glyph outlines and widths for a font, in pages of 256 codes made on demand. An item
 * creates its result on the first SetPrimitive and owns the objects put in it; welding feeds its
 * output back through the same call. The cache owns its items, and removal is a store of null.
 */
#include "tavion/app/AFontCache.h"

#include "tavion/figures/TOF_Convert.h"
#include "tavion/model/AEffect.h"
#include "tavion/model/AObject.h"
#include "tavion/model/AResult.h"
#include "tevral/TOF_ROOT.h"

VX_IMPLEMENT_CLASSNAME(AFontCacheItem)

AFontCacheItem::AFontCacheItem() = default;
// Defined here because deleting the result needs the full AResult type, which the header only
// forward-declares.
AFontCacheItem::~AFontCacheItem() = default;

// Needs an existing result, so both setters create one before calling it.
void AFontCacheItem::clearPrimitive()
{
    while (!m_primitive->IsEmpty())
        delete m_primitive->RemoveHead();
}

void AFontCacheItem::SetPrimitive(AObject* object)
{
    if (!m_primitive)
        m_primitive = std::make_unique<AResult>();
    clearPrimitive();
    if (object)
        m_primitive->AddTail(object);
    m_primitive->setBBoxValidFlag(0);
}

void AFontCacheItem::SetPrimitive(AObList& objects)
{
    if (!m_primitive)
        m_primitive = std::make_unique<AResult>();
    clearPrimitive();
    while (!objects.IsEmpty())
        m_primitive->AddTail(objects.RemoveHead());
    m_primitive->setBBoxValidFlag(0);
}

void AFontCacheItem::LegitimizePrimitive()
{
    if (!m_primitive || m_primitive->IsEmpty())
        return;
    // The flag is read now because SetPrimitive deletes the old objects at the end.
    auto* first = dynamic_cast<AObject*>(m_primitive->GetHead());
    const bool resultFlag = first && first->getObjectFlags(OF_RESULT_FLAG);
    TOF_CombineWeld weld;
    AObList shapes;
    if (TOF_Action(&weld, m_primitive.get(), &shapes, 1, 1) < 1 || shapes.IsEmpty())
        return;
    AObject* shape = nullptr;
    if (shapes.GetCount() == 1) {
        shape = static_cast<AObject*>(shapes.RemoveHead());
    } else {
        auto* compound = new AComposite();
        while (!shapes.IsEmpty())
            compound->insertChild(static_cast<AObject*>(shapes.RemoveHead()), nullptr, 0);
        shape = compound;
    }
    shape->setObjectFlags(OF_RESULT_FLAG, resultFlag ? 1 : 0);
    shape->setObjectFlags(OF_GLYPH, 1);
    SetPrimitive(shape);
}

AFontCache::AFontCache() = default;
AFontCache::~AFontCache() = default;

void AFontCache::SetAt(uint16_t code, AFontCacheItem* item)
{
    // Code 0x4E2D goes to page 0x4E, slot 0x2D.
    std::unique_ptr<Page>& page = m_pages[code >> 8];
    if (!page) {
        // Removing from a page never made must not allocate one.
        if (!item)
            return;
        page = std::make_unique<Page>();
    }
    std::unique_ptr<AFontCacheItem>& slot = (*page)[code & 0xFF];
    // Replacing an item takes one off and adds one, leaving the count unchanged.
    if (slot)
        --m_count;
    slot.reset(item);
    if (item)
        ++m_count;
}

void AFontCache::RemoveKey(uint16_t code)
{
    SetAt(code, nullptr);
}

void AFontCache::RemoveAll()
{
    for (auto& page : m_pages)
        page.reset();
    m_count = 0;
}
