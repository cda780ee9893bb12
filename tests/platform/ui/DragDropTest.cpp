// Drag and drop: the drag loop on a scripted path (enter, over, leave, drop, key state, effects,
// cancels, the start rectangle, drag scrolling, feedback cursors), targets on other threads,
// dropped file lists, and drags into another process through the per-user registry, whose bytes
// are checked as untrusted input.
#include "ui/dragdrop/DragDrop.h"
#include "linux/AClock.h"
#include "linux/AScriptedAgent.h"
#include "support/TempFolder.h"
#include "ui/clipboard/COleData.h"
#include "ui/clipboard/internal/ClipboardStore.h"
#include "ui/controls/ControlDefs.h"
#include "ui/dragdrop/ADragRegistry.h"
#include "ui/window/ADisplay.h"
#include "win/WinThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The drag cases hand DoDragDrop a scripted list of pointer steps and compare the strings a
// registered target collected with the expected order of events. A window has to be registered
// with its target before the drag starts, and the strings hold coordinates relative to that
// window. The registry cases write window lists by hand next to this process's own and ask which
// process owns a point, while the socket case sends raw requests to the service that registration
// starts. The fixture gives these a registry folder of their own through VX_DRAGDROP_DIR, which a
// spawned peer inherits. The last case leaves the script out and queues real mouse and key input
// instead.
extern char** environ;

namespace
{

// Far from the windows other tests leave behind.
constexpr int kBaseX = 20000;

// Gives the drag path one step at a time; `during` runs before each step is handed out.
class PathAgent : public AScriptedAgent
{
  public:
    std::vector<ADragStep> steps;
    // Gets the index of the step about to be handed out, so what it observes is the result of the
    // step before.
    std::function<void(int)> during;

    // Running out of steps is a way to end a drag: a path that stops with the button still held
    // comes back as a cancel, and the target gets a leave.
    std::optional<ADragStep> dragStep(HWND, int step) override
    {
        // Runs ahead of the range check, so the callback is also told the index just past the last
        // step if the loop asks for it.
        if (during)
            during(step);
        if (step < 0 || step >= static_cast<int>(steps.size()))
            return std::nullopt;
        return steps[static_cast<std::size_t>(step)];
    }
};

// Only x is shifted by kBaseX, so at(10, 20) is the screen point (20010, 20). The default keys
// mean the left button is held; a step without MK_LBUTTON, such as keys 0 or MK_CONTROL alone, is
// the release.
ADragStep at(int x, int y, DWORD keys = MK_LBUTTON, bool escape = false)
{
    return ADragStep{POINT{kBaseX + x, y}, keys, escape};
}

// The block holds the bytes without a terminator, so "dragged text" takes 12 bytes and the reader
// has to go by GlobalSize. GHND memory is movable, which is why it is locked to get a pointer.
// Nothing here frees the block: the callers pass it straight to CacheGlobalData.
HGLOBAL blockOf(const std::string& text)
{
    HGLOBAL memory = GlobalAlloc(GHND, text.size());
    if (!text.empty())
        std::memcpy(GlobalLock(memory), text.data(), text.size());
    GlobalUnlock(memory);
    return memory;
}

// Registering the same name again gives the same id, so the source and the target agree on the
// format without sharing a variable.
CLIPFORMAT textFormat()
{
    return static_cast<CLIPFORMAT>(RegisterClipboardFormat("VxDragText"));
}

// A drop target that records its events and answers as told.
class RecordingTarget : public COleDropTarget
{
  public:
    std::vector<std::string> events;
    // Returned by both enter and over; DROPEFFECT_NONE makes the target refuse.
    DROPEFFECT answer = DROPEFFECT_MOVE;
    // The value -1 means that OnDropEx does not handle the drop and OnDrop is to be asked; another
    // value is the final effect, and OnDrop is then skipped.
    DROPEFFECT dropExAnswer = static_cast<DROPEFFECT>(-1);
    BOOL dropAnswer = TRUE;
    // Set on enter, to show which thread the target's calls arrive on.
    DWORD thread = 0;
    // Starts as true, so a check for false also proves that OnDragEnter ran and stored its own
    // value.
    bool foreign = true;
    std::string droppedText;

