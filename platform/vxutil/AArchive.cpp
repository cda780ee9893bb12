/*
 * Stores values, blocks and objects as length-prefixed bytes and reads them back through
 * bounds-checked windows. When storing, open frames collect bytes in m_pending with a gap for each
 * length; closing the outermost frame fills in the last length and sends everything to the bound
 * file. When loading, the outermost region is read whole into m_readBuffer and nested regions are
 * slices of it, with the read state telling whether bytes come from a window, from the stream or
 * from nowhere. Object identities and class indices live in the context, while the note of which
 * classes were already named belongs to the current stream. A file or stream must be bound before
 * bytes can move, and the blocks, fields and bodies opened must be closed in reverse order.
 */
#include "vxutil/AArchive.h"

#include "vxutil/ABufferPool.h"
#include "vxutil/AFPoint.h"
#include "vxutil/AFRect.h"
#include "vxutil/AFile.h"
#include "vxutil/AQuickMatrix.h"
#include "vxutil/ARoot.h"
#include "vxutil/AStreamFile.h"
#include "vxutil/IStorage.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <limits>

namespace
{
// Shared by all archives of the process and loaded anew for each object that createObject makes.
std::atomic<AArchiveFactory> g_factory{nullptr};
std::atomic<AArchiveResolver> g_resolver{nullptr};

// Stores the lowest byte first on either kind of machine, at an address that need not be aligned:
// 0x01020304 becomes 04 03 02 01.
void putU32(uint8_t* p, uint32_t v)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, 4); // the value's own bytes are the stored ones
    } else {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
        p[3] = uint8_t(v >> 24);
    }
}

// The inverse of putU32. The caller must have checked that four bytes are there.
uint32_t getU32(const uint8_t* p)
{
    if constexpr (std::endian::native == std::endian::little) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
} // namespace

void GLInitArchive(AArchiveFactory factory, AArchiveResolver resolver)
{
    // A resolver never outlives its factory.
    g_resolver.store(nullptr);
    // Between this store and the next, createObject finds a factory without a resolver and asks
    // the factory by class name.
    g_factory.store(factory);
    g_resolver.store(resolver);
}

// Makes a new region the top one. An entry left in m_regions above the current depth is reset and
// reused; one is added only when the depth has reached the size of the list.
inline AArchive::Region& AArchive::pushRegion(int kind)
{
    // Must come before the depth changes: the read position belongs to the region that is still on
    // top and would be lost otherwise.
    saveWindow();
    if (m_regionDepth == m_regions.size())
        m_regions.emplace_back();
    Region& region = m_regions[m_regionDepth++];
    region.reset(kind);
    return region;
}

// Puts the live read position back into the top region, so that reading can resume there once a
// nested region is popped.
inline void AArchive::saveWindow()
{
    if (m_regionDepth == 0 || m_readState != kReadWindow)
        return;
    // In a block the window is the selected field, so its position is kept apart from that of the
    // block; other regions are read through directly.
    Region& top = topRegion();
    (top.kind == kBlock ? top.fpos : top.pos) = m_readPos;
}

inline void AArchive::pushReadRegion(uint64_t length, int kind)
{
    if (m_readState != kReadWindow) {
        pushReadRegionSlow(length, kind);
        return;
    }
    // Inside a region: the new one is the next length bytes of the window.
    if (length > static_cast<uint64_t>(m_readEnd - m_readPos))
        fail(AArchiveException::endOfFile, "a length claims more than the data holds");
    // The parent moves past the child before pushRegion saves its position. With the window at
    // offset 10 and a length of 20, the child covers 10 to 30 and the parent resumes at 30,
    // however much of the child was read.
    const uint8_t* start = m_readPos;
    m_readPos += length;
    Region& region = pushRegion(kind);
    region.pos = start;
    region.end = start + length;
    m_readState = kReadWindow;
    m_readPos = region.pos;
    m_readEnd = region.end;
}

// The file is borrowed, not owned. Without a context the archive makes one of its own, so the
// other methods can use m_context without a null check.
AArchive::AArchive(AFile* file, unsigned mode, int, void*, std::shared_ptr<AArchiveContext> context)
    : m_file(file), m_mode(mode),
      m_context(context ? std::move(context) : std::make_shared<AArchiveContext>())
{
    loadWindow();
}

// Starts unbound: setFile, openStream or createStream has to supply the file before bytes can be
// stored or read.
AArchive::AArchive(unsigned mode, std::shared_ptr<AArchiveContext> context)
    : m_mode(mode), m_context(context ? std::move(context) : std::make_shared<AArchiveContext>())
{
    loadWindow();
}

// Hands the buffers back for reuse and writes nothing, so bytes of a block still open at this
// point are dropped.
AArchive::~AArchive()
{
    if (m_context && m_context->bufferPool())
        m_context->bufferPool()->give(m_pending);
    if (!m_readBuffer.empty())
        readPool()->give(m_readBuffer);
}

// Reading falls back to a common pool when the context has none; storing then works without a
// pool, as pushWriteFrame and flushPending test for null.
const std::shared_ptr<ABufferPool>& AArchive::readPool() const
{
    const std::shared_ptr<ABufferPool>& own = m_context->bufferPool();
    return own ? own : ABufferPool::forReading();
}

// Does not return, and callers count on that: the code after a failed check assumes the check
// held. The path of the bound file goes into the exception.
void AArchive::fail(int cause, const char* detail) const
{
    AString name;
    if (m_file)
        name = m_file->GetFilePath();
    throw AArchiveException(cause, name, detail);
}

void AArchive::checkLoading() const
{
    if (!IsLoading())
        fail(AArchiveException::writeOnly, "the archive stores");
}

