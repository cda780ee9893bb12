#pragma once

// Network shares of folders on Samba user shares: `net usershare add|info|delete|list`, run through
// the kernel's process service. A share gives full access to the current user only (the Unix user's
// Samba identifier, S-1-22-1-<uid>) and no guest access; the folder's path is kept as given.
//
// `net` reads the smb.conf named by the environment variable VX_SMB_CONF when it is set (tests give
// a private one with its own usershare folder), else Samba's own. Without user shares (no `net`,
// no usershare folder, or a limit of 0 shares) every call fails and nothing is shared.
//
// Every call waits for `net` at most kTimeoutMs; one still running then is ended.

#include <optional>
#include <string>
#include <vector>

class AUserShares
{
  public:
    static constexpr unsigned kTimeoutMs = 20000;
    // Longest share name and comment passed on (longer ones are refused).
    static constexpr size_t kMaxName = 80;
    static constexpr size_t kMaxComment = 256;

    struct Info {
        std::string name;
        std::string path;
        std::string comment;
        std::string acl;
    };

    // Shares `path` (a host folder) as `name` with `comment`; true on success.
    static bool Add(const std::string& name, const std::string& path, const std::string& comment);
    // The share's record, or nothing when there is no such share (names compare without case).
    static std::optional<Info> Find(const std::string& name);
    // Removes the share; true on success.
    static bool Delete(const std::string& name);
    // The names of the user shares, as `net usershare list` gives them.
    static std::vector<std::string> List();

    // The `net` program (empty when Samba's client tools are not installed).
    static std::string Program();

  private:
    // Runs `net [-s conf] usershare <arguments>`; the exit code (-1 when it could not run or did
    // not end in time) and its standard output (at most 1 MiB).
    static int run(const std::vector<std::string>& arguments, std::string* output);
};
