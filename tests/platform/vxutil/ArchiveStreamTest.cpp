// Binding the archive to streams of a storage, through a small in-memory stand-in of the storage
// interfaces (the compound-file library has its own tests of the real thing).
#include "TestClasses.h"
#include "vxutil/AArchive.h"
#include "vxutil/AStreamFile.h"
#include "vxutil/IStorage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace
{

// Named byte vectors stand behind the streams, and the tests bind an archive to one stream after
// another and look at the objects, bytes and reference counts that result. The storage's map and
// each open stream share a vector, so bytes outlive the stream that wrote them and a later
// OpenStream finds them. Each stream has its own position and starts with one reference, which
// belongs to whoever asked for it. WatchedStorage adds a reference of its own, which keeps a
// stream alive for inspection after the archive lets go.
class MemStream : public IStream
{
  public:
    explicit MemStream(std::shared_ptr<std::vector<uint8_t>> data) : m_data(std::move(data)) {}
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        // Kept in a local because the members are gone after delete this.
        ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT Read(void* buffer, ULONG count, ULONG* read) override
    {
        // At or past the end nothing is read; without the test the unsigned subtraction would wrap
        // to a huge count. A short read still returns S_OK, and only the count tells the caller.
        size_t n = m_pos < m_data->size() ? std::min<size_t>(count, m_data->size() - m_pos) : 0;
        std::memcpy(buffer, m_data->data() + m_pos, n);
        m_pos += n;
        if (read)
            *read = static_cast<ULONG>(n);
        return S_OK;
    }
    HRESULT Write(const void* buffer, ULONG count, ULONG* written) override
    {
        // Grows only when the write ends past the data; a write inside it keeps the size. With 3
        // bytes held and the position at 5, writing 2 makes 7, and resize fills bytes 3 and 4 with
        // zeros.
        if (m_pos + count > m_data->size())
            m_data->resize(m_pos + count);
        std::memcpy(m_data->data() + m_pos, buffer, count);
        m_pos += count;
        if (written)
            *written = count;
        return S_OK;
    }
    HRESULT Seek(int64_t move, DWORD origin, uint64_t* newPosition) override
    {
        int64_t base = origin == STREAM_SEEK_SET   ? 0
                       : origin == STREAM_SEEK_CUR ? int64_t(m_pos)
                                                   : int64_t(m_data->size());
        // A target before the start is refused and the position stays as it was; one past the end
        // is accepted.
        if (base + move < 0)
            return STG_E_INVALIDFUNCTION;
        m_pos = static_cast<size_t>(base + move);
        if (newPosition)
            *newPosition = m_pos;
        return S_OK;
    }
    HRESULT SetSize(uint64_t size) override
    {
        m_data->resize(size);
        return S_OK;
    }
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT Stat(STATSTG* stat, DWORD) override
    {
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        stat->cbSize = m_data->size();
        return S_OK;
    }
    ULONG refs() const { return m_refs; }

  private:
    std::shared_ptr<std::vector<uint8_t>> m_data;
    size_t m_pos = 0;
    ULONG m_refs = 1;
};

// A storage holding named streams only.
class MemStorage : public IStorage
{
  public:
    // Not counted: the tests keep the storage as a local variable, so a release must not delete
    // it.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT CreateStream(const char* name, DWORD, DWORD, DWORD, IStream** stream) override
    {
        // Creating an existing name gives it a new, empty vector. A stream still open on the old
        // one keeps that through its own shared pointer.
        auto& data = m_streams[name];
        data = std::make_shared<std::vector<uint8_t>>();
        *stream = new MemStream(data);
        return S_OK;
    }
    HRESULT OpenStream(const char* name, void*, DWORD, DWORD, IStream** stream) override
    {
        auto it = m_streams.find(name);
        if (it == m_streams.end())
            return STG_E_FILENOTFOUND;
        *stream = new MemStream(it->second);
        return S_OK;
    }
    // From here on, calls outside what these tests need mostly answer E_NOTIMPL.
    HRESULT CreateStorage(const char*, DWORD, DWORD, DWORD, IStorage**) override { return E_NOTIMPL; }
    HRESULT OpenStorage(const char*, IStorage*, DWORD, void*, DWORD, IStorage**) override
    {
        return E_NOTIMPL;
    }
    HRESULT CopyTo(DWORD, const void*, void*, IStorage*) override { return E_NOTIMPL; }
    HRESULT MoveElementTo(const char*, IStorage*, const char*, DWORD) override { return E_NOTIMPL; }
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT EnumElements(DWORD, void*, DWORD, IEnumSTATSTG**) override { return E_NOTIMPL; }
    HRESULT DestroyElement(const char*) override { return E_NOTIMPL; }
    HRESULT RenameElement(const char*, const char*) override { return E_NOTIMPL; }
    HRESULT SetClass(const CLSID&) override { return E_NOTIMPL; }
    HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }

    // Public, so a test can look at the stored bytes directly.
    std::map<std::string, std::shared_ptr<std::vector<uint8_t>>> m_streams;
};