void AArchive::checkStoring() const
{
    if (!IsStoring())
        fail(AArchiveException::readOnly, "the archive loads");
}

// Forgets half-written frames and half-read regions. The class notes go too, because each stream
// has to name its classes itself; the identities in the context stay, so objects can be shared
// across several streams.
void AArchive::resetStreamState()
{
    m_pendingSize = 0;
    m_later.clear();
    m_frames.clear();
    popRegionsTo(0);
    m_classesInStream.clear();
}

// Binds a file the caller keeps owning, and lets go of a stream the archive opened itself. Pending
// bytes are discarded, not written, so blocks must be finished before the switch.
void AArchive::setFile(AFile* file)
{
    if (m_streamFile && m_file == m_streamFile.get())
        m_streamFile.reset();
    m_file = file;
    resetStreamState();
}

void AArchive::setContext(std::shared_ptr<AArchiveContext> context)
{
    m_context = context ? std::move(context) : std::make_shared<AArchiveContext>();
    // The notes are indexed by the old context's class numbers. Kept, they could make a class of
    // the new context count as named when its name is not in the stream.
    m_classesInStream.clear();
}

void AArchive::Flush()
{
    // Data reaches the file as soon as the outermost block or object is finished.
    if (IsStoring() && m_file && m_frames.empty())
        m_file->Flush();
}

// Unbinds the file after checking that the stored data is complete. With a block still open it
// throws before anything is changed, and the archive stays bound.
void AArchive::Close()
{
    if (IsStoring() && !m_frames.empty())
        fail(AArchiveException::generic, "closing with an unfinished block");
    m_file = nullptr;
    m_streamFile.reset();
    resetStreamState();
}

// Close without the check, for giving up after a failure that left frames open; their bytes are
// lost.
void AArchive::Abort()
{
    m_file = nullptr;
    m_streamFile.reset();
    resetStreamState();
}

// ---- compound-file binding ----

namespace
{
// Translates storage errors to file errors. Other codes become generic, which includes a success
// code that came with no stream.
int streamCause(HRESULT hr)
{
    if (hr == STG_E_FILENOTFOUND || hr == STG_E_PATHNOTFOUND)
        return AFileException::fileNotFound;
    if (hr == STG_E_ACCESSDENIED)
        return AFileException::accessDenied;
    if (hr == STG_E_SHAREVIOLATION)
        return AFileException::sharingViolation;
    if (hr == STG_E_LOCKVIOLATION)
        return AFileException::lockViolation;
    if (hr == STG_E_MEDIUMFULL)
        return AFileException::diskFull;
    if (hr == STG_E_INVALIDNAME)
        return AFileException::badPath;
    return AFileException::generic;
}
} // namespace

// Reports failure by returning 0 and filling error if one is given, instead of throwing. The
// present binding is left alone until the new stream is open.
int AArchive::openStream(IStorage* storage, const char* name, unsigned, AFileException* error)
{
    if (!storage || !name) {
        if (error)
            *error = AFileException(AFileException::generic, 0, name);
        return 0;
    }
    DWORD flags = STGM_SHARE_EXCLUSIVE | (IsLoading() ? STGM_READ : STGM_READWRITE);
    IStream* stream = nullptr;
    HRESULT hr = storage->OpenStream(name, nullptr, flags, 0, &stream);
    if (FAILED(hr) || !stream) {
        if (error)
            *error = AFileException(streamCause(hr), hr, name);
        return 0;
    }
    auto file = std::make_unique<AStreamFile>(stream);
    stream->Release(); // the stream file holds its own reference
    // Has to precede the assignment below: setFile releases the stream held so far and resets the
    // state, and called afterwards it would drop the new stream.
    setFile(nullptr);
    m_streamFile = std::move(file);
    m_file = m_streamFile.get();
    return 1;
}

// Works as openStream does, but STGM_CREATE replaces a stream that already has this name, so its
// former content is gone.
int AArchive::createStream(IStorage* storage, const char* name, unsigned, AFileException* error)
{
    if (!storage || !name) {
        if (error)
            *error = AFileException(AFileException::generic, 0, name);
        return 0;
    }
    IStream* stream = nullptr;
    HRESULT hr =
        storage->CreateStream(name, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream);
    if (FAILED(hr) || !stream) {
        if (error)
            *error = AFileException(streamCause(hr), hr, name);
        return 0;
    }
    auto file = std::make_unique<AStreamFile>(stream);
    stream->Release();
    setFile(nullptr);
    m_streamFile = std::move(file);
    m_file = m_streamFile.get();
    return 1;
}

// Releases the reference that detachStream hands over; does nothing when the archive holds no
// stream of its own.
void AArchive::closeStream()
{
    if (IStream* stream = detachStream())
        stream->Release();
}

// Gives the stream to the caller, who must release it. A file bound with setFile is not touched
// and yields null. An unfinished block throws while the stream is still bound.
IStream* AArchive::detachStream()
{
    if (!m_streamFile)
        return nullptr;
    if (IsStoring() && !m_frames.empty())
        fail(AArchiveException::generic, "detaching with an unfinished block");
    IStream* stream = m_streamFile->Detach();
    m_streamFile.reset();
    m_file = nullptr;
    resetStreamState();
    return stream;
}

// ---- storing ----

