/*
 * Keeps the data that travels at the head of a document: job details, open and save times, edit
 * time and the program that wrote it. The constructor starts the edit clock, and each store adds
 * the time since then to the total and restarts it, so storing changes the header as well as
 * writing it. Loading checks a two-letter signature before it takes any other header field, and
 * problems with it come out as exceptions. For printing, getJobInfoTexts builds 19 captioned lines
 * and PrintJobInfo places them in three columns by their index, so the order of the one is tied to
 * the table in the other.
 */
#include "tavion/model/AFileHeader.h"

#include "gdi/CDC.h"
#include "gdi/CFont.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/AShellServices.h"
#include "tavion/model/AStringIds.h"
#include "tavion/model/AToolServices.h"
#include "vxutil/AArchive.h"
#include "vxutil/AStringTable.h"

#include <algorithm>
#include <cmath>
#include <ctime>

VX_IMPLEMENT_CLASSNAME(AFileHeader)

namespace
{
// Each caption ends in a colon and a space because getJobInfoTexts appends the value directly.
const AStringTable s_headerStrings("Tavion.header", {{IDS_HEADER_COMPANY, "Company: "},
                                                     {IDS_HEADER_STREET, "Street: "},
                                                     {IDS_HEADER_CITY, "City: "},
                                                     {IDS_HEADER_STATE_ZIP, "State/Zip: "},
                                                     {IDS_HEADER_COUNTRY, "Country: "},
                                                     {IDS_HEADER_PHONE, "Phone: "},
                                                     {IDS_HEADER_FAX, "Fax: "},
                                                     {IDS_HEADER_DESCRIPTION, "Description: "},
                                                     {IDS_HEADER_COMMENTS, "Comments: "},
                                                     {IDS_HEADER_JOB_NUMBER, "Job Number: "},
                                                     {IDS_HEADER_CUSTOMER_NAME, "Customer Name: "},
                                                     {IDS_HEADER_ORDER_TAKEN_BY, "Order Taken By: "},
                                                     {IDS_HEADER_ORDER_DATE, "Order Date: "},
                                                     {IDS_HEADER_TERMS, "Terms: "},
                                                     {IDS_HEADER_DELIVERY_DATE, "Delivery Date: "},
                                                     {IDS_HEADER_SHIPPING, "Shipping: "},
                                                     {IDS_HEADER_PO_NUMBER, "P.O. Number: "},
                                                     {IDS_HEADER_PRICE, "Price: "},
                                                     {IDS_HEADER_FILE_NAME, "File Name: "}});

// The default clock counts whole seconds, so the difference of two readings can be added straight
// to editSeconds.
int64_t systemClock()
{
    return static_cast<int64_t>(std::time(nullptr));
}

// Writes into the field the caller has just selected with Tag; the time goes out as a 64-bit count
// of seconds.
void writeTime(AArchive& ar, const ATime& t)
{
    ar << static_cast<int64_t>(t.GetTime());
}

void readTime(AArchive& ar, ATime& t)
{
    // An absent field leaves the time as it was, for example the creation time set by the
    // constructor, instead of turning it into zero.
    if (ar.isFieldAbsent())
        return;
    int64_t v = 0;
    ar >> v;
    t = ATime(v);
}

// The byte array as its own nested block: tag 0 the count (u32) and the bytes.
void serializeBytes(AArchive& ar, AByteArray& bytes)
{
    // The nested block gives tag 0 a scope of its own, apart from the header's tag 0, which holds
    // the root block.
    ar.TagStart();
    if (ar.IsStoring()) {
        ar.Tag(0) << static_cast<uint32_t>(bytes.GetSize());
        // An empty array is stored as its count alone.
        if (bytes.GetSize() > 0)
            ar.Write(bytes.GetData(), static_cast<size_t>(bytes.GetSize()));
    } else if (ar.GetTag(0)) {
        // Without tag 0 this branch is skipped and the array keeps its contents.
        uint32_t count = 0;
        ar.Tag(0) >> count;
        // The count is compared with the bytes left before the array is sized: a damaged count of
        // 4000000000 in a short file throws here instead of asking for that much memory.
        if (count > ar.remaining())
            throw AArchiveException(AArchiveException::endOfFile, AString(), "byte array beyond the data");
        bytes.SetSize(static_cast<int>(count));
        if (count)
            ar.Read(bytes.GetData(), count);
    }
    ar.TagEnd();
}
} // namespace

// One pointer shared by all headers and called without a null check. The constructor and the store
// both take their time from it, so replacing it moves both.
int64_t (*AFileHeader::s_clock)() = &systemClock;

