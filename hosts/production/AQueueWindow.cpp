/*
 * Builds and runs the production host's main window: a list of setups above the selected setup's
 * jobs, with a tool bar, a status line and a preview of one job's page. A timer calls
 * QuellixCheck, and messages registered under APMBroadcaster's names make WindowProc rebuild the
 * lists. Each list shows the rows of m_setupRows or m_jobRows in the same order, so a list index
 * is also a row index. make has to succeed before start, which fills the lists and sets the timer;
 * stop ends it. Button commands go to the PM functions, and the lists are then read again from the
 * core.
 */
#include "AQueueWindow.h"

#include "ASetupDialog.h"

#include "framework/CCommonDialogs.h"
#include "gdi/CDC.h"
#include "gdi/GdiSystem.h"
#include "quellix/devices/ASetup.h"
#include "quellix/devices/ASetupDatabase.h"
#include "quellix/engine/AJob.h"
#include "quellix/engine/AJobDatabase.h"
#include "quellix/engine/APMBroadcaster.h"
#include "quellix/engine/Quellix.h"
#include "ui/AMessageBox.h"
#include "ui/menu/WinMenu.h"
#include "ui/window/WinBeep.h"
#include "ui/window/WinWindow.h"
#include "vxutil/AString.h"
#include "win/WinGlobal.h"
#include "win/WinMessage.h"
#include "win/WinPath.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <sys/stat.h>

