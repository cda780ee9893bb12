#pragma once

// The registry's content: four root keys, each a tree of keys holding typed values, and the
// hive file that stores it.
//
// Key and value names compare case-insensitively (ASCII letters), as on Windows, and keep the
// case they were created with. Sub-keys enumerate in case-insensitive name order; values in the
// order they were first set. Value data is kept byte for byte as the caller wrote it (a REG_SZ
// keeps the terminating zero when the caller wrote one).
//
// Hive file (all integers little-endian):
//
//     "VXREGHV1"         8 bytes, magic and format version
//     u32 payloadSize    bytes that follow the header
//     u32 payloadCrc     CRC-32 (IEEE 802.3) of the payload
//     payload:           u32 rootCount (= 4), then one key record per root, in the order
//                        HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS
//     key record:        u16 nameLength, name bytes,
//                        u32 valueCount, valueCount value records,
//                        u32 subKeyCount, subKeyCount key records
//     value record:      u16 nameLength, name bytes, u32 type, u32 dataSize, data bytes
//
// The reader checks everything: magic, sizes, CRC, every count against the bytes that remain,
// name lengths, names (no backslash or zero byte in key names, no duplicates), nesting depth and
// trailing bytes. Any fault throws ARegHiveError and nothing is half-loaded.

#include "win/WinTypes.h"

#include <cstddef>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class ARegHiveError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

class ARegHive
{
  public:
    // Longest key name component and value name accepted, in bytes.
    static constexpr std::size_t kMaxKeyName = 255;
    static constexpr std::size_t kMaxValueName = 16383;
    // Deepest key nesting accepted below a root.
    static constexpr int kMaxDepth = 512;

    enum Root { ClassesRoot, CurrentUser, LocalMachine, Users, RootCount };

    struct NoCaseLess {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };
    static bool equalNoCase(std::string_view a, std::string_view b);

    struct Value {
        std::string name;
        DWORD type = 0;
        std::vector<BYTE> data;
    };

    struct Key {
        std::string name;
        std::vector<Value> values;
        std::map<std::string, std::unique_ptr<Key>, NoCaseLess> subKeys;

        Key* findSubKey(std::string_view keyName) const;
        // The sub-key of that name, created when missing; `created` tells which.
        Key& subKey(std::string_view keyName, bool* created = nullptr);
        const Value* findValue(std::string_view valueName) const;
        void setValue(std::string_view valueName, DWORD type, std::vector<BYTE> data);
        bool removeValue(std::string_view valueName);
    };

    ARegHive();

    Key& root(Root r) { return *m_roots[r]; }
    const Key& root(Root r) const { return *m_roots[r]; }
    static const char* rootName(Root r);

    // Empties every root.
    void clear();

    std::vector<BYTE> serialize() const;
    // Parses a hive file image. Throws ARegHiveError describing the first fault found.
    static ARegHive parse(const BYTE* data, std::size_t size);

  private:
    std::unique_ptr<Key> m_roots[RootCount];
};