TEST(ArchiveStream, OneArchiveMovesAcrossStreamsKeepingIdentity)
{
    MemStorage storage;
    auto shared = std::make_unique<ATestNode>(1, "shared");
    auto holder = std::make_unique<ATestNode>(2, "holder");
    // The reference that crosses streams: shared is stored in "Objects", its holder in
    // "Selection".
    holder->peer = shared.get();
    {
        AArchive ar(AArchive::store);
        ASSERT_EQ(ar.createStream(&storage, "Objects", 0x103, nullptr), 1);
        ar << shared.get();
        // detachStream hands the archive's reference to the caller, who must release it.
        // closeStream, used for the other streams, does the release itself.
        IStream* s = ar.detachStream();
        ASSERT_NE(s, nullptr);
        s->Release();
        ASSERT_EQ(ar.createStream(&storage, "Selection", 0x103, nullptr), 1);
        ar << holder.get();
        ar.closeStream();
        // Written last, after both objects have been stored, but read first below, before any
        // object is loaded.
        ASSERT_EQ(ar.createStream(&storage, "ClassTable", 0x103, nullptr), 1);
        ar.writeClassTable();
        ar.closeStream();
    }
    AArchive ar(AArchive::load);
    ASSERT_EQ(ar.openStream(&storage, "ClassTable", 1, nullptr), 1);
    ar.readClassTable();
    ar.closeStream();
    ASSERT_EQ(ar.openStream(&storage, "Objects", 1, nullptr), 1);
    std::unique_ptr<ATestNode> s(ar.readObjectAs<ATestNode>());
    ar.closeStream();
    ASSERT_EQ(ar.openStream(&storage, "Selection", 1, nullptr), 1);
    std::unique_ptr<ATestNode> h(ar.readObjectAs<ATestNode>());
    ar.closeStream();
    ASSERT_TRUE(s && h);
    // The same pointer, not an equal copy: the loading archive remembers objects by identity after
    // their stream is closed.
    EXPECT_EQ(h->peer, s.get());
    EXPECT_EQ(s->name, "shared");
}

TEST(ArchiveStream, MissingStreamIsReportedWithoutThrowing)
{
    MemStorage storage;
    AArchive ar(AArchive::load);
    AFileException error;
    // Failure is the return value 0, with the cause left in the exception object that was passed
    // in. A null storage gives 0 as well, with or without such an object.
    EXPECT_EQ(ar.openStream(&storage, "Header", 1, &error), 0);
    EXPECT_EQ(error.m_cause, AFileException::fileNotFound);
    EXPECT_EQ(ar.openStream(nullptr, "Header", 1, &error), 0);
    EXPECT_EQ(ar.createStream(nullptr, "Header", 0x103, nullptr), 0);
    EXPECT_EQ(ar.detachStream(), nullptr);
}

// Keeps a reference of the last stream it created, so a test can see what the archive gives back.
class WatchedStorage : public MemStorage
{
  public:
    ~WatchedStorage()
    {
        // Gives back only the watcher's reference; the archive's is its own affair.
        if (m_last)
            m_last->Release();
    }
    HRESULT CreateStream(const char* name, DWORD mode, DWORD r1, DWORD r2, IStream** stream) override
    {
        const HRESULT hr = MemStorage::CreateStream(name, mode, r1, r2, stream);
        if (SUCCEEDED(hr)) {
            if (m_last)
                m_last->Release();
            // The cast holds because MemStorage::CreateStream makes nothing but MemStream objects.
            m_last = static_cast<MemStream*>(*stream);
            m_last->AddRef();
        }
        return hr;
    }

    MemStream* m_last = nullptr;
};

TEST(ArchiveStream, CloseStreamReleasesTheBoundStream)
{
    // Declared before the archive and so destroyed after it, as a stream may still be bound when
    // the test ends.
    WatchedStorage storage;
    AArchive ar(AArchive::store);
    ASSERT_EQ(ar.createStream(&storage, "Objects", 0x103, nullptr), 1);
    MemStream* stream = storage.m_last;
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->refs(), 2u); // the archive's and the watcher's
    ar << int32_t{7};
    ar.closeStream();
    // The reference left is the watcher's. Without it closing would have deleted the stream, and
    // refs() would read freed memory.
    EXPECT_EQ(stream->refs(), 1u);
    EXPECT_EQ(ar.GetFile(), nullptr);
    ar.closeStream(); // nothing bound: nothing to release
    EXPECT_EQ(stream->refs(), 1u);
    // The one int32_t reached the stream by the time it was closed.
    EXPECT_EQ(storage.m_streams["Objects"]->size(), 4u);
    ASSERT_EQ(ar.createStream(&storage, "Selection", 0x103, nullptr), 1);
    ar.TagStart();
    EXPECT_THROW(ar.closeStream(), AArchiveException); // as detaching: not with a block open
}

TEST(ArchiveStream, StreamFileHoldsItsOwnReference)
{
    auto data = std::make_shared<std::vector<uint8_t>>();
    auto* stream = new MemStream(data);
    {
        AStreamFile file(stream);
        // One from new and one taken by the file.
        EXPECT_EQ(stream->refs(), 2u);
        file.Write("abc", 3);
        file.SeekToBegin();
        char buf[4] = {};
        // Asks for 10 with 3 available: the short count is returned, not an error. The zeroed
        // fourth byte of buf ends the string for the next check.
        EXPECT_EQ(file.Read(buf, 10), 3u);
        EXPECT_STREQ(buf, "abc");
        EXPECT_EQ(file.GetLength(), 3u);
        // MemStream refuses a position of -10 with an error code, which the file turns into an
        // exception.
        EXPECT_THROW(file.Seek(-10, AFile::begin), AFileException);
    }
    // The file gave back its own reference and no more; the Release below drops the last one and
    // deletes the stream.
    EXPECT_EQ(stream->refs(), 1u);
    stream->Release();
}

} // namespace
