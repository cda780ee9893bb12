/*
 * Asks the user for a replacement font and hands the answer back to the font manager through
 * askSubstitute. The dialog fills its two list boxes from AFontMgr and keeps m_family and m_style
 * in step with their selections. Each change flows one way: the family decides the style list, and
 * both names are then copied into m_preview, which looks the font up again whenever it paints. The
 * results are read from the dialog's members after DoModal returns.
 */
#include "tavion/app/AFontSubstituteDlg.h"

#include "gdi/GdiSystem.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/AFont.h"
#include "tavion/app/AFontMgr.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/AScreenInfo.h"
#include "ui/controls/ControlDefs.h"
#include "ui/window/CPaintDC.h"
#include "vxutil/AStringTable.h"

#include <cmath>

namespace
{
const AStringTable s_substituteStrings("Tavion.fontsubstitute", {{2065, "This is a sample string."}});

// Null when there is no application object, so callers have to test the result.
AFontMgr* fontMgr()
{
    AApplication* app = AApplication::getApp();
    return app ? app->getFontMgr() : nullptr;
}

AString listText(CWnd* list, int index)
{
    // LB_GETTEXTLEN gives a negative value for an invalid index and otherwise the length without
    // the terminator. LB_GETTEXT writes the terminator as well, hence the extra character: "Bold"
    // has length 4 and needs a buffer of 5.
    const LRESULT length = list->SendMessage(LB_GETTEXTLEN, WPARAM(index));
    if (length < 0)
        return AString();
    std::string text(size_t(length) + 1, '\0');
    list->SendMessage(LB_GETTEXT, WPARAM(index), reinterpret_cast<LPARAM>(text.data()));
    return AString(text.c_str());
}
} // namespace

POINT AFontSubstituteDlg::s_lastPosition = {-1000, -1000};

AFont* AFontPreview::getFont() const
{
    AFontMgr* mgr = fontMgr();
    if (!mgr)
        return nullptr;
    // A named style has no fallback: if that exact font is not installed the result is null, and
    // paint draws nothing.
    if (!m_style.IsEmpty())
        return mgr->GetFont(m_family, m_style, 1);
    if (AFont* regular = mgr->GetFont(m_family, AString("Regular"), 1))
        return regular;
    return mgr->GetFirstFont(m_family, nullptr);
}

void AFontPreview::paint(CDC* dc)
{
    AFont* font = getFont();
    if (!font || !dc)
        return;
    ARect client;
    GetClientRect(&client);
    dc->FillSolidRect(client, gdi::GetSysColor(COLOR_WINDOW));
    // The margin is cut to whole pixels. A label 45 high gets a margin of 4, a text rectangle 37
    // high and a size argument of 45 - 12 = 33, which leaves the text some room inside its
    // rectangle.
    const int margin = static_cast<int>(std::trunc(client.Height() * 0.1));
    ARect text(client.left + margin, client.top + margin, client.right - margin, client.bottom - margin);
    // A screen description of its own, with zoom 1 and origin (0, 0), keeps the sample independent
    // of the view of an open document.
    AScreenInfo screen;
    screen.setZoomFactor(1.0);
    screen.setDocOrigin(AFPoint(0, 0));
    ADevice device(dc, &screen);
    font->DrawString(&device, &text, m_sample, static_cast<short>(client.Height() - 3 * margin));
}

LRESULT AFontPreview::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        // Constructing CPaintDC validates the window even if paint returns early; without that,
        // Windows would keep sending WM_PAINT. The base class is not called, so the label's own
        // text is not drawn over the sample.
        CPaintDC dc(this);
        paint(&dc);
        return 0;
    }
    return CStatic::WindowProc(message, wParam, lParam);
}

AFontSubstituteDlg::AFontSubstituteDlg(const AString& missingFamily, const AString& missingStyle,
                                       CWnd* parent)
    : CDialog(IDD_FONT_SUBSTITUTE, parent)
{
    // Joined with a hyphen, so family "Foo" and style "Bold" are shown as "Foo-Bold".
    m_missing = missingFamily + "-" + missingStyle;
}

void AFontSubstituteDlg::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    // The list handlers already keep both names current between exchanges; the check box reaches
    // m_applyToAll only through this method.
    DDX_LBString(dx, IDC_FONTSUB_FAMILIES, m_family);
    DDX_LBString(dx, IDC_FONTSUB_STYLES, m_style);
    DDX_Check(dx, IDC_FONTSUB_APPLYALL, m_applyToAll);
}

