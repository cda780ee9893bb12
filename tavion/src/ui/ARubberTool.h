// The tool that drags the selection: a press on a selected object (or near one of its control
// points with point snapping on) starts a drag, the selection follows the pointer with feedback,
// and the release moves it ("Move"), duplicates it and moves the copies (Ctrl held,
// "Duplicate"), or, when the pointer never left the click distance, changes nothing. The last
// move or duplicate can be repeated by the same distance.
//
// All drag state is class-wide: one drag at a time exists in the process. The tool overrides the
// change protocol so that the feedback of the drag and the final redraw are one piece of work;
// creation tools derive from it.
#pragma once

#include "tavion/ui/ATool.h"
#include "vxutil/AFPoint.h"
#include "vxutil/AFRect.h"
#include "vxutil/AObList.h"
#include "vxutil/AQuickMatrix.h"

class ADevice;
class ADocView;
class AOffscreenDevice;
class AGroupTransaction;
class ASelection;

class ARubberTool : public ATool
{
    VX_DECLARE_CLASSNAME(ARubberTool)
  public:
    // Feedback modes: the real drawing redrawn in the tool's area, the selection combined in XOR,
    // wireframes over the drawing of the press, the outline of the box, and an image of the
    // selection rendered once and moved.
    enum DRAW_MODE : int {
        eDrawDirect = 1,
        eDrawXOR = 2,
        eDrawWire = 3,
        eDrawWireBox = 4,
        eDrawQuickXOR = 5
    };

    // Undo names of the last completed drag.
    static constexpr unsigned kMoveName = 2020;
    static constexpr unsigned kDuplicateName = 2030;
    // The transformation kind of change a drag opens.
    static constexpr unsigned kTransformChange = 1001;
    // Cursor resources: snapping to a point, duplicating.
    static constexpr unsigned short kSnapCursor = 1002;
    static constexpr unsigned short kDuplicateCursor = 10245;
    // More leaf objects than this drag as a box when preview is off.
    static constexpr long kBoxObjectCount = 30;
    // Raster operations of the feedback: copy, and destination XNOR source.
    static constexpr uint32_t kCopy = 0x00CC0020;
    static constexpr uint32_t kXnor = 0x00990066;

    ARubberTool() = default;
    ~ARubberTool() override = default;

    static int getPreviewMode() { return m_PreviewMode; }
    static void setPreviewMode(int on) { m_PreviewMode = on; }
    static int isRubberBanding() { return m_IsActive; }
    static AFPoint& getAnchorPt() { return m_Anchor; }
    static int getDrawBoundingBoxMode() { return m_BoxDrawMode; }
    static int isViewUpdating() { return m_IsViewUpdate; }
    static DRAW_MODE getDrawMode() { return m_DrawMode; }
    static const AFPoint& getLastDelta() { return m_LastDelta; }
    static int getLastAction() { return m_LastAction; }
    // How many preview copies of a Ctrl drag stand in the document.
    static long getPreviewCopyCount() { return static_cast<long>(m_DupList.GetCount()); }

    // ---- change protocol
    void preChangeObject(ETransType type, ADatabase* db) override;
    void postChangeObject(unsigned nameID, REPEAT_FLAG repeat) override;
    void postChangeObject(const AString* name, TRANS_FLAG trans, REPEAT_FLAG repeat) override;

    // ---- handlers
    AFRect drawHandles(ADevice* device) override;
    int onToolAbort() override;
    int onRepeatLast() override;
    int onButtonDown(unsigned flags, const AFPoint& point) override;
    int onButtonUp(unsigned flags, const AFPoint& point) override;
    int onMouseMove(unsigned flags, const AFPoint& point) override;
    int onKey(unsigned flags, KEY_CODE key, int repeat) override;
    unsigned short getCursorID(unsigned flags, const AFPoint& point) override;
    unsigned hitTest(unsigned flags, const AFPoint& point, double tolerance) override;

    // ---- framework entry points
    int onFWDrawBackGround(ADevice* background, ADevice* offscreen, AFRect* area) override;
    int onFWToolAbort() override;
    int onFWButtonDown(unsigned flags, const AFPoint& point) override;
    int onFWButtonUp(unsigned flags, const AFPoint& point) override;
    int onFWMouseMove(unsigned flags, const AFPoint& point) override;
    int onFWChar(unsigned flags, unsigned ch) override;
    int onFWKey(unsigned flags, KEY_CODE key, int repeat) override;
    int onFWLocalCommand(unsigned id) override;

