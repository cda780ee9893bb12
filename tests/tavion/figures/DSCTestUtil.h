// Shared helpers of the comment scanner tests: scanning bytes through a temporary file, reading the
// committed test files, and a temporary folder that removes itself.
#pragma once

#include "support/TempFolder.h"
#include "tavion/figures/DSCInfo.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace dsctest
{

// The scanner needs at least its 128-byte header window; short texts get a trailing comment line.
inline std::string padded(std::string text)
{
    if (text.size() < 128)
        text += "%" + std::string(127 - text.size(), ' ') + "\n";
    return text;
}

// An anonymous temporary file holding bytes, rewound; closed on destruction.
struct TempStream {
    explicit TempStream(const std::string& bytes) : file(std::tmpfile())
    {
        if (file) {
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fflush(file);
            std::rewind(file);
        }
    }
    ~TempStream()
    {
        if (file)
            std::fclose(file);
    }
    TempStream(const TempStream&) = delete;
    TempStream& operator=(const TempStream&) = delete;
    FILE* file;
};

inline DSCInfoPtr scanBytes(const std::string& bytes)
{
    DSCInfoPtr info(static_cast<DSCInfo*>(std::calloc(1, sizeof(DSCInfo))));
    TempStream stream(bytes);
    if (info && stream.file)
        DSCScanStream(info.get(), stream.file);
    return info;
}

inline std::filesystem::path dataFile(const std::string& name)
{
    return std::filesystem::path(VX_SOURCE_DIR) / "tests" / "data" / "dsc" / name;
}

inline std::string readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::vector<const DSCPage*> pages(const DSCInfo* info)
{
    std::vector<const DSCPage*> list;
    for (const DSCPage* p = info->pageList; p; p = p->next)
        list.push_back(p);
    return list;
}

inline std::vector<std::string> customColors(const DSCInfo* info)
{
    std::vector<std::string> list;
    for (const DSCCustomColor* c = info->customColors; c; c = c->next)
        list.emplace_back(c->name);
    return list;
}

inline std::vector<std::string> driverParams(const DSCInfo* info)
{
    std::vector<std::string> list;
    for (const DSCDriverParam* p = info->driverParams; p; p = p->next)
        list.emplace_back(p->text);
    return list;
}

inline std::string text(const char* s)
{
    return s ? std::string(s) : std::string("<null>");
}

// A fresh folder under the system's temporary folder, removed with everything in it.
struct TempFolder {
    vxtest::TempFolder folder{"dsc-test"};
    const std::filesystem::path& path = folder.path();
};

} // namespace dsctest
