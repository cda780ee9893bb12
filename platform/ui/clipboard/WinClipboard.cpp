/*
 * Implements the system's clipboard calls over a set of named byte blocks in a store that
 * processes share. A thread opens the clipboard, works on the set in g_state and closes it;
 * changes reach the store, and their text the desktop, only at the close. In the other direction,
 * newer desktop text replaces the stored set as it is read. Formats are numbers to the callers but
 * names in the store, so the calls translate between them. g_mutex guards g_state, and the helpers
 * ending in Locked expect it to be held.
 */
#include "ui/clipboard/WinClipboard.h"

#include "ui/clipboard/internal/ClipboardStore.h"
#include "ui/window/ADisplay.h"
#include "vxutil/ACodePage.h"
#include "win/WinKernel.h"
#include "win/WinMessage.h"
#include "win/WinThread.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace
{

// The process's view of the clipboard while a thread has it open.
struct OpenState {
    DWORD thread = 0; // 0: closed
    // Set by EmptyClipboard. Without it SetClipboardData refuses data and CloseClipboard writes
    // nothing, so a thread that only reads leaves the store as it was.
    bool emptied = false;
    // The set is read when first asked for while open: a copy empties the clipboard at once and
    // never reads what it replaces.
    bool read = false;
    // An entry may borrow its bytes from a block in handedOut, so such a block must not be freed
    // while its entry is still in use.
    std::vector<clipboard::Entry> contents;
    std::map<UINT, HGLOBAL> handedOut; // blocks the clipboard owns until it closes
};

// Held during single calls, not from open to close; between calls the thread number in g_state is
// what keeps other threads out.
std::mutex g_mutex;
OpenState g_state;

// Tells whether the calling thread has the clipboard open and sets the last error if not. g_mutex
// must be held.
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

void takeDesktopText(std::vector<clipboard::Entry>& set);

// The set of the open clipboard, read from the store on first use (with text another program put
// on the desktop since); a damaged store reads as empty (the next change replaces it).
std::vector<clipboard::Entry>& contentsLocked()
{
    if (!g_state.read) {
        std::vector<clipboard::Entry> contents;
        if (!clipboard::readSet(contents)) {
            SetLastError(static_cast<DWORD>(ERROR_INVALID_DATA));
            contents.clear();
        }
        // Runs after a failed read too, so desktop text can still be pasted when the store is
        // damaged.
        takeDesktopText(contents);
        g_state.contents = std::move(contents);
        // Set after a failed read as well: the store is not tried again until the clipboard is
        // next opened.
        g_state.read = true;
    }
    return g_state.contents;
}

std::vector<clipboard::Entry>::iterator findLocked(const std::string& name)
{
    std::vector<clipboard::Entry>& contents = contentsLocked();
    return std::find_if(contents.begin(), contents.end(),
                        [&](const clipboard::Entry& e) { return e.name == name; });
}

const std::string kText = "CF_TEXT";
const std::string kUnicodeText = "CF_UNICODETEXT";

const clipboard::Entry* findIn(const std::vector<clipboard::Entry>& set, const std::string& name)
{
    for (const clipboard::Entry& e : set)
        if (e.name == name)
            return &e;
    return nullptr;
}

// The text of a block up to its terminating zero (or its end).
std::string bytesText(std::span<const BYTE> bytes)
{
    const char* begin = reinterpret_cast<const char*>(bytes.data());
    return std::string(begin, strnlen(begin, bytes.size()));
}

std::u16string unitsText(std::span<const BYTE> bytes)
{
    std::u16string units;
    // Units are stored low byte first: the bytes AC 20 give 0x20AC. An odd last byte is ignored.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t u = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (u == 0)
            break;
        units += u;
    }
    return units;
}

