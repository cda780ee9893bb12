#include "SampleStore.h"

#include "storage/CompoundFile.h"
#include "tavion/app/ADocument.h"
#include "tavion/figures/AEditPath.h"
#include "tavion/figures/APath.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/AFileHeader.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/ALayerItem.h"
#include "tavion/model/APen.h"
#include "tavion/model/AReferTable.h"
#include "tavion/model/AReferenceManager.h"
#include "tevral/HTOPath.h"
#include "vxutil/AArchive.h"
#include "vxutil/AComPtr.h"
#include "vxutil/AException.h"
#include "vxutil/ErrorText.h"

#include <cstdio>
#include <exception>
#include <sstream>

namespace
{

constexpr const char* kContents = "Vextomark Contents";
constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kRead = STGM_READ | STGM_SHARE_EXCLUSIVE;

[[noreturn]] void failure(int cause, const std::string& what)
{
    throw AArchiveException(cause, AString(), AString(what.c_str()));
}

// What failed and why, in words ("... could not be created: is a folder").
std::string hresultText(const std::string& what, HRESULT hr, const std::string& path = std::string())
{
    return what + ": " + vxStorageErrorText(hr, path);
}

void createStorage(IStorage* parent, const std::string& name, AComPtr<IStorage>& out)
{
    const HRESULT hr = parent->CreateStorage(name.c_str(), kCreate, 0, 0, out.put());
    if (FAILED(hr) || !out.get())
        failure(AArchiveException::generic,
                hresultText("the storage \"" + name + "\" could not be created", hr));
}

// 1 when opened, 0 when the storage is missing; other failures throw.
int openStorage(IStorage* parent, const std::string& name, AComPtr<IStorage>& out)
{
    const HRESULT hr = parent->OpenStorage(name.c_str(), nullptr, kRead, nullptr, 0, out.put());
    if (hr == STG_E_FILENOTFOUND)
        return 0;
    if (FAILED(hr) || !out.get())
        failure(AArchiveException::badIndex,
                hresultText("the storage \"" + name + "\" could not be opened", hr));
    return 1;
}

void createStream(AArchive& ar, IStorage* parent, const char* name)
{
    if (!ar.createStream(parent, name, 0x103))
        failure(AArchiveException::generic, std::string("the stream \"") + name + "\" could not be created");
}

void openStream(AArchive& ar, IStorage* parent, const char* name)
{
    if (!ar.openStream(parent, name, 1))
        failure(AArchiveException::badIndex, std::string("the stream \"") + name + "\" is missing");
}

std::string pageName(int index)
{
    return "Page " + std::to_string(index + 1);
}

void store(ADocument& document, IStorage* root)
{
    AComPtr<IStorage> contents;
    createStorage(root, kContents, contents);
    AArchive ar(AArchive::store);

    createStream(ar, contents.get(), "Header");
    AFileHeader header(&document);
    header.vextoSerialize(ar);
    ar.closeStream();
    {
        AComPtr<IStorage> reference;
        createStorage(contents.get(), "Reference", reference);
        document.getReferenceManager()->vextoSerialize(ar, reference.get());
    }
    auto storePage = [&](ADatabase* database, const std::string& name) {
        AComPtr<IStorage> storage;
        createStorage(contents.get(), name, storage);
        database->vextoStore(ar, storage.get());
    };
    if (ADatabase* master = document.getMasterDatabase())
        storePage(master, "Master Page");
    for (int i = 0; document.getDatabase(i); ++i)
        storePage(document.getDatabase(i), pageName(i));
    // The class table is complete only now; readers take it first.
    AComPtr<IStorage> index;
    createStorage(contents.get(), "Index", index);
    createStream(ar, index.get(), "ClassTable");
    ar.writeClassTable();
    ar.closeStream();
}

void load(ADocument& document, IStorage* root)
{
    AComPtr<IStorage> contents, index;
    if (!openStorage(root, kContents, contents))
        failure(AArchiveException::badIndex, std::string("the storage \"") + kContents + "\" is missing");
    if (!openStorage(contents.get(), "Index", index))
        failure(AArchiveException::badIndex, "the storage \"Index\" is missing");
    AArchive ar(AArchive::load);
    openStream(ar, index.get(), "ClassTable");
    ar.readClassTable();
    ar.closeStream();

    openStream(ar, contents.get(), "Header");
    AFileHeader header(&document);
    header.vextoSerialize(ar);
    ar.closeStream();
    {
        AComPtr<IStorage> reference;
        if (!openStorage(contents.get(), "Reference", reference))
            failure(AArchiveException::badIndex, "the storage \"Reference\" is missing");
        document.getReferenceManager()->vextoSerialize(ar, reference.get());
    }
    {
        AComPtr<IStorage> storage;
        if (openStorage(contents.get(), "Master Page", storage))
            document.getMasterDatabase()->vextoLoad(ar, storage.get());
    }
    for (int i = 0;; ++i) {
        AComPtr<IStorage> storage;
        if (!openStorage(contents.get(), pageName(i), storage)) {
            if (i == 0)
                failure(AArchiveException::badIndex, "the document has no page");
            break;
        }
        if (!document.getDatabase(i))
            document.addDatabase(new ADatabase(&document, document.getUndoRedoManager(), 0), -2);
        document.getDatabase(i)->vextoLoad(ar, storage.get());
    }
}

std::string exceptionText(const std::exception& e)
{
    const char* text = e.what();
    return text && *text ? text : "unknown failure";
}

void describeObject(std::ostringstream& out, const AObject* object, int depth)
{
    out << std::string(depth * 2, ' ') << object->getClassName().str() << " \"" << object->getName().str()
        << "\"";
    if (const auto* layer = dynamic_cast<const ALayer*>(object))
        out << " item \"" << (layer->getLayerItem() ? layer->getLayerItem()->getItemName() : "") << "\"";
    if (const auto* figure = dynamic_cast<const AFigure*>(object)) {
        if (const APen* pen = figure->getFigurePen())
            out << " pen \"" << (pen->getPenItem() ? pen->getPenItem()->getItemName() : "") << "\"("
                << pen->Width() << " " << pen->Style() << " #" << std::hex << pen->Color().getColorRef()
                << std::dec << ")";
        if (const ABrush* brush = figure->getFigureBrush())
            out << " fill(#" << std::hex << brush->Color().getColorRef() << std::dec << ")";
    }
    if (const auto* path = dynamic_cast<const APath*>(object)) {
        const HTOPath* e = path->engine();
        out << " S(" << e->getStartPoint().x << "," << e->getStartPoint().y << ")";
        for (int i = 0; i < e->getNumSegments(); ++i) {
            tagPathSegment s;
            e->getSegmentData(i, s);
            out << (s.type == HTO_SEG_CURVE ? " C" : " L") << "(" << s.end.x << "," << s.end.y << ")";
            if (s.type == HTO_SEG_CURVE)
                out << "[" << s.ctrl1.x << "," << s.ctrl1.y << ";" << s.ctrl2.x << "," << s.ctrl2.y << "]";
        }
        out << " closed=" << path->isClosed();
    }
    if (const auto* point = dynamic_cast<const APathPoint*>(object))
        out << " type " << point->getPointType() << " at (" << point->getLocation().x << ","
            << point->getLocation().y << ") handles (" << point->getRelativeControlPoint1().x << ","
            << point->getRelativeControlPoint1().y << ";" << point->getRelativeControlPoint2().x << ","
            << point->getRelativeControlPoint2().y << ")";
    if (const auto* editable = dynamic_cast<const AEditPath*>(object))
        out << " closed=" << editable->isClosed();
    out << "\n";
    if (const auto* parent = dynamic_cast<const AParent*>(object)) {
        const AObList& children = parent->getChildrenList();
        for (POSITION pos = children.GetHeadPosition(); pos;)
            describeObject(out, static_cast<const AObject*>(children.GetNext(pos)), depth + 1);
    }
}

// Brings every object's cached boxes and result up to date, as drawing would: results hold use
// counts on the items they copy (an editable path's result path holds its pen), so a document is
// described with its caches built, whether it was just drawn or just read.
void settle(AObject* object)
{
    AFRect box;
    object->getBoundingBox(&box);
    if (auto* parent = dynamic_cast<AParent*>(object))
        for (POSITION pos = parent->getChildrenList().GetHeadPosition(); pos;)
            settle(static_cast<AObject*>(parent->getChildrenList().GetNext(pos)));
}

} // namespace

