// Drawing of APath: fill, pen (directly or through the cached outline of a wide or dashed pen)
// and, in point-edit mode, the marker at the start point.
#include "tavion/figures/APath.h"

#include "tavion/figures/ADevice.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ABrushItem.h"
#include "tavion/model/AColorMgr.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/AEffect.h"
#include "tavion/model/APen.h"
#include "tavion/model/APenItem.h"
#include "tavion/model/AResult.h"
#include "tavion/model/AShellServices.h"
#include "tevral/HTOPath.h"
#include "vxutil/AObList.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <typeinfo>
#include <unordered_map>

namespace
{
const AColor kGrey(0x808080u);
const AColor kWhite(0xFFFFFFu);

// The hairline that strokes the contours of a wide pen's outline, one kept per colour from one
// draw to the next: a pen made for each draw cost its allocations and the conversion of its colour
// for the screen every time. The kept pens are made again when the colour settings change (each
// one's colour item keeps the screen colour it converted first). A draw nested in one that holds a
// kept pen makes its own, so that no pen in use is ever dropped.
class Hairline
{
  public:
    explicit Hairline(const AColor& colour)
    {
        Kept& kept = keptPens();
        if (kept.busy) {
            m_own = std::make_unique<APen>(colour, 0.0, 0, 2, 1, 4.0f);
            m_pen = m_own.get();
            return;
        }
        const AColorMgr::SettingsKey key = AColorMgr::settingsKey();
        if (!(kept.key == key) || kept.pens.size() >= kMostKept) {
            kept.pens.clear();
            kept.key = key;
        }
        std::unique_ptr<APen>& pen = kept.pens[colour.getColorRef()];
        if (!pen)
            pen = std::make_unique<APen>(colour, 0.0, 0, 2, 1, 4.0f);
        kept.busy = true;
        m_pen = pen.get();
    }
    ~Hairline()
    {
        if (!m_own)
            keptPens().busy = false;
    }
    Hairline(const Hairline&) = delete;
    Hairline& operator=(const Hairline&) = delete;
    APen* get() const { return m_pen; }