namespace
{

constexpr UINT kSetupList = 301;
// Together with 303 and 304, the ids of the two title strips, these ids tell WindowProc and
// drawItem which child a message is about, so they must stay distinct from each other and from the
// command ids.
constexpr UINT kJobList = 302;
constexpr UINT kToolBarId = 0xE800;
constexpr UINT_PTR kCheckTimer = 1;
constexpr UINT kCheckMs = 100;
constexpr int kButtonWidth = 46;
constexpr int kButtonHeight = 22;
constexpr int kHeaderHeight = 16;
constexpr int kSetupListHeight = 120;
constexpr int kPreviewWidth = 160;
constexpr char kPreviewClass[] = "VextoQueuePreview";

// Column starts in pixels from the list's left edge.
constexpr int kSetupColumns[] = {0, 140, 210, 330, 400};
// A cell's text starts 3 pixels after its column start and ends 2 before the next one: a job's
// kind is drawn from 170 + 3 = 173 to 230 - 2 = 228. The last column runs to the row's right edge.
constexpr int kJobColumns[] = {0, 170, 230, 300, 400, 470};

// A caption is found by command - kStart, and the same number picks the button's picture, so the
// order here must be the order of the command ids. The captions are also written to the log
// through commandName.
const char* const kButtonText[] = {"Start",  "Hold",  "Pause",  "Resume",   "Abort",
                                   "Delete", "Up",    "Down",   "Save as",  "Preview",
                                   "New",    "Props", "Remove", "Activate", "Share"};
// Only the count is checked here; two swapped captions would still compile and put the wrong name
// on a command.
static_assert(sizeof kButtonText / sizeof kButtonText[0] == AQueueWindow::kCommandEnd - AQueueWindow::kStart);

std::string kindText(int type)
{
    switch (type) {
    case 1:
        return "cutter";
    case 2:
        return "printer";
    case 4:
        return "engraver";
    case 10:
        return "document";
    case 19:
        return "print+cut";
    default:
        return "type " + std::to_string(type);
    }
}

// These numbers are not the ones kindText takes: print+cut is 3 for a job and 19 for a setup, so
// the two functions can't stand in for each other.
std::string jobKindText(int kind)
{
    switch (kind) {
    case 1:
        return "cut";
    case 2:
        return "print";
    case 3:
        return "print+cut";
    case 4:
        return "engrave";
    case 8:
        return "ready"; // print-ready data copied to the port
    default:
        return "type " + std::to_string(kind);
    }
}

// Several bits may be set at once and the first test that matches wins: a setup with both kActive
// and kInactive reads "inactive". The Activate command judges a setup the same way.
std::string setupStatusText(int status)
{
    if (status & ASetup::kDeletePending)
        return "deleting";
    if (status & ASetup::kBusy)
        return "busy";
    if (status & ASetup::kInactive)
        return "inactive";
    if (status & ASetup::kActive)
        return "active";
    return "idle";
}

// The one word of a job's state the list shows, the strongest bit first.
std::string jobStatusText(int status, int queue)
{
    // The table is searched from the top, so moving a row changes what the list shows: a job with
    // both kRipped and kDone reads "done".
    static const struct {
        int bit;
        const char* word;
    } kWords[] = {{AJob::kError, "error"},
                  {AJob::kDone, "done"},
                  {AJob::kAborted, "aborted"},
                  {AJob::kPaused, "paused"},
                  {AJob::kWaitFileName, "asks a file"},
                  {AJob::kSaveAs, "saving"},
                  {AJob::kRipping, "ripping"},
                  {AJob::kOutputPrt, "printing"},
                  {AJob::kOutput, "output"},
                  {AJob::kFinished, "finished"},
                  {AJob::kRipped, "ripped"},
                  {AJob::kSetupInactive, "setup off"},
                  {AJob::kSetupBusy, "setup busy"},
                  {AJob::kStarted, "started"}};
    for (const auto& w : kWords)
        if (status & w.bit)
            return w.word;
    // Tested after the table, so "held" or "waiting" shows only when none of the bits above is
    // set. The queue number matters in this case alone.
    if (status & AJob::kWaiting)
        return queue == 2 ? "held" : "waiting";
    return "new";
}

// Cuts at the last separator of either kind, so "C:\jobs\a.prt" gives "a.prt". A path without a
// separator is returned whole.
std::string fileName(const std::string& path)
{
    const auto cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The path is in Windows form and has to go through vxHostPath before stat can find it. An empty
// path or a file that can't be read for its size gives "-". The divisions drop the remainder:
// 10239 bytes stay "10239 B", 10240 become "10 KB", and 10485760 become "10 MB".
std::string sizeText(const std::string& winPath)
{
    struct stat st {
    };
    if (winPath.empty() || ::stat(vxHostPath(winPath).c_str(), &st) != 0)
        return "-";
    const auto bytes = static_cast<unsigned long long>(st.st_size);
    char text[32];
    if (bytes < 10240)
        std::snprintf(text, sizeof text, "%llu B", bytes);
    else if (bytes < 10ull * 1024 * 1024)
        std::snprintf(text, sizeof text, "%llu KB", bytes / 1024);
    else
        std::snprintf(text, sizeof text, "%llu MB", bytes / (1024 * 1024));
    return text;
}

// Zero and negative values count as no time. Only the local time of day is given, without the
// date, so jobs from different days can show the same text.
std::string timeText(int32_t seconds)
{
    if (seconds <= 0)
        return "-";
    const std::time_t at = seconds;
    std::tm local{};
    localtime_r(&at, &local);
    char text[32];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

// Splits a row's text at its tabs.
std::vector<std::string> columns(const std::string& text)
{
    // Starting with one empty cell keeps out.back() valid from the first character on. Empty text
    // gives one empty cell, and "a", two tabs, "b" gives three with an empty one in the middle, so
    // later columns keep their places.
    std::vector<std::string> out(1);
    for (char c : text) {
        if (c == '\t')
            out.emplace_back();
        else
            out.back().push_back(c);
    }
    return out;
}

// A plain window procedure has no access to the queue window's object, so it hands the device
// context to the parent in wParam. It must be sent and not posted: the context is valid only until
// EndPaint, and SendMessage returns after the parent has painted.
LRESULT previewProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        // The queue window paints its preview pane (it keeps the page).
        PAINTSTRUCT paint;
        // BeginPaint also marks the area as painted. It has to run even when there is no parent to
        // draw, or WM_PAINT would keep coming.
        HDC dc = BeginPaint(window, &paint);
        if (HWND parent = GetParent(window))
            SendMessage(parent, WM_USER + 1, reinterpret_cast<WPARAM>(dc), 0);
        EndPaint(window, &paint);
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

} // namespace

// RegisterWindowMessage gives the same number for the same name to whoever asks, which is how the
// broadcasts are recognised. The bound of 20 is also the one WindowProc's search uses; change both
// together.
AQueueWindow::AQueueWindow(Log log) : m_log(std::move(log))
{
    for (unsigned type = 0; type < kBroadcastTypeCount && type < 20; ++type)
        m_broadcasts[type] = RegisterWindowMessage(APMBroadcaster::GetMessageName(type));
}

// The range is tested before the subtraction, so an id outside the commands gives an empty text
// and not a read outside the table.
const char* AQueueWindow::commandName(UINT command)
{
    return command >= kStart && command < kCommandEnd ? kButtonText[command - kStart] : "";
}

// Draws the captions side by side into one strip bitmap, one cell per command, then gives the bar
// the strip and a button for each cell. False means the bitmap or the bar could not be created.
bool AQueueWindow::makeToolBar()
{
    const int count = static_cast<int>(kCommandEnd - kStart);
    if (!m_buttonImages.CreateBitmap(kButtonWidth * count, kButtonHeight - 6, 1, 24))
        return false;
    {
        CDC dc;
        dc.CreateCompatibleDC(nullptr);
        CBitmap* old = dc.SelectObject(&m_buttonImages);
        // The face colour is transparent on the bar.
        dc.FillSolidRect(ARect(0, 0, kButtonWidth * count, kButtonHeight - 6), RGB(192, 192, 192));
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(RGB(0, 0, 0));
        for (int i = 0; i < count; ++i) {
            ARect box(i * kButtonWidth, 0, (i + 1) * kButtonWidth, kButtonHeight - 6);
            dc.DrawText(kButtonText[i], -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        }
        // The strip has to leave this context before the context goes and before anything else
        // selects it, since a bitmap can be in only one device context at a time.
        dc.SelectObject(old);
    }
    if (!m_toolBar.CreateEx(this, TBSTYLE_FLAT, WS_VISIBLE | CBRS_TOP, kToolBarId))
        return false;
    m_toolBar.SetSizes(CSize(kButtonWidth + 3, kButtonHeight), CSize(kButtonWidth, kButtonHeight - 6));
    TBADDBITMAP images{nullptr, reinterpret_cast<UINT_PTR>(&m_buttonImages)};
    m_toolBar.SendMessage(TB_ADDBITMAP, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(&images));
    std::vector<TBBUTTON> buttons;
    for (int i = 0; i < count; ++i) {
        // The setup commands stand apart from the job commands.
        if (i == kNewSetup - kStart)
            buttons.push_back(TBBUTTON{8, 0, TBSTATE_ENABLED, TBSTYLE_SEP, {}, 0, 0});
        // The picture number i counts captions only, while a button's place on the bar also counts
        // the separator. From the setup commands on the two differ by one, so logPlaces asks
        // CommandToIndex for the place.
        buttons.push_back(
            TBBUTTON{i, static_cast<int>(kStart) + i, TBSTATE_ENABLED, TBSTYLE_BUTTON, {}, 0, 0});
    }
    m_toolBar.SendMessage(TB_ADDBUTTONS, buttons.size(), reinterpret_cast<LPARAM>(buttons.data()));
    EnableDocking(CBRS_ALIGN_TOP);
    m_toolBar.EnableDocking(CBRS_ALIGN_TOP);
    DockControlBar(&m_toolBar, AFX_IDW_DOCKBAR_TOP);
    return true;
}

// Creates the frame, then the bars, the title strips, the lists and the preview pane. The children
// get placeholder sizes, and RecalcLayout places them at the end. On false the window may be
// partly built, so start must not follow.
bool AQueueWindow::make()
{
    if (!Create(nullptr, "Vexto Production Manager", WS_OVERLAPPEDWINDOW, CRect(8, 8, 8 + 780, 8 + 560)))
        return false;
    if (!makeToolBar())
        return false;
    if (!m_statusBar.Create(this))
        return false;
    const UINT panes[] = {ID_SEPARATOR};
    m_statusBar.SetIndicators(panes, 1);
    m_statusBar.SetPaneInfo(0, ID_SEPARATOR, SBPS_STRETCH, 0);
    // LBS_NOTIFY brings the LBN_SELCHANGE that WindowProc acts on, and LBS_OWNERDRAWFIXED sends
    // the rows to drawItem. LBS_SORT must stay out: a sorted list would no longer match the order
    // of m_setupRows and m_jobRows.
    const DWORD listStyle = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_OWNERDRAWFIXED |
                            LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT;
    const RECT none{0, 0, 10, 10};
    if (!m_setupHeader.Create("", WS_CHILD | WS_VISIBLE | SS_OWNERDRAW, none, this, 303) ||
        !m_jobHeader.Create("", WS_CHILD | WS_VISIBLE | SS_OWNERDRAW, none, this, 304) ||
        !m_setups.Create(listStyle, none, this, kSetupList) ||
        !m_jobs.Create(listStyle, none, this, kJobList))
        return false;
    WNDCLASS preview{};
    preview.lpfnWndProc = &previewProcedure;
    preview.lpszClassName = kPreviewClass;
    preview.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_WINDOW + 1));
    // The result is not looked at here: without a registered class CreateWindowEx returns null,
    // which is tested below, and a class that is registered already still serves.
    RegisterClass(&preview);
    m_preview = CreateWindowEx(0, kPreviewClass, "", WS_CHILD | WS_VISIBLE | WS_BORDER, 0, 0, 10, 10, m_hWnd,
                               nullptr, nullptr, nullptr);
    if (!m_preview)
        return false;
    RecalcLayout();
    return true;
}

// The base class places the bars first; the panes then share what is left between them. With top
// at 30 the setup titles start at 34, the setups at 50, the job titles and the preview at 174 and
// the jobs at 190.
void AQueueWindow::RecalcLayout(BOOL notify)
{
    CFrameWnd::RecalcLayout(notify);
    // The frame can ask for a layout while make is still creating the children, so nothing is
    // placed before the setups list and the preview exist.
    if (!m_setups.GetSafeHwnd() || !m_preview)
        return;
    CRect client;
    GetClientRect(&client);
    int top = client.top, bottom = client.bottom;
    // Narrows the free band from top to bottom by one bar. The bar's edge is read in screen
    // coordinates and must be turned into client coordinates to compare. A bar that is hidden or
    // not created takes no room.
    auto edge = [&](CWnd& bar, bool above) {
        if (!bar.GetSafeHwnd() || !bar.IsWindowVisible())
            return;
        RECT r{};
        ::GetWindowRect(bar.m_hWnd, &r);
        POINT p{r.left, above ? r.bottom : r.top};
        ::ScreenToClient(m_hWnd, &p);
        if (above)
            top = std::max(top, static_cast<int>(p.y));
        else
            bottom = std::min(bottom, static_cast<int>(p.y));
    };
    edge(m_toolBar, true);
    edge(m_statusBar, false);
    const int margin = 4;
    int y = top + margin;
    const int left = client.left + margin, right = client.right - margin;
    m_setupHeader.MoveWindow(left, y, right - left, kHeaderHeight);
    y += kHeaderHeight;
    m_setups.MoveWindow(left, y, right - left, kSetupListHeight);
    y += kSetupListHeight + margin;
    // The preview keeps its full width and the job list gets the rest. For a client 780 wide,
    // right is 776, the job list spans 4 to 612 and the preview 616 to 776.
    const int jobsRight = right - kPreviewWidth - margin;
    m_jobHeader.MoveWindow(left, y, jobsRight - left, kHeaderHeight);
    ::MoveWindow(m_preview, jobsRight + margin, y, kPreviewWidth, std::max(10, bottom - margin - y), TRUE);
    y += kHeaderHeight;
    m_jobs.MoveWindow(left, y, jobsRight - left, std::max(10, bottom - margin - y));
}

// refreshSetups only restores an earlier selection and makes none when there was none, so the
// first setup is chosen here. Without that the job list would stay empty until the user picked a
// setup.
void AQueueWindow::start()
{
    refreshSetups();
    if (m_setups.GetCount() > 0 && m_setups.GetCurSel() < 0)
        selectSetup(0);
    // With no callback given, the ticks arrive in WindowProc as WM_TIMER.
    SetTimer(kCheckTimer, kCheckMs, nullptr);
}

void AQueueWindow::stop()
{
    KillTimer(kCheckTimer);
}

// Logs in screen coordinates where the client area, the lists and the centre of each button are,
// with a list's row height, so that a reader of the log can work out where to click. It needs the
// finished layout, so it belongs after make.
void AQueueWindow::logPlaces()
{
    POINT origin{0, 0};
    ::ClientToScreen(m_hWnd, &origin);
    CRect client;
    GetClientRect(&client);
    m_log("ready client " + std::to_string(origin.x) + " " + std::to_string(origin.y) + " " +
          std::to_string(client.Width()) + " " + std::to_string(client.Height()));
    auto list = [&](const char* what, CListBox& box) {
        RECT r{};
        ::GetWindowRect(box.m_hWnd, &r);
        m_log(std::string("list ") + what + " " + std::to_string(r.left) + " " + std::to_string(r.top) + " " +
              std::to_string(r.right) + " " + std::to_string(r.bottom) + " row " +
              std::to_string(static_cast<int>(box.SendMessage(LB_GETITEMHEIGHT, 0))));
    };
    list("setups", m_setups);
    list("jobs", m_jobs);
    for (UINT command = kStart; command < kCommandEnd; ++command) {
        const int index = m_toolBar.CommandToIndex(command);
        RECT r{};
        m_toolBar.GetItemRect(index, &r);
        POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ::ClientToScreen(m_toolBar.m_hWnd, &centre);
        m_log(std::string("button ") + commandName(command) + " at " + std::to_string(centre.x) + " " +
              std::to_string(centre.y));
    }
}

// Messages with fixed numbers are handled in the switch, and registered broadcasts are searched
// for after it. What neither takes goes on to the frame, including timers and commands with other
// ids.
LRESULT AQueueWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER:
        if (wParam == kCheckTimer) {
            QuellixCheck();
            return 0;
        }
        break;
    case WM_CLOSE:
        // The program ends with its window: the loop stops and the core is ended after it.
        m_log("close asked");
        // The message is not passed on, because the frame's own handling would destroy the window;
        // it stays until the loop has ended.
        PostQuitMessage(0);
        return 0;
    case WM_COMMAND: {
        const UINT id = LOWORD(wParam);
        const UINT code = HIWORD(wParam);
        if (id == kSetupList && code == LBN_SELCHANGE) {
            m_log("selected setup \"" + selectedSetup() + "\"");
            refreshJobs();
            return 0;
        }
        if (id == kJobList && code == LBN_SELCHANGE) {
            m_log("selected job " + std::to_string(selectedJob()));
            refreshStatus();
            showPreview(selectedJob(), false);
            return 0;
        }
        // A button press arrives with code 0; other notification codes are left to the frame.
        if (id >= kStart && id < kCommandEnd && code == 0) {
            runCommand(id);
            return 0;
        }
        break;
    }
    // Asked for an owner-drawn list's fixed row height. The setups list is 120 pixels high, so at
    // 18 a row it shows six whole rows.
    case WM_MEASUREITEM: {
        auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        item->itemHeight = 18;
        return TRUE;
    }
    case WM_DRAWITEM:
        drawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    // Sent by previewProcedure between its BeginPaint and EndPaint; the number must be the same in
    // both places, and the handle must not be kept after the return.
    case WM_USER + 1:
        paintPreview(reinterpret_cast<HDC>(wParam));
        return 0;
    default:
        break;
    }
    // Registered numbers are known only at run time and can't be case labels, hence the search. A
    // 0 marks a name that could not be registered and is skipped, as it would otherwise match
    // message 0.
    for (unsigned type = 0; type < 20; ++type) {
        if (!m_broadcasts[type] || message != m_broadcasts[type])
            continue;
        switch (type) {
        case kBroadcastAddSetup:
        case kBroadcastDeleteSetup:
        case kBroadcastUpdateSetup:
            refreshSetups();
            break;
        case kBroadcastShowSaveAs:
            // A job on a "FILE:" port waits for the name of its output file.
            askOutputFile(static_cast<uint32_t>(wParam));
            break;
        case kBroadcastPreviewDone:
            // Other jobs' pages may be finished too; showing one here would replace the selected
            // job's preview.
            if (static_cast<uint32_t>(wParam) == selectedJob())
                showPreview(selectedJob(), false);
            refreshJobs();
            break;
        case kBroadcastQuellixError:
        case kBroadcastUpdateJobStatus:
        case kBroadcastAddJob:
        case kBroadcastDeleteJob:
        case kBroadcastUpdateJobque:
        case kBroadcastCPSIProgress:
        case kBroadcastCPSIRipOnePageDone:
            refreshJobs();
            if (type == kBroadcastQuellixError)
                refreshSetups();
            break;
        default:
            break;
        }
        return 0;
    }
    return CFrameWnd::WindowProc(message, wParam, lParam);
}

