#include "SampleStore.h"

#include "AArchive.h"
#include "ABrush.h"
#include "ADatabase.h"
#include "ADocument.h"
#include "AException.h"
#include "APath.h"
#include "APen.h"
#include "CompoundFile.h"
#include "HTOPath.h"

#include <cstdio>
#include <exception>
#include <sstream>

namespace {

constexpr const char* kColorStream = "Colors";
constexpr const char* kPenStream = "Pens";
constexpr const char* kFillStream = "Fills";
constexpr const char* kObjectStream = "Objects";

// One reference to a storage, released when it goes.
class StorageRef {
public:
    StorageRef() = default;
    StorageRef(const StorageRef&) = delete;
    StorageRef& operator=(const StorageRef&) = delete;
    ~StorageRef()
    {
        if (m_storage)
            m_storage->Release();
    }
    IStorage** out() { return &m_storage; }
    IStorage* get() const { return m_storage; }

private:
    IStorage* m_storage = nullptr;
};

std::string hresultText(const char* what, HRESULT hr)
{
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    return std::string(what) + " (" + code + ")";
}

std::string exceptionText(const std::exception& e)
{
    const char* text = e.what();
    return text && *text ? text : "unknown failure";
}

void deleteItems(AObList& items)
{
    while (!items.IsEmpty())
        delete items.RemoveTail();
}

void storeTable(AArchive& ar, IStorage* root, const char* name, const AObList& table)
{
    if (!ar.createStream(root, name, 0x103))
        throw AArchiveException(AArchiveException::generic, AString(name), "the stream could not be created");
    // Storing does not change the list; the archive's interface is not const.
    const_cast<AObList&>(table).vextoSerialize(ar);
    ar.Close();
}

void loadTable(AArchive& ar, IStorage* root, const char* name, AObList& table)
{
    if (!ar.openStream(root, name, 1))
        throw AArchiveException(AArchiveException::badIndex, AString(name), "the stream is missing");
    table.vextoSerialize(ar);
    ar.Close();
}

void describe(std::ostringstream& out, const AObject* object, int depth)
{
    out << std::string(depth * 2, ' ') << object->getClassName().str() << " \"" << object->getName().str() << "\"";
    if (const auto* figure = dynamic_cast<const AFigure*>(object)) {
        if (const APen* pen = figure->getFigurePen())
            out << " pen(" << pen->Width() << " " << pen->Style() << " #" << std::hex << pen->Color().getColorRef()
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
    out << "\n";
    if (const auto* parent = dynamic_cast<const AParent*>(object)) {
        const AObList& children = parent->getChildrenList();
        for (POSITION pos = children.GetHeadPosition(); pos;)
            describe(out, static_cast<const AObject*>(children.GetNext(pos)), depth + 1);
    }
}

} // namespace

ALoadedPage::~ALoadedPage()
{
    page.reset();
    deleteItems(fills);
    deleteItems(pens);
    deleteItems(colours);
}

int vxStorePage(const ADocument& document, const ADatabase& page, const std::string& path, std::string& error)
{
    StorageRef root;
    HRESULT hr = StgCreateDocfile(path.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_TRANSACTED,
                                  0, root.out());
    if (FAILED(hr) || !root.get()) {
        error = hresultText("the compound file could not be created", hr);
        return 0;
    }
    try {
        AArchive ar(AArchive::store);
        storeTable(ar, root.get(), kColorStream, document.getColorTable());
        storeTable(ar, root.get(), kPenStream, document.getPenTable());
        storeTable(ar, root.get(), kFillStream, document.getBrushTable());
        if (!ar.createStream(root.get(), kObjectStream, 0x103))
            throw AArchiveException(AArchiveException::generic, AString(kObjectStream),
                                    "the stream could not be created");
        ar.vextoWriteObject(&page);
        ar.Close();
    } catch (const std::exception& e) {
        error = exceptionText(e);
        return 0;
    }
    hr = root.get()->Commit(0);
    if (FAILED(hr)) {
        error = hresultText("the compound file could not be written", hr);
        return 0;
    }
    return 1;
}

std::unique_ptr<ALoadedPage> vxLoadPage(const std::string& path, std::string& error)
{
    StorageRef root;
    HRESULT hr = StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, root.out());
    if (FAILED(hr) || !root.get()) {
        error = hresultText("the compound file could not be opened", hr);
        return nullptr;
    }
    auto loaded = std::make_unique<ALoadedPage>();
    try {
        AArchive ar(AArchive::load);
        loadTable(ar, root.get(), kColorStream, loaded->colours);
        loadTable(ar, root.get(), kPenStream, loaded->pens);
        loadTable(ar, root.get(), kFillStream, loaded->fills);
        if (!ar.openStream(root.get(), kObjectStream, 1))
            throw AArchiveException(AArchiveException::badIndex, AString(kObjectStream), "the stream is missing");
        loaded->page.reset(ar.readObjectAs<ADatabase>());
        ar.Close();
    } catch (const std::exception& e) {
        error = exceptionText(e);
        return nullptr;
    }
    if (!loaded->page) {
        error = "the stream holds no page";
        return nullptr;
    }
    return loaded;
}

std::string vxDescribePage(const ADatabase& page)
{
    std::ostringstream out;
    out.precision(12);
    describe(out, &page, 0);
    return out.str();
}
