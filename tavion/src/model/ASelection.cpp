/*
 * Keeps the selected objects of a database in two vectors, one for drawing order and one for
 * picking order, with a hash index from an object to its place in the first. Picking adds the
 * candidates that are hit, sorting puts them into the order of the walk through the layers, and
 * queries, drawing and edits run over the outcome. A bulk pick may leave the index behind, so it
 * is reached through members(), which rebuilds it on demand. Edits may run between
 * beginTransaction and endTransaction, whose kind decides how a transform reaches the objects. The
 * selection does not own its members.
 */
#include "tavion/model/ASelection.h"

#include "gdi/ARect.h"
#include "tavion/model/ABroadcastProtocol.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ACachedCast.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/ADeviceServices.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/AEffect.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/ALayerItem.h"
#include "tavion/model/AObject.h"
#include "tavion/model/AParent.h"
#include "tavion/model/APen.h"
#include "tavion/model/APenItem.h"
#include "tavion/model/AResult.h"
#include "tavion/model/AShellServices.h"
#include "vxutil/AArchive.h"
#include "vxutil/AObList.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <optional>
#include <unordered_map>

VX_IMPLEMENT_CLASSNAME(ASelection)

namespace
{
bool isEmptyObject(AObject* object)
{
    if (auto* parent = dynamic_cast<AParent*>(object))
        return parent->getChildCount() == 0;
    AResult* result = object->getFinalResult(1);
    // Emptiness is read before releaseFinalResult, after which the result may no longer be there
    // to ask.
    const bool empty = !result || result->IsEmpty();
    object->releaseFinalResult();
    return empty;
}

bool layerHasBits(const AObject* object, unsigned bits)
{
    ALayer* layer = object->getLayer();
    ALayerItem* item = layer ? layer->getLayerItem() : nullptr;
    // An object without a layer item passes only a filter of 0, which asks for nothing. Otherwise
    // the wanted bits must be present together: for bits 6 a property word of 4 fails, since 4 & 6
    // is 4.
    if (!item)
        return bits == 0;
    return (item->getPropertyWord() & bits) == bits;
}
} // namespace

ASelection::ASelection(ADatabase* database) : m_database(database) {}

void ASelection::setDatabase(ADatabase* database)
{
    if (database == m_database)
        return;
    // The members belong to the former database, so they are dropped, without a notification.
    // Setting the same database again returns above and keeps them.
    m_database = database;
    resetSelection(0);
}

AObject* ASelection::getSelectedChild(long i) const
{
    // Positions count from 1, so with three members 1 to 3 are valid, and 0 or 4 gives null.
    return (i >= 1 && i <= getCount()) ? m_drawing[static_cast<size_t>(i - 1)] : nullptr;
}

AObject* ASelection::getSelectedChildByOrder(long i) const
{
    return (i >= 1 && i <= static_cast<long>(m_picked.size())) ? m_picked[static_cast<size_t>(i - 1)]
                                                               : nullptr;
}

// ---------------------------------------------------------------- the index of members

size_t ASelection::MemberIndex::home(const AObject* object) const
{
    // Objects lie at least 16 bytes apart; the multiplication spreads the other bits over the
    // whole word, whose top bits pick the slot.
    const uint64_t bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object) >> 4);
    // With 16 slots m_shift is 60 and the top 4 bits give a slot from 0 to 15. After clear has
    // given the table back the shift is 64, which C++ does not allow on a 64-bit value, so callers
    // make sure of a table first.
    return static_cast<size_t>((bits * 0x9E3779B97F4A7C15ull) >> m_shift);
}

// Linear probing: gives the slot that holds the object, or the free slot where it would go. The
// loop ends because reserve keeps at least half of the slots free, and the mask works because the
// table size is a power of two.
size_t ASelection::MemberIndex::slotOf(const AObject* object) const
{
    const size_t mask = m_slots.size() - 1;
    size_t i = home(object);
    while (m_slots[i].object && m_slots[i].object != object)
        i = (i + 1) & mask;
    return i;
}

// The returned pointer leads into the slot table. It is good until the next insert, set, erase or
// clear, which may move or empty slots.
const size_t* ASelection::MemberIndex::find(const AObject* object) const
{
    if (m_count == 0 || !object)
        return nullptr;
    const Slot& slot = m_slots[slotOf(object)];
    return slot.object ? &slot.position : nullptr;
}

size_t* ASelection::MemberIndex::find(const AObject* object)
{
    return const_cast<size_t*>(static_cast<const MemberIndex*>(this)->find(object));
}

bool ASelection::MemberIndex::insert(const AObject* object, size_t position)
{
    // Growing comes first: a rehash after the look-up would leave the slot reference pointing into
    // the discarded table.
    reserve(m_count + 1);
    Slot& slot = m_slots[slotOf(object)];
    // A member keeps the position it has; set is the method that overwrites one.
    if (slot.object)
        return false;
    slot.object = object;
    slot.position = position;
    ++m_count;
    return true;
}

void ASelection::MemberIndex::set(const AObject* object, size_t position)
{
    reserve(m_count + 1);
    Slot& slot = m_slots[slotOf(object)];
    if (!slot.object) {
        slot.object = object;
        ++m_count;
    }
    slot.position = position;
}

// No marker is left for a removed entry. The run behind it is closed up instead, so probes do not
// grow longer with the number of removals.
bool ASelection::MemberIndex::erase(const AObject* object)
{
    if (m_count == 0 || !object)
        return false;
    const size_t mask = m_slots.size() - 1;
    size_t hole = slotOf(object);
    if (!m_slots[hole].object)
        return false;
    // The members after the hole in its run move back into it when their own place is not
    // between the hole and where they are, so that every probe still meets them before a free
    // slot.
    for (size_t next = (hole + 1) & mask; m_slots[next].object; next = (next + 1) & mask) {
        const size_t want = home(m_slots[next].object);
        // With the hole at 3, an entry at 5 whose home is 4 stays, and one whose home is 2 moves
        // into 3. The second form serves a run that wraps: in 16 slots, with the hole at 15 and an
        // entry at 1, home 0 stays and home 14 moves.
        const bool stays = hole <= next ? (want > hole && want <= next) : (want > hole || want <= next);
        if (!stays) {
            m_slots[hole] = m_slots[next];
            hole = next;
        }
    }
    // The hole has travelled to the last slot that was vacated, and that one becomes free.
    m_slots[hole] = Slot{};
    --m_count;
    return true;
}

void ASelection::MemberIndex::clear()
{
    if (m_count == 0)
        return;
    m_count = 0;
    // A large table is given back rather than cleared slot by slot: the next selection is
    // mostly small.
    if (m_slots.size() > 4096) {
        // Swapping with an empty temporary releases the memory, which clear() on the vector would
        // keep as capacity. The shift is set to match a table without slots.
        std::vector<Slot>().swap(m_slots);
        m_shift = 64;
    } else
        std::fill(m_slots.begin(), m_slots.end(), Slot{});
}

