// String tables: each library keeps its texts (identifier -> UTF-8 text) in one table that is
// registered while the library is loaded. Lookups search the registered tables, the most recently
// registered first, so a library's own table is found before the ones it builds on.
//
//   static const AStringTable s_strings("Tavion", {{2015, "Object/Group"}, {2052, "Layer"}});
#pragma once

#include "vxutil/AString.h"

#include <initializer_list>
#include <map>
#include <utility>

class AStringTable
{
  public:
    AStringTable(const char* library, std::initializer_list<std::pair<unsigned, const char*>> entries);
    ~AStringTable();
    AStringTable(const AStringTable&) = delete;
    AStringTable& operator=(const AStringTable&) = delete;

    const AString& library() const { return m_library; }
    // This table's text; false when the identifier is not in it.
    bool lookup(unsigned id, AString& out) const;

    // The text of an identifier from any registered table; false (out unchanged) when missing.
    static bool loadString(unsigned id, AString& out);
    // The text, or the empty string.
    static AString getString(unsigned id);

  private:
    AString m_library;
    std::map<unsigned, AString> m_texts; // filled once, by the constructor
};
