// A placed raster image: the engine raster (HTOBitmap) it owns, the raster operations applied on
// top of it, linked to an image file or embedded with its pixels, drawn colour-managed, with a
// pixel-space selection (marquee).
//
// The figure matrix maps pixel coordinates (x right, y down, origin at the top-left corner of
// pixel (0, 0)) to document coordinates; a fresh bitmap is 1/xDPI inch per pixel wide and stands
// upright in the y-up document space. Everything that reads pixels asks the final raster: the
// result of the last operation, else the base raster.
//
// Grey pixels are luminance: 0 is black and the largest value white, in the file, on screen, when
// picked and when copied to RGB.
#pragma once

#include "gdi/APoint.h"
#include "gdi/ARect.h"
#include "tavion/model/AFigure.h"
#include "tavion/model/AListener.h"
#include "tavion/model/AUndoRedoOp.h"
#include "tevral/HTOBitmap.h"
#include "tevral/HTOMarquee.h"
#include "vxutil/AColor.h"
#include "vxutil/AObList.h"

#include <memory>

class ABitmapOp;
class ADevice;
class ADrawInfo;
class AObList;

class ABitmap : public AFigure, public AListener
{
    VX_DECLARE_PERSISTENT(ABitmap)
  public:
    enum IMAGE_LOC : int32_t { kEmbedded = 0, kLinked = 1 };
    enum COLOR_MODEL : int {
        CM_NONE = 0,
        CM_RGB = 1,
        CM_TWO_LEVEL = 2,
        CM_GREY = 3,
        CM_CMYK = 4,
        CM_PALETTE = 5,
        CM_OTHER = 6
    };
    enum COLOR_SPACE : int {
        CS_RGB = 0,
        CS_CMYK = 1,
        CS_GREY = 2,
        CS_RGB_PALETTE = 3,
        CS_CMYK_PALETTE = 4,
        CS_TWO_LEVEL = 5,
        CS_NONE = 6
    };
    // The animation timer of the main window.
    static constexpr unsigned kMarqueeTimerId = 0xB001;
    static constexpr unsigned kMarqueeTimerPeriod = 400;

    ABitmap();
    // Takes ownership of the raster; DPIs must be positive and finite (else 72 is used).
    ABitmap(HTOBitmap* raster, double xDPI, double yDPI);
    ~ABitmap() override;

    unsigned getDisplayNameID() const override { return 2059; }
    unsigned getDisplayIconID() const override { return 1023; }
    void getShapeImage(uint16_t& image, uint16_t& mask) override
    {
        image = 1023;
        mask = 1024;
    }

    // A new raster of that description replacing the base raster; false for a bad description or
    // DPIs that are not positive and finite (nothing changes then).
    bool createBitmap(int width, int height, double xDPI, double yDPI, unsigned char bitsPerPixel,
                      unsigned char colorSubKind, unsigned char colorKind, int paletteCount,
                      const ST_RGB* palette);

    // ---- accessors
    const AFilePath& getFilePath() const { return m_filePath; }
    void setFilePath(const AFilePath& path) { m_filePath = path; }
    const AString& getFilterName() const { return m_filterName; }
    void setFilterName(const AString& name) { m_filterName = name; }
    void setImageLoc(IMAGE_LOC loc) { m_imageLoc = loc; }
    IMAGE_LOC getImageLoc() const { return m_imageLoc; }
    double getXDPI() const { return m_xDPI; }
    double getYDPI() const { return m_yDPI; }
    HTOBitmap* getHTOBitmap() const { return m_base; }
    void setHTOBitmap(HTOBitmap* raster) { m_base = raster; }
    HTOMarquee* getMarquee() const { return m_marquee; }
    HTOMarquee* getClippedMarquee() const { return m_clippedMarquee; }
    const AString& getInputProfile() const { return m_inputProfile; }
    void setInputProfile(const AString& name) { m_inputProfile = name; }
    int getRenderingIntent() const { return m_renderingIntent; }
    void setRenderingIntent(int intent) { m_renderingIntent = intent; }
    int getColorManagementOn() const { return m_colorManagementOn; }
    void setColorManagementOn(int on) { m_colorManagementOn = on ? 1 : 0; }
    int getWidthInPixels() const;
    int getHeightInPixels() const;
    int getBitsPerPixel() const;
    COLOR_MODEL getColorModel() const;
    COLOR_SPACE getColorSpace() const;
    // The final raster's palette (kind 3), else *count 0.
    void getColorTable(ST_RGB* out, unsigned* count) const;
    void lockAccess();
    void unlockAccess();
    int isAccessLocked() const { return m_accessLocked; }

