// Reads arbitrary bytes as the font metrics cache. Whatever it held, a face looked up there is
// found only with finite metrics of the cache's range, and a face put afterwards is saved over
// the file and found again, with the same metrics, by the next reader.
#include "plugins/fonts/AFontMetricsCache.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace
{
// A cache file and a face file of this run, removed at its end.
struct Files {
    std::string cache, face;
    Files()
    {
        const auto dir = std::filesystem::temp_directory_path();
        const std::string pid = std::to_string(::getpid());
        cache = (dir / ("vx_font_metrics_" + pid + ".cache")).string();
        face = (dir / ("vx_font_metrics_" + pid + ".ttf")).string();
        std::ofstream(face) << "a face";
    }
    ~Files()
    {
        std::remove(cache.c_str());
        std::remove(face.c_str());
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Files files;
    {
        std::ofstream out(files.cache, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const AFontMetricsCache::Metrics put{0.75, -0.25, 0.125, 1.5, -2.0};
    {
        AFontMetricsCache cache(files.cache);
        AFontMetricsCache::Metrics found{};
        for (int index : {0, 1})
            if (cache.find(files.face, index, found))
                for (double v : found)
                    if (!std::isfinite(v) || std::fabs(v) >= 1000.0)
                        std::abort();
        cache.put(files.face, 2, put);
        if (!cache.save())
            std::abort();
    }
    AFontMetricsCache back(files.cache);
    AFontMetricsCache::Metrics found{};
    if (!back.find(files.face, 2, found) || found != put)
        std::abort();
    return 0;
}
