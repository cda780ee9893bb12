// The main frame's status bar: the message pane, then the labelled swatches of the active
// document's default stroke and fill ("Stroke", "Fill"; while a bitmap tool is active its
// background and foreground colours, "Background", "Foreground"). Colours, pens and fills dropped
// on a swatch become the document's defaults; the fill swatch offers the wire-frame / solid-fill
// menu. It listens to the application for status texts and pointer positions (channel 8), tool
// changes (channel 7) and attribute changes (channel 12), and tells the progress reporter where
// its message pane is.
#pragma once

#include "framework/CStatusBar.h"
#include "tavion/app/ADropTarget.h"
#include "tavion/model/AListener.h"
#include "vxutil/AString.h"

class ADocument;

class APCStatusBar : public CStatusBar, public AListener, public ADropTarget
{
    DECLARE_DYNAMIC(APCStatusBar)

  public:
    // Pane indexes and the ids of the owner-drawn swatch panes.
    enum : int { eMessagePane = 0, eStrokeLabel = 1, eStrokeSwatch = 2, eFillLabel = 3, eFillSwatch = 4 };
    static constexpr UINT kStrokeSwatchId = 101;
    static constexpr UINT kFillSwatchId = 102;
    static constexpr int kSwatchWidth = 20;
    static constexpr UINT kMenuWireFrame = 202;
    static constexpr UINT kCmdWireFrame = 32774;
    static constexpr UINT kCmdSolidFill = 32775;
    // The drag cursors over the stroke and fill swatches, and over either in bitmap mode.
    static constexpr int kCursorStroke = 10256;
    static constexpr int kCursorFill = 10257;
    static constexpr int kCursorBitmap = 10258;

    // Listens on channels 8, 12 and 7 of the application from here to the destructor.
    APCStatusBar();
    ~APCStatusBar() override;

    // 1 when the bar and its five panes are made, else 0.
    int Create(CWnd* parent);
    // The text of the message pane, shown at once.
    void setStatusMessage(const AString& text);
    int isBitmapMode() const { return m_bitmapMode; }

    long listenMessage(unsigned channel, unsigned message, long param) override;

    int getDragCursorID(unsigned long keyState, const CPoint& point) override;
    using ADropTarget::updateTarget;
    void updateTarget(AReferItem* item, const CPoint& point) override;
    // What a drop on a swatch does, for a swatch pane (eStrokeSwatch or eFillSwatch): the item
    // (null: none) becomes the active document's default stroke or fill and, outside bitmap mode,
    // the stroke or fill of the selected objects as one undo step. A click on a swatch of the
    // reference library comes here too.
    void applyItem(AReferItem* item, int pane);

    INT_PTR OnToolHitTest(CPoint point, TOOLINFO* info) const override;
    void DrawItem(LPDRAWITEMSTRUCT draw) override;

    void OnWindowPosChanged(WINDOWPOS* position);
    void OnSize(UINT type, int cx, int cy);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnRButtonDown(UINT flags, CPoint point);
    void OnWireFrame();
    void OnSolidFill();

    // The swatch pane (eStrokeSwatch or eFillSwatch) under a point of the bar, or -1.
    int hitTest(CPoint point) const;
    // 1: no selection, or a selected fill that is not solid, or solid fills that differ in having
    // an item; 2: every selected fill solid with an item; 3: every selected fill solid without.
    int getBrushState() const;

    DECLARE_MESSAGE_MAP()

  private:
    // The indicators and pane styles for the present mode.
    BOOL setupPanes();
    void openFillMenu(CPoint point);
    // Tells the progress reporter where the message pane is (nothing while the bar is hidden).
    void updateProgressArea(bool hidden);
    // The active view's document, or null.
    static ADocument* activeDocument();

    int m_bitmapMode = 0;
    mutable int m_lastTipPane = -1; // the swatch the previous tool-tip hit test found
};
