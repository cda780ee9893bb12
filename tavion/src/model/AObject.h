// The base of every drawable, persistent and undoable object of a document.
//
// An object holds its name, one 32-bit word of state flags and capability bits, the cached
// generated geometry (its result), its owner (the parent that holds it, or the result that
// generated it) and, between beginTransaction and its end, the snapshot of an interactive change.
//
// Every user-visible change goes through an operation named with the prefix "on": it refuses a
// locked object (0), damages the drawing area, performs the plain operation of the same name,
// records an undo operation when the object is recording, reports the change to the transaction
// of the object's database, damages the area again and tells the parent (when the notify-parent
// bit is set). The plain operations change the object directly, without undo or notification;
// undo operations and loaders use them.
#pragma once

#include "tavion/model/ARevertible.h"
#include "tavion/model/AShellServices.h"
#include "vxutil/AFPoint.h"
#include "vxutil/AFRect.h"
#include "vxutil/AObjectHeap.h"
#include "vxutil/AQuickMatrix.h"
#include "vxutil/AString.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

class AAttrib;
class ABrush;
class AColor;
class AColorItem;
class ADatabase;
class ADevice;
class ADocument;
class ADrawInfo;
class ALayer;
class AMapPtrToPtr;
class AObList;
class AParent;
class AReferenceManager;
class APen;
class AResult;
class ATool;
class ATransaction;
class AUndoRedoOp;
struct ALogPen;

// State flags (high bits of the flags word).
enum EObjectFlags : uint32_t {
    OF_SAVED_RECORDING = 0x80000000u,
    OF_RECORDING = 0x40000000u,
    OF_BBOX_VALID = 0x20000000u,
    OF_RESULT_FLAG = 0x10000000u,
    OF_HIDDEN = 0x08000000u,
    OF_GLYPH = 0x04000000u,
    OF_LOCKED = 0x02000000u,
    OF_NOTIFY_PARENT = 0x01000000u,
    OF_PATH_POINT = 0x00800000u,
    OF_CHANGED = 0x00400000u,
    OF_DIR_REVERSED = 0x00200000u,
    OF_CONTOUR_CUT = 0x00100000u,
};

// Capability bits (below 0x00100000) of the same word.
enum EObjectCaps : uint32_t {
    OC_SHAPE_IMAGE = 0x00040000u,
    OC_KEEP_RESULT = 0x00020000u,
    OC_ACCEPT_BRUSH = 0x00008000u,
    OC_ACCEPT_PEN = 0x00004000u,
    OC_SNAP_BOUNDARY = 0x00002000u,
    OC_OBSCURES_CHILDREN = 0x00000200u,
    OC_ALL = 0x000FFFFFu, // every capability bit
};

// Object transaction kinds and commands.
enum ETransKind : uint32_t { TK_MATRIX = 1001, TK_ATTRIBUTES = 1002, TK_MATRIX_AND_ATTRIBUTES = 1003 };
enum ETransCmd : int { TC_BEGIN = 1, TC_END = 2, TC_ABORT = 3 };

// Desired direction of an object.
enum EObjectDir : int { OD_AS_DRAWN = 0, OD_REVERSED = 1 };

// Flags of getAllReferItems.
enum EReferItemFlags : uint16_t {
    ERIF_PEN = 0x01,
    ERIF_FILL = 0x02,
    ERIF_NO_BRUSH_ITEMS = 0x04, // fills other than solid ones add no item
    ERIF_NO_CONTOUR_CUT = 0x08,
    ERIF_ONLY_CONTOUR_CUT = 0x40,
    ERIF_BY_VALUE = 0x80, // colour items of equal value count as one
};

// What replaceReferItem replaces: colour items equal to the target, or the target item itself.
enum EReplaceItemMode : uint32_t { RIM_EQUAL = 0x1, RIM_SAME = 0x2 };
struct VXPREPLACEITEM {
    uint32_t mode = 0;
    AColorItem* target = nullptr;
    AColorItem* replacement = nullptr;
};