void ASelection::MemberIndex::reserve(size_t n)
{
    // Keeps the table at most half full: 16 slots serve 8 members, and the ninth asks for 18 and
    // gets 32.
    if (2 * n <= m_slots.size())
        return;
    size_t slots = 16;
    while (slots < 2 * n)
        slots *= 2;
    rehash(slots);
}

void ASelection::MemberIndex::rehash(size_t slots)
{
    std::vector<Slot> old(slots);
    // The new, empty table and its shift must both be in place before the loop, since slotOf
    // probes m_slots with m_shift. For 32 slots the shift is 64 - 5 = 59. The slot count has to be
    // a power of two.
    old.swap(m_slots);
    m_shift = 64 - static_cast<unsigned>(__builtin_ctzll(slots));
    for (const Slot& slot : old)
        if (slot.object)
            m_slots[slotOf(slot.object)] = slot;
}

// ---------------------------------------------------------------- membership

void ASelection::notify()
{
    AShellServices::get().broadcastMessage(kChannelSelection, kMsgNotify, reinterpret_cast<long>(this));
}

ASelection::MemberIndex& ASelection::members() const
{
    // A bulk pick appends to m_drawing without indexing. The old entries are cleared first because
    // insert would leave a known object at its former position, and reserving once avoids
    // rehashing during the loop.
    if (m_indexStale) {
        m_index.clear();
        m_index.reserve(m_drawing.size());
        for (size_t i = 0; i < m_drawing.size(); ++i)
            m_index.insert(m_drawing[i], i);
        m_indexStale = false;
    }
    return m_index;
}

void ASelection::reindexFrom(size_t first)
{
    // Closes the gap after a removal: the members from first onwards have moved down one place. If
    // the index was stale, the first call of members() rebuilds it and the writes change nothing.
    for (size_t i = first; i < m_drawing.size(); ++i)
        members().set(m_drawing[i], i);
}

// Returns 1 when the object was added. Sorting also sends the notification, so a caller that
// passes 0 for sort has to do both itself when it has finished adding.
int ASelection::addSelection(AObject* object, int toggle, int sort)
{
    m_changed = 1;
    if (!object)
        return 0;
    // One look-up both tests and takes the place (the vectors grow geometrically).
    if (!members().insert(object, m_drawing.size())) {
        // A second pick of a member takes it out again when toggle is set. The result is 0 in that
        // case too, since nothing was added.
        if (toggle) {
            removeSelection(object);
            if (sort)
                sortSelection(1);
        }
        return 0;
    }
    // The object lands at the position just entered in the index, so the two agree as long as
    // nothing comes between the insert and this line.
    m_drawing.push_back(object);
    m_picked.push_back(object);
    if (sort)
        sortSelection(1);
    return 1;
}

int ASelection::addSelection(const AObList* objects, int toggle, int sort)
{
    int all = 1;
    // The objects are added unsorted and sorted once afterwards. An entry that is not an AObject
    // becomes null, is refused and turns the result to 0.
    if (objects)
        for (POSITION pos = objects->GetHeadPosition(); pos;)
            if (!addSelection(dynamic_cast<AObject*>(objects->GetNext(pos)), toggle, 0))
                all = 0;
    if (sort)
        sortSelection(1);
    return all;
}

int ASelection::removeSelection(const AObject* object)
{
    m_changed = 1;
    const size_t* found = object ? members().find(object) : nullptr;
    if (!found)
        return 0;
    // The position is copied because found points into a slot that the erase below clears or
    // refills.
    const size_t at = *found;
    members().erase(object);
    m_drawing.erase(m_drawing.begin() + static_cast<std::ptrdiff_t>(at));
    reindexFrom(at);
    // The search cannot fail: both vectors hold the same objects, and the index has just shown
    // that this one is a member.
    m_picked.erase(std::find(m_picked.begin(), m_picked.end(), object));
    if (m_drawing.empty())
        m_commonParent = nullptr;
    return 1;
}

int ASelection::removeSelection(const AObList* objects)
{
    int all = 1;
    if (objects)
        for (POSITION pos = objects->GetHeadPosition(); pos;)
            if (!removeSelection(dynamic_cast<const AObject*>(objects->GetNext(pos))))
                all = 0;
    return all;
}

void ASelection::resetSelection(int notifyIt)
{
    // A selection that is already empty sends no notification and leaves m_changed as it is.
    if (m_drawing.empty())
        return;
    m_drawing.clear();
    m_picked.clear();
    m_index.clear();
    m_indexStale = false;
    m_commonParent = nullptr;
    m_changed = 1;
    if (notifyIt)
        notify();
}

bool ASelection::isObjectSelected(const AObject* object, long limit) const
{
    const size_t* found = object ? members().find(object) : nullptr;
    if (!found)
        return false;
    // A limit within the count asks whether the object is among that many first members in drawing
    // order: limit 2 accepts positions 0 and 1. A limit outside the range is ignored.
    if (limit >= 1 && limit <= getCount())
        return *found < static_cast<size_t>(limit);
    return true;
}

// ---------------------------------------------------------------- picking

void ASelection::candidateLayers(AObList& out) const
{
    if (!m_database)
        return;
    AShellServices& shell = AShellServices::get();
    ADocView* view = shell.getActiveView();
    // When the active view shows this database, its own child list is taken as it stands;
    // otherwise mergeSortDatabase supplies the list. Picking and sorting both start from here, so
    // they follow the same order.
    if (!view || shell.getCurDatabase(view) != m_database) {
        m_database->mergeSortDatabase(&out);
        return;
    }
    for (POSITION pos = m_database->getChildrenList().GetHeadPosition(); pos;)
        out.AddTail(m_database->getChildrenList().GetNext(pos));
}

namespace
{
void candidatesOf(AParent* scope, AObList& out)
{
    for (POSITION pos = scope->getChildrenList().GetHeadPosition(); pos;)
        out.AddTail(scope->getChildrenList().GetNext(pos));
}

// The layer is handed back even when the answer is false. Callers use this to tell a layer that
// cannot be edited, which they skip, from an object that is no layer and may be picked itself.
bool editableLayer(AObject* object, ALayer*& layer)
{
    layer = dynamic_cast<ALayer*>(object);
    return layer && layer->IsLayerEditable();
}

bool shown(const AObject* object)
{
    return object->getObjectFlags(OF_HIDDEN) == 0;
}
} // namespace

