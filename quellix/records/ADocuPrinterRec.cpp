/*
 * Copies the document-printer settings and stores them as a fixed run of bytes: ten 4-byte fields
 * and a 256-byte block, 296 in all. Writer and reader must keep the same field order, as nothing
 * in the stream marks a field.
 */
#include "quellix/records/ADocuPrinterRec.h"

#include "quellix/records/RecordArchive.h"

ADocuPrinterRec::ADocuPrinterRec()
{
    std::memset(docData, 0, sizeof docData);
}

ADocuPrinterRec::ADocuPrinterRec(const ADocuPrinterRec& other) : ADocuPrinterRec()
{
    *this = other;
}

ADocuPrinterRec::~ADocuPrinterRec() = default;

ADocuPrinterRec& ADocuPrinterRec::operator=(const ADocuPrinterRec& o)
{
    if (this == &o)
        return *this;
    // The reader keeps whatever version it finds, but a copy describes the current form: a record
    // read with version 5 is copied as version 1.
    version = kVersion;
    docValue1 = o.docValue1;
    docValue2 = o.docValue2;
    docValue3 = o.docValue3;
    docValue4 = o.docValue4;
    docValue5 = o.docValue5;
    docValue6 = o.docValue6;
    docValue7 = o.docValue7;
    docValue8 = o.docValue8;
    docValue9 = o.docValue9;
    std::memcpy(docData, o.docData, sizeof docData);
    return *this;
}

AArchive& operator<<(AArchive& ar, const ADocuPrinterRec& r)
{
    ar << ADocuPrinterRec::kVersion << r.docValue1 << r.docValue2 << r.docValue3 << r.docValue4 << r.docValue5
       << r.docValue6 << r.docValue7 << r.docValue8 << r.docValue9;
    recio::writeBlock(ar, r.docData);
    return ar;
}

AArchive& operator>>(AArchive& ar, ADocuPrinterRec& r)
{
    ar >> r.version >> r.docValue1 >> r.docValue2 >> r.docValue3 >> r.docValue4 >> r.docValue5 >>
        r.docValue6 >> r.docValue7 >> r.docValue8 >> r.docValue9;
    recio::readBlock(ar, r.docData);
    return ar;
}
