#include "tavion/ui/ACreditWindow.h"

#include "gdi/CDC.h"
#include "gdi/CFont.h"
#include "tavion/ui/AToolBitmaps.h"
#include "ui/window/CClientDC.h"
#include "ui/window/CPaintDC.h"
#include "ui/window/WinWindow.h"
#include "vxutil/AException.h"
#include "vxutil/AStringTable.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace
{

// A memory context with the bitmap selected for as long as it lives.
class MemoryDC
{
  public:
    explicit MemoryDC(CBitmap& bitmap)
    {
        if (!m_dc.CreateCompatibleDC(nullptr))
            throw AMemoryException();
        m_old = m_dc.SelectObject(&bitmap);
    }
    ~MemoryDC() { m_dc.SelectObject(m_old); }
    MemoryDC(const MemoryDC&) = delete;
    MemoryDC& operator=(const MemoryDC&) = delete;
    CDC& dc() { return m_dc; }

  private:
    CDC m_dc;
    CBitmap* m_old = nullptr;
};

void makeBitmap(CBitmap& bitmap, int width, int height)
{
    bitmap.DeleteObject();
    if (!bitmap.CreateBitmap(std::max(1, width), std::max(1, height), 1, 24))
        throw AMemoryException();
}

// A bitmap resource named by its number ("#12" or "12"); 0 for any other name.
unsigned resourceNumber(const std::string& name)
{
    std::string digits = !name.empty() && name[0] == '#' ? name.substr(1) : name;
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    const unsigned long id = std::strtoul(digits.c_str(), nullptr, 10);
    return id <= 0xFFFF ? unsigned(id) : 0;
}

} // namespace

ACreditWindow::ACreditWindow() = default;

ACreditWindow::~ACreditWindow()
{
    if (m_hWnd && ::IsWindow(m_hWnd))
        DestroyWindow();
}

void ACreditWindow::SetCredits(const char* text, char separator)
{
    m_lines.clear();
    const std::string all = text ? text : "";
    size_t start = 0;
    for (;;) {
        const size_t at = all.find(separator, start);
        if (at == std::string::npos) {
            m_lines.push_back(all.substr(start));
            break;
        }
        m_lines.push_back(all.substr(start, at - start));
        start = at + 1;
    }
    m_position = -1;
    m_tick = 1;
    m_current.clear();
}

void ACreditWindow::SetCredits(unsigned stringId, char separator)
{
    AString text;
    if (AStringTable::loadString(stringId, text))
        SetCredits(text.c_str(), separator);
}

void ACreditWindow::SetColor(unsigned index, COLORREF colour)
{
    if (index < std::size(m_colours))
        m_colours[index] = colour;
}

void ACreditWindow::SetTextHeight(unsigned index, int height)
{
    if (index < std::size(m_heights))
        m_heights[index] = height;
}

void ACreditWindow::SetEscape(unsigned index, char escape)
{
    if (index < std::size(m_escapes))
        m_escapes[index] = escape;
}

int ACreditWindow::SetBkImage(unsigned id)
{
    std::unique_ptr<CBitmap> picture = tool_bitmaps::load(id);
    if (!picture)
        return 0;
    m_background = std::move(picture);
    return 1;
}

int ACreditWindow::SetBkImage(const char* resourceName)
{
    const unsigned id = resourceName ? resourceNumber(resourceName) : 0;
    return id ? SetBkImage(id) : 0;
}

int ACreditWindow::StartScrolling()
{
    if (m_lines.empty())
        return 0;
    dropWork();
    m_speedIndex = 1;
    m_timer = SetTimer(kTimerID, UINT(m_intervals[m_speedIndex]), nullptr);
    m_position = -1;
    m_tick = 1;
    m_current.clear();
    return 1;
}

void ACreditWindow::EndScrolling()
{
    if (m_timer && m_hWnd)
        KillTimer(kTimerID);
    m_timer = 0;
    dropWork();
}

void ACreditWindow::dropWork()
{
    m_work.DeleteObject();
    m_line.DeleteObject();
}

ACreditWindow::LineKind ACreditWindow::kindOf(const std::string& line) const
{
    if (line.empty())
        return kPlain;
    const char last = line.back();
    for (int i = 0; i < 4; ++i)
        if (last == m_escapes[i])
            return LineKind(i);
    return kPlain;
}

COLORREF ACreditWindow::textBackground() const
{
    return m_transparent && m_background ? kKeyColour : m_colours[0];
}

std::unique_ptr<CBitmap> ACreditWindow::lineBitmap(const std::string& line) const
{
    const unsigned id = resourceNumber(line.substr(0, line.size() - 1));
    return id ? tool_bitmaps::load(id) : nullptr;
}

