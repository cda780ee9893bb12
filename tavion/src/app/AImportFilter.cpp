/*
 * Finds the import filter for a file or for clipboard data, has it read an object, and puts that
 * object into a document as one undoable step. The static methods fill shared lists from the
 * configuration, choose by priority and pass the data to the chosen filter's virtual methods. A
 * box or page size query keeps the object it read pending together with its document, and
 * importFile for the same document then takes it instead of reading again. An insertion runs from
 * preChangeObject to postChangeObject or abortChangeObject, which share m_database.
 */
#include "tavion/app/AImportFilter.h"

#include "storage/CompoundFile.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/AConfig.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/ADocument.h"
#include "tavion/figures/ABitmap.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/ADeviceMgr.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/AFileHeader.h"
#include "tavion/model/AObject.h"
#include "tavion/model/ATransaction.h"
#include "ui/clipboard/COleData.h"
#include "vxutil/AArchive.h"
#include "vxutil/AComPtr.h"
#include "vxutil/AException.h"
#include "vxutil/AFile.h"
#include "vxutil/AMemFile.h"
#include "vxutil/AObList.h"
#include "vxutil/AProgressReporter.h"
#include "vxutil/AStringTable.h"
#include "win/WinGlobal.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

VX_IMPLEMENT_CLASSNAME(AImportFilter)

namespace
{
const AStringTable s_filterStrings("Tavion.importFilter", {{2037, "Import"}, {2139, "Importing : "}});

// visible and hidden together own the filters. byPriority repeats the pointers of visible in
// another order and owns nothing, so a filter must be deleted through the first two lists only.
struct ImportLists {
    AObArray visible;
    AObArray hidden;
    AObArray byPriority;
    bool priorityBuilt = false;
};

ImportLists& lists()
{
    static ImportLists l;
    return l;
}

AImportFilter* at(const AObArray& list, int index)
{
    // Past either end the answer is null, which is what stops the loops over getFilterByPriority.
    // The cast is unchecked because getFilterList adds only objects that passed its dynamic_cast.
    return index >= 0 && index < list.GetSize() ? static_cast<AImportFilter*>(list.GetAt(index)) : nullptr;
}

AString upperDescription(const AImportFilter* filter)
{
    AString u = filter->getFilterDescription();
    u.MakeUpper();
    return u;
}

// The name of a registered clipboard format (above 17); empty for the standard ones.
AString clipFormatName(int clipFormat)
{
    if (clipFormat <= 17)
        return AString();
    // The limit of 256 passed below counts the terminating zero, while the returned length does
    // not; a result of 0 means failure and gives an empty name.
    char name[257] = {};
    const int length = GetClipboardFormatName(static_cast<UINT>(clipFormat), name, 256);
    return length > 0 ? AString(std::string(name, static_cast<size_t>(length))) : AString();
}

// Set by ReadingFor, one value per thread, so a document being opened on one thread does not
// change which document the queries of another thread read for.
thread_local ADocument* t_readingFor = nullptr;

// The document an object read for a query belongs to: the one being opened, else the current
// view's.
ADocument* currentDocument()
{
    if (t_readingFor)
        return t_readingFor;
    ADocView* view = ADocView::GetActiveView();
    return view ? view->getDocument() : nullptr;
}

// Moves the object so that the centre of its box lies on the point.
void centreOn(AObject* object, const AFPoint& point)
{
    AFRect box;
    if (!object || !object->getBoundingBox(&box))
        return;
    const AFPoint centre = box.CenterPoint();
    // A box from 0 to 10 across and 0 to 4 down has its centre at (5, 2); for the point (0, 0) it
    // is moved by (-5, -2). Once centred, a further call moves nothing, so queries may repeat it.
    if (centre.x != point.x || centre.y != point.y)
        object->move(point.x - centre.x, point.y - centre.y);
}

// A filter reads a file from its start; a file a query read already (for another document, or
// without result) is read again from there.
AFile* fromStart(AFile* file)
{
    if (file->GetPosition() != 0)
        file->SeekToBegin();
    return file;
}

// A missing object and one without a box both give a default AFRect, so callers need not tell the
// two cases apart.
AFRect boxOf(AObject* object)
{
    AFRect box;
    if (!object || !object->getBoundingBox(&box))
        return AFRect();
    return box;
}

// The global block of a clipboard format, freed when the holder ends.
struct GlobalBlock {
    HGLOBAL handle = nullptr;
    explicit GlobalBlock(HGLOBAL h) : handle(h) {}
    GlobalBlock(const GlobalBlock&) = delete;
    GlobalBlock& operator=(const GlobalBlock&) = delete;
    ~GlobalBlock()
    {
        if (handle)
            GlobalFree(handle);
    }
    // GlobalFlags reports a bad or discarded handle through GMEM_INVALID_HANDLE, so this is asked
    // before the block is locked or measured.
    bool usable() const { return handle && (GlobalFlags(handle) & GMEM_INVALID_HANDLE) == 0; }
};

// Runs the filter over the format's data (locked for the call); null when the data is unusable.
template <class Op>
auto withClipData(COleDataObject& data, uint16_t clipFormat, Op op) -> decltype(op(nullptr, 0))
{
    GlobalBlock block(data.GetGlobalData(clipFormat));
    // The value-initialised result of the operation stands for failure: a null object for an
    // import, a default rectangle for a box query.
    if (!block.usable())
        return decltype(op(nullptr, 0))();
    void* bytes = GlobalLock(block.handle);
    // GlobalSize may be larger than what the source program asked for, so a filter can see extra
    // bytes after the real data and must find the end from the format itself.
    const int size = static_cast<int>(GlobalSize(block.handle));
    struct Unlock {
        HGLOBAL h;
        // The lock is declared after the block and therefore released before it is freed, also
        // when the operation throws. The bytes are valid only during the call, so a filter must
        // not keep pointers into them.
        ~Unlock() { GlobalUnlock(h); }
    } unlock{block.handle};
    return op(bytes, size);
}

// The offered formats that have a filter, in the offered order.
std::vector<std::pair<uint16_t, AImportFilter*>> offeredWithFilters(COleDataObject& data)
{
    std::vector<std::pair<uint16_t, AImportFilter*>> out;
    FORMATETC format{};
    data.BeginEnumFormats();
    while (data.GetNextFormat(&format)) {
        // An offered format is not necessarily deliverable, so its availability is checked before
        // a filter is looked up. One filter can appear several times here, once for each format it
        // takes.
        if (!data.IsDataAvailable(format.cfFormat))
            continue;
        if (AImportFilter* filter = AImportFilter::getFilterByClipFormat(format.cfFormat))
            out.emplace_back(format.cfFormat, filter);
    }
    return out;
}
} // namespace

