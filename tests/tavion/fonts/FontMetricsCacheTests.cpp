// The font plug-in's metrics cache: what a run read comes back exactly in the next run while the
// face's file is unchanged, a changed file is read again, and a damaged, foreign or linked cache
// file is ignored without harm.
#include "plugins/fonts/AFontMetricsCache.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

std::string bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

class FontMetricsCache : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        face = folder.file("Face Regular.ttf");
        other = folder.file("Other.otf");
        writeFile(face, "face bytes");
        writeFile(other, "other face bytes");
        cacheFile = folder.file("fontmetrics.cache");
    }

    vxtest::TempFolder folder{"font-metrics-cache"};
    std::string face, other, cacheFile;
    // Values that need every digit to come back.
    const AFontMetricsCache::Metrics metrics{0.905273437, 0.2119140625, 0.0327148437, -0.1, 1.0 / 3.0};
};

TEST_F(FontMetricsCache, WhatARunReadComesBackExactlyWhileTheFileIsUnchanged)
{
    {
        AFontMetricsCache cache(cacheFile);
        AFontMetricsCache::Metrics none{};
        EXPECT_FALSE(cache.find(face, 0, none));
        cache.put(face, 0, metrics);
        cache.put(face, 1, {1, 2, 3, 4, 5});
        ASSERT_TRUE(cache.save());
    }
    ASSERT_TRUE(fs::is_regular_file(cacheFile));
    // Written in the C locale's form whatever the process's locale.
    EXPECT_EQ(bytesOf(cacheFile).find(','), std::string::npos);
    {
        AFontMetricsCache cache(cacheFile);
        AFontMetricsCache::Metrics back{};
        ASSERT_TRUE(cache.find(face, 0, back));
        EXPECT_EQ(back, metrics);
        ASSERT_TRUE(cache.find(face, 1, back));
        EXPECT_EQ(back, (AFontMetricsCache::Metrics{1, 2, 3, 4, 5}));
        EXPECT_FALSE(cache.find(face, 2, back));
        EXPECT_FALSE(cache.find(other, 0, back));
        // Nothing was read anew: the file is not written again.
        const auto before = fs::last_write_time(cacheFile);
        ASSERT_TRUE(cache.save());
        EXPECT_EQ(fs::last_write_time(cacheFile), before);
    }
}

TEST_F(FontMetricsCache, AChangedOrRemovedFaceFileIsReadAgainAndDropped)
{
    {
        AFontMetricsCache cache(cacheFile);
        cache.put(face, 0, metrics);
        cache.put(other, 0, metrics);
        ASSERT_TRUE(cache.save());
    }
    writeFile(face, "face bytes, a newer version");
    fs::remove(other);
    {
        AFontMetricsCache cache(cacheFile);
        AFontMetricsCache::Metrics back{};
        EXPECT_FALSE(cache.find(face, 0, back));
        EXPECT_FALSE(cache.find(other, 0, back));
        cache.put(face, 0, {1, 1, 1, 1, 1});
        ASSERT_TRUE(cache.save());
    }
    // Only the faces of the last run are kept.
    const std::string text = bytesOf(cacheFile);
    EXPECT_NE(text.find(face), std::string::npos);
    EXPECT_EQ(text.find(other), std::string::npos);
    AFontMetricsCache cache(cacheFile);
    AFontMetricsCache::Metrics back{};
    ASSERT_TRUE(cache.find(face, 0, back));
    EXPECT_EQ(back, (AFontMetricsCache::Metrics{1, 1, 1, 1, 1}));
}

TEST_F(FontMetricsCache, DamagedForeignAndLinkedCacheFilesAreIgnored)
{
    {
        AFontMetricsCache cache(cacheFile);
        cache.put(face, 0, metrics);
        ASSERT_TRUE(cache.save());
    }
    const std::string good = bytesOf(cacheFile);
    const size_t firstLineEnd = good.find('\n');
    const std::string header = good.substr(0, firstLineEnd + 1);
    const std::string line = good.substr(firstLineEnd + 1);
    struct stat st {
    };
    ASSERT_EQ(::stat(face.c_str(), &st), 0);
    const std::string stamp = std::to_string(st.st_size) + "\t" +
                              std::to_string(st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec);
    const std::string damaged[] = {
        "",                                                             // empty
        line,                                                           // no format line
        "vexto font metrics 2\n" + line,                                // another format
        header + line.substr(0, line.size() - 1),                       // the line's end cut off
        header + "0\t" + stamp + "\t1\t2\t3\t4\t" + face + "\n",        // a number missing
        header + "0\t" + stamp + "\t1\t2\t3\t4\tnan\t" + face + "\n",   // not finite
        header + "0\t" + stamp + "\t1\t2\t3\t4\t1e300\t" + face + "\n", // out of range
        header + "-1\t" + stamp + "\t1\t2\t3\t4\t5\t" + face + "\n",    // a negative index
        header + "0\t" + stamp + "\t1\t2\t3\t4\t5x\t" + face + "\n",    // trailing characters
        header + "0\t" + stamp + "\t1,5\t2\t3\t4\t5\t" + face + "\n",   // a decimal comma
        header + "0\t" + stamp + "\t1\t2\t3\t4\t5\t\n",                 // no file name
        std::string("\0\xff\n\t\t\t", 6),                               // binary
    };
    for (const std::string& bytes : damaged) {
        SCOPED_TRACE(bytes);
        writeFile(cacheFile, bytes);
        AFontMetricsCache cache(cacheFile);
        AFontMetricsCache::Metrics back{};
        EXPECT_FALSE(cache.find(face, 0, back));
    }
    // A well-formed line among damaged ones is taken.
    writeFile(cacheFile, header + "garbage\n" + "0\t" + stamp + "\t1\t2\t3\t4\t5\t" + face + "\n");
    {
        AFontMetricsCache cache(cacheFile);
        AFontMetricsCache::Metrics back{};
        ASSERT_TRUE(cache.find(face, 0, back));
        EXPECT_EQ(back, (AFontMetricsCache::Metrics{1, 2, 3, 4, 5}));
    }
    // A link in place of the cache is not followed; a folder is no cache either.
    const std::string elsewhere = folder.file("elsewhere.cache");
    writeFile(elsewhere, good);
    fs::remove(cacheFile);
    fs::create_symlink(elsewhere, cacheFile);
    {
        AFontMetricsCache cache(cacheFile);
        AFontMetricsCache::Metrics back{};
        EXPECT_FALSE(cache.find(face, 0, back));
    }
    fs::remove(cacheFile);
    fs::create_directory(cacheFile);
    AFontMetricsCache cache(cacheFile);
    AFontMetricsCache::Metrics back{};
    EXPECT_FALSE(cache.find(face, 0, back));
}

} // namespace
