/*
 * Streams a label as its flags followed by the whole text buffer, which the constructor zeroes so
 * that it has defined bytes to store.
 */
#include "quellix/records/APrintLabel.h"

#include "quellix/records/RecordArchive.h"

APrintLabel::APrintLabel()
{
    std::memset(labelText, 0, sizeof labelText);
}

AArchive& operator<<(AArchive& ar, const APrintLabel& label)
{
    ar << label.labelFlags;
    recio::writeBlock(ar, label.labelText);
    return ar;
}

AArchive& operator>>(AArchive& ar, APrintLabel& label)
{
    ar >> label.labelFlags;
    recio::readBlock(ar, label.labelText);
    return ar;
}