AImportFilter::AImportFilter() = default;

AImportFilter::~AImportFilter()
{
    delete m_progress;
    m_progress = nullptr;
    // The base's cleanup: a derived filter's own part is gone by now.
    AImportFilter::cleanup();
}

// ---------------------------------------------------------------- lists

AObArray* AImportFilter::getFilterList(int build)
{
    ImportLists& l = lists();
    // Filters in either list mean that the lists are built; testing both matters when all filters
    // are hidden. An empty result is not remembered, so a call made before the configuration
    // exists does not prevent a later one from filling the lists.
    if (l.visible.GetSize() > 0 || l.hidden.GetSize() > 0 || !build)
        return &l.visible;
    AApplication* app = AApplication::getApp();
    if (!app || !app->getConfig())
        return &l.visible;
    std::vector<AImportFilter*> all;
    for (ARoot* instance : app->getConfig()->createClassInstances(4)) {
        // The configuration hands over plain ARoot instances that belong to this code: import
        // filters go into the lists, and an instance of another class is deleted at once.
        if (auto* filter = dynamic_cast<AImportFilter*>(instance))
            all.push_back(filter);
        else
            delete instance;
    }
    // Exchange sort by the upper-cased description: each position against every later one.
    for (size_t i = 0; i < all.size(); ++i)
        for (size_t j = i + 1; j < all.size(); ++j)
            if (upperDescription(all[i]).str() > upperDescription(all[j]).str())
                std::swap(all[i], all[j]);
    l.visible.RemoveAll();
    l.hidden.RemoveAll();
    // The sign of the priority decides the list: 0 and above is visible, below 0 is hidden. Hidden
    // filters never reach the priority list, so only getHidenFilterByName finds them.
    for (AImportFilter* f : all)
        (f->m_priority >= 0 ? l.visible : l.hidden).Add(f);
    return &l.visible;
}

