/*
 * Builds LittleCMS transforms from profile files or built-in profiles and keeps both for reuse.
 * getTransform resolves each profile to a handle and an identity string, joins the identities with
 * formats and intents into a key, and looks that key up before linking anew. The profile table,
 * the transform list and its index are guarded by g_mutex, which the file-local lookup expects its
 * caller to hold. Transforms are handed out as shared pointers, so they outlive eviction and
 * clearCache, and they convert without the lock.
 */
#include "color/AColorEngine.h"

#include "color/Orbecka.h"

#include <lcms2.h>

#include <atomic>
#include <cstdio>
#include <list>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

namespace
{

// Profiles larger than this are not read (ICC profiles are a few megabytes at most).
constexpr long long kMaxProfileBytes = 64ll * 1024 * 1024;

// Gives the LittleCMS pixel type for an engine format code. 0 means an unknown code, and callers
// test for it.
cmsUInt32Number lcmsFormat(int format, bool planar)
{
    cmsUInt32Number type = 0;
    switch (format) {
    case kQ27FormatRGB:
        type = TYPE_RGB_8;
        break;
    case kQ27FormatCMYK:
        type = TYPE_CMYK_8;
        break;
    case kQ27FormatGray:
        type = TYPE_GRAY_8;
        break;
    case kQ27FormatLab:
        type = TYPE_Lab_8;
        break;
    case kQ27FormatXYZ:
        type = TYPE_XYZ_16;
        break;
    case kColorFormatLabDouble:
        type = TYPE_Lab_DBL;
        break;
    default:
        return 0;
    }
    return planar ? (type | PLANAR_SH(1)) : type;
}

// The stamp is the file's size and modification time when it was opened; it stays empty for a
// built-in profile.
struct OpenProfile {
    std::string stamp;
    cmsHPROFILE handle = nullptr;
};

// The key is repeated here so that dropping the last list entry can also find and erase its index
// entry.
struct CacheEntry {
    std::string key;
    std::shared_ptr<const AColorTransform> transform;
};

// Opened profiles by host path (built-in ones by "*<format>"), and transforms, most recently
// used first. The profiles are closed when the process ends.
struct ProfileTable : std::unordered_map<std::string, OpenProfile> {
    ProfileTable() = default;
    // The table owns its handles; a copy would close each of them a second time.
    ProfileTable(const ProfileTable&) = delete;
    ProfileTable& operator=(const ProfileTable&) = delete;
    ~ProfileTable()
    {
        for (auto& entry : *this)
            if (entry.second.handle)
                cmsCloseProfile(entry.second.handle);
    }
};

std::mutex g_mutex;
ProfileTable g_profiles;
std::list<CacheEntry> g_lru;
// List iterators stay valid while other entries are added, moved or erased, so the index can store
// them.
std::unordered_map<std::string, std::list<CacheEntry>::iterator> g_index;
std::atomic<unsigned long> g_built{0};

cmsHPROFILE builtinProfile(int format)
{
    switch (format) {
    case kQ27FormatRGB:
        return cmsCreate_sRGBProfile();
    case kQ27FormatLab:
    case kColorFormatLabDouble:
        return cmsCreateLab4Profile(nullptr);
    case kQ27FormatXYZ:
        return cmsCreateXYZProfile();
    case kQ27FormatGray: {
        cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
        cmsHPROFILE p = gamma ? cmsCreateGrayProfile(cmsD50_xyY(), gamma) : nullptr;
        // The profile holds its own copy of the curve, so the curve is freed whether or not the
        // profile was made.
        if (gamma)
            cmsFreeToneCurve(gamma);
        return p;
    }
    default:
        return nullptr; // CMYK has no built-in profile
    }
}

// "size:mtime" of a regular file, empty when it is not one.
std::string fileStamp(const std::string& hostPath)
{
    struct stat st;
    if (::stat(hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::string();
    return std::to_string(static_cast<long long>(st.st_size)) + ":" + std::to_string(st.st_mtim.tv_sec) +
           "." + std::to_string(st.st_mtim.tv_nsec);
}

// Caller holds g_mutex. The cache identity of the profile (empty when it cannot be had) and the
// profile itself.
cmsHPROFILE profileFor(const AFilePath& path, int format, std::string& identity)
{
    if (path.IsEmpty()) {
        // Both Lab codes share one built-in profile and thus one slot. Their transforms stay apart
        // because the key also holds the pixel types.
        identity = "*" + std::to_string(format == kColorFormatLabDouble ? int(kQ27FormatLab) : format);
        OpenProfile& slot = g_profiles[identity];
        if (!slot.handle)
            slot.handle = builtinProfile(format);
        if (!slot.handle)
            identity.clear();
        return slot.handle;
    }
    const std::string host = path.hostPath();
    const std::string stamp = fileStamp(host);
    if (stamp.empty()) {
        identity.clear();
        return nullptr;
    }
    // The stamp is part of the identity, so a changed file leads to a new key. Transforms built
    // from the old contents are no longer found and age out of the list.
    identity = host + "\n" + stamp;
    auto it = g_profiles.find(host);
    if (it != g_profiles.end() && it->second.stamp == stamp && it->second.handle)
        return it->second.handle;
    cmsHPROFILE handle = vxColorOpenProfileFile(path);
    if (it != g_profiles.end() && it->second.handle)
        cmsCloseProfile(it->second.handle);
    if (!handle) {
        // The old handle was closed just above, so its entry must go too, or the table would close
        // it again later.
        if (it != g_profiles.end())
            g_profiles.erase(it);
        identity.clear();
        return nullptr;
    }
    g_profiles[host] = OpenProfile{stamp, handle};
    return handle;
}

// ICC files store numbers with the high byte first. The caller makes sure that four bytes exist
// from `at` on.
uint32_t bigEndian32(const std::vector<unsigned char>& b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 3]);
}

// The profile's own layout lies within the bytes read: the size in the header, the tag table and
// every tag it lists. LittleCMS reads tags lazily, so a cut file would otherwise open and fail
// (or not) only when a transform reaches a missing tag.
bool profileLayoutFits(const std::vector<unsigned char>& bytes)
{
    // 132 bytes are the 128-byte ICC header and the 4-byte tag count.
    if (bytes.size() < 132)
        return false;
    const uint64_t declared = bigEndian32(bytes, 0);
    if (declared < 132 || declared > bytes.size())
        return false;
    // Each tag table entry takes 12 bytes, so 10 tags need 132 + 120 = 252 bytes. The 64-bit type
    // keeps the product from wrapping for a huge count.
    const uint64_t tags = bigEndian32(bytes, 128);
    if (132 + tags * 12 > declared)
        return false;
    for (uint64_t i = 0; i < tags; ++i) {
        const size_t entry = static_cast<size_t>(132 + i * 12);
        // An entry is signature, offset and size, four bytes each. The sum of offset and size is
        // also taken in 64 bits, so it cannot wrap past the check.
        const uint64_t offset = bigEndian32(bytes, entry + 4);
        const uint64_t size = bigEndian32(bytes, entry + 8);
        if (offset < 132 || offset + size > declared)
            return false;
    }
    return true;
}

// Colours given or wanted as Lab or XYZ are converted exactly (these are single colours of
// colour items; the tables would interpolate linear XYZ coarsely); device colours go through
// LittleCMS's precalculated tables, so that large rasters convert fast.
cmsUInt32Number precision(const AColorTransformSpec& spec)
{
    // RGB to CMYK gives 0, the default with tables; Lab on either side gives cmsFLAGS_NOOPTIMIZE.
    auto device = [](int f) { return f == kQ27FormatRGB || f == kQ27FormatCMYK || f == kQ27FormatGray; };
    return device(spec.inFormat) && device(spec.outFormat) ? 0 : cmsFLAGS_NOOPTIMIZE;
}

} // namespace

