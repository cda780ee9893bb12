// The base of every interactive tool: identity (class name, command, invocation and icon
// identifiers, menu caption), behaviour flags and state, the handlers through which the tool
// engine and the document view feed it events with their default answers, the failure-guarded
// entry points (onFW*) that wrap those handlers, the change protocol that makes every edit one
// undo step, and the services every tool uses: timer, cursors, handles, snapping, angle
// constraint, units, redraw requests and the property pages of the readout.
#pragma once

#include "tavion/model/AListener.h"
#include "vxutil/AFPoint.h"
#include "vxutil/AFRect.h"
#include "vxutil/APtrArray.h"
#include "vxutil/ARoot.h"
#include "vxutil/AString.h"

#include <cstdint>
#include <functional>

class ACmdUI;
class AColorItem;
class ADatabase;
class ADevice;
class ADragInfo;
class AGroupTransaction;
class AObject;
class APreferenceDialog;
class APropertyPage;
class AReferItem;
class ATransactionBase;
class CWnd;
class AColor;

class ATool : public ARoot, public AListener
{
    VX_DECLARE_CLASSNAME(ATool)
  public:
    enum TOOL_STATE : int { eActive = 1, eInactive = 2, eSuspended = 3, eEnding = 4 };
    // Behaviour bits of the flags word.
    enum TOOL_FLAGS : uint32_t {
        eRegular = 0x1,
        eStackable = 0x2,
        eToggle = 0x4,
        eDefaultTool = 0x8, // class registry flag of the default tool (not a tool flag)
        eDirtySelection = 0x10,
        eDirtyDB = 0x20,
        eDirtyView = 0x40,
        eDirtyDoc = 0x80,
        eMultiple = 0x100,
        eHasPrefDialog = 0x200,
        eHasDoAction = 0x400,
        eCreateObj = 0x1000,
        eHasHandles = 0x2000,
        eDragging = 0x4000,
        eDrawDirect = 0x8000,
        eAlwaysDrawHandle = 0x10000,
        eBitmapTool = 0x20000,
        eSnapSelection = 0x40000,
        ePersistent = 0x80000,
    };
    // 1 aborts the change; anything else ends it.
    enum TRANS_FLAG : int { eTransEnd = 0, eTransAbort = 1 };
    // 1 always records the change for repeat-last; 2 when the tool changes the selection or the
    // database; anything else never.
    enum REPEAT_FLAG : int { eRepeatNever = 0, eRepeatAlways = 1, eRepeatDirty = 2 };
    enum KEY_CODE : int {
        eKeyLeft = 0,
        eKeyUp = 1,
        eKeyRight = 2,
        eKeyDown = 3,
        eKeyPageUp = 4,
        eKeyPageDown = 5,
        eKeyEnd = 6,
        eKeyHome = 7,
        eKeyInsert = 8,
        eKeyDelete = 9,
        eKeyTab = 10,
        eKeyBackspace = 11,
    };
    enum ECopyPaste : int { eCopy = 0, eCut = 1, ePaste = 2, eClear = 3 };
    // The selection transaction kind (0: none).
    using ETransType = unsigned;

    // The main window's timer that carries the active tool's ticks.
    static constexpr unsigned kToolTimerID = 0xB000;
    // The object flag cleared on the selected objects while a selection transaction is open.
    static constexpr uint32_t kObjectInTransaction = 0x1000000;
    // The engine's "tool finished" notification code.
    static constexpr int kToolFinished = 0x1001;

    ATool();
    ~ATool() override;
    ATool(const ATool&) = delete;
    ATool& operator=(const ATool&) = delete;

    int vextoSerialize(AArchive& ar) override;