long ASelection::selectObject(const AFRect& r, unsigned flags, int toggle, double tolerance, AParent* scope,
                              int sort)
{
    AObList candidates;
    scope ? candidatesOf(scope, candidates) : candidateLayers(candidates);
    // Remembers whether the pick began with an empty selection, the condition for adding children
    // below without a look-up.
    const size_t before = m_drawing.size();
    std::vector<const ALayer*> walked;
    for (POSITION pos = candidates.GetHeadPosition(); pos;) {
        auto* candidate = dynamic_cast<AObject*>(candidates.GetNext(pos));
        if (!candidate)
            continue;
        ALayer* layer = nullptr;
        if (editableLayer(candidate, layer)) {
            // Room for every child at once: a large selection grows its index without rehashing.
            const size_t room = m_drawing.size() + static_cast<size_t>(layer->getChildrenList().GetCount());
            if (room > m_drawing.capacity()) {
                m_drawing.reserve(room);
                m_picked.reserve(room);
            }
            // A selection that starts empty takes the children the layer owns as they come,
            // without a look-up each: no two of them are the same object (each has one owner, and
            // each layer is walked once), so none can be a member already. The index of members
            // is made when it is next needed.
            const bool asTheyCome =
                before == 0 && std::find(walked.begin(), walked.end(), layer) == walked.end();
            walked.push_back(layer);
            // A layer's children are of a few classes: whether a class is an object is
            // remembered per class instead of searched for every child.
            thread_local ACachedCast<ARoot, AObject, 4> asObject;
            thread_local ACachedCast<const AObject, const AEffect, 4> asEffect;
            for (POSITION c = layer->getChildrenList().GetHeadPosition(); c;) {
                auto* child = asObject(layer->getChildrenList().GetNext(c));
                if (!child || !shown(child))
                    continue;
                // A child listed here but owned elsewhere could be met again in another layer, so
                // it does not qualify for the short way and goes through addSelection.
                const bool owned = child->getParent() == layer;
                // A child the editable layer owns is locked only by its own flag, unless it is an
                // effect, which is locked too by any locked member of its own.
                const bool byFlag = owned && !asEffect(child);
                if (byFlag ? child->getObjectFlags(OF_LOCKED) != 0 : child->isLocked() != 0)
                    continue;
                if (!child->hitTest(r, flags, tolerance))
                    continue;
                if (owned && asTheyCome) {
                    // This does by hand what addSelection does, except for the index entry. The
                    // stale mark makes the next members() call, such as one from a later
                    // addSelection in this same pick, index these children first.
                    m_drawing.push_back(child);
                    m_picked.push_back(child);
                    m_indexStale = true;
                    m_changed = 1;
                } else
                    addSelection(child, toggle, 0);
            }
        } else if (!layer && shown(candidate) && !candidate->isLocked() &&
                   candidate->hitTest(r, flags, tolerance))
            addSelection(candidate, toggle, 0);
    }
    // A non-zero sort is passed on as the notify flag, so a sorted pick also tells the listeners.
    if (sort)
        sortSelection(sort);
    // The size of the whole selection, not the number of objects this pick added.
    return getCount();
}

long ASelection::selectObject(const AFPoint& p, unsigned flags, int toggle, double tolerance, AParent* scope,
                              int sort)
{
    AObList candidates;
    scope ? candidatesOf(scope, candidates) : candidateLayers(candidates);
    // The walk goes backwards because later objects are drawn over earlier ones: the topmost hit
    // is found first and ends the search, so a point pick adds or toggles one object at most.
    for (POSITION pos = candidates.GetTailPosition(); pos;) {
        auto* candidate = dynamic_cast<AObject*>(candidates.GetPrev(pos));
        if (!candidate)
            continue;
        ALayer* layer = nullptr;
        AObject* hit = nullptr;
        if (editableLayer(candidate, layer))
            hit = layer->getTopHitObject(p, flags | HT_CHILDREN, tolerance);
        else if (!layer && shown(candidate) && candidate->hitTest(p, flags, tolerance))
            hit = candidate;
        if (hit) {
            addSelection(hit, toggle, sort);
            break;
        }
    }
    return getCount();
}

long ASelection::selectObject(const AFRect& r, const AString& className, unsigned flags, int toggle,
                              double tolerance, AParent* scope, int sort)
{
    AObList candidates;
    scope ? candidatesOf(scope, candidates) : candidateLayers(candidates);
    for (POSITION pos = candidates.GetHeadPosition(); pos;) {
        auto* candidate = dynamic_cast<AObject*>(candidates.GetNext(pos));
        if (!candidate || !shown(candidate))
            continue;
        ALayer* layer = dynamic_cast<ALayer*>(candidate);
        // A layer passes by being editable alone, as its children are tested one by one further
        // down. Another object must be hit itself before its class or its contents are looked at.
        if (layer ? !layer->IsLayerEditable() : !candidate->hitTest(r, flags, tolerance))
            continue;
        // An object of the wanted class is taken whole and its contents are not searched. Other
        // parents are searched with sort 0, so the outermost call sorts once for the whole pick.
        if (candidate->getClassName() == className)
            addSelection(candidate, toggle, 0);
        else if (auto* parent = dynamic_cast<AParent*>(candidate))
            selectObject(r, className, flags, toggle, tolerance, parent, 0);
    }
    if (sort)
        sortSelection(sort);
    return getCount();
}

long ASelection::selectObject(const AFPoint& p, const AString& className, unsigned flags, int toggle,
                              double tolerance, AParent* scope, int sort)
{
    AObList candidates;
    scope ? candidatesOf(scope, candidates) : candidateLayers(candidates);
    // Goes from top to bottom as the other point pick does, and in a layer asks for the topmost
    // hit object of the given class.
    for (POSITION pos = candidates.GetTailPosition(); pos;) {
        auto* candidate = dynamic_cast<AObject*>(candidates.GetPrev(pos));
        if (!candidate)
            continue;
        ALayer* layer = nullptr;
        AObject* hit = nullptr;
        if (editableLayer(candidate, layer))
            hit = layer->getTopHitObject(p, className, flags | HT_CHILDREN, tolerance);
        else if (!layer && shown(candidate) && candidate->hitTest(p, flags, tolerance))
            hit = candidate;
        if (hit) {
            addSelection(hit, toggle, sort);
            break;
        }
    }
    return getCount();
}

// ---------------------------------------------------------------- sorting

void ASelection::swapInto(size_t position, AObject* object)
{
    // The object must be a member, since the look-up is used without a null test.
    size_t* found = members().find(object);
    const size_t from = *found;
    if (from == position)
        return;
    AObject* displaced = m_drawing[position];
    m_drawing[position] = object;
    m_drawing[from] = displaced;
    *found = position;
    // This follows the write through found, because set may grow the table and leave found
    // dangling. For A, B, C, moving C to 0 gives C, B, A, with A now indexed at 2.
    members().set(displaced, from);
}

