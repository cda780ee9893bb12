// The file-package server: it embeds any file as its bytes, shown as a document icon with the
// file's name below it. Its data is the stream "\1Ole10Native" of the item's storage: u32 length
// of the name, the name (the file's last path component), u32 length of the bytes, the bytes.
// It is always registered in this process (the class id CLSID_VxPackage).
#pragma once

#include "ole/COleServerObject.h"

#include <string>
#include <vector>

inline constexpr CLSID CLSID_VxPackage{0x56585041, 0x434B, 0x4100, {0x80, 0, 0, 0, 0, 0, 0, 0x02}};
// The largest file a package holds.
inline constexpr uint64_t kOlePackageMaxSize = uint64_t(1) << 28;

class COlePackage : public COleServerObject
{
  public:
    BOOL InitNew(IStorage* storage) override;
    // Reads the file (a regular file, not through a symbolic link, at most kOlePackageMaxSize).
    BOOL InitFromFile(LPCSTR path, IStorage* storage) override;
    BOOL Load(IStorage* storage) override;
    BOOL Save(IStorage* storage) override;
    BOOL GetExtent(SIZE* himetric) override;
    void Draw(CDC* dc, const ARect& rect) override;

    const std::string& fileName() const { return m_name; }
    const std::vector<uint8_t>& contents() const { return m_bytes; }

  private:
    std::string m_name;
    std::vector<uint8_t> m_bytes;
};

COleServerObject* AfxOleCreatePackage(const CLSID& clsid);
