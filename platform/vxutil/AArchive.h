// The archive: typed values to and from a byte stream (an AFile), in two encodings that can be
// mixed in one stream.
//
// Plain encoding: values follow each other with no gaps, multi-byte values little-endian
// (integers in two's complement, float and double as their IEEE 754 bytes); strings are framed as
// length + bytes: under 255 bytes one length byte; under 0xFFFE bytes 0xFF then a u16 length;
// longer 0xFF, 0xFFFF, then a u32 length. Raw blocks are written as they stand.
//
// Tagged encoding: TagStart() opens a block, Tag(n) selects field n (0..255), TagEnd() closes the
// block. A block is written as u32 content length + fields; a field as u8 tag + u32 content length
// + content. A reader finds fields by tag in any order, skips fields it does not ask for, and leaves
// the target unchanged when a field is absent (extraction from an absent field does nothing).
//
// Objects: vextoWriteObject writes an object record (null, a reference to an object written before
// in the same file, or a new object with its class and its own length-prefixed body, so a reader
// that cannot create the class skips it). Class indexes and object identities live in the
// archive's context (AArchiveContext), which archives of the streams of one file share.
//
// Every read is bounded by what remains of the enclosing field, object body or stream, counts are
// checked against the bytes left before anything is allocated, and malformed or short input throws
// AArchiveException (endOfFile when data ends early, badIndex for bad references or an object of
// the wrong class, badSchema for broken framing or objects nested more than kMaxObjectDepth deep).
#pragma once

#include "vxutil/AArchiveContext.h"
#include "vxutil/AException.h"
#include "vxutil/AFilePath.h"
#include "vxutil/AQuickMatrix.h"
#include "vxutil/AString.h"

#include <algorithm>
#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <vector>

class AFile;
class AStreamFile;
class AFPoint;
class AFRect;
class ABufferPool;
class ARoot;
class IStorage;
class IStream;

// Creates an object by class name for the archives (null when the name is unknown).
using AArchiveFactory = ARoot* (*)(const char* className);

// How objects of one class are made, as the factory makes them by the class's name (empty when
// the factory declines the name).
using AArchiveMaker = std::function<ARoot*()>;
// Gives the factory's maker for a class name, so that a load asks once per class of a file
// instead of once per object. A maker must make exactly what the factory would; one that gives
// null counts as the factory declining the class.
using AArchiveResolver = AArchiveMaker (*)(const char* className);

// Installs the factory the archives use first to re-create objects by class name (the class
// registry is asked when the factory is null or returns null), with its resolver when it has one.
// Null removes them.
void GLInitArchive(AArchiveFactory factory, AArchiveResolver resolver = nullptr);

class AArchive
{
  public:
    // Objects may be read inside one another this deep at most.
    static constexpr int kMaxObjectDepth = 1000;

    // Mode bits: bit 0 set = loading.
    enum Mode : unsigned { store = 0, load = 1, bNoFlushOnDelete = 2, bNoByteSwap = 4 };

    // An archive over a file; the archive does not own the file. bufSize and buf are accepted
    // for compatibility and not used (writes go straight to the file once no block is open).
    AArchive(AFile* file, unsigned mode, int bufSize = 4096, void* buf = nullptr,
             std::shared_ptr<AArchiveContext> context = nullptr);
    // An archive not yet bound to a stream (see openStream / createStream / setFile).
    explicit AArchive(unsigned mode, std::shared_ptr<AArchiveContext> context = nullptr);
    ~AArchive();
    AArchive(const AArchive&) = delete;
    AArchive& operator=(const AArchive&) = delete;

    bool IsLoading() const { return (m_mode & load) != 0; }
    bool IsStoring() const { return !IsLoading(); }
    unsigned GetMode() const { return m_mode; }
    AFile* GetFile() const { return m_file; }

    // Binds to another file (the archive keeps its context); null unbinds. Blocks must be closed.
    void setFile(AFile* file);
    // Flushes the file (nothing is buffered in the archive once every block is closed).
    void Flush();
    // Unbinds after flushing when storing.
    void Close();
    // Unbinds without flushing, dropping any unfinished block.
    void Abort();