// GetCurSel is negative when nothing is selected; that, or an index past the rows, gives an empty
// name, which callers take as no setup.
std::string AQueueWindow::selectedSetup() const
{
    const int index = m_setups.GetCurSel();
    return index >= 0 && index < static_cast<int>(m_setupRows.size()) ? m_setupRows[index].name
                                                                      : std::string();
}

// Returns 0 for no selection, and the callers test for it, so 0 has to stay out of use as a job
// id.
uint32_t AQueueWindow::selectedJob() const
{
    const int index = m_jobs.GetCurSel();
    return index >= 0 && index < static_cast<int>(m_jobRows.size()) ? m_jobRows[index].id : 0;
}

// Setting the selection from code sends no LBN_SELCHANGE, so the job list has to be refreshed
// here.
void AQueueWindow::selectSetup(int index)
{
    m_setups.SetCurSel(index);
    refreshJobs();
}

// The selection is kept by name, since indexes shift: with A, B and C listed and C selected,
// removing A finds C again at index 1. If the name is gone, the first setup is selected; if
// nothing was selected, nothing is.
void AQueueWindow::refreshSetups()
{
    // Must be read before the rows are replaced and the list is emptied, because both are needed
    // to find the name.
    const std::string keep = selectedSetup();
    std::vector<SetupRow> rows;
    if (ASetupDatabase* db = gCoreSetupDB) {
        for (ASetup* setup : db->GetSetups()) {
            SetupRow row;
            row.name = setup->GetSetupName().str();
            // The five cells must keep the order of kSetupColumns and of the titles in drawItem;
            // the tabs are where columns splits them again.
            row.text = row.name + "\t" + kindText(setup->GetSetupType()) + "\t" +
                       setup->GetSetupPortName().str() + "\t" + setupStatusText(setup->GetSetupStatus()) +
                       "\t" + vxHostPath(setup->GetFolder().str());
            rows.push_back(std::move(row));
        }
    }
    m_setupRows = std::move(rows);
    m_setups.SendMessage(LB_RESETCONTENT);
    int select = -1;
    std::string logged;
    for (std::size_t i = 0; i < m_setupRows.size(); ++i) {
        m_setups.AddString(m_setupRows[i].text.c_str());
        if (m_setupRows[i].name == keep)
            select = static_cast<int>(i);
        logged += (i ? "; " : "") + m_setupRows[i].text;
    }
    if (select < 0 && !m_setupRows.empty() && !keep.empty())
        select = 0;
    if (select >= 0)
        m_setups.SetCurSel(select);
    std::replace(logged.begin(), logged.end(), '\t', '|');
    // Refreshes come with many broadcasts, so the line is logged only when it differs from the
    // last one written.
    if (logged != m_setupsLogged) {
        m_setupsLogged = logged;
        m_log("setups " + std::to_string(m_setupRows.size()) + ": " + logged);
    }
    // The selected setup may have changed or gone, so the jobs are always rebuilt after the
    // setups.
    refreshJobs();
}

