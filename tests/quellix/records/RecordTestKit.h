// Test kit for the production records: a reference encoder of the stored layouts, written from
// the layout tables and independent of the records' own operators, sample records with distinct
// values in every field, and helpers that run the records' operators on byte buffers.
#pragma once

#include "quellix/records/AColorOpt.h"
#include "quellix/records/ACutterRec.h"
#include "quellix/records/ADocuPrinterRec.h"
#include "quellix/records/AJobCommonInfo.h"
#include "quellix/records/AJobCutInfo.h"
#include "quellix/records/AJobEngraveInfo.h"
#include "quellix/records/AJobPrintInfo.h"
#include "quellix/records/APageInfo.h"
#include "quellix/records/APrintLabel.h"
#include "quellix/records/APrinterRec.h"
#include "quellix/records/ARipOpt.h"
#include "quellix/records/ASetupCommonRec.h"
#include "quellix/records/RecordText.h"

#include "vxutil/AArchive.h"
#include "vxutil/AMemFile.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace kit
{

using Bytes = std::vector<uint8_t>;

// Little-endian byte builder.
class Builder
{
  public:
    Builder& u8(uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
    Builder& u16(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
    Builder& i16(int16_t v) { return u16(uint16_t(v)); }
    Builder& u32(uint32_t v) { return u16(uint16_t(v)).u16(uint16_t(v >> 16)); }
    Builder& i32(int32_t v) { return u32(uint32_t(v)); }
    Builder& u64(uint64_t v) { return u32(uint32_t(v)).u32(uint32_t(v >> 32)); }
    Builder& f32(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return u32(bits);
    }
    Builder& f64(double v)
    {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        return u64(bits);
    }
    Builder& raw(const void* p, size_t n)
    {
        auto q = static_cast<const uint8_t*>(p);
        b.insert(b.end(), q, q + n);
        return *this;
    }
    Builder& zeros(size_t n)
    {
        b.insert(b.end(), n, 0);
        return *this;
    }
    // A fixed block of n bytes: the text, then zeros.
    Builder& block(std::string_view text, size_t n)
    {
        raw(text.data(), text.size());
        return zeros(n - text.size());
    }
    // The framework's string framing.
    Builder& str(std::string_view s)
    {
        if (s.size() < 255)
            u8(uint8_t(s.size()));
        else if (s.size() < 0xFFFE)
            u8(0xFF).u16(uint16_t(s.size()));
        else
            u8(0xFF).u16(0xFFFF).u32(uint32_t(s.size()));
        return raw(s.data(), s.size());
    }
    Builder& str(const AString& s) { return str(std::string_view(s.str())); }
    Builder& strs(const AStringArray& list)
    {
        i32(list.GetSize());
        for (const AString& s : list.items())
            str(s);
        return *this;
    }
    Builder& bytes(const Bytes& more)
    {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
    Bytes b;
};

// Runs a record's insertion operator into a memory stream.
template <class T> Bytes store(const T& rec)
{
    AMemFile file;
    {
        AArchive ar(&file, AArchive::store);
        ar << rec;
        ar.Close();
    }
    return file.Detach();
}

// Runs `read(archive)` over the bytes and reports how many bytes were left unread.
template <class F> uint64_t loadWith(const Bytes& bytes, F&& read)
{
    AMemFile file(bytes.data(), bytes.size());
    AArchive ar(&file, AArchive::load);
    read(ar);
    return ar.remaining();
}

// Runs a record's extraction operator over the bytes; returns the bytes left unread.
template <class T> uint64_t load(const Bytes& bytes, T& rec)
{
    return loadWith(bytes, [&](AArchive& ar) { ar >> rec; });
}

// ---- reference encoder ------------------------------------------------------------------------

Bytes refColorOpt(const char* spot, float freq, float angle, int32_t index);
Bytes refModeEntry(const AColorModeEntry& e);
Bytes refNewColorOpt(const ANewColorOpt& o, int version);
Bytes refLabel(const APrintLabel& l);
Bytes refRipOpt(const ARipOpt& r, int printVersion);
Bytes refSetupCommon(const ASetupCommonRec& r, int version);
Bytes refCutter(const ACutterRec& r, int version);
Bytes refPrinter(const APrinterRec& r, int version);
Bytes refDocuPrinter(const ADocuPrinterRec& r);
Bytes refTile(const ATileInfo& t);
Bytes refPage(const APageInfo& p);
Bytes refJobCommon(const AJobCommonInfo& j);
Bytes refJobCut(const AJobCutInfo& c);
Bytes refJobPrint(const AJobPrintInfo& p, int version);

// ---- samples: every stored field holds a value of its own, none equal to its default ---------

ANewColorOpt sampleNewColorOpt(int seed);
APrintLabel sampleLabel(int seed);
ARipOpt sampleRipOpt(int seed, int listLength);
ASetupCommonRec sampleSetupCommon(int seed);
ACutterRec sampleCutter(int seed);
APrinterRec samplePrinter(int seed);
ADocuPrinterRec sampleDocuPrinter(int seed);
ATileInfo sampleTile(int seed);
APageInfo samplePage(int seed, int tiles);
AJobCommonInfo sampleJobCommon(int seed, int pages);
AJobCutInfo sampleJobCut(int seed, int colors);
AJobPrintInfo sampleJobPrint(int seed);

// What reading a record stored in an older version leaves in a default record: the fields of that
// version from the source, the others at their defaults.
ARipOpt expectRipOptAfter(const ARipOpt& src, int printVersion);
ASetupCommonRec expectSetupCommonAfter(const ASetupCommonRec& src, int version);
ACutterRec expectCutterAfter(const ACutterRec& src, int version);
APrinterRec expectPrinterAfter(const APrinterRec& src, int version);
AJobPrintInfo expectJobPrintAfter(const AJobPrintInfo& src, int version);

} // namespace kit