void AArchive::growPending(size_t count)
{
    // The bytes beyond the pending ones are there to be written over. Within the room the vector
    // has, it grows by steps (the bytes it takes on are cleared); beyond it, at least doubling.
    const size_t wanted = m_pendingSize + count;
    // With a capacity of 1,000,000, a size of 100,000 and 100,010 bytes wanted, the size becomes
    // 165,536, so one step is cleared rather than the whole buffer. At a full capacity of 8,192
    // and 8,200 wanted, it becomes 16,384.
    if (wanted <= m_pending.capacity())
        m_pending.resize(std::min(m_pending.capacity(), std::max(wanted, m_pending.size() + 64 * 1024)));
    else
        m_pending.resize(std::max({wanted, 2 * m_pending.size(), size_t{4096}}));
}

// Inside an open frame bytes wait in m_pending, because the lengths before them are not known yet;
// outside one they go straight to the file. An empty run returns first and so succeeds even on an
// unbound archive.
void AArchive::emit(const void* bytes, size_t count)
{
    if (count == 0)
        return;
    if (!m_frames.empty()) {
        std::memcpy(pendingRoom(count), bytes, count);
        return;
    }
    if (!m_file)
        fail(AArchiveException::generic, "the archive is not bound to a stream");
    m_file->Write(bytes, count);
}

// A block holds nothing but tagged fields, so a value directly in one is refused. It may stand in
// a field, in an object body or outside all frames.
void AArchive::writeValueSlow(const void* bytes, size_t count)
{
    checkStoring();
    if (!m_frames.empty() && m_frames.back().kind == kBlock)
        fail(AArchiveException::badSchema, "a value outside a field (Tag missing)");
    emit(bytes, count);
}

// Opens a frame by reserving four bytes for its length, which closeWriteFrame fills in.
void AArchive::pushWriteFrame(int kind)
{
    if (m_frames.empty()) {
        // A new outermost block: start it in a kept buffer when there is one (its pages are
        // touched already), with the room the largest block of this or an earlier save through
        // the same pool needed, so that it does not grow (and copy) into it.
        const std::shared_ptr<ABufferPool>& pool = m_context->bufferPool();
        const size_t room = std::max(m_lastHandedOver, pool ? pool->blockSizeHint() : 0);
        if (m_pending.capacity() < std::max(room, ABufferPool::kMinKept)) {
            if (pool) {
                // Asks for more than the present capacity, so that a swap brings a larger buffer;
                // the smaller one then goes back to the pool.
                std::vector<uint8_t> kept = pool->takeAsGiven(std::max(room, m_pending.capacity() + 1));
                if (kept.capacity() > 0) {
                    m_pending.swap(kept);
                    pool->give(kept);
                }
            }
            // A new buffer gets a quarter more than the room, so that it serves the blocks of
            // later saves that grow a little, or that are somewhat smaller than the largest.
            if (m_pending.capacity() < room)
                m_pending.reserve(room + room / 4);
        }
    }
    // The place of the length is kept as an offset, since m_pending may move when it grows.
    m_frames.push_back(Frame{kind, m_pendingSize});
    putU32(pendingRoom(4), 0); // the length, once the frame is closed
}

// Fills in the length of the innermost frame, which must be of the given kind. For a block holding
// one 8-byte field under one tag, 17 bytes are pending: the field's length is at 5, giving 17 - 5
// - 4 = 8, and the block's is at 0, giving 13 for tag, length and value.
void AArchive::closeWriteFrame(int kind)
{
    if (m_frames.empty() || m_frames.back().kind != kind)
        fail(AArchiveException::badSchema, "unbalanced blocks");
    Frame frame = m_frames.back();
    m_frames.pop_back();
    // The sum is 64 bits wide so that an oversized block is noticed rather than wrapped. The
    // entries of m_later are in order of position, so the walk from the back can stop at the first
    // one before this frame's content.
    uint64_t length = m_pendingSize - frame.lengthAt - 4;
    // Fields produced later count with the frames that enclose them.
    for (auto later = m_later.rbegin(); later != m_later.rend() && later->at >= frame.lengthAt + 4; ++later)
        length += later->length;
    if (length > std::numeric_limits<uint32_t>::max())
        fail(AArchiveException::generic, "block too large");
    putU32(m_pending.data() + frame.lengthAt, static_cast<uint32_t>(length));
    // Bytes leave only when no frame is open, as an enclosing length would otherwise still be zero
    // in them.
    if (m_frames.empty())
        flushPending();
}

// Sends the finished outermost frame to the file. Each way out, thrown or not, sets m_pendingSize
// to 0, so that the next block does not start behind bytes of this one.
void AArchive::flushPending()
{
    if (!m_file) {
        m_pendingSize = 0;
        m_later.clear();
        fail(AArchiveException::generic, "the archive is not bound to a stream");
    }
    if (!m_later.empty()) {
        writeWithLaterFields();
        return;
    }
    // A large block (a page) goes to a stream without a copy: the stream takes the buffer, and the
    // next block starts with the room this one needed. Small ones are copied and the buffer kept.
    constexpr size_t kHandOver = 64 * 1024;
    // A block of 65,536 bytes is handed over, one of 65,535 is copied. A file bound from outside
    // takes the copying way at any size, since WriteOwned is called on the archive's own stream
    // file.
    if (m_pendingSize >= kHandOver && m_streamFile && m_file == m_streamFile.get()) {
        // Remembered because the buffer is given away here; pushWriteFrame uses it to size the
        // next one.
        m_lastHandedOver = m_pendingSize;
        if (const std::shared_ptr<ABufferPool>& pool = m_context->bufferPool())
            pool->noteBlockSize(m_pendingSize);
        m_pending.resize(m_pendingSize); // the stream takes the vector as it stands
        try {
            m_streamFile->WriteOwned(m_pending, m_context->bufferPool());
        } catch (...) {
            m_pendingSize = 0;
            throw;
        }
        m_pendingSize = 0;
        return;
    }
    try {
        m_file->Write(m_pending.data(), m_pendingSize);
    } catch (...) {
        m_pendingSize = 0;
        throw;
    }
    m_pendingSize = 0;
}

