/*
 * Holds a heap-allocated reporter between begin and end, with the pointer itself as the running
 * state that the forwarding calls test.
 */
#include "tavion/app/AAlgoProgressBar.h"

AAlgoProgressBar::AAlgoProgressBar(AProgressReporter::ProgressStyle style, int begin) : m_style(style)
{
    if (begin)
        beginProgress();
}

AAlgoProgressBar::~AAlgoProgressBar()
{
    endProgress();
}

void AAlgoProgressBar::beginProgress()
{
    if (!m_reporter)
        m_reporter = new AProgressReporter(m_style, 1, 0);
}

void AAlgoProgressBar::endProgress()
{
    // Clearing the pointer lets the destructor repeat this harmlessly after an explicit end, and
    // lets beginProgress create a new reporter.
    delete m_reporter;
    m_reporter = nullptr;
}

int AAlgoProgressBar::updateBar(double percent)
{
    // Held to the full scale first, so that any double (NaN too) gives a whole percentage.
    return setProgress(HTOReporterProgress::wholePercent(percent, getFullScale()));
}

int AAlgoProgressBar::checkCancel()
{
    return m_reporter ? m_reporter->checkCancel() : 0;
}

int AAlgoProgressBar::setProgress(short percent)
{
    return m_reporter ? m_reporter->setProgress(percent) : 0;
}

int AAlgoProgressBar::setProgress(const AString* text, short percent)
{
    return m_reporter ? m_reporter->setProgress(text, percent) : 0;
}

void AAlgoProgressBar::setPrefix(const AString& prefix)
{
    // A prefix given while idle is dropped, so it has to be set after beginProgress.
    if (m_reporter)
        m_reporter->setPrefix(prefix);
}
