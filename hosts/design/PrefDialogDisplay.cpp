/*
 * Shows a tool's preference page in a modal dialog on a display, records it as first painted and
 * reports the values left when it ends. vxRunPrefDialog opens the display and gives the tool a
 * callback. The tool passes that callback to the page it creates, and the page posts itself a
 * message so that the callback runs inside the modal loop. The page edits a copy of the tool's
 * preferences, and apply() writes the copy back. The last log line therefore reads the tool's own
 * values after the dialog has closed.
 */
#include "PrefDialogDisplay.h"

#include "tavion/app/AApplication.h"
#include "tavion/ui/ANumericText.h"
#include "tavion/ui/APropertyPage.h"
#include "tavion/ui/ASpinButtonCtrl.h"
#include "tavion/ui/ATool.h"
#include "tavion/ui/AToolPrefDialog.h"
#include "ui/controls/ControlDefs.h"
#include "ui/display/ASdlDisplay.h"
#include "ui/window/ADisplay.h"
#include "ui/window/WinWindow.h"

#include <cstdio>
#include <utility>

namespace
{

constexpr UINT kPageTemplate = 700;
constexpr int kLength = 2001;
constexpr int kLengthSpin = 2002;
constexpr int kLogPresses = 2003;
// The WM_APP range is set aside for an application's private messages, so this value does not
// collide with a system message.
constexpr UINT kShown = WM_APP + 1;

struct ALoggingPrefs {
    double length = 1.0; // inches
    int logPresses = 1;
};

class ALoggingPrefTool;

// Edits m_values and changes the tool's preferences through m_prefs in apply() alone, so
// cancelling has nothing to undo. m_prefs refers to a member of the tool, which must therefore
// outlive the page.
class ALoggingPrefPage : public APreferenceDialog
{
  public:
    ALoggingPrefPage(ATool* owner, ALoggingPrefs& prefs, std::function<void(HWND)> shown)
        : APreferenceDialog(nullptr, kPageTemplate, 0, 0), m_prefs(prefs), m_values(prefs),
          m_shown(std::move(shown))
    {
        setOwnerTool(owner);
    }
    BOOL OnInitDialog() override
    {
        m_spin.SubclassWindow(::GetDlgItem(m_hWnd, kLengthSpin));
        m_spin.SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(::GetDlgItem(m_hWnd, kLength)), 0);
        // The same limits, 0 to 10, stand in the range check of DoDataExchange; the two have to
        // change together.
        m_spin.fSetRange(0.0, 10.0);
        m_spin.fSetInc(0.5);
        const BOOL result = APreferenceDialog::OnInitDialog();
        PostMessage(kShown, 0, 0); // runs once the modal loop shows the dialog
        return result;
    }
    void DoDataExchange(CDataExchange* dx) override
    {
        DDX_Length_Double(dx, kLength, m_values.length);
        // The check follows its own field's exchange directly, because an MFC range check that
        // fails goes back to the control exchanged last.
        DDV_MinMax_Length_Double(dx, m_values.length, 0.0, 10.0);
        DDX_Check(dx, kLogPresses, m_values.logPresses);
    }
    void apply() override { m_prefs = m_values; }
    // Resets the working copy, not the tool's values. The defaults come from the member
    // initialisers: length 1.0 and logPresses 1, not the 0 that vxRunPrefDialog starts with.
    void reset() override { m_values = ALoggingPrefs(); }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == kShown) {
            if (m_shown)
                m_shown(::GetParent(m_hWnd));
            return 0;
        }
        return APreferenceDialog::WindowProc(message, wParam, lParam);
    }

  private:
    ALoggingPrefs& m_prefs;
    ALoggingPrefs m_values;
    AFSpinButtonCtrl m_spin;
    std::function<void(HWND)> m_shown;
};

// The logging tool with preferences: its preference dialog edits them.
class ALoggingPrefTool : public ATool
{
  public:
    explicit ALoggingPrefTool(std::function<void(HWND)> shown) : m_shown(std::move(shown))
    {
        SetMenuCaption(AString("Logging"));
    }
    APreferenceDialog* CreatePreferenceDialog(CWnd*) override
    {
        return new ALoggingPrefPage(this, prefs, m_shown);
    }
    void runPrefDialog() { showPrefDialog(); }
    ALoggingPrefs prefs;

  private:
    std::function<void(HWND)> m_shown;
};

