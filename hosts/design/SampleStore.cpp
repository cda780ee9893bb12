/*
 * Writes a document out as plain text in two passes. The first walks the master page and the pages
 * only to have the objects' cached data built; the second prints the reference tables and then
 * each object tree, indented by depth. The passes must stay apart and in this order, because the
 * tables are printed before the trees and their use counts depend on the caches of all the pages.
 */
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

// The casts are separate tests, not alternatives, so an object of several of these types gets each
// part on its one line. Children follow on lines of their own, two spaces deeper.
void describeObject(std::ostringstream& out, const AObject* object, int depth)
{
    out << std::string(depth * 2, ' ') << object->getClassName().str() << " \"" << object->getName().str()
        << "\"";
    if (const auto* layer = dynamic_cast<const ALayer*>(object))
        out << " item \"" << (layer->getLayerItem() ? layer->getLayerItem()->getItemName() : "") << "\"";
    if (const auto* figure = dynamic_cast<const AFigure*>(object)) {
        // The hex setting stays on the stream until std::dec takes it back; otherwise a later
        // point type of 10 would read a. Colours are not padded, so 255 prints as #ff.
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
        // An open path from (0,0) with one straight segment to (1,0) reads S(0,0) L(1,0) closed=0;
        // a curve adds its two control points in square brackets.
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
        // Children are written in list order, so the same objects in another order give a
        // different text.
        for (POSITION pos = children.GetHeadPosition(); pos;)
            describeObject(out, static_cast<const AObject*>(children.GetNext(pos)), depth + 1);
    }
}

// Brings every object's cached boxes and result up to date, as drawing would: results hold use
// counts on the items they copy (an editable path's result path holds its pen), so a document is
// described with its caches built, whether it was just drawn or just read.
void settle(AObject* object)
{
    // The box is dropped; the call is made for the caching that goes with it.
    AFRect box;
    object->getBoundingBox(&box);
    if (auto* parent = dynamic_cast<AParent*>(object))
        for (POSITION pos = parent->getChildrenList().GetHeadPosition(); pos;)
            settle(static_cast<AObject*>(parent->getChildrenList().GetNext(pos)));
}

} // namespace

std::string vxDescribeDocument(ADocument& document)
{
    if (ADatabase* master = document.getMasterDatabase())
        settle(master);
    // The index runs until no page is returned, so a gap in the numbering would end the walk.
    for (int i = 0; document.getDatabase(i); ++i)
        settle(document.getDatabase(i));
    std::ostringstream out;
    // The default of 6 digits would print 1.0000001 and 1.0000002 alike as 1 and hide the
    // difference.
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
                // An item Red used three times reads Red#3, but just Red in the AColorItem table.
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
