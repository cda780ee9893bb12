// Writes a whole compound file (version 3, 512-byte sectors) from a tree of nodes, in one pass:
// header, allocation table, its extension sectors, directory, mini allocation table, mini stream,
// then the large streams, each contiguous. Each storage's children form a balanced red-black tree
// ordered by name length, then upper-cased name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "storage/internal/CfbNode.h"
#include "storage/internal/CfbSource.h"

namespace cfb
{

// Where the written bytes go, in large pieces.
class Sink
{
  public:
    virtual ~Sink() = default;
    virtual void write(const void* data, size_t size) = 0;
};

class Writer
{
  public:
    // Lays the tree out. Throws Error(STG_E_MEDIUMFULL) when it cannot be written in this form.
    explicit Writer(Node& root);

    // The exact size of the file write() produces.
    uint64_t fileSize() const { return m_fileSize; }

    // Writes the file. Stream contents not held in memory are copied from source.
    void write(Sink& sink, Source* source);

    // After the written file has become the source: points every stream at its bytes there and
    // drops the memory copies.
    void repointStreams();

  private:
    struct Entry {
        Node* node = nullptr;
        uint32_t left = 0xFFFFFFFF;
        uint32_t right = 0xFFFFFFFF;
        uint32_t child = 0xFFFFFFFF;
        uint8_t colour = 1;
        bool mini = false;
        uint32_t start = 0xFFFFFFFE;
        uint64_t size = 0;
    };

    void collect(Node& root);
    uint32_t buildTree(uint32_t lo, uint32_t hi, unsigned depth, unsigned redDepth);
    void layout();

    void emit(const void* data, size_t size);
    void emitZeros(size_t size);
    void emitStream(const Entry& entry, Source* source);
    void flush();

    std::vector<Entry> m_entries;
    uint64_t m_miniSectors = 0;
    uint64_t m_bigSectors = 0;
    uint32_t m_fatSectors = 0;
    uint32_t m_difatSectors = 0;
    uint32_t m_dirSectors = 0;
    uint32_t m_miniFatSectors = 0;
    uint32_t m_miniStreamSectors = 0;
    uint32_t m_dirStart = 0;
    uint32_t m_miniFatStart = 0;
    uint32_t m_miniStreamStart = 0;
    uint32_t m_bigStart = 0;
    uint64_t m_fileSize = 0;

    Sink* m_sink = nullptr;
    std::unique_ptr<uint8_t[]> m_buffer; // kBufferSize bytes while writing
    size_t m_used = 0;
};

} // namespace cfb