// The centre of control `id` of `page` in the client coordinates of `dialog`.
POINT centreOf(HWND dialog, HWND control, int dy = 0)
{
    RECT r{};
    ::GetWindowRect(control, &r);
    // Worked out in screen coordinates and converted afterwards: for a control spanning 100 to 120
    // across and 50 to 70 down, a dy of -5 gives (110, 55).
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2 + dy};
    ::ScreenToClient(dialog, &p);
    return p;
}

std::string pointText(POINT p)
{
    return std::to_string(p.x) + " " + std::to_string(p.y);
}

} // namespace

bool vxRunPrefDialog(AApplication& app, const std::filesystem::path& outDir, const char* display,
                     std::string& error, const std::function<void(const std::string&)>& log)
{
    (void)app;
    if (!OpenDisplay(display, error))
        return false;
    // Becomes true at the very end of the callback, so an early return there, or a callback that
    // never ran, counts as a failure.
    bool shownOk = false;
    const std::string picture = (outDir / "preferences.png").string();
    // The callback captures locals by reference, which holds because the dialog runs and ends
    // inside this function, during runPrefDialog().
    ALoggingPrefTool tool([&](HWND dialog) {
        // FromHandlePermanent finds an object already attached to the window and makes no
        // temporary wrapper, so the cast tests the dialog's real class.
        auto* prefs = dynamic_cast<AToolPrefDialog*>(CWnd::FromHandlePermanent(dialog));
        APreferenceDialog* page = prefs ? prefs->getPage() : nullptr;
        if (!page || !page->m_hWnd) {
            error = "the preference page was not shown";
            ::EndDialog(dialog, IDCANCEL);
            return;
        }
        // Every control painted before the picture is taken.
        ::RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        MSG waiting;
        // The filter takes paint messages alone; waiting input stays queued for the modal loop.
        while (PeekMessage(&waiting, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE))
            DispatchMessage(&waiting);
        if (!WriteWindowPNG(dialog, picture.c_str())) {
            error = "the preference dialog could not be written to " + picture;
            ::EndDialog(dialog, IDCANCEL);
            return;
        }
        if (auto* sdl = dynamic_cast<ASdlDisplay*>(&ADisplay::current()))
            sdl->present();
        RECT client{};
        ::GetClientRect(dialog, &client);
        const RECT inset = nonClientInsets(static_cast<DWORD>(::GetWindowLongPtr(dialog, GWL_STYLE)),
                                           static_cast<DWORD>(::GetWindowLongPtr(dialog, GWL_EXSTYLE)));
        HWND spin = ::GetDlgItem(page->m_hWnd, kLengthSpin);
        // Screen y grows downwards, so the offset is negative: a spin 20 high gives -20 / 4 = -5,
        // which lies in its upper half.
        RECT spinRect{};
        ::GetWindowRect(spin, &spinRect);
        // The spin's upper arrow: a quarter of its height below its top.
        const int up = -(spinRect.bottom - spinRect.top) / 4;
        log("prefs ready " + std::to_string(client.right) + " " + std::to_string(client.bottom) + " inset " +
            std::to_string(inset.left) + " " + std::to_string(inset.top) + " " + std::to_string(inset.right) +
            " " + std::to_string(inset.bottom) + " field " +
            pointText(centreOf(dialog, ::GetDlgItem(page->m_hWnd, kLength))) + " spin " +
            pointText(centreOf(dialog, spin, up)) + " check " +
            pointText(centreOf(dialog, ::GetDlgItem(page->m_hWnd, kLogPresses))) + " ok " +
            pointText(centreOf(dialog, ::GetDlgItem(dialog, IDOK))));
        shownOk = true;
    });
    // Starts at 0, unlike the struct's default of 1, so a 1 in the final log line shows that a
    // changed value came through apply().
    tool.prefs.logPresses = 0;
    tool.runPrefDialog();
    // Closed before the outcome is looked at, so that the failing and the successful return both
    // leave the display closed.
    CloseDisplay();
    if (!shownOk) {
        // A reason set by the callback is more exact and is kept.
        if (error.empty())
            error = "the preference dialog was not shown";
        return false;
    }
    // What OK applied (Cancel leaves the values as they were).
    char line[128];
    std::snprintf(line, sizeof line, "preference length %.4f in check %d", tool.prefs.length,
                  tool.prefs.logPresses);
    log(line);
    return true;
}
