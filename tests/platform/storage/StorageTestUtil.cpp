/*
 * Turns a Tree into a compound file and back into a flat map, so that tests can compare what was
 * stored with what was described. writeTree walks the description and makes storages on the way,
 * dumpTree recurses through the stored elements, and expectedDump computes the same map without
 * touching storage. Both maps mark a storage by a trailing '/' and an empty value, and sameTree
 * relies on that shared form. The rest produces repeatable test data, runs shell commands and
 * moves whole files in and out of strings.
 */
#include "StorageTestUtil.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>

#include <gtest/gtest.h>

namespace storagetest
{

// A xorshift generator, so the same seed always gives the same bytes, and a shorter result is the
// beginning of a longer one with that seed.
std::string patternBytes(size_t size, uint32_t seed)
{
    std::string out(size, '\0');
    // The product wraps modulo 2^32, and since the multiplier is odd, different seeds give
    // different starting states.
    uint32_t x = seed * 2654435761u + 12345;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = static_cast<char>(x);
    }
    return out;
}

namespace
{

// "a/b" gives two parts. A trailing '/' adds no empty part, and an empty path gives none at all.
std::vector<std::string> split(const std::string& path)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(path);
    while (std::getline(in, part, '/'))
        parts.push_back(part);
    return parts;
}

constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// Opens (or creates) the storage at the given parts below root; the caller releases it.
IStorage* storageAt(IStorage* root, const std::vector<std::string>& parts, size_t count)
{
    IStorage* current = root;
    // The extra reference lets the loop release current in every pass without taking the caller's
    // root away. With count 0 the caller gets root itself and still has one reference to release.
    current->AddRef();
    for (size_t i = 0; i < count; ++i) {
        IStorage* next = nullptr;
        // Opening comes first because kCreate asks for an existing element to be replaced, which
        // would lose what was already written below it.
        if (FAILED(current->OpenStorage(parts[i].c_str(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                        nullptr, 0, &next))) {
            const HRESULT hr = current->CreateStorage(parts[i].c_str(), kCreate, 0, 0, &next);
            if (FAILED(hr)) {
                // The pointers are raw, so the reference has to be dropped before the exception
                // leaves the function.
                current->Release();
                throw std::runtime_error("cannot create storage " + parts[i]);
            }
        }
        // The parent is released while its child stays in use, so this walk needs a child storage
        // that outlives its parent's pointer.
        current->Release();
        current = next;
    }
    return current;
}

// The result goes through a parameter because ASSERT macros need a function returning void. A
// failure ends this level, while the callers go on with what was collected so far.
void dumpInto(IStorage* storage, const std::string& prefix, std::map<std::string, std::string>& out)
{
    IEnumSTATSTG* e = nullptr;
    ASSERT_EQ(storage->EnumElements(0, nullptr, 0, &e), S_OK);
    STATSTG st;
    while (e->Next(1, &st, nullptr) == S_OK) {
        const std::string path = prefix + st.name;
        if (st.type == STGTY_STORAGE) {
            // Recorded before descending, so a storage without elements still shows up in the
            // dump.
            out[path + "/"] = "";
            IStorage* sub = nullptr;
            ASSERT_EQ(
                storage->OpenStorage(st.name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &sub),
                S_OK);
            dumpInto(sub, path + "/", out);
            sub->Release();
        } else {
            IStream* s = nullptr;
            ASSERT_EQ(storage->OpenStream(st.name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &s), S_OK);
            std::string bytes(st.cbSize, '\0');
            ULONG got = 0;
            ASSERT_EQ(s->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &got), S_OK);
            // A short read is reported with its path but does not stop the dump, so later elements
            // are still compared.
            EXPECT_EQ(got, st.cbSize) << path;
            out[path] = bytes;
            s->Release();
        }
    }
    e->Release();
}

} // namespace

void writeTree(IStorage* root, const Tree& tree)
{
    // Listed storages come first; the stream loop then opens them again through storageAt instead
    // of replacing them. Listing matters for storages without streams, which nothing else would
    // create.
    for (const auto& s : tree.storages) {
        const auto parts = split(s);
        storageAt(root, parts, parts.size())->Release();
    }
    for (const auto& [path, bytes] : tree.streams) {
        const auto parts = split(path);
        // The last part names the stream and is left out of the walk. For "size64" that leaves
        // count 0 and the parent is root, so a stream path must not be empty.
        IStorage* parent = storageAt(root, parts, parts.size() - 1);
        IStream* stream = nullptr;
        ASSERT_EQ(parent->CreateStream(parts.back().c_str(), kCreate, 0, 0, &stream), S_OK) << path;
        ULONG written = 0;
        ASSERT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written), S_OK);
        ASSERT_EQ(written, bytes.size());
        stream->Release();
        parent->Release();
    }
}

std::map<std::string, std::string> dumpTree(IStorage* root)
{
    std::map<std::string, std::string> out;
    dumpInto(root, "", out);
    return out;
}