BOOL AFontSubstituteDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (s_lastPosition.x != -1000 || s_lastPosition.y != -1000)
        SetWindowPos(nullptr, s_lastPosition.x, s_lastPosition.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    SetDlgItemText(IDC_FONTSUB_MISSING, m_missing.c_str());
    CWnd* families = GetDlgItem(IDC_FONTSUB_FAMILIES);
    // The callback is a plain function pointer and cannot capture, so the list box travels as the
    // user argument.
    if (AFontMgr* mgr = fontMgr(); mgr && families)
        mgr->EnumVXFontFamilies(
            [](AString name, void* user) {
                static_cast<CWnd*>(user)->SendMessage(LB_ADDSTRING, 0,
                                                      reinterpret_cast<LPARAM>(name.c_str()));
            },
            families, 1);
    if (families) {
        // Tries the missing name, then Arial, then the first entry. LB_SELECTSTRING accepts an
        // entry that merely begins with the text and ignores case.
        if (families->SendMessage(LB_SELECTSTRING, WPARAM(-1), reinterpret_cast<LPARAM>(m_missing.c_str())) ==
                LB_ERR &&
            families->SendMessage(LB_SELECTSTRING, WPARAM(-1), reinterpret_cast<LPARAM>("Arial")) == LB_ERR)
            families->SendMessage(LB_SETCURSEL, 0);
        // The name is read back from the list because the selected entry may be longer than the
        // text searched for. An empty list has no selection, and m_family then stays as it was.
        const LRESULT selected = families->SendMessage(LB_GETCURSEL);
        if (selected >= 0)
            m_family = listText(families, int(selected));
    }
    fillStyles();
    // From here on the template's label sends its messages to m_preview. This has to precede
    // updatePreview, which repaints only once the preview has a window.
    if (CWnd* label = GetDlgItem(IDC_FONTSUB_PREVIEW))
        m_preview.SubclassWindow(label->GetSafeHwnd());
    m_preview.m_sample = AStringTable::getString(2065);
    updatePreview();
    return TRUE;
}

// Rebuilds the style list for m_family, which must be set beforehand, and leaves m_style equal to
// the selected entry.
void AFontSubstituteDlg::fillStyles()
{
    CWnd* styles = GetDlgItem(IDC_FONTSUB_STYLES);
    if (!styles)
        return;
    styles->SendMessage(LB_RESETCONTENT);
    if (AFontMgr* mgr = fontMgr())
        mgr->EnumVXFontStyles(
            m_family,
            [](AString name, void* user) {
                static_cast<CWnd*>(user)->SendMessage(LB_ADDSTRING, 0,
                                                      reinterpret_cast<LPARAM>(name.c_str()));
            },
            styles);
    const LRESULT regular =
        styles->SendMessage(LB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>("Regular"));
    // Selecting by message sends no LBN_SELCHANGE, so onStyleChanged does not run and m_style has
    // to be set here.
    if (regular != LB_ERR) {
        styles->SendMessage(LB_SETCURSEL, WPARAM(regular));
        m_style = "Regular";
    } else {
        styles->SendMessage(LB_SETCURSEL, 0);
        // With no styles listed the name becomes empty, which lets the preview fall back on the
        // family's Regular or first font.
        m_style = styles->SendMessage(LB_GETCOUNT) > 0 ? listText(styles, 0) : AString();
    }
}

void AFontSubstituteDlg::updatePreview()
{
    m_preview.m_family = m_family;
    m_preview.m_style = m_style;
    // The names are stored even without a window. UpdateWindow paints at once instead of waiting
    // for the message queue to run empty.
    if (m_preview.GetSafeHwnd()) {
        m_preview.Invalidate();
        m_preview.UpdateWindow();
    }
}

void AFontSubstituteDlg::onFamilyChanged()
{
    CWnd* families = GetDlgItem(IDC_FONTSUB_FAMILIES);
    // A missing control is treated like a list without a selection, and nothing changes.
    const LRESULT selected = families ? families->SendMessage(LB_GETCURSEL) : LB_ERR;
    if (selected < 0)
        return;
    // The order matters: fillStyles reads m_family, and the preview needs the style that
    // fillStyles picks.
    m_family = listText(families, int(selected));
    fillStyles();
    updatePreview();
}

void AFontSubstituteDlg::onStyleChanged()
{
    CWnd* styles = GetDlgItem(IDC_FONTSUB_STYLES);
    const LRESULT selected = styles ? styles->SendMessage(LB_GETCURSEL) : LB_ERR;
    if (selected < 0)
        return;
    m_style = listText(styles, int(selected));
    updatePreview();
}

BOOL AFontSubstituteDlg::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const int id = LOWORD(wParam);
    // The high word carries the notification code and the low word the control. Everything else
    // goes to the base class, which the OK and Cancel buttons depend on.
    if (HIWORD(wParam) == LBN_SELCHANGE) {
        if (id == IDC_FONTSUB_FAMILIES) {
            onFamilyChanged();
            return TRUE;
        }
        if (id == IDC_FONTSUB_STYLES) {
            onStyleChanged();
            return TRUE;
        }
    }
    return CDialog::OnCommand(wParam, lParam);
}

LRESULT AFontSubstituteDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The window still exists while WM_DESTROY is handled, so its rectangle can be read here. This
    // runs however the dialog is closed, so a cancelled one is remembered as well.
    if (message == WM_DESTROY) {
        RECT frame{};
        GetWindowRect(&frame);
        s_lastPosition = POINT{frame.left, frame.top};
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

// The font manager's question for a missing font (the main window owns the dialog).
int askSubstitute(const AString& family, const AString& style, AString& chosenFamily, AString& chosenStyle,
                  int& applyToAll)
{
    AApplication* app = AApplication::getApp();
    AFontSubstituteDlg dialog(family, style, app ? app->m_pMainWnd : nullptr);
    // On any result but OK the three output arguments stay untouched.
    if (dialog.DoModal() != IDOK)
        return 0;
    // The window is gone by now, but the choices are plain members and live as long as the dialog
    // object.
    chosenFamily = dialog.m_family;
    chosenStyle = dialog.m_style;
    applyToAll = dialog.m_applyToAll;
    return 1;
}