    // The shared class table and object identities.
    const std::shared_ptr<AArchiveContext>& getContext() const { return m_context; }
    void setContext(std::shared_ptr<AArchiveContext> context);

    // Compound-file binding. openStream opens an existing stream of the storage (for reading, or
    // read-write when storing); createStream creates (or replaces) one. The mode is the system's
    // stream mode (1 open, 0x103 create) and only recorded. Returns 1 on success; 0 on failure with
    // the cause in *error when given (fileNotFound when the stream is missing). closeStream unbinds
    // and releases the bound stream (nothing when none). detachStream unbinds and hands the bound
    // stream on with one reference that the caller releases (null when none).
    int openStream(IStorage* storage, const char* name, unsigned mode, AFileException* error = nullptr);
    int createStream(IStorage* storage, const char* name, unsigned mode, AFileException* error = nullptr);
    void closeStream();
    IStream* detachStream();

    // Raw bytes. Read throws endOfFile when fewer than count bytes remain.
    void Write(const void* buffer, size_t count);
    // Storing, where a value goes in place (in an open field or object body, with the room): the
    // room for a value of at most `count` bytes, for the caller to put the value there and then
    // add its byte count (not 0) with addValue, as Write of those bytes would. Null elsewhere (the
    // value then goes through Write). Bytes put there and not added are not stored.
    uint8_t* valueRoom(size_t count)
    {
        if (IsStoring() && !m_frames.empty() && m_frames.back().kind != kBlock &&
            count <= m_pending.size() - m_pendingSize)
            return m_pending.data() + m_pendingSize;
        return nullptr;
    }
    void addValue(size_t count) { m_pendingSize += count; }
    // Loading, inside a field or object body: the bytes from the read position to the end of the
    // window and their count, for a caller that decodes a value in place and then takes its byte
    // count (at most `available`) with takeValue, as Read of those bytes would. Null elsewhere
    // (the value then goes through the tagged reads, which report what is wrong).
    const uint8_t* valueBytes(size_t& available) const
    {
        if (m_readState != kReadWindow) {
            available = 0;
            return nullptr;
        }
        available = static_cast<size_t>(m_readEnd - m_readPos);
        return m_readPos;
    }
    void takeValue(size_t count) { m_readPos += count; }
    // Storing: `length` raw bytes whose length is known ahead and whose content `produce` hands to
    // `put` in pieces only when the outermost block goes to the stream, so that a large field (a
    // raster's rows) is never held whole in the archive. The producer must give exactly `length`
    // bytes (else the store fails with an archive error) and may throw to stop the store; what it
    // reads must stay unchanged until the outermost block is closed. Outside any block the bytes
    // are produced at once.
    using APieceWriter = std::function<void(const void* bytes, size_t count)>;
    void WriteLater(uint64_t length, std::function<void(const APieceWriter& put)> produce);
    void Read(void* buffer, size_t count);
    // Bytes that remain to be read in the current field, object body or stream.
    uint64_t remaining();
    // Loading: whether the selected field of the open block is absent (reads then do nothing).
    bool isFieldAbsent() const { return fieldAbsent(); }

    // Fixed-width values, little-endian, as many bytes as the C++ type has. Note that `long` is
    // 8 bytes here: a 32-bit field must be written as int32_t/uint32_t (or the platform's LONG).
    template <class T>
    requires std::is_arithmetic_v<T> AArchive& operator<<(T value)
    {
        uint8_t bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        writeValue(bytes, sizeof(T));
        return *this;
    }
    template <class T>
    requires std::is_arithmetic_v<T> AArchive& operator>>(T& value)
    {
        // The common case, a value inside the window of the selected field or object body, is
        // decoded here in place; everything else (an absent field, the stream, an error) goes
        // through readValue.
        if (m_readState == kReadWindow && sizeof(T) <= static_cast<size_t>(m_readEnd - m_readPos)) {
            std::memcpy(&value, m_readPos, sizeof(T));
            m_readPos += sizeof(T);
            return *this;
        }
        uint8_t bytes[sizeof(T)];
        if (readValue(bytes, sizeof(T)))
            std::memcpy(&value, bytes, sizeof(T));
        return *this;
    }