// Has to follow the form dumpInto produces; a change to the trailing '/' or the empty value
// belongs in both.
std::map<std::string, std::string> expectedDump(const Tree& tree)
{
    std::map<std::string, std::string> out;
    // Adds an entry for each level: "a/b/c" gives "a/" and "a/b/", and with includeSelf also
    // "a/b/c/". Repeated parents just overwrite the same empty value.
    const auto addParents = [&](const std::string& path, bool includeSelf) {
        const auto parts = split(path);
        std::string prefix;
        const size_t n = includeSelf ? parts.size() : parts.size() - 1;
        for (size_t i = 0; i < n; ++i) {
            prefix += parts[i] + "/";
            out[prefix] = "";
        }
    };
    for (const auto& s : tree.storages)
        addParents(s, true);
    for (const auto& [path, bytes] : tree.streams) {
        addParents(path, false);
        out[path] = bytes;
    }
    return out;
}

Tree bigTree()
{
    Tree t;
    // The first eight sizes lie below the 4096-byte mini-stream cutoff and the others at or above
    // it. The loop below picks by index, so the order and that split matter.
    const size_t sizes[] = {0, 1, 63, 64, 65, 511, 512, 4095, 4096, 4097, 10000, 70000};
    uint32_t seed = 1;
    for (int folder = 0; folder < 6; ++folder) {
        for (int i = 0; i < 500; ++i) {
            const std::string path = "folder" + std::to_string(folder) + "/s" + std::to_string(i);
            // Mostly small streams; every tenth one on the other side of the cutoff.
            const size_t size = i % 10 == 0 ? sizes[8 + (i / 10) % 3] : sizes[(i + folder) % 8];
            // In folder0, s0 has 4096 bytes and s10 has 4097 + 3. The added i % 7 varies the
            // lengths further and can push a small pick over the cutoff: s15 takes 4095 and
            // becomes 4096.
            t.streams[path] = patternBytes(size + (i % 7), seed++);
        }
    }
    for (size_t s : sizes)
        t.streams["size" + std::to_string(s)] = patternBytes(s, seed++);
    t.streams["empty"] = "";
    // 31-character names, at the root and inside a storage of a 31-character name.
    const std::string long1(31, 'L');
    // PeerTest.cpp spells this name out when it picks its samples, so the two have to agree.
    const std::string long2 = "abcdefghijklmnopqrstuvwxyz01234";
    t.streams[long1] = patternBytes(100, seed++);
    t.streams[long2 + "/" + long2] = patternBytes(5000, seed++);
    // Deep nesting.
    std::string deep;
    for (int d = 0; d < 40; ++d)
        deep += "d" + std::to_string(d) + "/";
    // One stream on each side of the cutoff at the bottom of 40 nested storages.
    t.streams[deep + "leaf"] = patternBytes(4100, seed++);
    t.streams[deep + "small"] = patternBytes(10, seed++);
    t.storages.push_back("emptystorage");
    // Names with blanks, as the document layout uses them.
    t.streams["Vextomark Contents/Page 1/Objects"] = patternBytes(700, seed++);
    t.streams["Vextomark Contents/Document Contents"] = patternBytes(5000, seed++);
    // A large stream that needs more than one allocation table sector chain run.
    t.streams["large"] = patternBytes(3 * 1024 * 1024 + 17, seed++);
    return t;
}

::testing::AssertionResult sameTree(const std::map<std::string, std::string>& actual,
                                    const std::map<std::string, std::string>& expected)
{
    std::ostringstream diff;
    int shown = 0;
    for (const auto& [path, bytes] : expected) {
        const auto it = actual.find(path);
        if (it == actual.end())
            diff << "\n  missing: " << path;
        else if (it->second != bytes)
            diff << "\n  differs: " << path << " (size " << it->second.size() << ", expected " << bytes.size()
                 << ")";
        else
            continue;
        // Equal entries skip this count through continue. The limit of ten is shared with the loop
        // below and shortens the message without changing the verdict.
        if (++shown == 10)
            break;
    }
    for (const auto& [path, bytes] : actual) {
        if (shown >= 10)
            break;
        if (!expected.count(path)) {
            diff << "\n  unexpected: " << path << " (size " << bytes.size() << ")";
            ++shown;
        }
    }
    if (shown == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << actual.size() << " elements, expected " << expected.size() << ":" << diff.str();
}

// Must agree with zlib.crc32, which the olefile script prints. This is the reflected CRC-32 with
// the usual inversion at start and end, so an empty string gives 0.
uint32_t crc32(const std::string& bytes)
{
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    // Bytes are taken as unsigned so that values above 127 do not become negative before the table
    // lookup.
    for (unsigned char b : bytes)
        c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Gives -1 when the command cannot be started or its shell does not exit normally. Standard error
// is not captured.
int run(const std::string& command, std::string* out)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    std::string text;
    char buffer[65536];
    size_t n;
    // The pipe is drained before pclose, since a child blocked on a full pipe would never exit.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    const int status = pclose(pipe);
    // Set whatever the exit status is, replacing the old contents; if popen fails, out stays as it
    // was.
    if (out)
        *out = std::move(text);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readFile(const std::string& path)
{
    // A file that cannot be opened gives an empty string, just like an empty file, so callers that
    // care check the size.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& bytes)
{
    // The stream closes on return, so a process started afterwards sees the complete file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace storagetest
