#include "vxutil/AProgressReporter.h"

#include <algorithm>
#include <atomic>

AFRect AProgressReporter::m_rectStatusPane;

namespace
{
std::atomic<AProgressReporter*> g_reporter{nullptr};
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
    g_reporter.compare_exchange_strong(self, nullptr);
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
    m_running = false;
    m_percent = 0;
    m_text.Empty();
}

int AProgressReporter::setProgress(short percent)
{
    m_percent = std::clamp<int>(percent, 0, 100);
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
