// The OLE stand-in: the registry of servers and the application lock; embedded items keep their
// own storage, which a save copies into the root storage and a load copies out again, so a root
// saved into a new file carries the items along; damaged item records are refused.
#include "ole/COleDocument.h"
#include "ole/COleException.h"
#include "ole/OleServers.h"
#include "storage/CompoundFile.h"
#include "vxutil/AArchive.h"
#include "vxutil/AComPtr.h"
#include "vxutil/AException.h"
#include "win/WinRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Follows embedded items through saving, loading and saving again, and checks the server registry,
// the application lock, update notices and the storage exception around them. The helpers write a
// count and the item records into a stream of a root storage, while the items copy their own
// storages in and out of the same root. The two class ids tell servers and items apart after a
// round trip. Loading passes archive errors on to the caller, but first removes the item that
// failed and lets go of the root.
constexpr CLSID kTestServer{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr CLSID kOtherServer{0x0BADF00D, 1, 2, {9, 9, 9, 9, 9, 9, 9, 9}};

// An otherwise empty document class that gives the registry a runtime class to tie a server to.
class ATestServerDoc : public COleServerDoc
{
    DECLARE_DYNCREATE(ATestServerDoc)
};
IMPLEMENT_DYNCREATE(ATestServerDoc, COleServerDoc)

AComPtr<IStorage> memoryStorage(AComPtr<ILockBytes>& bytes)
{
    EXPECT_EQ(CreateILockBytesOnMemory(nullptr, 0, bytes.put()), S_OK);
    AComPtr<IStorage> storage;
    EXPECT_EQ(StgCreateDocfileOnILockBytes(bytes.get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                           0, storage.put()),
              S_OK);
    return storage;
}

// Returns nothing because the ASSERT macros need a void function; a failure leaves only this
// helper, not the test that called it.
void writeStream(IStorage* storage, const char* name, const std::string& text)
{
    AComPtr<IStream> stream;
    ASSERT_EQ(
        storage->CreateStream(name, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, stream.put()),
        S_OK);
    ULONG written = 0;
    ASSERT_EQ(stream->Write(text.data(), static_cast<ULONG>(text.size()), &written), S_OK);
}

std::string readStream(IStorage* storage, const char* name)
{
    AComPtr<IStream> stream;
    // A missing stream becomes a text that no test writes, so the comparison in the caller fails
    // and shows the reason.
    if (FAILED(storage->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.put())))
        return "<missing>";
    std::string text(256, '\0');
    ULONG read = 0;
    stream->Read(text.data(), static_cast<ULONG>(text.size()), &read);
    // Cuts the buffer to what was read, so its zero padding does not enter the comparison. At most
    // 256 bytes are returned, enough for the short texts used here.
    text.resize(read);
    return text;
}

// The items' records written into the root's stream "Items", then read back into another document
// on a copy of that root.
void storeItems(COleDocument& doc, IStorage* root)
{
    doc.SetRootStorage(root);
    AArchive ar(AArchive::store);
    ASSERT_TRUE(ar.createStream(root, "Items", 0x103));
    ar << uint32_t(doc.GetItemCount());
    for (COleClientItem* item : doc.m_docItemList)
        item->Serialize(ar);
    ar.closeStream();
    doc.ReleaseRootStorage();
}

void loadItems(COleDocument& doc, IStorage* root)
{
    doc.SetRootStorage(root);
    AArchive ar(AArchive::load);
    ASSERT_TRUE(ar.openStream(root, "Items", 1));
    uint32_t count = 0;
    ar >> count;
    for (uint32_t i = 0; i < count; ++i) {
        auto* item = new COleClientItem(&doc);
        try {
            item->Serialize(ar);
        } catch (...) {
            // The item joined the document's list when it was constructed; deleting it takes it
            // out again, so a refused record leaves no half-read item behind. Items read before it
            // stay.
            delete item;
            ar.closeStream();
            // The root belongs to the caller and must be released on this path too, or the
            // document would still hold it after the failure.
            doc.ReleaseRootStorage();
            throw;
        }
    }
    ar.closeStream();
    doc.ReleaseRootStorage();
}

} // namespace

