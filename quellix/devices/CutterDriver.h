#pragma once

// The cutter-driver interface shared by the engine, the cutter setups and the cutter-driver
// libraries in the "OutputDrivers" folder.
//
// A request travels in one 1584-byte record (ACutterDriverRecord). Every data field keeps its
// byte offset; the four pointers the record carries (the port I/O callback, the port and the two
// list blocks) live in 8-byte fields of the zero tail from offset 1324 on, and their old 32-bit
// places stay 0, so the record is the same on every word size. The caller zeroes the whole record
// before it fills it.
//
// A library offers either the object form (the export "createNewCutterDriver" returns an
// ACutterDriver, deleted by the caller through its virtual destructor) or the flat form (plain
// exports taking the record for the show-position, interactive-move, size-poll and abort
// operations).

#include <cstddef>
#include <cstdint>
#include <cstring>

class APort;

// Operation flags of the port I/O callback.
inline constexpr uint32_t kCutIoWrite = 0x1;
inline constexpr uint32_t kCutIoRead = 0x2;
inline constexpr uint32_t kCutIoStatus = 0x4;

// Errors of the port I/O callback: the port took a different number of bytes; nothing was read
// (or the status query failed or timed out); no port.
inline constexpr int32_t kCutIoErrWrite = -301;
inline constexpr int32_t kCutIoErrRead = -302;
inline constexpr int32_t kCutIoErrNoPort = -303;

// A driver result meaning the user cancelled the output.
inline constexpr int32_t kCutUserCancelled = -419;

// The port I/O callback the caller hands to the driver: write `count` bytes of `buffer` (flag
// 0x1), read up to `readSize` bytes into `buffer` (flag 0x2; the count read goes to `*result`),
// or query the port's receive status (flag 0x4; `*result` gets the first value). 0 on success,
// else one of the errors above. The driver calls it on the thread that called the driver.
using ACutterPortIO = int32_t (*)(const char* buffer, int32_t count, uint32_t jobId, APort* port,
                                  int32_t readSize, uint32_t flags, int32_t* result);

// Command codes, the i32 at offset 1224, written by the caller before each call.
inline constexpr int32_t kCutCmdDone = 1;           // set by the driver when a cut output ends
inline constexpr int32_t kCutCmdOutput = 3;         // cut output; also a single show-position call
inline constexpr int32_t kCutCmdPollSize = 4;       // ask the device for its media size
inline constexpr int32_t kCutCmdConnect = 8;        // start an interactive connection
inline constexpr int32_t kCutCmdContinue = 9;       // continue an interactive connection
inline constexpr int32_t kCutCmdDisconnect = 10;    // end an interactive connection
inline constexpr int32_t kCutCmdOptionsPort = 11;   // option dialog with an open port
inline constexpr int32_t kCutCmdOptionsNoPort = 12; // option dialog without a port

inline constexpr int32_t kCutterRecordVersion = 3;
inline constexpr int32_t kCutterRecordSize = 1584;
// Each entry of a list block: a zero-terminated text in 256 bytes.
inline constexpr int32_t kCutListEntrySize = 256;

