/*
 * Keeps a property page and its tool in step. Edits arm a timer, and the timer, loss of focus,
 * Return or a spin step leads to DoUpdate, which writes the page to the tool or reloads it from
 * there; check boxes, radio buttons and lists write at once. The flags m_modified and
 * m_editChanged choose the direction, m_filling hides the page's own writes from the edit
 * handling, and m_updateNesting stops an update from starting inside another. Activation and
 * deactivation are broadcast around these exchanges. The multi-panel page shows one of several
 * named child pages at a time.
 */
#include "tavion/ui/APropertyPage.h"

#include "tavion/app/AApplication.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/ADocument.h"
#include "tavion/ui/ASpinButtonCtrl.h"
#include "tavion/ui/ATool.h"
#include "ui/controls/ControlDefs.h"
#include "ui/window/WinIcon.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"
#include "vxutil/AUnits.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

constexpr int kMaxBuddyText = 256;
constexpr int kFirstControl = 1;
constexpr int kLastControl = 30000;

void broadcastPage(const APropertyPage* page, unsigned message)
{
    if (AApplication* app = AApplication::getApp())
        app->broadcastMessage(kChannelPropertyPages, message, reinterpret_cast<long>(page));
}

std::string windowText(HWND window, int limit)
{
    // One character more than the limit leaves room for the terminating null; the resize then cuts
    // the string to the characters really copied, or to none on failure.
    std::string text(static_cast<std::size_t>(limit) + 1, '\0');
    const int n = GetWindowText(window, text.data(), limit + 1);
    text.resize(static_cast<std::size_t>(std::clamp(n, 0, limit)));
    return text;
}

bool isClass(HWND window, const char* name)
{
    char className[64] = {};
    GetClassName(window, className, sizeof className);
    // Window class names are compared without regard to case, as Windows itself treats them.
    return strcasecmp(className, name) == 0;
}

// The page's spin text: six decimals, '.' whatever the locale, and the unit's symbol when the
// text had one.
std::string formatPageSpinValue(double value, int unit)
{
    // Large enough for any finite double in this format: a sign, up to 309 digits, the point and
    // six decimals make 317 characters. The value 2.5 becomes "2.500000", followed by the unit's
    // symbol when unit is not negative.
    char buffer[400];
    const auto done = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    std::string out(buffer, done.ec == std::errc() ? done.ptr : buffer);
    if (unit >= 0)
        out += AUnits::symbol(unit);
    return out;
}

// Counts a scope in which the page writes its own controls.
class Filling
{
  public:
    // A counter rather than a flag, so scopes can nest, and the destructor lowers it on every way
    // out of the scope.
    explicit Filling(int& counter) : m_counter(counter) { ++m_counter; }
    ~Filling() { --m_counter; }
    Filling(const Filling&) = delete;
    Filling& operator=(const Filling&) = delete;

  private:
    int& m_counter;
};

bool toolEnding(const ATool* tool)
{
    // A page without a tool is not ending, so it still exchanges data with its controls.
    return tool && (tool->getState() == ATool::eInactive || tool->getState() == ATool::eEnding);
}

} // namespace

// ---- APropertyPage ----

IMPLEMENT_DYNAMIC(APropertyPage, CPropertyPage)

APropertyPage::APropertyPage()
{
    Init();
}

APropertyPage::APropertyPage(ATool* tool) : m_tool(tool)
{
    Init();
}

APropertyPage::APropertyPage(ATool* tool, UINT templateId, UINT captionId, UINT iconId)
    : CPropertyPage(templateId, captionId), m_tool(tool)
{
    // Init has to run before loadIcon, because it clears m_icon.
    Init();
    loadIcon(iconId);
}

APropertyPage::APropertyPage(ATool* tool, const char* templateName, UINT captionId, UINT iconId)
    : CPropertyPage(templateName, captionId), m_tool(tool)
{
    Init();
    loadIcon(iconId);
}

APropertyPage::~APropertyPage()
{
    killEditTimer();
    if (m_toolTip.m_hWnd)
        m_toolTip.DestroyWindow();
}

