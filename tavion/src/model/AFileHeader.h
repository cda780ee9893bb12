// The "Header" block of native documents and of the standard reference library: the file
// signature 'V','X', the application that wrote the file, the default page size, the production
// job information, the editing history (created, saved, save count, editing time) and the drawing's
// bounding box at the last save.
#pragma once

#include "vxutil/AByteArray.h"
#include "vxutil/AFRect.h"
#include "vxutil/ARoot.h"
#include "vxutil/AString.h"
#include "vxutil/ATime.h"

#include <cstdint>

class ADocument;
class CDC;

class AFileHeader : public ARoot
{
    VX_DECLARE_CLASSNAME(AFileHeader)
  public:
    // A null document is allowed (libraries).
    explicit AFileHeader(ADocument* document = nullptr);

    ADocument* getDoc() const { return m_document; }

    // Copies the job information; with jobOnly 0 also the counters, times, user name and the
    // default page size.
    void CopyJobInfo(const AFileHeader* src, int jobOnly);

    // The texts of the job sheet in drawing order ("label" + value), one per item.
    void getJobInfoTexts(AString out[19]) const;

    // Draws the job sheet inside `area` (inches from the context's origin, y down: top < bottom)
    // on a context whose units are device pixels: a black frame along the area and the texts in
    // nine rows of three columns inside it, 0.2 inch in.
    void PrintJobInfo(CDC* dc, const AFRect& area) const;

    // Storing stamps the header (application, contents box, editing time, save count, times,
    // user) and writes the tagged block; loading requires the signature and throws
    // AArchiveException(badIndex) without it.
    int vextoSerialize(AArchive& ar) override;

    // ---- fields
    uint8_t signature[2] = {'V', 'X'};
    uint32_t headerValue = 0;
    AString appName;
    AString appVersion;
    AByteArray extraData;
    double defaultWidth = 0;
    double defaultHeight = 0;
    double extraValues[4] = {0, 0, 0, 0};
    AString extraText1, extraText2;
    AString description;
    AString comments;
    uint32_t extraWord1 = 1, extraWord2 = 1;
    uint16_t jobWord = 0;
    AString jobNumber;
    AString company, street, city, state, zip, country;
    AString phone, fax;
    AString customerName;
    AString orderTakenBy, poNumber, orderDate;
    AString deliveryDate, terms, shipping;
    AString jobExtraText;
    double price = 0;
    AFRect contentsBox;
    ATime created;
    ATime saved;
    ATime lastOpened;
    ATime thisOpened;
    ATime extraTime;
    uint32_t saveCount = 1;
    uint32_t editSeconds = 0;
    int64_t timingStart = 0;
    AString userName;

    // The clock the header stamps with (tests replace it); seconds since 1970.
    static int64_t (*s_clock)();

  private:
    ADocument* m_document;
};