void ASelection::sortSelection(int notifyIt)
{
    m_commonParent = nullptr;
    // A selection picked from one owner's children in their order (a pick by rectangle in one
    // layer) is sorted already. A walk of the owner's children that meets every member in order
    // shows that without reading the members themselves: the owner's children are the objects
    // whose parent it is.
    const auto sortedAmong = [this](const AParent* owner) {
        // Tests whether the members form a subsequence of the children. For children A, B, C, D
        // the members B, D are both met and give true; D, B stops after D, with one of two met,
        // and gives false.
        size_t next = 0;
        const AObList& children = owner->getChildrenList();
        for (POSITION pos = children.GetHeadPosition(); pos && next < m_drawing.size();)
            if (children.GetNext(pos) == m_drawing[next])
                ++next;
        return next == m_drawing.size();
    };
    if (!m_drawing.empty()) {
        AParent* first = m_drawing.front()->getParent();
        bool common = first != nullptr;
        // Success also proves that the members share this parent, because they were all met in its
        // child list. The loop over their parents is then not needed.
        if (common && sortedAmong(first)) {
            m_commonParent = first;
            if (notifyIt)
                notify();
            return;
        }
        for (AObject* object : m_drawing)
            if (object->getParent() != first) {
                common = false;
                break;
            }
        if (common) {
            m_commonParent = first;
            size_t next = 0;
            // Once the others are in place the last member is too. Children A, B, C with members
            // C, A, B: A swaps to the front giving A, C, B, then B swaps giving A, B, C, and the
            // walk ends at 2.
            const size_t settle = m_drawing.size() - 1;
            for (POSITION pos = first->getChildrenList().GetHeadPosition(); pos && next < settle;) {
                auto* child = static_cast<AObject*>(first->getChildrenList().GetNext(pos));
                // Most members are in place already (a selection made in drawing order): a child
                // that is the member expected next needs no look-up.
                if (child == m_drawing[next]) {
                    ++next;
                    continue;
                }
                if (!members().find(child))
                    continue;
                swapInto(next, child);
                ++next;
            }
        } else {
            // With several parents the order comes from a walk through the layers and down into
            // their contents.
            AObList layers;
            candidateLayers(layers);
            const long kept = sortSelectionWithCommonParent(&layers, 0, 0);
            // Objects found nowhere in the walk (not in this database) keep their places after
            // the sorted ones.
            (void)kept;
            // The walk can shorten the selection, since it drops members that lie inside another
            // member.
            m_commonParent = m_drawing.empty() ? nullptr : m_drawing.back()->getParent();
        }
    }
    if (notifyIt)
        notify();
}

// Places before start are settled, and members found in the walk are swapped to start one after
// another. Returns the next free place, so the calls for nested parents carry on from where the
// outer one stands.
long ASelection::sortSelectionWithCommonParent(const AObList* objects, long start, int dropFound)
{
    if (!objects)
        return start;
    for (POSITION pos = objects->GetHeadPosition(); pos && start < getCount();) {
        auto* object = dynamic_cast<AObject*>(objects->GetNext(pos));
        if (!object)
            continue;
        bool found = false;
        if (!dynamic_cast<ALayer*>(object)) {
            const size_t* at = members().find(object);
            // A member already in the settled part is left there, so an object met a second time
            // is not moved again.
            if (at && *at >= static_cast<size_t>(start)) {
                found = true;
                // This member lies inside a selected object, which already covers it. With a group
                // and its child both selected, the group is placed and the child leaves the
                // selection. The removal is at or behind start, so the settled part does not
                // shift.
                if (dropFound)
                    removeSelection(object);
                else
                    swapInto(static_cast<size_t>(start++), object);
            }
        }
        if (auto* parent = dynamic_cast<AParent*>(object)) {
            AObList children;
            candidatesOf(parent, children);
            // The drop flag is inherited, so members at deeper levels under a selected object are
            // removed as well.
            start = sortSelectionWithCommonParent(&children, start, (found || dropFound) ? 1 : 0);
        }
    }
    return start;
}

// ---------------------------------------------------------------- queries

int ASelection::getBoundingBox(AFRect* box) const
{
    AFRect all(0, 0, 0, 0);
    bool any = false;
    for (AObject* object : m_drawing) {
        AFRect b;
        if (!object->getBoundingBox(&b))
            continue;
        // The first box replaces the zero rectangle instead of joining it: uniting 10,10,20,20
        // with the start value would wrongly stretch the box to 0,0. If no member has a box, the
        // result is 0 and the rectangle stays zero.
        if (!any)
            all = b;
        else
            all = AFRect(std::min(all.left, b.left), std::min(all.top, b.top), std::max(all.right, b.right),
                         std::max(all.bottom, b.bottom));
        any = true;
    }
    if (box)
        *box = all;
    return any ? 1 : 0;
}

int ASelection::getFrameExtent(AFRect* box) const
{
    AFRect all(0, 0, 0, 0);
    bool any = false;
    for (AObject* object : m_drawing) {
        AFRect b;
        if (!object->getFrameExtent(&b))
            continue;
        all = any ? AFRect(std::min(all.left, b.left), std::min(all.top, b.top), std::max(all.right, b.right),
                           std::max(all.bottom, b.bottom))
                  : b;
        // Set after the first usable box, so members without a frame extent at the front do not
        // bring the zero rectangle into the union.
        any = true;
    }
    if (box)
        *box = all;
    return any ? 1 : 0;
}

int ASelection::hitTest(const AFPoint& p, unsigned flags, double tolerance) const
{
    for (AObject* object : m_drawing)
        if (object->hitTest(p, flags, tolerance))
            return 1;
    return 0;
}

int ASelection::hitTest(const AFRect& r, unsigned flags, double tolerance) const
{
    for (AObject* object : m_drawing)
        if (object->hitTest(r, flags, tolerance))
            return 1;
    return 0;
}

namespace
{

long leafCount(AObject* object)
{
    // An object that keeps its result is counted by what it generated, one level deep: a result
    // with one plain object and one parent of three children counts as 4.
    if (object->getObjectCaps(OC_KEEP_RESULT))
        if (AResult* result = object->getFinalResult(0)) {
            long n = 0;
            for (POSITION pos = result->GetHeadPosition(); pos;) {
                auto* child = dynamic_cast<AObject*>(result->GetNext(pos));
                auto* parent = dynamic_cast<AParent*>(child);
                n += parent ? static_cast<long>(parent->getChildrenList().GetCount()) : 1;
            }
            return n;
        }
    // Otherwise the count goes down through nested parents. A parent without children adds 0, and
    // an object that is not a parent adds 1.
    if (auto* parent = dynamic_cast<AParent*>(object)) {
        long n = 0;
        for (POSITION pos = parent->getChildrenList().GetHeadPosition(); pos;)
            n += leafCount(static_cast<AObject*>(parent->getChildrenList().GetNext(pos)));
        return n;
    }
    return 1;
}

bool holdsOleObject(const AObject* object)
{
    // The object itself is tested before its contents, and the search through nested parents ends
    // at the first match.
    if (object->getClassName() == "AOleObject")
        return true;
    if (const auto* parent = dynamic_cast<const AParent*>(object))
        for (POSITION pos = parent->getChildrenList().GetHeadPosition(); pos;)
            if (holdsOleObject(static_cast<const AObject*>(parent->getChildrenList().GetNext(pos))))
                return true;
    return false;
}

} // namespace

long ASelection::getFullObjectCnt() const
{
    long n = 0;
    for (AObject* object : m_drawing)
        n += leafCount(object);
    return n;
}

