/*
 * Holds the behaviour of a swatch library: the items live in per-class reference tables, and every
 * colour subclass shares the one "AColorItem" table. A swatch file is read into temporary tables
 * that join the library after the whole read has succeeded; loading goes through a second, fresh
 * library and then takes over its tables. Text libraries are parsed into a separate colour table
 * that replaces the current one at the end. Items from the active document come in as duplicates,
 * matched first by data and then by name. The sorts rearrange the item pointers inside a table and
 * leave the items themselves alone.
 */
#include "tavion/model/ASwatchTable.h"

#include "storage/CompoundFile.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ABrushItem.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/AColorMgr.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/AObject.h"
#include "tavion/model/AParent.h"
#include "tavion/model/APen.h"
#include "tavion/model/AReferTable.h"
#include "tavion/model/AShellServices.h"
#include "ui/AMessageBox.h"
#include "vxutil/AArchive.h"
#include "vxutil/AComPtr.h"
#include "vxutil/AFile.h"
#include "vxutil/AMapPtrToPtr.h"
#include "vxutil/AStringArray.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

VX_IMPLEMENT_CLASSNAME(ASwatchTable)

namespace
{
const char* const kLoadFailedText = "Failed to load the swatch library";

// Tables made while reading, deleted (with the items nothing holds) unless handed over.
struct TempTables {
    // Owns the tables by raw pointer. The merge without copies empties them first, so by the time
    // they are deleted nothing the library took over is still listed in them.
    AObArray tables;
    ~TempTables()
    {
        for (int i = tables.GetSize() - 1; i >= 0; --i)
            delete static_cast<AReferTable*>(tables.GetAt(i));
    }
    AReferTable* at(int i) const { return static_cast<AReferTable*>(tables.GetAt(i)); }
};

// A path that has a file name but does not exist yet passes as a file, so a library can be named
// before it is first saved.
bool isFolderOrNameless(const AFilePath& path)
{
    if (path.IsEmpty() || path.GetFileName().IsEmpty())
        return true;
    // The overload with an error code is used so that a failing file system query gives false
    // instead of throwing.
    std::error_code ec;
    return AFilePath(path).exists() && std::filesystem::is_directory(path.hostPath().c_str(), ec);
}

// The colour's type text: the prefix text without its trailing ", ".
AString prefixAsType(const std::string& prefix)
{
    std::string type = prefix;
    if (type.size() >= 2 && type.compare(type.size() - 2, 2, ", ") == 0)
        type.resize(type.size() - 2);
    return AString(type.c_str());
}

// A new instance of the class when it is a colour item class, else null.
AColorItem* newColorItem(const std::string& className)
{
    // The caller owns the result. An object of another class is deleted here, and an unknown name
    // that yields null falls through harmlessly, since deleting null does nothing.
    ARoot* made = AClassRegistry::create(className.c_str());
    auto* color = dynamic_cast<AColorItem*>(made);
    if (!color)
        delete made;
    return color;
}

bool isBlank(char c)
{
    return c == '\n' || c == '\r' || c == '\t' || c == ' ';
}
} // namespace