    // ---- identity and state
    int getState() const { return m_state; }
    void setState(int state) { m_state = state; }
    int isActive() const { return m_state == eActive; }
    int isSuspended() const { return m_state == eSuspended; }
    int isEnding() const { return m_state == eEnding; }
    uint16_t GetCommandID() const { return m_commandId; }
    uint16_t GetInvocationID() const { return m_invocationId; }
    void SetInvocationID(uint16_t id) { m_invocationId = id; }
    uint16_t GetIconID() const { return m_iconId; }
    void SetMenuCaption(const AString& caption) { m_caption = caption; }
    const AString* GetMenuCaption() const { return &m_caption; }
    uint32_t getFlags() const { return m_flags; }
    unsigned getTimerInterval() const { return m_timerInterval; }
    unsigned getTimerID() const { return m_timerId; }
    int getSnapped() const { return m_snapped; }
    const AFPoint& getSnapPointValue() const { return m_snapPoint; }
    unsigned getUseCount() const { return 0; }
    void incUseCount() {}
    void resetUseCount() {}

    // ---- flags (each test returns the masked bit)
    unsigned isRegular() const { return m_flags & eRegular; }
    void setRegular(int on);
    unsigned isStackable() const { return m_flags & eStackable; }
    void setStackable(int on);
    unsigned isToggle() const { return m_flags & eToggle; }
    void setToggle(int on) { setBits(eToggle, on); }
    unsigned isDirtySelection() const { return m_flags & eDirtySelection; }
    void setDirtySelection(int on);
    unsigned isDirtyDB() const { return m_flags & eDirtyDB; }
    void setDirtyDB(int on);
    unsigned isDirtyView() const { return m_flags & eDirtyView; }
    void setDirtyView(int on) { setBits(eDirtyView, on); }
    unsigned isDirtyDoc() const { return m_flags & eDirtyDoc; }
    void setDirtyDoc(int on);
    void setMultiple(int on) { setBits(eMultiple, on); }
    unsigned hasPrefDialog() const { return m_flags & eHasPrefDialog; }
    void setHasPrefDialog(int on) { setBits(eHasPrefDialog, on); }
    unsigned hasDoAction() const { return m_flags & eHasDoAction; }
    void setHasDoAction(int on) { setBits(eHasDoAction, on); }
    unsigned isCreateObj() const { return m_flags & eCreateObj; }
    void setCreateObj(int on);
    unsigned hasHandles() const { return m_flags & eHasHandles; }
    void setHasHandles(int on) { setBits(eHasHandles, on); }
    unsigned isDragging() const { return m_flags & eDragging; }
    void setDragging(int on) { setBits(eDragging, on); }
    unsigned isDrawDirect() const { return m_flags & eDrawDirect; }
    void setDrawDirect(int on) { setBits(eDrawDirect, on); }
    unsigned isAlwaysDrawHandle() const { return m_flags & eAlwaysDrawHandle; }
    void setAlwaysDrawHandle(int on) { setBits(eAlwaysDrawHandle, on); }
    unsigned isBitmapTool() const { return m_flags & eBitmapTool; }
    void setBitmapTool(int on) { setBits(eBitmapTool, on); }
    unsigned isSnapSelection() const { return m_flags & eSnapSelection; }
    void setSnapSelection(int on) { setBits(eSnapSelection, on); }
    unsigned isPersistent() const { return m_flags & ePersistent; }
    void setPersistent(int on) { setBits(ePersistent, on); }

    // ---- change protocol: one bracket is one undo step; only the outermost pair opens and
    // closes the transactions
    virtual void preChangeObject(ETransType type, ADatabase* db);
    virtual void postChangeObject(unsigned nameID, REPEAT_FLAG repeat);
    virtual void postChangeObject(const AString* name, TRANS_FLAG trans, REPEAT_FLAG repeat);
    void abortChangeObject();
    static int getInTransaction() { return m_nPreChangeLevel != 0 ? 1 : 0; }
    static int getPreChangeLevel() { return m_nPreChangeLevel; }
    static ATool* getRepeatLast(AString* name);
    void redrawPostChange(const AGroupTransaction* trans);
    void notifyChanges(const ATransactionBase* trans, AFRect* rect);