int AImportFilter::getFilterListSize(int build)
{
    return getFilterList(build)->GetSize();
}

AImportFilter* AImportFilter::getFilterByIndex(int index)
{
    return at(*getFilterList(1), index);
}

AImportFilter* AImportFilter::getFilterByName(const AString& className)
{
    const AObArray& list = *getFilterList(1);
    for (int i = 0; i < list.GetSize(); ++i)
        if (at(list, i)->getClassName() == className)
            return at(list, i);
    return nullptr;
}

AImportFilter* AImportFilter::getHidenFilterByName(const AString& className)
{
    // Called for its side effect: the hidden list is filled in the same pass as the visible one,
    // and the returned visible list is not needed.
    getFilterList(1);
    const AObArray& list = lists().hidden;
    for (int i = 0; i < list.GetSize(); ++i)
        if (at(list, i)->getClassName() == className)
            return at(list, i);
    return nullptr;
}

AImportFilter* AImportFilter::getFilterByPriority(int index)
{
    ImportLists& l = lists();
    if (!l.priorityBuilt) {
        const AObArray& visible = *getFilterList(1);
        l.byPriority.RemoveAll();
        for (int i = 0; i < visible.GetSize(); ++i)
            l.byPriority.Add(visible.GetAt(i));
        // Exchange sort, highest priority first.
        for (int i = 0; i < l.byPriority.GetSize(); ++i)
            for (int j = i + 1; j < l.byPriority.GetSize(); ++j)
                if (at(l.byPriority, i)->m_priority < at(l.byPriority, j)->m_priority) {
                    // The swap does not keep the order of equals: filters a, b and c with
                    // priorities 1, 1 and 2 end as c, b, a. Filters of equal priority therefore
                    // need not follow their descriptions' order.
                    ARoot* earlier = l.byPriority.GetAt(i);
                    l.byPriority.SetAt(i, l.byPriority.GetAt(j));
                    l.byPriority.SetAt(j, earlier);
                }
        l.priorityBuilt = true;
    }
    return at(l.byPriority, index);
}

AImportFilter* AImportFilter::getFilterByType(const AFilePath& path, int argument)
{
    for (int i = 0; AImportFilter* f = getFilterByPriority(i); ++i)
        if (f->acceptsFile(path, argument))
            return f;
    return nullptr;
}

AImportFilter* AImportFilter::getFilterByFormat(FilterFormat format)
{
    for (int i = 0; AImportFilter* f = getFilterByPriority(i); ++i)
        if (f->isFilter(format))
            return f;
    return nullptr;
}

AImportFilter* AImportFilter::getFilterByClipFormat(int clipFormat)
{
    // The name is fetched once before the loop, since registered format numbers are assigned at
    // run time and a filter can recognise such a format dependably only by its name.
    const AString name = clipFormatName(clipFormat);
    for (int i = 0; AImportFilter* f = getFilterByPriority(i); ++i)
        if (f->isClipSupport(clipFormat, name))
            return f;
    return nullptr;
}

int AImportFilter::isClipFilterAvailable(COleDataObject& data)
{
    FORMATETC format{};
    data.BeginEnumFormats();
    while (data.GetNextFormat(&format))
        if (data.IsDataAvailable(format.cfFormat) && getFilterByClipFormat(format.cfFormat))
            return 1;
    return 0;
}

int AImportFilter::isClipFilterAvailable(COleDataObject& data, uint16_t clipFormat)
{
    return data.IsDataAvailable(clipFormat) && getFilterByClipFormat(clipFormat) ? 1 : 0;
}

