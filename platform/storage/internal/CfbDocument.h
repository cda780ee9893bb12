// One open compound file: the tree of its elements, the source its unchanged stream bytes are read
// from, and how it is written back. Shared by the root storage and every element opened from it.
//
// Changes are made in memory; commit writes a whole new file. On disk that goes through the safe
// replace helper (a new file beside the target, flushed, synced and renamed over it), so a crash
// leaves the old or the new file whole. A file open for writing is held with an exclusive lock (an
// in-process registry of paths plus flock on the file), so a second writer is refused; readers never
// wait and keep reading the file as it was when they opened it.
//
// One compound file and its elements are used by one thread at a time; different files are
// independent.
#pragma once

#include <memory>
#include <string>

#include "storage/internal/CfbNode.h"
#include "storage/internal/CfbSource.h"
#include "vxutil/IStorage.h"

namespace cfb
{

class Document
{
  public:
    // Opens an existing file (StgOpenStorage). Throws Error.
    static std::shared_ptr<Document> openFile(const char* path, DWORD mode);
    // Creates a file (StgCreateDocfile); status receives S_OK or STG_S_CONVERTED. Throws Error.
    static std::shared_ptr<Document> createFile(const char* path, DWORD mode, HRESULT& status);
    // The same on a lock-bytes object.
    static std::shared_ptr<Document> openLockBytes(ILockBytes* lockBytes, DWORD mode);
    static std::shared_ptr<Document> createLockBytes(ILockBytes* lockBytes, DWORD mode, HRESULT& status);

    Document();
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    const std::shared_ptr<Node>& root() const { return m_root; }
    Source* source() const { return m_source.get(); }
    bool writable() const { return m_writable; }
    bool transacted() const { return m_transacted; }
    bool closed() const { return m_closed; }
    DWORD mode() const { return m_mode; }

    // Records that the tree changed since the last commit.
    void touch() { m_dirty = true; }

    // Writes the whole tree as a new file (throws Error).
    void commit();
    // Drops the changes since the last commit (transacted files; direct files have none pending).
    void revert();
    // The root's final release: commits a direct, writable, changed file, then lets go of the file
    // and its lock; every element still open reports STG_E_REVERTED from then on.
    HRESULT close();

  private:
    // A document for the file at the path in the mode, registered as its writer when writable.
    static std::shared_ptr<Document> forFile(const char* path, DWORD mode, DWORD access);
    // Writes the whole tree as a new file over the old one, or with replace false only where no
    // file is (false when one is). Throws Error.
    bool writeFile(bool replace);
    void release();
    void readTree();

    std::shared_ptr<Node> m_root;
    std::unique_ptr<Source> m_source;
    ILockBytes* m_lockBytes = nullptr; // held with a reference when the file lives on lock bytes
    std::string m_path;                // canonical path when the file lives on disk
    bool m_registered = false;         // m_path is in the writers' registry
    DWORD m_mode = 0;
    bool m_writable = false;
    bool m_transacted = false;
    bool m_dirty = false;
    bool m_sourceIsTree = false; // the source holds this file's last committed tree
    bool m_closed = false;
};

} // namespace cfb