    // The rectangle that snaps to the grid: the union of the selected objects' frame extents,
    // a point object (capability 0x2000) counting as its origin.
    virtual void getSnappingBoundary(AFRect* out);
    // The area a draw-direct tool redraws at each update.
    virtual AFRect getDrawDirectArea();

    // ---- bounding-box mode and the box's transformation
    void setDrawBoundingBoxMode(int on);
    static void boxMove(double dx, double dy);
    static void boxScale(const AFPoint& c, double sx, double sy);
    static void boxRotate(const AFPoint& c, double angle);
    static void boxShear(const AFPoint& c, double shear, double angle);
    static void boxApplyMatrix(const AQuickMatrix& m);
    static const AQuickMatrix& getBoxMatrix() { return m_BoxMatrix; }

  protected:
    // Feedback: start, update, stop, and the final refresh of a closed drag.
    void startViewUpdate();
    void updateView();
    void endViewUpdate();
    void finalRefresh(const AGroupTransaction* group, bool aborted);
    // Renders the selection (wireframe or filled, or the box outline in bounding-box mode).
    void drawDBSelection(ADevice* device, AFRect* area, int fill);
    // Each feedback mode's start and update (startViewUpdate and updateView pick by the mode),
    // on the screen device, the view's off-screen image and the background.
    void startDrawDirectView(ADocView* view, AOffscreenDevice* offscreen);
    void updateDrawDirectView(ADocView* view, AOffscreenDevice* offscreen);
    void startXORView(ADevice* screen, AOffscreenDevice* offscreen, AOffscreenDevice* background);
    void updateXORView(ADevice* screen, AOffscreenDevice* offscreen, AOffscreenDevice* background);
    void startWireView(ADocView* view, ADevice* screen, AOffscreenDevice* offscreen,
                       AOffscreenDevice* background);
    void updateWireView(ADevice* screen, AOffscreenDevice* offscreen, AOffscreenDevice* background);
    void startQuickXORView(ADocView* view, ADevice* screen, AOffscreenDevice* offscreen,
                           AOffscreenDevice* background);
    void updateQuickXORView(ADevice* screen, AOffscreenDevice* offscreen, AOffscreenDevice* background);
    void redrawDrawDirectView(ADevice* offscreen, AFRect* area);
    void redrawXORView(ADevice* background, ADevice* offscreen, AFRect* area);
    void redrawWireView(ADevice* background, ADevice* offscreen, AFRect* area);
    void redrawQuickXORView(ADevice* background, ADevice* offscreen, AFRect* area);
    // The increment of one move: constrained with Shift, else snapped.
    AFPoint moveIncrement(unsigned flags, const AFPoint& point);
    // Takes the preview copies of a Ctrl drag out of the document.
    static void removePreviewCopies();
    // The drag is over: state cleared and the capture released.
    static void endDrag();
    // Gives the drag up as a click would (the objects go back, no step is recorded) while the view
    // keeps the pointer, for a drag of another kind that goes on from here.
    void abandonDrag();

    static AFPoint m_Anchor;
    static AFPoint m_LastDelta;
    // The distance of the last completed Move or Duplicate: what repeat-last replays. A click
    // resets m_LastDelta but leaves this.
    static AFPoint m_RepeatDelta;
    static AFPoint m_MoveCenter;
    static int m_IsActive;
    // The view keeps the pointer when the drag ends (abandonDrag).
    static bool m_KeepCapture;
    static int m_WasActive;
    static int m_IsChange;
    static int m_IsViewUpdate;
    static DRAW_MODE m_DrawMode;
    static int m_PreviewMode;
    static int m_BoxDrawMode;
    static AQuickMatrix m_BoxMatrix;
    static AFRect m_BoxRegion;
    // The snapping boundary at the press: the selection's bounds now are these moved by what
    // has been applied (in bounding-box mode too, where the objects wait for the release).
    static AFRect m_SnapBoundary;
    static AFRect m_OldRegion;
    static AFRect m_NewRegion;
    static int m_BGValid;
    static int m_LastAction;
    // Preview copies inserted at the press of a Ctrl drag; owned by their parents.
    static AObList m_DupList;
};