AObject* AImportFilter::importClip(COleDataObject& data, const AFPoint& point, ADocument* document,
                                   ADocView* view)
{
    std::vector<std::pair<uint16_t, AImportFilter*>> offered = offeredWithFilters(data);
    // By priority, highest first; insertion keeps the offered order of equals.
    for (size_t i = 1; i < offered.size(); ++i)
        for (size_t j = i; j > 0 && offered[j - 1].second->m_priority < offered[j].second->m_priority; --j)
            std::swap(offered[j - 1], offered[j]);
    for (const auto& [clipFormat, filter] : offered) {
        // A null result, whether from unusable data or from a filter that could not read it, only
        // moves the search on to the next format.
        AObject* object = withClipData(data, clipFormat, [&, f = filter](void* bytes, int size) -> AObject* {
            return f->importClip(bytes, size, point, document, view);
        });
        if (object)
            return object;
    }
    return nullptr;
}

AObject* AImportFilter::importClip(COleDataObject& data, uint16_t clipFormat, const AFPoint& point,
                                   ADocument* document, ADocView* view)
{
    if (!data.IsDataAvailable(clipFormat))
        return nullptr;
    AImportFilter* filter = getFilterByClipFormat(clipFormat);
    if (!filter)
        return nullptr;
    return withClipData(data, clipFormat, [&](void* bytes, int size) -> AObject* {
        return filter->importClip(bytes, size, point, document, view);
    });
}

int AImportFilter::getClipBoundingBox(COleDataObject& data, AFRect& box)
{
    const auto nativeFormat = static_cast<uint16_t>(AApplication::m_cfNative);
    // Native data is measured from its header alone, without reading the drawing or leaving an
    // object pending. Failures on this path throw, whereas the general path below answers 0.
    if (data.IsDataAvailable(nativeFormat) && getFilterByName(AString("AVextoImportFilter"))) {
        GlobalBlock block(data.GetGlobalData(nativeFormat));
        if (!block.usable())
            throw AException(AString("The clipboard's drawing cannot be read."));
        // The block is copied so that it can be unlocked before parsing. The copy is declared
        // ahead of the interface pointers and so is destroyed after them.
        std::vector<uint8_t> bytes(GlobalSize(block.handle));
        if (void* p = GlobalLock(block.handle)) {
            std::copy_n(static_cast<const uint8_t*>(p), bytes.size(), bytes.begin());
            GlobalUnlock(block.handle);
        }
        // The data comes from another program: every structure in it is checked while reading.
        AComPtr<ILockBytes> lockBytes;
        AComPtr<IStorage> root;
        AComPtr<IStorage> contents;
        if (FAILED(CreateILockBytesOnMemory(bytes.data(), bytes.size(), lockBytes.put())) ||
            FAILED(StgOpenStorageOnILockBytes(lockBytes.get(), nullptr,
                                              STGM_READ | STGM_SHARE_DENY_WRITE | STGM_PRIORITY, nullptr, 0,
                                              root.put())) ||
            !root.get() ||
            FAILED(root->OpenStorage("Vextomark Contents", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr,
                                     0, contents.put())) ||
            !contents.get())
            throw AException(AString("The clipboard's drawing cannot be opened."));
        AArchive ar(AArchive::load);
        if (!ar.openStream(contents.get(), "Header", 1))
            throw AException(AString("The clipboard's drawing has no header."));
        AFileHeader header(nullptr);
        const int result = header.vextoSerialize(ar);
        ar.closeStream();
        // Only the size is passed on, with the origin at 0. Taking absolute values makes a box
        // stored from 10 to 4 give a height of 6. A result of 0 leaves the caller's box untouched.
        if (result)
            box = AFRect(0, 0, std::fabs(header.contentsBox.Width()), std::fabs(header.contentsBox.Height()));
        return result;
    }
    // The available format whose filter has the highest priority (the first of equals).
    std::pair<uint16_t, AImportFilter*> best{0, nullptr};
    for (const auto& offered : offeredWithFilters(data))
        if (!best.second || offered.second->m_priority > best.second->m_priority)
            best = offered;
    if (!best.second)
        return 0;
    AImportFilter* filter = best.second;
    const AFRect found = withClipData(data, best.first, [&](void* bytes, int size) {
        return bytes ? filter->getClipBoundingBox(bytes, size) : AFRect();
    });
    // One extent is enough: a horizontal line from 0 to 5 with equal top and bottom still counts.
    // On success the filter's object stays pending, so that a following import into the same
    // document can use it.
    if (found.left < found.right || found.top < found.bottom) {
        box = found;
        return 1;
    }
    // An object without extent is of no use to a later import, so the filter is told to drop what
    // it read.
    filter->cleanup();
    return 0;
}

