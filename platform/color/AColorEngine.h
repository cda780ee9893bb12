// The colour engine's cache of profiles and transforms, and the transforms themselves.
//
// Opened profiles are kept per file and reopened when the file's size or modification time
// changes; built transforms are kept per (profiles, formats, intents, flags) in a cache of
// bounded size (least recently used ones go first). Both caches are guarded by one mutex;
// a transform, once handed out, is immutable and may be used from any thread.
#pragma once

#include "vxutil/AFilePath.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class AColorTransform;

// What a transform converts: formats are the engine's codes (Orbecka.h); planar formats take
// each channel from its own plane. Empty paths stand for the built-in profile of the format.
struct AColorTransformSpec {
    AFilePath source;
    AFilePath destination;
    AFilePath proof; // non-empty: the colours are shown as printed on this device
    int inFormat = 0;
    int outFormat = 0;
    bool planar = false;
    int intent = 1;      // the engine's device intent (RenderingIntentQ27ToColorDev)
    int proofIntent = 1; // how the proof device's colours are shown (1 relative, 3 absolute)
};

class AColorEngine
{
  public:
    // The transform for the spec, from the cache or newly built; null when a profile is missing
    // or unreadable, does not fit its format, or LittleCMS cannot link the profiles.
    static std::shared_ptr<const AColorTransform> getTransform(const AColorTransformSpec& spec);
    // Drops every cached transform and profile.
    static void clearCache();
    // Number of transforms built since start (to check that the cache is used).
    static unsigned long transformsBuilt();
    static constexpr size_t kMaxCachedTransforms = 64;
};

class AColorTransform
{
  public:
    ~AColorTransform();
    AColorTransform(const AColorTransform&) = delete;
    AColorTransform& operator=(const AColorTransform&) = delete;

    // Interleaved: count colours from in to out.
    void convert(const void* in, void* out, size_t count) const;
    // Planar: count colours; channel i of the input lies at in + i * inPlaneBytes, likewise out.
    void convertPlanar(const void* in, void* out, size_t count, size_t inPlaneBytes,
                       size_t outPlaneBytes) const;

  private:
    friend class AColorEngine;
    explicit AColorTransform(void* handle) : m_handle(handle) {}
    void* m_handle; // cmsHTRANSFORM
};

// Bytes per colour of an engine format code (0 for an unknown code).
size_t vxColorFormatBytes(int format);

// A format of the engine's own use: Lab as three doubles (L 0..100, a, b), for colour distances.
constexpr int kColorFormatLabDouble = 0x104;

// Opens a profile file (read whole, bounded in size) as a LittleCMS profile (cmsHPROFILE), or
// null when it is missing, too large or not a readable ICC profile. The caller closes it.
void* vxColorOpenProfileFile(const AFilePath& path);