int ASelection::getNearestPoint(const AFPoint& p, double tolerance, AFPoint& out) const
{
    // Searches from the last drawn member backwards. The first one with a point within reach
    // decides, even if a member below has a nearer one. Without a match, out receives p itself and
    // the result is 0.
    for (auto it = m_drawing.rbegin(); it != m_drawing.rend(); ++it)
        if ((*it)->getNearestPoint(p, tolerance, out))
            return 1;
    out = p;
    return 0;
}

int ASelection::getNearestControlPoint(const AFPoint& p, double tolerance, AFPoint& out) const
{
    // Follows the rule of getNearestPoint: the topmost member that answers wins, and p is handed
    // back when none does.
    for (auto it = m_drawing.rbegin(); it != m_drawing.rend(); ++it)
        if ((*it)->getNearestControlPoint(p, tolerance, out))
            return 1;
    out = p;
    return 0;
}

int ASelection::getSelectedChildren(AObList* out) const
{
    if (!out)
        return 0;
    // Entries the caller's list already held are removed first, so it ends up with the members
    // alone, in drawing order.
    out->RemoveAll();
    for (AObject* object : m_drawing)
        out->AddTail(object);
    return m_drawing.empty() ? 0 : 1;
}

long ASelection::getUnlockedChildren(AObList* out, int nonEmptyOnly) const
{
    // The list is optional: with null the method just counts. The lock test comes before the
    // emptiness test, which may have to obtain an object's final result.
    if (out)
        out->RemoveAll();
    long n = 0;
    for (AObject* object : m_drawing) {
        if (object->isLocked() || (nonEmptyOnly && isEmptyObject(object)))
            continue;
        ++n;
        if (out)
            out->AddTail(object);
    }
    return n;
}

long ASelection::getLockedChildren(AObList* out) const
{
    if (out)
        out->RemoveAll();
    long n = 0;
    for (AObject* object : m_drawing)
        if (object->isLocked()) {
            ++n;
            if (out)
                out->AddTail(object);
        }
    return n;
}

long ASelection::getSubset(unsigned caps, AObList* out) const
{
    if (out)
        out->RemoveAll();
    long n = 0;
    for (AObject* object : m_drawing)
        if (object->getObjectCaps(caps)) {
            ++n;
            if (out)
                out->AddTail(object);
        }
    return n;
}

long ASelection::getSubset(const AString& className, AObList* out) const
{
    if (out)
        out->RemoveAll();
    long n = 0;
    for (AObject* object : m_drawing)
        if (object->getClassName() == className) {
            ++n;
            if (out)
                out->AddTail(object);
        }
    return n;
}

AObject* ASelection::findFirst(unsigned caps) const
{
    if (caps == 0)
        return nullptr;
    // Isolates the lowest set bit, so a mask with several capabilities is searched for that one
    // alone: for 12, binary 1100, this gives 4.
    const unsigned lowest = caps & (~caps + 1u);
    for (AObject* object : m_drawing)
        if (object->getObjectCaps(lowest))
            return object;
    return nullptr;
}

AObject* ASelection::findFirst(const AString& className) const
{
    for (AObject* object : m_drawing)
        if (object->getClassName() == className)
            return object;
    return nullptr;
}

int ASelection::isHomogeneous() const
{
    // An empty selection is not homogeneous, while a single member is.
    if (m_drawing.empty())
        return 0;
    for (AObject* object : m_drawing)
        if (object->getClassName() != m_drawing.front()->getClassName())
            return 0;
    return 1;
}

int ASelection::hasAny(unsigned caps, int unlockedOnly) const
{
    for (AObject* object : m_drawing)
        if ((!unlockedOnly || !object->isLocked()) && object->getObjectCaps(caps))
            return 1;
    return 0;
}

int ASelection::hasAny(const AString& className, int unlockedOnly) const
{
    for (AObject* object : m_drawing)
        if ((!unlockedOnly || !object->isLocked()) && object->getClassName() == className)
            return 1;
    return 0;
}

int ASelection::hasOnly(unsigned caps, int unlockedOnly) const
{
    if (m_drawing.empty())
        return 0;
    for (AObject* object : m_drawing) {
        // Locked members are passed over when unlockedOnly is set, so a selection made up of
        // locked members gives 1. An empty selection gives 0.
        if (unlockedOnly && object->isLocked())
            continue;
        if (!object->getObjectCaps(caps))
            return 0;
    }
    return 1;
}

int ASelection::hasOnly(const AString& className, int unlockedOnly) const
{
    if (m_drawing.empty())
        return 0;
    for (AObject* object : m_drawing) {
        if (unlockedOnly && object->isLocked())
            continue;
        if (object->getClassName() != className)
            return 0;
    }
    return 1;
}

int ASelection::isAnyLockedObj() const
{
    return getLockedChildren(nullptr) > 0 ? 1 : 0;
}

int ASelection::isAnyUnlockedObj(int nonEmptyOnly) const
{
    for (AObject* object : m_drawing)
        if (!object->isLocked() && (!nonEmptyOnly || !isEmptyObject(object)))
            return 1;
    return 0;
}

int ASelection::isAnyObscuredObj() const
{
    for (AObject* object : m_drawing)
        if (object->isObscuredChild())
            return 1;
    return 0;
}

int ASelection::isAnyOleObjSelected() const
{
    for (AObject* object : m_drawing)
        if (holdsOleObject(object))
            return 1;
    return 0;
}

int ASelection::getObjectFlags(uint32_t flags, int all) const
{
    for (AObject* object : m_drawing) {
        // The requested bits must be set together on one object; a part of them does not count.
        const bool has = (object->getObjectFlags(flags) & flags) == flags;
        if (all && !has)
            return 0;
        if (!all && has)
            return 1;
    }
    // Reached when no member decided the question. An empty selection therefore gives 1 when all
    // is asked for and 0 otherwise.
    return all ? 1 : 0;
}

void ASelection::getPenAttr(ALogPen& out) const
{
    if (m_drawing.empty()) {
        // With no member the values that mean "differing" below are filled in: DBL_MAX, FLT_MAX,
        // -1 and a null colour.
        out = ALogPen();
        out.mask = 0xFFFF;
        out.width = DBL_MAX;
        out.miterLimit = FLT_MAX;
        out.style = out.cap = out.join = -1;
        out.colorItem = nullptr;
        out.scaleWithObject = 1;
        return;
    }
    m_drawing.front()->getPenAttr(out);
    // Compares each further member with the running outcome, so a difference is kept once found.
    // Widths 1, 2, 1 become DBL_MAX at the second member, and the third, unequal to DBL_MAX,
    // leaves it there.
    for (size_t i = 1; i < m_drawing.size(); ++i) {
        ALogPen other;
        m_drawing[i]->getPenAttr(other);
        if (other.width != out.width)
            out.width = DBL_MAX;
        if (other.miterLimit != out.miterLimit)
            out.miterLimit = FLT_MAX;
        if (other.style != out.style)
            out.style = -1;
        if (other.cap != out.cap)
            out.cap = -1;
        if (other.join != out.join)
            out.join = -1;
        // Colours are compared by equal rather than by pointer, so two items with equal content
        // match. A null on either side makes the outcome null and it stays so.
        if (!out.colorItem || !other.colorItem || !out.colorItem->equal(*other.colorItem))
            out.colorItem = nullptr;
    }
}