TEST(OleServers, RegistryFindsServersByDocumentClass)
{
    // Registering writes the hive's class id keys: a hive of the test's own.
    ARegistry::useMemoryHive();
    AfxOleRegisterServer(kTestServer, "Vexto.TestServer", RUNTIME_CLASS(ATestServerDoc));
    AOleServerInfo info;
    ASSERT_TRUE(AfxOleFindServerOfClass(RUNTIME_CLASS(ATestServerDoc), &info));
    EXPECT_EQ(info.clsid, kTestServer);
    EXPECT_EQ(info.progId, "Vexto.TestServer");
    EXPECT_EQ(info.documentClass, RUNTIME_CLASS(ATestServerDoc));
    ATestServerDoc doc;
    CLSID clsid{};
    ASSERT_TRUE(doc.GetServerClassID(&clsid));
    EXPECT_EQ(clsid, kTestServer);
    // Registering the document class again under another id replaces the first entry.
    AfxOleRegisterServer(kOtherServer, "Vexto.Other", RUNTIME_CLASS(ATestServerDoc));
    // The same document object now reports the other id, so the class id is looked up on each call
    // and not remembered from the first.
    ASSERT_TRUE(doc.GetServerClassID(&clsid));
    EXPECT_EQ(clsid, kOtherServer);
    // False because the second registration has already displaced this entry.
    EXPECT_FALSE(AfxOleUnregisterServer(kTestServer));
    EXPECT_TRUE(AfxOleUnregisterServer(kOtherServer));
    EXPECT_FALSE(AfxOleUnregisterServer(kOtherServer));
    EXPECT_FALSE(doc.GetServerClassID(&clsid));
}

TEST(OleServers, ApplicationLockCountsAndNeverGoesBelowZero)
{
    // Other code may already hold locks, so the count is compared with this starting value and not
    // with zero.
    const long before = AfxOleGetLockCount();
    AfxOleLockApp();
    AfxOleLockApp();
    EXPECT_EQ(AfxOleGetLockCount(), before + 2);
    AfxOleUnlockApp();
    AfxOleUnlockApp();
    EXPECT_EQ(AfxOleGetLockCount(), before);
    // The floor can be tried only from zero; with a lock held elsewhere, one more unlock would
    // release that one.
    if (before == 0) {
        AfxOleUnlockApp();
        EXPECT_EQ(AfxOleGetLockCount(), 0);
    }
}

TEST(OleItems, ItemStoragesTravelIntoEveryNewRootAndBack)
{
    COleServerDoc source;
    auto* first = new COleClientItem(&source);
    auto* blank = new COleClientItem(&source);
    auto* second = new COleClientItem(&source);
    ASSERT_TRUE(first->CreateStorage(kTestServer));
    ASSERT_TRUE(second->CreateStorage(kOtherServer));
    writeStream(first->GetStorage(), "CONTENTS", "first item");
    writeStream(second->GetStorage(), "CONTENTS", "second item");
    EXPECT_EQ(first->m_dwItemNumber, 1u);
    // The blank item took number 2, although it has no storage.
    EXPECT_EQ(second->m_dwItemNumber, 3u);
    EXPECT_TRUE(blank->IsBlank());
    // Deleting it does not renumber the others: the second item stays number 3 and its storage is
    // found as "Embedding 3" below.
    delete blank; // leaves the list
    EXPECT_EQ(source.GetItemCount(), 2);

    AComPtr<ILockBytes> bytesA, bytesB;
    AComPtr<IStorage> rootA = memoryStorage(bytesA);
    storeItems(source, rootA.get());
    {
        // The inner block closes this substorage before the root is read again, since it is opened
        // for exclusive use.
        AComPtr<IStorage> embedded;
        ASSERT_EQ(rootA->OpenStorage("Embedding 3", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                     embedded.put()),
                  S_OK);
        EXPECT_EQ(readStream(embedded.get(), "CONTENTS"), "second item");
    }

    // Loaded, the items hold copies: the root can go.
    COleServerDoc middle;
    loadItems(middle, rootA.get());
    // The root and its bytes go before the items are used again; items that still read from them
    // could not be saved into the second root.
    rootA.reset();
    bytesA.reset();
    ASSERT_EQ(middle.GetItemCount(), 2);
    // Saved again into another new root, and read from it.
    AComPtr<IStorage> rootB = memoryStorage(bytesB);
    storeItems(middle, rootB.get());
    COleServerDoc last;
    loadItems(last, rootB.get());
    ASSERT_EQ(last.GetItemCount(), 2);
    EXPECT_EQ(last.m_docItemList[0]->m_dwItemNumber, 1u);
    EXPECT_EQ(last.m_docItemList[0]->GetClassID(), kTestServer);
    EXPECT_EQ(readStream(last.m_docItemList[0]->GetStorage(), "CONTENTS"), "first item");
    EXPECT_EQ(last.m_docItemList[1]->GetClassID(), kOtherServer);
    EXPECT_EQ(readStream(last.m_docItemList[1]->GetStorage(), "CONTENTS"), "second item");
    // New items number after the loaded ones.
    auto* added = new COleClientItem(&last);
    // Numbering goes on from the highest number loaded, 3, and not from the count: with two items,
    // count plus one would give 3 a second time.
    EXPECT_EQ(added->m_dwItemNumber, 4u);
}

