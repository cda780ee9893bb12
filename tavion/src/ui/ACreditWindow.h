// The credits window: a child window that scrolls a list of credit lines upwards, one pixel per
// timer tick (timer 150: 30 ms for the first tick, 40 ms after). The last character of a line
// selects its kind and is not drawn: the three heading escapes give headings in their own height,
// weight and colour, the bitmap escape makes the rest of the line the name of a bitmap resource
// (its number) drawn centred; any other line is plain text drawn whole. An optional background
// picture is tiled under the text when transparency is on. The text repeats from its first line
// after the last.
#pragma once

#include "gdi/CBitmap.h"
#include "ui/controls/CControls.h"
#include "vxutil/AString.h"

#include <memory>
#include <string>
#include <vector>

class CDC;

class ACreditWindow : public CStatic
{
  public:
    enum LineKind : int { kHeading1 = 0, kHeading2 = 1, kHeading3 = 2, kBitmapLine = 3, kPlain = 4 };
    static constexpr UINT_PTR kTimerID = 150;
    // The colour behind the text while it is laid over the background picture.
    static constexpr COLORREF kKeyColour = 0xC0C0C0;

    ACreditWindow();
    ~ACreditWindow() override;

    // Splits the text at every separator into lines (the last piece is a line too), replacing the
    // list, and starts again from the first line.
    void SetCredits(const char* text, char separator);
    // The same with the text of a string resource; nothing happens when it is missing.
    void SetCredits(unsigned stringId, char separator);
    // Colours: 0 background, 1 to 3 the headings, 4 plain text. Heights: 0 to 2 the headings, 3
    // plain text. Escapes: 0 to 2 the headings, 3 a bitmap line. An index out of range is ignored.
    void SetColor(unsigned index, COLORREF colour);
    void SetTextHeight(unsigned index, int height);
    void SetEscape(unsigned index, char escape);
    void SetTransparent(int on) { m_transparent = on; }
    // The background picture from a bitmap resource ("#<number>" or "<number>" by name); 0 when
    // it cannot be loaded.
    int SetBkImage(const char* resourceName);
    int SetBkImage(unsigned id);
    // 0 without lines; otherwise starts timer 150 at 30 ms from the first line, 1.
    int StartScrolling();
    void EndScrolling();

    LineKind kindOf(const std::string& line) const;
    int getLineCount() const { return int(m_lines.size()); }
    const std::string& getCurrentLine() const { return m_current; }
    int getCurrentLineHeight() const { return m_lineHeight; }
    int getTickCounter() const { return m_tick; }
    int getSpeedIndex() const { return m_speedIndex; }
    int getTimerInterval() const { return m_intervals[m_speedIndex]; }
    int isFirstPass() const { return m_firstPass; }
    int isScrolling() const { return m_timer != 0; }
    int getWidestLine() const { return m_widest; }
    // The image shown while scrolling (before the background picture is laid under it).
    const CBitmap* getScrollImage() const { return m_work.isCreated() ? &m_work : nullptr; }

  protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  private:
    void onTimer();
    void paint(CDC* dc);
    // Moves to the next line (the first after the last) and draws it into the line image.
    void nextLine();
    // Draws the line with its top at `top` into dc, `width` wide, on `background`; its height.
    int drawLine(CDC& dc, const std::string& line, int top, int width, COLORREF background);
    // The picture of a bitmap line, or null.
    std::unique_ptr<CBitmap> lineBitmap(const std::string& line) const;
    // Copies the image to the window, with the background picture under the text when on.
    void show(CDC& target, const CBitmap& image);
    COLORREF textBackground() const;
    void dropWork();

    COLORREF m_colours[5] = {0xFFFFFF, 0x0000FF, 0x00FFFF, 0xFFFF00, 0x000000};
    int m_heights[4] = {21, 19, 17, 15};
    char m_escapes[4] = {'\t', '\n', '\r', '^'};
    int m_intervals[3] = {70, 30, 40};
    int m_speedIndex = 1;
    std::vector<std::string> m_lines;
    // The index of the current line; -1 before the first.
    int m_position = -1;
    std::string m_current;
    int m_tick = 1;
    int m_lineHeight = 15;
    int m_scrollStep = -1;
    std::unique_ptr<CBitmap> m_background;
    int m_transparent = 0;
    int m_firstPass = 1;
    int m_widest = 0;
    UINT_PTR m_timer = 0;
    // The scrolled image and the current line drawn whole.
    CBitmap m_work;
    CBitmap m_line;
};