void* vxColorOpenProfileFile(const AFilePath& path)
{
    const std::string host = path.hostPath();
    std::FILE* f = std::fopen(host.c_str(), "rb");
    if (!f)
        return nullptr;
    // A failed seek, a size out of bounds or a short read leaves this empty, and the layout check
    // then rejects it as too small.
    std::vector<unsigned char> bytes;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        long size = std::ftell(f);
        if (size > 0 && size <= kMaxProfileBytes && std::fseek(f, 0, SEEK_SET) == 0) {
            bytes.resize(static_cast<size_t>(size));
            if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
                bytes.clear();
        }
    }
    std::fclose(f);
    if (!profileLayoutFits(bytes))
        return nullptr;
    // LittleCMS copies the block when it opens it for reading, so the vector may end with this
    // function.
    return cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
}

size_t vxColorFormatBytes(int format)
{
    const cmsUInt32Number type = lcmsFormat(format, false);
    // T_BYTES is 0 for doubles, because 8 does not fit its three-bit field. Lab as doubles thus
    // gives 3 * 8 = 24, 8-bit CMYK 4 and 16-bit XYZ 6.
    return type ? T_CHANNELS(type) * (T_BYTES(type) == 0 ? 8 : T_BYTES(type)) : 0;
}

std::shared_ptr<const AColorTransform> AColorEngine::getTransform(const AColorTransformSpec& spec)
{
    const cmsUInt32Number inType = lcmsFormat(spec.inFormat, spec.planar);
    const cmsUInt32Number outType = lcmsFormat(spec.outFormat, spec.planar);
    if (!inType || !outType)
        return nullptr;

    // Held until the transform is built and stored, so two threads asking for the same spec do not
    // build it twice, and no other thread can close the profile handles in use here.
    std::lock_guard<std::mutex> lock(g_mutex);
    std::string srcId, dstId, proofId;
    cmsHPROFILE src = profileFor(spec.source, spec.inFormat, srcId);
    cmsHPROFILE dst = profileFor(spec.destination, spec.outFormat, dstId);
    cmsHPROFILE proof = nullptr;
    if (!spec.proof.IsEmpty()) {
        // The path is not empty here, so profileFor never looks at the format and 0 will do.
        proof = profileFor(spec.proof, 0, proofId);
        if (!proof)
            return nullptr;
    }
    if (!src || !dst)
        return nullptr;

    // The pixel types carry the planar bit, so planar and interleaved transforms get separate
    // entries. Without a proof its identity is empty.
    const std::string key = srcId + "\t" + dstId + "\t" + proofId + "\t" + std::to_string(inType) + "\t" +
                            std::to_string(outType) + "\t" + std::to_string(spec.intent) + "\t" +
                            std::to_string(spec.proofIntent);
    if (auto it = g_index.find(key); it != g_index.end()) {
        // Splicing moves the entry to the front without invalidating the iterator kept in the
        // index.
        g_lru.splice(g_lru.begin(), g_lru, it->second);
        return it->second->transform;
    }

    // NOCACHE keeps a transform free of per-call state, so one may be shared between threads.
    cmsHTRANSFORM handle = nullptr;
    // Without cmsFLAGS_SOFTPROOFING LittleCMS would ignore the proof profile and link source to
    // destination directly.
    if (proof)
        handle = cmsCreateProofingTransform(src, inType, dst, outType, proof,
                                            static_cast<cmsUInt32Number>(spec.intent),
                                            static_cast<cmsUInt32Number>(spec.proofIntent),
                                            precision(spec) | cmsFLAGS_SOFTPROOFING | cmsFLAGS_NOCACHE);
    else
        handle = cmsCreateTransform(src, inType, dst, outType, static_cast<cmsUInt32Number>(spec.intent),
                                    precision(spec) | cmsFLAGS_NOCACHE);
    if (!handle)
        return nullptr;
    ++g_built;
    std::shared_ptr<const AColorTransform> transform(new AColorTransform(handle));
    g_lru.push_front(CacheEntry{key, transform});
    g_index[key] = g_lru.begin();
    while (g_lru.size() > kMaxCachedTransforms) {
        // The index entry goes first, since its key is read from the list entry that is removed
        // next.
        g_index.erase(g_lru.back().key);
        g_lru.pop_back();
    }
    return transform;
}