// The document may be null; the methods that use it check first.
AFileHeader::AFileHeader(ADocument* document) : m_document(document)
{
    appName = AShellServices::get().getAppName();
    appVersion = AShellServices::get().getAppVersion();
    defaultWidth = AToolServices::get().getSystemUnits(36.0);
    defaultHeight = AToolServices::get().getSystemUnits(24.0);
    // One reading serves all three values, so the creation time, the opening time and the start of
    // the edit clock agree to the second.
    const int64_t now = s_clock();
    created = ATime(now);
    thisOpened = ATime(now);
    timingStart = now;
}

// Copies the job details, and with jobOnly zero also the history, user and default size. The
// document link, contentsBox and extraData stay this header's own either way. A null source
// changes nothing.
void AFileHeader::CopyJobInfo(const AFileHeader* src, int jobOnly)
{
    if (!src || src == this)
        return;
    jobWord = src->jobWord;
    jobNumber = src->jobNumber;
    company = src->company;
    street = src->street;
    city = src->city;
    state = src->state;
    zip = src->zip;
    country = src->country;
    phone = src->phone;
    fax = src->fax;
    customerName = src->customerName;
    orderTakenBy = src->orderTakenBy;
    poNumber = src->poNumber;
    orderDate = src->orderDate;
    deliveryDate = src->deliveryDate;
    terms = src->terms;
    shipping = src->shipping;
    jobExtraText = src->jobExtraText;
    description = src->description;
    comments = src->comments;
    price = src->price;
    if (jobOnly)
        return;
    created = src->created;
    saved = src->saved;
    lastOpened = src->lastOpened;
    thisOpened = src->thisOpened;
    saveCount = src->saveCount;
    editSeconds = src->editSeconds;
    // The start goes along with editSeconds, so the copy carries on the source's running count:
    // 100 seconds with a start of 1000, stored at 1060, gives 160.
    timingStart = src->timingStart;
    userName = src->userName;
    extraTime = src->extraTime;
    defaultWidth = src->defaultWidth;
    defaultHeight = src->defaultHeight;
}

void AFileHeader::getJobInfoTexts(AString out[19]) const
{
    AString priceText;
    priceText.Format("%.2f", price);
    // Without a document the file name is empty and its line shows the caption alone.
    const AString fileName = m_document ? AShellServices::get().getDocumentTitle(m_document) : AString();
    // The order runs across the printed rows: company, job number and P.O. number first, then
    // street, customer and file name. PrintJobInfo picks the lines by these indexes through
    // kColumns, so moving an entry here means changing that table too.
    const struct {
        unsigned id;
        AString value;
    } items[19] = {{IDS_HEADER_COMPANY, company},
                   {IDS_HEADER_JOB_NUMBER, jobNumber},
                   {IDS_HEADER_PO_NUMBER, poNumber},
                   {IDS_HEADER_STREET, street},
                   {IDS_HEADER_CUSTOMER_NAME, customerName},
                   {IDS_HEADER_FILE_NAME, fileName},
                   {IDS_HEADER_CITY, city},
                   {IDS_HEADER_ORDER_TAKEN_BY, orderTakenBy},
                   {IDS_HEADER_PRICE, priceText},
                   {IDS_HEADER_STATE_ZIP, state + " " + zip},
                   {IDS_HEADER_ORDER_DATE, orderDate},
                   {IDS_HEADER_COUNTRY, country},
                   {IDS_HEADER_TERMS, terms},
                   {IDS_HEADER_PHONE, phone},
                   {IDS_HEADER_DELIVERY_DATE, deliveryDate},
                   {IDS_HEADER_FAX, fax},
                   {IDS_HEADER_SHIPPING, shipping},
                   {IDS_HEADER_DESCRIPTION, description},
                   {IDS_HEADER_COMMENTS, comments}};
    for (int i = 0; i < 19; ++i)
        out[i] = AStringTable::getString(items[i].id) + items[i].value;
}

namespace
{
// Inches to device pixels: through hundredths of a millimetre, truncated, as the sheet is laid out.
int toDevice(double inches, int dpi)
{
    // The clamp keeps large values within the range of int before the cast.
    const double units = std::clamp(inches * 2540.0, -1e9, 1e9);
    // The product is formed in 64 bits because a clamped value times the resolution can exceed an
    // int. Both steps truncate: 0.333 inch at 96 dpi is 845 units, then 81120 / 2540 gives 31
    // pixels.
    return static_cast<int>(static_cast<int64_t>(static_cast<int>(units)) * dpi / 2540);
}
} // namespace