std::vector<BYTE> textBytes(const std::string& text)
{
    std::vector<BYTE> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

std::vector<BYTE> unitsBytes(const std::u16string& units)
{
    std::vector<BYTE> bytes;
    bytes.reserve(units.size() * 2 + 2);
    for (char16_t u : units) {
        bytes.push_back(static_cast<BYTE>(u & 0xFF));
        bytes.push_back(static_cast<BYTE>(u >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

// The set's text as UTF-8 (Unicode first); nothing when it holds no text.
std::optional<std::string> setText(const std::vector<clipboard::Entry>& set)
{
    // Unicode text is preferred because code page 1252 cannot hold every character.
    if (const clipboard::Entry* u = findIn(set, kUnicodeText))
        return vxCodePointsToUtf8(vxUtf16ToCodePoints(unitsText(u->view())));
    if (const clipboard::Entry* t = findIn(set, kText))
        return vx1252ToUtf8(bytesText(t->view()));
    return std::nullopt;
}

// Line breaks as the desktop keeps them (LF) and as the system does (CR LF).
std::string desktopLines(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a CR directly before an LF is dropped; a lone CR stays.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out += text[i];
    }
    return out;
}

std::string systemLines(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An LF that already follows a CR is left alone, so "a\nb\r\nc" becomes "a\r\nb\r\nc" and
        // not "\r\r\n".
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += text[i];
    }
    return out;
}

// Text another program put on the desktop since this system's last change replaces the set.
void takeDesktopText(std::vector<clipboard::Entry>& set)
{
    const std::optional<std::string> desktop = ADisplay::current().desktopText();
    if (!desktop || desktop->empty())
        return;
    const std::optional<std::string> own = setText(set);
    // Equal text means the desktop still shows this set's own text, so the set and its other
    // formats are kept. The comparison uses LF breaks, since CloseClipboard hands the text over in
    // that form: "a\r\nb" in the set matches "a\nb" on the desktop.
    if (own && desktopLines(*own) == *desktop)
        return;
    const std::string text = systemLines(*desktop);
    set.clear();
    set.push_back({kUnicodeText, unitsBytes(vxCodePointsToUtf16(vxUtf8ToCodePoints(text)))});
    set.push_back({kText, textBytes(vxUtf8To1252(text))});
}

// The other text format, converted, for a set that holds only one of them.
const clipboard::Entry* convertedText(const std::string& wanted, clipboard::Entry& made)
{
    if (wanted == kText) {
        if (const clipboard::Entry* u = findIn(contentsLocked(), kUnicodeText)) {
            made = {kText,
                    textBytes(vxUtf8To1252(vxCodePointsToUtf8(vxUtf16ToCodePoints(unitsText(u->view())))))};
            return &made;
        }
    } else if (wanted == kUnicodeText) {
        if (const clipboard::Entry* t = findIn(contentsLocked(), kText)) {
            made = {kUnicodeText,
                    unitsBytes(vxCodePointsToUtf16(vxUtf8ToCodePoints(vx1252ToUtf8(bytesText(t->view())))))};
            return &made;
        }
    }
    return nullptr;
}

} // namespace

UINT RegisterClipboardFormat(LPCSTR name)
{
    if (!name || !*name)
        return 0;
    const UINT format = RegisterWindowMessage(name);
    // The name is remembered because the store needs it: SetClipboardData and
    // GetClipboardFormatName can only look up names kept here.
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
    // One place is kept for the terminating zero: with maxCount 5, a name of 11 characters is cut
    // to 4 and 4 is returned.
    const size_t length = std::min(known.size(), static_cast<size_t>(maxCount - 1));
    std::memcpy(name, known.data(), length);
    name[length] = '\0';
    return static_cast<int>(length);
}

BOOL OpenClipboard(HWND)
{
    std::lock_guard lock(g_mutex);
    const DWORD self = GetCurrentThreadId();
    // Opening again on the same thread keeps the state and is not counted, so a single
    // CloseClipboard ends it.
    if (g_state.thread == self)
        return TRUE;
    if (g_state.thread != 0) {
        SetLastError(static_cast<DWORD>(ERROR_ACCESS_DENIED));
        return FALSE;
    }
    g_state = OpenState{};
    g_state.thread = self;
    return TRUE;
}

BOOL CloseClipboard()
{
    std::lock_guard lock(g_mutex);
    if (!openByCaller())
        return FALSE;
    // Must run before the blocks are freed, as the entries written may borrow their bytes from
    // them. A clipboard that was not emptied counts as written.
    const bool written = !g_state.emptied || clipboard::writeSet(g_state.contents);
    // A set without text clears the desktop text. Old text left there would differ from the set
    // and replace it at the next read.
    if (written && g_state.emptied)
        ADisplay::current().setDesktopText(desktopLines(setText(g_state.contents).value_or(std::string())));
    freeHandedOutLocked();
    // The clipboard is closed even when the write failed; FALSE then means that the changes are
    // lost, not that it is still open.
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
    // The empty set counts as read, so contentsLocked does not bring back the old set or the
    // desktop's text.
    g_state.read = true;
    g_state.emptied = true;
    return TRUE;
}

HGLOBAL SetClipboardData(UINT format, HGLOBAL data)
{
    std::lock_guard lock(g_mutex);
    if (!openByCaller())
        return nullptr;
    const std::string name = clipboard::nameOfFormat(format);
    // On refusal the block stays the caller's to free; COleDataSource::SetClipboard relies on
    // this.
    if (!g_state.emptied || name.empty() || GlobalFlags(data) == GMEM_INVALID_HANDLE) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        return nullptr;
    }
    // Rendered now: the block stays the clipboard's until it closes (locked, so that its bytes
    // stay where they are) and lends the set its bytes; a later block of the same format replaces
    // the entry before the earlier block is freed.
    clipboard::Entry entry{name, {}};
    if (const size_t size = GlobalSize(data); size > 0) {
        const auto* bytes = static_cast<const BYTE*>(GlobalLock(data));
        if (!bytes) {
            SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
            return nullptr;
        }
        entry.lent = std::span<const BYTE>(bytes, size);
    }
    auto at = findLocked(name);
    if (at != contentsLocked().end())
        *at = std::move(entry);
    else
        g_state.contents.push_back(std::move(entry));
    auto old = g_state.handedOut.find(format);
    // Setting the same block again must not free it, since the new entry borrows its bytes.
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
    // Repeated requests return the same block until the clipboard is closed or emptied. The block
    // stays the clipboard's, so the caller must not free it.
    auto given = g_state.handedOut.find(format);
    if (given != g_state.handedOut.end())
        return given->second;
    const std::string name = clipboard::nameOfFormat(format);
    std::vector<clipboard::Entry>& contents = contentsLocked();
    auto at = name.empty() ? contents.end() : findLocked(name);
    clipboard::Entry made;
    // A text format that is missing is made from the other one: with only CF_UNICODETEXT in the
    // set, a request for CF_TEXT gets converted bytes.
    const clipboard::Entry* entry = at != contents.end() ? &*at : convertedText(name, made);
    if (!entry)
        return nullptr;
    const std::span<const BYTE> bytes = entry->view();
    HGLOBAL memory = GlobalAlloc(GHND, bytes.size());
    if (!memory)
        return nullptr;
    if (!bytes.empty()) {
        std::memcpy(GlobalLock(memory), bytes.data(), bytes.size());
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
    // Either text format counts as available when the set holds one of them, matching the
    // conversion in GetClipboardData.
    const bool text = name == kText || name == kUnicodeText;
    auto holds = [&](const std::vector<clipboard::Entry>& set) {
        return findIn(set, name) || (text && (findIn(set, kText) || findIn(set, kUnicodeText)));
    };
    {
        // The lock covers only the look at the open state; for other callers the store is read
        // after it is released, so file access does not hold up other threads.
        std::lock_guard lock(g_mutex);
        if (g_state.thread == GetCurrentThreadId())
            return holds(contentsLocked()) ? TRUE : FALSE;
    }
    std::vector<clipboard::Entry> contents;
    if (!clipboard::readSet(contents))
        contents.clear();
    if (text)
        takeDesktopText(contents);
    return holds(contents) ? TRUE : FALSE;
}

UINT EnumClipboardFormats(UINT format)
{
    std::lock_guard lock(g_mutex);
    if (!openByCaller())
        return 0;
    std::size_t next = 0;
    std::vector<clipboard::Entry>& contents = contentsLocked();
    // 0 starts the walk; any other value continues after that format's place in the set. A format
    // not in the set ends it.
    if (format != 0) {
        const std::string name = clipboard::nameOfFormat(format);
        auto at = name.empty() ? contents.end() : findLocked(name);
        if (at == contents.end())
            return 0;
        next = static_cast<std::size_t>(at - contents.begin()) + 1;
    }
    // Clears the error so that a caller getting 0 can tell the end of the walk from a clipboard
    // that is not open.
    SetLastError(0);
    return next < contents.size() ? clipboard::formatOfName(contents[next].name) : 0;
}

DWORD GetClipboardSequenceNumber()
{
    return clipboard::sequence();
}
