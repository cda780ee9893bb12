#include "ui/window/WinImm.h"

#include "ui/window/WinWindow.h"
#include "ui/window/internal/InputContextState.h"

#include <map>
#include <mutex>

namespace
{

struct Context {
    bool open = false;
    COMPOSITIONFORM composition{CFS_DEFAULT, {0, 0}, {0, 0, 0, 0}};
};

// Contexts are kept by window; a handle names the context of the window it came from, so a
// handle that outlives its window names nothing.
std::mutex g_mutex;
std::map<HWND, Context> g_contexts;

HWND windowOf(HIMC context)
{
    return reinterpret_cast<HWND>(context);
}

bool live(HIMC context)
{
    return context && IsWindow(windowOf(context));
}

// The context of a handle whose window was found live (checked before the lock is taken, so that
// this lock is never held while the window tree's is taken); call with the lock held.
Context& find(HIMC context)
{
    return g_contexts[windowOf(context)];
}

} // namespace

void inputContextWindowDestroyed(HWND window)
{
    std::lock_guard lock(g_mutex);
    g_contexts.erase(window);
}

HIMC ImmGetContext(HWND window)
{
    if (!window || !IsWindow(window))
        return nullptr;
    return reinterpret_cast<HIMC>(window);
}

BOOL ImmReleaseContext(HWND window, HIMC context)
{
    return window && context && windowOf(context) == window && IsWindow(window);
}

BOOL ImmGetOpenStatus(HIMC context)
{
    if (!live(context))
        return FALSE;
    std::lock_guard lock(g_mutex);
    return find(context).open;
}

BOOL ImmSetOpenStatus(HIMC context, BOOL open)
{
    if (!live(context))
        return FALSE;
    std::lock_guard lock(g_mutex);
    find(context).open = open != FALSE;
    return TRUE;
}

BOOL ImmGetCompositionWindow(HIMC context, COMPOSITIONFORM* form)
{
    if (!form || !live(context))
        return FALSE;
    std::lock_guard lock(g_mutex);
    *form = find(context).composition;
    return TRUE;
}

BOOL ImmSetCompositionWindow(HIMC context, const COMPOSITIONFORM* form)
{
    if (!form || !live(context))
        return FALSE;
    std::lock_guard lock(g_mutex);
    find(context).composition = *form;
    return TRUE;
}
