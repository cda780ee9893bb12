#include "tavion/model/ATransaction.h"

#include "tavion/model/ABroadcastProtocol.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/AObject.h"
#include "tavion/model/AShellServices.h"
#include "tavion/model/AUndoRedoManager.h"
#include "tavion/model/AUndoRedoOp.h"
#include "vxutil/AListNodePool.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <type_traits>
#include <vector>

VX_IMPLEMENT_CLASSNAME(ATransactionBase)
VX_IMPLEMENT_CLASSNAME(ATransaction)
VX_IMPLEMENT_CLASSNAME(AGroupTransaction)

namespace
{

// Report items live in the list node pool: an edit of a page of objects makes one per object
// with the list node that holds it, and both come from the same slabs, in order. An undo or redo
// of the edit reads neither: they come from the pool's stream apart from the position records and
// children's nodes those walks read.
static_assert(sizeof(REPORT_ITEM) <= vxlist::kNodeBytes && alignof(REPORT_ITEM) <= alignof(void*) &&
                  std::is_trivially_destructible_v<REPORT_ITEM>,
              "a report item fits a list node");

// The databases' own transactions (not the stored copies): their reports pin objects. Never
// destroyed: a document of static storage ends its transactions while the process exits, after
// a list of static storage made later would be gone.
std::vector<ATransaction*>& liveTransactions()
{
    static auto* list = new std::vector<ATransaction*>();
    return *list;
}

AObject* objectOf(const REPORT_ITEM* item)
{
    return static_cast<AObject*>(item->pointer);
}

// Whether an undo or redo acts on a report of this kind: it passes over insertions and removals.
bool isAction(uint32_t kind)
{
    return kind != RCF_INSERTED && kind != RCF_REMOVED;
}

// The oldest gathering a live transaction is in: a note on an object of an older gathering is of
// one that is over.
uint64_t s_oldestGathering = 0;

// A stamp of its own for each pass that marks the objects of a report list (never 0, which
// objects start with).
// Up to this many changed objects, getChangedObjects tells those that came or went by pointer.
constexpr size_t kFewChanged = 64;

uint32_t nextReportStamp()
{
    static uint32_t s_stamp = 0;
    if (++s_stamp == 0)
        ++s_stamp;
    return s_stamp;
}

} // namespace

// ---------------------------------------------------------------- items

REPORT_ITEM* ATransaction::getNewItem()
{
    return new (vxlist::takeNode(vxlist::Stream::apart)) REPORT_ITEM();
}

void ATransaction::releaseItem(REPORT_ITEM* item)
{
    if (!item)
        return;
    if (item->kind == RCF_OPERATION)
        delete static_cast<AUndoRedoOp*>(item->pointer);
    vxlist::giveNode(item);
}

void ATransaction::releaseExtraMemory()
{
    // The pool keeps the nodes of released items for its next nodes; there is nothing of our own.
}

// ---------------------------------------------------------------- construction

ATransaction::ATransaction(AUndoRedoManager* manager, ADatabase* database)
    : ATransactionBase(manager), m_database(database)
{
    m_pending.keepNodesApart();
    liveTransactions().push_back(this);
    newGathering();
}

ATransaction::ATransaction(ATransaction& source)
    : ATransactionBase(source.m_manager), m_database(source.m_database), m_damaged(source.m_damaged),
      m_flags(source.m_flags)
{
    m_name = source.m_name;
    // The reports change hands whole (a paste brings one per object).
    m_final.spliceTail(source.m_final);
    m_stored = true;
    if (source.m_collecting && source.m_actions.size() <= static_cast<size_t>(m_final.GetCount()) / 2) {
        m_actions = std::move(source.m_actions);
        m_actionsState = Actions::kept;
    }
    source.forgetActionItems();
    source.newGathering();
}

ATransaction::~ATransaction()
{
    auto& live = liveTransactions();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    updateOldestGathering();
    releaseList(m_pending);
    releaseList(m_staging);
    releaseList(m_final);
}

void ATransaction::setTransactionFlags(uint32_t bits, int on)
{
    if (on)
        m_flags |= bits;
    else
        m_flags &= ~bits;
}