void APropertyPage::Init()
{
    m_returnFocusToView = 0;
    m_icon = nullptr;
    m_modified = 0;
    m_editChanged = 0;
    m_updateNesting = 0;
    m_toolTipsCreated = 0;
    m_editTimer = 0;
}

void APropertyPage::loadIcon(UINT iconId)
{
    m_iconId = iconId;
    m_icon = iconId ? LoadResourceIcon(nullptr, iconId) : nullptr; // shared: never destroyed
}

void APropertyPage::killEditTimer()
{
    // KillTimer needs a live window, but the id is cleared in any case. A second call does
    // nothing, so callers need not know whether a timer is running.
    if (m_editTimer && m_hWnd && ::IsWindow(m_hWnd))
        KillTimer(m_editTimer);
    m_editTimer = 0;
}

void APropertyPage::focusView()
{
    ADocView* view = ADocView::GetActiveView();
    if (view && view->m_hWnd && ::IsWindow(view->m_hWnd))
        ::SetFocus(view->m_hWnd);
}

BOOL APropertyPage::OnInitDialog()
{
    // Writing text into an edit control raises EN_CHANGE. While m_filling is above zero OnCommand
    // does not mistake that for the user's typing.
    Filling filling(m_filling);
    return CPropertyPage::OnInitDialog();
}

BOOL APropertyPage::OnSetActive()
{
    BOOL base;
    {
        // The inner scope ends the filling state before any listener hears of the activation.
        Filling filling(m_filling);
        base = CPropertyPage::OnSetActive();
    }
    if (!base)
        return FALSE;
    if (m_tool)
        broadcastPage(this, kPageActivating);
    // Tested after the first broadcast, so what listeners do there can still affect the answer.
    // The move to the tool's initial page is posted, so that it runs after this refused activation
    // has returned to the sheet.
    if (m_tool && !m_tool->isPageMember(this)) {
        PostMessage(kMsgPageRefused, static_cast<WPARAM>(m_tool->getInitialPageIndex()), 0);
        return FALSE;
    }
    updatePageFromTool();
    if (m_tool)
        broadcastPage(this, kPageActivated);
    return TRUE;
}

BOOL APropertyPage::OnKillActive()
{
    if (m_tool)
        broadcastPage(this, kPageDeactivating);
    // Pending changes must reach the tool before the page is left. If they are refused, the page
    // stays active and the deactivated broadcast is not sent.
    if (m_modified && !updateToolFromPage())
        return FALSE;
    if (m_tool)
        broadcastPage(this, kPageDeactivated);
    return TRUE;
}

int APropertyPage::updatePageFromTool()
{
    // An inactive or ending tool is not read, and the page keeps what it shows.
    if (toolEnding(m_tool))
        return 0;
    {
        Filling filling(m_filling);
        UpdateData(FALSE);
    }
    // The tips are made on the first successful fill, when the controls exist.
    if (!m_toolTipsCreated)
        createToolTips();
    m_modified = 0;
    return 1;
}

int APropertyPage::updateToolFromPage()
{
    // The exchange may send messages that lead back here; the nested call returns 0 instead of
    // starting a second exchange.
    if (toolEnding(m_tool) || m_updateNesting)
        return 0;
    Filling nesting(m_updateNesting);
    const BOOL done = UpdateData(TRUE);
    // A refused value leaves m_modified set, so the page still counts as changed.
    if (done)
        m_modified = 0;
    return done;
}

int APropertyPage::DoUpdate()
{
    // With nothing modified this is a cheap success, which matters because a focus loss and the
    // timer may both ask for the same update.
    if (!m_modified)
        return 1;
    if (m_editChanged) {
        if (!updateToolFromPage()) {
            // m_modified stays set after a refusal while m_editChanged is cleared. The next call
            // therefore takes the other branch and reloads the page from the tool, replacing the
            // refused text.
            m_editChanged = 0;
            return 0;
        }
        killEditTimer(); // what the timer waited for is done
    } else {
        updatePageFromTool();
    }
    m_editChanged = 0;
    return 1;
}

void APropertyPage::preChangeObject(unsigned type, ADatabase* db)
{
    if (m_tool)
        m_tool->preChangeObject(type, db);
}