// Hit-test flags. A point test looks at the interior (HT_INTERIOR) and the edge (HT_EDGE); a
// rectangle test with HT_ENCLOSE wants the object inside the rectangle.
enum EHitFlags : unsigned {
    HT_ENCLOSE = 0x01,
    HT_INTERIOR = 0x01,
    HT_EDGE = 0x02,
    HT_INTERIOR_ALWAYS = 0x04, // the interior counts whatever the fill
    HT_NO_PEN_WIDTH = 0x08,    // the edge without the pen's half width
    HT_BOX_ONLY = 0x10,
    HT_CHILDREN = 0x20,
    HT_SUBSTRATE = 0x40, // the page's substrate may be hit
};

class AObject : public ARevertible
{
    VX_DECLARE_CLASSNAME(AObject)
  public:
    // Objects live in the heap whose growth is advised for huge pages (see AObjectHeap.h): the
    // walks over a large page's objects then miss far fewer address translations.
    static void* operator new(size_t bytes) { return vxheap::takeObject(bytes); }
    static void operator delete(void* object) noexcept { vxheap::giveObject(object); }
    static constexpr uint32_t kDefaultFlags = 0x5107DD00u;
    // The bytes from the object's start up to the end of its owner (see prefetchOwner).
    static constexpr size_t kOwnerEnd = 16;

    AObject();
    AObject(const AObject&) = delete;
    AObject& operator=(const AObject&) = delete;
    ~AObject() override;

    // ---- name, flags, capabilities
    const AString& getName() const { return m_name; }
    void setName(const AString& name) { m_name = name; }
    // name := the class display name and a process-wide counter ("%s %d"); the counter advances
    // only when advance is non-zero. Nothing changes without a display name.
    void setDefaultName(int advance);
    // flags AND mask; a mask holding the recording bit gives non-zero only when that bit is set
    // and the object lies in a database.
    uint32_t getObjectFlags(uint32_t mask) const;
    // Sets or clears the bits of mask; the result-carried bits (0x10000000 and locked) go to every
    // object of the result; 0x00800000 forces notify-parent on. Returns 1.
    int setObjectFlags(uint32_t mask, int on);
    virtual uint32_t getObjectCaps(uint32_t mask) const { return m_flags & mask; }
    void setObjectCaps(uint32_t mask, int on);

    // ---- ownership
    AParent* getParent() const;
    AResult* getResultParent() const;
    // Each returns the previous owner of that type and stores the new one.
    AParent* setParent(AParent* parent);
    AResult* setResultParent(AResult* result);
    // Whether the object is an ancestor through the chain of parents.
    bool isParent(const AObject* object) const;
    bool isObscuredChild() const;
    ALayer* getLayer() const;
    ADatabase* getDatabase() const;
    virtual ADocument* getDocument() const;
    // Clears out, then appends the parents from the nearest outwards; with stopAtLayer it stops
    // before the first layer.
    void getAllParents(AObList& out, int stopAtLayer) const;
    // The tool registered to edit this class, or null.
    ATool* getEditTool() const;

    // ---- generated result
    AResult* getFinalResult(int create);
    virtual void releaseFinalResult();
    void invalidateResult();
    void destroyResult();
    virtual AResult* getNewResult();
    // The object as one path, owned by the caller; null in the base.
    virtual AObject* convertToPath();

    // ---- attributes and geometry
    virtual APen* getPen() const { return nullptr; }
    virtual ABrush* getBrush() const { return nullptr; }
    // Take ownership of the argument; the base refuses (0).
    virtual int setPen(APen* pen);
    virtual int setBrush(ABrush* brush);
    virtual int setBoundingBox(const AFRect* box);
    virtual int getBoundingBox(AFRect* box) = 0;
    virtual int getFrameExtent(AFRect* box) = 0;
    // The bounding box mapped through m (the box around the four mapped corners).
    int getBoundingBox(AFRect* box, const AQuickMatrix* m);
    virtual int setMatrix(const AQuickMatrix* m) = 0;
    virtual int getMatrix(AQuickMatrix* m) const = 0;
    virtual int getAngularFrameExtent(double angle, AFPoint* centre, double* width, double* height);
    virtual int setCustomData(void* data);
    virtual void* getCustomData() const;

    int getAttributes(AAttrib* attrib) const override;
    int setAttributes(const AAttrib* attrib) override;
    AAttrib* createAttrib() const override;

