/*
 * Shows a picture with product texts over it in a captionless popup. The constructor fills
 * m_bitmap from a file or with a gradient, and the size found there becomes the window's size in
 * create(). The use type passed to create() then decides what PreTranslateMessage does with input:
 * it is swallowed during start-up, while a press ends the information window and its object.
 * Status changes and showNow paint at once instead of waiting for a message loop.
 */
#include "tavion/ui/ASplashWindow.h"

#include "framework/CWinApp.h"
#include "gdi/CDC.h"
#include "gdi/CFont.h"
#include "tavion/app/AConfig.h"
#include "ui/resources/ABitmapFile.h"
#include "ui/window/CPaintDC.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"
#include "vxutil/AFilePath.h"
#include "vxutil/AStringTable.h"

#include <vector>

namespace
{

constexpr const char* kSplashClass = "ASplashWindow";
constexpr DWORD kWindowStyle = WS_POPUP | WS_VISIBLE | WS_DLGFRAME;
// Shown in the task bar (no frame or behaviour of its own here).
constexpr DWORD kAppWindowExStyle = 0x00040000;
// The year line that follows the product's copyright.
constexpr unsigned kCopyrightYearString = 2126;

// Mouse messages on the window's frame have numbers outside the client mouse range, so they need a
// range of their own.
bool isInputMessage(UINT message)
{
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
           (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
           (message >= WM_NCMOUSEMOVE && message <= WM_NCMBUTTONDBLCLK);
}

// Releases and moves do not count, so letting go of the button that opened the information window
// does not close it.
bool isPress(UINT message)
{
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
    case WM_NCMBUTTONDOWN:
        return true;
    default:
        return false;
    }
}

} // namespace

BEGIN_MESSAGE_MAP(ASplashWindow, CWnd)
ON_WM_PAINT()
END_MESSAGE_MAP()

ASplashWindow::ASplashWindow()
{
    AFilePath file = AFilePath::GetExecutableDir();
    file.Append("splash.bmp");
    loadBitmap(file.c_str());
}

ASplashWindow::ASplashWindow(const std::string& bitmapFile)
{
    loadBitmap(bitmapFile);
}

ASplashWindow::~ASplashWindow()
{
    if (m_hWnd)
        DestroyWindow();
}

void ASplashWindow::gradientPixel(int c, int r, uint8_t bgr[3])
{
    // Column 0 gives blue 128 and green 255; column 475 gives k = 126, so blue 254 and green 129.
    // Red runs from 0 in row 0 to 254 in row 291. Columns and rows must stay below the default
    // size for the bytes not to wrap.
    const int k = (127 * c) / kDefaultWidth;
    bgr[0] = uint8_t(128 + k);
    bgr[1] = uint8_t(255 - k);
    bgr[2] = uint8_t((255 * r) / kDefaultHeight);
}

void ASplashWindow::loadBitmap(const std::string& bitmapFile)
{
    std::string why;
    if (!bitmapFile.empty() && ui::loadBitmapFile(bitmapFile, &m_bitmap, &why)) {
        m_fromFile = true;
        m_width = m_bitmap.GetWidth();
        m_height = m_bitmap.GetHeight();
        return;
    }
    // Missing or damaged: the generated gradient (nothing is reported).
    m_fromFile = false;
    // The size is set before the bitmap is made, so the window still gets its default size if
    // CreateBitmap fails; OnPaint then draws the texts without a picture.
    m_width = kDefaultWidth;
    m_height = kDefaultHeight;
    if (!m_bitmap.CreateBitmap(m_width, m_height, 1, 24))
        return;
    std::vector<uint8_t> row(size_t(m_width) * 3);
    for (int r = 0; r < m_height; ++r) {
        for (int c = 0; c < m_width; ++c)
            gradientPixel(c, r, &row[size_t(c) * 3]);
        m_bitmap.SetRow24(r, 0, m_width, row.data());
    }
}