void AImportFilter::releaseFilterLists()
{
    ImportLists& l = lists();
    // The priority copy holds the visible filters again: emptied, not freed twice.
    l.byPriority.RemoveAll();
    // With the flag reset and both owning lists emptied, a later lookup builds everything anew.
    // Filter pointers obtained before this call must no longer be used.
    l.priorityBuilt = false;
    for (AObArray* list : {&l.visible, &l.hidden}) {
        for (int i = 0; i < list->GetSize(); ++i)
            delete list->GetAt(i);
        list->RemoveAll();
    }
}

AImportFilter::ReadingFor::ReadingFor(ADocument* document) : m_previous(t_readingFor)
{
    // The previous value is kept in the holder and put back at its end, so holders may nest but
    // must end in reverse order. A null document makes queries fall back to the current view's.
    t_readingFor = document;
}

AImportFilter::ReadingFor::~ReadingFor()
{
    t_readingFor = m_previous;
}

// ---------------------------------------------------------------- one filter

int AImportFilter::enableProgressBar(int enable)
{
    const int previous = m_progressEnabled;
    m_progressEnabled = enable;
    return previous;
}

AObject* AImportFilter::importClip(void* data, int size, const AFPoint& point, ADocument* document,
                                   ADocView* view)
{
    if (!data || size <= 0)
        return nullptr;
    AMemFile file(data, static_cast<size_t>(size));
    const int link = m_linkFile;
    // Clipboard bytes have no file to link to, so the flag is cleared while the filter reads.
    // Restore holds a reference to the field and puts the old value back on return and on an
    // exception alike.
    m_linkFile = 0;
    struct Restore {
        int& field;
        int value;
        ~Restore() { field = value; }
    } restore{m_linkFile, link};
    // Only the path with a view goes through importFile, which may take the pending object and
    // inserts the result. Without a view the object is just read and belongs to the caller.
    return view ? importFile(&file, point, document, view) : importObject(&file, point, document);
}

AFRect AImportFilter::getClipBoundingBox(void* data, int size)
{
    if (!m_pending || m_pendingDocument != currentDocument()) {
        ADocument* document = currentDocument();
        // The null view makes importClip read through importObject; a box query must not insert
        // anything into the document. A failed read leaves nothing pending, so the next query
        // tries again.
        setPending(importClip(data, size, AFPoint(0, 0), document, nullptr), document);
    }
    return boxOf(m_pending);
}

int AImportFilter::canBeLinked()
{
    return getExportFilter() ? 1 : 0;
}

void AImportFilter::displayPreferenceDialog(AFile*) {}

AFRect AImportFilter::getBoundingBox(AFile* file)
{
    if (!m_pending || m_pendingDocument != currentDocument()) {
        ADocument* document = currentDocument();
        // The old pending object is still there while the new one is read; setPending deletes it
        // only afterwards.
        setPending(file ? importObject(fromStart(file), AFPoint(0, 0), document) : nullptr, document);
    }
    centreOn(m_pending, AFPoint(0, 0));
    return boxOf(m_pending);
}

AFRect AImportFilter::getPageSize(AFile* file)
{
    // Uses the same pending object as the box query, so asking for both reads the file once when
    // the read succeeds. A format with a page size of its own needs an override.
    return getBoundingBox(file);
}

AFile* AImportFilter::openFile(const AFilePath& path)
{
    auto file = std::make_unique<AFile>();
    if (!file->Open(path.c_str(), AFile::modeRead))
        return nullptr;
    return file.release();
}

