/*
 * Converts between text and single registry values. The functions that take a path open the key,
 * hand the open handle to the function doing the conversion, and close it again; the handle
 * functions leave closing to their caller. Numbers pass through a signed int32_t in both
 * directions, so -1 is written as four FF bytes and reads back as -1.
 */
#include "discstart/RegistryUtil.h"

#include "discstart/DiscText.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace RegistryUtil
{

void SaveRegistryValue(const std::string& keyPath, HKEY root, const std::string& valueName,
                       const std::string& value, DWORD valueType)
{
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExA(root, keyPath.c_str(), 0, nullptr, 0, kAccess, nullptr, &key, &disposition) !=
        ERROR_SUCCESS)
        return;
    SetValueData(key, valueName, valueType, value);
    RegCloseKey(key);
}

LONG SetValueData(HKEY key, const std::string& valueName, DWORD valueType, const std::string& value)
{
    if (valueType == REG_SZ) {
        std::vector<BYTE> data(value.begin(), value.end());
        data.push_back(0);
        return RegSetValueExA(key, valueName.c_str(), 0, REG_SZ, data.data(),
                              static_cast<DWORD>(data.size()));
    }
    if (valueType == REG_DWORD) {
        double number = DiscText::leadingNumber(value);
        int32_t v = 0;
        // The cast is undefined outside the int32_t range, so such numbers, and NaN, keep v at 0:
        // 3000000000 is stored as 0. A fraction is cut off, 12.9 becoming 12.
        if (number >= -2147483648.0 && number <= 2147483647.0)
            v = static_cast<int32_t>(number);
        BYTE data[4];
        std::memcpy(data, &v, 4); // little-endian host, as the registry stores it
        return RegSetValueExA(key, valueName.c_str(), 0, REG_DWORD, data, 4);
    }
    return 0;
}

std::string ReadRegistryValue(const std::string& keyPath, HKEY root, const std::string& valueName)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, keyPath.c_str(), 0, kAccess, &key) != ERROR_SUCCESS)
        return std::string();
    std::string value;
    // The result code can be dropped because QueryValueData clears value before its first query.
    QueryValueData(key, valueName, value);
    RegCloseKey(key);
    return value;
}

LONG QueryValueData(HKEY key, const std::string& valueName, std::string& value)
{
    value.clear();
    DWORD type = 0;
    DWORD size = 0;
    // With no data buffer this call yields only the type and the byte size, which choose the
    // branch and size the buffer below.
    LONG rc = RegQueryValueExA(key, valueName.c_str(), nullptr, &type, nullptr, &size);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (type == REG_SZ) {
        std::vector<BYTE> data(size);
        DWORD got = size;
        rc = RegQueryValueExA(key, valueName.c_str(), nullptr, &type, data.empty() ? nullptr : data.data(),
                              &got);
        if (rc != ERROR_SUCCESS)
            return rc;
        // Keeps data[got - 1] inside the buffer. For an empty value the second query has a null
        // buffer and could report a size that has since grown.
        got = std::min(got, size);
        // Drop the terminating zero only; a value stored without one keeps every character.
        if (got > 0 && data[got - 1] == 0)
            --got;
        value.assign(reinterpret_cast<const char*>(data.data()), got);
        return ERROR_SUCCESS;
    }
    if (type == REG_DWORD) {
        BYTE data[4] = {};
        DWORD got = sizeof data;
        rc = RegQueryValueExA(key, valueName.c_str(), nullptr, &type, data, &got);
        if (rc != ERROR_SUCCESS || got != 4)
            return rc != ERROR_SUCCESS ? rc : ERROR_BADKEY;
        int32_t v = 0;
        std::memcpy(&v, data, 4);
        value = std::to_string(v);
        return ERROR_SUCCESS;
    }
    return -1;
}

} // namespace RegistryUtil