int ASplashWindow::create(USE_TYPE type)
{
    // Type and empty text are stored even when the type is refused below.
    m_useType = type;
    m_text = AString();
    if (type != kStartup && type != kInformation)
        return 0;
    WNDCLASS windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = &::DefWindowProc;
    windowClass.lpszClassName = kSplashClass;
    RegisterClass(&windowClass); // 0 once the class is there
    // On a screen 1920 pixels wide the default picture starts at (1920 - 476) / 2 = 722.
    const int x = (GetSystemMetrics(SM_CXSCREEN) - m_width) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - m_height) / 2;
    if (type == kStartup)
        return CreateEx(kAppWindowExStyle, kSplashClass, AConfig::getAppName().c_str(), kWindowStyle, x, y,
                        m_width, m_height, nullptr, nullptr)
                   ? 1
                   : 0;
    // For a popup this handle is the owner, which keeps the window above the main one; without a
    // main window it is created unowned.
    CWnd* main = AfxGetMainWnd();
    return CreateEx(WS_EX_NOPARENTNOTIFY, kSplashClass, "", kWindowStyle, x, y, m_width, m_height,
                    main ? main->GetSafeHwnd() : nullptr, nullptr)
               ? 1
               : 0;
}

RECT ASplashWindow::textBand() const
{
    // For the default picture this is (15, 252) to (238, 292).
    return RECT{15, m_height - 40, m_width / 2, m_height};
}

void ASplashWindow::changeText(const AString& text)
{
    m_text = text;
    if (!m_hWnd)
        return;
    // OnPaint draws everything again, but the paint DC is clipped to this band.
    const RECT band = textBand();
    RedrawWindow(&band, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void ASplashWindow::changeText(unsigned stringId)
{
    changeText(AStringTable::getString(stringId));
}

void ASplashWindow::showNow()
{
    if (!m_hWnd)
        return;
    ShowWindow(SW_SHOW);
    // Sends WM_PAINT directly, so the picture appears before any message loop runs.
    UpdateWindow();
}

BOOL ASplashWindow::PreTranslateMessage(MSG* message)
{
    if (!m_hWnd || message->hwnd != m_hWnd || !isInputMessage(message->message))
        return CWnd::PreTranslateMessage(message);
    // TRUE reports the message as handled, so it is not dispatched.
    if (m_useType == kStartup)
        return TRUE;
    if (isPress(message->message)) {
        DestroyWindow();
        // No member may be used after this; TRUE also keeps the message from going to the
        // destroyed window.
        delete this;
        return TRUE;
    }
    return CWnd::PreTranslateMessage(message);
}

void ASplashWindow::OnPaint()
{
    CPaintDC dc(this);
    const int w = m_width, h = m_height;
    dc.SetBkMode(TRANSPARENT);
    LOGFONT log{};
    // Just the description of the GUI font is borrowed. Without it the zeroed LOGFONT still yields
    // a default face of height 15.
    if (auto* gui = dynamic_cast<CFont*>(CGdiObject::stockObject(DEFAULT_GUI_FONT)))
        gui->GetLogFont(&log);
    log.lfHeight = 15;
    CFont font;
    const bool haveFont = font.CreateFontIndirect(&log) != 0;
    CFont* oldFont = haveFont ? dc.SelectObject(&font) : nullptr;

    if (m_bitmap.isCreated()) {
        CDC memory;
        if (memory.CreateCompatibleDC(&dc)) {
            CBitmap* old = memory.SelectObject(const_cast<CBitmap*>(&m_bitmap));
            dc.BitBlt(0, 0, w, h, &memory, 0, 0, SRCCOPY);
            // A bitmap can be selected into one DC at a time, so it is taken out for the next
            // paint.
            memory.SelectObject(old);
        }
    }
    TEXTMETRIC metrics{};
    dc.GetTextMetrics(&metrics);
    // With a text height of 15 and no leading, the bottom line of the default picture starts at
    // 292 - 15 - 8 = 269, inside the band of changeText.
    const int line = metrics.tmHeight + metrics.tmExternalLeading;

    dc.SetTextAlign(TA_LEFT | TA_TOP);
    dc.TextOut(15, h - line - 8, m_text.c_str());

    dc.SetTextAlign(TA_RIGHT | TA_TOP);
    const AString copyright = AConfig::getCopyRight();
    const AString year = AStringTable::getString(kCopyrightYearString);
    const ASize yearSize = dc.GetTextExtent(year.c_str());
    dc.TextOut(w - 15, h - line - 8, year.c_str());
    dc.TextOut(w - 15 - yearSize.cx, h - line - 8, copyright.c_str());
    dc.TextOut(w - 15, 4, AConfig::getAppVersion().c_str());
    dc.TextOut(w - 15, 4 + line, AConfig::getPatchInfo().c_str());

    dc.SetTextAlign(TA_LEFT | TA_TOP);
    dc.TextOut(15, 4, AConfig::getAppName().c_str());
    // The local font must be out of the DC before it is destroyed at the end of the function.
    if (oldFont)
        dc.SelectObject(oldFont);
}