// Draws the frame, then the texts if the area leaves room for them. The area is in inches; one
// with an infinite or NaN edge draws nothing.
void AFileHeader::PrintJobInfo(CDC* dc, const AFRect& area) const
{
    if (!dc || !std::isfinite(area.left) || !std::isfinite(area.top) || !std::isfinite(area.right) ||
        !std::isfinite(area.bottom))
        return;
    const int dpiX = dc->GetDeviceCaps(LOGPIXELSX);
    const int dpiY = dc->GetDeviceCaps(LOGPIXELSY);
    if (dpiX <= 0 || dpiY <= 0)
        return;
    // Each edge is converted from its own coordinate, not from a width or height, so rectangles
    // that share an edge in inches share it in pixels.
    auto deviceRect = [&](double l, double t, double r, double b) {
        return ARect(toDevice(l, dpiX), toDevice(t, dpiY), toDevice(r, dpiX), toDevice(b, dpiY));
    };
    const int saved = dc->SaveDC();
    dc->SelectStockObject(BLACK_PEN);
    // With the null brush Rectangle draws the outline and leaves the inside untouched.
    dc->SelectStockObject(NULL_BRUSH);
    const ARect frame = deviceRect(area.left, area.top, area.right, area.bottom);
    dc->Rectangle(frame.left, frame.top, frame.right, frame.bottom);

    const double left = area.left + 0.2, top = area.top + 0.2;
    // The 0.4 is the 0.2 inch margin taken off at both sides; nine rows fit the longest column.
    const double rowHeight = (area.bottom - area.top - 0.4) / 9.0;
    const double columnWidth = (area.right - area.left - 0.4) / 3.0;
    // Tenths of a point, at most 10 points.
    const double tenths = std::min(100.0, (rowHeight > 0.1 ? rowHeight - 0.1 : rowHeight) * 720.0);
    // An area too small for text keeps just its frame. Otherwise up to 0.1 inch of the row is left
    // as spacing: a row of 0.25 inch leaves 108 tenths of a point, cut to 100.
    if (rowHeight > 0.0 && columnWidth > 0.0 && tenths >= 1.0) {
        LOGFONT lf;
        // A negative height asks GDI for the character height without internal leading. 100 tenths
        // at 300 dpi give 41 pixels, and the lower limit of 1 avoids zero, which would mean a
        // default size.
        lf.lfHeight = -std::max(1, static_cast<int>(tenths * dpiY / 720.0));
        lf.lfWeight = FW_BOLD;
        CFont font;
        if (font.CreateFontIndirect(&lf))
            dc->SelectObject(&font);
        dc->SetBkMode(TRANSPARENT);
        dc->SetTextColor(RGB(0, 0, 0));
        AString texts[19];
        getJobInfoTexts(texts);
        // Items by column, top to bottom: rows 1-3 hold three items each, rows 4-7 two, rows 8-9 one.
        static const int kColumns[3][9] = {{0, 3, 6, 9, 11, 13, 15, 17, 18},
                                           {1, 4, 7, 10, 12, 14, 16, -1, -1},
                                           {2, 5, 8, -1, -1, -1, -1, -1, -1}};
        for (int column = 0; column < 3; ++column) {
            const double x = left + column * columnWidth;
            ARect cell = deviceRect(x, top, x + columnWidth, top + rowHeight);
            // The step equals the pixel height of the first cell, so the rows below adjoin without
            // gaps or overlaps.
            const int step = toDevice(top + rowHeight, dpiY) - toDevice(top, dpiY);
            // The first -1 ends the column, so unused places must stay at the end of each row of
            // kColumns.
            for (int row = 0; row < 9 && kColumns[column][row] >= 0; ++row) {
                const AString& text = texts[kColumns[column][row]];
                // DT_NOPREFIX prints an ampersand in a name as it is, and DT_VCENTER takes effect
                // only together with DT_SINGLELINE.
                dc->DrawText(text.c_str(), static_cast<int>(text.GetLength()), &cell,
                             DT_SINGLELINE | DT_NOPREFIX | DT_VCENTER);
                cell.OffsetRect(0, step);
            }
        }
    }
    dc->RestoreDC(saved);
}