// ---------------------------------------------------------------- pinning

void ATransaction::newGathering()
{
    static uint64_t s_gatherings = 0;
    m_gathering = ++s_gatherings;
    m_repeats = 0;
    m_databaseReports.clear();
    m_actions.clear();
    m_collecting = true;
    updateOldestGathering();
}

void ATransaction::updateOldestGathering()
{
    uint64_t oldest = UINT64_MAX;
    for (const ATransaction* t : liveTransactions())
        oldest = std::min(oldest, t->m_gathering);
    s_oldestGathering = oldest;
}

void ATransaction::releaseList(APtrList& list)
{
    // The items leave the list first: deleting an operation may destroy objects, whose
    // destructors look for reports about them.
    APtrList items;
    items.spliceTail(list);
    while (!items.IsEmpty())
        releaseItem(static_cast<REPORT_ITEM*>(items.RemoveHead()));
}

void ATransaction::removeReportsOf(AObject* object)
{
    stopCollecting();
    if (object == static_cast<AObject*>(m_database))
        m_databaseReports.clear();
    for (APtrList* list : {&m_pending, &m_staging, &m_final}) {
        for (POSITION pos = list->GetHeadPosition(); pos;) {
            POSITION here = pos;
            auto* item = static_cast<REPORT_ITEM*>(list->GetNext(pos));
            if (item->kind != RCF_OPERATION && item->pointer == object) {
                list->RemoveAt(here);
                releaseItem(item);
            }
        }
    }
}

void ATransaction::dropReportsOf(AObject* object, const ATransaction* transaction, uint64_t gathering)
{
    if (!object)
        return;
    for (ATransaction* t : liveTransactions())
        if (t == transaction && t->m_gathering == gathering)
            t->removeReportsOf(object);
}

void ATransaction::append(ReportChangeFlag kind, void* pointer)
{
    REPORT_ITEM* item = getNewItem();
    item->kind = kind;
    item->pointer = pointer;
    const POSITION at = m_pending.AddTail(item);
    if (m_collecting && isAction(kind)) {
        // Worth keeping apart only while few: given up when they come to half of the reports.
        constexpr size_t kSlack = 16;
        const size_t reports =
            static_cast<size_t>(m_pending.GetCount() + m_staging.GetCount() + m_final.GetCount());
        if (2 * m_actions.size() > reports + kSlack)
            stopCollecting();
        else
            m_actions.push_back(item);
    }
    if (kind == RCF_OPERATION || !pointer)
        return;
    auto* object = static_cast<AObject*>(pointer);
    const uint64_t previous = object->getReportedGathering();
    if (pointer == static_cast<AObject*>(m_database))
        m_databaseReports.push_back(at);
    if (object->noteReport(this, m_gathering, kind)) {
        ++m_repeats;
    } else if (previous != m_gathering && previous >= s_oldestGathering) {
        // The object's note was of a gathering that may still be open: that gathering no longer
        // knows which kinds it took about the object.
        for (ATransaction* t : liveTransactions())
            if (t != this && t->m_gathering == previous)
                ++t->m_repeats;
    }
}

void ATransaction::rollBack(const Mark& mark)
{
    while (!m_pending.IsEmpty() && m_pending.GetTailPosition() != mark.lastPending) {
        const POSITION at = m_pending.GetTailPosition();
        auto* item = static_cast<REPORT_ITEM*>(m_pending.RemoveTail());
        // Kept apart in arrival order: the newest ones are at the back.
        if (!m_actions.empty() && m_actions.back() == item)
            m_actions.pop_back();
        if (!m_databaseReports.empty() && m_databaseReports.back() == at)
            m_databaseReports.pop_back();
        APtrList one;
        one.AddTail(item);
        releaseList(one);
    }
    m_damaged = mark.damaged;
}

// ---------------------------------------------------------------- reports

int ATransaction::begin()
{
    releaseList(m_pending);
    releaseList(m_staging);
    releaseList(m_final);
    newGathering();
    m_finalCompressed = true;
    m_active = 1;
    m_damaged.empty();
    return 1;
}

