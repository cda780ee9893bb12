// User preferences: every class that keeps preferences stores them as one binary registry value,
// its own tagged block written through an archive into a memory file, below the "Preferences"
// section of the application's per-user (or machine) key. One item can be open at a time.
#pragma once

#include "vxutil/AMemFile.h"
#include "vxutil/AString.h"
#include "win/WinTypes.h"

#include <memory>

class AArchive;
class ARoot;

class APreferenceManager
{
  public:
    // The single instance (null before initialize and after cleanup).
    static APreferenceManager* s_pSelf;

    static void initialize();
    static void cleanup();

    // Load (store 0): the archive over the stored bytes, or null when nothing is stored.
    // Store (1): an archive over an empty memory file. user 1 = per-user key, 0 = machine key.
    static AArchive* openItem(int store, const AString& key, int user);
    // Ends the open item; when storing, writes the bytes as the item's value.
    static void closeItem();
    static void deleteItem(const AString& key, int user);

    // Reads the object's stored item (class name, or class name + "#" + suffix) with its
    // vextoSerialize; 0 when nothing is stored. An unreadable item is deleted (0).
    static int readPrefs(ARoot* object);
    static int readPrefs(ARoot* object, const AString& suffix);
    static void writePrefs(ARoot* object);
    static void writePrefs(ARoot* object, const AString& suffix);

    APreferenceManager();
    APreferenceManager(const APreferenceManager&) = delete;
    APreferenceManager& operator=(const APreferenceManager&) = delete;
    ~APreferenceManager();

  private:
    static HKEY openSection(int user);
    static int readPrefsKey(ARoot* object, const AString& key);
    static void writePrefsKey(ARoot* object, const AString& key);
    // Ends the open item after a failure: nothing is stored.
    static void abandonItem();

    AMemFile m_file{512};
    int m_itemOpen = 0;
    int m_user = 1;
    int m_store = 0;
    AString m_key;
    std::unique_ptr<AArchive> m_loadArchive;
    std::unique_ptr<AArchive> m_storeArchive;
};

// Registry helpers on an open key.
HKEY GLGetSectionKey(HKEY parent, const char* section);
void GLCloseKey(HKEY key);
void GLDeleteSectionKey(HKEY parent, const char* section);
AString GLGetProfileString(HKEY key, const char* name, const char* defaultText);
int GLWriteProfileString(HKEY key, const char* name, const char* text);
// *data is allocated with malloc; the caller frees it. 1 on success.
int GLGetProfileBinary(HKEY key, const char* name, BYTE** data, UINT* size);
int GLWriteProfileBinary(HKEY key, const char* name, const BYTE* data, UINT size);