void AArchive::writeWithLaterFields()
{
    // The pending bytes go out in the pieces between the later fields, each field produced in
    // its place.
    std::vector<Later> later;
    // Moved to a local list, so that m_later is empty again even if a producer throws.
    later.swap(m_later);
    try {
        size_t from = 0;
        for (Later& field : later) {
            // With 30 pending bytes and one later field at 9, bytes 0 to 9 go out here, then the
            // field's content, and bytes 9 to 30 after the loop.
            m_file->Write(m_pending.data() + from, field.at - from);
            from = field.at;
            uint64_t given = 0;
            field.produce([&](const void* bytes, size_t count) {
                // The announced length is already in the file ahead of the content, so a differing
                // amount cannot be mended and must fail. As given never exceeds the length, the
                // subtraction cannot wrap.
                if (count > field.length - given)
                    fail(AArchiveException::generic, "a field gave more bytes than it announced");
                m_file->Write(bytes, count);
                given += count;
            });
            if (given != field.length)
                fail(AArchiveException::generic, "a field gave fewer bytes than it announced");
        }
        m_file->Write(m_pending.data() + from, m_pendingSize - from);
    } catch (...) {
        m_pendingSize = 0;
        throw;
    }
    m_pendingSize = 0;
}

// Raw bytes carry no length of their own: the reader must ask for the same count.
void AArchive::Write(const void* buffer, size_t count)
{
    writeValue(buffer, count);
}

// Stores a field of known length without holding its content in memory. Inside a frame, produce
// runs only when the outermost frame closes, so whatever it refers to must live until then;
// outside a frame it runs at once.
void AArchive::WriteLater(uint64_t length, std::function<void(const APieceWriter& put)> produce)
{
    checkStoring();
    if (!m_frames.empty() && m_frames.back().kind == kBlock)
        fail(AArchiveException::badSchema, "a value outside a field (Tag missing)");
    if (!produce)
        fail(AArchiveException::generic, "a field without content");
    if (m_frames.empty()) {
        uint64_t given = 0;
        produce([&](const void* bytes, size_t count) {
            if (count > length - given)
                fail(AArchiveException::generic, "a field gave more bytes than it announced");
            emit(bytes, count);
            given += count;
        });
        if (given != length)
            fail(AArchiveException::generic, "a field gave fewer bytes than it announced");
        return;
    }
    // Only the position is noted. No bytes are added to m_pending, which is why closeWriteFrame
    // adds these lengths itself.
    m_later.push_back(Later{m_pendingSize, length, std::move(produce)});
}

// Writes the byte count in the shortest of three forms, then the text without a terminator. A
// length of 300 is stored as FF 2C 01, and 65,534 as FF FF FF FE FF 00 00.
AArchive& AArchive::operator<<(const AString& text)
{
    checkStoring();
    size_t n = text.str().size();
    uint8_t head[7];
    size_t headLen;
    if (n < 0xFF) {
        head[0] = uint8_t(n);
        headLen = 1;
    } else if (n < 0xFFFE) {
        // Lengths from 0xFFFE up cannot use this form: operator>> takes 0xFFFF as the mark of the
        // long form and refuses 0xFFFE.
        head[0] = 0xFF;
        head[1] = uint8_t(n);
        head[2] = uint8_t(n >> 8);
        headLen = 3;
    } else {
        if (n > std::numeric_limits<uint32_t>::max())
            fail(AArchiveException::generic, "string too long");
        head[0] = 0xFF;
        head[1] = 0xFF;
        head[2] = 0xFF;
        putU32(head + 3, static_cast<uint32_t>(n));
        headLen = 7;
    }
    writeValue(head, headLen);
    // The write of the head has already checked that a value may stand here, so the text can go to
    // emit directly.
    emit(text.str().data(), n);
    return *this;
}

AArchive& AArchive::operator<<(const char* text)
{
    return *this << AString(text);
}

// Runs of doubles go out and come in as one piece of little-endian IEEE 754 values, the same bytes
// as one value after the other.
namespace
{
template <size_t N> void packDoubles(uint8_t (&bytes)[N * 8], const std::array<double, N>& values)
{
    if constexpr (std::endian::native == std::endian::little) {
        // The values' own bytes are the stored ones.
        std::memcpy(bytes, values.data(), N * 8);
    } else {
        for (size_t i = 0; i < N; ++i) {
            uint64_t bits;
            std::memcpy(&bits, &values[i], 8);
            for (int b = 0; b < 8; ++b)
                bytes[i * 8 + b] = uint8_t(bits >> (8 * b));
        }
    }
}

// Reads N * 8 bytes from an address that need not be aligned; the caller checks that they are
// there. The value 1.0 is stored as 00 00 00 00 00 00 F0 3F.
template <size_t N> std::array<double, N> unpackDoubles(const uint8_t* bytes)
{
    std::array<double, N> values;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(values.data(), bytes, N * 8);
    } else {
        for (size_t i = 0; i < N; ++i) {
            uint64_t bits = 0;
            for (int b = 0; b < 8; ++b)
                bits |= uint64_t(bytes[i * 8 + b]) << (8 * b);
            std::memcpy(&values[i], &bits, 8);
        }
    }
    return values;
}
} // namespace