    // ---- plain changes (no undo, no notification)
    virtual int changePen(APen* pen);
    virtual int changeBrush(const ABrush* brush);
    virtual int move(double dx, double dy);
    virtual int scale(const AFPoint& centre, double sx, double sy);
    virtual int rotate(const AFPoint& centre, double angle);
    // A shear by the factor `amount` about the centre, turned by `angle` (see APen::shearMatrix).
    virtual int shear(const AFPoint& centre, double amount, double angle);
    virtual int applyMatrix(const AQuickMatrix& m);
    virtual void lock();
    virtual void unlock();
    virtual void setContourCut(int on);
    virtual void setDesiredOrient(int dir);
    virtual void reverseDesiredOrient();
    int getDesiredOrient() const { return (m_flags & OF_DIR_REVERSED) ? OD_REVERSED : OD_AS_DRAWN; }
    virtual int isLocked() const;

    // ---- undoable changes
    virtual int onChangePen(APen* pen, const AFPoint* point);
    virtual int onChangePenIndirect(const ALogPen* logPen, const AFPoint* point);
    virtual int onChangePenColor(AColorItem* color, const AFPoint* point);
    virtual int onChangeBrush(const ABrush* brush, const AFPoint* point);
    virtual int onMove(double dx, double dy);
    virtual int onScale(const AFPoint& centre, double sx, double sy);
    virtual int onRotate(const AFPoint& centre, double angle);
    virtual int onShear(const AFPoint& centre, double amount, double angle);
    virtual int onApplyMatrix(const AQuickMatrix& m);
    virtual int onLock();
    virtual int onUnlock();
    virtual int onSetContourCut(int on);
    int onChangeAttributes(const AAttrib* attrib);
    int onReverseDesiredOrient();

    // ---- interactive transactions (kinds 1001 matrix, 1002 attributes, 1003 both)
    virtual int beginTransaction(uint32_t kind, int unused = 0);
    virtual int endTransaction();
    virtual int abortTransaction();

    // ---- hit testing and drawing
    virtual int hitTest(const AFPoint& point, unsigned flags, double tolerance);
    virtual int hitTest(const AFRect& rect, unsigned flags, double tolerance);
    virtual int draw(ADevice* device, ADrawInfo* info);
    virtual AString getInfoString() const { return m_name; }

    // ---- attributes under a point and snapping
    // The pen, fill or colour item under p: the objects of the result from the topmost down, the
    // first whose edge is hit at p (tolerance 0) answers with its own form; none gives null and
    // owned 0. A pen or fill answered from a result that is released afterwards is a copy that
    // the caller owns (owned 1); colour items belong to their tables and are never copied.
    virtual APen* getPenAtPoint(const AFPoint& p, APen*& pen, int& owned);
    virtual ABrush* getBrushAtPoint(const AFPoint& p, ABrush*& brush, int& owned);
    virtual AColorItem* getColorItemAtPoint(const AFPoint& p, AColorItem*& item, int& owned,
                                            const AColorItem* unused);
    // The point of the result's outline nearest p within tolerance (the paths of the result in
    // order, the first that has one): out := that point and 1. 0 for a hidden object, one without
    // result, or when p lies outside the bounding box grown by tolerance (low edges inclusive,
    // high exclusive).
    virtual int getNearestPoint(const AFPoint& p, double tolerance, AFPoint& out);
    // The same with the control points (start, segment ends and curve handles) of the paths.
    virtual int getNearestControlPoint(const AFPoint& p, double tolerance, AFPoint& out);
    // Whether p lies in the bounding box grown by tolerance (low edges inclusive, high exclusive).
    bool nearBox(const AFPoint& p, double tolerance);
    virtual void getShapeImage(uint16_t& image, uint16_t& mask);

    // ---- attribute queries
    // The grey hairline pen (0x808080, width 0, style 0, cap 2, join 1, miter 4) that contour-cut
    // objects are drawn with; process-wide.
    static APen* getContourCutPen();

