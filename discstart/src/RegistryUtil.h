#pragma once

// Single registry values for the launcher: open or create the key, read or write one value,
// close the key. Failures are not reported: a failed write leaves the value as it was, and a
// failed read gives an empty value.

#include "win/WinRegistry.h"

#include <string>

namespace RegistryUtil
{

// Rights to query and set values, create and enumerate sub-keys, notify and create links.
inline constexpr REGSAM kAccess = 63;

// Creates or opens `keyPath` under `root`, writes the value (SetValueData) and closes the key.
void SaveRegistryValue(const std::string& keyPath, HKEY root, const std::string& valueName,
                       const std::string& value, DWORD valueType);

// REG_SZ: the text and one terminating zero byte. REG_DWORD: the value as a 32-bit number (its
// leading decimal number, 0 when it has none). Other types write nothing and give 0.
LONG SetValueData(HKEY key, const std::string& valueName, DWORD valueType, const std::string& value);

// The value's text, empty when the key or the value is missing.
std::string ReadRegistryValue(const std::string& keyPath, HKEY root, const std::string& valueName);

// Reads a value of an open key. A string value is returned without its terminating zero; a value
// stored without one is returned whole. A 32-bit number is returned as decimal text. Returns 0
// on success, the registry's error when the value cannot be read (value empty), and -1 for a value
// of another type (value empty).
LONG QueryValueData(HKEY key, const std::string& valueName, std::string& value);

} // namespace RegistryUtil