// A LittleCMS transform does not need its profiles once built, so transforms still held by callers
// keep working after the handles are closed. The count of built transforms is not reset.
void AColorEngine::clearCache()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_index.clear();
    g_lru.clear();
    for (auto& [name, profile] : g_profiles)
        if (profile.handle)
            cmsCloseProfile(profile.handle);
    g_profiles.clear();
}

unsigned long AColorEngine::transformsBuilt()
{
    return g_built.load();
}

AColorTransform::~AColorTransform()
{
    if (m_handle)
        cmsDeleteTransform(static_cast<cmsHTRANSFORM>(m_handle));
}

void AColorTransform::convert(const void* in, void* out, size_t count) const
{
    // LittleCMS takes the count as 32 bits: convert in slices.
    constexpr size_t kSlice = size_t(1) << 30;
    const cmsUInt32Number inFmt = cmsGetTransformInputFormat(static_cast<cmsHTRANSFORM>(m_handle));
    const cmsUInt32Number outFmt = cmsGetTransformOutputFormat(static_cast<cmsHTRANSFORM>(m_handle));
    const size_t inPixel = T_CHANNELS(inFmt) * (T_BYTES(inFmt) ? T_BYTES(inFmt) : 8) + T_EXTRA(inFmt);
    const size_t outPixel = T_CHANNELS(outFmt) * (T_BYTES(outFmt) ? T_BYTES(outFmt) : 8) + T_EXTRA(outFmt);
    auto* src = static_cast<const unsigned char*>(in);
    auto* dst = static_cast<unsigned char*>(out);
    while (count > 0) {
        const size_t n = count < kSlice ? count : kSlice;
        cmsDoTransform(static_cast<cmsHTRANSFORM>(m_handle), src, dst, static_cast<cmsUInt32Number>(n));
        src += n * inPixel;
        dst += n * outPixel;
        count -= n;
    }
}