    // The event text carries the key flags as a number: "k1" is MK_LBUTTON, "k5" is MK_LBUTTON
    // with MK_SHIFT.
    DROPEFFECT OnDragEnter(CWnd*, COleDataObject* data, DWORD keys, CPoint p) override
    {
        thread = GetCurrentThreadId();
        foreign = data->isFromOtherProcess();
        events.push_back("enter " + std::to_string(p.x) + "," + std::to_string(p.y) + " k" +
                         std::to_string(keys));
        return answer;
    }
    DROPEFFECT OnDragOver(CWnd*, COleDataObject*, DWORD keys, CPoint p) override
    {
        events.push_back("over " + std::to_string(p.x) + "," + std::to_string(p.y) + " k" +
                         std::to_string(keys));
        // Ctrl turns a willing answer into a copy, but a refusal stays a refusal: with answer 0
        // the result is 0 even while Ctrl is held. Enter does not look at Ctrl, so a copy shows
        // only from the first over event.
        return (keys & MK_CONTROL) && answer ? DROPEFFECT_COPY : answer;
    }
    void OnDragLeave(CWnd* w) override
    {
        events.push_back("leave");
        // The base class still gets the leave, unlike in the other overrides here, which replace
        // its behaviour altogether.
        COleDropTarget::OnDragLeave(w);
    }
    DROPEFFECT OnDropEx(CWnd*, COleDataObject*, DROPEFFECT, DROPEFFECT, CPoint) override
    {
        // Recorded only when it decides the drop, so the event lists of the ordinary cases end
        // with the OnDrop entry alone.
        if (dropExAnswer != static_cast<DROPEFFECT>(-1))
            events.push_back("dropex");
        return dropExAnswer;
    }
    // The event is recorded even when dropAnswer is FALSE, so a failed drop can be told from one
    // that was never offered. The effect is written as a number, 1 for copy and 2 for move.
    BOOL OnDrop(CWnd*, COleDataObject* data, DROPEFFECT effect, CPoint p) override
    {
        // GetGlobalData hands over a block that the receiver frees. The length comes from
        // GlobalSize because the text has no terminator; if the format is missing, droppedText
        // keeps its earlier value.
        if (HGLOBAL block = data->GetGlobalData(textFormat())) {
            droppedText.assign(static_cast<const char*>(GlobalLock(block)), GlobalSize(block));
            GlobalUnlock(block);
            GlobalFree(block);
        }
        events.push_back("drop " + std::to_string(effect) + " " + std::to_string(p.x) + "," +
                         std::to_string(p.y));
        return dropAnswer;
    }
};

class DragDrop : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Set before a window is registered, so that this process's list and socket go into the
        // test's own folder and lists from other runs cannot answer its lookups.
        setenv("VX_DRAGDROP_DIR", (m_folder.path() / "dd").c_str(), 1);
        WNDCLASS c{};
        c.lpfnWndProc = &DefWindowProc;
        c.lpszClassName = "DragTestWindow";
        RegisterClass(&c);
    }
    void TearDown() override
    {
        // The order matters: the windows are withdrawn while the variable still names this test's
        // folder, and only then is it unset. The folder itself is a member and outlives this call.
        AUserAgent::setCurrent(nullptr);
        dragdrop::withdrawDropWindows();
        unsetenv("VX_DRAGDROP_DIR");
    }

    // A visible pop-up window at (x, y) of the test's screen area.
    std::unique_ptr<CWnd> window(int x, int y, int cx, int cy, DWORD style = 0)
    {
        auto w = std::make_unique<CWnd>();
        // A failed creation is recorded but does not stop the test here, since a helper that
        // returns a value cannot use ASSERT. The x position is relative to kBaseX, as in at().
        EXPECT_TRUE(w->CreateEx(0, "DragTestWindow", "", WS_POPUP | WS_VISIBLE | style, kBaseX + x, y, cx, cy,
                                nullptr, nullptr));
        return w;
    }

    DROPEFFECT drag(PathAgent& agent, DWORD allowed = DROPEFFECT_COPY | DROPEFFECT_MOVE,
                    LPCRECT start = nullptr, COleDropSource* source = nullptr)
    {
        // The agent is the current one only while this scope lives, so it has to be declared
        // before DoDragDrop runs and stay until it returns.
        AUserAgentScope scope(agent);
        COleDataSource data;
        data.CacheGlobalData(textFormat(), blockOf("dragged text"));
        return data.DoDragDrop(allowed, start, source);
    }

    vxtest::TempFolder m_folder{"dragdrop"};
};

} // namespace

TEST_F(DragDrop, TheLoopEntersMovesLeavesAndDropsInOrder)
{
    auto a = window(0, 0, 100, 100);
    auto b = window(200, 0, 100, 100);
    // Declared after the windows, so the targets are destroyed first, while the windows they are
    // registered on still exist.
    RecordingTarget ta, tb;
    ASSERT_TRUE(ta.Register(a.get()));
    ASSERT_TRUE(tb.Register(b.get()));
    EXPECT_FALSE(RecordingTarget().Register(a.get())) << "a window takes one target";

    PathAgent agent;
    // Window a covers x from 0 to 99 and b from 200 to 299, so the first point, 150, is over
    // neither and gives no event. The step to 250 makes a leave and b enter at 250 - 200 = 50. The
    // release at 260 is reported first as a move with no keys, "over 60,45 k0", and only then as
    // the drop, whose effect 2 is DROPEFFECT_MOVE.
    agent.steps = {at(150, 50), at(10, 20), at(12, 22, MK_LBUTTON | MK_SHIFT), at(250, 40), at(260, 45, 0)};
    EXPECT_EQ(drag(agent), DROPEFFECT_MOVE);
    EXPECT_EQ(ta.events, (std::vector<std::string>{"enter 10,20 k1", "over 12,22 k5", "leave"}));
    EXPECT_EQ(tb.events, (std::vector<std::string>{"enter 50,40 k1", "over 60,45 k0", "drop 2 60,45"}));
    EXPECT_EQ(tb.droppedText, "dragged text");
    EXPECT_FALSE(tb.foreign);
}

