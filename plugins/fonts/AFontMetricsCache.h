// The metrics of the font faces, kept between runs: reading a face's metrics opens its file with
// FreeType, which for the hundred or more faces of a desktop is most of the application's start.
// The cache holds, per face file and index, the five metrics (ascent, descent, line gap, left and
// right side bearing, em ratios) with the file's size and modification time; a face whose file
// changed is read again. The file ("fontmetrics.cache" in the per-user folder) is written only
// when a face was read anew, with the faces of the run only, through a safe replace.
//
// Reading is bounded and forgiving: a file that is no regular file, is larger than 8 MiB or does
// not start with the format line is ignored, and so is every line that does not parse whole.
// Numbers are written and read independently of the locale.
#pragma once

#include <array>
#include <map>
#include <string>

class AFontMetricsCache
{
  public:
    using Metrics = std::array<double, 5>;

    // Reads the cache file at `path` (nothing when it is absent or unusable).
    explicit AFontMetricsCache(std::string path);

    // The metrics kept for the face when its file is as it was; false otherwise (also when the
    // file cannot be looked at).
    bool find(const std::string& file, int index, Metrics& metrics);
    // Keeps the metrics just read from the face.
    void put(const std::string& file, int index, const Metrics& metrics);
    // Writes the faces of this run when one was read anew; false when the file could not be written.
    bool save() const;

  private:
    struct Entry {
        long long size = 0;
        long long modified = 0; // nanoseconds
        Metrics metrics{};
    };
    static std::string keyOf(const std::string& file, int index);
    bool stamp(const std::string& file, long long& size, long long& modified) const;
    void read();

    std::string m_path;
    std::map<std::string, Entry> m_known; // from the file, by key
    std::map<std::string, Entry> m_used;  // found or put in this run, by key
    bool m_changed = false;
};
