/*
 * Keeps a list of shared items and holds one use count for each entry in it. The setters release
 * the old entries through resetList before they add and count the new ones, and copying and
 * loading both end in setRefItems, so the counts stay paired with the list.
 */
#include "tavion/model/AAttrib.h"

#include "tavion/model/AReferItem.h"
#include "vxutil/AArchive.h"
#include "vxutil/AObList.h"

VX_IMPLEMENT_PERSISTENT(AAttrib)

AAttrib::~AAttrib()
{
    resetList();
}

void AAttrib::resetList()
{
    if (!m_items)
        return;
    while (!m_items->IsEmpty()) {
        if (auto* item = dynamic_cast<AReferItem*>(m_items->RemoveHead()))
            item->decrRefCount();
    }
}

int AAttrib::setRefItem(AReferItem* item)
{
    resetList();
    if (!item) {
        m_items.reset();
        return 1;
    }
    if (!m_items)
        m_items = std::make_unique<AObList>(10);
    m_items->AddTail(item);
    item->incrRefCount();
    return 1;
}

int AAttrib::setRefItems(const AObList* items)
{
    // Without this test resetList would empty the very list about to be read.
    if (items == m_items.get() && items) {
        // Copying our own list onto itself changes nothing.
        return 1;
    }
    resetList();
    if (!items) {
        m_items.reset();
        return 1;
    }
    if (!m_items)
        m_items = std::make_unique<AObList>(10);
    // Entries that are not shared items are skipped. A duplicate counts twice: A, A raises A by 2,
    // and resetList lowers it by 2.
    for (POSITION pos = items->GetHeadPosition(); pos;) {
        if (auto* item = dynamic_cast<AReferItem*>(items->GetNext(pos))) {
            m_items->AddTail(item);
            item->incrRefCount();
        }
    }
    return 1;
}

AReferItem* AAttrib::getRefItem() const
{
    if (!m_items || m_items->IsEmpty())
        return nullptr;
    return dynamic_cast<AReferItem*>(m_items->GetHead());
}

// The items themselves are shared with the source, not duplicated; only their counts rise.
int AAttrib::deepCopy(const ARoot& src)
{
    if (!ARoot::deepCopy(src))
        return 0;
    const auto* other = dynamic_cast<const AAttrib*>(&src);
    if (!other)
        return 0;
    return setRefItems(other->m_items.get());
}

int AAttrib::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    int ok = ARoot::vextoSerialize(ar.Tag(0));
    if (ar.IsStoring()) {
        AObList empty;
        ar.Tag(1);
        // The list is serialized before ok is tested, so an earlier failure does not leave tag 1
        // without its content.
        ok = (m_items ? m_items->vextoSerialize(ar) : empty.vextoSerialize(ar)) && ok;
    } else if (ar.GetTag(1)) {
        // Loading into a local list keeps m_items unchanged if the check below throws.
        AObList loaded;
        ar.Tag(1);
        ok = loaded.vextoSerialize(ar) && ok;
        // Only shared items belong in a snapshot; anything else is malformed input.
        for (POSITION pos = loaded.GetHeadPosition(); pos;) {
            if (!dynamic_cast<AReferItem*>(loaded.GetNext(pos)))
                throw AArchiveException(AArchiveException::badClass, AString(),
                                        "attribute snapshot holds an object that is not a shared item");
        }
        setRefItems(&loaded);
    }
    ar.TagEnd();
    // An empty list becomes null again, so a snapshot stored without a list also loads without
    // one.
    if (m_items && m_items->IsEmpty())
        m_items.reset();
    return ok;
}