// How a drag ends: the effect returned and the last event the target saw.
TEST_F(DragDrop, EndingsAndEffects)
{
    // In the rows, 3 for the allowed effects is DROPEFFECT_COPY (1) with DROPEFFECT_MOVE (2), and
    // a dropEx of -1 leaves the decision to OnDrop.
    struct Case {
        const char* name;
        std::vector<ADragStep> path;
        DROPEFFECT answer;
        DROPEFFECT dropEx;
        BOOL dropAnswer;
        DWORD allowed;
        DROPEFFECT expected;
        const char* lastEvent;
    };
    // A refused drop and a failed one both return 0, so the last event tells them apart. When only
    // copy (1) is allowed and the target answers move (2), nothing is left in common, so the
    // release ends in "leave" and OnDrop is not called. When OnDrop returns FALSE the target did
    // see "drop 2 20,20", yet the source is told 0. In "ctrl copies" the second step has Ctrl but
    // no left button, so it is the release, and the over answer of 1 is what reaches the drop.
    const Case cases[] = {
        {"escape cancels",
         {at(10, 10), at(20, 20, MK_LBUTTON, true)},
         DROPEFFECT_MOVE,
         DWORD(-1),
         TRUE,
         3,
         0,
         "leave"},
        {"the other button cancels",
         {at(10, 10), at(20, 20, MK_LBUTTON | MK_RBUTTON)},
         DROPEFFECT_MOVE,
         DWORD(-1),
         TRUE,
         3,
         0,
         "leave"},
        {"the path ends while held",
         {at(10, 10), at(20, 20)},
         DROPEFFECT_MOVE,
         DWORD(-1),
         TRUE,
         3,
         0,
         "leave"},
        {"a refusing target is left",
         {at(10, 10), at(20, 20, 0)},
         DROPEFFECT_NONE,
         DWORD(-1),
         TRUE,
         3,
         0,
         "leave"},
        {"an effect not allowed is none",
         {at(10, 10), at(20, 20, 0)},
         DROPEFFECT_MOVE,
         DWORD(-1),
         TRUE,
         DROPEFFECT_COPY,
         0,
         "leave"},
        {"ctrl copies",
         {at(10, 10), at(20, 20, MK_CONTROL)},
         DROPEFFECT_MOVE,
         DWORD(-1),
         TRUE,
         3,
         DROPEFFECT_COPY,
         "drop 1 20,20"},
        {"a failed drop is none",
         {at(10, 10), at(20, 20, 0)},
         DROPEFFECT_MOVE,
         DWORD(-1),
         FALSE,
         3,
         0,
         "drop 2 20,20"},
        {"OnDropEx decides",
         {at(10, 10), at(20, 20, 0)},
         DROPEFFECT_MOVE,
         DROPEFFECT_COPY,
         TRUE,
         3,
         DROPEFFECT_COPY,
         "dropex"},
        {"a release over nothing",
         {at(10, 10), at(500, 20, 0)},
         DROPEFFECT_MOVE,
         DWORD(-1),
         TRUE,
         3,
         0,
         "leave"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = window(0, 0, 100, 100);
        RecordingTarget target;
        target.answer = c.answer;
        target.dropExAnswer = c.dropEx;
        target.dropAnswer = c.dropAnswer;
        ASSERT_TRUE(target.Register(w.get()));
        PathAgent agent;
        agent.steps = c.path;
        EXPECT_EQ(drag(agent, c.allowed), c.expected);
        // Has to stop the test here, because back() on an empty vector is undefined.
        ASSERT_FALSE(target.events.empty());
        EXPECT_EQ(target.events.back(), c.lastEvent);
        // Taken off while its window still exists, so that the next case starts with a fresh
        // window and target at the same place.
        target.Revoke();
    }
}

TEST_F(DragDrop, NothingReachesTargetsUntilThePointerLeavesTheStartRectangle)
{
    auto w = window(0, 0, 100, 100);
    RecordingTarget target;
    ASSERT_TRUE(target.Register(w.get()));
    // The rectangle is in screen coordinates like the steps, hence the kBaseX in its left and
    // right sides.
    const RECT start{kBaseX + 0, 0, kBaseX + 30, 30};
    PathAgent agent;
    // Both points lie inside the 30 by 30 rectangle, so the button comes up before a drag has
    // begun, and even the window under the pointer hears nothing.
    agent.steps = {at(10, 10), at(20, 20, 0)};
    EXPECT_EQ(drag(agent, 3, &start), DROPEFFECT_NONE) << "released inside: no drag";
    EXPECT_TRUE(target.events.empty());

    // The first point is still inside and is not reported later either: the first event is the
    // enter at (40, 40), where the pointer was first seen outside.
    agent.steps = {at(10, 10), at(40, 40), at(45, 45, 0)};
    EXPECT_EQ(drag(agent, 3, &start), DROPEFFECT_MOVE);
    EXPECT_EQ(target.events.front(), "enter 40,40 k1");
}

TEST_F(DragDrop, FeedbackCursorsFollowTheEffectAndTheOldCursorReturns)
{
    auto w = window(0, 0, 100, 100);
    RecordingTarget target;
    ASSERT_TRUE(target.Register(w.get()));
    HCURSOR before = LoadCursor(nullptr, MAKEINTRESOURCE(IDC_CROSS));
    SetCursor(before);
    std::vector<std::uintptr_t> seen;
    PathAgent agent;
    agent.steps = {at(10, 10), at(20, 20, MK_LBUTTON | MK_CONTROL), at(300, 20), at(20, 20, 0)};
    // The cursor is read before a step is handed out, so at step 1 it shows the answer to step 0.
    // Step 0 is skipped because the loop has shown nothing yet. The three readings are therefore
    // move at (10, 10), copy with Ctrl at (20, 20), and "no" at x = 300, which is outside the
    // window. The cursor of the release step is not sampled, since the loop ends with it.
    agent.during = [&](int step) {
        if (step > 0)
            seen.push_back(reinterpret_cast<std::uintptr_t>(GetCursor()));
    };
    EXPECT_EQ(drag(agent), DROPEFFECT_MOVE);
    EXPECT_EQ(seen, (std::vector<std::uintptr_t>{VX_IDC_DRAGMOVE, VX_IDC_DRAGCOPY, IDC_NO}));
    EXPECT_EQ(GetCursor(), before);

    // A source that shows its own cursors keeps the loop's away.
    struct OwnCursor : COleDropSource {
        // S_OK tells the loop that the source has set a cursor itself; the default cursors are
        // asked for with a different success code.
        SCODE GiveFeedback(DROPEFFECT) override { return S_OK; }
    } own;
    SetCursor(before);
    seen.clear();
    agent.steps = {at(10, 10), at(20, 20, 0)};
    drag(agent, 3, nullptr, &own);
    // One entry, because only step 1 is sampled in a path of two steps, and it is still the cursor
    // set before the drag.
    EXPECT_EQ(seen, (std::vector<std::uintptr_t>{reinterpret_cast<std::uintptr_t>(before)}));
}

TEST_F(DragDrop, NearTheEdgeTheTargetScrollsOncePerInterval)
{
    // Time stands still until the test advances it, so the scroll count does not depend on how
    // fast the machine runs.
    AManualClock clock;
    AClockScope scope(clock);
    auto w = window(0, 0, 120, 120, WS_VSCROLL);
    RecordingTarget target;
    ASSERT_TRUE(target.Register(w.get()));
    RECT client{};
    GetClientRect(w->m_hWnd, &client);
    int scrolls = 0;
    std::vector<DROPEFFECT> effects;
    // Counts the window's scroll messages through a subclass.
    static int* s_scrolls = nullptr;
    static WNDPROC s_old = nullptr;
    s_scrolls = &scrolls;
    s_old = reinterpret_cast<WNDPROC>(
        SetWindowLongPtr(w->m_hWnd, GWLP_WNDPROC,
                         reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
                             if (m == WM_VSCROLL && LOWORD(wp) == SB_LINEDOWN)
                                 ++*s_scrolls;
                             // Messages go on to the previous procedure, so the window behaves as
                             // before while it is counted.
                             return CallWindowProc(s_old, h, m, wp, lp);
                         })));
    const int bottom = client.bottom - 3;
    PathAgent agent;
    // Step 1 comes near the bottom edge and scrolls at once. Step 2 is still there but no time has
    // passed, so nothing happens. Before step 3 the clock moves on by one interval, which gives
    // the second scroll. Step 4 is back in the middle and is the first to reach OnDragOver, which
    // is why events[1] is "over 50,50 k1" right after the enter.
    agent.steps = {at(50, 50), at(50, bottom), at(51, bottom), at(52, bottom), at(50, 50), at(50, 50, 0)};
    agent.during = [&](int step) {
        if (step == 3)
            clock.advance(COleDropTarget::nScrollInterval);
    };
    EXPECT_EQ(drag(agent), DROPEFFECT_MOVE);
    EXPECT_EQ(scrolls, 2) << "at once, not again before the interval, again after it";
    EXPECT_EQ(target.events[1], "over 50,50 k1") << "scroll steps do not reach OnDragOver";
}