void ASelection::getAllReferItems(AObList& out, unsigned layerBits, uint16_t kinds) const
{
    for (AObject* object : m_drawing)
        if (layerHasBits(object, layerBits))
            object->getAllReferItems(out, kinds);
}

void ASelection::getAllObjectsWithReferItems(AObList& out, const AObList& items, unsigned layerBits,
                                             uint16_t kinds) const
{
    for (AObject* object : m_drawing)
        if (layerHasBits(object, layerBits))
            object->getAllObjectsWithReferItems(out, items, kinds);
}

void ASelection::getAllObjects(AObList& out, unsigned layerBits) const
{
    for (AObject* object : m_drawing)
        if (layerHasBits(object, layerBits))
            out.AddTail(object);
}

// ---------------------------------------------------------------- drawing

namespace
{
// The objects that stand for the selection when it is drawn: each object's nearest owner that is
// not a path point, an owner equal to the one before taken once.
std::vector<AObject*> drawnObjects(const std::vector<AObject*>& selected)
{
    std::vector<AObject*> out;
    for (AObject* object : selected) {
        AObject* target = object;
        // Climbs from a path point to the object that draws it and stops at one without a parent,
        // even if that is still flagged as a point.
        while (target->getObjectFlags(OF_PATH_POINT) && target->getParent())
            target = target->getParent();
        // Merges neighbours only, which suffices when the selection is sorted and the points of
        // one path lie together. Two points of A followed by one of B give A, B.
        if (out.empty() || out.back() != target)
            out.push_back(target);
    }
    return out;
}

bool drawableFor(const AObject* object, int dest)
{
    ALayer* layer = object->getLayer();
    // An object outside a layer, or one that is the layer itself, is not held back by the layer's
    // drawing setting.
    return !layer || layer == object || layer->IsLayerDrawable(dest);
}

int workOf(const AObject* object)
{
    auto* parent = dynamic_cast<const AParent*>(object);
    return parent ? parent->getChildCount() : 1;
}
} // namespace

int ASelection::draw(ADevice* device, ADrawInfo* info, AAlgoProgressBar* progress)
{
    if (!device || !info)
        return 0;
    AFRect deviceArea;
    // Without an invalid area the whole device area is lent to the draw info. It is a local
    // variable, so the pointer has to be taken back before this method returns.
    const bool ownArea = info->getInvalidRect() == nullptr;
    if (ownArea) {
        deviceArea = ADeviceServices::get().deviceRect(device);
        info->setInvalidRect(&deviceArea);
    }
    const int dest = static_cast<int>(info->getDest());
    // In other modes the owners of selected points are drawn in their place. In point editing the
    // members themselves are drawn, and just for destination 0.
    if (info->getDrawMode() != ADrawInfo::kModePointEdit) {
        const std::vector<AObject*> objects = drawnObjects(m_drawing);
        // The total uses the same layer test as the drawing loop, so the share done can reach 100.
        long total = 0;
        if (progress)
            for (AObject* object : objects)
                if (drawableFor(object, dest))
                    total += workOf(object);
        long done = 0;
        AShellServices& shell = AShellServices::get();
        // Drawing changes no pen: each figure's check of its outline against its pen is answered
        // once per pair of pen and outline (unless a progress bar may let other work run).
        std::optional<APenItem::Frame> penFrame;
        if (!progress)
            penFrame.emplace();
        for (size_t i = 0; i < objects.size(); ++i) {
            AObject* object = objects[i];
            AObject::prefetchWalkAhead(objects, i, AObject::kPrefetchDraw);
            if (!drawableFor(object, dest))
                continue;
            object->draw(device, info);
            done += workOf(object);
            // For 3 of 8 units this reports 37. The test of total avoids a division by zero when
            // the objects are parents without children.
            if (progress && total > 0)
                shell.setAlgoProgress(progress, static_cast<short>(done * 100 / total));
        }
    } else if (dest == 0) {
        for (AObject* object : m_drawing)
            if (drawableFor(object, dest))
                object->draw(device, info);
    }
    if (ownArea)
        info->setInvalidRect(nullptr);
    return 1;
}

int ASelection::getDrawBox(AFRect* out, ADevice* device) const
{
    if (!out)
        return 0;
    *out = AFRect(0, 0, 0, 0);
    if (m_drawing.empty())
        return 0;
    AFRect box;
    bool first = true;
    const std::vector<AObject*> objects = drawnObjects(m_drawing);
    for (size_t i = 0; i < objects.size(); ++i) {
        AObject* object = objects[i];
        AObject::prefetchWalkAhead(objects, i, AObject::kPrefetchBox);
        AFRect b;
        object->getBoundingBox(&b);
        if (first)
            box = b;
        else
            box.unionRect(b);
        first = false;
    }
    if (device) {
        // The size of 4 device pixels in drawing units becomes the margin. At half a unit per
        // pixel that is 2 units on both axes; the absolute value covers a mapping that reverses
        // the horizontal axis.
        const AFRect four = ADeviceServices::get().pixelRectToDrawing(device, ARect(0, 0, 4, 4));
        const double grow = std::fabs(four.right - four.left);
        box.InflateRect(grow, grow);
    }
    *out = box;
    return 1;
}

// ---------------------------------------------------------------- edits

namespace
{
// The lock test of the objects of an edit, one after the other. An object is locked by its own
// flag or by a layer over it that cannot be edited (an effect also by a locked member: it keeps
// its own test). An object that is not a layer has its owner's layer, and the members of a
// selection mostly share one owner: the owner's layer is looked up once for a run of them
// (whether it is editable is still asked for each object).
class LockTest
{
  public:
    bool operator()(const AObject* object)
    {
        if (object->getObjectFlags(OF_LOCKED))
            return true;
        const AParent* owner = object->getParent();
        // Objects without an owner, layers and effects do not fit the short test by owner, so they
        // answer for themselves.
        if (!owner || m_asLayer(object) || m_asEffect(object))
            return object->isLocked() != 0;
        // The remembered layer holds only while the owner stays in it, which is why each edit
        // makes a LockTest of its own instead of keeping one.
        if (owner != m_owner) {
            m_owner = owner;
            m_layer = owner->getLayer();
        }
        return m_layer && !m_layer->IsLayerEditable();
    }

  private:
    ACachedCast<const AObject, const ALayer, 4> m_asLayer;
    ACachedCast<const AObject, const AEffect, 4> m_asEffect;
    const AParent* m_owner = nullptr;
    const ALayer* m_layer = nullptr;
};
} // namespace