void ATransaction::receiveReportItem(AObject* object, ReportChangeFlag kind)
{
    if (!m_active || !object || object == static_cast<AObject*>(m_database))
        return;
    append(kind, object);
}

void ATransaction::receiveReportItem(AUndoRedoOp* op)
{
    if (!op)
        return;
    if (!m_active) {
        delete op;
        return;
    }
    append(RCF_OPERATION, op);
}

void ATransaction::receiveReportItem(AObject* object, AUndoRedoOp* op, int resultChanged)
{
    if (!m_active || !object) {
        delete op;
        return;
    }
    if (dynamic_cast<ADatabase*>(object)) {
        if (object == static_cast<AObject*>(m_database) && op)
            append(RCF_OPERATION, op);
        else
            delete op;
        return;
    }
    AObList parents;
    object->getAllParents(parents, 1);
    for (POSITION pos = parents.GetTailPosition(); pos;)
        append(RCF_RESULT_BEFORE, parents.GetPrev(pos));
    if (resultChanged)
        append(RCF_RESULT_BEFORE, object);
    append(RCF_CHANGED, object);
    for (POSITION pos = parents.GetHeadPosition(); pos;)
        append(RCF_CHANGED, parents.GetNext(pos));
    if (op)
        append(RCF_OPERATION, op);
    if (resultChanged)
        append(RCF_RESULT_AFTER, object);
    for (POSITION pos = parents.GetHeadPosition(); pos;)
        append(RCF_RESULT_AFTER, parents.GetNext(pos));
}

void ATransaction::receiveReportItem(const AFRect* rect)
{
    if (!rect)
        return;
    if (m_damaged.isEmpty()) {
        m_damaged.combineRect(rect, AFRegion::RGN_COPY);
        return;
    }
    AFRect united = m_damaged.getRegionRect();
    united.unionRect(*rect);
    m_damaged.combineRect(&united, AFRegion::RGN_COPY);
}

void ATransaction::receiveReportItem(const AFRegion* region)
{
    if (!m_active || !region)
        return;
    if (m_damaged.isEmpty()) {
        m_damaged.combineRegion(region, AFRegion::RGN_COPY);
        return;
    }
    AFRect united = m_damaged.getRegionRect();
    united.unionRect(region->getRegionRect());
    m_damaged.combineRect(&united, AFRegion::RGN_COPY);
}

void ATransaction::receiveReportItemHelper(const AObList& objects, int headFirst, ReportChangeFlag kind)
{
    if (!m_active)
        return;
    if (headFirst) {
        for (POSITION pos = objects.GetHeadPosition(); pos;)
            receiveReportItem(dynamic_cast<AObject*>(objects.GetNext(pos)), kind);
    } else {
        for (POSITION pos = objects.GetTailPosition(); pos;)
            receiveReportItem(dynamic_cast<AObject*>(objects.GetPrev(pos)), kind);
    }
}

// ---------------------------------------------------------------- gathering

void ATransaction::compress(APtrList& list)
{
    const void* database = static_cast<AObject*>(m_database);
    auto drop = [&](POSITION at, REPORT_ITEM* item) {
        list.RemoveAt(at);
        APtrList one;
        one.AddTail(item);
        releaseList(one);
    };
    // Each pass marks the objects it meets under a stamp of its own.
    const uint32_t stamp = nextReportStamp();
    // The first "result before" report of each object stays.
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        POSITION here = pos;
        auto* item = static_cast<REPORT_ITEM*>(list.GetNext(pos));
        if (item->kind != RCF_RESULT_BEFORE)
            continue;
        if (item->pointer == database || !objectOf(item)->markReport(stamp, item->kind))
            drop(here, item);
    }
    // The last report of each object and kind stays. The objects a few reports ahead are asked for
    // while one is marked (a page's objects are seldom in the cache).
    POSITION ahead = list.GetTailPosition();
    for (int i = 0; i < AObject::kPrefetchAhead && ahead; ++i)
        AObject::prefetch(static_cast<REPORT_ITEM*>(list.GetPrev(ahead))->pointer);
    for (POSITION pos = list.GetTailPosition(); pos;) {
        if (ahead)
            AObject::prefetch(static_cast<REPORT_ITEM*>(list.GetPrev(ahead))->pointer);
        POSITION here = pos;
        auto* item = static_cast<REPORT_ITEM*>(list.GetPrev(pos));
        if (item->kind == RCF_RESULT_BEFORE || item->kind == RCF_OPERATION)
            continue;
        if (item->pointer == database || !objectOf(item)->markReport(stamp, item->kind))
            drop(here, item);
    }
}