    // ---- handlers with their default answers
    virtual AFRect drawHandles(ADevice* device);
    virtual int isValid();
    virtual int doAction() { return 0; }
    virtual int onUpdateCmdUI(ACmdUI* ui, const AFPoint& point);
    virtual int onUpdateCmdUI(ACmdUI* ui);
    virtual int onToolStart(const AFPoint& point, void* data);
    virtual int onToolStart() { return 0; }
    virtual int onToolEnd() { return 0; }
    virtual int onToolSuspend() { return 0; }
    virtual int onToolResume() { return onSelectionChange(); }
    virtual int onToolAbort();
    virtual int onRepeatLast();
    virtual int onSelectionChange() { return 0; }
    virtual int onButtonDown(unsigned, const AFPoint&) { return 0; }
    virtual int onButtonDblClk(unsigned flags, const AFPoint& point);
    virtual int onButtonTriClk(unsigned flags, const AFPoint& point) { return onButtonDblClk(flags, point); }
    virtual int onButtonUp(unsigned, const AFPoint&) { return 0; }
    virtual int onMouseMove(unsigned, const AFPoint&) { return 0; }
    virtual int onToolDblClk(unsigned id);
    virtual int canHandleDrag(unsigned) { return 0; }
    virtual int onDragOver(const ADragInfo&) { return 0; }
    virtual int onDrop(const ADragInfo&) { return 0; }
    virtual int canCopyPasteCut(ECopyPaste, int*) { return 0; }
    virtual int onCopyPasteCut(ECopyPaste) { return 0; }
    virtual int canSelectMultiple() { return static_cast<int>(m_flags & eMultiple); }
    virtual int onChar(unsigned ch, unsigned flags);
    // Non-zero while the tool takes typed text: keys that make characters then reach it rather
    // than accelerators without a modifier (Space stays a space).
    virtual int takesTypedText() const { return 0; }
    virtual int onKey(unsigned flags, KEY_CODE key, int repeat);
    virtual int onTimer() { return 0; }
    virtual int onLocalCommand(unsigned) { return 0; }
    virtual unsigned short getCursorID(unsigned, const AFPoint&) { return 0; }
    virtual APropertyPage* getPage(int index);
    virtual int getPageCount();
    virtual int getInitialPageIndex() { return 0; }
    virtual unsigned hitTest(unsigned, const AFPoint&, double) { return 0; }
    virtual unsigned short hitTestHandle(unsigned, const AFPoint&, double) { return 0; }
    virtual void updateHandleTarget(AReferItem*, const AFPoint&) {}

    // ---- framework entry points: bookkeeping around the handler, every failure caught
    virtual int onFWDrawBackGround(ADevice*, ADevice*, AFRect*) { return 0; }
    virtual AFRect onFWDrawHandles(ADevice* device);
    virtual int onFWToolStart();
    virtual int onFWToolStart(const AFPoint& point, void* data);
    virtual int onFWToolEnd();
    virtual int onFWToolSuspend();
    virtual int onFWToolResume();
    virtual int onFWToolAbort();
    virtual int onFWSelectionChange();
    virtual int onFWButtonDown(unsigned flags, const AFPoint& point);
    virtual int onFWButtonDblClk(unsigned flags, const AFPoint& point);
    virtual int onFWButtonTriClk(unsigned flags, const AFPoint& point);
    virtual int onFWButtonUp(unsigned flags, const AFPoint& point);
    virtual int onFWMouseMove(unsigned flags, const AFPoint& point);
    virtual int onFWToolDblClk(unsigned id);
    virtual int onFWDragOver(const ADragInfo& info);
    virtual int onFWDrop(const ADragInfo& info);
    // Key flags first, then the character (a double-byte one as lead byte times 256 plus trail byte).
    virtual int onFWChar(unsigned flags, unsigned ch);
    virtual int onFWKey(unsigned flags, KEY_CODE key, int repeat);
    virtual int onFWTimer();
    virtual int onFWLocalCommand(unsigned id);
    virtual APreferenceDialog* CreatePreferenceDialog(CWnd*) { return nullptr; }
    // The recovery after a failure in a handler: 0.
    virtual int caughtUnknownException();
    virtual int caughtMemoryException();

    // Channel 1 (selection changes) reaches onFWSelectionChange while the tool is active.
    long listenMessage(unsigned channel, unsigned message, long param) override;

    // ---- timer (kToolTimerID on the application's main window)
    void setTimer(unsigned ms);
    int killTimer(int keepInterval);