// The cut is at the first dot, not the last: "Inks.v2.swt" gives "Inks", and a name that starts
// with a dot gives an empty text.
AString ASwatchTable::getTableName() const
{
    if (isFolderOrNameless(m_filePath))
        return AString();
    std::string name = m_filePath.GetFileName().c_str();
    const size_t dot = name.find('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return AString(name.c_str());
}

// Deletes the present tables, so pointers to them held elsewhere are dead afterwards. The new
// tables follow the order of the registered types, and addItem compares positions in that order.
void ASwatchTable::newTable()
{
    for (int i = m_tables.GetSize() - 1; i >= 0; --i)
        delete static_cast<AReferTable*>(m_tables.GetAt(i));
    m_tables.SetSize(0);
    for (int i = 0; i < m_aReferTypes.GetSize(); ++i)
        m_tables.Add(new AReferTable(m_aReferTypes[i]));
    m_filePath = AFilePath();
}

// The present tables are deleted only after the merge into the fresh library has returned 1. The
// modifiable, modified and changed flags keep their values.
int ASwatchTable::load(const AFilePath& path)
{
    // Read into a fresh library first: a failed load keeps this one.
    ASwatchTable fresh;
    fresh.newTable();
    fresh.m_filePath = path;
    if (!fresh.merge(path, 0))
        return 0;
    for (int i = m_tables.GetSize() - 1; i >= 0; --i)
        delete static_cast<AReferTable*>(m_tables.GetAt(i));
    m_tables.SetSize(0);
    for (int i = 0; i < fresh.m_tables.GetSize(); ++i)
        m_tables.Add(fresh.m_tables.GetAt(i));
    // The tables now belong to this library, so the fresh one must drop its pointers before it
    // goes out of scope; otherwise both would list the same tables.
    fresh.m_tables.SetSize(0);
    m_filePath = path;
    return 1;
}

// Any subclass of AColorItem is sent to the "AColorItem" table; other items are looked up by their
// own class name. The result is null for a null item or when no table has that name, so callers
// check it.
AReferTable* ASwatchTable::targetTable(const AReferItem* item) const
{
    return item ? getReferTable(dynamic_cast<const AColorItem*>(item) ? "AColorItem"
                                                                      : item->getClassName().c_str())
                : nullptr;
}

// Works in two phases: everything that can throw while reading happens inside the try block and
// touches only the temporary tables, then the items are moved or copied into the library.
int ASwatchTable::merge(const AFilePath& path, int viaCopies)
{
    // This refusal is silent; the message box appears only for errors raised while reading.
    if (isFolderOrNameless(path))
        return 0;
    // Declared outside the try block because the tables are still needed after it. On the error
    // return its destructor frees whatever had been read by then.
    TempTables read;
    std::vector<AColorItem*> colorsRead;
    try {
        AComPtr<IStorage> root;
        if (FAILED(StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                                  root.put())))
            throw AArchiveException(AArchiveException::generic, path, "cannot open the file");
        AArchive ar(AArchive::load);
        // The stream only has to exist; nothing is read from it.
        if (!ar.openStream(root.get(), "Header", 1))
            throw AArchiveException(AArchiveException::generic, path, "no \"Header\" stream");
        ar.closeStream();
        // The class table is read before the item data, although save writes it after them.
        if (!ar.openStream(root.get(), "ClassTable", 1))
            throw AArchiveException(AArchiveException::badIndex, path, "no \"ClassTable\" stream");
        ar.readClassTable();
        ar.closeStream();
        if (!ar.openStream(root.get(), "ReferTypes", 1))
            throw AArchiveException(AArchiveException::generic, path, "no \"ReferTypes\" stream");
        AStringArray names;
        names.Serialize(ar);
        ar.closeStream();
        // Classes that are not registered are skipped.
        for (int i = 0; i < names.GetSize(); ++i)
            if (getReferTable(names[i].c_str()))
                read.tables.Add(new AReferTable(names[i]));
        vextoSerializeTables(ar, root.get(), &read.tables);
    } catch (const std::exception& e) {
        AString text;
        text.Format("%s : %s", kLoadFailedText, path.c_str());
        vxMessageBox(text.c_str(), nullptr, MB_OK | MB_ICONSTOP);
        return 0;
    }
    // The whole file was read: its items join the library.
    AMapPtrToPtr map;
    // With copies, the temporary tables keep their own items and free them at the end. One map is
    // shared by all the items, so that merging an item's content can use what was recorded for
    // items merged before it.
    if (viaCopies) {
        for (int t = read.tables.GetSize() - 1; t >= 0; --t) {
            AReferTable* table = read.at(t);
            for (POSITION pos = table->GetHeadPosition(); pos;) {
                auto* item = dynamic_cast<AReferItem*>(table->GetNext(pos));
                AReferItem* merged = item ? mergeRefItem(map, item) : nullptr;
                if (!merged)
                    continue;
                // The merged item may be one the library already had; its visible flag is then
                // overwritten with the one from the file.
                merged->setVisible(item->isVisible());
                merged->mergeContent(this, map);
                if (auto* color = dynamic_cast<AColorItem*>(merged))
                    colorsRead.push_back(color);
            }
        }
    } else {
        for (int t = 0; t < read.tables.GetSize(); ++t) {
            AReferTable* from = read.at(t);
            // A temporary table was made only for names that getReferTable knows, so this lookup
            // finds its target.
            AReferTable* to = getReferTable(from->getName().c_str());
            while (!from->IsEmpty()) {
                auto* item = dynamic_cast<AReferItem*>(from->GetHead());
                // The item leaves both the hash and the list of the temporary table before the
                // library takes it; were it still listed there, two tables would hold it.
                from->removeHashItem(item);
                from->RemoveHead();
                if (!item)
                    continue;
                to->addItem(item, 1, nullptr);
                if (auto* color = dynamic_cast<AColorItem*>(item))
                    colorsRead.push_back(color);
            }
        }
    }
    // Colours of this file without vendor take the file's folder as vendor and, without type,
    // the file's name as type.
    std::string directory = path.GetDirectory().c_str();
    // Trailing separators are removed first, because the folder's own name is read as the last
    // part of the path: "/lib/Inks/" must become "/lib/Inks" to give "Inks".
    while (!directory.empty() && (directory.back() == '/' || directory.back() == '\\'))
        directory.pop_back();
    const AString folder = AFilePath(directory.c_str()).GetFileName();
    const AString file = path.GetFileName();
    for (AColorItem* color : colorsRead) {
        AString vendor, type, part;
        color->getInfo(vendor, type, part);
        // A colour that names a vendor is left entirely alone, even when its type is empty.
        if (!vendor.IsEmpty())
            continue;
        // For "Inks/red.swt", a colour with neither text gets vendor "Inks" and type "red.swt",
        // extension included; one with type "Matte" keeps "Matte". The part text is passed back
        // unchanged.
        color->setInfo(folder, type.IsEmpty() ? file : type, part);
    }
    return 1;
}