// The change of a page is no creation: the tool's creation mark is lifted around the close and
// put back afterwards together with its dirty selection.
template <class Close> static void closeToolChange(ATool* tool, Close close)
{
    if (!tool)
        return;
    // The mark is read before it is cleared, and it is set again only if it was set, so a tool
    // that was not creating does not become one that is.
    const bool creating = tool->isCreateObj() != 0;
    tool->setCreateObj(0);
    close(tool);
    if (creating)
        tool->setCreateObj(1);
}

void APropertyPage::postChangeObject(const AString* name)
{
    closeToolChange(
        m_tool, [name](ATool* tool) { tool->postChangeObject(name, ATool::eTransEnd, ATool::eRepeatDirty); });
}

void APropertyPage::postChangeObject(UINT nameId)
{
    closeToolChange(m_tool, [nameId](ATool* tool) { tool->postChangeObject(nameId, ATool::eRepeatDirty); });
}

void APropertyPage::abortChangeObject()
{
    closeToolChange(m_tool, [](ATool* tool) {
        // Goes through the same path as a normal close, with the abort code and no name.
        tool->postChangeObject(nullptr, ATool::eTransAbort, ATool::eRepeatDirty);
    });
}

// ---- helpers

void APropertyPage::enableControl(int id, BOOL enable)
{
    HWND control = m_hWnd ? ::GetDlgItem(m_hWnd, id) : nullptr;
    if (!control)
        return;
    ::EnableWindow(control, enable);
    // An up-down control and its buddy edit act as one input, so they are enabled and disabled
    // together.
    if (isClass(control, UPDOWN_CLASS))
        if (HWND buddy = reinterpret_cast<HWND>(::SendMessage(control, UDM_GETBUDDY, 0, 0)))
            ::EnableWindow(buddy, enable);
}

void APropertyPage::showControl(int id, BOOL show)
{
    if (HWND control = m_hWnd ? ::GetDlgItem(m_hWnd, id) : nullptr)
        ::ShowWindow(control, show ? SW_SHOW : SW_HIDE);
}

void APropertyPage::setButtonCheck(int id, int state)
{
    if (HWND control = m_hWnd ? ::GetDlgItem(m_hWnd, id) : nullptr)
        ::SendMessage(control, BM_SETCHECK, static_cast<WPARAM>(state), 0);
}