TEST_F(DragDrop, ATargetRunsOnItsWindowsThread)
{
    HWND worker = nullptr;
    DWORD workerThread = 0;
    std::atomic<bool> stop{false};
    RecordingTarget target;
    std::atomic<bool> ready{false};
    // The window belongs to the thread that creates it, so creation, registration, message
    // handling and Revoke are all done in here. The drag on the main thread can only get its
    // answers while this loop dispatches messages.
    std::thread thread([&] {
        CWnd w;
        w.CreateEx(0, "DragTestWindow", "", WS_POPUP | WS_VISIBLE, kBaseX, 0, 100, 100, nullptr, nullptr);
        target.Register(&w);
        worker = w.m_hWnd;
        workerThread = GetCurrentThreadId();
        // Set last: the main thread waits for this atomic before it starts the drag, so the window
        // is registered by then and the plain variables above are written.
        ready = true;
        while (!stop)
            if (WaitForThreadMessage(20)) {
                MSG m{};
                while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
                    DispatchMessage(&m);
            }
        target.Revoke();
    });
    while (!ready)
        std::this_thread::yield();
    PathAgent agent;
    agent.steps = {at(10, 10), at(20, 20, 0)};
    EXPECT_EQ(drag(agent), DROPEFFECT_MOVE);
    stop = true;
    // Joining first makes it safe to read the plain fields of the target that the other thread
    // wrote.
    thread.join();
    EXPECT_EQ(target.thread, workerThread);
    EXPECT_NE(target.thread, GetCurrentThreadId());
    EXPECT_EQ(target.events.back(), "drop 2 20,20");
}

