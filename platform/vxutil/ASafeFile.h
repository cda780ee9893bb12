#pragma once

// Safe replacement of a file: every save of the system goes through here.
//
// The new content is written to a new file in the target's own folder (so the final rename never
// crosses file systems), flushed and synced to disk, then renamed over the target, and the folder
// is synced so the rename itself is durable. A crash at any moment leaves either the old file or
// the new one whole, never a mixture. Where the file system allows it the new file has no name
// while it is written (O_TMPFILE) and is named "<target>.tmp-XXXXXX" only for the rename, so a
// crash leaves nothing behind; elsewhere that temporary exists from the start and at worst stays. A writer
// holds an exclusive flock on its temporary for as long as it lives, so a temporary nobody holds is a
// leftover of a writer that died: the next save of the same target (and vxRemoveStrayTemporaries) removes it.
//
// A target that is a symbolic link is followed: the file the link leads to is replaced and the link
// stays a link.
//
// Two ways to use it:
//
//     // 1. a callback that writes the whole content
//     vxSafeReplace("/path/file", [&](std::FILE* f) { std::fputs("text", f); });
//
//     // 2. an object: write, then commit; destroyed without commit() it discards the new file
//     ASafeFile out("/path/file");
//     out.write(data, size);            // or std::fwrite(..., out.file())
//     out.commit();
//
// Errors (cannot create the temporary, a write, flush, sync or rename fails) throw
// std::system_error carrying the errno; the target is then untouched and the temporary removed.
// A new file gets the permissions 0666 less the umask; a replaced file keeps its permissions.

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

class ASafeFile
{
  public:
    // Creates the temporary file beside `target`. Throws std::system_error.
    explicit ASafeFile(std::string target);
    // Discards the temporary file unless commit() succeeded.
    ~ASafeFile();

    ASafeFile(const ASafeFile&) = delete;
    ASafeFile& operator=(const ASafeFile&) = delete;

    // The stream to write the new content to; null after commit() or discard().
    std::FILE* file() const { return m_file; }
    // Writes all `size` bytes. Throws std::system_error on a short write.
    void write(const void* data, std::size_t size);
    void write(std::string_view text) { write(text.data(), text.size()); }

    // Flushes, syncs, renames over the target and syncs the folder. Throws std::system_error;
    // after a failure the target is unchanged and the temporary is removed.
    void commit();
    // The same, but only when the target does not exist: the name appears holding the whole new
    // content or not at all. Returns false (and discards the new content) when the target exists.
    bool commitIfAbsent();
    // Drops the new content; the target is unchanged. Never throws.
    void discard() noexcept;

    // For a file that need not outlive a power failure (scratch files, a RIP's output): commit()
    // then renames without syncing the file or its folder. A killed process still leaves the old
    // file or the new one whole (the rename is atomic and the written data is the kernel's); only
    // a power loss may lose the content. Over an existing file the names are exchanged and the
    // old file removed, as a plain rename over it makes ext4 write the new content out at once.
    // Call before commit().
    void skipSyncs() { m_synced = false; }
    // The file that is replaced: the given target with symbolic links followed.
    const std::string& target() const { return m_target; }
    // The temporary's name; empty while the new file has none.
    const std::string& tempPath() const { return m_temp; }
    bool committed() const { return m_committed; }

  private:
    bool finish(bool replace);
    // Gives the unnamed new file a temporary name beside the target; returns 0 or an errno.
    int linkUnderTemporaryName(const std::string& self);

    std::string m_target;
    std::string m_temp;
    std::FILE* m_file = nullptr;
    int m_lock = -1; // a second descriptor of the temporary: keeps the lock until it is renamed
    bool m_committed = false;
    bool m_synced = true;
};

// Replaces `target` with what `write` puts into the stream. If `write` throws, the target is
// unchanged and the exception passes on. Throws std::system_error on I/O failure.
void vxSafeReplace(const std::string& target, const std::function<void(std::FILE*)>& write);

// Replaces `target` with the given bytes.
void vxSafeReplaceBytes(const std::string& target, const void* data, std::size_t size);

// Removes the temporaries of `target` ("<target>.tmp-XXXXXX") that no living writer holds. Returns
// how many were removed; never throws.
int vxRemoveStrayTemporaries(const std::string& target) noexcept;

// Follows symbolic links from `path` (also a link whose target does not exist yet) to the name of
// the file they lead to. Throws std::system_error (ELOOP for a cycle).
std::string vxResolveLinks(const std::string& path);

// Syncs the folder holding `path` so a rename or creation in it survives a crash. Returns false
// if the folder cannot be opened or synced (some file systems do not support it).
bool vxSyncParentFolder(const std::string& path) noexcept;