    // A hint, without effect on the object: asks for the memory apart from the object that a
    // walk reads (its geometry, pen, fill) to be brought into the cache, in up to three stages
    // (0: the blocks the object points to; 1: the blocks those point to; 2: the blocks those
    // point to).
    // A walk over many objects asks a few objects ahead, so that their blocks, spread over the
    // heap, arrive while the objects before them are drawn or moved; each walk asks only for
    // what it reads, as every line asked for holds one of the few misses in flight. The figure
    // layer registers what its classes read (one function for all classes, told apart by their
    // exact type); nothing without it.
    enum PrefetchWalk : int {
        kPrefetchDraw, // a draw: the geometry, the outline's points, the pen's and fill's colours
        kPrefetchBox,  // the box: the geometry's box and the pen
        kPrefetchMove, // a move: the geometry's points and boxes
    };
    void prefetchParts(int stage, PrefetchWalk walk) const;
    // For a walk over objects at index i: asks for the memory of the objects ahead of it, the
    // object's own lines, then the blocks it points to, the blocks those point to and so on, each
    // stage a few objects nearer than the one before (each stage reads what the one before
    // brought). A move reads two levels of blocks (the geometry), the other walks three (down to
    // the colours). The objects ahead must be alive: their parts are read.
    static void prefetchWalkAhead(const std::vector<AObject*>& objects, size_t i, PrefetchWalk walk)
    {
        // Each stage 4 objects nearer than the one before.
        constexpr size_t kStageAhead = 4;
        const size_t stages = walk == kPrefetchMove ? 2 : 3;
        if (i + (stages + 1) * kStageAhead < objects.size()) {
            // The object's own lines (its figure's fields).
            const char* at = reinterpret_cast<const char*>(objects[i + (stages + 1) * kStageAhead]);
            for (int line = 0; line < 6; ++line)
                __builtin_prefetch(at + 64 * line);
        }
        for (size_t stage = 0; stage < stages; ++stage)
            if (i + (stages - stage) * kStageAhead < objects.size())
                objects[i + (stages - stage) * kStageAhead]->prefetchParts(int(stage), walk);
    }
    using PartsPrefetcher = void (*)(const AObject& object, int stage, PrefetchWalk walk);
    static void setPartsPrefetcher(PartsPrefetcher prefetcher);
    // What the object is drawn with under info: on entry pen and brush are its own and the
    // colours the caller's overrides (null for none); on return a null pen or brush is not
    // drawn and a non-null colour replaces the item's colour. Decided by the contour-cut flag,
    // the view's filter and the draw mode (1 normal, 2 outlines, 4 substitute pen, 8 point
    // editing, 16 layer pen, 32 no fill; any other draws nothing).
    virtual void getDrawPenAndBrush(const ADrawInfo& info, APen*& pen, ABrush*& brush, AColor*& penColor,
                                    AColor*& brushColor);
    // Every field of the pen and its item (mask 0xFFFF); without a pen: no colour, the largest
    // width and miter limit, style, cap and join -1, identity matrix.
    virtual void getPenAttr(ALogPen& out) const;
    virtual ABrush* getBrushAttr() const { return getBrush(); }
    // Gives the object's pen and fill the manager's equal items.
    virtual void mergeReferItems(AReferenceManager* manager, AMapPtrToPtr& map);
    // Appends the paths of the result (an object of the result that is not a path gives its
    // own paths).
    virtual void getAllPathsInResult(AObList& out, uint16_t flags);
    // Appends, without duplicates, the shared items the result's paths use (ERIF_* flags).
    virtual void getAllReferItems(AObList& out, uint16_t flags);
    // For a separation by colour: appends, for each path of the result (after the contour-cut
    // filters of getAllReferItems) not already in out, with ERIF_FILL and its fill item among
    // items a copy reduced to that fill (no pen; an open path coloured by its pen: no fill), with
    // ERIF_PEN and its pen colour among items the outlines of its stroke, with
    // ERIF_ONLY_CONTOUR_CUT a plain copy. ERIF_BY_VALUE compares colour items by value. The
    // caller owns what is appended.
    virtual void getAllObjectsWithReferItems(AObList& out, const AObList& items, uint16_t flags);
    // Replaces the colour items that match (RIM_* mode) in the pen and a solid fill, as user
    // changes; the replacement is entered into the object's own document (the active one when
    // the object has none). 0 when nothing matched or without a document.
    virtual int replaceReferItem(const VXPREPLACEITEM* replace);
    // Appends the stroke outlines of the object (a path) or of its result's paths, built at the
    // active view's resolution; 1 when something was appended, 0 without an active view.
    virtual int getStroke(AObList& out, int unused1, int unused2);
    // 0 as soon as a closed path of the result shows a fill (one that is not solid, or a solid
    // one that is not wire-frame only); else 1 (also without result).
    virtual int noFill();
    // A new bitmap (an ABitmap) of the object drawn at resolution pixels per inch over its
    // bounding box, centred on it, its width and height multiples of 4; null without a bounding
    // box or an active view. A cancel from the progress display throws AUserException.
    AObject* rasterize(double resolution, unsigned flags, int showProgress);

