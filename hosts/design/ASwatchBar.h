// The reference library's colours as a column of swatches along the right side of the design
// host's main frame, shown from the start. The swatches are a grid list box over the colours of
// the standard reference library (the colours every new document starts with). A click on a
// swatch gives its colour to the selected objects of the active drawing as their fill, as one
// undo step "Fill"; a Shift+click gives it as their stroke ("Stroke"), as the swatch's tool-tip
// says. A swatch dragged onto a figure of a drawing fills it (Shift held: strokes it) as one step
// and selects it. A swatch dragged onto the status bar's Stroke or Fill swatch becomes the
// document's default stroke or fill there (and the selection's). The keyboard focus then goes back to the
// drawing.
#pragma once

#include "framework/CFrameWnd.h"
#include "tavion/ui/CFBReferItemMgr.h"
#include "tavion/ui/CVextoListbox.h"

#include <memory>
#include <string>
#include <vector>

class AReferItem;
class AReferTable;

class ASwatchBar : public CControlBar
{
  public:
    // The bar's control id in the frame.
    static constexpr UINT kBarId = AFX_IDW_CONTROLBAR_FIRST + 0x21;
    static constexpr UINT kGridId = 0x7F10;
    // A swatch's side in pixels.
    static constexpr int kSwatchSize = 24;

    ASwatchBar();
    ~ASwatchBar() override;
    ASwatchBar(const ASwatchBar&) = delete;
    ASwatchBar& operator=(const ASwatchBar&) = delete;

    // Makes the bar on the frame's right side with one swatch per colour of the library. FALSE
    // when the library has no colour or a window cannot be made.
    BOOL Create(CFrameWnd* frame);

    int getSwatchCount();
    AReferItem* getSwatchItem(int index);
    // The middle of swatch `index` on the screen; false when there is no such swatch.
    bool swatchCentre(int index, CPoint& screen);
    // Each swatch as "<name> at <x> <y>": its middle on the screen.
    std::vector<std::string> describeSwatches();
    // Gives swatch `index`'s colour to the active view's selection as its fill (or its stroke);
    // false when nothing changed (no view, nothing selected, no such swatch).
    bool applySwatch(int index, bool stroke = false);
    // A swatch released at a point of the screen outside the grid: on a figure of a drawing the
    // figure becomes the selection and takes the colour as its fill (with stroke: its stroke) as
    // one step; on a swatch of the main frame's status bar it becomes that swatch's item; false
    // when the point is on neither.
    bool dropSwatch(int index, const CPoint& screen, bool stroke = false);
    // The tool-tip of every swatch: its name and what a click and a Shift+click do.
    static std::string tipText(const char* name);

  private:
    bool dropOnFigure(AReferItem* item, const CPoint& screen, bool stroke);

  private:
    // Every colour of the library, in its order (the library's items carry no shown-in-lists mark,
    // which only swatch libraries set); the list stays as made.
    class LibraryColors : public CFBItemMgrBase
    {
      public:
        void fill(AReferTable* table);
        CFBItem* getItem(int index) override;
        CFBReferItem* getEntry(int index) const;
        int getItemCount() override { return static_cast<int>(m_entries.size()); }
        void drawDefault(CDC* dc, const RECT* rect, FBDRAWINFO*) override;
        int doOtherButton() override { return -1; }

      private:
        // A library colour whose tool-tip says what a click and a Shift+click do.
        class Entry : public CFBReferItem
        {
          public:
            using CFBReferItem::CFBReferItem;
            int getToolTipText(AString& text) const override;
        };
        std::vector<std::unique_ptr<CFBReferItem>> m_entries;
    };
    // The grid: a finished click on a swatch applies it.
    class SwatchGrid : public CVextoListbox
    {
      public:
        explicit SwatchGrid(ASwatchBar& bar) : m_bar(bar) {}

      protected:
        void endTracking() override;

      private:
        ASwatchBar& m_bar;
    };

    LibraryColors m_colors; // outlives the grid that shows it
    SwatchGrid m_grid;
    int m_thickness = 0;
};