TEST(OleItems, DamagedRecordsAndMissingStoragesAreRefused)
{
    struct Case {
        const char* name;
        uint32_t number;
        uint32_t aspect;
    };
    // Each row spoils one thing. Number 7 is a valid number, but the root holds only "Embedding
    // 1", so the record points at a storage that is not there.
    const Case cases[] = {{"item number 0", 0, 1}, {"unknown aspect", 1, 3}, {"no such storage", 7, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AComPtr<ILockBytes> bytes;
        AComPtr<IStorage> root = memoryStorage(bytes);
        AComPtr<IStorage> embedded;
        // A real storage for item 1 is present, so the row with the unknown aspect is refused for
        // its aspect and not for a missing storage.
        ASSERT_EQ(root->CreateStorage("Embedding 1", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                      0, embedded.put()),
                  S_OK);
        {
            AArchive ar(AArchive::store);
            ASSERT_TRUE(ar.createStream(root.get(), "Items", 0x103));
            // The layout the loader expects: the count, then for each item its number and its
            // aspect, 32 bits each.
            ar << uint32_t(1) << c.number << c.aspect;
            ar.closeStream();
        }
        COleServerDoc doc;
        EXPECT_THROW(loadItems(doc, root.get()), AArchiveException);
        EXPECT_EQ(doc.GetItemCount(), 0);
    }
    // A record cut short.
    AComPtr<ILockBytes> bytes;
    AComPtr<IStorage> root = memoryStorage(bytes);
    {
        AArchive ar(AArchive::store);
        ASSERT_TRUE(ar.createStream(root.get(), "Items", 0x103));
        // Announces one item but supplies only two of the four bytes of its number, so the read
        // runs into the end of the stream.
        ar << uint32_t(1) << uint16_t(1);
        ar.closeStream();
    }
    COleServerDoc doc;
    EXPECT_THROW(loadItems(doc, root.get()), AArchiveException);
}

TEST(OleItems, ServerItemsHearUpdatesButTheSender)
{
    struct ACounting : COleServerItem {
        using COleServerItem::COleServerItem;
        void OnUpdate(COleServerItem*, LPARAM, CObject*, DVASPECT aspect) override
        {
            ++updates;
            last = aspect;
        }
        int updates = 0;
        // Starts at a value other than the one expected, so the later check shows that the update
        // really passed the content aspect.
        DVASPECT last = DVASPECT_ICON;
    };
    COleServerDoc doc;
    // Declared after the document so that the items are destroyed before it.
    ACounting a(&doc), b(&doc);
    doc.UpdateAllItems(&a);
    EXPECT_EQ(a.updates, 0);
    EXPECT_EQ(b.updates, 1);
    EXPECT_EQ(b.last, DVASPECT_CONTENT);
    // With no sender nobody is left out: a goes from 0 to 1 and b from 1 to 2.
    doc.UpdateAllItems(nullptr);
    EXPECT_EQ(a.updates, 1);
    EXPECT_EQ(b.updates, 2);
}

TEST(OleItems, AStorageErrorCarriesItsStatusInWords)
{
    try {
        AfxThrowOleException(STG_E_ACCESSDENIED, "writing");
    } catch (const COleException& e) {
        EXPECT_EQ(e.m_sc, STG_E_ACCESSDENIED);
        // Searches for the caller's context and the separator only, leaving the wording of the
        // status itself open.
        EXPECT_NE(std::string(e.what()).find("writing: "), std::string::npos) << e.what();
    }
}