    // ---- change protocol helpers
    // Reports one elementary change (with its undo operation, which the transaction then owns).
    void reportChange(AUndoRedoOp* op, int invalidate);
    // Reports a child as removed (non-zero) or inserted, when both are recording.
    void reportChange(AObject* child, int removed);
    // Hands the bounding box to the database's transaction as a damaged area.
    void reportChange_DrawArea();

    int deepCopy(const ARoot& src) override;
    // Tag 0 the revertible block; tag 1 the flags word; tag 2 the name.
    int vextoSerialize(AArchive& ar) override;
    // Storing: the bytes of this object's block as vextoSerialize stores it, put at `at` (at most
    // kMaxStoredBlock), and their count; 0 for a name of 255 bytes or more (nothing put).
    static constexpr size_t kMaxStoredBlock = 4 + 18 + 9 + (5 + 1 + 254);
    size_t putStoredBlock(uint8_t* at) const
    {
        // The bytes are those of the block written field by field: its u32 length, then each
        // field as its tag, its u32 length and its content: field 0 the revertible part (a block
        // whose field 0 holds an empty block), field 1 the flags, field 2 the name (its length in
        // one byte, then its bytes). All but the block's length, the flags, field 2's length and
        // the name are the same for every object: they are put at once and the rest filled in.
        static constexpr uint8_t kFixed[37] = {0, 0, 0, 0, 0, 13, 0, 0, 0, 9, 0, 0, 0, 0, 4, 0, 0, 0, 0,
                                               0, 0, 0, 1, 4, 0,  0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0};
        constexpr size_t kFlagsAt = 4 + (5 + 13) + 5, kNameFieldAt = kFlagsAt + 4 + 1,
                         kNameLengthAt = kNameFieldAt + 4;
        static_assert(kNameLengthAt + 1 == sizeof kFixed);
        const std::string& name = m_name.str();
        if (name.size() >= 0xFF)
            return 0;
        const auto length = static_cast<uint32_t>(name.size());
        std::memcpy(at, kFixed, sizeof kFixed);
        putStoredU32(at, (5 + 13) + (5 + 4) + (5 + 1 + length));
        putStoredU32(at + kFlagsAt, m_flags);
        putStoredU32(at + kNameFieldAt, 1 + length);
        at[kNameLengthAt] = static_cast<uint8_t>(length);
        if (length != 0) // most objects have no name: no call to copy nothing
            std::memcpy(at + sizeof kFixed, name.data(), length);
        return sizeof kFixed + length;
    }
    // What storing the object's block does besides the bytes: the progress moves on and the
    // object records from now on (its flags are written only when that changes them, so a save
    // again of objects that record already leaves their memory clean: a store only reads them).
    void noteStored()
    {
        if (AShellServices::serializeProgressRuns())
            noteStoredProgress();
        if (!(m_flags & OF_RECORDING))
            m_flags |= OF_RECORDING;
    }
    // Loading: takes the object's block in place when its bytes are exactly those putStoredBlock
    // puts (nearly every stored object), as the tagged reads of vextoSerialize would; false, with
    // nothing read, for any other bytes (the tagged reads then take them, or report them).
    bool takeStoredBlock(AArchive& ar);