// Needs a transform built with planar true.
void AColorTransform::convertPlanar(const void* in, void* out, size_t count, size_t inPlaneBytes,
                                    size_t outPlaneBytes) const
{
    constexpr size_t kSlice = size_t(1) << 30;
    const cmsUInt32Number inFmt = cmsGetTransformInputFormat(static_cast<cmsHTRANSFORM>(m_handle));
    const cmsUInt32Number outFmt = cmsGetTransformOutputFormat(static_cast<cmsHTRANSFORM>(m_handle));
    const size_t inSample = T_BYTES(inFmt) ? T_BYTES(inFmt) : 8;
    const size_t outSample = T_BYTES(outFmt) ? T_BYTES(outFmt) : 8;
    auto* src = static_cast<const unsigned char*>(in);
    auto* dst = static_cast<unsigned char*>(out);
    while (count > 0) {
        const size_t n = count < kSlice ? count : kSlice;
        // Each slice is passed as a single line, so the two line strides are 0 and only the plane
        // strides matter.
        cmsDoTransformLineStride(
            static_cast<cmsHTRANSFORM>(m_handle), src, dst, static_cast<cmsUInt32Number>(n), 1, 0, 0,
            static_cast<cmsUInt32Number>(inPlaneBytes), static_cast<cmsUInt32Number>(outPlaneBytes));
        // Steps by one sample, not by a whole pixel: the next slice starts n samples further on in
        // each plane, and the unchanged plane strides lead to the other channels.
        src += n * inSample;
        dst += n * outSample;
        count -= n;
    }
}
