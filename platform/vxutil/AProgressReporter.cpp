/*
 * Keeps the state of a long operation and passes it to whatever display is installed. Each report
 * stores its values first, then calls the display on the same thread, and reads the cancel flag
 * last, so a cancel requested while drawing is answered by that same report. The display and the
 * process-wide reporter are two atomic pointers, neither of them owned here.
 */
#include "vxutil/AProgressReporter.h"

#include <algorithm>
#include <atomic>

AFRect AProgressReporter::m_rectStatusPane;

namespace
{
std::atomic<AProgressReporter*> g_reporter{nullptr};
std::atomic<AProgressDisplay*> g_display{nullptr};
} // namespace

void AProgressReporter::setDisplay(AProgressDisplay* display)
{
    g_display.store(display);
}

AProgressDisplay* AProgressReporter::getDisplay()
{
    return g_display.load();
}

AProgressReporter::AProgressReporter(int style, int begin, int) : m_style(style)
{
    if (begin)
        beginProgress();
}

AProgressReporter::~AProgressReporter()
{
    // A reporter that goes away stops being the process-wide one.
    AProgressReporter* self = this;
    // Clears the pointer if it still names this reporter; another one set since then stays.
    g_reporter.compare_exchange_strong(self, nullptr);
    if (m_running)
        endProgress();
}

void AProgressReporter::beginProgress()
{
    m_running = true;
    m_percent = 0;
    m_text.Empty();
    m_cancel.store(false);
}

void AProgressReporter::endProgress()
{
    // Read before the reset, so a second call does not reach the display again.
    const bool wasRunning = m_running;
    m_running = false;
    m_percent = 0;
    m_text.Empty();
    if (AProgressDisplay* display = g_display.load(); display && wasRunning)
        display->endProgress(*this);
}

int AProgressReporter::setProgress(short percent)
{
    m_percent = std::clamp<int>(percent, 0, 100);
    if (AProgressDisplay* display = g_display.load(); display && m_running)
        display->showProgress(*this);
    return checkCancel();
}

int AProgressReporter::setProgress(const AString* text, short percent)
{
    if (text)
        m_text = *text;
    return setProgress(percent);
}

void VXSetProgressReporter(AProgressReporter* reporter)
{
    g_reporter.store(reporter);
}

AProgressReporter* VXGetProgressReporter()
{
    return g_reporter.load();
}