// Each early return leaves the storage uncommitted, which discards what was written so far. The
// success of the final commit decides the result.
int ASwatchTable::save(const AFilePath& path)
{
    // Transacted: nothing reaches the file before the commit at the end.
    AComPtr<IStorage> root;
    if (FAILED(StgCreateDocfile(path.c_str(),
                                STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_TRANSACTED, 0,
                                root.put())))
        return 0;
    try {
        AArchive ar(AArchive::store);
        if (!ar.createStream(root.get(), "Header", 0x102))
            return 0;
        ar.closeStream();
        // Only tables with items are listed, and merge creates its temporary tables from this
        // list.
        AStringArray names;
        for (int i = 0; i < m_tables.GetSize(); ++i)
            if (auto* table = static_cast<AReferTable*>(m_tables.GetAt(i)); table && !table->IsEmpty())
                names.Add(table->getName());
        if (!ar.createStream(root.get(), "ReferTypes", 259))
            return 0;
        names.Serialize(ar);
        ar.closeStream();
        vextoSerializeTables(ar, root.get(), &m_tables);
        if (!ar.createStream(root.get(), "ClassTable", 259))
            return 0;
        ar.writeClassTable();
        ar.closeStream();
    } catch (const std::exception&) {
        return 0;
    }
    return SUCCEEDED(root->Commit(0)) ? 1 : 0;
}