// Lists the jobs whose setup name matches the selected one, ignoring case. The selection is kept
// by job id; unlike the setups, when the job is gone no other takes its place, so a following
// command can't hit a job the user didn't pick.
void AQueueWindow::refreshJobs()
{
    const uint32_t keep = selectedJob();
    const std::string setup = selectedSetup();
    std::vector<JobRow> rows;
    AJobDatabase* db = gCoreJobDB;
    if (db && !setup.empty()) {
        for (AJob* job : db->GetJobs()) {
            if (job->GetSetupName().CompareNoCase(setup.c_str()) != 0)
                continue;
            const AJobCommonInfo& info = job->GetJobCommonInfo();
            JobRow row;
            row.id = job->GetJobId();
            const int status = job->GetJobStatus();
            // A percentage shows only while the job is being ripped or output, and is cut at 100:
            // a reported 137 reads "100%". A job that is done reads "100%" whatever it reports,
            // and others read "-".
            const std::string progress = status & (AJob::kRipping | AJob::kOutput | AJob::kOutputPrt)
                                             ? std::to_string(std::min(100u, job->GetPercentage())) + "%"
                                             : (status & AJob::kDone ? "100%" : "-");
            row.text = fileName(info.jobFile.str()) + "\t" + jobKindText(job->GetJobType()) + "\t" +
                       sizeText(info.jobFile.str()) + "\t" + jobStatusText(status, job->GetQueueNumber()) +
                       "\t" + progress + "\t" + timeText(info.submitTime);
            rows.push_back(std::move(row));
        }
    }
    m_jobRows = std::move(rows);
    m_jobs.SendMessage(LB_RESETCONTENT);
    int select = -1;
    std::string logged;
    for (std::size_t i = 0; i < m_jobRows.size(); ++i) {
        m_jobs.AddString(m_jobRows[i].text.c_str());
        if (m_jobRows[i].id == keep)
            select = static_cast<int>(i);
        // The log leaves out the progress and the time, which change without the queue changing.
        const std::vector<std::string> cells = columns(m_jobRows[i].text);
        // The row text built above has five tabs, so cells 0, 1 and 3 exist. They are the file
        // name, the kind and the status: "12|a.prt|print|ripping".
        logged += (i ? "; " : "") + std::to_string(m_jobRows[i].id) + "|" + cells[0] + "|" + cells[1] + "|" +
                  cells[3];
    }
    if (select >= 0)
        m_jobs.SetCurSel(select);
    logged = "\"" + setup + "\" " + std::to_string(m_jobRows.size()) + ": " + logged;
    if (logged != m_jobsLogged) {
        m_jobsLogged = logged;
        m_log("jobs " + logged);
    }
    refreshStatus();
}