template <class Edit> int ASelection::forEach(Edit&& edit, bool skipLocked)
{
    // A copy: an edit may change the selection (an owner's notification).
    const std::vector<AObject*> objects = m_drawing;
    LockTest locked;
    // The lock is tested just before the object's turn, so a change caused by an earlier object
    // counts. Return values of the edits are dropped here; callers that need them collect them in
    // a captured variable.
    for (AObject* object : objects)
        if (!skipLocked || !locked(object))
            edit(object);
    return 1;
}

int ASelection::onChangePen(APen* pen, const AFPoint* point)
{
    // False for skipLocked passes the change to locked members as well, unlike the transforms
    // further down.
    return forEach([&](AObject* o) { o->onChangePen(pen, point); }, false);
}

int ASelection::onChangePenIndirect(const ALogPen* logPen, const AFPoint* point)
{
    return forEach([&](AObject* o) { o->onChangePenIndirect(logPen, point); }, false);
}

int ASelection::onChangePenColor(AColorItem* color, const AFPoint* point)
{
    return forEach([&](AObject* o) { o->onChangePenColor(color, point); }, false);
}

int ASelection::onChangeBrush(const ABrush* brush, const AFPoint* point)
{
    if (!brush)
        return forEach([&](AObject* o) { o->onChangeBrush(nullptr, point); }, false);
    // One copy serves the whole selection and is adapted to each object in turn, which leaves the
    // caller's brush untouched. If it cannot be made, 0 is returned before an object has changed.
    std::unique_ptr<ABrush> copy(dynamic_cast<ABrush*>(brush->duplicate()));
    if (!copy)
        return 0;
    auto* given = dynamic_cast<const ASolidBrush*>(brush);
    return forEach(
        [&](AObject* o) {
            copy->ApplyBrush(o);
            // The shared copy still carries the wire-frame setting of the object before, so it is
            // set back to the given fill's value, then to the object's own if that has a solid
            // fill.
            auto* solidCopy = dynamic_cast<ASolidBrush*>(copy.get());
            if (solidCopy && given) {
                // Each object starts from the given fill's setting; a solid fill keeps its own.
                solidCopy->setShowWireFrameOnly(given->isShowWireFrameOnly());
                if (auto* current = dynamic_cast<ASolidBrush*>(o->getBrush()))
                    solidCopy->setShowWireFrameOnly(current->isShowWireFrameOnly());
            }
            o->onChangeBrush(copy.get(), point);
        },
        false);
}

int ASelection::onLock()
{
    return forEach([](AObject* o) { o->onLock(); }, false);
}

int ASelection::onUnlock()
{
    return forEach([](AObject* o) { o->onUnlock(); }, false);
}

template <class Transform, class Notify>
int ASelection::transformEach(Transform&& plain, Notify&& notifyOwner)
{
    // Zero tells the caller that nothing was done here and that it has to go through the objects'
    // own handlers instead.
    if (m_transactionKind != TK_MATRIX)
        return 0;
    // Owners are told only when every member carries OF_NOTIFY_PARENT, locked ones included. One
    // member without the flag switches the notifications off for the whole selection.
    bool allNotify = !m_drawing.empty();
    for (AObject* object : m_drawing)
        allNotify = allNotify && object->getObjectFlags(OF_NOTIFY_PARENT) != 0;
    // The loop runs over a copy, since an owner that is notified may change the selection.
    const std::vector<AObject*> objects = m_drawing;
    LockTest locked;
    for (size_t i = 0; i < objects.size(); ++i) {
        AObject* object = objects[i];
        AObject::prefetchWalkAhead(objects, i, AObject::kPrefetchMove);
        if (locked(object))
            continue;
        plain(object);
        object->setObjectFlags(OF_CHANGED, 1);
        if (AParent* owner = object->getParent(); owner && allNotify)
            notifyOwner(owner, object);
    }
    return 1;
}

int ASelection::onMove(double dx, double dy)
{
    // Within a matrix transaction this calls move directly and tells the owner separately. Outside
    // one, transformEach returns 0 and the object's onMove handler does the work. The other
    // transforms follow the same pattern.
    if (transformEach([&](AObject* o) { o->move(dx, dy); },
                      [&](AParent* p, AObject* o) { p->onNotifyChildMove(o, dx, dy); }))
        return 1;
    return forEach([&](AObject* o) { o->onMove(dx, dy); }, true);
}

int ASelection::onScale(const AFPoint& centre, double sx, double sy)
{
    if (transformEach([&](AObject* o) { o->scale(centre, sx, sy); },
                      [&](AParent* p, AObject* o) { p->onNotifyChildScale(o, centre, sx, sy); }))
        return 1;
    return forEach([&](AObject* o) { o->onScale(centre, sx, sy); }, true);
}

int ASelection::onRotate(const AFPoint& centre, double angle)
{
    if (transformEach([&](AObject* o) { o->rotate(centre, angle); },
                      [&](AParent* p, AObject* o) { p->onNotifyChildRotate(o, centre, angle); }))
        return 1;
    return forEach([&](AObject* o) { o->onRotate(centre, angle); }, true);
}

int ASelection::onShear(const AFPoint& centre, double amount, double angle)
{
    if (transformEach([&](AObject* o) { o->shear(centre, amount, angle); },
                      [&](AParent* p, AObject* o) { p->onNotifyChildShear(o, centre, amount, angle); }))
        return 1;
    return forEach([&](AObject* o) { o->onShear(centre, amount, angle); }, true);
}

int ASelection::onApplyMatrix(const AQuickMatrix& m)
{
    if (transformEach([&](AObject* o) { o->applyMatrix(m); },
                      [&](AParent* p, AObject* o) { p->onNotifyChildApplyMatrix(o, m); }))
        return 1;
    return forEach([&](AObject* o) { o->onApplyMatrix(m); }, true);
}

int ASelection::onSetContourCut(int on)
{
    return forEach([&](AObject* o) { o->onSetContourCut(on); }, true);
}

int ASelection::setObjectFlags(uint32_t flags, int on)
{
    int all = 1;
    // forEach itself reports 1 whatever happens, so a refusal is noted in the captured variable.
    // The remaining objects still get the flags.
    forEach(
        [&](AObject* o) {
            if (!o->setObjectFlags(flags, on))
                all = 0;
        },
        false);
    return all;
}

int ASelection::setVisible(int visible)
{
    return forEach(
        [&](AObject* o) {
            // A path point is not hidden on its own: the flag goes to the object that owns it.
            // Several points of one path set the same flag again, which changes nothing.
            AObject* target = o;
            while (target->getObjectFlags(OF_PATH_POINT) && target->getParent())
                target = target->getParent();
            target->setObjectFlags(OF_HIDDEN, visible ? 0 : 1);
        },
        false);
}

int ASelection::onDelete(int notifyIt)
{
    const std::vector<AObject*> objects = m_drawing;
    std::vector<AObject*> refused;
    for (AObject* object : objects) {
        // The owner is read while the object still exists; after onDeleteChild the object may be
        // gone.
        AParent* owner = object->getParent();
        // The object leaves the selection before it may be destroyed.
        removeSelection(object);
        // An object without an owner has nobody to delete it and counts as refused, as does one
        // whose owner declines.
        if (!owner || !owner->onDeleteChild(object, 1))
            refused.push_back(object);
    }
    // Clears whatever the owners' handlers may have selected meanwhile, then brings back the
    // refused objects in their earlier order. The notification follows once, at the end.
    resetSelection(0);
    for (AObject* object : refused)
        addSelection(object, 0, 0);
    m_changed = 1;
    if (notifyIt)
        notify();
    return refused.empty() ? 1 : 0;
}