TEST_F(DragDrop, DroppedFileListsAreReadWithinTheirBlock)
{
    HGLOBAL list = makeFileDrop({"/home/u/a.svg", "/home/u/b c.png"}, POINT{7, 9});
    ASSERT_NE(list, nullptr);
    // The index 0xFFFFFFFF asks for the number of names rather than for a name.
    EXPECT_EQ(DragQueryFile(list, 0xFFFFFFFFu, nullptr, 0), 2u);
    char name[8];
    // With no buffer the call returns the length without the terminator: "/home/u/b c.png" has 15
    // characters.
    EXPECT_EQ(DragQueryFile(list, 1, nullptr, 0), 15u);
    // A short buffer cuts the name and still ends it: 8 bytes hold 7 characters and the
    // terminating zero, which leaves "/home/u".
    EXPECT_EQ(DragQueryFile(list, 1, name, sizeof name), 7u);
    EXPECT_STREQ(name, "/home/u");
    EXPECT_EQ(DragQueryFile(list, 2, name, sizeof name), 0u);
    DragFinish(list);

    // Hand-made blocks: wide names, and malformed ones that read as nothing.
    auto block = [](const std::vector<BYTE>& bytes) {
        HGLOBAL memory = GlobalAlloc(GHND, bytes.size());
        std::memcpy(GlobalLock(memory), bytes.data(), bytes.size());
        GlobalUnlock(memory);
        return memory;
    };
    // The DROPFILES header is 20 bytes long. Its first field is the offset of the names from the
    // start of the block, in little-endian order, so 20 in the first byte puts them directly after
    // the header.
    std::vector<BYTE> header(20, 0);
    header[0] = 20;
    std::vector<BYTE> wide = header;
    // Byte 16 is where the fWide flag starts; a non-zero value means the names are UTF-16, hence
    // the zero byte after each letter below.
    wide[16] = 1;
    for (char c : std::string("ab"))
        wide.insert(wide.end(), {static_cast<BYTE>(c), 0});
    // Two wide zeros: the first ends the name "ab", the second ends the list.
    wide.insert(wide.end(), {0, 0, 0, 0});
    std::vector<BYTE> unterminated = header;
    // No zero follows the letters, so a reader that looked for one would run off the end of the
    // block.
    unterminated.insert(unterminated.end(), {'a', 'b'});
    std::vector<BYTE> pastTheEnd = header;
    // The block is 23 bytes long, so an offset of 200 points outside it.
    pastTheEnd[0] = 200;
    pastTheEnd.insert(pastTheEnd.end(), {'a', 0, 0});
    std::vector<BYTE> intoTheHeader = header;
    // An offset of 4 lies inside the 20-byte header, where the drop point would be read as text.
    intoTheHeader[0] = 4;
    intoTheHeader.insert(intoTheHeader.end(), {'a', 0, 0});
    struct Case {
        const char* name;
        std::vector<BYTE> bytes;
        UINT count;
    };
    const Case cases[] = {{"wide", wide, 1},
                          {"unterminated", unterminated, 0},
                          {"offset past the end", pastTheEnd, 0},
                          {"offset into the header", intoTheHeader, 0},
                          {"too short", std::vector<BYTE>(12, 0), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HGLOBAL memory = block(c.bytes);
        EXPECT_EQ(DragQueryFile(memory, 0xFFFFFFFFu, nullptr, 0), c.count);
        GlobalFree(memory);
    }
    HGLOBAL memory = block(wide);
    DragQueryFile(memory, 0, name, sizeof name);
    EXPECT_STREQ(name, "ab");
    GlobalFree(memory);
}

// A dropped file's name is read whole, whatever its length (no 260-character buffer).
TEST_F(DragDrop, LongDroppedFileNamesAreReadWhole)
{
    std::string deep = "/tmp";
    // Each round adds 26 characters to the 4 of "/tmp", so the loop stops after 39 rounds at 1018,
    // and the file name brings it to 1030, far beyond a 260-character buffer.
    while (deep.size() < 1000)
        deep += "/a-folder-with-a-long-name";
    deep += "/picture.png";
    HGLOBAL list = makeFileDrop({deep, "/tmp/short.svg"});
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(DragQueryFile(list, 0xFFFFFFFFu, nullptr, 0), 2u);
    const UINT length = DragQueryFile(list, 0, nullptr, 0);
    EXPECT_EQ(length, deep.size());
    // One more than the length, because the call also writes the terminator; the resize below
    // takes it off again before the comparison.
    std::string name(length + 1, '\0');
    EXPECT_EQ(DragQueryFile(list, 0, name.data(), length + 1), length);
    name.resize(length);
    EXPECT_EQ(name, deep);
    DragFinish(list);
}

namespace
{

// A file that cannot be opened reads as an empty string, so a missing log fails the comparison
// instead of stopping the test program.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits for a child within a bound; kills it (by its id) when it overruns. Its exit status or -1.
int waitForChild(pid_t pid, std::chrono::seconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        // WNOHANG returns at once while the child still runs, which lets the loop keep its own
        // time limit. A child ended by a signal has no exit status and counts as -1.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    // After the kill this blocking wait collects the child, so it does not stay behind as a
    // zombie.
    waitpid(pid, &status, 0);
    return -1;
}

} // namespace

// A scripted drag from this process's window drops on a window of another process: the formats
// go over as bytes, the other process's target answers, and the effect comes back.
TEST_F(DragDrop, ADragFromThisProcessDropsOnAnotherProcesssWindow)
{
    const auto log = m_folder.path() / "peer.log";
    const auto ready = m_folder.path() / "peer.ready";
    const std::string left = std::to_string(kBaseX + 1000);
    std::vector<std::string> args = {VX_DRAG_PEER, log.string(), ready.string(), left, "100", "200", "150"};
    // The argument array needs writable char pointers ended by a null. They point into the strings
    // of args, so args must not change until the spawn is done.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t peer = 0;
    // Passing environ gives the peer VX_DRAGDROP_DIR from SetUp, so both processes use the same
    // registry folder.
    ASSERT_EQ(posix_spawn(&peer, VX_DRAG_PEER, nullptr, nullptr, argv.data(), environ), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The peer's ready file has to appear before the drag starts; otherwise the script could run
    // through before there was a window to find.
    while (!std::filesystem::exists(ready) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(std::filesystem::exists(ready)) << "the peer did not start";

    auto source = window(0, 100, 200, 150);
    RecordingTarget own; // this process takes drops too: its own window stays local
    ASSERT_TRUE(own.Register(source.get()));

    // First a cancelled visit, then a drop with Ctrl held (a copy).
    PathAgent agent;
    // The path starts in this process's window, goes over to the peer's at x = 1050 and is
    // cancelled there. The peer's window starts at (1000, 100), so its log shows 1050 - 1000 and
    // 150 - 100, "enter 50,50", and then "leave".
    agent.steps = {at(50, 150), at(1050, 150), at(1060, 160, MK_LBUTTON, true)};
    EXPECT_EQ(drag(agent), DROPEFFECT_NONE);
    // The point at x = 500 is over neither window, so the drag leaves this process before it
    // enters the other. The last step drops the left button but keeps Ctrl, which makes it a copy:
    // "drop 1" in the log.
    agent.steps = {at(50, 150), at(500, 150), at(1050, 150), at(1060, 160, MK_LBUTTON | MK_CONTROL),
                   at(1060, 160, MK_CONTROL)};
    {
        // Done without the drag() helper because this source offers two formats, text and a file
        // list.
        AUserAgentScope scope(agent);
        COleDataSource data;
        data.CacheGlobalData(textFormat(), blockOf("hello from source"));
        data.CacheGlobalData(CF_HDROP, makeFileDrop({"/tmp/a.svg", "/tmp/b.png"}));
        EXPECT_EQ(data.DoDragDrop(DROPEFFECT_COPY | DROPEFFECT_MOVE), DROPEFFECT_COPY);
    }
    // The peer has to end before its log is read, so that the log is complete.
    EXPECT_EQ(waitForChild(peer, std::chrono::seconds(30)), 0);
    EXPECT_EQ(readFile(log), "enter 50,50 foreign=1\n"
                             "leave\n"
                             "enter 50,50 foreign=1\n"
                             "drop 1 hello from source files=/tmp/a.svg,/tmp/b.png at 60,60 foreign=1\n");
    EXPECT_EQ(own.events.front(), "enter 50,50 k1");
}

// The service reads what another process sends as untrusted bytes: malformed or oversized
// requests end the visit without reaching a target, and a well-formed one still works after.
TEST_F(DragDrop, TheServiceRefusesMalformedRequests)
{
    auto w = window(0, 0, 100, 100);
    RecordingTarget target;
    ASSERT_TRUE(target.Register(w.get()));
    const std::string socketPath = (m_folder.path() / "dd" / (std::to_string(getpid()) + ".sock")).string();
    ASSERT_TRUE(std::filesystem::exists(socketPath));
    // A request starts with 29 bytes: 4 of magic, 1 for the kind, 8 for the window handle, then
    // the x, y, keys and allowed effects with 4 bytes each. The numbers are written low byte first
    // whatever the machine's own order.
    auto header = [&](BYTE kind, std::uint64_t handle) {
        std::string out("VXDD");
        out.push_back(static_cast<char>(kind));
        for (int i = 0; i < 8; ++i)
            out.push_back(static_cast<char>(handle >> (8 * i)));
        const std::uint32_t fields[] = {static_cast<std::uint32_t>(kBaseX + 10), 10, MK_LBUTTON, 3};
        for (std::uint32_t v : fields)
            for (int i = 0; i < 4; ++i)
                out.push_back(static_cast<char>(v >> (8 * i)));
        return out;
    };
    auto u32 = [](std::uint32_t v) {
        std::string out;
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>(v >> (8 * i)));
        return out;
    };
    const auto handle = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(w->m_hWnd));
    // Sends a request and reads the answer: the effect, or -1 when the service hung up.
    auto exchange = [&](const std::string& request) -> long long {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address was zeroed and one byte less than its size is copied, so the path stays
        // terminated.
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            // A failed connection gets a value of its own, so it is not mistaken for the service
            // hanging up, which is -1.
            return -2;
        }
        // Without a limit, a service that neither answered nor hung up would block the client
        // thread, and the test with it.
        timeval timeout{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        // The service may hang up before it has read the whole request; MSG_NOSIGNAL turns that
        // into an error instead of a signal that would end the test program.
        send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        // Closing the sending side tells the service that no more bytes will come, so a request
        // cut short is seen as such instead of being waited for.
        shutdown(fd, SHUT_WR);
        unsigned char answer[4];
        const ssize_t n = recv(fd, answer, 4, MSG_WAITALL);
        close(fd);
        // The effects expected here fit in the low bytes: an answer starting 02 00 gives 2,
        // DROPEFFECT_MOVE. Fewer than 4 bytes count as a hang-up.
        return n == 4 ? static_cast<long long>(answer[0] | answer[1] << 8) : -1;
    };
    // A format goes over as a 2-byte name length, the name, a 4-byte data length and the data, low
    // bytes first.
    auto format = [&](const std::string& name, const std::string& bytes) {
        std::string out;
        out.push_back(static_cast<char>(name.size()));
        out.push_back(static_cast<char>(name.size() >> 8));
        return out + name + u32(static_cast<std::uint32_t>(bytes.size())) + bytes;
    };
    struct Case {
        const char* name;
        std::string request;
        long long answer;
    };
    // Kind 1 is the enter and 2 the over. The damaged rows expect -1, a hang-up, but the stale
    // handle expects 0: the request is well formed and simply finds no window. The "\x04\x00"
    // strings are given their length of 2 because a plain literal would end at the zero byte. In
    // "bytes cut short" 100 bytes are promised and 3 are sent.
    const Case cases[] = {
        {"wrong magic", "XXXX" + header(1, handle).substr(4) + u32(0), -1},
        {"unknown kind", header(9, handle) + u32(0), -1},
        {"over before enter", header(2, handle), -1},
        {"too many formats", header(1, handle) + u32(100000), -1},
        {"an empty name", header(1, handle) + u32(1) + format("", "x"), -1},
        {"a format larger than allowed",
         header(1, handle) + u32(1) + std::string("\x04\x00", 2) + "Text" + u32(0x7FFFFFFF), -1},
        {"bytes cut short",
         header(1, handle) + u32(1) + std::string("\x04\x00", 2) + "Text" + u32(100) + "abc", -1},
        {"a stale handle", header(1, handle + 0x10000) + u32(0), 0},
        {"well formed", header(1, handle) + u32(1) + format("VxDragText", "bytes"), DROPEFFECT_MOVE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        target.events.clear();
        // The target's thread (this one) must take the service's calls while it waits.
        std::atomic<long long> answer{-3};
        std::thread client([&] { answer = exchange(c.request); });
        while (answer == -3)
            if (WaitForThreadMessage(10)) {
                MSG m{};
                while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
                    DispatchMessage(&m);
            }
        client.join();
        EXPECT_EQ(answer.load(), c.answer);
        if (c.answer < 0) {
            EXPECT_TRUE(target.events.empty());
        }
    }
    EXPECT_TRUE(target.foreign) << "bytes from a socket are another process's";
}

TEST_F(DragDrop, TheRegistryIgnoresDamagedListsAndEndedProcesses)
{
    const auto dir = std::filesystem::path(dragdrop::registryFolder());
    ASSERT_FALSE(dir.empty());
    // The parent is a live process other than this one, so its list cannot be dropped for
    // belonging to an ended process; only the damaged line can be the reason it is ignored.
    const std::string parent = std::to_string(getppid());
    std::ofstream(dir / (parent + ".windows")) << "12 0 0 garbage\n";
    // The line itself is well formed: handle, left, top, right, bottom, stamp. The number in the
    // file name is larger than a Linux process id can be, so no process stands behind it.
    std::ofstream(dir / "999999999.windows") << "12 " << kBaseX << " 0 " << kBaseX + 100 << " 100 99\n";
    // A pid of 0 means that no listed window covers the point.
    EXPECT_EQ(dragdrop::listedWindowAt(POINT{kBaseX + 10, 10}).pid, 0);
    auto w = window(0, 0, 100, 100);
    RecordingTarget target;
    ASSERT_TRUE(target.Register(w.get()));
    const dragdrop::AListedWindow listed = dragdrop::listedWindowAt(POINT{kBaseX + 10, 10});
    // Both bad files are still in the folder, and they must not keep a good list beside them from
    // being read.
    EXPECT_EQ(listed.pid, static_cast<int>(getpid()));
    EXPECT_EQ(listed.handle, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(w->m_hWnd)));
}

// The list is written when the listed windows change, and again when it went from the folder; a
// registration that changes no listed window (a view inside a listed frame) leaves the file as it
// is, and the list still names the window.
TEST_F(DragDrop, TheListIsWrittenWhenItChangesOrIsMissing)
{
    auto w = window(0, 0, 100, 100);
    RecordingTarget target;
    ASSERT_TRUE(target.Register(w.get()));
    const auto list =
        std::filesystem::path(dragdrop::registryFolder()) / (std::to_string(getpid()) + ".windows");
    // The inode number serves as the mark of a rewrite, which works because a new list takes the
    // place of the old file instead of being written into it. A missing file gives 0.
    auto inode = [&] {
        struct stat info {
        };
        return ::stat(list.c_str(), &info) == 0 ? info.st_ino : ino_t(0);
    };
    ASSERT_NE(inode(), ino_t(0));
    CWnd child;
    ASSERT_TRUE(
        child.CreateEx(0, "DragTestWindow", "", WS_CHILD | WS_VISIBLE, 10, 10, 20, 20, w->m_hWnd, nullptr));
    RecordingTarget inner;
    struct Step {
        const char* what;
        // Runs before the inode is read, so that removing the list here is not counted as part of
        // the change.
        std::function<void()> before; // not what is looked at
        std::function<void()> change;
        bool rewritten;
    };
    const Step steps[] = {
        {"a child registered", [] {}, [&] { ASSERT_TRUE(inner.Register(&child)); }, false},
        {"the child revoked", [] {}, [&] { inner.Revoke(); }, false},
        {"the child registered again with the list gone", [&] { std::filesystem::remove(list); },
         [&] { ASSERT_TRUE(inner.Register(&child)); }, true},
        {"the window moved and told", [] {},
         [&] {
             w->SetWindowPos(nullptr, kBaseX + 150, 0, 100, 100, SWP_NOZORDER);
             // Moving the window does not update the list by itself; this call does.
             dragdrop::dropWindowsChanged();
         },
         true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.before();
        const ino_t before = inode();
        step.change();
        EXPECT_NE(inode(), ino_t(0));
        EXPECT_EQ(inode() != before, step.rewritten);
        // Taken after the change, so the lookup asks for a point 10 pixels inside the window's
        // present place, also after the move.
        RECT rect{};
        w->GetWindowRect(&rect);
        EXPECT_EQ(dragdrop::listedWindowAt(POINT{rect.left + 10, rect.top + 10}).pid,
                  static_cast<int>(getpid()));
    }
    inner.Revoke();
    target.Revoke();
}

// Once listed, a window the desktop raises takes a stamp above every other program's window, and a
// window the desktop moves is listed where it is now: a drag from another program finds it there.
TEST_F(DragDrop, AWindowTheDesktopRaisesOrMovesIsListedOnTopAndWhereItIs)
{
    auto w = window(0, 0, 100, 100);
    RecordingTarget target;
    ASSERT_TRUE(target.Register(w.get()));
    const dragdrop::AListedWindow ours = dragdrop::listedWindowAt(POINT{kBaseX + 10, 10});
    ASSERT_EQ(ours.pid, static_cast<int>(getpid()));
    // Another program's window over the same place, raised after ours.
    const auto dir = std::filesystem::path(dragdrop::registryFolder());
    // The parent process again, because a list counts only while its process lives.
    const std::string other = std::to_string(getppid());
    // The rectangle is 300 wide, so it lies under both places our window takes, 0 to 100 and 150
    // to 250. Whichever process is found there then depends on the stamps, or on our window not
    // being listed at that place.
    std::ofstream(dir / (other + ".windows"))
        << "12 " << kBaseX << " 0 " << kBaseX + 300 << " 100 " << ours.stamp + 1 << "\n";
    // The shared counter has to match the made-up stamp; raising our window then gives it a larger
    // one.
    std::ofstream(dir / "zorder", std::ios::trunc) << ours.stamp + 1 << "\n";
    struct Step {
        const char* what;
        std::function<void()> change;
        POINT at;
        int pid;
    };
    // The steps build on each other and must stay in this order. After the move our list still
    // says 0 to 100, so a lookup at 160 finds the other program. Once told, it finds ours, still
    // above because the raise came earlier, and the old place at 10 belongs to the other program
    // again.
    const Step steps[] = {
        {"the other program's window is on top", [] {}, POINT{kBaseX + 10, 10}, getppid()},
        {"ours raised", [&] { dragdrop::dropWindowsChanged(w->m_hWnd); }, POINT{kBaseX + 10, 10}, getpid()},
        {"ours moved, not yet told",
         [&] { w->SetWindowPos(nullptr, kBaseX + 150, 0, 100, 100, SWP_NOZORDER); }, POINT{kBaseX + 160, 10},
         getppid()},
        {"ours moved and told", [] { dragdrop::dropWindowsChanged(); }, POINT{kBaseX + 160, 10}, getpid()},
        {"the old place", [] {}, POINT{kBaseX + 10, 10}, getppid()},
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(dragdrop::listedWindowAt(step.at).pid, step.pid) << step.what;
    }
    // A process that is not listed writes nothing.
    dragdrop::withdrawDropWindows();
    // The target is still registered at this point, yet after the withdrawal a change must not
    // bring the list file back.
    dragdrop::dropWindowsChanged(w->m_hWnd);
    EXPECT_FALSE(std::filesystem::exists(dir / (std::to_string(getpid()) + ".windows")));
    target.Revoke();
}

// A window object that takes its own drag events, as views do: a plain drop target hands them on,
// and the window's DROPEFFECT_SCROLL from OnDragScroll asks for the automatic scrolling.
class DragView : public CWnd, public ADropTargetWindow
{
  public:
    std::vector<std::string> events;
    // DROPEFFECT_SCROLL alone leaves the scrolling to the target and lets OnDragOver be asked as
    // well.
    DROPEFFECT scrollAnswer = DROPEFFECT_SCROLL;

    DROPEFFECT OnDragEnter(COleDataObject*, DWORD, CPoint p) override
    {
        events.push_back("enter " + std::to_string(p.x));
        return DROPEFFECT_MOVE;
    }
    DROPEFFECT OnDragOver(COleDataObject*, DWORD, CPoint p) override
    {
        events.push_back("over " + std::to_string(p.x));
        return DROPEFFECT_MOVE;
    }
    // Recorded each time it is asked, so the event list shows that the question comes before
    // OnDragOver in a step.
    DROPEFFECT OnDragScroll(DWORD, CPoint) override
    {
        events.push_back("scroll?");
        return scrollAnswer;
    }
    void OnDragLeave() override { events.push_back("leave"); }
    BOOL OnDrop(COleDataObject*, DROPEFFECT effect, CPoint) override
    {
        events.push_back("drop " + std::to_string(effect));
        return TRUE;
    }
};

TEST_F(DragDrop, AWindowThatTakesItsOwnEventsGetsThemFromAPlainTarget)
{
    DragView view;
    ASSERT_TRUE(view.CreateEx(0, "DragTestWindow", "", WS_POPUP | WS_VISIBLE | WS_VSCROLL, kBaseX, 0, 100,
                              100, nullptr, nullptr));
    COleDropTarget target;
    ASSERT_TRUE(target.Register(&view));
    PathAgent agent;
    // The point at y = 50 is in the middle of the window, away from the edges, so nothing scrolls.
    // The release is handled as one more move, "scroll?" and "over 20", before the drop.
    agent.steps = {at(10, 50), at(20, 50), at(20, 50, 0)};
    EXPECT_EQ(drag(agent), DROPEFFECT_MOVE);
    EXPECT_EQ(view.events,
              (std::vector<std::string>{"enter 10", "scroll?", "over 20", "scroll?", "over 20", "drop 2"}));

    // Its own answer other than DROPEFFECT_SCROLL alone decides, and OnDragOver is not asked.
    view.events.clear();
    // With the copy bit added, the answer is no longer DROPEFFECT_SCROLL alone, so "over 20" is
    // missing from the list below. The Escape step brings only the leave, without another
    // "scroll?".
    view.scrollAnswer = DROPEFFECT_SCROLL | DROPEFFECT_COPY;
    agent.steps = {at(10, 50), at(20, 50), at(20, 50, MK_LBUTTON, true)};
    EXPECT_EQ(drag(agent), DROPEFFECT_NONE);
    EXPECT_EQ(view.events, (std::vector<std::string>{"enter 10", "scroll?", "leave"}));
}

// On a display the loop runs on the thread's mouse and key messages (here fed through the input
// interface, as the display back ends feed them).
TEST_F(DragDrop, OnADisplayTheLoopRunsOnTheInput)
{
    struct ShownDisplay : ADisplay {
        const char* name() const override { return "test"; }
        void windowChanged(HWND) override {}
        void windowGone(HWND) override {}
    } display;
    // With a display set and no scripted agent, the loop takes its steps from this thread's
    // message queue.
    ADisplay::setCurrent(&display);
    AInput::reset();
    auto source = window(0, 0, 100, 100);
    auto target = window(200, 0, 100, 100);
    RecordingTarget recording;
    ASSERT_TRUE(recording.Register(target.get()));
    auto pump = [] {
        MSG m{};
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessage(&m);
    };
    AInput::mouseDown(AInput::Button::left, kBaseX + 50, 50);
    // The press is handled before the drag begins, as it would be in a program that starts a drag
    // from its button-down handler.
    pump();
    // The moves and the release are queued before DoDragDrop is called, because the call blocks
    // this thread and nothing else would feed it. Both moves must show up as events: 220 - 200
    // gives "enter 20,30" and 230 - 200 gives "over 30,40".
    AInput::mouseMove(kBaseX + 220, 30);
    AInput::mouseMove(kBaseX + 230, 40);
    AInput::mouseUp(AInput::Button::left, kBaseX + 230, 40);
    COleDataSource data;
    data.CacheGlobalData(textFormat(), blockOf("typed"));
    EXPECT_EQ(data.DoDragDrop(DROPEFFECT_MOVE), DROPEFFECT_MOVE);
    EXPECT_EQ(recording.events,
              (std::vector<std::string>{"enter 20,30 k1", "over 30,40 k1", "over 30,40 k0", "drop 2 30,40"}));
    EXPECT_EQ(recording.droppedText, "typed");
    EXPECT_EQ(GetCapture(), nullptr) << "the loop lets the capture go";

    // Escape cancels.
    recording.events.clear();
    // Key messages go to the active window's thread, so one of this thread's windows has to be
    // active for Escape to arrive.
    SetActiveWindow(source->m_hWnd);
    AInput::mouseDown(AInput::Button::left, kBaseX + 50, 50);
    pump();
    AInput::mouseMove(kBaseX + 220, 30);
    AInput::keyDown(VK_ESCAPE);
    // The same data source is used for a second drag, so the first drop must not have used up its
    // data.
    EXPECT_EQ(data.DoDragDrop(DROPEFFECT_MOVE), DROPEFFECT_NONE);
    EXPECT_EQ(recording.events.back(), "leave");
    // The cancel left the button and the key down as far as the input state knows; both are
    // released and the messages taken out so that nothing is carried over.
    AInput::mouseUp(AInput::Button::left, kBaseX + 220, 30);
    AInput::keyUp(VK_ESCAPE);
    pump();
    // The display is a local object, so it has to be unset before the test returns.
    ADisplay::setCurrent(nullptr);
    AInput::reset();
}