AObject* AImportFilter::importFile(AFile* file, const AFPoint& point, ADocument* document, ADocView* view)
{
    AObject* object = takePending(document);
    // A pending object was read around (0, 0) and has to be moved to the requested point; a fresh
    // read receives the point directly.
    if (object)
        centreOn(object, point);
    else
        object = file ? importObject(fromStart(file), point, document) : nullptr;
    // Without a document nothing is inserted and the object stays with the caller.
    if (!document || !object)
        return object;
    ADatabase* target = view ? view->getCurDatabase() : nullptr;
    if (!target)
        target = document->getDatabase(0) ? document->getDatabase(0) : document->getMasterDatabase();
    if (!target)
        return object;
    // The transaction has to be open before the insertion so that undo covers it. Both ways out
    // below close it again.
    preChangeObject(target);
    if (!target->onInsertChild(object, nullptr, 0, nullptr)) {
        // Refused (no layer to take it): nothing changed, the caller keeps the object.
        abortChangeObject();
        return object;
    }
    postChangeObject(nullptr, 0);
    return object;
}

int AImportFilter::importFile(AFile* file, const AFPoint& point, ADocument* document, ADocView* view,
                              AObList& out)
{
    // Goes through the virtual importFile, so a filter that overrides the single-object form gets
    // this list form as well.
    AObject* object = importFile(file, point, document, view);
    if (!object)
        return 0;
    out.AddTail(object);
    return 1;
}

int AImportFilter::isClipSupport(int, const AString&) const
{
    // The base takes no clipboard format; a filter has to override this to be found by
    // getFilterByClipFormat.
    return 0;
}

int AImportFilter::getPreviewImage(ADevice*, AFile*, const AFRect&)
{
    return 0;
}

int AImportFilter::getPreviewImage(ADevice* device, AFile* file)
{
    return getPreviewImage(device, file, device ? device->Rect() : AFRect());
}

int AImportFilter::drawPreviewPicture(ADevice* device, const AFRect& rect, const ABitmap& picture)
{
    CDC* dc = device ? device->GetDC() : nullptr;
    const int width = picture.getWidthInPixels(), height = picture.getHeightInPixels();
    const double left = std::min(rect.left, rect.right), top = std::min(rect.top, rect.bottom);
    const double areaWidth = std::fabs(rect.right - rect.left),
                 areaHeight = std::fabs(rect.bottom - rect.top);
    // The negated comparison also rejects NaN, which would pass a plain "less than 1" test. The
    // upper limit bounds the work, since each pixel is set singly.
    if (!dc || width <= 0 || height <= 0 || !(areaWidth >= 1 && areaHeight >= 1) || areaWidth > 4096 ||
        areaHeight > 4096)
        return 0;
    const int across = static_cast<int>(areaWidth), down = static_cast<int>(areaHeight);
    // The smaller ratio makes both sides fit. A 200 by 100 picture in a 100 by 100 area gets
    // min(0.5, 1) = 0.5, is shown as 100 by 50, and starts 25 pixels below the top.
    const double scale = std::min(double(across) / width, double(down) / height);
    // Very flat or narrow pictures would round to nothing: 1000 by 1 in 100 by 100 gives a height
    // of 0.1, which is raised to 1 pixel.
    const int shownWidth = std::max(1, static_cast<int>(width * scale));
    const int shownHeight = std::max(1, static_cast<int>(height * scale));
    const int x0 = static_cast<int>(left) + (across - shownWidth) / 2;
    const int y0 = static_cast<int>(top) + (down - shownHeight) / 2;
    for (int y = 0; y < down; ++y)
        for (int x = 0; x < across; ++x)
            dc->SetPixel(static_cast<int>(left) + x, static_cast<int>(top) + y, RGB(255, 255, 255));
    // Each shown pixel takes the picture's pixel under its middle.
    std::vector<ST_RGB> row(static_cast<std::size_t>(width));
    for (int y = 0; y < shownHeight; ++y) {
        // At scale 0.5 the first row reads source row 0.5 / 0.5 = 1 and the fiftieth reads 49.5 /
        // 0.5 = 99. The limit matters for sides raised to 1 pixel, where the division can pass the
        // last row.
        const int source = std::min(height - 1, static_cast<int>((y + 0.5) / scale));
        // Only one source row is held at a time. If a row cannot be read, the answer is 0 although
        // the white area and earlier rows are already drawn.
        if (!picture.readRGB(ARect(0, source, width, source + 1), row.data()))
            return 0;
        for (int x = 0; x < shownWidth; ++x) {
            const ST_RGB& c =
                row[static_cast<std::size_t>(std::min(width - 1, static_cast<int>((x + 0.5) / scale)))];
            dc->SetPixel(x0 + x, y0 + y, RGB(c.red, c.green, c.blue));
        }
    }
    return 1;
}