    // ---- pixels of the final raster (1 on success, 0 outside the raster or without one)
    int readData(int row, uint8_t* buffer) const;
    int writeData(int row, const uint8_t* buffer);
    int readData(const ARect& rect, uint8_t* buffer) const;
    // rowLength: bytes between rows of the buffer, -1 for the computed row length.
    int writeData(const ARect& rect, const uint8_t* buffer, int rowLength);
    int readRGB(const APoint& p, ST_RGB& out) const;
    int readRGB(const ARect& rect, ST_RGB* out) const;
    int readCMYK(const APoint& p, ST_CMYK& out) const;
    int readCMYK(const ARect& rect, ST_CMYK* out) const;
    // 0 without raster.
    int clearBmp(uint8_t r, uint8_t g, uint8_t b);

    // ---- coordinates (through the figure matrix, or m when given). DocToBmp floors.
    AFPoint BmpToDoc(const APoint& p, const AQuickMatrix* m = nullptr) const;
    APoint DocToBmp(const AFPoint& p, const AQuickMatrix* m = nullptr) const;
    AFRect BmpToDoc(const ARect& r, const AQuickMatrix* m = nullptr) const;
    ARect DocToBmp(const AFRect& r, const AQuickMatrix* m = nullptr) const;
    void getCornerPoints(AFPoint out[4], double inset, const AQuickMatrix* extra) const;

    // ---- resolution: only positive finite DPIs are taken (else 0 and nothing changes)
    int setDPI(double x, double y);
    int onSetDPI(double x, double y);

    // ---- marquee
    virtual int onSetMarquee(HTOMarquee* marquee);
    void resetMarquee(HTOMarquee* marquee);
    void ClipOriginalMarquee();
    void AnimateMarquee(int on);
    // What the animation needs of the application: the main window's timer, the active view's
    // drawing device and the tick count of the current clock. Installed by the application (not
    // owned); without one the animation only keeps its state.
    class MarqueeHost
    {
      public:
        virtual void setTimer(unsigned id, unsigned milliseconds) = 0;
        virtual void killTimer(unsigned id) = 0;
        virtual ADevice* getViewDevice() = 0;
        virtual void releaseViewDevice(ADevice* device) = 0;
        virtual unsigned tickCount() = 0;

      protected:
        ~MarqueeHost() = default;
    };
    static void setMarqueeHost(MarqueeHost* host);
    static ABitmap* getAnimatedBitmap();
    static int getMarqueeFrame();
    // One animation tick (what the timer runs).
    static void marqueeTick();
    void drawMarquee(ADevice* device, const ADrawInfo* info);
    AFRect getMarqBBoxInScreenSpace(HTOMarquee* marquee);
    long listenMessage(unsigned channel, unsigned message, long param) override;

    // ---- operations
    void addBitmapOp(ABitmapOp* op);
    void removeBitmapOp(ABitmapOp* op);
    int verifyBitmapOpExisting(ABitmapOp* op, int shouldExist) const;
    int onAddBitmapOp(ABitmapOp* op);
    int FlushAllOps();
    int onDeleteContent(const AColor& color);
    HTOBitmap* getFinalHTOBmp() const;
    int operationCount() const { return m_operations ? m_operations->GetCount() : 0; }

    // ---- drawing and picking
    int draw(ADevice* device, ADrawInfo* info) override;
    int drawImage(ADevice* device, const ADrawInfo* info);
    int getICCProfileInfo(ICCProfile& record, AFilePath& input, AFilePath& monitor,
                          AFilePath& separationsPrinter, AFilePath& compositePrinter, int useActiveDocument);
    int CopyTo24BitRGB(ABitmap*& out);
    int hitTest(const AFPoint& point, unsigned flags, double tolerance) override;
    int hitTest(const AFRect& rect, unsigned flags, double tolerance) override;
    APen* getPenAtPoint(const AFPoint& p, APen*& pen, int& owned) override;
    ABrush* getBrushAtPoint(const AFPoint& p, ABrush*& brush, int& owned) override;
    AColorItem* getColorItemAtPoint(const AFPoint& p, AColorItem*& item, int& owned,
                                    const AColorItem* unused) override;
    // The pixel under a document point, clamped to the raster (the frame's far edges belong to
    // the last row and column).
    APoint pickPixel(const AFPoint& p) const;

    // ---- other figure operations
    AString getInfoString() const override;
    AObject* convertToPath() override;
    // The result effects and cutting see: a mask of a copy of the bitmap and its outline, the
    // outline taking the bitmap's pen and fill, else a black hairline and a black fill. The copy in
    // the mask makes no result of its own.
    AResult* getNewResult() override;
    void updateBoundingBox() override;
    int deepCopy(const ARoot& src) override;

