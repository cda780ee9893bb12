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
    bool detached = false; // the window was given no context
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

// The context of a handle whose window is live (checked before the lock is taken, so that this
// lock is never held while the window tree's is taken), or null; call with the lock held.
Context* find(HIMC context)
{
    Context& c = g_contexts[windowOf(context)];
    return c.detached ? nullptr : &c;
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
    std::lock_guard lock(g_mutex);
    return g_contexts[window].detached ? nullptr : reinterpret_cast<HIMC>(window);
}

BOOL ImmReleaseContext(HWND window, HIMC context)
{
    return window && context && windowOf(context) == window && IsWindow(window);
}

HIMC ImmAssociateContext(HWND window, HIMC context)
{
    if (!window || !IsWindow(window))
        return nullptr;
    std::lock_guard lock(g_mutex);
    Context& c = g_contexts[window];
    HIMC previous = c.detached ? nullptr : reinterpret_cast<HIMC>(window);
    // A window's own context is the only one it can hold: null detaches it, any handle restores it.
    c.detached = context == nullptr;
    return previous;
}

BOOL ImmGetOpenStatus(HIMC context)
{
    if (!live(context))
        return FALSE;
    std::lock_guard lock(g_mutex);
    const Context* c = find(context);
    return c && c->open;
}

BOOL ImmSetOpenStatus(HIMC context, BOOL open)
{
    if (!live(context))
        return FALSE;
    std::lock_guard lock(g_mutex);
    Context* c = find(context);
    if (!c)
        return FALSE;
    c->open = open != FALSE;
    return TRUE;
}

BOOL ImmGetCompositionWindow(HIMC context, COMPOSITIONFORM* form)
{
    if (!live(context))
        return FALSE;
    std::lock_guard lock(g_mutex);
    const Context* c = find(context);
    if (!c || !form)
        return FALSE;
    *form = c->composition;
    return TRUE;
}

BOOL ImmSetCompositionWindow(HIMC context, const COMPOSITIONFORM* form)
{
    if (!live(context))
        return FALSE;
    std::lock_guard lock(g_mutex);
    Context* c = find(context);
    if (!c || !form)
        return FALSE;
    c->composition = *form;
    return TRUE;
}
