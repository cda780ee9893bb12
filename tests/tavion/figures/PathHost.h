// The path tests' fixture (the shared application fixture with a layer) and helpers that compare
// and store paths.
#pragma once

#include "support/AppHost.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/figures/APath.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/AUndoRedoManager.h"
#include "tevral/HTOPath.h"
#include "vxutil/AArchive.h"
#include "vxutil/AMemFile.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

// The application fixture with a first layer on the page.
class PathHost : public vxtest::AppHost
{
  public:
    void SetUp() override
    {
        AppHost::SetUp();
        layer = addLayer();
    }
    // A path placed in the page's layer (owned by the layer).
    APath* placed(APath* path)
    {
        layer->insertChild(path, nullptr, 0);
        path->setObjectFlags(OF_RECORDING, 1);
        return path;
    }

    ALayer* layer = nullptr;
};

// Everything that defines a path's geometry, as text.
inline std::string describe(const APath& p)
{
    std::ostringstream out;
    out.precision(12);
    const HTOPath* e = p.engine();
    out << "S(" << e->getStartPoint().x << "," << e->getStartPoint().y << ")";
    for (int i = 0; i < e->getNumSegments(); ++i) {
        tagPathSegment s;
        e->getSegmentData(i, s);
        out << (s.type == HTO_SEG_CURVE ? " C" : " L") << "(" << s.end.x << "," << s.end.y << ")";
        if (s.type == HTO_SEG_CURVE)
            out << "[" << s.ctrl1.x << "," << s.ctrl1.y << ";" << s.ctrl2.x << "," << s.ctrl2.y << "]";
    }
    out << " closed=" << p.isClosed() << " orient=" << p.getCurrentOrient();
    return out.str();
}

inline std::vector<uint8_t> storeBytes(const ARoot* object)
{
    AMemFile file;
    {
        AArchive out(&file, AArchive::store);
        out.vextoWriteObject(object);
        out.Flush();
    }
    return file.Detach();
}

inline ARoot* loadBytes(const std::vector<uint8_t>& bytes)
{
    AMemFile in(bytes.data(), bytes.size());
    AArchive ar(&in, AArchive::load);
    return ar.vextoReadObject();
}

// A unit square (counter-clockwise) starting at the origin, closed.
inline APath* unitSquare(double side = 1.0)
{
    auto* p = new APath(AFPoint(0, 0));
    p->appendLine({side, 0});
    p->appendLine({side, side});
    p->appendLine({0, side});
    p->appendLine({0, 0});
    return p;
}