    // ---- cursors: 0 to 9 system cursors, other values cursor resources of the core
    static void changeCursor(unsigned short id);
    void updateCursor(unsigned flags, const AFPoint& point);
    // The identifier last set (0xFFFF before any).
    static unsigned short getCurrentCursorID() { return s_cursorId; }

    // ---- handles and drawing
    void clearHandles();
    static AColorItem* getHandleColor(AObject* object, AColor* colour);
    void redrawView(int notifyOthers, AFRect* rect);
    void redrawSelection(int notifyOthers);
    static void notifySelectionChange();
    static AFRect getDrawExtent() { return m_HandleRect; }

    // ---- snapping, distances, angles and units
    static double getSelectDistance();
    int pointsAreClose(const AFPoint& a, const AFPoint& b) const;
    int getSnapPoint(const AFPoint& point, AFPoint& result, unsigned short mode, int force);
    static double getConstrainAngle();
    static double getConstrainAngle(double angle);
    // value divided by the conversion factor of the system unit (a negative unit divides by 1).
    static double getSystemUnits(double value);
    // With metric system units (3, 4 or 5): metricValue in the unit 4's factor; else as above.
    static double getSystemUnits(double value, double metricValue);
    static int isTopLayerActive();

    // ---- pages (the tool owns them)
    void addPage(APropertyPage* page, int resync);
    void removePage(APropertyPage* page, int resync);
    void removeAllPages(int resync);
    int isPageMember(APropertyPage* page);
    void resyncPages();
    static void refreshActivePage();
    static void showPage(int show);

    // Asks the engine to finish this tool and switch to next (or the previous or default tool).
    void notifyEnd(ATool* next);

    // ---- class-wide state shared by all tools
    static AFRect m_HandleRect;
    static AFPoint m_LastMouseLoc;
    static unsigned m_LastMouseState;
    static int m_nPreChangeLevel;
    static ADatabase* s_DB;
    static ETransType s_tflag;
    static ATool* m_RepeatLastTool;
    static AString m_RepeatLastName;
    static AFPoint getLastMouseLoc() { return m_LastMouseLoc; }
    static unsigned getLastMouseState() { return m_LastMouseState; }

  protected:
    void SetCommandID(uint16_t id) { m_commandId = id; }
    void SetIconID(uint16_t id) { m_iconId = id; }
    void showPrefDialog();
    // Runs a derived tool's entry point inside the same failure guard as the base entry points.
    int runGuarded(const std::function<int()>& steps);
    // Records the point a press or a hit test snapped to (on 0 clears the flag).
    void setSnapped(int on, const AFPoint& point)
    {
        m_snapped = on;
        if (on)
            m_snapPoint = point;
    }

  private:
    void setBits(uint32_t bits, int on)
    {
        if (on)
            m_flags |= bits;
        else
            m_flags &= ~bits;
    }
    // Runs one entry point's steps inside the failure guard.
    template <class Steps> int guarded(Steps&& steps);
    int recover(unsigned messageId);
    // Redraws the damaged area (widened by two pixels) into the offscreen buffer and copies it,
    // with the handle area, to the screen.
    void redrawDamaged(AFRect damaged);
    void joinSelectionChannel(bool on);

    AString m_caption;
    APtrArray m_pages;
    int m_state = eInactive;
    uint16_t m_commandId = 0;
    uint16_t m_invocationId = 0;
    uint16_t m_iconId = 0;
    uint32_t m_flags = eRegular | eHasHandles;
    unsigned m_timerInterval = 0;
    int m_snapped = 0;
    AFPoint m_snapPoint;
    unsigned m_timerId = 0;
    // Set while onFWToolEnd runs: the recovery does not ask the engine to end this tool again.
    bool m_ending = false;

    static unsigned short s_cursorId;
    static void* s_cursor;
    // Loads, remembers and sets the cursor id (changeCursor's path for a new identifier).
    static void loadCursor(unsigned short id);
    // changeCursor's steps, inlined where every handled command asks for the cursor again.
    static void setCursorFor(unsigned short id);
    static AString s_pendingName;
    static int s_lastLevel;
    static bool s_recovering;
};
