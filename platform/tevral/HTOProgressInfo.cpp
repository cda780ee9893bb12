/*
 * Turns an operation's fractional share done into the whole percentage a reporter takes, and hands
 * the reporter's answer back as the signal to stop.
 */
#include "tevral/HTOProgressInfo.h"

#include "vxutil/AProgressReporter.h"

#include <algorithm>
#include <cmath>

HTOProgressInfo::~HTOProgressInfo() = default;

short HTOReporterProgress::wholePercent(double percent, double fullScale)
{
    // std::clamp lets NaN through, and converting NaN to short is undefined.
    if (std::isnan(percent))
        return 0;
    return static_cast<short>(std::trunc(std::clamp(percent, 0.0, fullScale)));
}

int HTOReporterProgress::updateBar(double percent)
{
    return m_reporter.setProgress(wholePercent(percent, getFullScale()));
}

int HTOReporterProgress::checkCancel()
{
    return m_reporter.checkCancel();
}