// Describes the selected job, else the selected setup with its job count, else "Ready". A job
// reads like "Job 12: ripping - " followed by the core's message. The job can be gone from the
// core while its row is still listed, so the pointer is tested and the id is shown alone.
void AQueueWindow::refreshStatus()
{
    std::string text = "Ready";
    if (const uint32_t id = selectedJob()) {
        AString message;
        PMGetJobString(id, &message);
        const AJob* job = PMGetJobByID(id);
        text = "Job " + std::to_string(id);
        if (job)
            text += ": " + jobStatusText(job->GetJobStatus(), job->GetQueueNumber());
        if (!message.IsEmpty())
            text += " - " + message.str();
    } else if (!selectedSetup().empty()) {
        text = "Setup \"" + selectedSetup() + "\": " + std::to_string(m_jobRows.size()) + " jobs";
    }
    // The pane is written only when the text changes, as this runs on every job refresh.
    if (text != m_statusText) {
        m_statusText = text;
        m_statusBar.SetPaneText(0, text.c_str());
    }
}

// Relies on the order of the ids: those from kNewSetup up work on setups, those below it on the
// selected job. A job command without a selection is only logged and answered with a beep.
void AQueueWindow::runCommand(UINT command)
{
    if (command >= kNewSetup) {
        setupCommand(command);
        return;
    }
    const uint32_t job = selectedJob();
    if (!job) {
        m_log(std::string("command ") + commandName(command) + ": no job selected");
        MessageBeep(0);
        return;
    }
    jobCommand(command, job);
}