// The order of the six values is part of the format and must match operator>>.
AArchive& AArchive::operator<<(const AQuickMatrix& m)
{
    uint8_t bytes[6 * 8];
    packDoubles<6>(bytes, {m.a, m.b, m.c, m.d, m.tx, m.ty});
    writeValue(bytes, sizeof bytes);
    return *this;
}
AArchive& AArchive::operator<<(const AFPoint& p)
{
    uint8_t bytes[2 * 8];
    packDoubles<2>(bytes, {p.x, p.y});
    writeValue(bytes, sizeof bytes);
    return *this;
}
AArchive& AArchive::operator<<(const AFRect& r)
{
    uint8_t bytes[4 * 8];
    packDoubles<4>(bytes, {r.left, r.top, r.right, r.bottom});
    writeValue(bytes, sizeof bytes);
    return *this;
}

// Opens a block. When loading, its fields are indexed at once, so that Tag can select them in any
// order.
void AArchive::tagStartSlow()
{
    if (IsStoring()) {
        if (!m_frames.empty() && m_frames.back().kind == kBlock)
            fail(AArchiveException::badSchema, "a block outside a field (Tag missing)");
        pushWriteFrame(kBlock);
        return;
    }
    if (m_readState == kReadNoField)
        fail(AArchiveException::badSchema, "a block outside a field (Tag missing)");
    if (m_readState == kReadAbsent) {
        pushRegion(kBlock).absentBlock = true;
        m_readState = kReadNoField;
        return;
    }
    uint32_t length = readU32();
    pushReadRegion(length, kBlock);
    Region& block = topRegion();
    parseBlock(block);
    // No field is selected yet: a read before the first Tag fails instead of taking header bytes
    // for a value.
    m_readState = kReadNoField;
}

// Storing, and loading where Tag does not select a present field in place (an absent field or
// block, no block open).
AArchive& AArchive::tagSlow(uint8_t n)
{
    // A field has no end call of its own: the next Tag closes it, and tagEndSlow closes the last
    // one.
    if (IsStoring()) {
        if (!m_frames.empty() && m_frames.back().kind == kField)
            closeWriteFrame(kField);
        if (m_frames.empty() || m_frames.back().kind != kBlock)
            fail(AArchiveException::badSchema, "Tag outside a block");
        *pendingRoom(1) = n;
        pushWriteFrame(kField);
        return *this;
    }
    if (m_regionDepth == 0 || topRegion().kind != kBlock)
        fail(AArchiveException::badSchema, "Tag outside a block");
    Region& block = topRegion();
    // A missing field is not an error. Reads of values then leave their targets as they are, so
    // the caller's preset values serve as defaults.
    if (block.absentBlock || !block.present(n)) {
        block.fieldSelected = true;
        block.fieldAbsent = true;
        m_readState = kReadAbsent;
    } else {
        selectPresentField(block, block.field(n));
    }
    return *this;
}

// Tells whether a field is there without selecting it. Storing answers 1, so that code shared by
// both directions writes the field.
int AArchive::getTagSlow(uint8_t n)
{
    if (IsStoring())
        return 1;
    if (m_regionDepth == 0 || topRegion().kind != kBlock)
        return 0;
    const Region& block = topRegion();
    return !block.absentBlock && block.present(n) ? 1 : 0;
}

void AArchive::tagEndSlow()
{
    if (IsStoring()) {
        if (!m_frames.empty() && m_frames.back().kind == kField)
            closeWriteFrame(kField);
        closeWriteFrame(kBlock);
        return;
    }
    if (m_regionDepth == 0 || topRegion().kind != kBlock)
        fail(AArchiveException::badSchema, "TagEnd without TagStart");
    // Fields that were not read are skipped without further work, since the parent's position was
    // moved past the block when it was opened.
    popRegionsTo(m_regionDepth - 1);
}

// Stores null as one byte, an object the context already knows as a 5-byte reference, and a new
// one with class index, identity and body. An object shared by several owners is therefore stored
// once.
void AArchive::vextoWriteObject(const ARoot* object)
{
    checkStoring();
    if (!m_frames.empty() && m_frames.back().kind == kBlock)
        fail(AArchiveException::badSchema, "an object outside a field (Tag missing)");
    if (!object) {
        uint8_t kind = kNullObject;
        emit(&kind, 1);
        return;
    }
    bool isNew = false;
    // The identity is taken before the body is stored, so an object that is reached again from its
    // own body ends in a reference instead of endless recursion.
    uint32_t id = m_context->objectIdFor(object, isNew);
    if (!isNew) {
        uint8_t rec[5] = {kObjectRef};
        putU32(rec + 1, id);
        emit(rec, sizeof rec);
        return;
    }
    const AString& name = object->getClassName();
    uint32_t index = m_context->classIndexFor(name);
    if (index >= m_classesInStream.size())
        m_classesInStream.resize(index + 1, 0);
    // kind (the first record of a class in this stream names it), class index, identity
    const bool named = !m_classesInStream[index];
    // Writes the same nine bytes as the general way below, but straight into room that m_pending
    // already has.
    if (!named && !m_frames.empty() && m_pending.size() - m_pendingSize >= 9) {
        uint8_t* head = m_pending.data() + m_pendingSize;
        head[0] = kNewObject;
        putU32(head + 1, index);
        putU32(head + 5, id);
        m_pendingSize += 9;
    } else {
        uint8_t head[9] = {named ? kNewObjectNamed : kNewObject};
        putU32(head + 1, index);
        putU32(head + 5, id);
        if (named) {
            // The name stands between the kind and the class index, where readObjectRecord expects
            // it; later records of the class in this stream leave it out.
            m_classesInStream[index] = 1;
            emit(head, 1);
            *this << name;
            emit(head + 1, 8);
        } else {
            emit(head, sizeof head);
        }
    }
    // The body is collected first, so that its length can lead it.
    if (!pushFrameInline(kBody))
        pushWriteFrame(kBody);
    // Compared after the call to find a block the object opened and did not close. A value of 1
    // means that the body is the outermost frame, whose closing must also send the bytes out.
    size_t bodyFrame = m_frames.size();
    // One method serves both directions and so is not const; storing goes through it as well.
    int ok = const_cast<ARoot*>(object)->vextoSerialize(*this);
    if (m_frames.size() != bodyFrame)
        fail(AArchiveException::badSchema, "an object left a block open");
    if (!ok)
        fail(AArchiveException::generic, "an object could not be stored");
    // Inside an enclosing frame, with no field produced later, the length goes in place.
    if (!(m_later.empty() && bodyFrame >= 2 && closeFrameInline()))
        closeWriteFrame(kBody);
}

