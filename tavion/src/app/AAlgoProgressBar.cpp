#include "tavion/app/AAlgoProgressBar.h"

#include <cmath>
#include <limits>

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
    delete m_reporter;
    m_reporter = nullptr;
}

int AAlgoProgressBar::updateBar(double percent)
{
    // Truncated towards zero; values beyond a short (and NaN) are held at its ends.
    double value = std::isnan(percent) ? 0.0 : std::trunc(percent);
    value = std::fmax(value, std::numeric_limits<short>::min());
    value = std::fmin(value, std::numeric_limits<short>::max());
    return setProgress(static_cast<short>(value));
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
    if (m_reporter)
        m_reporter->setPrefix(prefix);
}
