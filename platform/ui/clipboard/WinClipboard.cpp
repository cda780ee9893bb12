#include "ui/clipboard/WinClipboard.h"

#include "ui/clipboard/internal/ClipboardStore.h"
#include "win/WinKernel.h"
#include "win/WinMessage.h"
#include "win/WinThread.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace
{

// The process's view of the clipboard while a thread has it open.
struct OpenState {
    DWORD thread = 0; // 0: closed
    bool emptied = false;
    std::vector<clipboard::Entry> contents;
    std::map<UINT, HGLOBAL> handedOut; // blocks the clipboard owns until it closes
};

std::mutex g_mutex;
OpenState g_state;

bool openByCaller()
{
    if (g_state.thread != 0 && g_state.thread == GetCurrentThreadId())
        return true;
    SetLastError(static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
    return false;
}

void freeHandedOutLocked()
{
    for (auto& [format, memory] : g_state.handedOut)
        GlobalFree(memory);
    g_state.handedOut.clear();
}

std::vector<clipboard::Entry>::iterator findLocked(const std::string& name)
{
    return std::find_if(g_state.contents.begin(), g_state.contents.end(),
                        [&](const clipboard::Entry& e) { return e.name == name; });
}

} // namespace

UINT RegisterClipboardFormat(LPCSTR name)
{
    if (!name || !*name)
        return 0;
    const UINT format = RegisterWindowMessage(name);
    if (format)
        clipboard::rememberName(format, name);
    return format;
}

int GetClipboardFormatName(UINT format, LPSTR name, int maxCount)
{
    if (format < 0xC000 || !name || maxCount <= 0)
        return 0;
    const std::string known = clipboard::nameOfFormat(format);
    if (known.empty())
        return 0;
    const size_t length = std::min(known.size(), static_cast<size_t>(maxCount - 1));
    std::memcpy(name, known.data(), length);
    name[length] = '\0';
    return static_cast<int>(length);
}

BOOL OpenClipboard(HWND)
{
    std::lock_guard lock(g_mutex);
    const DWORD self = GetCurrentThreadId();
    if (g_state.thread == self)
        return TRUE;
    if (g_state.thread != 0) {
        SetLastError(static_cast<DWORD>(ERROR_ACCESS_DENIED));
        return FALSE;
    }
    std::vector<clipboard::Entry> contents;
    if (!clipboard::readSet(contents)) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_DATA));
        contents.clear(); // a damaged clipboard reads as empty; the next change replaces it
    }
    g_state = OpenState{};
    g_state.thread = self;
    g_state.contents = std::move(contents);
    return TRUE;
}

BOOL CloseClipboard()
{
    std::lock_guard lock(g_mutex);
    if (!openByCaller())
        return FALSE;
    const bool written = !g_state.emptied || clipboard::writeSet(g_state.contents);
    freeHandedOutLocked();
    g_state = OpenState{};
    if (!written) {
        SetLastError(static_cast<DWORD>(ERROR_ACCESS_DENIED));
        return FALSE;
    }
    return TRUE;
}

BOOL EmptyClipboard()
{
    std::lock_guard lock(g_mutex);
    if (!openByCaller())
        return FALSE;
    freeHandedOutLocked();
    g_state.contents.clear();
    g_state.emptied = true;
    return TRUE;
}

HGLOBAL SetClipboardData(UINT format, HGLOBAL data)
{
    std::lock_guard lock(g_mutex);
    if (!openByCaller())
        return nullptr;
    const std::string name = clipboard::nameOfFormat(format);
    if (!g_state.emptied || name.empty() || GlobalFlags(data) == GMEM_INVALID_HANDLE) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        return nullptr;
    }
    // Rendered now: the bytes go to the set, the block stays the clipboard's until it closes.
    clipboard::Entry entry{name, std::vector<BYTE>(GlobalSize(data))};
    if (!entry.bytes.empty()) {
        const void* bytes = GlobalLock(data);
        if (!bytes) {
            SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
            return nullptr;
        }
        std::memcpy(entry.bytes.data(), bytes, entry.bytes.size());
        GlobalUnlock(data);
    }
    auto at = findLocked(name);
    if (at != g_state.contents.end())
        *at = std::move(entry);
    else
        g_state.contents.push_back(std::move(entry));
    auto old = g_state.handedOut.find(format);
    if (old != g_state.handedOut.end() && old->second != data)
        GlobalFree(old->second);
    g_state.handedOut[format] = data;
    return data;
}

HGLOBAL GetClipboardData(UINT format)
{
    std::lock_guard lock(g_mutex);
    if (!openByCaller())
        return nullptr;
    auto given = g_state.handedOut.find(format);
    if (given != g_state.handedOut.end())
        return given->second;
    const std::string name = clipboard::nameOfFormat(format);
    auto at = name.empty() ? g_state.contents.end() : findLocked(name);
    if (at == g_state.contents.end())
        return nullptr;
    HGLOBAL memory = GlobalAlloc(GHND, at->bytes.size());
    if (!memory)
        return nullptr;
    if (!at->bytes.empty()) {
        std::memcpy(GlobalLock(memory), at->bytes.data(), at->bytes.size());
        GlobalUnlock(memory);
    }
    g_state.handedOut[format] = memory;
    return memory;
}

BOOL IsClipboardFormatAvailable(UINT format)
{
    const std::string name = clipboard::nameOfFormat(format);
    if (name.empty())
        return FALSE;
    {
        std::lock_guard lock(g_mutex);
        if (g_state.thread == GetCurrentThreadId())
            return findLocked(name) != g_state.contents.end() ? TRUE : FALSE;
    }
    std::vector<clipboard::Entry> contents;
    if (!clipboard::readSet(contents))
        return FALSE;
    return std::any_of(contents.begin(), contents.end(),
                       [&](const clipboard::Entry& e) { return e.name == name; })
               ? TRUE
               : FALSE;
}

UINT EnumClipboardFormats(UINT format)
{
    std::lock_guard lock(g_mutex);
    if (!openByCaller())
        return 0;
    std::size_t next = 0;
    if (format != 0) {
        const std::string name = clipboard::nameOfFormat(format);
        auto at = name.empty() ? g_state.contents.end() : findLocked(name);
        if (at == g_state.contents.end())
            return 0;
        next = static_cast<std::size_t>(at - g_state.contents.begin()) + 1;
    }
    SetLastError(0);
    return next < g_state.contents.size() ? clipboard::formatOfName(g_state.contents[next].name) : 0;
}

DWORD GetClipboardSequenceNumber()
{
    return clipboard::sequence();
}
