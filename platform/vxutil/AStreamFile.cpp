/*
 * Presents an IStream through the AFile interface by forwarding each operation to m_stream and
 * turning failed HRESULTs into AFileException. Attach takes a reference, Close drops it and Detach
 * passes it to the caller; in between, the read and write position lives in the stream, not here.
 * Without a stream, reading, writing, seeking and the length calls throw, while Flush and Close do
 * nothing.
 */
#include "vxutil/AStreamFile.h"

#include "vxutil/AException.h"
#include "vxutil/IStorage.h"

#include <algorithm>

AStreamFile::AStreamFile(IStream* stream)
{
    Attach(stream);
}

AStreamFile::~AStreamFile()
{
    Close();
}

void AStreamFile::Attach(IStream* stream)
{
    Close();
    m_stream = stream;
    if (m_stream)
        m_stream->AddRef();
}

IStream* AStreamFile::Detach()
{
    IStream* s = m_stream;
    m_stream = nullptr;
    return s;
}

bool AStreamFile::Open(const char*, unsigned, AFileException* error)
{
    // A stream file is bound with Attach, not opened by name.
    if (error)
        *error = AFileException(AFileException::generic);
    return false;
}

namespace
{
// Codes without a case of their own stay generic, but the HRESULT travels in the exception, so the
// exact failure is not lost.
[[noreturn]] void streamFailure(HRESULT hr)
{
    int cause = AFileException::generic;
    if (hr == STG_E_MEDIUMFULL)
        cause = AFileException::diskFull;
    else if (hr == STG_E_ACCESSDENIED)
        cause = AFileException::accessDenied;
    else if (hr == STG_E_READFAULT || hr == STG_E_WRITEFAULT)
        cause = AFileException::hardIO;
    throw AFileException(cause, hr);
}
} // namespace

size_t AStreamFile::Read(void* buffer, size_t count)
{
    if (!m_stream)
        throw AFileException(AFileException::generic);
    size_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < count) {
        // The stream counts in ULONG, which may be narrower than size_t, so large requests are
        // split: 2.5 GiB goes as 1, 1 and 0.5 GiB.
        ULONG chunk = static_cast<ULONG>(std::min<size_t>(count - done, 1u << 30));
        ULONG got = 0;
        HRESULT hr = m_stream->Read(out + done, chunk, &got);
        if (FAILED(hr))
            streamFailure(hr);
        done += got;
        // Fewer bytes than asked for means the stream has ended, so the caller gets a short count
        // and no exception.
        if (got < chunk)
            break;
    }
    return done;
}

void AStreamFile::Write(const void* buffer, size_t count)
{
    if (!m_stream)
        throw AFileException(AFileException::generic);
    size_t done = 0;
    auto* in = static_cast<const char*>(buffer);
    while (done < count) {
        ULONG chunk = static_cast<ULONG>(std::min<size_t>(count - done, 1u << 30));
        ULONG put = 0;
        HRESULT hr = m_stream->Write(in + done, chunk, &put);
        if (FAILED(hr))
            streamFailure(hr);
        // A successful call that took only part of the chunk is treated as a full disk; chunks
        // written before it stay in the stream.
        if (put != chunk)
            throw AFileException(AFileException::diskFull);
        done += put;
    }
}

void AStreamFile::WriteOwned(std::vector<uint8_t>& bytes, const std::shared_ptr<ABufferPool>& returnTo)
{
    if (!m_stream || bytes.size() > (1u << 30)) {
        // Copied (or refused); the buffer goes back either way, also when the write throws.
        struct GiveBack {
            std::vector<uint8_t>& bytes;
            const std::shared_ptr<ABufferPool>& pool;
            // Runs on the normal return and on both throws below. The pool gets the buffer first,
            // and clear() then leaves the caller's vector empty whether or not there is a pool.
            ~GiveBack()
            {
                if (pool)
                    pool->give(bytes);
                bytes.clear();
            }
        } giveBack{bytes, returnTo};
        if (!m_stream)
            throw AFileException(AFileException::generic);
        Write(bytes.data(), bytes.size());
        return;
    }
    // Taken before the call, because the stream may empty the vector and its size would no longer
    // tell what was asked for.
    const size_t count = bytes.size();
    ULONG put = 0;
    const HRESULT hr = m_stream->WriteOwned(bytes, &put, returnTo);
    if (FAILED(hr))
        streamFailure(hr);
    if (put != count)
        throw AFileException(AFileException::diskFull);
}

uint64_t AStreamFile::Seek(int64_t offset, SeekPosition from)
{
    if (!m_stream)
        throw AFileException(AFileException::generic);
    DWORD origin = from == begin ? STREAM_SEEK_SET : (from == current ? STREAM_SEEK_CUR : STREAM_SEEK_END);
    uint64_t pos = 0;
    HRESULT hr = m_stream->Seek(offset, origin, &pos);
    if (FAILED(hr))
        throw AFileException(AFileException::badSeek, hr);
    return pos;
}

uint64_t AStreamFile::GetPosition() const
{
    if (!m_stream)
        throw AFileException(AFileException::generic);
    uint64_t pos = 0;
    // A move of zero bytes from the current place reports the position without changing it.
    HRESULT hr = m_stream->Seek(0, STREAM_SEEK_CUR, &pos);
    if (FAILED(hr))
        throw AFileException(AFileException::badSeek, hr);
    return pos;
}

uint64_t AStreamFile::GetLength() const
{
    if (!m_stream)
        throw AFileException(AFileException::generic);
    STATSTG st;
    // Without the name, Stat allocates no string that would have to be freed here.
    HRESULT hr = m_stream->Stat(&st, STATFLAG_NONAME);
    if (FAILED(hr))
        streamFailure(hr);
    return st.cbSize;
}

void AStreamFile::SetLength(uint64_t length)
{
    if (!m_stream)
        throw AFileException(AFileException::generic);
    HRESULT hr = m_stream->SetSize(length);
    if (FAILED(hr))
        streamFailure(hr);
}

void AStreamFile::Flush()
{
    if (m_stream) {
        HRESULT hr = m_stream->Commit(STGC_DEFAULT);
        if (FAILED(hr))
            streamFailure(hr);
    }
}

void AStreamFile::Close()
{
    if (m_stream) {
        IStream* s = m_stream;
        // Cleared before Release so that a second Close, or the destructor, cannot release the
        // same reference again. Nothing is committed here, so a caller that must see write
        // failures calls Flush first.
        m_stream = nullptr;
        s->Release();
    }
}