// Works out which item the new one must stand before, since the table inserts in front of a given
// item. The table may answer with another item than the one passed in, so callers must go on with
// the returned pointer.
AReferItem* ASwatchTable::addItem(AReferItem* item, AReferItem* after)
{
    AReferTable* table = targetTable(item);
    if (!table)
        return nullptr;
    AReferItem* before = nullptr;
    // When `after` is the last of its table there is no next item, and `before` stays null.
    if (after && table->Find(after)) {
        POSITION at = table->Find(after);
        table->GetNext(at);
        before = at ? dynamic_cast<AReferItem*>(table->GetAt(at)) : nullptr;
    } else if (after) {
        // `after` lies in another table, so only the order of the tables can place the item. If
        // that table comes earlier in the library, the new item goes to the head of its own table;
        // otherwise `before` stays null.
        AReferTable* afterTable = targetTable(after);
        int afterIndex = -1, targetIndex = -1;
        for (int i = 0; i < m_tables.GetSize(); ++i) {
            if (m_tables.GetAt(i) == afterTable)
                afterIndex = i;
            if (m_tables.GetAt(i) == table)
                targetIndex = i;
        }
        if (afterIndex >= 0 && afterIndex < targetIndex && !table->IsEmpty())
            before = dynamic_cast<AReferItem*>(table->GetHead());
    } else if (!table->IsEmpty())
        before = dynamic_cast<AReferItem*>(table->GetHead());
    AReferItem* shown = table->addItem(item, 0, before);
    // Content is merged only when the table took this very item; an item that was already there is
    // just made visible again.
    if (shown == item) {
        AMapPtrToPtr map;
        item->mergeContent(this, map);
    }
    shown->setVisible(1);
    return shown;
}

// The document keeps its own items: the library receives duplicates, and a duplicate that turns
// out to be superfluous is deleted. Items without a matching table are passed over.
int ASwatchTable::mergeFromDoc()
{
    AShellServices& shell = AShellServices::get();
    ADocument* doc = shell.getActiveDocument();
    AObList* pages = doc ? shell.getDatabaseList(doc) : nullptr;
    if (!pages)
        return 0;
    AObList items;
    for (POSITION pos = pages->GetHeadPosition(); pos;)
        if (auto* page = dynamic_cast<ADatabase*>(pages->GetNext(pos)))
            page->getAllReferItems(items, ERIF_PEN | ERIF_FILL);
    AMapPtrToPtr map;
    for (POSITION pos = items.GetHeadPosition(); pos;) {
        auto* item = dynamic_cast<AReferItem*>(items.GetNext(pos));
        AReferTable* table = targetTable(item);
        auto* copy = (item && table) ? dynamic_cast<AReferItem*>(item->duplicate()) : nullptr;
        if (!copy)
            continue;
        // An equal item (under the copy's name, or under a name the copy took on an earlier
        // merge) is shown instead; a new item whose name another item has gets " (1)", " (2)", ...
        const AString arrival = copy->getItemName();
        AReferItem* shown = nullptr;
        // Each round tries one name, first for an equal item and then for a name clash. If "Red"
        // is taken by a different colour, the copy becomes "Red (1)"; if an equal "Red (1)" is
        // there from an earlier merge, that one is shown and the copy deleted. The suffix is
        // always put on the arrival name, so it never grows to "Red (1) (2)".
        for (int n = 0; !shown; ++n) {
            if (n > 0) {
                AString name;
                name.Format("%s (%d)", arrival.c_str(), n);
                copy->setItemName(name.c_str());
            }
            if (AReferItem* equal = table->findItemByData(copy)) {
                shown = equal;
                delete copy;
            } else if (!table->findItemByName(AString(copy->getItemName())))
                shown = table->addItem(copy, 1, nullptr);
        }
        shown->setVisible(1);
        shown->mergeContent(this, map);
    }
    return 1;
}

// Of a run of colours that are all similar to each other, the last one stays: with A, B and C, A
// goes because of B, B because of C, and C has no later partner. Hidden colours neither go nor
// cause another to go.
int ASwatchTable::mergeSimilarColor()
{
    AReferTable* colors = getReferTable("AColorItem");
    if (!colors)
        return 1;
    std::vector<AColorItem*> list;
    for (POSITION pos = colors->GetHeadPosition(); pos;)
        if (auto* color = dynamic_cast<AColorItem*>(colors->GetNext(pos)))
            list.push_back(color);
    // The loop runs over a snapshot, so removing from the table does not disturb it. Comparisons
    // look only at later entries, so a deleted colour is not touched again.
    for (size_t i = 0; i < list.size(); ++i) {
        AColorItem* a = list[i];
        if (!a->isVisible())
            continue;
        bool similar = false;
        for (size_t j = i + 1; j < list.size() && !similar; ++j)
            similar = list[j]->isVisible() && a->isSimilar(*list[j]);
        if (!similar)
            continue;
        // A colour with references must survive for its holders and is only hidden. An
        // unreferenced one is taken out of the hash and the list before it is deleted, so that
        // neither keeps a dangling pointer.
        if (a->getRefCount() < 1) {
            colors->removeHashItem(a);
            colors->RemoveAt(colors->Find(a));
            delete a;
        } else
            a->setVisible(0);
    }
    return 1;
}