// Takes the job by id and not by row, because the file dialog lets messages through and a refresh
// meanwhile may reorder the rows. A result of 0 counts as not done and beeps, which also covers a
// cancelled dialog and a move past the end of the list.
void AQueueWindow::jobCommand(UINT command, uint32_t job)
{
    int result = 0;
    std::string what;
    switch (command) {
    case kStart:
        // Sent now (sending mode 0), to the setup's own port.
        result = PMStartJob(job, 0, nullptr);
        break;
    case kHold:
        result = PMHoldJob(job);
        break;
    case kPause:
        result = PMPauseJob(job);
        break;
    case kResume:
        result = PMResumeJob(job);
        break;
    case kAbort:
        result = PMAbortJob(job);
        break;
    case kDelete:
        result = PMDeleteJob(job);
        break;
    case kMoveUp:
    case kMoveDown: {
        // The flat interface moves a job between setups: up and down go to the setup above or
        // below the job's own in the setups list.
        const int index = m_setups.GetCurSel() + (command == kMoveUp ? -1 : 1);
        // The jobs listed belong to the selected setup, so its neighbours are the targets: with
        // the first setup selected, Up gives -1 and nothing is moved.
        if (index < 0 || index >= static_cast<int>(m_setupRows.size())) {
            what = " (no setup there)";
            break;
        }
        what = " to \"" + m_setupRows[index].name + "\"";
        result = PMMoveJob(job, m_setupRows[index].name.c_str());
        break;
    }
    case kSaveAs: {
        CFileDialog dialog(FALSE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, nullptr, this);
        if (dialog.DoModal() != IDOK) {
            what = " (cancelled)";
            break;
        }
        const AString path = dialog.GetPathName();
        what = " to " + path.str();
        // Mode 1: a copy of the job's file.
        result = PMSaveJob(job, path.c_str(), 1);
        break;
    }
    case kPreview:
        // Returns early since a preview changes nothing in the queue; showPreview does its own
        // logging.
        showPreview(job, true);
        return;
    default:
        return;
    }
    m_log(std::string("command ") + commandName(command) + " job " + std::to_string(job) + what + " -> " +
          std::to_string(result));
    if (!result)
        MessageBeep(0);
    refreshJobs();
}

// Only New works without a selected setup. Cases that return have done their own logging and
// refreshing; those that break share the lines at the end.
void AQueueWindow::setupCommand(UINT command)
{
    if (command == kNewSetup) {
        newSetup();
        return;
    }
    const std::string setup = selectedSetup();
    if (setup.empty()) {
        m_log(std::string("command ") + commandName(command) + ": no setup selected");
        MessageBeep(0);
        return;
    }
    int result = 0;
    switch (command) {
    case kSetupProperties:
        setupProperties();
        return;
    case kDeleteSetup: {
        const std::string question = "Delete the setup \"" + setup + "\" with its jobs?";
        if (vxMessageBox(question.c_str(), "Delete setup", MB_YESNO | MB_ICONQUESTION) != IDYES) {
            m_log("command Remove setup \"" + setup + "\" cancelled");
            return;
        }
        result = PMDeleteSetup(setup.c_str());
        break;
    }
    case kActivate: {
        // A second press takes an active setup off line.
        const ASetup* found = PMGetSetupByName(setup.c_str());
        // The state is asked from the core at the moment of the press and not taken from the
        // list's text. A setup the core doesn't find counts as not active, so the call made is
        // PMSetActiveSetup.
        const bool active = found && (found->GetSetupStatus() & ASetup::kActive) &&
                            !(found->GetSetupStatus() & ASetup::kInactive);
        result = active ? PMDisableActiveSetup(setup.c_str()) : PMSetActiveSetup(setup.c_str(), 1);
        m_log(std::string("command ") + (active ? "Deactivate" : "Activate") + " setup \"" + setup +
              "\" -> " + std::to_string(result));
        refreshSetups();
        return;
    }
    case kShowShare: {
        const ASetup* found = PMGetSetupByName(setup.c_str());
        std::string text = "Setup \"" + setup + "\"";
        if (found) {
            const std::string share = found->GetShareName().str();
            text += "\nHot folder: " + vxHostPath(found->GetFolder().str()) +
                    "\nShared as: " + (share.empty() ? std::string("(not shared)") : share);
        }
        m_log("share " + text);
        vxMessageBox(text.c_str(), "Hot folder share", MB_OK | MB_ICONINFORMATION);
        return;
    }
    default:
        return;
    }
    m_log(std::string("command ") + commandName(command) + " setup \"" + setup + "\" -> " +
          std::to_string(result));
    refreshSetups();
}

