/*
 * Checks font settings before storing them, so a refused value never reaches the control, and runs
 * a button's handler if there is one.
 */
#include "ui/forms/AFormControl.h"

#include "ui/forms/AFormError.h"

bool AFormControl::isAcceptedFontName(const std::string& name)
{
    if (name.empty() || name.size() > kMaxFontNameBytes)
        return false;
    // The cast keeps bytes from 0x80 up from turning negative and counting as control characters.
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    return true;
}

bool AFormControl::isAcceptedFontSize(double points)
{
    // NaN fails the first comparison and is refused too.
    return points > 0.0 && points <= kMaxFontSize;
}

void AFormControl::setFontName(const std::string& name)
{
    if (!isAcceptedFontName(name))
        throw AFormError(AFormError::kInvalidProperty, "Invalid property value");
    m_fontName = name;
}

void AFormControl::setFontSize(double points)
{
    if (!isAcceptedFontSize(points))
        throw AFormError(AFormError::kInvalidProperty, "Invalid property value");
    m_fontSize = points;
}

void AFormButton::click()
{
    if (enabled() && m_onClick)
        m_onClick();
}