int ATransaction::process()
{
    if (m_pending.IsEmpty())
        return m_final.IsEmpty() ? 0 : 1;
    const bool wasEmpty = m_final.IsEmpty();
    int rounds = 0;
    while (!m_pending.IsEmpty()) {
        // Reports arriving while these are compressed wait in the pending list for the next round.
        m_staging.spliceTail(m_pending);
        if (m_repeats) {
            stopCollecting();
            compress(m_staging);
        } else {
            // Every report is the only one of its kind about its object: compression would take
            // out just the reports about the database.
            if (m_collecting && !m_databaseReports.empty()) {
                std::vector<const REPORT_ITEM*> gone;
                for (POSITION at : m_databaseReports)
                    gone.push_back(static_cast<const REPORT_ITEM*>(m_staging.GetAt(at)));
                m_actions.erase(std::remove_if(m_actions.begin(), m_actions.end(),
                                               [&](const REPORT_ITEM* item) {
                                                   return std::find(gone.begin(), gone.end(), item) !=
                                                          gone.end();
                                               }),
                                m_actions.end());
            }
            for (POSITION at : m_databaseReports) {
                auto* item = static_cast<REPORT_ITEM*>(m_staging.GetAt(at));
                m_staging.RemoveAt(at);
                APtrList one;
                one.AddTail(item);
                releaseList(one);
            }
        }
        // Compression took them out too.
        m_databaseReports.clear();
        m_final.spliceTail(m_staging);
        ++rounds;
    }
    // One round over everything leaves nothing for a second compression to find.
    m_finalCompressed = wasEmpty && rounds == 1;
    return 1;
}

void ATransaction::get(const AGroupTransaction* group)
{
    process();
    if (!m_finalCompressed && m_repeats)
        compress(m_final);
    m_finalCompressed = true;
    if (m_final.IsEmpty() || !group)
        return;
    auto* copy = new ATransaction(*this);
    const_cast<AGroupTransaction*>(group)->addMember(copy);
}

const ATransactionBase* ATransaction::end(const char* name, const AGroupTransaction* group)
{
    m_active = 0;
    m_name = AString(name);
    if (!process()) {
        abort();
        return nullptr;
    }
    if (!m_finalCompressed && m_repeats)
        compress(m_final);
    m_finalCompressed = true;
    m_damaged.simplifyRegion();
    if (m_final.IsEmpty())
        return this;
    if (group) {
        auto* copy = new ATransaction(*this);
        const_cast<AGroupTransaction*>(group)->addMember(copy);
        return copy;
    }
    if (m_manager) {
        auto* copy = new ATransaction(*this);
        m_manager->addUndoRedoStep(copy);
        return copy;
    }
    releaseList(m_final);
    newGathering();
    return this;
}

void ATransaction::abort()
{
    stopCollecting();
    // Final, staging and pending items, in that order.
    APtrList all;
    all.spliceTail(m_final);
    all.spliceTail(m_staging);
    all.spliceTail(m_pending);
    // The recorded operations reverse the changes, newest first.
    for (POSITION pos = all.GetTailPosition(); pos;) {
        auto* item = static_cast<REPORT_ITEM*>(all.GetPrev(pos));
        if (item->kind == RCF_OPERATION && item->pointer)
            static_cast<AUndoRedoOp*>(item->pointer)->execute();
    }
    for (POSITION pos = all.GetHeadPosition(); pos;) {
        auto* item = static_cast<REPORT_ITEM*>(all.GetNext(pos));
        if (item->kind == RCF_RESULT_BEFORE && item->pointer)
            objectOf(item)->invalidateResult();
    }
    releaseList(all);
    newGathering();
    m_finalCompressed = true;
    m_active = 0;
}

