#pragma once

// Message queues without windows.
//
// Every thread has a queue (made when first used, or when a message is posted to a living thread)
// that ends with the thread. Messages come out of GetMessage/PeekMessage in this order: messages
// sent from other threads are run first (their senders wait), then posted messages in the order
// posted, then WM_QUIT once PostQuitMessage was called, then due timers as WM_TIMER in deadline
// order. Timers run on the current clock: on a manual clock they fire when the test advances it.
//
// Handles of type HWND address a message target owned by the thread that registered it; the
// window layer registers its windows here, and a queue-only "message window"
// (CreateMessageWindow) is a target that hands its messages to a procedure. PostMessage queues on
// the owner's thread; SendMessage runs the target on the owner's thread, at once when that is the
// caller, else through the owner's queue while the caller waits (serving messages sent to itself
// meanwhile, so two threads sending to each other do not dead-lock).

#include "linux/ADesktopTypes.h"
#include "win/WinTypes.h"

#include <cstdint>
#include <memory>

// A window handle is the Linux layer's window reference, and a point its screen point, so the
// user agents and display back ends there take them as they are.
using HWND = AWindowRef;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using UINT_PTR = std::uintptr_t;

using POINT = AScreenPoint;
static_assert(sizeof(LONG) == sizeof(std::int32_t));

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
using LPMSG = MSG*;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;

inline constexpr UINT USER_TIMER_MINIMUM = 10;

inline const HWND HWND_BROADCAST = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0xFFFF));

inline constexpr LONG ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr LONG ERROR_INVALID_THREAD_ID = 1444;

// The process-wide id of a message name: the same for the same name (ignoring case), counted
// from 0xC000 up. 0 for an empty name or when the ids are used up.
UINT RegisterWindowMessage(LPCSTR name);
#define RegisterWindowMessageA RegisterWindowMessage

// Queues a message without window on the queue of thread `threadId`; 0 and
// ERROR_INVALID_THREAD_ID when no such thread lives.
BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
#define PostThreadMessageA PostThreadMessage

// Takes the next message of the calling thread's queue (only those for `window` and with ids in
// first..last when these are given), waiting for one. 0 for WM_QUIT, else non-zero.
BOOL GetMessage(LPMSG message, HWND window, UINT first, UINT last);
#define GetMessageA GetMessage
// The same without waiting: 0 when there is none; PM_REMOVE takes the message out.
BOOL PeekMessage(LPMSG message, HWND window, UINT first, UINT last, UINT remove);
#define PeekMessageA PeekMessage
// Waits until the calling thread's queue holds a message (or a timer is due).
BOOL WaitMessage();
// Makes the calling thread's queue give WM_QUIT with `exitCode` once its posted messages are taken.
void PostQuitMessage(int exitCode);
// Nothing to translate without a keyboard; 0.
BOOL TranslateMessage(const MSG* message);
// Runs a message: a timer's procedure for WM_TIMER with one, else the target of the message's
// window. 0 for a message without target.
LRESULT DispatchMessage(const MSG* message);
// A function, not a macro: a macro would also rename the members of that name other classes have
// (the communication server's DispatchMessageA) in every source that includes this header.
inline LRESULT DispatchMessageA(const MSG* message)
{
    return DispatchMessage(message);
}

// Waits up to `milliseconds` (current clock) until the calling thread's queue holds a message;
// messages sent from other threads are run meanwhile. TRUE when there is one, FALSE on time-out.
BOOL WaitForThreadMessage(DWORD milliseconds);

// Something besides its queue that a thread waits on: a display's event source. While one is set
// for a thread, the thread's waits for messages block in `wait` instead, which handles its own
// events as they come.
class AQueueWaiter
{
  public:
    virtual ~AQueueWaiter() = default;
    // Blocks until the waiter's own events came, `wake` was called (also before this call, since
    // the last wait), or `milliseconds` passed (INFINITE: no limit); handles the events that came.
    virtual void wait(DWORD milliseconds) = 0;
    // Ends the owner's wait; called from any thread with the kernel's wait lock held, so it must
    // neither block nor call back into the queues.
    virtual void wake() = 0;
};
// Sets (or with null removes) the calling thread's waiter; it must stay alive while set.
void SetThreadQueueWaiter(AQueueWaiter* waiter);

// What a window handle addresses; the window layer derives its windows from it.
class AMessageTarget
{
  public:
    virtual ~AMessageTarget() = default;
    virtual LRESULT handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
};

// Registers `target` as owned by the calling thread and returns its new handle.
HWND RegisterMessageTarget(std::shared_ptr<AMessageTarget> target);
// Removes a target with its timers; its handle becomes invalid for good (a handle is a slot
// index and the slot's generation). 0 for an unknown handle.
BOOL UnregisterMessageTarget(HWND window);
// Whether the handle names a living target.
BOOL IsMessageTarget(HWND window);
// Marks a target as waiting for WM_PAINT (or not). Its owner's queue gives WM_PAINT for it when
// no sent or posted message and no WM_QUIT is waiting, before timers, for as long as the mark
// stays. 0 for an unknown handle.
BOOL SetMessageTargetPaint(HWND window, BOOL pending);
// A queue-only window of the calling thread whose messages go to `procedure`.
HWND CreateMessageWindow(WNDPROC procedure);
BOOL DestroyMessageWindow(HWND window);
// The id of the thread that owns a window, or 0.
DWORD GetWindowThreadId(HWND window);

// Queues a message for a window on its owner's queue. A null window posts to the calling thread;
// HWND_BROADCAST to every registered window. 0 and ERROR_INVALID_WINDOW_HANDLE for an unknown one.
BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
#define PostMessageA PostMessage
// Runs the window's target with the message on its owner's thread and returns its result; 0 for
// an unknown window or an owner that ends first.
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
#define SendMessageA SendMessage

// Starts or restarts a timer of the calling thread that makes WM_TIMER every `elapse` ms (at least
// USER_TIMER_MINIMUM). With a window the timer is (window, id) and the result is `id`; without
// one the result is a new id for the thread (or `id` when that thread timer exists). 0 on failure.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure);
// Stops a timer of the calling thread; 0 when there is no such timer.
BOOL KillTimer(HWND window, UINT_PTR id);