// Recognizes a complete record from its bytes: the null record is one byte, a reference is one
// kind byte and a 4-byte identity.
bool AArchive::isStoredReference(const uint8_t* at, size_t count)
{
    return (count == 1 && at[0] == kNullObject) || (count == 5 && at[0] == kObjectRef);
}

// The 13 bytes are kind, class index, identity and body length, and the body must fill the rest
// exactly: a count of 33 needs a body length of 20. A record that carries its class name does not
// match.
bool AArchive::isStoredNewObject(const uint8_t* at, size_t count)
{
    return count >= 13 && at[0] == kNewObject && getU32(at + 9) == count - 13;
}

// The names go out in index order without their indices; readClassTable numbers them again by
// position.
void AArchive::writeClassTable()
{
    checkStoring();
    const std::vector<AString>& names = m_context->storedClasses();
    *this << static_cast<uint32_t>(names.size());
    for (const AString& name : names)
        *this << name;
}

// ---- loading ----

uint64_t AArchive::remaining()
{
    // Gives the upper bound against which lengths from the data are checked before memory is taken
    // for them. An absent field or a block without a selected field has nothing left.
    switch (m_readState) {
    case kReadWindow:
        return static_cast<uint64_t>(m_readEnd - m_readPos);
    case kReadStream: {
        if (!m_file)
            return 0;
        uint64_t length = m_file->GetLength();
        uint64_t pos = m_file->GetPosition();
        // A position beyond the end gives 0 rather than a wrapped, huge count.
        return pos < length ? length - pos : 0;
    }
    default:
        return 0;
    }
}

// Takes exactly count bytes or throws; there are no short reads. A count of 0 succeeds in every
// state.
void AArchive::readBytes(void* buffer, size_t count)
{
    if (count == 0)
        return;
    switch (m_readState) {
    case kReadWindow:
        if (count > static_cast<size_t>(m_readEnd - m_readPos))
            fail(AArchiveException::endOfFile, "a field or object ends early");
        std::memcpy(buffer, m_readPos, count);
        m_readPos += count;
        return;
    case kReadStream:
        if (!m_file)
            fail(AArchiveException::generic, "the archive is not bound to a stream");
        if (m_file->Read(buffer, count) != count)
            fail(AArchiveException::endOfFile, "the stream ends early");
        return;
    case kReadNoField:
        fail(AArchiveException::badSchema, "a value outside a field (Tag missing)");
    case kReadStoring:
        // Throws for a storing archive, so the case does not really run on into the next one.
        checkLoading();
        [[fallthrough]];
    default: // an absent field holds no bytes
        fail(AArchiveException::endOfFile, "a field or object ends early");
    }
}

// Returns false for an absent field and leaves the target untouched. Running out of data inside a
// present field throws instead.
bool AArchive::readValue(void* bytes, size_t count)
{
    if (m_readState == kReadWindow && count <= static_cast<size_t>(m_readEnd - m_readPos)) {
        std::memcpy(bytes, m_readPos, count);
        m_readPos += count;
        return true;
    }
    checkLoading();
    if (m_readState == kReadAbsent)
        return false;
    readBytes(bytes, count);
    return true;
}

// The result is dropped, so the caller has to preset the buffer if the field may be absent.
void AArchive::Read(void* buffer, size_t count)
{
    readValue(buffer, count);
}

inline uint8_t AArchive::readU8()
{
    if (m_readState == kReadWindow && m_readPos < m_readEnd)
        return *m_readPos++;
    uint8_t v;
    readBytes(&v, 1);
    return v;
}

inline uint32_t AArchive::readU32()
{
    if (m_readState == kReadWindow && static_cast<size_t>(m_readEnd - m_readPos) >= 4) {
        uint32_t v = getU32(m_readPos);
        m_readPos += 4;
        return v;
    }
    return readU32Slow();
}

uint32_t AArchive::readU32Slow()
{
    uint8_t b[4];
    readBytes(b, 4);
    return getU32(b);
}

