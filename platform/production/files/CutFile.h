#pragma once

// Cut files ('PLOT', 'CTCT', 'ENGV'): the 1732-byte header, then data records, each a kind byte,
// a signed count byte and the values of its kind. The one definition of what each kind holds and
// draws is docs/cut-file.md; the cutter drivers, the contour cut-file writer and the tests read
// and write cut files only through these two classes.
//
// ACutFileReader bounds every record by the bytes that remain and reports a malformed file with a
// clear error; it never reads past its buffer. ACutFileWriter builds a file in memory and saves it
// beside its target first, then renames it over the target.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

inline constexpr std::size_t kCutFileHeaderSize = 1732;
// Plotter units per inch; cut-file coordinates are inches.
inline constexpr double kCutPlotterUnitsPerInch = 1016.0;

// Record kinds (docs/cut-file.md).
enum ACutRecordKind : uint8_t {
    kCutLineStart = 1, // a new contour: move to the first point, draw through the rest
    kCutLineRun = 2,   // straight segments from the current point through each point
    kCutBezierRun = 3, // cubic Bezier segments: start, control 1, control 2, end each
    kCutEnd = 12,      // end of the records
};

// The header values a driver or a test needs (offsets: docs/job-file-headers.md).
struct ACutFileHeader {
    int16_t version = 6;
    std::string jobName;          // 8
    std::string sourcePath;       // 264
    std::string manufacturerName; // 520
    std::string modelName;        // 584
    double placement1 = 0;        // 776
    double placement2 = 0;        // 784
    double scaledHeight = 0;      // 792
    double scaledWidth = 0;       // 800
    double mediaWidth = 0;        // 808
    double mediaHeight = 0;       // 816
    double copyGap = 0;           // 824
    int32_t submitTime = 0;       // 848
    uint16_t copies = 1;          // 860
    uint32_t cutFlags = 0;        // 1448
    int16_t cutShort3 = 0;        // 1452
};

// One data record as read: its kind, its count byte, and its payload inside the reader's buffer.
struct ACutRecord {
    uint8_t kind = 0;
    int count = 0;
    const uint8_t* data = nullptr;
    std::size_t size = 0; // payload bytes

    // The i-th f64 of the payload (the point and curve kinds); the caller keeps i below size / 8.
    double Value(std::size_t i) const
    {
        double v;
        std::memcpy(&v, data + 8 * i, sizeof v);
        return v;
    }
};

class ACutFileReader
{
  public:
    // Refuses files above this size (the whole file is held in memory).
    static constexpr std::size_t kMaxFileSize = std::size_t(1) << 30;

    // Reads a file (opened without following links, regular files only). False with Error() set
    // when it cannot be read, is too large, or its header is short or of an older version.
    bool Open(const std::string& hostPath);
    // Reads the whole of a file the caller opened (from its first byte; the caller closes it),
    // with the checks of Open(); `hostPath` names it in Error().
    bool Read(int fd, const std::string& hostPath);
    // Takes a file's bytes.
    bool Load(std::vector<uint8_t> bytes);

    const ACutFileHeader& Header() const { return m_header; }
    const std::string& Error() const { return m_error; }

    // The next record: 1 a record, 0 the end (record 12 or the end of the data), -1 malformed
    // (Error() says why and where). The end record itself is not returned.
    int Next(ACutRecord& record)
    {
        // A well-formed record whose size follows from its kind and count is taken here, inline
        // in the drivers' record loops; the end, the kinds with lengths of their own and every
        // malformed record go through nextOther().
        if (!m_ended && m_at + 2 <= m_size) {
            const uint8_t kind = m_data[m_at];
            if (kind != kCutEnd && kind != 21 && kind != 7) {
                const int count = static_cast<int8_t>(m_data[m_at + 1]);
                const long size = PayloadSize(kind, count);
                const std::size_t at = m_at + 2;
                if (size >= 0 && static_cast<std::size_t>(size) <= m_size - at) {
                    record.kind = kind;
                    record.count = count;
                    record.data = m_data + at;
                    record.size = static_cast<std::size_t>(size);
                    m_at = at + static_cast<std::size_t>(size);
                    return 1;
                }
            }
        }
        return nextOther(record);
    }
    // Starts the records again from the first.
    void Rewind()
    {
        m_at = kCutFileHeaderSize;
        m_lastLength = 0;
        m_ended = false;
    }
    // Byte offset of the next record.
    std::size_t Offset() const { return m_at; }

    // The payload size of a record of `kind` and `count` in the current layout; -1 for a negative
    // count where the kind needs one. Kinds 21 and 7 carry lengths of their own (not here).
    // Defined here so that the record loop of Next() has it inline.
    static long PayloadSize(uint8_t kind, int count)
    {
        const bool counted =
            kind == 1 || kind == 2 || kind == 19 || kind == 3 || kind == 4 || kind == 34 || kind == 29;
        if (counted && count < 0)
            return -1;
        switch (kind) {
        case 1:
        case 2:
        case 19:
            return 16L * count;
        case 3:
            return 64L * count;
        case 4:
            return 40L * count;
        case 5:
            return 24;
        case 34:
            return 8L * (6L * count + 2);
        case 9:
            return 40;
        case 13:
            return 776;
        case 29:
            return count;
        case 33:
            return 5;
        default:
            return 0; // 12, 18, 32 and the kinds without data
        }
    }

  private:
    bool parseHeader();
    // Next() for every record it does not take itself.
    int nextOther(ACutRecord& record);
    // Points the records at `size` bytes at `data` (the loaded vector or the file read).
    bool take(const uint8_t* data, std::size_t size);

    // The bytes: a vector given to Load, or a file read into a buffer of its size (not zeroed
    // first: the read fills it).
    std::vector<uint8_t> m_bytes;
    std::unique_ptr<uint8_t[]> m_read;
    const uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    ACutFileHeader m_header;
    std::string m_error;
    std::size_t m_at = kCutFileHeaderSize;
    std::size_t m_lastLength = 0;
    bool m_ended = false;
};

class ACutFileWriter
{
  public:
    // Starts a file with the header (signature 1 8 5 4, the header's version, size 868, 1 at 852).
    explicit ACutFileWriter(const ACutFileHeader& header);

    // A new contour through `points` (x, y pairs, inches); more than 127 points continue in
    // further straight runs.
    void AddContour(const double* xy, std::size_t points);
    // Straight segments from the current point.
    void AddLines(const double* xy, std::size_t points);
    // Cubic Bezier segments, 8 values each (start, control 1, control 2, end).
    void AddBeziers(const double* values, std::size_t segments);
    // A record of any kind with its raw payload (for kinds this writer has no call for).
    void AddRaw(uint8_t kind, int8_t count, const void* payload, std::size_t size);
    // The end record; nothing is added after it.
    void End();

    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    // Writes the bytes to `hostPath` + ".part", flushes them and renames them over `hostPath`;
    // false on failure. (A file meant for a watched hot folder is saved elsewhere and moved in.)
    bool Save(const std::string& hostPath) const;

    // The 1732 header bytes for `header`.
    static std::vector<uint8_t> MakeHeader(const ACutFileHeader& header);

  private:
    void addValues(uint8_t kind, const double* values, std::size_t items, std::size_t perItem);

    std::vector<uint8_t> m_bytes;
    bool m_ended = false;
};