AExportFilter* AImportFilter::getExportFilter()
{
    return nullptr;
}

int AImportFilter::getJobInfo(const AFilePath&, AFileHeader&)
{
    return 0;
}

void AImportFilter::cleanup()
{
    delete m_pending;
    m_pending = nullptr;
    m_pendingDocument = nullptr;
}

void AImportFilter::setPending(AObject* object, ADocument* document)
{
    // Setting the object that is already pending must not delete it; only its document is then
    // updated.
    if (m_pending != object)
        delete m_pending;
    m_pending = object;
    m_pendingDocument = object ? document : nullptr;
}

AObject* AImportFilter::takePending(ADocument* document)
{
    if (!m_pending)
        return nullptr;
    if (m_pendingDocument != document) {
        // Read for another document: its shared items live in that document's tables.
        AImportFilter::cleanup();
        return nullptr;
    }
    // The fields are cleared before the object is handed out, so a later cleanup or the destructor
    // cannot delete what the caller now owns.
    AObject* object = m_pending;
    m_pending = nullptr;
    m_pendingDocument = nullptr;
    return object;
}

// ---------------------------------------------------------------- the undoable change

void AImportFilter::preChangeObject(ADatabase* database)
{
    if (!database) {
        ADocView* view = ADocView::GetActiveView();
        database = view ? view->getCurDatabase() : nullptr;
    }
    // One change at a time: this field is the only record of the open transaction, so each call
    // needs its matching postChangeObject or abortChangeObject before the next. With neither
    // database nor view it stays null and the closing call does nothing.
    m_database = database;
    if (m_database)
        m_database->beginTransaction();
}

void AImportFilter::postChangeObject(const AString* name, int flag)
{
    ADatabase* database = m_database;
    // Cleared before the transaction is closed, so a second closing call finds nothing to end.
    m_database = nullptr;
    if (!database)
        return;
    if (flag == 1) {
        database->abortTransaction();
        return;
    }
    AString stepName = name ? *name : AStringTable::getString(2037);
    // A null step skips both the notification and the redraw.
    if (const ATransactionBase* step = database->endTransaction(stepName.c_str())) {
        const_cast<ATransactionBase*>(step)->notifyChanges(nullptr);
        if (ADocView* view = ADocView::GetActiveView()) {
            if (ADevice* device = view->getDrawDevice()) {
                VXGetDeviceMgr()->redrawRegion(view, device, nullptr, 0);
                // The device is borrowed from the view for the redraw and has to be given back to
                // it.
                view->releaseDrawDevice(device);
            }
        }
    }
}

void AImportFilter::postChangeObject(unsigned nameId)
{
    const AString name = AStringTable::getString(nameId);
    postChangeObject(&name, 0);
}

void AImportFilter::abortChangeObject()
{
    postChangeObject(nullptr, 1);
}

// ---------------------------------------------------------------- progress

void AImportFilter::startProgressBar(int)
{
    if (!m_progressEnabled)
        return;
    // A display left from an earlier run is replaced, so starting twice does not leak it.
    delete m_progress;
    m_progress = new AProgressReporter(AProgressReporter::kStyleBar, 1, 0);
    m_progress->setPrefix(AStringTable::getString(2139));
}

void AImportFilter::updateProgressBar(int percent, const AString* text)
{
    // Switching the display off during a run stops the updates, but the reporter remains and still
    // answers cancel requests until endProgressBar deletes it.
    if (m_progress && m_progressEnabled)
        m_progress->setProgress(text, static_cast<short>(percent));
}

void AImportFilter::endProgressBar()
{
    delete m_progress;
    m_progress = nullptr;
}

int AImportFilter::getCancelRequest() const
{
    // Without a progress display there is nothing to cancel with, so the answer is 0 and a
    // filter's read loop simply goes on.
    return m_progress ? m_progress->checkCancel() : 0;
}