int ASelection::onDuplicate(int reselect, int notifyIt)
{
    if (m_drawing.empty())
        return 0;
    std::vector<AObject*> copies;
    const std::vector<AObject*> objects = m_drawing;
    for (AObject* object : objects) {
        AParent* owner = object->getParent();
        auto* copy = dynamic_cast<AObject*>(object->duplicate());
        if (!copy)
            continue;
        // A copy that no owner accepts belongs to nobody and is deleted here. Once inserted, it is
        // the owner's.
        if (!owner || !owner->onInsertChild(copy, nullptr, 0, 1)) {
            delete copy;
            continue;
        }
        copies.push_back(copy);
    }
    if (reselect) {
        // The reset is silent and the copies are added unsorted, so sortSelection sends the one
        // notification for the exchange. If no copy was made, the selection ends up empty.
        resetSelection(0);
        for (AObject* copy : copies)
            addSelection(copy, 0, 0);
        sortSelection(notifyIt);
    }
    return 1;
}

int ASelection::beginTransaction(uint32_t kind)
{
    int all = 1;
    forEach(
        [&](AObject* o) {
            // Reports the area the object covers before it changes; endTransaction reports it
            // again afterwards, so that both the old and the new place are known.
            if (kind == TK_MATRIX)
                o->reportChange_DrawArea();
            if (!o->beginTransaction(kind, 0))
                all = 0;
        },
        true);
    // Set after the loop and even if an object refused. From here on the kind decides in
    // transformEach whether transforms are applied directly.
    m_transactionKind = kind;
    return all;
}

int ASelection::endTransaction()
{
    int all = 1;
    const uint32_t kind = m_transactionKind;
    forEach(
        [&](AObject* o) {
            if (!o->endTransaction())
                all = 0;
            // Comes after the object's own endTransaction, so the area reported is that of its
            // final shape.
            if (kind == TK_MATRIX)
                o->reportChange_DrawArea();
        },
        true);
    // With the kind back at 0, later transforms go through the objects' own handlers again.
    m_transactionKind = 0;
    return all;
}

void ASelection::abortTransaction()
{
    forEach([](AObject* o) { o->abortTransaction(); }, true);
    m_transactionKind = 0;
}

// ---------------------------------------------------------------- storage

namespace
{
void storeArray(AArchive& ar, const std::vector<AObject*>& objects)
{
    // The count goes first because loadArray uses it to know how many references to read.
    ar << static_cast<uint32_t>(objects.size());
    for (AObject* object : objects)
        ar.vextoWriteObject(object);
}

// Reads up to the stored number of references (each read is bounded by the field); a null
// entry stays null so the caller can reject it.
std::vector<AObject*> loadArray(AArchive& ar)
{
    uint32_t n = 0;
    ar >> n;
    std::vector<AObject*> objects;
    for (uint32_t i = 0; i < n; ++i)
        objects.push_back(ar.readObjectAs<AObject>());
    return objects;
}
} // namespace

int ASelection::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    if (ar.IsStoring()) {
        storeArray(ar.Tag(0), m_drawing);
        ar.Tag(1) << static_cast<uint32_t>(m_drawing.size());
        ar.Tag(2).vextoWriteObject(m_commonParent);
        storeArray(ar.Tag(3), m_picked);
        ar.TagEnd();
        return 1;
    }
    // Everything is read into local variables first, so the present members are replaced only
    // after the whole block has been taken in.
    std::vector<AObject*> drawing, picked;
    uint32_t count = 0;
    AParent* commonParent = nullptr;
    if (ar.GetTag(0))
        drawing = loadArray(ar.Tag(0));
    ar.Tag(1) >> count;
    if (ar.GetTag(2))
        commonParent = ar.Tag(2).readObjectAs<AParent>();
    const bool hasPickOrder = ar.GetTag(3) != 0;
    if (hasPickOrder)
        picked = loadArray(ar.Tag(3));
    ar.TagEnd();

    // Emptying the selection first means that data failing the checks below leaves it empty rather
    // than partly filled.
    resetSelection(0);
    m_changed = 1;
    // Only what holds together is taken: the counted objects all present, each once, each a member
    // of a database, the pick order the same objects.
    bool sound = count <= drawing.size();
    if (sound) {
        // The stored count has the last word: with a count of 2 and three references, the third is
        // dropped. A count above the number of references has already been rejected.
        drawing.resize(count);
        MemberIndex seen;
        // The tests run in this order because a null entry must be caught before its database is
        // asked for. The insert fails on a repeated object, which rejects the block.
        for (size_t i = 0; i < drawing.size() && sound; ++i)
            sound = drawing[i] && drawing[i]->getDatabase() && seen.insert(drawing[i], i);
        // The pick order keeps the counted objects it names, once each; one that does not name
        // them all gives way to the drawing order.
        std::vector<AObject*> order;
        if (hasPickOrder) {
            std::unordered_map<const AObject*, int> once;
            for (AObject* object : picked)
                if (object && seen.find(object) && once.emplace(object, 1).second)
                    order.push_back(object);
        }
        // Comparing sizes is enough, as order holds distinct counted objects. For A, B, C and a
        // pick order of C, A, C, it has just C and A, so the drawing order is used.
        picked = order.size() == drawing.size() ? order : drawing;
        if (sound) {
            m_drawing = drawing;
            m_picked = picked;
            // The index built for the duplicate check already maps the objects to their positions,
            // so it is taken over instead of being built again.
            m_index = std::move(seen);
            m_indexStale = false;
            m_commonParent = commonParent;
        }
    }
    // The database comes from the first member outside a master layer. If the members all lie on
    // master layers there is none, and the selection is emptied below.
    ADatabase* database = nullptr;
    for (AObject* object : m_drawing)
        if (!layerHasBits(object, ALayerItem::LP_MASTER)) {
            database = object->getDatabase();
            break;
        }
    if (database) {
        // Assigned directly because setDatabase would empty the selection that was just loaded.
        // The sort that follows is silent and works out the common parent anew, replacing the
        // stored one.
        m_database = database;
        sortSelection(0);
    } else
        resetSelection(0);
    m_changed = 1;
    return 1;
}

AObject* ASelection::rasterize(double resolution, unsigned flags)
{
    AFRect box;
    // The bounding box is filled in as part of this test and used in the call below. An empty
    // selection, members without a box or a missing active view give null.
    if (getCount() == 0 || !getBoundingBox(&box) || !AShellServices::get().getActiveView())
        return nullptr;
    return ADeviceServices::get().rasterize(nullptr, this, box, resolution, flags, 1);
}