// `out` receives the same item pointers, not copies, in table order. A null class name means every
// table.
void ASwatchTable::getViewItems(AReferTable& out, const AString* className) const
{
    for (int i = 0; i < m_tables.GetSize(); ++i) {
        auto* table = static_cast<AReferTable*>(m_tables.GetAt(i));
        if (!table || (className && table->getName() != *className))
            continue;
        for (POSITION pos = table->GetHeadPosition(); pos;) {
            auto* item = dynamic_cast<AReferItem*>(table->GetNext(pos));
            if (item && item->isVisible())
                out.AddTail(item);
        }
    }
}

void ASwatchTable::sortTable(AReferTable& table, int mode)
{
    // Besides skipping pointless work, this check makes the casts to AColorItem in the RGB and HSV
    // keys valid; without it they would be applied to other items.
    if (mode != 0 && table.getName() != "AColorItem")
        return;
    std::vector<AReferItem*> items;
    for (POSITION pos = table.GetHeadPosition(); pos;)
        items.push_back(static_cast<AReferItem*>(table.GetNext(pos)));
    auto info = [](const AReferItem* item, int which) {
        AString vendor, type, part;
        if (auto* color = dynamic_cast<const AColorItem*>(item))
            color->getInfo(vendor, type, part);
        return std::string(which == 3 ? vendor.c_str() : which == 4 ? type.c_str() : part.c_str());
    };
    auto rgb = [](const AReferItem* item) {
        const AColor c = static_cast<const AColorItem*>(item)->getOutputColor(nullptr);
        return std::tuple<int, int, int>(c.getRed(), c.getGreen(), c.getBlue());
    };
    auto hsv = [](const AReferItem* item) {
        const AColor c = static_cast<const AColorItem*>(item)->getOutputColor(nullptr);
        unsigned short h = 0;
        uint8_t s = 0, v = 0;
        AColorMgr::RGB2HSV(c.getRed(), c.getGreen(), c.getBlue(), &h, &s, &v);
        return std::tuple<int, int, int>(h, s, v);
    };
    switch (mode) {
    case 0:
        // Names are compared byte by byte, so upper case sorts before lower case: "Zinc" comes
        // before "azure". The sorts are stable, so sorting by type and then by vendor leaves each
        // vendor's colours ordered by type.
        std::stable_sort(items.begin(), items.end(), [](const AReferItem* a, const AReferItem* b) {
            return std::string(a->getItemName()) < std::string(b->getItemName());
        });
        break;
    case 1:
        std::stable_sort(items.begin(), items.end(),
                         [&](const AReferItem* a, const AReferItem* b) { return rgb(a) < rgb(b); });
        break;
    case 2:
        std::stable_sort(items.begin(), items.end(),
                         [&](const AReferItem* a, const AReferItem* b) { return hsv(a) < hsv(b); });
        break;
    case 3:
    case 4:
    case 5:
        std::stable_sort(items.begin(), items.end(), [&](const AReferItem* a, const AReferItem* b) {
            return info(a, mode) < info(b, mode);
        });
        break;
    default:
        break;
    }
    // The list is rebuilt from the same pointers; the items are neither copied nor deleted. An
    // unknown mode puts them back in their old order.
    table.RemoveAll();
    for (AReferItem* item : items)
        table.AddTail(item);
}

// Without a class name each non-empty table is offered for sorting, but sortTable passes over the
// other tables for every mode except 0.
void ASwatchTable::sortByCategory(int mode, const AString* className)
{
    for (int i = 0; i < m_tables.GetSize(); ++i) {
        auto* table = static_cast<AReferTable*>(m_tables.GetAt(i));
        if (!table || (className ? table->getName() != *className : table->IsEmpty()))
            continue;
        sortTable(*table, mode);
    }
}

