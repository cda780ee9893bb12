// Transactions gather everything that changes in one database between a begin and an end:
// which objects changed, were inserted or removed, whose results went stale, the undo operations
// that reverse each elementary change, and the area to redraw. Ending one turns what was gathered
// into one undo step for the document's history (or for an enclosing group transaction); the
// stored step later undoes and redoes itself and tells the views what to redraw.
#pragma once

#include "vxutil/AFRect.h"
#include "vxutil/AFRegion.h"
#include "vxutil/AObList.h"
#include "vxutil/APtrList.h"
#include "vxutil/ARoot.h"
#include "vxutil/AString.h"

#include <cstdint>
#include <vector>

class ADatabase;
class AGroupTransaction;
class AObject;
class AUndoRedoManager;
class AUndoRedoOp;

enum ReportChangeFlag : uint32_t {
    RCF_CHANGED = 1,
    RCF_REMOVED = 2,
    RCF_INSERTED = 3,
    RCF_RESULT_BEFORE = 4,
    RCF_RESULT_AFTER = 5,
    RCF_OPERATION = 6,
};

// One report: the object concerned, or for kind 6 the undo operation, which the item owns.
struct REPORT_ITEM {
    uint32_t kind = 0;
    void* pointer = nullptr;
};

// Transaction flag bits.
enum ETransactionFlag : uint32_t {
    TF_GROUP_REGION = 1, // the member's damaged area counts when a group is redone or undone
    TF_ANNOUNCE = 2,     // tell the application after notification
    TF_FULL_REDRAW = 4,  // with TF_ANNOUNCE: redraw everything
};

// The record sent with a redraw message (kChannelRedrawRegion, kMsgRedraw, see ABroadcastProtocol.h);
// it lives only during the call.
struct ATransactionRedraw {
    void* view; // ADocView*
    ADatabase* database;
    AFRegion* region;
};

class ATransactionBase : public ARoot
{
    VX_DECLARE_CLASSNAME(ATransactionBase)
  public:
    explicit ATransactionBase(AUndoRedoManager* manager = nullptr) : m_manager(manager) {}
    ~ATransactionBase() override = default;

    AUndoRedoManager* getManager() const { return m_manager; }
    // The undo/redo menu text, or null when it is empty.
    const char* getUndoString() const { return m_name.IsEmpty() ? nullptr : m_name.c_str(); }
    const AString& getName() const { return m_name; }

    virtual int begin() = 0;
    virtual const ATransactionBase* end(const char* name, const AGroupTransaction* group) = 0;
    virtual void abort() = 0;
    virtual void performRedo() = 0;
    virtual void performUndo() = 0;
    virtual void notifyChanges(AFRect* extraArea) = 0;

  protected:
    AUndoRedoManager* m_manager;
    AString m_name;
};

class ATransaction : public ATransactionBase
{
    VX_DECLARE_CLASSNAME(ATransaction)
  public:
    ATransaction(AUndoRedoManager* manager, ADatabase* database);
    // Copies manager, database, damaged region, name and flags, and takes over the source's final
    // items; the copy is not active and stands done.
    ATransaction(ATransaction& source);
    ATransaction& operator=(const ATransaction&) = delete;
    ~ATransaction() override;

    static REPORT_ITEM* getNewItem();
    // Deletes a kind-6 item's operation and gives the item back to the list node pool.
    static void releaseItem(REPORT_ITEM* item);
    // Nothing left to free: released items go back to the list node pool.
    static void releaseExtraMemory();
    // Removes the reports about an object that is being destroyed from the transaction that took
    // them, when that transaction still lives and still gathers what it took then.
    static void dropReportsOf(AObject* object, const ATransaction* transaction, uint64_t gathering);

    ADatabase* getDatabase() const { return m_database; }
    void setManager(AUndoRedoManager* manager) { m_manager = manager; }
    int isActive() const { return m_active; }
    int isForward() const { return m_forward; }
    void setTransactionFlags(uint32_t bits, int on);
    uint32_t getTransactionFlag(uint32_t bits) const { return m_flags & bits; }

    int begin() override;
    void receiveReportItem(AObject* object, ReportChangeFlag kind);
    void receiveReportItem(AUndoRedoOp* op);
    // The full report of one elementary change.
    void receiveReportItem(AObject* object, AUndoRedoOp* op, int resultChanged);
    void receiveReportItem(const AFRect* rect);
    void receiveReportItem(const AFRegion* region);
    void receiveReportItemHelper(const AObList& objects, int headFirst, ReportChangeFlag kind);

