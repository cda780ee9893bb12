/*
 * Keeps objects' settings as binary values in the "Preferences" section of the registry. readPrefs
 * and writePrefs build a value name from the object's class name; openItem then hands out an
 * archive over a file in memory, the object serialises itself through it, and closeItem writes the
 * bytes to the registry if the item was opened for storing. The single manager has one item slot,
 * so an item must be closed or abandoned before the next can be opened. initialize() has to come
 * first: without a manager, reads give 0 and writes do nothing.
 */
#include "tavion/app/APreferenceManager.h"

#include "tavion/app/AApplication.h"
#include "vxutil/AArchive.h"
#include "vxutil/AException.h"
#include "vxutil/ARoot.h"
#include "win/WinRegistry.h"

#include <cstdlib>
#include <cstring>

APreferenceManager* APreferenceManager::s_pSelf = nullptr;

// ---------------------------------------------------------------- registry helpers

HKEY GLGetSectionKey(HKEY parent, const char* section)
{
    if (!parent || !section)
        return nullptr;
    HKEY key = nullptr;
    // Opens the section or creates it when it is absent, so even a read leaves an empty section
    // behind.
    if (RegCreateKeyEx(parent, section, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr,
                       &key, nullptr) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

void GLCloseKey(HKEY key)
{
    // Accepts null, so callers can close whatever they were given without testing it.
    if (key)
        RegCloseKey(key);
}

void GLDeleteSectionKey(HKEY parent, const char* section)
{
    if (parent && section)
        RegDeleteKey(parent, section);
}

AString GLGetProfileString(HKEY key, const char* name, const char* defaultText)
{
    DWORD size = 0;
    DWORD type = 0;
    // The first query asks only for the size; the second, below, fills a buffer of that size.
    if (!key || RegQueryValueEx(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return AString(defaultText);
    std::string buffer(size, '\0');
    if (size > 0 && RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                                    &size) != ERROR_SUCCESS)
        return AString(defaultText);
    // The stored size normally counts the closing zero: "abc" is 4 bytes and is cut to 3 here.
    // strnlen also copes with a value stored without one.
    buffer.resize(strnlen(buffer.data(), size));
    return AString(buffer);
}

int GLWriteProfileString(HKEY key, const char* name, const char* text)
{
    if (!key)
        return 0;
    // A null text deletes the value, and the result is then 0 if there was none to delete.
    if (!text)
        return RegDeleteValue(key, name) == ERROR_SUCCESS ? 1 : 0;
    const DWORD length = static_cast<DWORD>(std::strlen(text) + 1);
    return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), length) == ERROR_SUCCESS
               ? 1
               : 0;
}

// On success the caller owns the block and frees it with std::free; on failure *data stays null
// and *size 0.
int GLGetProfileBinary(HKEY key, const char* name, BYTE** data, UINT* size)
{
    if (!data || !size)
        return 0;
    *data = nullptr;
    *size = 0;
    DWORD length = 0;
    DWORD type = 0;
    if (!key || RegQueryValueEx(key, name, nullptr, &type, nullptr, &length) != ERROR_SUCCESS)
        return 0;
    // An empty value still gets one byte, so that a null from malloc can only mean that memory ran
    // out.
    auto* block = static_cast<BYTE*>(std::malloc(length ? length : 1));
    if (!block)
        return 0;
    if (RegQueryValueEx(key, name, nullptr, &type, block, &length) != ERROR_SUCCESS) {
        std::free(block);
        return 0;
    }
    *data = block;
    *size = length;
    return 1;
}

int GLWriteProfileBinary(HKEY key, const char* name, const BYTE* data, UINT size)
{
    if (!key)
        return 0;
    return RegSetValueEx(key, name, 0, REG_BINARY, data, size) == ERROR_SUCCESS ? 1 : 0;
}

// ---------------------------------------------------------------- the manager

APreferenceManager::APreferenceManager() = default;

APreferenceManager::~APreferenceManager() = default;

void APreferenceManager::initialize()
{
    if (!s_pSelf)
        s_pSelf = new APreferenceManager();
}

void APreferenceManager::cleanup()
{
    delete s_pSelf;
    s_pSelf = nullptr;
}

// A non-zero user picks the user's key, 0 the machine's. The caller closes the returned section.
HKEY APreferenceManager::openSection(int user)
{
    AApplication* app = AApplication::getApp();
    if (!app)
        return nullptr;
    HKEY root = user ? app->GetAppRegistryKey() : app->getMachineRegistryKey();
    if (!root)
        return nullptr;
    HKEY section = GLGetSectionKey(root, "Preferences");
    // The section handle stays valid on its own, so the root is closed whether or not the section
    // opened.
    GLCloseKey(root);
    return section;
}

// Returns null while another item is open. Store, key and user are remembered because closeItem
// needs them to write the value. The archive belongs to the manager: the caller must not delete
// it.
AArchive* APreferenceManager::openItem(int store, const AString& key, int user)
{
    APreferenceManager* self = s_pSelf;
    if (!self || self->m_itemOpen)
        return nullptr;
    self->m_store = store;
    self->m_key = key;
    self->m_user = user;
    if (!store) {
        HKEY section = openSection(user);
        BYTE* data = nullptr;
        UINT size = 0;
        int found = section ? GLGetProfileBinary(section, key.c_str(), &data, &size) : 0;
        GLCloseKey(section);
        // A missing value and an empty one count alike as nothing to read. The slot has not been
        // marked open yet, so it stays free.
        if (!found || size == 0) {
            std::free(data);
            return nullptr;
        }
        self->m_file.Attach(data, size, 0);
        std::free(data);
        self->m_loadArchive =
            std::make_unique<AArchive>(&self->m_file, AArchive::load | AArchive::bNoFlushOnDelete);
        self->m_itemOpen = 1;
        return self->m_loadArchive.get();
    }
    self->m_file.Attach(std::vector<uint8_t>(), 512);
    self->m_storeArchive =
        std::make_unique<AArchive>(&self->m_file, AArchive::store | AArchive::bNoFlushOnDelete);
    self->m_itemOpen = 1;
    return self->m_storeArchive.get();
}

void APreferenceManager::closeItem()
{
    APreferenceManager* self = s_pSelf;
    if (!self || !self->m_itemOpen)
        return;
    self->m_itemOpen = 0;
    if (self->m_storeArchive) {
        // The archive was made not to flush on deletion, so bytes still in its buffer would be
        // lost without this call, and the length taken below would be too short.
        self->m_storeArchive->Flush();
        self->m_storeArchive.reset();
    }
    self->m_loadArchive.reset();
    // The length is taken before Detach and the buffer cut to it, since the buffer may be larger
    // than what was written.
    const size_t length = static_cast<size_t>(self->m_file.GetLength());
    std::vector<uint8_t> bytes = self->m_file.Detach();
    bytes.resize(length);
    self->m_file.Attach(std::vector<uint8_t>(), 512);
    // Only an item opened for storing reaches the registry. If the section cannot be opened, both
    // calls below accept the null key and nothing is stored.
    if (self->m_store) {
        HKEY section = openSection(self->m_user);
        GLWriteProfileBinary(section, self->m_key.c_str(), bytes.data(), static_cast<UINT>(bytes.size()));
        GLCloseKey(section);
    }
}

void APreferenceManager::deleteItem(const AString& key, int user)
{
    HKEY section = openSection(user);
    if (section) {
        RegDeleteValue(section, key.c_str());
        GLCloseKey(section);
    }
}

// Frees the slot without storing, so a value already in the registry stays as it was. A second
// call returns at once; this matters because the catch blocks abandon the item and the guard then
// does so again.
void APreferenceManager::abandonItem()
{
    APreferenceManager* self = s_pSelf;
    if (!self || !self->m_itemOpen)
        return;
    // Makes closeItem, called at the end, skip the registry write.
    self->m_store = 0;
    if (self->m_storeArchive)
        self->m_storeArchive->Abort();
    self->m_storeArchive.reset();
    if (self->m_loadArchive)
        self->m_loadArchive->Abort();
    closeItem();
}

namespace
{
// Closes the open item when the object's serialisation leaves by any exception, so that the
// one item slot is free again for every later read and write.
class ItemGuard
{
  public:
    explicit ItemGuard(void (*abandon)()) : m_abandon(abandon) {}
    ItemGuard(const ItemGuard&) = delete;
    ItemGuard& operator=(const ItemGuard&) = delete;
    ~ItemGuard()
    {
        if (m_abandon)
            m_abandon();
    }
    void release() { m_abandon = nullptr; }

  private:
    void (*m_abandon)();
};
} // namespace

int APreferenceManager::readPrefsKey(ARoot* object, const AString& key)
{
    if (!object)
        return 0;
    AArchive* ar = openItem(0, key, 1);
    if (!ar)
        return 0;
    int result = 0;
    {
        ItemGuard guard(&abandonItem);
        // Only AException is handled here. Other exceptions pass to the caller, with the guard
        // freeing the slot on the way, and the stored value is then not deleted.
        try {
            result = object->vextoSerialize(*ar);
        } catch (const AException&) {
            // An unreadable item is dropped, so that the next start does not meet it again.
            abandonItem();
            deleteItem(key, 1);
            return 0;
        }
        // The guard is disarmed before the normal close, otherwise it would abandon an item that
        // was read successfully.
        guard.release();
    }
    closeItem();
    return result;
}

void APreferenceManager::writePrefsKey(ARoot* object, const AString& key)
{
    if (!object)
        return;
    AArchive* ar = openItem(1, key, 1);
    if (!ar)
        return;
    {
        ItemGuard guard(&abandonItem);
        try {
            object->vextoSerialize(*ar);
        } catch (const AException&) {
            // Nothing half-written is stored.
            abandonItem();
            return;
        }
        guard.release();
    }
    // The value is written to the registry only here, once the whole object has been serialised.
    closeItem();
}

int APreferenceManager::readPrefs(ARoot* object)
{
    return object ? readPrefsKey(object, object->getClassName()) : 0;
}

int APreferenceManager::readPrefs(ARoot* object, const AString& suffix)
{
    // The suffix lets one class keep several values: class name "AGroup" with suffix "2" is stored
    // as "AGroup#2", apart from plain "AGroup".
    return object ? readPrefsKey(object, object->getClassName() + "#" + suffix) : 0;
}

void APreferenceManager::writePrefs(ARoot* object)
{
    if (object)
        writePrefsKey(object, object->getClassName());
}

void APreferenceManager::writePrefs(ARoot* object, const AString& suffix)
{
    if (object)
        writePrefsKey(object, object->getClassName() + "#" + suffix);
}