  private:
    // A document's palette is far smaller; beyond this many colours the kept pens start again.
    static constexpr size_t kMostKept = 1024;
    struct Kept {
        std::unordered_map<uint32_t, std::unique_ptr<APen>> pens;
        AColorMgr::SettingsKey key;
        bool busy = false;
    };
    // One set per thread: drawing threads share no pen.
    static Kept& keptPens()
    {
        thread_local Kept kept;
        return kept;
    }
    std::unique_ptr<APen> m_own;
    APen* m_pen = nullptr;
};

AFPoint mapped(const ADrawInfo* info, const AFPoint& p)
{
    const AQuickMatrix* m = info ? info->getMatrix() : nullptr;
    return m ? m->transform(p) : p;
}

// Moves a path made that its outline has not followed yet, oldest first.
struct Lag {
    const AFPoint* moves = nullptr;
    size_t count = 0;
};

// Where a point of an outline lies once the outline follows the lagging moves: each applied in
// turn, as following them does, so the point is bit for bit the one the moved outline holds.
inline AFPoint followed(AFPoint p, const Lag& lag)
{
    for (size_t i = 0; i < lag.count; ++i)
        p = p + lag.moves[i];
    return p;
}

// Describes the path's outline on the device (inside an open figure), moved by the lag.
void tracePath(ADevice* device, const ADrawInfo* info, const APath& path, const Lag& lag = {})
{
    const HTOPath* e = path.engine();
    // The segments are read in place: a feedback frame traces every outline of the selection.
    const tagPathSegment* segments = e->getBzpath();
    const int count = e->getNumSegments();
    if (lag.count != 0) {
        const AQuickMatrix* m = info ? info->getMatrix() : nullptr;
        const auto at = [&](const AFPoint& p) {
            return m ? m->transform(followed(p, lag)) : followed(p, lag);
        };
        device->MoveTo(at(e->getStartPoint()));
        for (int i = 0; i < count; ++i) {
            const tagPathSegment& s = segments[i];
            if (s.type == HTO_SEG_LINE)
                device->LineTo(at(s.end), 0);
            else
                device->CurveTo(at(s.ctrl1), at(s.ctrl2), at(s.end));
        }
        return;
    }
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

// A piece of a pen outline stroked with the hairline, moved by the lag.
void strokePiece(ADevice* device, const ADrawInfo* info, const APath& piece, APen* hairline, const Lag& lag)
{
    device->DrawStart(hairline, nullptr, nullptr, nullptr, 1);
    tracePath(device, info, piece, lag);
    device->DrawEnd(info);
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
        // The outline is drawn where it would be after following the path's moves, without
        // following them: a drag moves the selection at every pointer motion, and moving each
        // drawn outline's pieces (their figures, boxes and points) every frame cost more than
        // drawing them. The moves are applied when the outline is read for anything else, or
        // when too many wait.
        // A copy's outline known by its recorded points draws from them.
        const bool traced = !thin && keepsTraceOnly(strokePen, t);
        AResult* outline = traced ? nullptr : currentStrokeResult(strokePen, t, thin);
        const Lag lag{m_strokeMoves.data(), m_strokeMoves.size()};
        const Hairline kept(pen->Color());
        APen& hairline = *kept.get();
        if (outline && thin) {
            for (POSITION pos = outline->GetHeadPosition(); pos;)
                if (auto* piece = dynamic_cast<APath*>(outline->GetNext(pos)))
                    strokePiece(device, info, *piece, &hairline, lag);
        } else if (outline || traced) {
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
            // An outline of paths and compounds of paths (the usual one) is drawn from its
            // recorded points; any other is walked, where it is, by the fill and the trace below.
            if (traced || !m_strokeTrace.empty() || makeStrokeTrace()) {
                drawStrokeTrace(device, info, fills ? fill.get() : nullptr, &hairline);
            } else {
                // The pieces draw themselves where they are: the outline follows first.
                carryStrokeResult();
                if (fills) {
                    for (POSITION pos = outline->GetHeadPosition(); pos;) {
                        ARoot* object = outline->GetNext(pos);
                        if (auto* piece = dynamic_cast<APath*>(object)) {
                            device->DrawStart(nullptr, fill.get(), nullptr, nullptr, 1);
                            tracePath(device, info, *piece);
                            device->DrawEnd(info);
                        } else if (auto* compound = dynamic_cast<AComposite*>(object)) {
                            device->DrawStart(nullptr, fill.get(), nullptr, nullptr, 1);
                            for (POSITION child = compound->getChildrenList().GetHeadPosition(); child;)
                                if (auto* part =
                                        dynamic_cast<APath*>(compound->getChildrenList().GetNext(child)))
                                    tracePath(device, info, *part);
                            device->DrawEnd(info);
                        }
                    }
                }
                for (POSITION pos = outline->GetHeadPosition(); pos;) {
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
            }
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

bool APath::makeStrokeTrace() const
{
    m_strokeTrace.clear();
    if (!m_strokeResult)
        return false;
    std::vector<StrokeStep> steps;
    const auto add = [&](const APath& piece) {
        const HTOPath* e = piece.engine();
        const tagPathSegment* segments = e->getBzpath();
        const int count = e->getNumSegments();
        steps.push_back({kStepMove, e->getStartPoint()});
        for (int i = 0; i < count; ++i) {
            const tagPathSegment& s = segments[i];
            if (s.type == HTO_SEG_LINE) {
                steps.push_back({kStepLine, s.end});
            } else {
                steps.push_back({kStepCurve, s.ctrl1});
                steps.push_back({kStepPoint, s.ctrl2});
                steps.push_back({kStepPoint, s.end});
            }
        }
    };
    for (POSITION pos = m_strokeResult->GetHeadPosition(); pos;) {
        ARoot* object = m_strokeResult->GetNext(pos);
        if (auto* piece = as<APath>(object)) {
            steps.push_back({kStepFigure, AFPoint()});
            add(*piece);
        } else if (auto* compound = as<AComposite>(object)) {
            steps.push_back({kStepFigure, AFPoint()});
            for (POSITION child = compound->getChildrenList().GetHeadPosition(); child;)
                if (auto* part = as<APath>(compound->getChildrenList().GetNext(child)))
                    add(*part);
        } else {
            return false;
        }
    }
    m_strokeTrace.assign(steps.begin(), steps.end());
    return true;
}

void APath::drawStrokeTrace(ADevice* device, const ADrawInfo* info, ABrush* fill, APen* hairline) const
{
    m_strokeTraceDrawn = true;
    const Lag lag{m_strokeMoves.data(), m_strokeMoves.size()};
    const AQuickMatrix* m = info ? info->getMatrix() : nullptr;
    const auto at = [&](const AFPoint& p) {
        const AFPoint q = followed(p, lag);
        return m ? m->transform(q) : q;
    };
    const StrokeStep* const first = m_strokeTrace.data();
    const StrokeStep* const last = first + m_strokeTrace.size();
    // Traces the steps from `from` up to the next step of kind `stop` (or of a figure).
    const auto trace = [&](const StrokeStep* from, StrokeStepKind stop) {
        for (; from != last && from->kind != stop && from->kind != kStepFigure; ++from) {
            switch (from->kind) {
            case kStepMove:
                device->MoveTo(at(from->p));
                break;
            case kStepLine:
                device->LineTo(at(from->p), 0);
                break;
            case kStepCurve:
                if (last - from >= 3) {
                    device->CurveTo(at(from[0].p), at(from[1].p), at(from[2].p));
                    from += 2;
                }
                break;
            default:
                break;
            }
        }
    };
    // An outline of one figure (the ring of a closed path) on a device that paints pixels is
    // filled and its contours stroked in one figure: the same pixels in the same order, with
    // the points converted once and the pen and fill set once.
    if (fill && first != last && first->kind == kStepFigure && device->outlinesContoursOfFills() &&
        std::none_of(first + 1, last, [](const StrokeStep& s) { return s.kind == kStepFigure; })) {
        device->DrawStart(hairline, fill, nullptr, nullptr, 1);
        device->noteContoursOutlined();
        trace(first + 1, kStepFigure);
        device->DrawEnd(info);
        return;
    }
    if (fill)
        for (const StrokeStep* step = first; step != last; ++step)
            if (step->kind == kStepFigure) {
                device->DrawStart(nullptr, fill, nullptr, nullptr, 1);
                trace(step + 1, kStepFigure);
                device->DrawEnd(info);
            }
    for (const StrokeStep* step = first; step != last; ++step)
        if (step->kind == kStepMove) {
            device->DrawStart(hairline, nullptr, nullptr, nullptr, 1);
            device->MoveTo(at(step->p));
            trace(step + 1, kStepMove);
            device->DrawEnd(info);
        }
}

namespace
{
void prefetchFigureParts(const AObject& object, int stage, AObject::PrefetchWalk walk)
{
    if (typeid(object) == typeid(APath))
        static_cast<const APath&>(object).prefetchPathParts(stage, walk);
}

// Registered when the library loads.
const bool kPrefetcherSet = (AObject::setPartsPrefetcher(&prefetchFigureParts), true);

// The colour item of a solid fill, or null.
const AColorItem* solidColourItem(const ABrush* brush)
{
    if (!brush || typeid(*brush) != typeid(ASolidBrush))
        return nullptr;
    const ABrushItem* item = brush->BrushItem();
    return item && typeid(*item) == typeid(ASolidBrushItem)
               ? static_cast<const ASolidBrushItem*>(item)->ColorItem()
               : nullptr;
}
} // namespace

void APath::prefetchPathParts(int stage, PrefetchWalk walk) const
{
    const bool draw = walk == kPrefetchDraw;
    const APen* pen = getPen();
    switch (stage) {
    case 0:
        __builtin_prefetch(m_path);
        __builtin_prefetch(pen);
        if (walk != kPrefetchBox) {
            __builtin_prefetch(getBrush());
            // The waiting moves (a draw reads them) and the place of the next one (a move
            // writes it).
            if (m_strokeMoves.capacity() != 0) {
                __builtin_prefetch(m_strokeMoves.data());
                if (m_strokeMoves.size() < m_strokeMoves.capacity())
                    __builtin_prefetch(m_strokeMoves.data() + m_strokeMoves.size(), 1);
            }
        }
        if (walk != kPrefetchMove)
            __builtin_prefetch(m_strokePenItem.get());
        if (draw && !m_strokeTrace.empty()) {
            // A ring's outline spans a few lines of the block.
            const char* trace = reinterpret_cast<const char*>(m_strokeTrace.data());
            const size_t bytes = m_strokeTrace.size() * sizeof(StrokeStep);
            for (size_t at = 0; at < bytes; at += 64)
                __builtin_prefetch(trace + at);
        }
        return;
    case 1:
        // A move writes the points and the boxes of the segments; a draw reads the points.
        if (m_path && walk == kPrefetchMove)
            m_path->prefetch();
        else if (m_path && draw)
            m_path->prefetchSegments();
        // The items of the pen (its outline is checked against it) and of the fill.
        if (pen && walk != kPrefetchMove)
            __builtin_prefetch(pen->getPenItem());
        if (draw)
            if (const ABrush* brush = getBrush(); brush && typeid(*brush) == typeid(ASolidBrush))
                __builtin_prefetch(brush->BrushItem());
        return;
    default:
        // The colours of the pen (compared with the outline's) and of the fill (a draw asks
        // for their output colours).
        if (walk == kPrefetchMove)
            return;
        if (const APenItem* item = pen ? pen->getPenItem() : nullptr)
            __builtin_prefetch(item->ColorItem());
        if (draw)
            __builtin_prefetch(solidColourItem(getBrush()));
        return;
    }
}
