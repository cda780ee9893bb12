// Fuzz target of the compound file reader: opens arbitrary bytes, walks every storage, reads every
// stream; for small inputs also opens them for writing and commits, so the writer meets whatever
// trees the reader accepts.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "storage/CompoundFile.h"

namespace
{

void walk(IStorage* storage, int depth)
{
    IEnumSTATSTG* e = nullptr;
    if (FAILED(storage->EnumElements(0, nullptr, 0, &e)))
        return;
    STATSTG st;
    std::vector<uint8_t> buffer(65536);
    while (e->Next(1, &st, nullptr) == S_OK) {
        if (st.type == STGTY_STORAGE) {
            IStorage* sub = nullptr;
            if (SUCCEEDED(storage->OpenStorage(st.name, nullptr, STGM_READ, nullptr, 0, &sub))) {
                walk(sub, depth + 1);
                sub->Release();
            }
        } else {
            IStream* stream = nullptr;
            if (SUCCEEDED(storage->OpenStream(st.name, nullptr, STGM_READ, 0, &stream))) {
                ULONG got = 0;
                uint64_t total = 0;
                while (SUCCEEDED(stream->Read(buffer.data(), static_cast<ULONG>(buffer.size()), &got)) &&
                       got > 0)
                    total += got;
                if (total != st.cbSize)
                    std::abort(); // a stream must read back exactly its size
                stream->Release();
            }
        }
    }
    e->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ILockBytes* lockBytes = nullptr;
    if (FAILED(CreateILockBytesOnMemory(data, size, &lockBytes)))
        return 0;
    IStorage* root = nullptr;
    if (SUCCEEDED(StgOpenStorageOnILockBytes(lockBytes, nullptr, STGM_READ, nullptr, 0, &root))) {
        walk(root, 0);
        root->Release();
        if (size < (1u << 20) &&
            SUCCEEDED(StgOpenStorageOnILockBytes(lockBytes, nullptr, STGM_READWRITE, nullptr, 0, &root))) {
            if (FAILED(root->Commit(STGC_DEFAULT)))
                std::abort(); // what was read must be writable again
            walk(root, 0);
            root->Release();
        }
    }
    lockBytes->Release();
    return 0;
}