void AQueueWindow::newSetup()
{
    ASetupDialog dialog(this, nullptr);
    if (dialog.DoModal() != IDOK) {
        m_log("new setup cancelled");
        return;
    }
    AString jobFolder;
    // Only the eighth value, the folder that holds the jobs, is wanted; the others are passed as
    // null.
    PMGetPreference(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &jobFolder, nullptr,
                    nullptr, nullptr, nullptr, nullptr);
    // The setup's folder is named after it inside the job folder, in Windows form: "C:\Jobs" and
    // "Cut1" give "C:\Jobs\Cut1".
    const std::string folder = jobFolder.str() + "\\" + dialog.name();
    const int result = PMAddSetup(dialog.name().c_str(), dialog.maker().c_str(), dialog.model().c_str(),
                                  dialog.port().c_str(), folder.c_str(), dialog.share().c_str());
    m_log("command New setup \"" + dialog.name() + "\" " + dialog.maker() + " " + dialog.model() + " on " +
          dialog.port() + " -> " + std::to_string(result));
    if (!result) {
        const std::string why = "The setup \"" + dialog.name() + "\" could not be added.";
        vxMessageBox(why.c_str(), "New setup", MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    refreshSetups();
    // refreshSetups keeps the earlier selection, so the new setup has to be looked up and selected
    // after it, when its row exists.
    for (std::size_t i = 0; i < m_setupRows.size(); ++i)
        if (m_setupRows[i].name == dialog.name())
            selectSetup(static_cast<int>(i));
}

void AQueueWindow::setupProperties()
{
    const std::string name = selectedSetup();
    ASetup* setup = PMGetSetupByName(name.c_str());
    if (!setup)
        return;
    ASetupDialog dialog(this, setup);
    if (dialog.DoModal() != IDOK) {
        m_log("setup properties cancelled");
        return;
    }
    ASetupCommonRec record = setup->GetCommonRec();
    record.setupName = dialog.name().c_str();
    record.portName = dialog.port().c_str();
    // The first argument is the name the setup had before the dialog, by which it is found; the
    // record carries the new name and port, and its other fields go back as they were read.
    const int result = PMChangeSetupStatus(name.c_str(), &record, nullptr, nullptr);
    m_log("command Props setup \"" + name + "\" name \"" + dialog.name() + "\" port " + dialog.port() +
          " -> " + std::to_string(result));
    if (!result)
        vxMessageBox("The setup's properties could not be changed.", "Setup properties",
                     MB_OK | MB_ICONEXCLAMATION);
    refreshSetups();
}

// Both outcomes are passed to the core: a chosen path with 0, or null with 1 when the dialog is
// cancelled. Returning without the call on a cancel would leave the job without an answer.
void AQueueWindow::askOutputFile(uint32_t job)
{
    m_log("job " + std::to_string(job) + " asks for its output file");
    CFileDialog dialog(FALSE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, nullptr, this);
    const bool chosen = dialog.DoModal() == IDOK;
    const AString path = chosen ? dialog.GetPathName() : AString();
    const int result = PMSaveFileName(job, chosen ? path.c_str() : nullptr, chosen ? 0 : 1);
    m_log("job " + std::to_string(job) +
          (chosen ? " output file " + path.str() : std::string(" output cancelled")) + " -> " +
          std::to_string(result));
    refreshJobs();
}

// Drops the page shown before, so a job without one never appears with another job's preview; job
// 0 just empties the pane. ask is true for the Preview button only, and then a missing page is
// reported; on a selection or a broadcast it passes silently.
void AQueueWindow::showPreview(uint32_t job, bool ask)
{
    m_page.reset();
    m_pageJob = 0;
    if (job) {
        HGLOBAL__* bits = nullptr;
        // The caller owns the bitmap and the page's bits.
        CBitmap* page = PMGetPageBitmap(job, 0, &bits);
        // Only the bitmap is kept for painting. The bits are freed even when no bitmap came back.
        if (bits)
            GlobalFree(bits);
        m_page.reset(page);
        m_pageJob = m_page ? job : 0;
        if (m_page)
            m_log("preview job " + std::to_string(job) + " " + std::to_string(m_page->GetWidth()) + "x" +
                  std::to_string(m_page->GetHeight()));
        else if (ask)
            m_log("preview job " + std::to_string(job) + " none yet");
        // Written without changing m_statusText, so the note stays until refreshStatus has a
        // different text to show.
        if (ask && !m_page)
            m_statusBar.SetPaneText(0, ("Job " + std::to_string(job) + ": no preview yet").c_str());
    }
    ::InvalidateRect(m_preview, nullptr, TRUE);
}

// Runs inside the preview pane's own WM_PAINT, drawing with the context that window began. The
// white fill comes first, since the page rarely covers the whole pane.
void AQueueWindow::paintPreview(HDC handle)
{
    CDC* dc = dcFromHandle(handle);
    if (dc) {
        RECT r{};
        ::GetClientRect(m_preview, &r);
        dc->FillSolidRect(ARect(r.left, r.top, r.right, r.bottom), RGB(255, 255, 255));
        if (m_page && m_page->GetWidth() > 0 && m_page->GetHeight() > 0) {
            // The page scaled to fit the pane, centred. Each pixel shown is the darkest of the
            // page's pixels it covers, so that thin lines stay visible when the page shrinks.
            const int paneW = r.right - r.left - 8, paneH = r.bottom - r.top - 8;
            const int pageW = m_page->GetWidth(), pageH = m_page->GetHeight();
            // The smaller ratio makes both sides fit: a 600 by 800 page in 150 by 290 gives
            // min(0.25, 0.3625) = 0.25, so 150 by 200.
            const double scale =
                std::min(static_cast<double>(paneW) / pageW, static_cast<double>(paneH) / pageH);
            // At least one pixel each way, so that a very long page still has a bitmap: 10000 by
            // 20 at a scale of 0.015 would otherwise be 0 high.
            const int w = std::max(1, static_cast<int>(pageW * scale));
            const int h = std::max(1, static_cast<int>(pageH * scale));
            CBitmap scaled;
            if (scaled.CreateBitmap(w, h, 1, 24)) {
                std::vector<uint8_t> source(static_cast<std::size_t>(pageW) * 3);
                std::vector<uint8_t> row(static_cast<std::size_t>(w) * 3);
                // The first page pixel under a shown pixel, kept inside the page. At a scale of
                // 0.25, shown pixel 10 starts at 40 and pixel 11 at 44, so 10 covers 40 to 43.
                auto begin = [scale](int at, int limit) {
                    return std::min(limit - 1, static_cast<int>(at / scale));
                };
                for (int y = 0; y < h; ++y) {
                    std::fill(row.begin(), row.end(), uint8_t{255});
                    // 766 is one above the sum of a white pixel, 765, so the first page pixel
                    // looked at is taken whatever its colour.
                    std::vector<int> darkest(static_cast<std::size_t>(w), 3 * 255 + 1);
                    // At least one page row is read even when the page is enlarged: at a scale of
                    // 2, rows 0 and 1 both start at page row 0, and row 0 would otherwise cover
                    // nothing.
                    const int sy0 = begin(y, pageH), sy1 = std::max(sy0 + 1, begin(y + 1, pageH));
                    for (int sy = sy0; sy < sy1; ++sy) {
                        m_page->GetRow24(sy, 0, pageW, source.data());
                        for (int x = 0; x < w; ++x) {
                            const int sx0 = begin(x, pageW), sx1 = std::max(sx0 + 1, begin(x + 1, pageW));
                            for (int sx = sx0; sx < sx1; ++sx) {
                                const uint8_t* px = &source[static_cast<std::size_t>(sx) * 3];
                                const int sum = px[0] + px[1] + px[2];
                                // All three bytes of the darker pixel are copied, so the colour
                                // shown is one the page has and not a mix. Of equal sums the first
                                // stays.
                                if (sum < darkest[static_cast<std::size_t>(x)]) {
                                    darkest[static_cast<std::size_t>(x)] = sum;
                                    std::copy_n(px, 3, &row[static_cast<std::size_t>(x) * 3]);
                                }
                            }
                        }
                    }
                    scaled.SetRow24(y, 0, w, row.data());
                }
                CDC memory;
                memory.CreateCompatibleDC(dc);
                CBitmap* old = memory.SelectObject(&scaled);
                dc->BitBlt((r.right - w) / 2, (r.bottom - h) / 2, w, h, &memory, 0, 0, SRCCOPY);
                // The bitmap has to leave the context before either is destroyed at the end of the
                // block.
                memory.SelectObject(old);
            }
        } else {
            ARect box(r.left, r.top, r.right, r.bottom);
            dc->SetBkMode(TRANSPARENT);
            dc->DrawText("No preview", -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        }
    }
}

// Draws the rows of both lists and the two title strips with the same column starts, which keeps
// the titles over their cells. The text comes from the row vectors and not from the strings in the
// list box.
void AQueueWindow::drawItem(const DRAWITEMSTRUCT& item)
{
    CDC* dc = dcFromHandle(item.hDC);
    if (!dc)
        return;
    const bool setups = item.CtlID == kSetupList || item.CtlID == 303;
    const int* starts = setups ? kSetupColumns : kJobColumns;
    const int count = setups ? 5 : 6;
    const RECT& r = item.rcItem;
    std::vector<std::string> cells;
    bool selected = false;
    if (item.CtlID == 303 || item.CtlID == 304) {
        // The column titles over a list.
        cells = setups ? std::vector<std::string>{"Setup", "Kind", "Port", "Status", "Hot folder"}
                       : std::vector<std::string>{"Job", "Kind", "Size", "Status", "Progress", "Time"};
        dc->FillSolidRect(ARect(r.left, r.top, r.right, r.bottom), gdi::GetSysColor(COLOR_BTNFACE));
    } else {
        // A list box without rows can ask for item -1 to show its focus; there is no row to draw
        // then.
        if (static_cast<int>(item.itemID) < 0)
            return;
        const std::size_t index = item.itemID;
        // The rows are replaced before the list is emptied, so an index may briefly lie past them;
        // it then draws as a blank row.
        const std::string text = setups ? (index < m_setupRows.size() ? m_setupRows[index].text : "")
                                        : (index < m_jobRows.size() ? m_jobRows[index].text : "");
        cells = columns(text);
        selected = (item.itemState & ODS_SELECTED) != 0;
        dc->FillSolidRect(ARect(r.left, r.top, r.right, r.bottom),
                          gdi::GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    }
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(gdi::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    for (int c = 0; c < count && c < static_cast<int>(cells.size()); ++c) {
        const int left = r.left + 3 + starts[c];
        const int right = c + 1 < count ? r.left + starts[c + 1] - 2 : r.right - 2;
        ARect box(left, r.top, right, r.bottom);
        // DT_NOPREFIX keeps an "&" in a file or setup name visible; otherwise it would be taken as
        // the mark for an underlined letter.
        dc->DrawText(cells[c].c_str(), -1, &box, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
}
