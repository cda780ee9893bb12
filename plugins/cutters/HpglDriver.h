#pragma once

// The shipped HPGL cutter-driver object, for cutting plotters (HpglCut) and engravers
// (HpglEngrave). What it sends, and how it reads the record: docs/cut-file.md, "The shipped HPGL
// drivers".

#include "production/CutFile.h"
#include "quellix/devices/CutterDriver.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Where the pen is, in whole plotter units, and whether a PD instruction is open in the output.
struct AHpglPen {
    int64_t x = 0, y = 0;
    bool known = false; // a position has been sent
    bool down = false;
    bool drawing = false; // "PD" sent and its points not yet ended by ';'
};

class AHpglDriver : public ACutterDriver
{
  public:
    enum class Tool { Cutter, Engraver };

    // Driver results (negative: failures); the port I/O callback's own errors are passed on.
    static constexpr int32_t kErrNoFile = -1;    // the cut file cannot be read
    static constexpr int32_t kErrMalformed = -2; // the cut file is malformed
    static constexpr int32_t kErrNoPort = -3;    // no callback in the record
    static constexpr int32_t kErrNotStarted = -4;
    static constexpr int32_t kErrRecord = -5;    // not a 1584-byte record
    static constexpr int32_t kErrNoAnswer = -6;  // the device gave no usable size
    static constexpr int32_t kErrCancelled = -7; // the option dialog was cancelled

    // Bytes one step writes at most (one item more may follow a full buffer).
    static constexpr std::size_t kStepBytes = 64 * 1024;
    // Room for the largest item after a step's bytes: a curve of 1024 pieces of at most 42 bytes
    // (two 20-character numbers and their separators) and its move, or the end of the output.
    static constexpr std::size_t kItemRoom = 48 * 1024;
    // Curves are flattened so that no point of the curve lies farther than this from the
    // polyline (plotter units, before the points are rounded to whole units).
    static constexpr double kFlatness = 0.5;

    explicit AHpglDriver(Tool tool) : m_tool(tool) {}
    ~AHpglDriver() override = default;

    int32_t StartOutput(ACutterDriverRecord* record, int32_t reserved) override;
    int32_t Step() override;
    void Abort() override;
    int32_t Interactive(ACutterDriverRecord* record, int32_t reserved) override;
    int32_t PollSize(ACutterDriverRecord* record, int32_t reserved) override;
    int32_t ShowMe(ACutterDriverRecord* record, int32_t reserved) override;
    int32_t HasConfigDialog() override { return 1; }
    int32_t OptionDialog(ACutterDriverRecord* record, int32_t reserved) override;
    void* Memory(int32_t size, void* block, int32_t flag) override;

  private:
    // One copy's next items into m_buf: the rest of the current record, or as much of it as
    // fills the step's bytes (always one item at least); false when the copy has no more items
    // (or on an error, with m_error set).
    bool nextItems();
    void startCopy();
    void put(const char* text, std::size_t n)
    {
        std::memcpy(m_buf.get() + m_len, text, n);
        m_len += n;
    }
    void closeDraw();
    std::string preamble(const ACutterDriverRecord& record) const;
    static int32_t send(ACutterDriverRecord* record, const std::string& data);
    // A plot file in plain plotter language (HpglPlain.cpp): whether the first bytes of the job's
    // file (`got` of them read, negative when the read failed) lack the cut-file signature, and
    // the start (from the job's file, open as `fd`, `size` bytes) and steps that send it as it is.
    static bool isPlainPlotHead(const unsigned char* head, long got);
    int32_t startPlain(ACutterDriverRecord* record, int fd, long long size, const std::string& hostPath);
    int32_t stepPlain();
    // The ending of an aborted output: what closes the instruction in flight, then the tool lifted.
    int32_t sendEnding();
    // The move that advances the media past the job (its extent along the media and the gap), so
    // that the next job does not lie over this one.
    std::string advance() const;

    Tool m_tool;
    ACutterDriverRecord* m_record = nullptr;
    ACutFileReader m_file;
    ACutRecord m_rec;
    int m_item = 0; // next item of m_rec
    int m_items = 0;
    bool m_started = false;
    bool m_done = false;
    bool m_aborted = false;
    bool m_preambleSent = false;
    // The last write did not go out whole: the output may end inside an instruction.
    bool m_cutShort = false;
    // After an abort, the ending (";" closing the instruction in flight, then "PU;") was sent.
    bool m_endingSent = false;
    int32_t m_error = 0;
    // Copies.
    int m_copies = 1;
    int m_copy = 0;
    int m_perRow = 1;
    double m_copyW = 0, m_copyH = 0, m_gap = 0;
    double m_originX = 0, m_originY = 0; // of the current copy, plotter units
    // Progress.
    uint64_t m_itemsPerCopy = 0;
    uint64_t m_itemsDone = 0;
    // Pen and output.
    // The step's output: m_len bytes of m_buf, which holds kStepBytes and the largest item more.
    std::unique_ptr<char[]> m_buf;
    std::size_t m_len = 0;
    AHpglPen m_pen;
    // Interactive connection.
    bool m_connected = false;
    // A plain plot file being sent.
    bool m_plainMode = false;
    std::string m_plain;
    std::size_t m_plainAt = 0;
};