namespace
{
// The drawn objects of a parent from the last to the first, into groups and compounds.
void collectDrawn(const AParent& parent, std::vector<AObject*>& out)
{
    const AObList& children = parent.getChildrenList();
    for (POSITION pos = children.GetTailPosition(); pos;) {
        auto* child = static_cast<AObject*>(children.GetPrev(pos));
        // A parent is replaced by its contents and is not listed itself, so a group's own pen or
        // fill is not counted.
        if (auto* inner = dynamic_cast<AParent*>(child))
            collectDrawn(*inner, out);
        else
            out.push_back(child);
    }
}
} // namespace

void ASwatchTable::sortByUse()
{
    AReferTable* colors = getReferTable("AColorItem");
    AShellServices& shell = AShellServices::get();
    ADocView* view = shell.getActiveView();
    ADatabase* database = view ? shell.getCurDatabase(view) : nullptr;
    if (!colors || !database)
        return;
    std::vector<AReferItem*> items;
    for (POSITION pos = colors->GetHeadPosition(); pos;)
        items.push_back(static_cast<AReferItem*>(colors->GetNext(pos)));
    // Runs parallel to `items`: each erase and insert below is done on both, or the counts would
    // belong to the wrong colours.
    std::vector<int> counts(items.size(), 0);
    size_t placed = 0;
    // The first `placed` entries are the colours used so far. With R, G, B and the uses B, G, G: B
    // moves to the front with count 1, G moves to second place with count 1, then its count
    // becomes 2. The list is now B, G, R with `placed` 2.
    auto use = [&](AColorItem* color) {
        // The page's colour need not be the library's own object, so the library's equal item is
        // looked up by its data.
        AReferItem* found = color ? colors->findItemByData(color) : nullptr;
        if (!found)
            return;
        const size_t at = static_cast<size_t>(std::find(items.begin(), items.end(), found) - items.begin());
        if (at >= items.size())
            return;
        if (at < placed) {
            ++counts[at];
            return;
        }
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(at));
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(placed), found);
        counts.erase(counts.begin() + static_cast<std::ptrdiff_t>(at));
        counts.insert(counts.begin() + static_cast<std::ptrdiff_t>(placed), 1);
        ++placed;
    };
    std::vector<AObject*> objects;
    collectDrawn(*database, objects);
    for (AObject* object : objects) {
        // Only solid fills count. The casts give null for a missing or different brush, so such
        // objects need no separate check.
        if (auto* fill = dynamic_cast<ASolidBrush*>(object->getBrush()))
            if (auto* item = dynamic_cast<ASolidBrushItem*>(fill->BrushItem()))
                use(item->ColorItem());
        // The pen counts separately from the fill, so an object using one colour for both adds two
        // uses.
        if (APen* pen = object->getPen(); pen && pen->getPenItem())
            use(pen->ColorItem());
    }
    // A selection sort by falling count over the used part only; in the example above G (2)
    // changes places with B (1), giving G, B, R. Unused colours stay behind in their former
    // relative order.
    for (size_t i = 0; i < placed; ++i) {
        size_t best = i;
        for (size_t j = i + 1; j < placed; ++j)
            if (counts[j] > counts[best])
                best = j;
        if (counts[best] > counts[i]) {
            std::swap(items[i], items[best]);
            std::swap(counts[i], counts[best]);
        }
    }
    colors->RemoveAll();
    for (AReferItem* item : items)
        colors->AddTail(item);
}