void AArchive::pushReadRegionSlow(uint64_t length, int kind)
{
    if (m_readState != kReadStream) {
        // An absent field can still open an empty region, which keeps the later pops balanced.
        if (length > 0) // no bytes to take
            fail(AArchiveException::endOfFile, "a length claims more than the data holds");
        pushRegion(kind);
        loadWindow();
        return;
    }
    // Checked before the buffer is sized, so that a damaged length cannot ask for gigabytes.
    if (length > remaining())
        fail(AArchiveException::endOfFile, "a length claims more than the data holds");
    const auto size = static_cast<size_t>(length);
    // The outermost region is read whole into the archive's buffer; the buffer is not cleared
    // first, every byte of it is read over.
    if (size > m_readBuffer.size()) {
        // A kept buffer large enough saves touching fresh memory (costly for buffers of
        // megabytes), and comes with the bytes it held, which are not cleared before they are read
        // over; a buffer given up here goes back to the pool.
        const std::shared_ptr<ABufferPool>& pool = readPool();
        std::vector<uint8_t> kept = pool->takeAsGiven(size);
        pool->give(m_readBuffer);
        m_readBuffer.swap(kept);
        // Sized to its full capacity, so that later blocks up to that size pass the test above
        // without another trip to the pool.
        m_readBuffer.resize(std::max(size, m_readBuffer.capacity()));
    }
    // Done while the state is still the stream, so the bytes come from the file, and a failed read
    // leaves no region pushed. Nested regions will point into this buffer, which must not be
    // replaced while they are in use.
    readBytes(m_readBuffer.data(), size);
    Region& region = pushRegion(kind);
    region.pos = m_readBuffer.data();
    region.end = region.pos + size;
    m_readState = kReadWindow;
    m_readPos = region.pos;
    m_readEnd = region.end;
}

// Indexes the fields without moving the read position. Each has a 5-byte header of tag and length,
// and both header and content must fit in what is left of the block.
inline void AArchive::parseBlock(Region& block)
{
    const uint8_t* p = block.pos;
    const uint8_t* end = block.end;
    while (p < end) {
        if (end - p < 5)
            fail(AArchiveException::endOfFile, "a field header is cut short");
        uint8_t tag = p[0];
        uint32_t length = getU32(p + 1);
        p += 5;
        if (length > static_cast<size_t>(end - p))
            fail(AArchiveException::endOfFile, "a field claims more than its block holds");
        // If a tag occurs twice, the first field counts and the later one is passed over.
        if (!block.present(tag)) {
            // The 256 possible tags are spread over 64-bit words: tag 70 is bit 6 of word 1.
            block.presentBits[tag >> 6] |= uint64_t(1) << (tag & 63);
            block.fields.push_back({p, length, tag});
        }
        p += length;
    }
}

AArchive& AArchive::operator>>(AString& text)
{
    // The common case, a short string wholly inside the window, is taken from it in place.
    if (m_readState == kReadWindow && m_readPos < m_readEnd && *m_readPos < 0xFF &&
        *m_readPos < static_cast<size_t>(m_readEnd - m_readPos)) {
        // The strict comparison above leaves room for the length byte itself: a text of 5 bytes
        // needs 6 in the window.
        const size_t length = *m_readPos;
        text.str().assign(reinterpret_cast<const char*>(m_readPos + 1), length);
        m_readPos += 1 + length;
        return *this;
    }
    checkLoading();
    // An absent field leaves text as the caller set it.
    if (fieldAbsent())
        return *this;
    uint64_t length = readU8();
    if (length == 0xFF) {
        uint8_t w[2];
        readBytes(w, 2);
        // The bytes 2C 01 give 300. The two highest values are not lengths but marks, sorted out
        // below.
        length = uint32_t(w[0]) | (uint32_t(w[1]) << 8);
        if (length == 0xFFFF)
            length = readU32();
        else if (length == 0xFFFE)
            fail(AArchiveException::badSchema, "unsupported string form");
    }
    // Checked before the string is allocated, as the length comes from the data.
    if (length > remaining())
        fail(AArchiveException::endOfFile, "a string claims more than the data holds");
    std::string s(static_cast<size_t>(length), '\0');
    readBytes(s.data(), s.size());
    text = AString(std::move(s));
    return *this;
}

// Takes the values from the window in place when all 48 bytes are there; otherwise readValue
// decides between an absent field, which leaves m unchanged, and an error.
AArchive& AArchive::operator>>(AQuickMatrix& m)
{
    constexpr size_t size = 6 * 8;
    std::array<double, 6> v;
    if (m_readState == kReadWindow && size <= static_cast<size_t>(m_readEnd - m_readPos)) {
        v = unpackDoubles<6>(m_readPos);
        m_readPos += size;
    } else {
        uint8_t bytes[size];
        if (!readValue(bytes, size))
            return *this;
        v = unpackDoubles<6>(bytes);
    }
    m = AQuickMatrix(v[0], v[1], v[2], v[3], v[4], v[5]);
    return *this;
}

AArchive& AArchive::operator>>(AFPoint& p)
{
    constexpr size_t size = 2 * 8;
    std::array<double, 2> v;
    if (m_readState == kReadWindow && size <= static_cast<size_t>(m_readEnd - m_readPos)) {
        v = unpackDoubles<2>(m_readPos);
        m_readPos += size;
    } else {
        uint8_t bytes[size];
        if (!readValue(bytes, size))
            return *this;
        v = unpackDoubles<2>(bytes);
    }
    p = AFPoint(v[0], v[1]);
    return *this;
}

AArchive& AArchive::operator>>(AFRect& r)
{
    constexpr size_t size = 4 * 8;
    std::array<double, 4> v;
    if (m_readState == kReadWindow && size <= static_cast<size_t>(m_readEnd - m_readPos)) {
        v = unpackDoubles<4>(m_readPos);
        m_readPos += size;
    } else {
        uint8_t bytes[size];
        if (!readValue(bytes, size))
            return *this;
        v = unpackDoubles<4>(bytes);
    }
    r = AFRect(v[0], v[1], v[2], v[3]);
    return *this;
}