int ACreditWindow::drawLine(CDC& dc, const std::string& line, int top, int width, COLORREF background)
{
    const LineKind kind = kindOf(line);
    if (kind == kBitmapLine) {
        std::unique_ptr<CBitmap> picture = lineBitmap(line);
        if (!picture)
            return 1; // a missing picture draws nothing
        const int w = picture->GetWidth(), h = picture->GetHeight();
        MemoryDC source(*picture);
        dc.FillSolidRect(ARect(0, top, width, top + h), background);
        dc.BitBlt((width - w) / 2, top, w, h, &source.dc(), 0, 0, SRCCOPY);
        if (m_firstPass)
            m_widest = std::min(std::max(m_widest, w), width);
        return std::max(1, h);
    }
    const int height = kind == kPlain ? m_heights[3] : m_heights[kind];
    const int lineHeight = std::max(1, height);
    const std::string text = kind == kPlain ? line : line.substr(0, line.size() - 1);
    dc.FillSolidRect(ARect(0, top, width, top + lineHeight), background);
    CFont font;
    if (height > 0 &&
        font.CreateFont(height, 0, 0, 0, kind == kPlain ? 100 : 700, 0, 0, 0, 0, 0, 0, 2, 6, "Arial")) {
        CFont* old = dc.SelectObject(&font);
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(kind == kPlain ? m_colours[4] : m_colours[kind + 1]);
        ARect area(0, top, width, top + lineHeight);
        dc.DrawText(text.c_str(), int(text.size()), &area, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
        if (m_firstPass)
            m_widest = std::min(std::max(m_widest, int(dc.GetTextExtent(text.c_str()).cx)), width);
        dc.SelectObject(old);
    }
    return lineHeight;
}

void ACreditWindow::nextLine()
{
    if (m_lines.empty())
        return;
    ++m_position;
    if (m_position >= int(m_lines.size())) {
        m_firstPass = 0;
        m_position = 0;
    }
    m_current = m_lines[size_t(m_position)];
    CRect client;
    GetClientRect(&client);
    const int width = std::max(1, int(client.Width()));
    // The line is drawn whole once; each tick shows its next row.
    const LineKind kind = kindOf(m_current);
    int height = kind == kPlain ? m_heights[3] : kind == kBitmapLine ? 1 : m_heights[kind];
    if (kind == kBitmapLine)
        if (std::unique_ptr<CBitmap> picture = lineBitmap(m_current))
            height = picture->GetHeight();
    makeBitmap(m_line, width, std::max(1, height));
    MemoryDC line(m_line);
    m_lineHeight = std::max(1, drawLine(line.dc(), m_current, 0, width, textBackground()));
}

void ACreditWindow::onTimer()
{
    if (m_speedIndex == 1) {
        m_speedIndex = 2;
        KillTimer(kTimerID);
        m_timer = SetTimer(kTimerID, UINT(m_intervals[m_speedIndex]), nullptr);
    }
    // A line height below one pixel would never move on.
    m_lineHeight = std::max(1, m_lineHeight);
    if (m_tick % m_lineHeight == 0) {
        nextLine();
        m_tick = 1;
    } else {
        ++m_tick;
    }
    CRect client;
    GetClientRect(&client);
    const int width = std::max(1, int(client.Width())), height = std::max(1, int(client.Height()));
    if (!m_work.isCreated() || m_work.GetWidth() != width || m_work.GetHeight() != height) {
        makeBitmap(m_work, width, height);
        MemoryDC fresh(m_work);
        fresh.dc().FillSolidRect(ARect(0, 0, width, height), textBackground());
    }
    MemoryDC work(m_work);
    // Up by the scroll step; the uncovered bottom row shows the current line's next row.
    const int step = -m_scrollStep;
    work.dc().BitBlt(0, 0, width, height - step, &work.dc(), 0, step, SRCCOPY);
    work.dc().FillSolidRect(ARect(0, height - step, width, height), textBackground());
    const int row = m_tick - 1;
    if (m_line.isCreated() && row < m_line.GetHeight()) {
        MemoryDC line(m_line);
        work.dc().BitBlt(0, height - step, std::min(width, m_line.GetWidth()), step, &line.dc(), 0, row,
                         SRCCOPY);
    }
    CClientDC target(this);
    show(target, m_work);
}

void ACreditWindow::show(CDC& target, const CBitmap& image)
{
    const int width = image.GetWidth(), height = image.GetHeight();
    if (!(m_transparent && m_background)) {
        MemoryDC source(const_cast<CBitmap&>(image));
        target.BitBlt(0, 0, width, height, &source.dc(), 0, 0, SRCCOPY);
        return;
    }
    // The text over the tiled picture: where the image has the key colour the picture shows.
    CBitmap composed;
    makeBitmap(composed, width, height);
    const int tw = std::max(1, m_background->GetWidth()), th = std::max(1, m_background->GetHeight());
    std::vector<uint8_t> text(size_t(width) * 3), tile(size_t(tw) * 3), out(size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        image.GetRow24(y, 0, width, text.data());
        m_background->GetRow24(y % th, 0, tw, tile.data());
        for (int x = 0; x < width; ++x) {
            const uint8_t* t = &text[size_t(x) * 3];
            const bool key = RGB(t[2], t[1], t[0]) == kKeyColour;
            const uint8_t* from = key ? &tile[size_t(x % tw) * 3] : t;
            std::copy(from, from + 3, &out[size_t(x) * 3]);
        }
        composed.SetRow24(y, 0, width, out.data());
    }
    MemoryDC source(composed);
    target.BitBlt(0, 0, width, height, &source.dc(), 0, 0, SRCCOPY);
}

void ACreditWindow::paint(CDC* dc)
{
    CRect client;
    GetClientRect(&client);
    const int width = std::max(1, int(client.Width())), height = std::max(1, int(client.Height()));
    if (m_timer && m_work.isCreated()) {
        show(*dc, m_work);
        return;
    }
    // Not scrolling: the list from the top, until the window is full.
    CBitmap page;
    makeBitmap(page, width, height);
    {
        MemoryDC memory(page);
        memory.dc().FillSolidRect(ARect(0, 0, width, height), textBackground());
        int top = 0;
        for (size_t i = 0; i < m_lines.size() && top < height; ++i)
            top += drawLine(memory.dc(), m_lines[i], top, width, textBackground());
    }
    show(*dc, page);
}

LRESULT ACreditWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        CPaintDC dc(this);
        paint(&dc);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_TIMER:
        if (wParam == kTimerID) {
            if (m_timer)
                onTimer();
            return 0;
        }
        break;
    case WM_DESTROY:
        EndScrolling();
        m_lines.clear();
        break;
    default:
        break;
    }
    return CStatic::WindowProc(message, wParam, lParam);
}