// ---------------------------------------------------------------- stored steps

void ATransaction::forgetActionItems()
{
    m_actionsState = Actions::unknown;
    m_actions.clear();
    m_actions.shrink_to_fit();
}

void ATransaction::stopCollecting()
{
    m_collecting = false;
    m_actions.clear();
    m_actions.shrink_to_fit();
}

const std::vector<REPORT_ITEM*>* ATransaction::actionItems()
{
    if (!m_stored)
        return nullptr;
    if (m_actionsState == Actions::unknown) {
        // An insertion or deletion of a page of objects keeps one item per object that an undo or
        // redo passes over: the others are kept apart when they are at most half of the items.
        // They are counted first, so that a step of mostly actions (a move of a page of objects)
        // is walked without making and dropping a list of half its items.
        const size_t most = static_cast<size_t>(m_final.GetCount()) / 2;
        size_t actions = 0;
        for (POSITION pos = m_final.GetHeadPosition(); pos && actions <= most;)
            if (isAction(static_cast<const REPORT_ITEM*>(m_final.GetNext(pos))->kind))
                ++actions;
        if (actions > most) {
            m_actionsState = Actions::walk;
        } else {
            m_actionsState = Actions::kept;
            m_actions.reserve(actions);
            for (POSITION pos = m_final.GetHeadPosition(); pos;) {
                auto* item = static_cast<REPORT_ITEM*>(m_final.GetNext(pos));
                if (isAction(item->kind))
                    m_actions.push_back(item);
            }
        }
    }
    return m_actionsState == Actions::kept ? &m_actions : nullptr;
}

namespace
{
// What one item of a stored step does when the step is undone (forward false) or redone.
void actOn(REPORT_ITEM* item, bool forward)
{
    switch (item->kind) {
    case RCF_CHANGED:
        objectOf(item)->setObjectFlags(OF_BBOX_VALID, 0);
        break;
    case RCF_RESULT_BEFORE:
        if (!forward)
            objectOf(item)->invalidateResult();
        break;
    case RCF_RESULT_AFTER:
        if (forward)
            objectOf(item)->invalidateResult();
        break;
    case RCF_OPERATION:
        static_cast<AUndoRedoOp*>(item->pointer)->execute();
        break;
    default:
        break;
    }
}
} // namespace

void ATransaction::performUndo()
{
    m_forward = 0;
    if (const std::vector<REPORT_ITEM*>* actions = actionItems()) {
        for (auto it = actions->rbegin(); it != actions->rend(); ++it)
            actOn(*it, false);
    } else {
        for (POSITION pos = m_final.GetTailPosition(); pos;)
            actOn(static_cast<REPORT_ITEM*>(m_final.GetPrev(pos)), false);
    }
    if (m_database)
        static_cast<AObject*>(m_database)->setObjectFlags(OF_BBOX_VALID, 0);
}

void ATransaction::performRedo()
{
    m_forward = 1;
    if (const std::vector<REPORT_ITEM*>* actions = actionItems()) {
        for (REPORT_ITEM* item : *actions)
            actOn(item, true);
    } else {
        for (POSITION pos = m_final.GetHeadPosition(); pos;)
            actOn(static_cast<REPORT_ITEM*>(m_final.GetNext(pos)), true);
    }
    if (m_database)
        static_cast<AObject*>(m_database)->setObjectFlags(OF_BBOX_VALID, 0);
}

int ATransaction::getReportedObjects(AObList* out, ReportChangeFlag kind) const
{
    if (!out)
        return 0;
    out->RemoveAll();
    for (POSITION pos = m_final.GetHeadPosition(); pos;) {
        auto* item = static_cast<REPORT_ITEM*>(m_final.GetNext(pos));
        if (item->kind == kind && kind != RCF_OPERATION)
            out->AddTail(objectOf(item));
    }
    return out->IsEmpty() ? 0 : 1;
}

