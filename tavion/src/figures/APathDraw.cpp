// Drawing of APath: fill, pen (directly or through the cached outline of a wide or dashed pen)
// and, in point-edit mode, the marker at the start point.
#include "tavion/figures/APath.h"

#include "tavion/figures/ADevice.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/AEffect.h"
#include "tavion/model/APen.h"
#include "tavion/model/AResult.h"
#include "tavion/model/AShellServices.h"
#include "tevral/HTOPath.h"
#include "vxutil/AObList.h"

#include <array>
#include <cmath>
#include <memory>
#include <typeinfo>

namespace
{
const AColor kGrey(0x808080u);
const AColor kWhite(0xFFFFFFu);

AFPoint mapped(const ADrawInfo* info, const AFPoint& p)
{
    const AQuickMatrix* m = info ? info->getMatrix() : nullptr;
    return m ? m->transform(p) : p;
}

// Describes the path's outline on the device (inside an open figure).
void tracePath(ADevice* device, const ADrawInfo* info, const APath& path)
{
    const HTOPath* e = path.engine();
    // The segments are read in place: a feedback frame traces every outline of the selection.
    const tagPathSegment* segments = e->getBzpath();
    const int count = e->getNumSegments();
    if (const AQuickMatrix* m = info ? info->getMatrix() : nullptr) {
        device->MoveTo(m->transform(e->getStartPoint()));
        for (int i = 0; i < count; ++i) {
            const tagPathSegment& s = segments[i];
            if (s.type == HTO_SEG_LINE)
                device->LineTo(m->transform(s.end), 0);
            else
                device->CurveTo(m->transform(s.ctrl1), m->transform(s.ctrl2), m->transform(s.end));
        }
        return;
    }
    device->MoveTo(e->getStartPoint());
    for (int i = 0; i < count; ++i) {
        const tagPathSegment& s = segments[i];
        if (s.type == HTO_SEG_LINE)
            device->LineTo(s.end, 0);
        else
            device->CurveTo(s.ctrl1, s.ctrl2, s.end);
    }
}

// The object as a T: the outline's pieces are plain paths and compounds of paths, whose exact
// class is told apart from the other one's at once; only another class needs the search through
// the class tree.
template <class T> T* as(ARoot* object)
{
    if (!object)
        return nullptr;
    const std::type_info& type = typeid(*object);
    if (type == typeid(T))
        return static_cast<T*>(object);
    if (type == typeid(APath) || type == typeid(AComposite))
        return nullptr;
    return dynamic_cast<T*>(object);
}

// The application's mark colour; black (its starting value) when there is no application.
AColor arrowColour()
{
    AColor colour(0u);
    AShellServices::get().getMarkColor(colour);
    return colour;
}
} // namespace

void APath::drawPath(ADevice* device, const ADrawInfo* info, APath* path, APen* pen, ABrush* brush,
                     AColor* colour1, AColor* colour2)
{
    if (!device || !path)
        return;
    if (!pen && !colour1 && !path->isClosed())
        return;
    device->DrawStart(pen, brush, colour1, colour2, 1);
    tracePath(device, info, *path);
    device->DrawEnd(info);
}

void APath::drawDirectionArrow(ADevice* device, int state, int size)
{
    if (!device || m_path->getNumSegments() == 0)
        return;
    const AFPoint p = m_path->getPoint(0, 0.3);
    AFPoint u = m_path->getTangentVector(0, 0.3);
    // Without a direction there is no arrow to draw.
    if (!(std::isfinite(u.x) && std::isfinite(u.y)) || (u.x == 0 && u.y == 0))
        return;
    if (m_flags & OF_DIR_REVERSED)
        u = u * -1.0;
    const double scale = device->ScreenInfo() ? std::fabs(device->ScreenInfo()->getScaleX()) : 0.0;
    if (!(scale > 0) || !std::isfinite(scale))
        return;
    const double d = size / scale;
    const AFPoint n(-u.y, u.x);
    const AFPoint tip = p + u * (d / 2);
    const AFPoint pts[5] = {tip, p - u * (d / 2) + n * (d / 2), p - u * (d / 4),
                            p - u * (d / 2) - n * (d / 2), tip};
    const AColor fill = state == ADevice::eHandleDisabled ? kGrey : arrowColour();
    const AColor line = m_orient == 3 ? arrowColour() : kWhite;
    device->DrawPolygon(pts, 5, nullptr, nullptr, &line, &fill);
}

