// The other process of the drag test: shows one top-level window with a drop target and logs
// what the target sees. Arguments: log file, ready file, window left, top, width, height. It ends
// after a drop (exit 0) or after 30 s without one (exit 2).
#include "ui/clipboard/COleData.h"
#include "ui/dragdrop/DragDrop.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

namespace
{

// Runs one drop target on a popup window and pumps messages until a drop or the deadline. main
// opens this stream before the target exists, and the target's callbacks write to it. OnDrop ends
// the loop through the message queue: it posts WM_QUIT, which main turns into the exit code.
std::ofstream g_log;

class LoggingTarget : public COleDropTarget
{
  public:
    DROPEFFECT effectFor(COleDataObject* data, DWORD keyState) const
    {
        // The text format alone decides acceptance: a drag offering only files is refused, though
        // OnDrop also lists files that come along with the text.
        if (!data->IsDataAvailable(static_cast<CLIPFORMAT>(RegisterClipboardFormat("VxDragText"))))
            return DROPEFFECT_NONE;
        return (keyState & MK_CONTROL) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
    }
    DROPEFFECT OnDragEnter(CWnd*, COleDataObject* data, DWORD keyState, CPoint point) override
    {
        g_log << "enter " << point.x << "," << point.y << " foreign=" << data->isFromOtherProcess()
              << std::endl;
        return effectFor(data, keyState);
    }
    DROPEFFECT OnDragOver(CWnd*, COleDataObject* data, DWORD keyState, CPoint) override
    {
        return effectFor(data, keyState);
    }
    void OnDragLeave(CWnd*) override { g_log << "leave" << std::endl; }
    BOOL OnDrop(CWnd*, COleDataObject* data, DROPEFFECT effect, CPoint point) override
    {
        std::string text;
        if (HGLOBAL block =
                data->GetGlobalData(static_cast<CLIPFORMAT>(RegisterClipboardFormat("VxDragText")))) {
            const auto* bytes = static_cast<const char*>(GlobalLock(block));
            // The length comes from the block, not from a terminator, and the copy is made before
            // the block is unlocked and freed.
            text.assign(bytes, GlobalSize(block));
            GlobalUnlock(block);
            GlobalFree(block);
        }
        std::string files;
        if (HGLOBAL drop = data->GetGlobalData(CF_HDROP)) {
            // Index 0xFFFFFFFF asks for the number of files instead of a name.
            const UINT count = DragQueryFile(drop, 0xFFFFFFFFu, nullptr, 0);
            for (UINT i = 0; i < count; ++i) {
                char name[260];
                DragQueryFile(drop, i, name, sizeof name);
                files += (i ? "," : "") + std::string(name);
            }
            DragFinish(drop);
        }
        g_log << "drop " << effect << " " << text << " files=" << files << " at " << point.x << "," << point.y
              << " foreign=" << data->isFromOtherProcess() << std::endl;
        PostQuitMessage(0);
        return TRUE;
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 7)
        return 64;
    g_log.open(argv[1]);
    WNDCLASS c{};
    c.lpfnWndProc = &DefWindowProc;
    c.lpszClassName = "DragPeerWindow";
    RegisterClass(&c);
    CWnd window;
    if (!window.CreateEx(0, "DragPeerWindow", "peer", WS_POPUP | WS_VISIBLE, std::atoi(argv[3]),
                         std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]), nullptr, nullptr))
        return 3;
    LoggingTarget target;
    if (!target.Register(&window))
        return 4;
    // Written only once the target is registered; the temporary stream closes at the end of this
    // statement, so the content is on file before the wait begins.
    std::ofstream(argv[2]) << "ready\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool dropped = false;
    while (!dropped) {
        // Recomputed on each pass, so other messages don't extend the limit: one arriving after 12
        // s leaves a wait of 18 s.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The sign is tested first, as a negative count cast to DWORD would become a huge timeout.
        if (left.count() <= 0 || !WaitForThreadMessage(static_cast<DWORD>(left.count())))
            break;
        MSG m{};
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            // PeekMessage hands out WM_QUIT like any other message, so it must be tested for here.
            if (m.message == WM_QUIT) {
                dropped = true;
                break;
            }
            DispatchMessage(&m);
        }
    }
    target.Revoke();
    return dropped ? 0 : 2;
}