    // The transaction that last took a report about this object, and which of its gatherings:
    // a destroyed object takes its reports out of that gathering if it is still open. The kinds
    // of report that gathering took are noted too: true when it had one of this kind already.
    bool noteReport(const ATransaction* transaction, uint64_t gathering, uint32_t kind)
    {
        const auto bit = static_cast<uint8_t>(1u << (kind & 7u));
        if (m_reportedGathering != gathering || m_reportedTo != transaction) {
            m_reportedTo = transaction;
            m_reportedGathering = gathering;
            m_gatheredKinds = bit;
            return false;
        }
        const bool again = (m_gatheredKinds & bit) != 0;
        m_gatheredKinds |= bit;
        return again;
    }
    uint64_t getReportedGathering() const { return m_reportedGathering; }
    // For one compression pass of a transaction (identified by stamp): true the first time a
    // report kind of this object is met.
    bool markReport(uint32_t stamp, uint32_t kind)
    {
        if (m_reportStamp != stamp) {
            m_reportStamp = stamp;
            m_reportKinds = 0;
        }
        const uint8_t bit = static_cast<uint8_t>(1u << (kind & 7u));
        if (m_reportKinds & bit)
            return false;
        m_reportKinds |= bit;
        return true;
    }
    // Whether the pass identified by stamp met that report kind of this object.
    bool hasReportMark(uint32_t stamp, uint32_t kind) const
    {
        return m_reportStamp == stamp && (m_reportKinds & static_cast<uint8_t>(1u << (kind & 7u))) != 0;
    }
    // Asks for the first lines of an object's memory (the first holds its owner, flags and report
    // notes; a figure's boxes follow). A walk over a page of objects asks this a few objects ahead
    // of the one it works on: a large page's objects are seldom in the cache. Any pointer may be
    // given.
    static void prefetch(const void* object, int lines = 2)
    {
        const auto* bytes = static_cast<const char*>(object);
        for (int line = 0; line < lines; ++line)
            __builtin_prefetch(bytes + 64 * line);
    }
    // How many objects ahead such a walk asks.
    static constexpr int kPrefetchAhead = 8;
    // Asks for the line of an object's class and owner only (what a walk that puts objects in or
    // takes them out reads and writes). Any pointer may be given.
    static void prefetchOwner(const void* object)
    {
        const auto* bytes = static_cast<const char*>(object);
        __builtin_prefetch(bytes, 1);
        __builtin_prefetch(bytes + kOwnerEnd - 1, 1);
    }

  protected:
    int processTransMatrix(int cmd);
    int processTransAttributes(int cmd);
    int processTransMatrixAndAttrib(int cmd);
    // Tells the parent of a move, scale, ... when the notify-parent bit is set.
    AParent* notifyParent() const;
    void broadcastAttributeChange() const;
    // The result built last and still held, or null; nothing is built.
    AResult* cachedResult() const { return m_result; }

  private:
    // The owner and its kind in one word: a parent's address, or a result's with kResultOwner
    // set; 0 for none. It follows the vtable pointer, so that the walks over a page of objects
    // that take them out and put them back (undo and redo) read and write one 16-byte stretch,
    // which an object's 16-byte alignment keeps inside one cache line.
    uintptr_t m_owner = 0;
    static constexpr uintptr_t kResultOwner = 1;

  protected:
    uint32_t m_flags = kDefaultFlags;

  private:
    // A u32 as the archive stores it (little-endian).
    static void putStoredU32(uint8_t* at, uint32_t value)
    {
        for (int b = 0; b < 4; ++b)
            at[b] = static_cast<uint8_t>(value >> (8 * b));
    }
    // The progress's part of noteStored, while one runs.
    void noteStoredProgress();

    struct TransRecord;

    // The report notes follow the owner and the flags: an insertion of a page of objects reads
    // and writes all of these per object, in the object's first 40 bytes (the name, the result
    // and the transaction record, which it does not touch, come after them).
    uint8_t m_reportKinds = 0;
    uint8_t m_gatheredKinds = 0; // the report kinds m_reportedGathering took
    const ATransaction* m_reportedTo = nullptr;
    uint64_t m_reportedGathering = 0;
    uint32_t m_reportStamp = 0;
    AResult* m_result = nullptr; // owned
    std::unique_ptr<TransRecord> m_transaction;
    AString m_name;
};