// Packed, so that every field keeps its offset. The record itself is 8-byte aligned (its 32-bit
// fields are then aligned too), but several f64 and pointer fields sit at offsets of 4 modulo 8:
// read and write fields by value (for example `double(record.mediaWidth)` in a comparison that
// takes references), never through a reference or pointer to the field.
#pragma pack(push, 1)
struct alignas(8) ACutterDriverRecord {
    int32_t version = 0;                  // 0: 3
    int32_t hostWindow = 0;               // 4: the host's (or dialog parent's) window handle
    int32_t recordSize = 0;               // 8: 1584
    char jobFile[256] = {};               // 12
    char manufacturerName[64] = {};       // 268
    char modelName[64] = {};              // 332
    char text396[256] = {};               // 396: empty
    double cutterValue1[3] = {0, 0, 0};   // 652, 660, 668
    int32_t cutterShort1 = 0;             // 676
    int32_t cutterShort2 = 0;             // 680
    int32_t cutFlags = 0;                 // 684
    char text1[256] = {};                 // 688: first text area (size-poll answer here)
    char text2[256] = {};                 // 944: second text area
    int32_t reserved1200 = 0;             // 1200
    double cutterValue5 = 0;              // 1204
    double cutterValue4 = 0;              // 1212
    int32_t progress = 0;                 // 1220: percentage, written by the driver
    int32_t command = 0;                  // 1224: command code; 1 when a cut output is done
    double mediaWidth = 0;                // 1228
    double mediaHeight = 0;               // 1236
    double centerOffsetV = 0;             // 1244
    double centerOffsetH = 0;             // 1252
    int32_t reserved1260 = 0;             // 1260
    uint32_t jobId = 0;                   // 1264
    uint32_t legacyCallback = 0;          // 1268: always 0 (the callback is at 1324)
    int32_t reserved1272 = 0;             // 1272
    int32_t reserved1276 = 0;             // 1276
    int32_t jobCount = 0;                 // 1280
    int32_t cutShort3 = 0;                // 1284
    int32_t portIndex = 0;                // 1288
    uint32_t legacyPort = 0;              // 1292: always 0 (the port is at 1332)
    double copyGap = 0;                   // 1296
    int32_t list1Size = 0;                // 1304: byte size of list1, 256 per entry
    int32_t list2Size = 0;                // 1308: byte size of list2
    int32_t reserved1312 = 0;             // 1312
    uint32_t legacyList1 = 0;             // 1316: always 0 (list1 is at 1340)
    uint32_t legacyList2 = 0;             // 1320: always 0 (list2 is at 1348)
    ACutterPortIO callback = nullptr;     // 1324
    APort* port = nullptr;                // 1332
    char* list1 = nullptr;                // 1340: block from the driver's memory service
    char* list2 = nullptr;                // 1348
    unsigned char reserved1356[228] = {}; // 1356 to 1583: 0

    // Copies `text` into a fixed field, truncated so that a terminating zero always fits.
    template <size_t N> static void SetText(char (&field)[N], const char* text)
    {
        static_assert(N > 0);
        size_t n = 0;
        if (text != nullptr) {
            while (n + 1 < N && text[n] != '\0')
                ++n;
            std::memcpy(field, text, n);
        }
        std::memset(field + n, 0, N - n);
    }

    // The text of a fixed field up to its first zero, never past the field.
    template <size_t N> static size_t TextLength(const char (&field)[N])
    {
        const void* end = std::memchr(field, 0, N);
        return end ? static_cast<size_t>(static_cast<const char*>(end) - field) : N;
    }

    // The size poll's answer: the width as f64 at offset 688, the height as f64 at 696.
    double PolledWidth() const { return ReadDouble(0); }
    double PolledHeight() const { return ReadDouble(8); }
    void SetPolledSize(double width, double height)
    {
        std::memcpy(text1, &width, sizeof width);
        std::memcpy(text1 + 8, &height, sizeof height);
    }

  private:
    double ReadDouble(size_t at) const
    {
        double v = 0;
        std::memcpy(&v, text1 + at, sizeof v);
        return v;
    }
};
#pragma pack(pop)