// Only the colour table is replaced; the other tables stay. Each return of 0 comes before the
// library is touched, and the half-built table is freed by its unique_ptr.
int ASwatchTable::loadLibrary(const AFilePath& path)
{
    std::ifstream in(path.hostPath().c_str(), std::ios::binary);
    if (!in)
        return 0;
    // Whole lines, whatever their length; a line keeps its newline when it has one.
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!in.eof())
            line += '\n';
        lines.push_back(line);
    }
    size_t next = 0;
    // Lines still carry their newline here, so a size of 1 is a line with nothing else on it.
    while (next < lines.size() && lines[next].size() <= 1)
        ++next;
    if (next == lines.size())
        return 0;
    const std::string& header = lines[next++];
    // The first character of the header is skipped, whatever it is, and the class name runs up to
    // the first comma or newline. "ACombined" means that each colour line names its own class.
    const std::string className = header.substr(1, header.find_first_of(",\n", 1) - 1);
    const bool combined = className == "ACombined";
    if (!combined) {
        // A trial object shows whether the class can be created and is a colour item; it is freed
        // at the end of this block.
        std::unique_ptr<AColorItem> probe(newColorItem(className));
        if (!probe)
            return 0;
    }
    auto table = std::make_unique<AReferTable>(AString("AColorItem"));
    struct Level {
        char marker;
        size_t before;
    };
    // Open prefix levels from the outermost in. `before` is the length the prefix text had when
    // the level was opened, which is where it is cut back to when its marker returns.
    std::vector<Level> levels;
    std::string prefix;
    for (; next < lines.size(); ++next) {
        std::string line = lines[next];
        if (line.size() <= 1)
            continue;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (line[0] == '%') {
            const char marker = line.size() > 1 ? line[1] : '\0';
            // Depth follows the order in which markers first appear, not their value. "%1 Warm"
            // gives "Warm, "; "%2 Red" opens a level at length 6 and gives "Warm, Red, "; a second
            // "%1 Cold" closes level 2, cuts back to length 0 and gives "Cold, ".
            auto open = std::find_if(levels.begin(), levels.end(),
                                     [&](const Level& l) { return l.marker == marker; });
            if (open != levels.end())
                levels.erase(open + 1, levels.end());
            else {
                // Checked before the push, so 20 open levels are accepted and a 21st rejects the
                // file.
                if (static_cast<int>(levels.size()) >= kMaxPrefixLevels)
                    return 0; // deeper than a library may go: the file is rejected
                levels.push_back({marker, prefix.size()});
            }
            prefix.resize(levels.back().before);
            size_t start = 2;
            while (start < line.size() && isBlank(line[start]))
                ++start;
            // The start can lie past the end when the line is a lone "%"; the min keeps substr
            // from throwing.
            prefix += line.substr(std::min(start, line.size())) + ", ";
            continue;
        }
        std::string itemClass = className;
        size_t start = 0;
        if (combined) {
            const size_t separator = line.find_first_of("\n\t ");
            if (separator == std::string::npos || separator == 0)
                continue;
            // The character just before the blank is dropped as the delimiter: in "Abc, 10" the
            // blank is at 4, so the class is "Abc" and the content "10".
            itemClass = line.substr(0, separator - 1);
            start = separator;
        }
        while (start < line.size() && isBlank(line[start]))
            ++start;
        AColorItem* color = newColorItem(itemClass);
        if (!color)
            continue; // a line of a class that is no colour item is skipped
        // The line's own values go to the colour; the prefix text becomes its type text.
        color->setContent(line.substr(start).c_str());
        // Must follow setContent, because vendor and part are read back from the colour to be kept
        // while the prefix replaces any type the line set itself.
        if (!prefix.empty()) {
            AString vendor, type, part;
            color->getInfo(vendor, type, part);
            color->setInfo(vendor, prefixAsType(prefix), part);
        }
        table->addItem(color, 1, nullptr);
    }
    // The whole file was read: the new colours replace the old (those still in use stay with
    // their holders).
    int at = -1;
    for (int i = 0; i < m_tables.GetSize(); ++i)
        if (static_cast<AReferTable*>(m_tables.GetAt(i))->getName() == "AColorItem")
            at = i;
    // The new table takes the old one's index, so the order of the tables, which addItem relies
    // on, is kept. A library without a colour table gets it at the front.
    if (at >= 0) {
        delete static_cast<AReferTable*>(m_tables.GetAt(at));
        m_tables.SetAt(at, table.release());
    } else
        m_tables.InsertAt(0, table.release());
    // A combined library becomes modifiable, a library of a single class does not.
    m_modifiable = combined ? 1 : 0;
    m_filePath = path;
    return 1;
}