int ATransaction::getInsertedObjects(AObList* out) const
{
    return getReportedObjects(out, m_forward ? RCF_INSERTED : RCF_REMOVED);
}

int ATransaction::getDeletedObjects(AObList* out) const
{
    return getReportedObjects(out, m_forward ? RCF_REMOVED : RCF_INSERTED);
}

int ATransaction::getChangedObjects(AObList* out) const
{
    if (!out)
        return 0;
    out->RemoveAll();
    std::vector<AObject*> changed;
    for (POSITION pos = m_final.GetHeadPosition(); pos;) {
        auto* item = static_cast<REPORT_ITEM*>(m_final.GetNext(pos));
        if (item->kind == RCF_CHANGED)
            changed.push_back(objectOf(item));
    }
    if (changed.empty())
        return 0;
    if (changed.size() <= kFewChanged) {
        // Few changed objects (a paste changes its layer and brings a page of objects): the ones
        // that came or went are told by their pointers, without visiting every object of the page.
        std::vector<AObject*> sorted(changed);
        std::sort(sorted.begin(), sorted.end());
        std::vector<char> cameOrWent(sorted.size(), 0);
        auto slot = [&](AObject* object) {
            const auto at = std::lower_bound(sorted.begin(), sorted.end(), object);
            return at != sorted.end() && *at == object ? at - sorted.begin() : -1;
        };
        for (POSITION pos = m_final.GetHeadPosition(); pos;) {
            auto* item = static_cast<REPORT_ITEM*>(m_final.GetNext(pos));
            if (item->kind == RCF_REMOVED || item->kind == RCF_INSERTED)
                if (const auto at = slot(objectOf(item)); at >= 0)
                    cameOrWent[at] = 1;
        }
        for (AObject* object : changed)
            if (!cameOrWent[slot(object)])
                out->AddTail(object);
        return out->IsEmpty() ? 0 : 1;
    }
    // Objects that came or went are marked (no set of them is built: a paste brings a page).
    const uint32_t stamp = nextReportStamp();
    for (POSITION pos = m_final.GetHeadPosition(); pos;) {
        auto* item = static_cast<REPORT_ITEM*>(m_final.GetNext(pos));
        if (item->kind == RCF_REMOVED || item->kind == RCF_INSERTED)
            objectOf(item)->markReport(stamp, RCF_REMOVED);
    }
    for (POSITION pos = m_final.GetHeadPosition(); pos;) {
        auto* item = static_cast<REPORT_ITEM*>(m_final.GetNext(pos));
        if (item->kind == RCF_CHANGED && !objectOf(item)->hasReportMark(stamp, RCF_REMOVED))
            out->AddTail(objectOf(item));
    }
    return out->IsEmpty() ? 0 : 1;
}

void ATransaction::notifyChanges(AFRect* extraArea)
{
    AShellServices& shell = AShellServices::get();
    ADocView* view = shell.getActiveView();
    ADocument* doc = view ? shell.getDocument(view) : nullptr;
    if (!doc)
        return;
    const ADocumentBroadcast docBroadcast{shell, doc};
    AObList gone, added, changed;
    if (getDeletedObjects(&gone))
        broadcastObjects(&docBroadcast, kChannelObjectsRemoved, gone);
    if (getInsertedObjects(&added))
        broadcastObjects(&docBroadcast, kChannelObjectsInserted, added);
    if (getChangedObjects(&changed))
        broadcastObjects(&docBroadcast, kChannelObjectsChanged, changed);
    if (m_flags & TF_ANNOUNCE) {
        shell.broadcastMessage(kChannelItemManagers, kMsgRedraw, 0);
    }
    if ((m_flags & (TF_ANNOUNCE | TF_FULL_REDRAW)) == (TF_ANNOUNCE | TF_FULL_REDRAW)) {
        broadcastRedraw(&docBroadcast, nullptr);
        return;
    }
    AFRegion region;
    if (extraArea)
        region.combineRect(extraArea, AFRegion::RGN_OR);
    region.combineRegion(&m_damaged, AFRegion::RGN_OR);
    ATransactionRedraw record{view, m_database, &region};
    broadcastRedraw(&docBroadcast, &record);
}