static_assert(sizeof(ACutterDriverRecord) == 1584);
static_assert(alignof(ACutterDriverRecord) == 8);
static_assert(sizeof(void*) <= 8, "pointer fields are 8 bytes wide");
static_assert(offsetof(ACutterDriverRecord, version) == 0);
static_assert(offsetof(ACutterDriverRecord, hostWindow) == 4);
static_assert(offsetof(ACutterDriverRecord, recordSize) == 8);
static_assert(offsetof(ACutterDriverRecord, jobFile) == 12);
static_assert(offsetof(ACutterDriverRecord, manufacturerName) == 268);
static_assert(offsetof(ACutterDriverRecord, modelName) == 332);
static_assert(offsetof(ACutterDriverRecord, text396) == 396);
static_assert(offsetof(ACutterDriverRecord, cutterValue1) == 652);
static_assert(offsetof(ACutterDriverRecord, cutterShort1) == 676);
static_assert(offsetof(ACutterDriverRecord, cutterShort2) == 680);
static_assert(offsetof(ACutterDriverRecord, cutFlags) == 684);
static_assert(offsetof(ACutterDriverRecord, text1) == 688);
static_assert(offsetof(ACutterDriverRecord, text2) == 944);
static_assert(offsetof(ACutterDriverRecord, reserved1200) == 1200);
static_assert(offsetof(ACutterDriverRecord, cutterValue5) == 1204);
static_assert(offsetof(ACutterDriverRecord, cutterValue4) == 1212);
static_assert(offsetof(ACutterDriverRecord, progress) == 1220);
static_assert(offsetof(ACutterDriverRecord, command) == 1224);
static_assert(offsetof(ACutterDriverRecord, mediaWidth) == 1228);
static_assert(offsetof(ACutterDriverRecord, mediaHeight) == 1236);
static_assert(offsetof(ACutterDriverRecord, centerOffsetV) == 1244);
static_assert(offsetof(ACutterDriverRecord, centerOffsetH) == 1252);
static_assert(offsetof(ACutterDriverRecord, reserved1260) == 1260);
static_assert(offsetof(ACutterDriverRecord, jobId) == 1264);
static_assert(offsetof(ACutterDriverRecord, legacyCallback) == 1268);
static_assert(offsetof(ACutterDriverRecord, reserved1272) == 1272);
static_assert(offsetof(ACutterDriverRecord, reserved1276) == 1276);
static_assert(offsetof(ACutterDriverRecord, jobCount) == 1280);
static_assert(offsetof(ACutterDriverRecord, cutShort3) == 1284);
static_assert(offsetof(ACutterDriverRecord, portIndex) == 1288);
static_assert(offsetof(ACutterDriverRecord, legacyPort) == 1292);
static_assert(offsetof(ACutterDriverRecord, copyGap) == 1296);
static_assert(offsetof(ACutterDriverRecord, list1Size) == 1304);
static_assert(offsetof(ACutterDriverRecord, list2Size) == 1308);
static_assert(offsetof(ACutterDriverRecord, reserved1312) == 1312);
static_assert(offsetof(ACutterDriverRecord, legacyList1) == 1316);
static_assert(offsetof(ACutterDriverRecord, legacyList2) == 1320);
static_assert(offsetof(ACutterDriverRecord, callback) == 1324);
static_assert(offsetof(ACutterDriverRecord, port) == 1332);
static_assert(offsetof(ACutterDriverRecord, list1) == 1340);
static_assert(offsetof(ACutterDriverRecord, list2) == 1348);
static_assert(offsetof(ACutterDriverRecord, reserved1356) == 1356);

// The driver object of the object form. The slots keep their order: the virtual destructor
// first, the memory service last. Results of the interactive, size-poll, show-position and
// option-dialog operations are not read by the callers; the second argument is always 0.
class ACutterDriver
{
  public:
    virtual ~ACutterDriver() = default;
    // Begins a cut output described by the record; negative = failure. The driver keeps the
    // record's address until the output ends.
    virtual int32_t StartOutput(ACutterDriverRecord* record, int32_t reserved) = 0;
    // Writes the next bounded part of the output and updates the progress at 1220; sets the
    // command word (1224) to 1 when everything is written. Negative = failure.
    virtual int32_t Step() = 0;
    // Ends an output: nothing more of the job is written, but the driver may write through the
    // callback what ends the instruction in flight and lifts its tool (the port takes it).
    virtual void Abort() = 0;
    virtual int32_t Interactive(ACutterDriverRecord* record, int32_t reserved) = 0;
    virtual int32_t PollSize(ACutterDriverRecord* record, int32_t reserved) = 0;
    virtual int32_t ShowMe(ACutterDriverRecord* record, int32_t reserved) = 0;
    virtual int32_t HasConfigDialog() = 0;
    virtual int32_t OptionDialog(ACutterDriverRecord* record, int32_t reserved) = 0;
    virtual int32_t Reserved9() { return 0; }
    // flag 0: allocates `size` bytes (zeroed) and returns the block; flag 1: frees `block`.
    virtual void* Memory(int32_t size, void* block, int32_t flag) = 0;
};

// Export names and their function types.
inline constexpr const char kCutExportCreate[] = "createNewCutterDriver";
inline constexpr const char kCutExportShowMe[] = "CutShowMe";
inline constexpr const char kCutExportInteractive[] = "CutInterative";
inline constexpr const char kCutExportPollSize[] = "CutPollSize";
inline constexpr const char kCutExportAbort[] = "CutAbort";

using ACreateNewCutterDriverFn = ACutterDriver* (*)();
using ACutShowMeFn = int32_t (*)(ACutterDriverRecord* record);
using ACutInterativeFn = int32_t (*)(ACutterDriverRecord* record);
using ACutPollSizeFn = int32_t (*)(ACutterDriverRecord* record);
// Called with a null record where no driver object exists.
using ACutAbortFn = int32_t (*)(ACutterDriverRecord* record);