void APropertyPage::setButtonIcon(int id, UINT iconId)
{
    HWND control = m_hWnd ? ::GetDlgItem(m_hWnd, id) : nullptr;
    if (HICON icon = control ? LoadResourceIcon(nullptr, iconId) : nullptr)
        ::SendMessage(control, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
}

void APropertyPage::addComboText(int id, UINT stringId)
{
    const AString text = AfxLoadResourceString(stringId);
    if (HWND control = m_hWnd ? ::GetDlgItem(m_hWnd, id) : nullptr)
        ::SendMessage(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

AString APropertyPage::getTemplateName() const
{
    // Gives the "#number" form in which Windows accepts an integer resource id as a name: id 130
    // becomes "#130".
    return AString(("#" + std::to_string(m_templateId)).c_str());
}

ARulerInfo* APropertyPage::getRulerInfo()
{
    ADocView* view = ADocView::GetActiveView();
    ADocument* document = view ? view->getDocument() : nullptr;
    // Null when there is no active view or the view has no document, so callers must test the
    // result.
    return document ? document->getRulerInfo() : nullptr;
}

// ---- tool tips

void APropertyPage::createToolTips()
{
    if (!m_hWnd || m_toolTipsCreated)
        return;
    if (!m_toolTip.m_hWnd && !m_toolTip.Create(this))
        return;
    // Only direct children with ids from kFirstToolTipControl up get a tip, since OnToolTipText
    // uses the control's id as the id of its string.
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
        if (::GetDlgCtrlID(child) >= kFirstToolTipControl)
            m_toolTip.AddTool(CWnd::FromHandle(child));
    m_toolTip.Activate(TRUE);
    // Set only after the tip window exists, so a failed Create is tried again at the next fill.
    m_toolTipsCreated = 1;
}

BOOL APropertyPage::OnToolTipText(UINT, NMHDR* notice, LRESULT* result)
{
    auto* text = reinterpret_cast<TOOLTIPTEXT*>(notice);
    // Only with this flag is idFrom a window handle that can be turned into a control id. Other
    // notices return FALSE and go on to the base class.
    if (!(text->uFlags & TTF_IDISHWND))
        return FALSE;
    const int id = ::GetDlgCtrlID(reinterpret_cast<HWND>(notice->idFrom));
    if (id < kFirstToolTipControl)
        return FALSE;
    const AString tip = AfxLoadResourceString(static_cast<UINT>(id));
    // The notice's buffer holds 79 characters and the end mark.
    const std::size_t n = std::min<std::size_t>(tip.GetLength(), sizeof text->szText - 1);
    std::memcpy(text->szText, tip.c_str(), n);
    text->szText[n] = '\0';
    text->lpszText = text->szText;
    if (result)
        *result = 0;
    return TRUE;
}

INT_PTR APropertyPage::OnToolHitTest(CPoint point, TOOLINFO* info) const
{
    if (info)
        info->cbSize = 44; // the size the system's tool tips expect
    return CPropertyPage::OnToolHitTest(point, info);
}

// ---- messages

BOOL APropertyPage::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    auto control = reinterpret_cast<HWND>(lParam);
    // Menu and accelerator commands have no control handle and skip this block. The base class
    // gets the command in every case.
    if (control && id >= kFirstControl && id <= kLastControl) {
        if (code == EN_CHANGE && isClass(control, WC_EDIT)) {
            if (!m_filling) {
                m_editChanged = 1;
                m_modified = 1;
                // Each change restarts the timer, so the delay runs from the last keystroke and a
                // number being typed is not taken over digit by digit.
                killEditTimer();
                m_editTimer = SetTimer(kPageEditTimer, kPageEditDelay, nullptr);
            }
        } else if (code == EN_KILLFOCUS && isClass(control, WC_EDIT)) {
            killEditTimer();
            // Posted rather than called, so the update runs after the focus change is complete.
            // The timer is stopped because this update replaces it.
            PostMessage(kMsgPageUpdate, static_cast<WPARAM>(id), 0);
        } else if (code == BN_CLICKED && isClass(control, WC_BUTTON)) {
            // The low style bits tell the kinds of button apart; plain push buttons hold no state
            // to exchange and are left to the base class.
            const DWORD type = static_cast<DWORD>(::GetWindowLongPtr(control, GWL_STYLE)) & BS_TYPEMASK;
            if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
                type == BS_AUTORADIOBUTTON)
                updateToolFromPage();
        } else if ((code == LBN_SELCHANGE && isClass(control, WC_LISTBOX)) ||
                   (code == CBN_SELCHANGE && isClass(control, WC_COMBOBOX))) {
            // Selecting an entry by message does not raise these notices, so m_filling need not be
            // tested.
            updateToolFromPage();
        }
    }
    return CPropertyPage::OnCommand(wParam, lParam);
}

BOOL APropertyPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header && header->code == UDN_DELTAPOS) {
        // The spin control's own handling first; what it leaves is stepped here.
        LRESULT answer = 0;
        // Only spin controls with a permanent window object can handle the notice themselves; a
        // bare control goes straight to OnDeltapos.
        if (CWnd* spin = CWnd::FromHandlePermanent(header->hwndFrom);
            spin && spin->OnChildNotify(WM_NOTIFY, wParam, lParam, &answer)) {
            if (result)
                *result = answer;
            return TRUE;
        }
        answer = OnDeltapos(reinterpret_cast<NMUPDOWN*>(header), header->hwndFrom);
        if (result)
            *result = answer;
        return TRUE;
    }
    if (header && header->code == TTN_NEEDTEXT && OnToolTipText(0, header, result))
        return TRUE;
    return CPropertyPage::OnNotify(wParam, lParam, result);
}