// ---------------------------------------------------------------- group transactions

AGroupTransaction::AGroupTransaction(AUndoRedoManager* manager) : ATransactionBase(manager) {}

AGroupTransaction::AGroupTransaction(AGroupTransaction& source) : ATransactionBase(source.m_manager)
{
    m_name = source.m_name;
    while (!source.m_members.IsEmpty())
        m_members.AddTail(source.m_members.RemoveHead());
}

AGroupTransaction::~AGroupTransaction()
{
    while (!m_members.IsEmpty())
        delete m_members.RemoveHead();
}

int AGroupTransaction::begin()
{
    m_active = 1;
    return 1;
}

const ATransactionBase* AGroupTransaction::end(const char* name, const AGroupTransaction*)
{
    m_active = 0;
    m_name = AString(name);
    if (m_members.IsEmpty()) {
        abort();
        return nullptr;
    }
    if (!m_manager)
        return this;
    auto* copy = new AGroupTransaction(*this);
    m_manager->addUndoRedoStep(copy);
    return copy;
}

void AGroupTransaction::abort()
{
    m_active = 0;
}

void AGroupTransaction::performUndo()
{
    for (POSITION pos = m_members.GetTailPosition(); pos;)
        static_cast<ATransaction*>(m_members.GetPrev(pos))->performUndo();
}

void AGroupTransaction::performRedo()
{
    for (POSITION pos = m_members.GetHeadPosition(); pos;)
        static_cast<ATransaction*>(m_members.GetNext(pos))->performRedo();
}

void AGroupTransaction::notifyChanges(AFRect* extraArea)
{
    AShellServices& shell = AShellServices::get();
    ADocView* view = shell.getActiveView();
    ADocument* doc = view ? shell.getDocument(view) : nullptr;
    if (!doc)
        return;
    const ADocumentBroadcast docBroadcast{shell, doc};
    AObList gone, added, changed, part;
    bool announce = false;
    for (POSITION pos = m_members.GetHeadPosition(); pos;) {
        auto* member = static_cast<ATransaction*>(m_members.GetNext(pos));
        // Each member's list joins the step's whole (a paste's holds a page of objects).
        if (member->getDeletedObjects(&part))
            gone.spliceTail(part);
        if (member->getInsertedObjects(&part))
            added.spliceTail(part);
        if (member->getChangedObjects(&part))
            changed.spliceTail(part);
        if (member->getTransactionFlag(TF_ANNOUNCE))
            announce = true;
    }
    if (!gone.IsEmpty())
        broadcastObjects(&docBroadcast, kChannelObjectsRemoved, gone);
    if (!added.IsEmpty())
        broadcastObjects(&docBroadcast, kChannelObjectsInserted, added);
    if (!changed.IsEmpty())
        broadcastObjects(&docBroadcast, kChannelObjectsChanged, changed);
    if (announce) {
        shell.broadcastMessage(kChannelItemManagers, kMsgRedraw, 0);
    }
    // One region message per run of consecutive members of one database.
    POSITION pos = m_members.GetHeadPosition();
    while (pos) {
        auto* first = static_cast<ATransaction*>(m_members.GetAt(pos));
        ADatabase* database = first->getDatabase();
        AFRegion region;
        if (extraArea)
            region.combineRect(extraArea, AFRegion::RGN_OR);
        bool fullRedraw = false;
        while (pos) {
            auto* member = static_cast<ATransaction*>(m_members.GetAt(pos));
            if (member->getDatabase() != database)
                break;
            m_members.GetNext(pos);
            if (!member->getTransactionFlag(TF_ANNOUNCE))
                region.combineRegion(&member->getInvalidRegion(), AFRegion::RGN_OR);
            else if (member->getTransactionFlag(TF_FULL_REDRAW))
                fullRedraw = true;
        }
        if (fullRedraw) {
            broadcastRedraw(&docBroadcast, nullptr);
        } else {
            ATransactionRedraw record{view, database, &region};
            broadcastRedraw(&docBroadcast, &record);
        }
    }
}
