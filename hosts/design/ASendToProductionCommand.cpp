/*
 * Runs one send from start to end on the calling thread: two modal dialogs collect the host and
 * the setup, a local sender connects, lists and sends, and only after a successful send does it
 * move into the command. From then on a timer of the main frame drives the work: its procedure
 * finds the command through a map keyed by window and has it poll the sender until the jobs have
 * ended. The map, the timer and the held sender are released together in stopFollowing(), which is
 * also called before a new connection, on an exception and on destruction.
 */
#include "ASendToProductionCommand.h"

#include "ASendToProduction.h"

#include "comm/ACommServer.h"
#include "framework/CDialog.h"
#include "framework/CWinApp.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/app/APCMainFrame.h"
#include "tavion/ui/APCStatusBar.h"
#include "ui/controls/ControlDefs.h"
#include "ui/dialog/WinDialog.h"
#include "ui/window/WindowDefs.h"

#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

namespace
{

// These ids tie the template's items to the calls that read and fill the controls, so both sides
// must use the same constant.
constexpr int kHostEdit = 3001;
constexpr int kPortEdit = 3002;
constexpr int kSetupList = 3003;
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

ui::ADialogItem item(const char* className, const char* text, int id, int x, int y, int cx, int cy,
                     DWORD style)
{
    ui::ADialogItem made;
    made.className = className;
    made.text = text;
    made.id = id;
    made.x = x;
    made.y = y;
    made.cx = cx;
    made.cy = cy;
    made.style = style;
    return made;
}

ui::ADialogTemplate dialogTemplate(const char* caption, int cx, int cy)
{
    ui::ADialogTemplate made;
    made.caption = caption;
    made.cx = cx;
    made.cy = cy;
    made.style = kDialogStyle;
    return made;
}

// The production host to send to: its name or address and the link's port.
class AHostDialog : public CDialog
{
  public:
    AHostDialog(std::string host, int port) : m_host(std::move(host)), m_port(port)
    {
        m_template = dialogTemplate("Send to Production", 200, 66);
        // The order of the items matters: a label's & mnemonic moves the focus to the next control
        // that can take it, so each label stands directly before its edit field. Labels have id -1
        // because nothing addresses them later.
        m_template.items = {
            item("Static", "Production &host:", -1, 6, 8, 60, 8, kChild | SS_LEFT),
            item("Edit", "", kHostEdit, 70, 6, 124, 12, kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL),
            item("Static", "&Port:", -1, 6, 26, 60, 8, kChild | SS_LEFT),
            item("Edit", "", kPortEdit, 70, 24, 50, 12, kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL),
            item("Button", "Connect", IDOK, 86, 46, 52, 14, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON),
            item("Button", "Cancel", IDCANCEL, 142, 46, 52, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON),
        };
        m_haveTemplate = true;
    }
    BOOL OnInitDialog() override
    {
        const BOOL result = CDialog::OnInitDialog();
        SetDlgItemText(kHostEdit, m_host.c_str());
        SetDlgItemText(kPortEdit, std::to_string(m_port).c_str());
        return result;
    }
    void OnOK() override
    {
        AString host, port;
        GetDlgItemText(kHostEdit, host);
        GetDlgItemText(kPortEdit, port);
        const std::string digits = port.c_str();
        char* end = nullptr;
        const long number = std::strtol(digits.c_str(), &end, 10);
        // The port must be digits to the end of the text: "80a" stops at the "a" and is refused,
        // as are "0" and "70000". A number too large for long is clamped by strtol and so fails
        // the upper limit. On refusal the dialog stays open and m_host and m_port keep their
        // former values.
        if (std::string(host.c_str()).empty() || digits.empty() || *end || number < 1 || number > 0xFFFF) {
            AfxMessageBox("Enter the production host's name or address and a port from 1 to 65535.",
                          MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        m_host = host.c_str();
        m_port = static_cast<int>(number);
        EndDialog(IDOK);
    }
    const std::string& host() const { return m_host; }
    int port() const { return m_port; }

  private:
    std::string m_host;
    int m_port;
};

// The setups of the production host, printers first; the one picked gets the document.
class ASetupDialog : public CDialog
{
  public:
    // Keeps a reference, not a copy, so the caller's vector must outlive the dialog and stay
    // unchanged while it is shown.
    explicit ASetupDialog(const std::vector<ASendToProduction::Setup>& setups) : m_setups(setups)
    {
        m_template = dialogTemplate("Send to Production", 220, 120);
        m_template.items = {
            item("Static", "Send the document to the &setup:", -1, 6, 6, 200, 8, kChild | SS_LEFT),
            item("ListBox", "", kSetupList, 6, 18, 208, 76,
                 kChild | WS_TABSTOP | WS_VSCROLL | WS_BORDER | LBS_NOTIFY),
            item("Button", "Send", IDOK, 106, 100, 52, 14, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON),
            item("Button", "Cancel", IDCANCEL, 162, 100, 52, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON),
        };
        m_haveTemplate = true;
    }
    BOOL OnInitDialog() override
    {
        const BOOL result = CDialog::OnInitDialog();
        for (const ASendToProduction::Setup& setup : m_setups) {
            // A setup "A" on port "B" reads "Printer: A (B)"; without a port the parentheses are
            // left out. The list box has no sorting style, so rows keep the vector's order and a
            // row number is also the index into m_setups.
            const std::string text =
                std::string(setup.kind == ASendToProduction::SetupKind::Printer ? "Printer: " : "Cutter: ") +
                setup.name + (setup.port.empty() ? "" : " (" + setup.port + ")");
            SendDlgItemMessage(kSetupList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        }
        if (!m_setups.empty())
            SendDlgItemMessage(kSetupList, LB_SETCURSEL, 0);
        return result;
    }
    void OnOK() override
    {
        const auto picked = static_cast<int>(SendDlgItemMessage(kSetupList, LB_GETCURSEL));
        // LB_GETCURSEL gives a negative value when no row is selected. Checking here means that
        // after IDOK picked() is a valid index, which send() relies on.
        if (picked < 0 || picked >= static_cast<int>(m_setups.size())) {
            AfxMessageBox("Pick the setup to send the document to.", MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        m_picked = picked;
        EndDialog(IDOK);
    }
    int picked() const { return m_picked; }

  private:
    const std::vector<ASendToProduction::Setup>& m_setups;
    int m_picked = -1;
};

// The commands following a job, by their frame's window (the timer's procedure has no context).
std::map<HWND, ASendToProductionCommand*>& followers()
{
    static std::map<HWND, ASendToProductionCommand*> map;
    return map;
}

void onFollowTimer(HWND window, UINT, UINT_PTR, DWORD)
{
    // A tick already queued when the timer is killed can still arrive, so a window without an
    // entry is ignored. poll() may erase the entry, so `found` must not be used after the call.
    const auto found = followers().find(window);
    if (found != followers().end())
        found->second->poll();
}

void tell(const std::string& text)
{
    AfxMessageBox(text.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

} // namespace

ASendToProductionCommand::ASendToProductionCommand(APCMainFrame& frame) : m_frame(frame) {}

ASendToProductionCommand::~ASendToProductionCommand()
{
    // The map holds a plain pointer to this command, which has to be gone before the object is.
    stopFollowing();
}

bool ASendToProductionCommand::following() const
{
    return m_timerWindow != nullptr;
}

void ASendToProductionCommand::stopFollowing()
{
    if (m_timerWindow) {
        // The frame's window may have been destroyed before the command; its map entry is erased
        // in either case.
        if (::IsWindow(m_timerWindow))
            ::KillTimer(m_timerWindow, kTimerId);
        followers().erase(m_timerWindow);
        m_timerWindow = nullptr;
    }
    // Stands outside the condition because a sender can be held without a timer, when the timer
    // could not be started.
    m_sender.reset();
}

void ASendToProductionCommand::showStatus(const std::string& text)
{
    // Kept even when the frame has no status bar, so lastStatus() still answers.
    m_lastStatus = text;
    if (APCStatusBar* bar = m_frame.getStatusBar())
        bar->setStatusMessage(AString(text.c_str()));
}

void ASendToProductionCommand::fail(const std::string& why)
{
    showStatus("Not sent to production");
    tell(why.empty() ? std::string("The document was not sent to production.") : why);
}

bool ASendToProductionCommand::run()
{
    // Whatever goes wrong reaches the screen: nothing ends the command silently.
    try {
        return send();
    } catch (const std::exception& e) {
        // Following stops before the message box opens: the box dispatches messages, and a timer
        // tick could otherwise replace the failure text in the status bar.
        stopFollowing();
        fail(std::string("The document was not sent to production: ") + e.what());
    } catch (...) {
        stopFollowing();
        fail("The document was not sent to production.");
    }
    return false;
}

bool ASendToProductionCommand::send()
{
    ADocView* view = ADocView::GetActiveView();
    // A missing view, a view without a document and a document of another type all end as null
    // here.
    auto* document = view ? dynamic_cast<AOSDocument*>(view->getDocument()) : nullptr;
    if (!document) {
        fail("There is no document to send to production.");
        return false;
    }
    AHostDialog hostDialog(m_host, ACommServer::DefaultPort() > 0 ? ACommServer::DefaultPort()
                                                                  : ACommServer::kDefaultPort);
    const INT_PTR answer = hostDialog.DoModal();
    // -1 means the dialog could not be created and is reported; any other answer but IDOK is a
    // cancel, which leaves the status text and a job still followed as they were.
    if (answer == -1) {
        fail("The Send to Production dialog could not be shown.");
        return false;
    }
    if (answer != IDOK)
        return false;
    m_host = hostDialog.host();
    // A job still followed gives way to the new one.
    stopFollowing();
    // Stays local until the file is sent, so each early return below destroys it and m_sender is
    // left empty.
    auto sender = std::make_unique<ASendToProduction>();
    std::string error;
    showStatus("Connecting to the production host " + m_host + "...");
    if (!sender->connect(m_host, hostDialog.port(), error)) {
        fail(error);
        return false;
    }
    std::vector<ASendToProduction::Setup> setups;
    if (!sender->listSetups(setups, error)) {
        fail(error);
        return false;
    }
    if (setups.empty()) {
        fail("The production host has no printer or cutter setup to send to.");
        return false;
    }
    ASetupDialog setupDialog(setups);
    const INT_PTR picked = setupDialog.DoModal();
    if (picked == -1) {
        fail("The list of setups could not be shown.");
        return false;
    }
    if (picked != IDOK) {
        showStatus("Not sent to production");
        return false;
    }
    const ASendToProduction::Setup& setup = setups[static_cast<size_t>(setupDialog.picked())];
    std::string job;
    bool sent = false;
    if (setup.kind == ASendToProduction::SetupKind::Printer) {
        showStatus("Printing the pages for \"" + setup.name + "\"...");
        sent = sender->sendPages(*document, *view, setup.name, job, error);
    } else {
        // The page the view shows.
        int page = 0;
        // Page indexes run from 0 until getDatabase() gives null. If the view shows the third
        // page, `page` becomes 2; without a match it stays 0, the first page.
        for (int i = 0; document->getDatabase(i); ++i)
            if (document->getDatabase(i) == view->getCurDatabase())
                page = i;
        sent = sender->sendPaths(*document, page, setup.name, job, error);
    }
    if (!sent) {
        fail(error);
        return false;
    }
    showStatus("Sent " + job + " to \"" + setup.name + "\"");
    m_sender = std::move(sender);
    // Without a window SetTimer would ignore kTimerId and choose an id of its own, hence the check
    // of m_hWnd. The procedure runs only when messages are dispatched, so the map entry made next
    // is there before the first tick. The result is true even if no timer starts, since the file
    // has been sent.
    if (m_frame.m_hWnd && ::SetTimer(m_frame.m_hWnd, kTimerId, kTimerMs, onFollowTimer)) {
        followers()[m_frame.m_hWnd] = this;
        m_timerWindow = m_frame.m_hWnd;
    }
    return true;
}

void ASendToProductionCommand::poll()
{
    if (!m_sender)
        return;
    for (const ASendToProduction::Report& report : m_sender->poll())
        showStatus("Production: " + report.text());
    // Comes after the loop because stopFollowing() destroys the sender. The last status text stays
    // in the status bar.
    if (m_sender->allFinished())
        stopFollowing();
}