// Several tags hold more than one value, such as the six strings of tag 17. These are told apart
// by position alone, so both branches must keep the same order within a tag.
int AFileHeader::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    int ok = ARoot::vextoSerialize(ar.Tag(0));
    if (ar.IsStoring()) {
        const int64_t now = s_clock();
        ar.Tag(1).Write(signature, 2);
        ar.Tag(2) << headerValue;
        // The running program's name and version are written, not the members, which after loading
        // still tell who stored the file.
        ar.Tag(3) << AShellServices::get().getAppName();
        ar.Tag(25) << AShellServices::get().getAppVersion();
        ar.Tag(5);
        serializeBytes(ar, extraData);
        ar.Tag(6) << defaultWidth << defaultHeight;
        ar.Tag(14) << extraValues[0] << extraValues[1] << extraValues[2] << extraValues[3];
        ar.Tag(7) << extraText1;
        ar.Tag(8) << extraText2;
        ar.Tag(9) << description;
        ar.Tag(10) << comments;
        ar.Tag(12) << extraWord1;
        ar.Tag(13) << extraWord2;
        ar.Tag(15) << jobWord;
        ar.Tag(16) << jobNumber;
        ar.Tag(17) << company << street << city << state << zip << country;
        ar.Tag(18) << phone << fax;
        ar.Tag(19) << customerName;
        ar.Tag(20) << orderTakenBy << poNumber << orderDate;
        ar.Tag(21) << deliveryDate << terms << shipping;
        ar.Tag(22) << jobExtraText;
        ar.Tag(23) << price;
        // Without a document (libraries) the box stays as it is.
        if (m_document)
            if (ADatabase* first = AShellServices::get().getDatabase(m_document, 0))
                first->getBoundingBox(&contentsBox);
        ar.Tag(24) << contentsBox;
        // A clock that went back adds nothing.
        if (now > timingStart) {
            // The sum is formed in 64 bits and stops at the largest 32-bit value instead of
            // wrapping to a small one.
            const int64_t total = static_cast<int64_t>(editSeconds) + (now - timingStart);
            editSeconds = total > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(total);
        }
        // Restarting here keeps the next store from counting the same seconds twice. It also runs
        // after the clock went back, so counting resumes from the new time.
        timingStart = now;
        ar.Tag(30) << editSeconds;
        // Raised before it is written, so the stored count includes this save.
        ++saveCount;
        ar.Tag(29) << saveCount;
        saved = ATime(now);
        ar.Tag(27);
        writeTime(ar, saved);
        // The opening time of this session is stored as the last one, which is what the next
        // reader of the file finds there.
        lastOpened = thisOpened;
        ar.Tag(28);
        writeTime(ar, lastOpened);
        userName = AShellServices::get().getUserName();
        ar.Tag(31) << userName;
        ar.Tag(26);
        writeTime(ar, created);
        ar.Tag(32);
        writeTime(ar, extraTime);
    } else {
        uint8_t sig[2] = {0, 0};
        if (!ar.GetTag(1))
            throw AArchiveException(AArchiveException::badIndex, AString(), "file header without signature");
        ar.Tag(1);
        if (ar.remaining() < 2)
            throw AArchiveException(AArchiveException::badIndex, AString(),
                                    "file header signature cut short");
        ar.Read(sig, 2);
        // The two bytes are checked and dropped; the signature member keeps its value.
        if (sig[0] != 'V' || sig[1] != 'X')
            throw AArchiveException(AArchiveException::badIndex, AString(), "not a file of this application");
        ar.Tag(2) >> headerValue;
        ar.Tag(3) >> appName;
        ar.Tag(25) >> appVersion;
        if (ar.GetTag(5)) {
            ar.Tag(5);
            serializeBytes(ar, extraData);
        }
        ar.Tag(6) >> defaultWidth >> defaultHeight;
        ar.Tag(14) >> extraValues[0] >> extraValues[1] >> extraValues[2] >> extraValues[3];
        ar.Tag(7) >> extraText1;
        ar.Tag(8) >> extraText2;
        ar.Tag(9) >> description;
        ar.Tag(10) >> comments;
        ar.Tag(12) >> extraWord1;
        ar.Tag(13) >> extraWord2;
        ar.Tag(15) >> jobWord;
        ar.Tag(16) >> jobNumber;
        ar.Tag(17) >> company >> street >> city >> state >> zip >> country;
        ar.Tag(18) >> phone >> fax;
        ar.Tag(19) >> customerName;
        ar.Tag(20) >> orderTakenBy >> poNumber >> orderDate;
        ar.Tag(21) >> deliveryDate >> terms >> shipping;
        ar.Tag(22) >> jobExtraText;
        ar.Tag(23) >> price;
        ar.Tag(24) >> contentsBox;
        // Neither timingStart nor thisOpened is read, so the session's edit time is added on top
        // of the loaded total at the next store.
        ar.Tag(30) >> editSeconds;
        ar.Tag(29) >> saveCount;
        ar.Tag(27);
        readTime(ar, saved);
        ar.Tag(28);
        readTime(ar, lastOpened);
        ar.Tag(31) >> userName;
        ar.Tag(26);
        readTime(ar, created);
        ar.Tag(32);
        readTime(ar, extraTime);
    }
    ar.TagEnd();
    // The result is that of the root block alone.
    return ok;
}