// Steps the buddy's text by the notice's delta and takes the result over at once. A result of 1
// tells the up-down control not to move its own position, as when the text is empty or cannot be
// read.
LRESULT APropertyPage::OnDeltapos(NMUPDOWN* notice, HWND spinWindow)
{
    CWnd* spin = CWnd::FromHandlePermanent(spinWindow);
    HWND buddy = spinWindow ? reinterpret_cast<HWND>(::SendMessage(spinWindow, UDM_GETBUDDY, 0, 0)) : nullptr;
    if (auto* numeric = dynamic_cast<AFSpinButtonCtrl*>(spin)) {
        double minimum = 0;
        double maximum = 0;
        double increment = 0;
        numeric->fGetRange(minimum, maximum);
        numeric->fGetInc(increment);
        const std::string text = buddy ? windowText(buddy, kMaxBuddyText) : std::string();
        const ASpinStep step = stepSpinValue(text.c_str(), notice->iDelta, increment, minimum, maximum);
        if (!step.parsed)
            return 1;
        if (step.changed) {
            ::SetWindowText(buddy, formatPageSpinValue(step.value, step.unit).c_str());
            // Setting the text of a buddy edit raises EN_CHANGE, which marks the page as edited
            // and arms the timer. DoUpdate then writes the value now and stops the timer instead
            // of waiting for it.
            DoUpdate();
            if (m_returnFocusToView)
                focusView();
        }
        return 0;
    }
    if (dynamic_cast<CSpinButtonCtrl*>(spin) || (spinWindow && isClass(spinWindow, UPDOWN_CLASS))) {
        const std::string text = buddy ? windowText(buddy, kMaxBuddyText) : std::string();
        if (text.empty())
            return 1;
        // Reading stops at the first character that is not a digit, so "12 mm" gives 12 and text
        // without a leading number gives 0. The clamp to int keeps the addition below from
        // overflowing.
        const long long value =
            std::clamp<long long>(std::strtoll(text.c_str(), nullptr, 10), INT_MIN, INT_MAX);
        int lower = 0;
        int upper = 0;
        ::SendMessage(spinWindow, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lower),
                      reinterpret_cast<LPARAM>(&upper));
        // An up-down range may run backwards, so its ends are sorted first. With the range 0 to
        // 100, 98 and a delta of 5 give 100; at 100 a further step up changes nothing and no
        // update is made.
        const long long next =
            std::clamp(value + notice->iDelta, static_cast<long long>(std::min(lower, upper)),
                       static_cast<long long>(std::max(lower, upper)));
        if (next != value) {
            ::SetWindowText(buddy, std::to_string(next).c_str());
            DoUpdate();
            if (m_returnFocusToView)
                focusView();
        }
        return 0;
    }
    return 0;
}

LRESULT APropertyPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kMsgPageUpdate)
        return DoUpdate();
    if (message == kMsgPageRefused) {
        // The sheet shows the posted page instead of this one, when it has such a page.
        CPropertySheet* sheet = GetSheet();
        const int index = static_cast<int>(wParam);
        // The index comes from the tool and may not fit this sheet. Leaving out this page itself
        // avoids activating, and being refused, over and over.
        if (sheet && index >= 0 && index < sheet->GetPageCount() && sheet->GetPage(index) != this)
            sheet->SetActivePage(index);
        return 0;
    }
    if (message == WM_TIMER && wParam == kPageEditTimer) {
        // KillTimer does not remove a WM_TIMER already queued. A zero id marks such a late
        // message, which is dropped.
        if (m_editTimer) {
            DoUpdate();
            killEditTimer();
        }
        return 0;
    }
    // The timer is stopped while the window handle is still valid.
    if (message == WM_DESTROY)
        killEditTimer();
    return CPropertyPage::WindowProc(message, wParam, lParam);
}