int vxStoreDocument(ADocument& document, const std::string& path, std::string& error)
{
    if (!document.getReferenceManager()) {
        error = "the document has no reference tables";
        return 0;
    }
    document.getReferenceManager()->purgeTables();
    AComPtr<IStorage> root;
    HRESULT hr = StgCreateDocfile(path.c_str(), kCreate | STGM_TRANSACTED, 0, root.put());
    if (FAILED(hr) || !root.get()) {
        error = hresultText("the compound file could not be created", hr, path);
        return 0;
    }
    try {
        store(document, root.get());
    } catch (const std::exception& e) {
        error = exceptionText(e);
        return 0; // the transacted file is dropped unwritten: the old one stays
    }
    hr = root.get()->Commit(0);
    if (FAILED(hr)) {
        error = hresultText("the compound file could not be written", hr, path);
        return 0;
    }
    return 1;
}

int vxLoadDocument(ADocument& document, const std::string& path, std::string& error)
{
    if (!document.getReferenceManager() || !document.getMasterDatabase() || !document.getDatabase(0)) {
        error = "the document to read into has no tables, master page or page";
        return 0;
    }
    AComPtr<IStorage> root;
    const HRESULT hr =
        StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, root.put());
    if (FAILED(hr) || !root.get()) {
        error = hresultText("the compound file could not be opened", hr, path);
        return 0;
    }
    try {
        load(document, root.get());
    } catch (const std::exception& e) {
        error = exceptionText(e);
        return 0;
    }
    return 1;
}

std::string vxDescribeDocument(ADocument& document)
{
    if (ADatabase* master = document.getMasterDatabase())
        settle(master);
    for (int i = 0; document.getDatabase(i); ++i)
        settle(document.getDatabase(i));
    std::ostringstream out;
    out.precision(12);
    if (AReferenceManager* references = document.getReferenceManager()) {
        for (int t = 0; t < references->getTableCount(); ++t) {
            AReferTable* table = references->getTableAt(t);
            out << table->getName().str() << ":";
            // Colours are also counted by the outlines that figures keep of their wide or dashed
            // pens, which are made again after reading; their counts are left out.
            const bool counted = !(table->getName() == "AColorItem");
            for (POSITION pos = table->GetHeadPosition(); pos;) {
                auto* item = static_cast<AReferItem*>(table->GetNext(pos));
                out << " " << item->getItemName();
                if (counted)
                    out << "#" << item->getRefCount();
            }
            out << "\n";
        }
    }
    if (ADatabase* master = document.getMasterDatabase())
        describeObject(out, master, 0);
    for (int i = 0; document.getDatabase(i); ++i)
        describeObject(out, document.getDatabase(i), 0);
    return out.str();
}