    AArchive& operator<<(const AString& text);
    AArchive& operator<<(const char* text);
    AArchive& operator>>(AString& text);
    AArchive& operator<<(const AFilePath& path) { return *this << static_cast<const AString&>(path); }
    AArchive& operator>>(AFilePath& path) { return *this >> static_cast<AString&>(path); }
    // Matrix: a, b, c, d, tx, ty as doubles. Point: x, y. Rectangle: left, top, right, bottom.
    AArchive& operator<<(const AQuickMatrix& m);
    AArchive& operator>>(AQuickMatrix& m);
    AArchive& operator<<(const AFPoint& p);
    AArchive& operator>>(AFPoint& p);
    AArchive& operator<<(const AFRect& r);
    AArchive& operator>>(AFRect& r);

    // Tagged blocks. Loading, the common cases (a field present in the open block, the end of
    // the block) are handled here in place; everything else goes through the out-of-line paths.
    void TagStart()
    {
        // Storing, a block inside a field or an object body: its frame opens in place.
        if (IsStoring() && !m_frames.empty() && m_frames.back().kind != kBlock && pushFrameInline(kBlock))
            return;
        tagStartSlow();
    }
    // A block without fields: storing, its bytes (a zero length) go where a value would, so it
    // needs no frame of its own; loading, as TagStart then TagEnd.
    void emptyBlock()
    {
        if (IsStoring()) {
            const uint8_t length[4] = {0, 0, 0, 0};
            writeValue(length, sizeof length);
            return;
        }
        TagStart();
        TagEnd();
    }
    // Storing, where a value goes: a block whose only field n holds a block without fields, the
    // same bytes as TagStart(), Tag(n), emptyBlock(), TagEnd() (block length 9; the field's tag
    // and length 4; the inner block's zero length), written as one value.
    void blockOfEmptyBlock(uint8_t n)
    {
        const uint8_t bytes[13] = {9, 0, 0, 0, n, 4, 0, 0, 0, 0, 0, 0, 0};
        writeValue(bytes, sizeof bytes);
    }
    // Selects field n of the open block; returns the archive for the value that follows.
    AArchive& Tag(uint8_t n)
    {
        if (IsStoring()) {
            // Storing, with no field produced later in the outermost block: the field open
            // before closes (a field always lies directly inside a block) and the new one opens
            // in its place, or the block's first field opens.
            if (m_frames.empty() || !m_later.empty() || m_pending.size() - m_pendingSize < 5)
                return tagSlow(n);
            Frame& top = m_frames.back();
            if (top.kind == kField) {
                const size_t length = m_pendingSize - top.lengthAt - 4;
                if (length > UINT32_MAX)
                    return tagSlow(n);
                const auto stored = static_cast<uint32_t>(length);
                std::memcpy(m_pending.data() + top.lengthAt, &stored, 4);
                top.lengthAt = m_pendingSize + 1;
            } else if (top.kind != kBlock || !m_frames.tryPush(Frame{kField, m_pendingSize + 1})) {
                return tagSlow(n);
            }
            uint8_t* head = m_pending.data() + m_pendingSize;
            head[0] = n;
            std::memset(head + 1, 0, 4); // the length, once the field is closed
            m_pendingSize += 5;
            return *this;
        }
        if (m_regionDepth != 0) {
            Region& block = topRegion();
            if (block.kind == kBlock && !block.absentBlock && block.present(n)) {
                selectPresentField(block, block.field(n));
                return *this;
            }
        }
        return tagSlow(n);
    }
    // Loading: whether field n is present in the open block. Storing: always true.
    int GetTag(uint8_t n)
    {
        if (IsLoading() && m_regionDepth != 0) {
            const Region& block = topRegion();
            if (block.kind == kBlock)
                return !block.absentBlock && block.present(n) ? 1 : 0;
        }
        return getTagSlow(n);
    }
    void TagEnd()
    {
        if (IsStoring()) {
            if (!closeBlockInline())
                tagEndSlow();
            return;
        }
        if (m_regionDepth != 0 && topRegion().kind == kBlock) {
            popRegionsTo(m_regionDepth - 1);
            return;
        }
        tagEndSlow();
    }