int APath::draw(ADevice* device, ADrawInfo* info)
{
    if (!device)
        return 1;
    ABrush* figureBrush = ((m_flags & OF_RESULT_FLAG) || !m_closed) ? getBrush() : nullptr;
    if (m_flags & OF_HIDDEN)
        return 1;
    AFRect box;
    if (!getBoundingBox(&box, info ? info->getMatrix() : nullptr))
        return 1;
    if (info && info->getInvalidRect()) {
        const AFRect& area = *info->getInvalidRect();
        const double l = std::max(box.left, area.left), r = std::min(box.right, area.right);
        const double t = std::max(box.top, area.top), b = std::min(box.bottom, area.bottom);
        if (!(l < r || t < b) || l > r || t > b)
            return 1;
    }
    const unsigned mode = info ? info->getDrawMode() : ADrawInfo::kModeNormal;
    if (mode == 0)
        return 1;
    if (mode == ADrawInfo::kModePointEdit) {
        const double scale = device->ScreenInfo() ? std::fabs(device->ScreenInfo()->getScaleX()) : 1.0;
        if (box.Width() * scale > 11 || box.Height() * scale > 11) {
            const AFPoint start = mapped(info, getStartPoint());
            if (isLocked()) {
                device->DrawStart(nullptr, nullptr, nullptr, 1);
                device->DrawIcon(start, 1008, ADevice::eHandleNormal);
                device->DrawEnd(nullptr);
            } else {
                int showDirection = 0;
                if (AShellServices::get().getShowPathDirection(showDirection) && showDirection)
                    drawDirectionArrow(device, ADevice::eHandleDisabled, 7);
                else
                    device->DrawToolHandle(start, ADevice::eHandleDisabled, ADevice::eHandleCircle,
                                           ADevice::eHandleSmall);
            }
        }
        return 1;
    }

    APen* pen = getPen();
    ABrush* brush = figureBrush;
    AColor* colour1 = nullptr;
    AColor* colour2 = nullptr;
    if (device->IsStarted() && info && (info->getFlags() & ADrawInfo::kUseDeviceState))
        device->getDrawPenAndBrush(pen, brush, colour1, colour2);
    else if (info)
        getDrawPenAndBrush(*info, pen, brush, colour1, colour2);
    AColor outlineColour;
    if (!m_closed && !pen && brush) {
        outlineColour = brush->IsSolid() ? brush->Color() : kGrey;
        colour1 = &outlineColour;
    }
    // The draw info's matrix reaches the pen and fill through copies: the figure's own
    // attributes never change while it draws.
    std::unique_ptr<APen> penCopy;
    std::unique_ptr<ABrush> brushCopy;
    if (info && info->getMatrix()) {
        if (pen) {
            penCopy.reset(dynamic_cast<APen*>(pen->duplicate()));
            if (penCopy) {
                penCopy->applyMatrix(*info->getMatrix());
                pen = penCopy.get();
            }
        }
        if (brush) {
            brushCopy.reset(dynamic_cast<ABrush*>(brush->duplicate()));
            if (brushCopy) {
                brushCopy->applyMatrix(*info->getMatrix());
                brush = brushCopy.get();
            }
        }
    }

    const bool penItem = pen && pen->getPenItem();
    const int style = penItem ? pen->Style() : -1;
    const double width = penItem ? pen->Width() : 0.0;
    // A compound's member strokes with the compound's pen (the device's) when it has none of its own.
    APen* strokePen = getPen() ? getPen() : pen;
    const double t = penItem ? strokePen->getMatrix().getInverse().transformWidth(0.0) : 0.0;
    if (penItem && style >= 0 && style <= 4 && !(width <= t && width <= m_strokeThreshold && style == 0)) {
        if (m_closed)
            drawPath(device, info, this, nullptr, brush, nullptr, colour2);
        const int thin = (width <= t && width <= m_strokeThreshold) ? 1 : 0;
        AResult* outline = ensureStrokeResult(strokePen, t, thin);
        APen hairline(pen->Color(), 0.0, 0, 2, 1, 4.0f);
        if (outline && thin) {
            for (POSITION pos = outline->GetHeadPosition(); pos;)
                if (auto* piece = dynamic_cast<APath*>(outline->GetNext(pos)))
                    drawPath(device, info, piece, &hairline, nullptr, nullptr, nullptr);
        } else if (outline) {
            const int oldMode = device->setPathFillMode(1);
            std::unique_ptr<ASolidBrush> fill;
            if (pen->ColorItem())
                fill = std::make_unique<ASolidBrush>(pen->ColorItem(), 1);
            else
                fill = std::make_unique<ASolidBrush>(pen->Color(), nullptr);
            // Each outline figure fills as one polygon: a compound (an outline with holes) traces
            // all its contours into one figure, a single path is a figure of its own, so the
            // separate pieces of a dashed outline never enclose and fill the path's inside.
            const bool fills = mode != ADrawInfo::kModeOutline || device->IsStarted();
            // An outline of a few paths and compounds of paths (the usual one) is sorted out once
            // for the fill and the trace below; any other outline is walked by each of them.
            struct Entry {
                APath* piece; // a path, or null for a compound of parts[first .. first + count)
                int first, count;
            };
            std::array<Entry, 4> entries;
            std::array<APath*, 8> parts;
            int entryCount = 0, partCount = 0;
            bool sorted = true;
            for (POSITION pos = outline->GetHeadPosition(); pos && sorted;) {
                ARoot* object = outline->GetNext(pos);
                if (entryCount == int(entries.size())) {
                    sorted = false;
                } else if (auto* piece = as<APath>(object)) {
                    entries[entryCount++] = {piece, 0, 0};
                } else if (auto* compound = as<AComposite>(object)) {
                    Entry entry{nullptr, partCount, 0};
                    for (POSITION child = compound->getChildrenList().GetHeadPosition(); child && sorted;)
                        if (auto* part = as<APath>(compound->getChildrenList().GetNext(child))) {
                            if (partCount == int(parts.size()))
                                sorted = false;
                            else
                                parts[partCount++] = part;
                        }
                    entry.count = partCount - entry.first;
                    entries[entryCount++] = entry;
                } else {
                    sorted = false;
                }
            }
            if (sorted) {
                if (fills)
                    for (int i = 0; i < entryCount; ++i) {
                        device->DrawStart(nullptr, fill.get(), nullptr, nullptr, 1);
                        if (entries[i].piece)
                            tracePath(device, info, *entries[i].piece);
                        for (int k = 0; k < entries[i].count; ++k)
                            tracePath(device, info, *parts[entries[i].first + k]);
                        device->DrawEnd(info);
                    }
                for (int i = 0; i < entryCount; ++i) {
                    if (entries[i].piece)
                        drawPath(device, info, entries[i].piece, &hairline, nullptr, nullptr, nullptr);
                    for (int k = 0; k < entries[i].count; ++k)
                        drawPath(device, info, parts[entries[i].first + k], &hairline, nullptr, nullptr,
                                 nullptr);
                }
                device->setPathFillMode(oldMode);
            } else if (fills) {
                for (POSITION pos = outline->GetHeadPosition(); pos;) {
                    ARoot* object = outline->GetNext(pos);
                    if (auto* piece = dynamic_cast<APath*>(object)) {
                        device->DrawStart(nullptr, fill.get(), nullptr, nullptr, 1);
                        tracePath(device, info, *piece);
                        device->DrawEnd(info);
                    } else if (auto* compound = dynamic_cast<AComposite*>(object)) {
                        device->DrawStart(nullptr, fill.get(), nullptr, nullptr, 1);
                        for (POSITION child = compound->getChildrenList().GetHeadPosition(); child;)
                            if (auto* part = dynamic_cast<APath*>(compound->getChildrenList().GetNext(child)))
                                tracePath(device, info, *part);
                        device->DrawEnd(info);
                    }
                }
            }
            for (POSITION pos = outline->GetHeadPosition(); pos && !sorted;) {
                ARoot* object = outline->GetNext(pos);
                if (auto* piece = dynamic_cast<APath*>(object)) {
                    drawPath(device, info, piece, &hairline, nullptr, nullptr, nullptr);
                } else if (auto* compound = dynamic_cast<AComposite*>(object)) {
                    for (POSITION child = compound->getChildrenList().GetHeadPosition(); child;)
                        if (auto* part = dynamic_cast<APath*>(compound->getChildrenList().GetNext(child)))
                            drawPath(device, info, part, &hairline, nullptr, nullptr, nullptr);
                } else if (auto* other = dynamic_cast<AObject*>(object)) {
                    AColor penColour = pen->Color();
                    device->DrawStart(nullptr, fill.get(), &penColour, 1);
                    ADrawInfo sub(info ? *info : ADrawInfo(ADrawInfo::kModeNormal, nullptr, 0));
                    sub.setDrawMode(1);
                    sub.setFlags(sub.getFlags() | ADrawInfo::kUseDeviceState);
                    other->draw(device, &sub);
                    device->DrawEnd(nullptr);
                }
            }
            if (!sorted)
                device->setPathFillMode(oldMode);
        }
    } else {
        if (m_closed && (brush || colour2)) {
            drawPath(device, info, this, nullptr, brush, nullptr, colour2);
            // The stroke's figure fills the same outline with the same fill again.
            if (pen || colour1)
                device->noteFillRepeats();
        }
        drawPath(device, info, this, pen, brush, colour1, colour2);
    }
    if (!(m_flags & OF_RESULT_FLAG))
        device->MakePathOpen();
    return 1;
}