    // What the transaction had gathered at one moment: an edit that fails half way takes the
    // reports it made since then back out, and the damaged area back to what it was.
    struct Mark {
        POSITION lastPending = nullptr;
        AFRegion damaged;
    };
    Mark mark() const { return Mark{m_pending.GetTailPosition(), m_damaged}; }
    // Releases the reports that arrived after the mark was taken (nothing else may have been
    // gathered since: they are the newest pending ones) and restores the damaged area.
    void rollBack(const Mark& mark);

    const ATransactionBase* end(const char* name, const AGroupTransaction* group) override;
    void abort() override;
    void performUndo() override;
    void performRedo() override;
    void notifyChanges(AFRect* extraArea) override;
    // Stores what was gathered into the group without ending (the name and activity stay).
    void get(const AGroupTransaction* group);

    int getReportedObjects(AObList* out, ReportChangeFlag kind) const;
    int getInsertedObjects(AObList* out) const;
    int getDeletedObjects(AObList* out) const;
    int getChangedObjects(AObList* out) const;
    const AFRegion& getInvalidRegion() const { return m_damaged; }
    const APtrList& getFinalList() const { return m_final; }

  private:
    void append(ReportChangeFlag kind, void* pointer);
    int process();
    void compress(APtrList& list);
    void releaseList(APtrList& list);
    void removeReportsOf(AObject* object);
    // The items gathered so far leave this transaction (stored or released): later reports belong
    // to a new gathering.
    void newGathering();
    void becomeActive(bool on);
    // The items an undo or redo acts on (changes, results, operations), in order, when they are
    // few among the final items of a stored step; null when the final list is to be walked.
    const std::vector<REPORT_ITEM*>* actionItems();
    void forgetActionItems();
    void stopCollecting();
    // The oldest gathering a live transaction is in (all older ones are over).
    static void updateOldestGathering();

    ADatabase* m_database;
    AFRegion m_damaged;
    APtrList m_staging;
    APtrList m_pending;
    APtrList m_final;
    int m_active = 0;
    int m_forward = 1;
    uint32_t m_flags = TF_GROUP_REGION | TF_FULL_REDRAW;
    uint64_t m_gathering = 0;
    // Reports of this gathering that compression may drop: a second report of one kind about one
    // object, or a gathering that lost track of its objects' kinds (another gathering noted
    // itself on one of them meanwhile). With none, compression would drop only the reports about
    // the database itself and is skipped: those are taken out by their positions.
    size_t m_repeats = 0;
    std::vector<POSITION> m_databaseReports; // in the pending list until processed
    // A stored step's final list does not change: what an undo or redo acts on is found once,
    // gathered with the reports while they are few among them (m_collecting) or at the first
    // undo or redo.
    bool m_stored = false;
    bool m_collecting = false;
    enum class Actions : uint8_t { unknown, walk, kept };
    Actions m_actionsState = Actions::unknown;
    std::vector<REPORT_ITEM*> m_actions;
    // The final list is already compressed as a whole.
    bool m_finalCompressed = true;
};

class AGroupTransaction : public ATransactionBase
{
    VX_DECLARE_CLASSNAME(AGroupTransaction)
  public:
    explicit AGroupTransaction(AUndoRedoManager* manager = nullptr);
    // Copies manager and name and takes over the source's members (the source list is emptied).
    AGroupTransaction(AGroupTransaction& source);
    AGroupTransaction& operator=(const AGroupTransaction&) = delete;
    ~AGroupTransaction() override;

    void setManager(AUndoRedoManager* manager) { m_manager = manager; }
    int isActive() const { return m_active; }
    int begin() override;
    const ATransactionBase* end(const char* name, const AGroupTransaction* group) override;
    void abort() override;
    // Undoes the members from the last to the first (members may depend on each other).
    void performUndo() override;
    void performRedo() override;
    void notifyChanges(AFRect* extraArea) override;

    const AObList& getTransactionList() const { return m_members; }
    // Appends a stored member (the group owns it).
    void addMember(ATransaction* member) { m_members.AddTail(member); }

  private:
    int m_active = 0;
    AObList m_members; // owned ATransaction*
};
