// Raster operations of the geometry engine. The caller lends the source raster
// (appendHTOBitmap; the operation never changes, adopts or deletes it), may restrict the operation
// to a marquee (resetMarquee takes ownership), runs doAction and takes the result raster out with
// removeHTOBitmap (the caller owns it; null before a successful doAction and after a failed one).
// The result is a copy of the source's final image carrying the edit as a pending operation, so
// that HTOBitmap::doOperations carries it out when the pixels are needed.
#pragma once

#include "tevral/HTOBitmap.h"
#include "tevral/HTOMarquee.h"
#include "vxutil/AColor.h"

#include <memory>

class TOF_BitmapOp
{
  public:
    virtual ~TOF_BitmapOp();
    // The source raster, not owned. Returns 1, 0 for null.
    int appendHTOBitmap(HTOBitmap* source);
    // Takes ownership of the marquee (null removes the restriction).
    void resetMarquee(HTOMarquee* marquee);
    // kDone, or negative (no source, no raster, no memory, cancelled): then there is no result.
    int doAction(HTOProgressInfo* progress);
    // The result raster (caller owns it), or null.
    HTOBitmap* removeHTOBitmap();

  protected:
    // The pending edit for the result raster (the marquee is handed over when set).
    virtual std::unique_ptr<HTOBitmapOperation> makeOperation(std::unique_ptr<HTOMarquee> marquee) = 0;

  private:
    HTOBitmap* m_source = nullptr;
    std::unique_ptr<HTOMarquee> m_marquee;
    std::unique_ptr<HTOBitmap> m_result;
};

// Fills the marquee's pixels, or the whole raster without marquee, with the colour (the nearest
// value of the raster's kind).
class TOF_DeleteBmpContent : public TOF_BitmapOp
{
  public:
    explicit TOF_DeleteBmpContent(const AColor& color) : m_color(color) {}

  protected:
    std::unique_ptr<HTOBitmapOperation> makeOperation(std::unique_ptr<HTOMarquee> marquee) override;

  private:
    AColor m_color;
};

// Converts a raster into another colour mode, named by the engine's colour kind: 1 two-level
// (1 bit, black below mid grey by luminance), 2 grey (8 bits, luminance), 3 palette (8 bits: the
// raster's own colours when there are at most 256 of them, else 256 colours chosen by median cut,
// each pixel the average of its colour's cut), 0 or 4 RGB (24 bits). The source is lent as with
// TOF_BitmapOp (its pending operations are carried out, nothing else changes); the result is a new
// raster that removeHTOBitmap hands out after a successful doAction.
class TOF_ChangeColorMode
{
  public:
    explicit TOF_ChangeColorMode(int mode) : m_mode(mode) {}
    // The source raster, not owned. Returns 1, 0 for null.
    int appendHTOBitmap(HTOBitmap* source);
    // kDone, or negative (no source, no raster, an unknown mode, no memory, cancelled).
    int doAction(HTOProgressInfo* progress);
    // The converted raster (caller owns it), or null.
    HTOBitmap* removeHTOBitmap() { return m_result.release(); }

  private:
    int m_mode;
    HTOBitmap* m_source = nullptr;
    std::unique_ptr<HTOBitmap> m_result;
};