    // ---- streaming
    // What linked images need of the import and export filters and of the shell. Installed by the
    // application (not owned); without one a linked image loads as its grey placeholder.
    class LinkedImageServices
    {
      public:
        enum { kImported = 1, kCannotOpen = 0, kNoFilter = -1 };
        // Imports the file with the named filter (else the one its type gives; filterName then
        // receives that filter's name): kImported with a new bitmap in image (the caller owns it),
        // kCannotOpen when the file cannot be opened or gives no bitmap, kNoFilter.
        virtual int importImage(const AFilePath& path, AString& filterName, ABitmap*& image) = 0;
        // Writes the bitmap's final image to path through the named filter's export side; 1 on
        // success.
        virtual int exportImage(ABitmap& bitmap, const AFilePath& path, const AString& filterName) = 0;
        // The document's folder joined with the file name of path; empty without a document path.
        virtual AFilePath besideDocument(void* document, const AFilePath& path) = 0;
        // Lets the user pick the file (the prompt names the filter the image was placed with);
        // -3 when cancelled. chosenFilter receives the name of the filter that reads the picked
        // file under the filter chosen with it, empty when there is none.
        virtual int promptForFile(AFilePath& picked, const AString& filterName, AString& chosenFilter) = 0;

      protected:
        ~LinkedImageServices() = default;
    };
    static void setLinkedImageServices(LinkedImageServices* services);
    static LinkedImageServices* getLinkedImageServices();
    int vextoSerialize(AArchive& ar) override;
    int getLoadBufferLength() const;
    void getRasterizeBufferSize(int& w, int& h) const;
    int genLowRes();

  private:
    void initBitmap();
    int storeEmbeddedImage(AArchive& ar);
    int loadEmbeddedImage(AArchive& ar);
    int storeLinkedImage(AArchive& ar);
    int loadLinkedImage(AArchive& ar);
    void writeSizeTags(AArchive& ar);
    // Creates the base raster while reading; shows the failure message and returns 0 on failure.
    int createReadRaster(const HTOBitmapInfo& info, const ST_RGB* palette);
    int flushRaster(HTOBitmap* raster);
    void scaleMatrixByDPI();
    AQuickMatrix figureMatrix() const;

    HTOBitmap* m_base = nullptr;     // owned
    AObList* m_operations = nullptr; // owned, owns its ABitmapOps
    IMAGE_LOC m_imageLoc = kEmbedded;
    double m_xDPI = 1.0;
    double m_yDPI = 1.0;
    AFilePath m_filePath;
    AString m_filterName;
    int32_t m_accessLocked = 0;
    HTOMarquee* m_marquee = nullptr;        // owned
    HTOMarquee* m_clippedMarquee = nullptr; // owned
    int32_t m_colorManagementOn = 1;
    AString m_inputProfile;
    int32_t m_renderingIntent = -1;
    bool m_resultCopy = false; // the copy inside a result's mask
};

// The undoable change of a bitmap's resolution.
class AUROP_SetBmpDPI : public AUndoRedoOp
{
    VX_DECLARE_CLASSNAME(AUROP_SetBmpDPI)
  public:
    AUROP_SetBmpDPI(ABitmap* bitmap, double oldX, double oldY, double newX, double newY);
    int execute() override;

  private:
    ABitmap* m_bitmap;
    double m_before[2] = {72.0, 72.0};
    double m_after[2] = {72.0, 72.0};
};

// The undoable change of a bitmap's marquee; owns both duplicates.
class AUROP_ChangeMarquee : public AUndoRedoOp
{
    VX_DECLARE_CLASSNAME(AUROP_ChangeMarquee)
  public:
    AUROP_ChangeMarquee(ABitmap* bitmap, HTOMarquee* before, HTOMarquee* after);
    ~AUROP_ChangeMarquee() override;
    int execute() override;

  private:
    ABitmap* m_bitmap;
    HTOMarquee* m_before;
    HTOMarquee* m_after;
};

// Draws the marquee's paths mapped by the matrix with the pen and no fill (XOR when xorMode is
// non-zero); line steps shorter than one screen pixel are skipped.
void drawMarquee(ADevice* device, APen* pen, HTOMarquee* marquee, AQuickMatrix* matrix, int xorMode);

// Shows the string of that id from the core's string table in a message box of that style and
// returns the answer; 0 without the string.
int AfxMessageBoxFromID(unsigned id, unsigned style);
