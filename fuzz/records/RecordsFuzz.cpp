// Reads every production record kind, the preference stream and the whole preferences file from
// arbitrary bytes. The first byte chooses what is read; the rest is the stream. A read either
// fails with the archive's error or yields a record whose own encoding reads back to the same
// bytes.
#include "quellix/engine/AQuellixPrefFile.h"
#include "quellix/records/AColorOpt.h"
#include "quellix/records/ACutterRec.h"
#include "quellix/records/ADocuPrinterRec.h"
#include "quellix/records/AJobCommonInfo.h"
#include "quellix/records/AJobCutInfo.h"
#include "quellix/records/AJobPrintInfo.h"
#include "quellix/records/APageInfo.h"
#include "quellix/records/APrintLabel.h"
#include "quellix/records/APrinterRec.h"
#include "quellix/records/ARipOpt.h"
#include "quellix/records/ASetupCommonRec.h"

#include "storage/CompoundFile.h"
#include "vxutil/AArchive.h"
#include "vxutil/AException.h"
#include "vxutil/AMemFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;

// Runs one read over the bytes and turns an archive exception into false, which the callers treat
// as a normal refusal. Only AArchiveException is caught, so a record that throws any other type
// escapes the target and ends the run.
bool readWith(const uint8_t* data, size_t size, const std::function<void(AArchive&)>& read)
{
    AMemFile file(data, size);
    AArchive ar(&file, AArchive::load);
    try {
        read(ar);
    } catch (const AArchiveException&) {
        return false;
    }
    return true;
}

template <class T> Bytes encode(const T& rec)
{
    AMemFile file;
    AArchive ar(&file, AArchive::store);
    ar << rec;
    // The archive is closed before the file gives up its bytes, so that nothing written is still
    // held in the archive.
    ar.Close();
    return file.Detach();
}

// Reads a record; when that works, its encoding must read back and encode to the same bytes.
template <class T>
void check(const uint8_t* data, size_t size, const std::function<void(AArchive&, T&)>& read)
{
    // The first read goes through the caller's reader, which may be one for a given version, while
    // the second uses the plain operator. The input itself is never compared, since it may have
    // unread bytes at its end or another layout. Only the record's own encoding has to be stable.
    T rec;
    if (!readWith(data, size, [&](AArchive& ar) { read(ar, rec); }))
        return;
    const Bytes once = encode(rec);
    T again;
    if (!readWith(once.data(), once.size(), [&](AArchive& ar) { ar >> again; })) {
        std::fprintf(stderr, "a written record does not read back\n");
        std::abort();
    }
    if (encode(again) != once) {
        std::fprintf(stderr, "a record does not keep its encoding\n");
        std::abort();
    }
}

template <class T> void checkPlain(const uint8_t* data, size_t size)
{
    // T is named explicitly because a lambda cannot deduce the type inside std::function.
    check<T>(data, size, [](AArchive& ar, T& rec) { ar >> rec; });
}

// Opens the bytes as a compound file, loads the preferences and builds a new file image from them.
// Bytes that do not open as storage are passed over. Archive and file exceptions count as
// refusals, from loading and building alike, and both still reach the releases below.
void checkPreferenceFile(const uint8_t* data, size_t size)
{
    ILockBytes* bytes = nullptr;
    if (FAILED(CreateILockBytesOnMemory(data, size, &bytes)))
        return;
    IStorage* root = nullptr;
    if (SUCCEEDED(StgOpenStorageOnILockBytes(bytes, nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                                             &root)) &&
        root) {
        AQuellixPrefFile pref(0, 0, nullptr);
        try {
            pref.LoadFromStorage(root);
            // Whatever was read can be written again.
            const Bytes image = pref.BuildFileImage();
            if (image.empty())
                std::abort();
        } catch (const AArchiveException&) {
        } catch (const AFileException&) {
        }
        root->Release();
    }
    bytes->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t kind = data[0];
    ++data;
    --size;
    // Byte 42 gives 42 % 20 = 2, the version 2 reader. A new case needs a larger modulus, which
    // sends saved inputs elsewhere: with 21 the same byte would pick case 0.
    switch (kind % 20) {
    case 0:
        checkPlain<ARipOpt>(data, size);
        break;
    case 1:
    case 2:
    case 3:
    case 4: {
        // The case label doubles as the version handed to readFrom, so these four cases must keep
        // the numbers 1 to 4.
        const int version = kind % 20;
        check<ARipOpt>(data, size, [version](AArchive& ar, ARipOpt& r) { r.readFrom(ar, version); });
        break;
    }
    case 5:
        checkPlain<AScreenOpt>(data, size);
        break;
    case 6:
        checkPlain<ANewColorOpt>(data, size);
        break;
    case 7:
        checkPlain<APrintLabel>(data, size);
        break;
    case 8:
        checkPlain<ASetupCommonRec>(data, size);
        break;
    case 9:
        checkPlain<ACutterRec>(data, size);
        break;
    case 10:
        checkPlain<APrinterRec>(data, size);
        break;
    case 11:
        checkPlain<ADocuPrinterRec>(data, size);
        break;
    case 12:
        checkPlain<ATileInfo>(data, size);
        break;
    case 13:
        checkPlain<APageInfo>(data, size);
        break;
    case 14:
        checkPlain<AJobCommonInfo>(data, size);
        break;
    case 15:
        checkPlain<AJobCutInfo>(data, size);
        break;
    case 16:
        checkPlain<AJobPrintInfo>(data, size);
        break;
    case 17:
        checkPlain<AColorModeEntry>(data, size);
        break;
    case 18: {
        _QuellixPreferences prefs;
        // The preference stream is only read, with no encoding check, so a refusal and a success
        // end alike here.
        readWith(data, size, [&](AArchive& ar) { vxReadPreferenceStream(ar, prefs); });
        break;
    }
    case 19:
        checkPreferenceFile(data, size);
        break;
    }
    return 0;
}
