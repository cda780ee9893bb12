/*
 * Forwards each display call to a back end object made by a module that the first open() loads.
 * The pointer to that object, m_windows, is the only state: while it is null the calls do nothing
 * or report failure, and once set it stays until the destructor. Each method loads it once into a
 * local, so the null check and the call use the same value.
 */
#include "linux/ASdlBackEnd.h"

#include "linux/ALayerModules.h"

#include <chrono>
#include <thread>

ASdlBackEnd::~ASdlBackEnd()
{
    // Null when no open() got as far as making the object, and deleting null does nothing.
    delete m_windows.exchange(nullptr);
}

bool ASdlBackEnd::open(std::string& error)
{
    ADisplayBackEnd* windows = m_windows.load();
    // Only a first open, or one after a failed load, goes to the module; a reopen after close()
    // uses the object already made.
    if (!windows) {
        using MakeWindows = ADisplayBackEnd* (*)();
        const auto make =
            reinterpret_cast<MakeWindows>(vxLayerModuleEntry("liblinuxsdl.so", "vxMakeSdlWindows", error));
        if (!make) {
            // Puts the context in front of the text already in error, so the loader's reason is
            // kept at the end.
            error = "cannot open the display: " + error;
            return false;
        }
        windows = make();
        // Stored before the object's own open runs. If that open fails, the object stays and the
        // next attempt skips the loading.
        m_windows.store(windows);
    }
    return windows->open(error);
}

void ASdlBackEnd::close()
{
    // The object is closed but kept, so later calls still reach it and not the null branches here.
    if (ADisplayBackEnd* windows = m_windows.load())
        windows->close();
}

bool ASdlBackEnd::screen(AScreenInfo& info)
{
    ADisplayBackEnd* windows = m_windows.load();
    // Without an object this is false and info is left untouched.
    return windows && windows->screen(info);
}

void ASdlBackEnd::showSurface(ASurfaceId surface, const AScreenRect& rect, const ASurfaceStyle& style,
                              ASurfaceState state, const APixelBuffer& pixels)
{
    if (ADisplayBackEnd* windows = m_windows.load())
        windows->showSurface(surface, rect, style, state, pixels);
}

void ASdlBackEnd::dropSurface(ASurfaceId surface)
{
    if (ADisplayBackEnd* windows = m_windows.load())
        windows->dropSurface(surface);
}

void ASdlBackEnd::setStandardCursor(AStandardCursor cursor)
{
    if (ADisplayBackEnd* windows = m_windows.load())
        windows->setStandardCursor(cursor);
}

void ASdlBackEnd::setImageCursor(const void* key, const APixelBuffer& pixels, AScreenPoint hotSpot)
{
    if (ADisplayBackEnd* windows = m_windows.load())
        windows->setImageCursor(key, pixels, hotSpot);
}

void ASdlBackEnd::flush()
{
    if (ADisplayBackEnd* windows = m_windows.load())
        windows->flush();
}

bool ASdlBackEnd::raiseSurface(ASurfaceId surface)
{
    ADisplayBackEnd* windows = m_windows.load();
    return windows && windows->raiseSurface(surface);
}

void ASdlBackEnd::capturePointer(bool captured)
{
    if (ADisplayBackEnd* windows = m_windows.load())
        windows->capturePointer(captured);
}

void ASdlBackEnd::wait(std::optional<std::uint32_t> milliseconds, AInputSink& sink)
{
    if (ADisplayBackEnd* windows = m_windows.load()) {
        // The object does its own waiting, so the return keeps the sleep below from adding to it.
        // Without an object, a wait of 50 milliseconds sleeps for 50 and sink gets nothing.
        windows->wait(milliseconds, sink);
        return;
    }
    // Nothing can come: the time passes (a wait without limit returns at once rather than never).
    if (milliseconds)
        std::this_thread::sleep_for(std::chrono::milliseconds(*milliseconds));
}

void ASdlBackEnd::wake()
{
    if (ADisplayBackEnd* windows = m_windows.load())
        windows->wake();
}

bool ASdlBackEnd::setClipboardText(const std::string& utf8)
{
    ADisplayBackEnd* windows = m_windows.load();
    return windows && windows->setClipboardText(utf8);
}

std::optional<std::string> ASdlBackEnd::clipboardText()
{
    if (ADisplayBackEnd* windows = m_windows.load())
        return windows->clipboardText();
    return std::nullopt;
}
