// A storage element opened from a compound file (the root storage included), and the enumerator of
// its elements.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "storage/internal/CfbDocument.h"
#include "storage/internal/CfbNode.h"
#include "vxutil/IStorage.h"

namespace cfb
{

class Storage final : public IStorage
{
  public:
    // node is null for the root storage, which follows the document's root (it changes on revert).
    Storage(std::shared_ptr<Document> doc, std::shared_ptr<Node> node, DWORD mode, bool writable);

    ULONG AddRef() override;
    // The root's final release closes the file (committing a direct, writable file).
    ULONG Release() override;

    HRESULT CreateStream(const char* name, DWORD mode, DWORD reserved1, DWORD reserved2,
                         IStream** stream) override;
    HRESULT OpenStream(const char* name, void* reserved1, DWORD mode, DWORD reserved2,
                       IStream** stream) override;
    HRESULT CreateStorage(const char* name, DWORD mode, DWORD reserved1, DWORD reserved2,
                          IStorage** storage) override;
    HRESULT OpenStorage(const char* name, IStorage* priority, DWORD mode, void* exclude, DWORD reserved,
                        IStorage** storage) override;
    HRESULT CopyTo(DWORD excludeCount, const void* excludeIids, void* excludeNames, IStorage* dest) override;
    HRESULT MoveElementTo(const char* name, IStorage* dest, const char* newName, DWORD flags) override;
    HRESULT Commit(DWORD flags) override;
    HRESULT Revert() override;
    HRESULT EnumElements(DWORD reserved1, void* reserved2, DWORD reserved3, IEnumSTATSTG** e) override;
    HRESULT DestroyElement(const char* name) override;
    HRESULT RenameElement(const char* oldName, const char* newName) override;
    HRESULT SetClass(const CLSID& clsid) override;
    HRESULT Stat(STATSTG* stat, DWORD flags) override;

  private:
    ~Storage() override = default;

    Node& node() const { return m_node ? *m_node : *m_doc->root(); }
    HRESULT state() const;
    HRESULT writableState() const;
    // Finds a child by name: S_OK and *found, or the error to report.
    HRESULT find(const char* name, std::shared_ptr<Node>* found) const;
    HRESULT create(const char* name, DWORD mode, bool storage, std::shared_ptr<Node>* made);
    // The same for a name already converted and checked (or taken from an existing element).
    HRESULT createNamed(std::u16string name, DWORD mode, bool storage, std::shared_ptr<Node>* made);
    // Makes a copy of an element in dest: a new stream with its bytes (*sub stays null), or a new,
    // empty storage handed back in *sub. newName null: under the element's own name, which is
    // taken as it is when dest is a storage of ours (a name read from a file is always copyable).
    HRESULT copyElement(Node& source, IStorage* dest, const char* newName, IStorage** sub);
    // Copies source and everything below it, without recursion: asElement, as an element of dest
    // named newName (null: its own name); otherwise its children other than the excluded ones go
    // into dest itself.
    HRESULT copyTree(Node& source, IStorage* dest, bool asElement, const char* newName,
                     const char* const* exclude);
    HRESULT refuseCopyIntoSelf(const Node& source, IStorage* dest) const;

    std::atomic<ULONG> m_refs{1};
    std::shared_ptr<Document> m_doc;
    std::shared_ptr<Node> m_node;
    DWORD m_mode;
    bool m_writable;
};

class ElementEnumerator final : public IEnumSTATSTG
{
  public:
    explicit ElementEnumerator(std::vector<STATSTG> records) : m_records(std::move(records)) {}

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT Next(ULONG count, STATSTG* records, ULONG* fetched) override;
    HRESULT Skip(ULONG count) override;
    HRESULT Reset() override;

  private:
    ~ElementEnumerator() override = default;

    std::atomic<ULONG> m_refs{1};
    std::vector<STATSTG> m_records;
    size_t m_next = 0;
};

} // namespace cfb