// Returns a new object owned by the caller, or null when neither the factory nor the registry
// knows the class.
ARoot* AArchive::createObject(uint32_t classIndex, const AString& className)
{
    // The factory is asked until it declines a class of the file; the registry is asked once per
    // class of the file (a document holds many objects of few classes).
    if (AArchiveFactory factory = g_factory.load(); factory && !m_context->factoryDeclined(classIndex)) {
        // The factory's maker for the class, asked for once per class of the file.
        if (AArchiveResolver resolver = g_resolver.load()) {
            if (const AArchiveMaker* make = m_context->factoryMaker(classIndex, resolver))
                if (ARoot* object = (*make)())
                    return object;
        } else if (ARoot* object = factory(className.c_str())) {
            return object;
        }
        // Reached also when a maker exists but gives no object; from then on the registry alone
        // serves this class in this context.
        m_context->noteFactoryDeclined(classIndex);
    }
    ARootCreator creator = m_context->registeredCreator(classIndex);
    return creator ? creator() : nullptr;
}

ARoot* AArchive::vextoReadObject()
{
    return readObjectRecord(nullptr);
}

// Sets newId to a nonzero identity only if this call created the object. Null, a reference and an
// unknown class give 0, which tells the caller that there is nothing new to own.
ARoot* AArchive::vextoReadObject(uint32_t* newId)
{
    return readObjectRecord(newId);
}

ARoot* AArchive::readObjectRecord(uint32_t* newId)
{
    checkLoading();
    if (newId)
        *newId = 0;
    if (fieldAbsent())
        return nullptr;
    uint8_t kind = readU8();
    if (kind == kNullObject)
        return nullptr;
    if (kind == kObjectRef) {
        uint32_t id = readU32();
        ARoot* object = nullptr;
        if (!m_context->findObject(id, object))
            fail(AArchiveException::badIndex, "a reference to an object not read before");
        return object;
    }
    if (kind != kNewObject && kind != kNewObjectNamed)
        fail(AArchiveException::badSchema, "unknown object record");
    uint32_t index;
    if (kind == kNewObjectNamed) {
        AString name;
        *this >> name;
        index = readU32();
        if (!m_context->defineClass(index, name))
            fail(AArchiveException::badIndex, "a class index bound to two names");
    } else {
        index = readU32();
    }
    const AString* known = m_context->className(index);
    if (!known)
        fail(AArchiveException::badIndex, "a class index not in the class table");
    const AString& className = *known; // the context's entries stay where they are
    uint32_t id = readU32();
    ARoot* existing = nullptr;
    // Identity 0 is refused because newId uses it for "nothing created".
    if (id == 0 || m_context->findObject(id, existing))
        fail(AArchiveException::badIndex, "an object identity used twice");
    uint32_t bodyLength = readU32();
    size_t depth = m_regionDepth;
    // Confines the object to its own body: reading past it fails, and bytes it leaves unread are
    // skipped when the region is popped.
    pushReadRegion(bodyLength, kBody);

    ARoot* object = nullptr;
    try {
        object = createObject(index, className);
    } catch (...) {
        popRegionsTo(depth);
        throw;
    }
    // Entered before the body is read, so that a reference from inside the body back to this
    // object can be resolved. An unknown class is entered too, with null as its object.
    m_context->addObject(id, object);
    if (!object) { // a class this program does not know: its body is skipped
        popRegionsTo(depth);
        return nullptr;
    }
    // Counts the nesting down again on every way out of the scope, exceptions included.
    struct DepthGuard {
        int& depth;
        explicit DepthGuard(int& d) : depth(d) { ++depth; }
        ~DepthGuard() { --depth; }
    };
    try {
        DepthGuard guard(m_objectDepth);
        // Each nested object takes stack for its recursive read, so the depth the data can demand
        // has to be bounded.
        if (m_objectDepth > kMaxObjectDepth)
            fail(AArchiveException::badSchema, "objects nested too deeply");
        int ok = object->vextoSerialize(*this);
        if (m_regionDepth != depth + 1)
            fail(AArchiveException::badSchema, "an object left a block open");
        if (!ok)
            fail(AArchiveException::generic, "an object could not be read");
    } catch (...) {
        // The identity is forgotten before the object is deleted, so the context is not left with
        // a pointer to freed memory.
        popRegionsTo(depth);
        m_context->forgetObject(id);
        delete object;
        throw;
    }
    popRegionsTo(depth);
    if (newId)
        *newId = id;
    return object;
}

// Always throws. A nonzero newId means the last read created the object and nobody owns it yet, so
// it is deleted here; with 0 it came from a reference and belongs to someone else.
void AArchive::rejectObjectClass(ARoot* object, uint32_t newId)
{
    if (newId) {
        m_context->forgetObject(newId);
        delete object;
    }
    fail(AArchiveException::badIndex, "an object of the wrong class");
}

// Gives a second owner an object of its own, which the caller must delete.
ARoot* AArchive::copyOfReadObject(const ARoot& object)
{
    ARoot* copy = object.duplicate();
    // The types are compared because a class that inherits duplicate from its base would give a
    // copy of the base class only.
    if (!copy || typeid(*copy) != typeid(object)) {
        delete copy;
        fail(AArchiveException::badIndex, "an object owned twice that cannot be copied");
    }
    return copy;
}

void AArchive::readClassTable()
{
    checkLoading();
    uint32_t count = readU32();
    // Bounds the loop by the data at hand, so a damaged count fails here and not after many
    // rounds.
    if (count > remaining()) // every name takes at least its length byte
        fail(AArchiveException::endOfFile, "a class count beyond the data");
    for (uint32_t i = 0; i < count; ++i) {
        AString name;
        *this >> name;
        // The position in the table is the class index, as writeClassTable wrote it. A name that
        // conflicts with one already bound to that index is refused.
        if (name.IsEmpty() || !m_context->defineClass(i, name))
            fail(AArchiveException::badIndex, "a class table that disagrees with the data");
    }
}
