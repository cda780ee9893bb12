// Extra settings of the document-printer setup kind; print jobs carry the same record under the
// name AJobDocuPrintInfo.
#pragma once

#include <cstdint>

class AArchive;

class ADocuPrinterRec
{
  public:
    static constexpr uint32_t kVersion = 1;
    static constexpr int kSize = 296;

    ADocuPrinterRec();
    ADocuPrinterRec(const ADocuPrinterRec& other);
    // Copies every field; version becomes 1.
    ADocuPrinterRec& operator=(const ADocuPrinterRec& other);
    ~ADocuPrinterRec();

    uint32_t version = kVersion;
    int32_t docValue1 = 0;
    uint32_t docValue2 = 0;
    uint32_t docValue3 = 0;
    int32_t docValue4 = 1;
    int32_t docValue5 = 0;
    uint32_t docValue6 = 0;
    uint32_t docValue7 = 0;
    uint32_t docValue8 = 0;
    int32_t docValue9 = 0;
    char docData[256];
};

using AJobDocuPrintInfo = ADocuPrinterRec;

// 296 bytes, no version branching; the reader keeps the version it reads.
AArchive& operator<<(AArchive& ar, const ADocuPrinterRec& rec);
AArchive& operator>>(AArchive& ar, ADocuPrinterRec& rec);