    // Objects. The caller owns every object a read creates; a reference to an object read before
    // gives the same pointer again.
    void vextoWriteObject(const ARoot* object);
    // Storing: puts at `at` the bytes vextoWriteObject gives a null object (1) or an object stored
    // before through this archive's context (a reference, 5), and returns their count; 0 for an
    // object not stored yet (which only vextoWriteObject stores), nothing put.
    size_t putStoredReference(uint8_t* at, const ARoot* object) const
    {
        if (!object) {
            at[0] = kNullObject;
            return 1;
        }
        uint32_t id = 0;
        if (!m_context->metObjectId(object, id))
            return 0;
        at[0] = kObjectRef;
        putU32At(at + 1, id);
        return 5;
    }
    // Loading, for a caller that reads a record in place: whether the `count` bytes at `at` are
    // wholly a record putStoredReference puts (a null object, 1 byte; a reference, 5 bytes), which
    // a read of the record then takes and no more.
    static bool isStoredReference(const uint8_t* at, size_t count);
    // Loading, likewise: whether the `count` bytes at `at` are wholly the record of a new object of
    // a class named before in the stream (its kind, class index and identity, its body's u32
    // length, then the body), which a read of the record then takes and no more.
    static bool isStoredNewObject(const uint8_t* at, size_t count);
    // Storing, for a caller that composes an object's record in place: puts at `at` the head of
    // the record vextoWriteObject would write, and returns its byte count: a null object (1) or
    // one stored before (a reference, 5), or for a new object of a class named before in this
    // stream its kind, class index and identity (9; the object is met now, and its body, the u32
    // length and the bytes its vextoSerialize gives, must follow). 0 for a new object whose record
    // would name its class (nothing put, the object not met).
    size_t putObjectHead(uint8_t* at, const ARoot* object)
    {
        if (!object) {
            at[0] = kNullObject;
            return 1;
        }
        // The class is given its index here as vextoWriteObject would; an object of a class not
        // named in this stream yet is met only when it was stored before.
        const uint32_t index = m_context->classIndexFor(object->getClassName());
        if (index >= m_classesInStream.size() || !m_classesInStream[index])
            return putStoredReference(at, object);
        bool isNew = false;
        const uint32_t id = m_context->objectIdFor(object, isNew);
        if (!isNew) {
            at[0] = kObjectRef;
            putU32At(at + 1, id);
            return 5;
        }
        at[0] = kNewObject;
        putU32At(putU32At(at + 1, index), id);
        return 9;
    }
    // The stored bytes of a u32 (little-endian) and of a matrix (a, b, c, d, tx, ty as
    // little-endian IEEE 754 doubles), put at `at`; the end of what was put.
    static uint8_t* putU32At(uint8_t* at, uint32_t value)
    {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(at, &value, 4); // the value's own bytes are the stored ones
        } else {
            for (int b = 0; b < 4; ++b)
                at[b] = static_cast<uint8_t>(value >> (8 * b));
        }
        return at + 4;
    }
    static uint8_t* putMatrixAt(uint8_t* at, const AQuickMatrix& m)
    {
        const double values[6] = {m.a, m.b, m.c, m.d, m.tx, m.ty};
        for (const double value : values) {
            uint64_t bits;
            std::memcpy(&bits, &value, 8);
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(at, &bits, 8);
            } else {
                for (int b = 0; b < 8; ++b)
                    at[b] = static_cast<uint8_t>(bits >> (8 * b));
            }
            at += 8;
        }
        return at;
    }
    ARoot* vextoReadObject();
    // As vextoReadObject; *newId is the identity this record gave the object it made, 0 when the
    // record named an object read before (or no object).
    ARoot* vextoReadObject(uint32_t* newId);
    // Reads an object that must be of class T (or null); another class throws badIndex (5).
    template <class T>
    requires std::derived_from<T, ARoot> T* readObjectAs()
    {
        uint32_t newId = 0;
        return readRecordAs<T>(newId);
    }
    // As readObjectAs, for an object that the caller owns alone (a figure's pen or fill): a record
    // naming an object read before, which whoever read it first owns, gives a copy of it, so that
    // no two owners free one object. Files this program writes never hold such a record.
    template <class T>
    requires std::derived_from<T, ARoot> T* readOwnedObjectAs()
    {
        uint32_t newId = 0;
        T* object = readRecordAs<T>(newId);
        return object && !newId ? static_cast<T*>(copyOfReadObject(*object)) : object;
    }
    template <class T>
    requires std::derived_from<T, ARoot> AArchive& operator<<(const T* object)
    {
        vextoWriteObject(object);
        return *this;
    }
    // Absent field: the pointer keeps its value.
    template <class T>
    requires std::derived_from<T, ARoot> AArchive& operator>>(T*& object)
    {
        if (!fieldAbsent())
            object = readObjectAs<T>();
        return *this;
    }

    // Set by callers while embedded items are written flat (no class information); the archive
    // itself does not look at it.
    bool m_bForceFlat = false;
    // The document the archive works for (not owned; the archive does not look at it).
    void* m_pDocument = nullptr;

    // Class table: storing writes every class met while storing through this context (u32 count,
    // then the names in index order); loading binds them, and must run before objects are read
    // when the file's streams rely on it.
    void writeClassTable();
    void readClassTable();

  private:
    // Object record kinds.
    static constexpr uint8_t kNullObject = 0;
    static constexpr uint8_t kNewObject = 1;      // u32 class index, u32 id, u32 body length, body
    static constexpr uint8_t kObjectRef = 2;      // u32 id
    static constexpr uint8_t kNewObjectNamed = 3; // string class name, u32 class index, then as kNewObject

    struct Frame {
        int kind;
        size_t lengthAt; // offset of the u32 length placeholder in m_pending
    };
    // Frame and region kinds.
    static constexpr int kBlock = 1;
    static constexpr int kField = 2;
    static constexpr int kBody = 3;
    struct Region {
        // Into the archive's read buffer (null for an absent block). A body's read position, or a
        // block's extent. While the region is on top, the archive's window holds its read position.
        const uint8_t* pos = nullptr;
        const uint8_t* end = nullptr;
        int kind = kBody;
        // blocks
        bool absentBlock = false; // a block inside an absent field: every field is absent
        bool fieldSelected = false;
        bool fieldAbsent = false;
        const uint8_t* fpos = nullptr; // the selected field's read position and end
        const uint8_t* fend = nullptr;
        // The fields of a block, first occurrence of each tag, in stream order. Blocks hold few
        // fields, so a short list with a presence bitmap is cheaper than tables indexed by tag.
        struct Field {
            const uint8_t* start;
            uint32_t length;
            uint8_t tag;
        };
        std::array<uint64_t, 4> presentBits{};
        std::vector<Field> fields;

        // Makes a reused slot a fresh region; the field list keeps its room.
        void reset(int newKind)
        {
            pos = end = fpos = fend = nullptr;
            kind = newKind;
            absentBlock = fieldSelected = fieldAbsent = false;
            presentBits = {};
            fields.clear();
        }

        bool present(uint8_t tag) const { return (presentBits[tag >> 6] >> (tag & 63)) & 1u; }
        const Field& field(uint8_t tag) const
        {
            for (const Field& f : fields)
                if (f.tag == tag)
                    return f;
            return fields.front(); // not reached: callers test present() first
        }
    };

    // Storing, with no field produced later: closes the open field, if any, and the block around
    // it when that block is not the outermost one (which goes to the stream). False when the rest
    // is left to tagEndSlow.
    bool closeBlockInline()
    {
        if (!m_later.empty() || m_frames.size() < 2)
            return false;
        if (m_frames.back().kind == kField) {
            if (m_frames.size() < 3 || !closeFrameInline())
                return false;
        }
        return m_frames.back().kind == kBlock && closeFrameInline();
    }
    // Writes the top frame's length in its place and drops the frame (false when too long).
    bool closeFrameInline()
    {
        const Frame& top = m_frames.back();
        const size_t length = m_pendingSize - top.lengthAt - 4;
        if (length > UINT32_MAX)
            return false;
        const auto stored = static_cast<uint32_t>(length);
        std::memcpy(m_pending.data() + top.lengthAt, &stored, 4);
        m_frames.pop_back();
        return true;
    }
    // Storing, inside an open frame with room for the frame and its length: opens a frame of the
    // given kind (false leaves it to pushWriteFrame).
    bool pushFrameInline(int kind)
    {
        if (m_frames.empty() || m_pending.size() - m_pendingSize < 4 ||
            !m_frames.tryPush(Frame{kind, m_pendingSize}))
            return false;
        std::memset(m_pending.data() + m_pendingSize, 0, 4); // the length, once the frame is closed
        m_pendingSize += 4;
        return true;
    }
    void tagStartSlow();
    AArchive& tagSlow(uint8_t n);
    int getTagSlow(uint8_t n);
    void tagEndSlow();

    // Storing: a value goes to the pending bytes of the open field or object body in place; the
    // rest (outside any frame, a missing Tag, no room, a loading archive) goes through the slow path.
    void writeValue(const void* bytes, size_t count)
    {
        if (IsStoring() && !m_frames.empty() && m_frames.back().kind != kBlock && count != 0 &&
            count <= m_pending.size() - m_pendingSize) {
            std::memcpy(m_pending.data() + m_pendingSize, bytes, count);
            m_pendingSize += count;
            return;
        }
        writeValueSlow(bytes, count);
    }
    void writeValueSlow(const void* bytes, size_t count);
    // false when the selected field is absent (target unchanged)
    bool readValue(void* bytes, size_t count);
    bool fieldAbsent() const { return m_readState == kReadAbsent; }
    void checkLoading() const;
    void checkStoring() const;
    void pushWriteFrame(int kind);
    void closeWriteFrame(int kind);
    void emit(const void* bytes, size_t count);
    // The next count bytes of the pending ones, to be written.
    uint8_t* pendingRoom(size_t count)
    {
        if (count > m_pending.size() - m_pendingSize)
            growPending(count);
        uint8_t* room = m_pending.data() + m_pendingSize;
        m_pendingSize += count;
        return room;
    }
    void growPending(size_t count);
    // Hands a finished outermost block or object to the file.
    void flushPending();
    // Hands the outermost block to the file with its later fields produced in place.
    void writeWithLaterFields();
    uint32_t readU32();
    uint8_t readU8();
    uint32_t readU32Slow();
    void readBytes(void* buffer, size_t count);
    // Takes the next length bytes of the current source as a region of the given kind.
    void pushReadRegion(uint64_t length, int kind);
    // The same outside a window: from the stream, or none at all (an absent field).
    void pushReadRegionSlow(uint64_t length, int kind);
    // A fresh region on top of the stack (slots are reused, so their field lists keep their room);
    // the window becomes the new region's.
    Region& pushRegion(int kind);
    // Drops the regions above the given depth and reads on from the one below.
    void popRegionsTo(size_t depth)
    {
        m_regionDepth = depth;
        loadWindow();
    }
    // The read window from the top region (or the stream when none is open).
    void loadWindow()
    {
        if (!IsLoading()) {
            m_readState = kReadStoring;
            return;
        }
        if (m_regionDepth == 0) {
            m_readState = kReadStream;
            return;
        }
        const Region& top = topRegion();
        if (top.kind != kBlock) {
            m_readState = kReadWindow;
            m_readPos = top.pos;
            m_readEnd = top.end;
        } else if (!top.fieldSelected) {
            m_readState = kReadNoField;
        } else if (top.absentBlock || top.fieldAbsent) {
            m_readState = kReadAbsent;
        } else {
            m_readState = kReadWindow;
            m_readPos = top.fpos;
            m_readEnd = top.fend;
        }
    }
    // Keeps the window's position in the top region before another region goes above it.
    void saveWindow();
    Region& topRegion() { return m_regions[m_regionDepth - 1]; }
    // Loading: the read window becomes the bytes of a present field of the open block.
    void selectPresentField(Region& block, const Region::Field& field)
    {
        block.fieldSelected = true;
        block.fieldAbsent = false;
        block.fpos = field.start;
        block.fend = field.start + field.length;
        m_readState = kReadWindow;
        m_readPos = block.fpos;
        m_readEnd = block.fend;
    }
    const Region& topRegion() const { return m_regions[m_regionDepth - 1]; }
    void parseBlock(Region& block);
    // newId receives the identity of an object created by this read (0 for a reference or null)
    ARoot* readObjectRecord(uint32_t* newId);
    [[noreturn]] void rejectObjectClass(ARoot* object, uint32_t newId);
    // A copy of an object read before, of its very class; an object that cannot be copied fails the
    // read with an archive error.
    ARoot* copyOfReadObject(const ARoot& object);
    // Reads an object record that must give an object of class T (or null); newId as
    // vextoReadObject gives it.
    template <class T>
    requires std::derived_from<T, ARoot> T* readRecordAs(uint32_t& newId)
    {
        ARoot* object = readObjectRecord(&newId);
        if (!object)
            return nullptr;
        // Most objects are of the class asked for itself, which a comparison of types tells
        // without searching the class's bases.
        if (typeid(*object) == typeid(T))
            return static_cast<T*>(object);
        if (T* typed = dynamic_cast<T*>(object))
            return typed;
        rejectObjectClass(object, newId);
    }
    ARoot* createObject(uint32_t classIndex, const AString& className);
    void resetStreamState();
    // Where the read buffer comes from and goes back to.
    const std::shared_ptr<ABufferPool>& readPool() const;
    [[noreturn]] void fail(int cause, const char* detail) const;

    AFile* m_file = nullptr;
    std::unique_ptr<AStreamFile> m_streamFile;
    unsigned m_mode;
    std::shared_ptr<AArchiveContext> m_context;

    // storing: bytes of unfinished blocks, fields and object bodies (the first m_pendingSize
    // bytes; the vector is kept as large as it has grown, so that appending is a copy into room
    // already there), and their open frames
    std::vector<uint8_t> m_pending;
    size_t m_pendingSize = 0;
    // storing: fields produced when the outermost block is handed to the stream, in the order of
    // their places in m_pending
    struct Later {
        size_t at; // where in m_pending the bytes go
        uint64_t length;
        std::function<void(const APieceWriter&)> produce;
    };
    std::vector<Later> m_later;
    // The open frames, innermost last. A stack whose slots are kept, so that the inline paths
    // push without a reallocation path of their own (tryPush declines when the slots are full).
    class FrameStack
    {
      public:
        bool empty() const { return m_count == 0; }
        size_t size() const { return m_count; }
        Frame& back() { return m_slots[m_count - 1]; }
        const Frame& back() const { return m_slots[m_count - 1]; }
        void pop_back() { --m_count; }
        void clear() { m_count = 0; }
        bool tryPush(const Frame& frame)
        {
            if (m_count == m_slots.size())
                return false;
            m_slots[m_count++] = frame;
            return true;
        }
        void push_back(const Frame& frame)
        {
            if (m_count == m_slots.size())
                m_slots.resize(std::max<size_t>(16, 2 * m_slots.size()));
            m_slots[m_count++] = frame;
        }

      private:
        std::vector<Frame> m_slots;
        size_t m_count = 0;
    };
    FrameStack m_frames;
    // storing: the size of the last outermost block handed to a stream whole, reserved for the
    // next one so that it does not grow from empty
    size_t m_lastHandedOver = 0;
    // loading: where values are read from. Inside a region, the window is the selected field of
    // the top block or the top object body, [m_readPos, m_readEnd) within the read buffer; every
    // value read checks its size against the window once. The other states: reading straight
    // from the stream (no region open), an absent field (reads do nothing), a block without a
    // selected field (a read is a schema error), and a storing archive (a read is refused).
    enum ReadState : uint8_t { kReadStream, kReadWindow, kReadAbsent, kReadNoField, kReadStoring };
    uint8_t m_readState = kReadStream;
    const uint8_t* m_readPos = nullptr;
    const uint8_t* m_readEnd = nullptr;
    // loading: the nested regions being read, the first m_regionDepth slots of m_regions
    std::vector<Region> m_regions;
    size_t m_regionDepth = 0;
    // loading: the bytes of the outermost region, which every nested region points into; kept
    // across regions and streams
    // (taken from the context's buffer pool, or the process's pool for reading, and given back)
    std::vector<uint8_t> m_readBuffer;
    // loading: objects being read inside one another (bounded, so hostile nesting cannot exhaust
    // the stack)
    int m_objectDepth = 0;
    // storing: class indexes whose names were written in this stream (each stream names the
    // classes it uses once, so it can be read without the others); one byte per index (non-zero:
    // named), which every object record reads with one load
    std::vector<uint8_t> m_classesInStream;
};
