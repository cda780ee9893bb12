// A map from texts (compared exactly, case-sensitive) to untyped pointers; see AMapCore.
#pragma once

#include "vxutil/AMapCore.h"
#include "vxutil/AString.h"

#include <string>

// Keeps each key as its own std::string copy, so an entry outlives the caller's buffer, and walks
// hand keys back as AString.
class AMapStringToPtr : public AMapCore<std::string, const char*, AString>
{
  public:
    using AMapCore::AMapCore;
    using AMapCore::Lookup;
    using AMapCore::RemoveKey;
    using AMapCore::SetAt;
    using AMapCore::operator[];
    // c_str() selects the inherited const char* form, which the using lines keep visible beside
    // this overload.
    bool Lookup(const AString& key, void*& value) const { return Lookup(key.c_str(), value); }
    void SetAt(const AString& key, void* value) { SetAt(key.c_str(), value); }
    void*& operator[](const AString& key) { return operator[](key.c_str()); }
    bool RemoveKey(const AString& key) { return RemoveKey(key.c_str()); }
};
