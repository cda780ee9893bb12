// The data formats embedded items travel in, by the names other programs know them by:
// "Embed Source" and "Embedded Object" (the item's storage as a compound file), "Object
// Descriptor", CF_METAFILEPICT (a 16-byte header: i32 mapping mode, i32 width, i32 height in
// 0.01 mm, u32 0, then the recorded picture, ole/OlePresentation.h) and CF_DIB. Everything read
// from them is untrusted and bounded by the bytes there are.
#pragma once

#include "ui/clipboard/COleData.h"
#include "vxutil/IStorage.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int32_t MM_ANISOTROPIC = 8;
inline constexpr uint32_t kOleMetaFilePictHeader = 16;

CLIPFORMAT AfxOleEmbedSourceFormat();
CLIPFORMAT AfxOleEmbeddedObjectFormat();
CLIPFORMAT AfxOleObjectDescriptorFormat();

struct AOleObjectDescriptor {
    CLSID clsid{};
    uint32_t drawAspect = 1;
    int32_t cx = 0, cy = 0; // 0.01 mm
    int32_t x = 0, y = 0;   // offset of the grab point, 0.01 mm
    uint32_t status = 0;
    std::string userType;
    std::string source;
};
// 52 bytes (u32 size, class id, u32 aspect, i32 cx, cy, x, y, u32 status, u32 offset of the user
// type, u32 offset of the source) and the two names as NUL-terminated UTF-16.
std::vector<uint8_t> AfxOleMakeObjectDescriptor(const AOleObjectDescriptor& descriptor);
bool AfxOleReadObjectDescriptor(const std::vector<uint8_t>& bytes, AOleObjectDescriptor* out,
                                std::string* error = nullptr);

std::vector<uint8_t> AfxOleMakeMetaFilePict(const std::vector<uint8_t>& picture, int32_t cx, int32_t cy);
// The recorded picture and its size; false with a reason for a short or damaged block.
bool AfxOleReadMetaFilePict(const std::vector<uint8_t>& bytes, std::vector<uint8_t>* picture, int32_t* cx,
                            int32_t* cy, std::string* error = nullptr);

// A new block holding the bytes (null when memory cannot be had).
HGLOBAL AfxOleGlobalFromBytes(const std::vector<uint8_t>& bytes);
// The same, the bytes taken over without a copy.
HGLOBAL AfxOleGlobalFromBytes(std::vector<uint8_t>&& bytes);
// The bytes of a data object's format (false when it is not offered).
bool AfxOleGetBytes(const COleDataObject* data, CLIPFORMAT format, std::vector<uint8_t>* out);