BOOL APropertyPage::PreTranslateMessage(MSG* message)
{
    if (message && message->message == WM_KEYDOWN && message->hwnd && m_hWnd &&
        ::IsChild(m_hWnd, message->hwnd) && isClass(message->hwnd, WC_EDIT)) {
        const bool multiLine = (::GetWindowLongPtr(message->hwnd, GWL_STYLE) & ES_MULTILINE) != 0;
        const auto key = static_cast<UINT>(message->wParam);
        // Return takes the text over and is swallowed here, so it does not press the dialog's
        // default button. In a multi-line edit it passes through and can start a new line.
        if (!multiLine && key == VK_RETURN) {
            DoUpdate();
            if (m_returnFocusToView)
                focusView();
            return TRUE;
        }
        // Escape and Ctrl+Break are kept from the base class's dialog key handling while a
        // multi-line edit has the key.
        if (multiLine && (key == VK_ESCAPE || (key == VK_CANCEL && GetKeyState(VK_CONTROL) < 0)))
            return TRUE;
    }
    return CPropertyPage::PreTranslateMessage(message);
}

// ---- APreferenceDialog

IMPLEMENT_DYNAMIC(APreferenceDialog, APropertyPage)

// ---- AMultiPanelPage

IMPLEMENT_DYNAMIC(AMultiPanelPage, APropertyPage)

AMultiPanelPage::AMultiPanelPage(ATool* tool, UINT templateId, UINT captionId, UINT frameId)
    : APropertyPage(tool, templateId, captionId, 0), m_frameId(frameId), m_panels(10)
{
}

void AMultiPanelPage::addPage(const char* name, APropertyPage* page)
{
    void* existing = nullptr;
    // The first page under a name wins; adding the name again changes nothing. The map holds plain
    // pointers, and neither this class's add nor its remove deletes a page.
    if (!name || m_panels.Lookup(name, existing))
        return;
    m_panels.SetAt(name, page);
}

void AMultiPanelPage::removePage(const char* name)
{
    if (!name)
        return;
    // Forgetting the current name makes getCurrentPage answer null, so the next switch has no old
    // panel to hide. The removed panel's window is not touched.
    if (m_currentPanel == name)
        m_currentPanel = AString();
    m_panels.RemoveKey(name);
}

APropertyPage* AMultiPanelPage::getPage(const char* name) const
{
    void* page = nullptr;
    return name && m_panels.Lookup(name, page) ? static_cast<APropertyPage*>(page) : nullptr;
}

APropertyPage* AMultiPanelPage::getCurrentPage() const
{
    return m_currentPanel.IsEmpty() ? nullptr : getPage(m_currentPanel.c_str());
}

void AMultiPanelPage::switchToPage(const char* name)
{
    APropertyPage* next = getPage(name);
    // An unknown name leaves the present panel showing.
    if (!next)
        return;
    APropertyPage* current = getCurrentPage();
    // Switching to the current panel only makes sure it is visible and enabled; it gets no leaving
    // message.
    if (current == next) {
        if (next->m_hWnd) {
            next->EnableWindow(TRUE);
            next->ShowWindow(SW_SHOW);
        }
        return;
    }
    if (current && current->m_hWnd) {
        // Sent while the old panel is still visible, enabled and recorded as current, with the
        // next page as lParam, so it can finish its work first.
        current->SendMessage(kMsgPanelLeaving, 0, reinterpret_cast<LPARAM>(next));
        current->EnableWindow(FALSE);
        current->ShowWindow(SW_HIDE);
    }
    if (next->m_hWnd) {
        // Moves the panel to the frame's corner; the two zeros for the size are ignored because of
        // SWP_NOSIZE.
        next->SetWindowPos(nullptr, m_frameTopLeft.x, m_frameTopLeft.y, 0, 0,
                           SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        next->EnableWindow(TRUE);
        next->ShowWindow(SW_SHOW);
    }
    // Recorded even when the panel has no window yet, so getCurrentPage already names it.
    m_currentPanel = AString(name);
}

BOOL AMultiPanelPage::OnInitDialog()
{
    const BOOL result = APropertyPage::OnInitDialog();
    createPanels();
    if (HWND frame = ::GetDlgItem(m_hWnd, static_cast<int>(m_frameId))) {
        RECT r{};
        ::GetWindowRect(frame, &r);
        // Child windows are placed in client coordinates. A frame at screen (500,300) in a page
        // whose client area starts at (480,250) gives the corner (20,50).
        POINT corner{r.left, r.top};
        ::ScreenToClient(m_hWnd, &corner);
        m_frameTopLeft = corner;
    }
    return result;
}
