// Placed PostScript: one page of a PostScript or EPS file in a drawing, linked (a path to the
// file) or embedded (the file's bytes kept in memory with the object and stored in the document).
// The figure is a frame of the page's size placed by its matrix; inside it shows a preview (the
// WMF or TIFF picture of a DOS EPS binary header, or a raster of the page) or, without one, the
// frame with both diagonals.
//
// Embedded bytes are shared by an object's copies and by the pages of one file; the temporary
// file that the import filters read is written from them once and removed with its last user.
#pragma once

#include "tavion/model/AFigure.h"
#include "vxutil/AFRect.h"
#include "vxutil/AFilePath.h"
#include "vxutil/AString.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class ADocument;
class AObList;

enum IMAGE_LOC { IMAGE_EMBEDDED = 0, IMAGE_LINKED = 1 };

// The 32-byte binary header of a DOS EPS file (little-endian u32 fields after the magic
// C5 D0 D3 C6).
struct ADosEpsHeader {
    uint32_t psOffset = 0, psLength = 0;
    uint32_t wmfOffset = 0, wmfLength = 0;
    uint32_t tiffOffset = 0, tiffLength = 0;
    uint16_t checksum = 0;
    // 2 (WMF) when the WMF offset is not zero, else 4 (TIFF) when the TIFF offset is not zero,
    // else 0 (no preview).
    int previewFormat() const;
    uint32_t previewOffset() const;
    uint32_t previewLength() const;
};
inline constexpr std::size_t kDosEpsHeaderSize = 32;
// False when fewer than 32 bytes are given or the magic differs.
bool readDosEpsHeader(const uint8_t* data, std::size_t size, ADosEpsHeader& out);
bool readDosEpsHeader(const AFilePath& file, ADosEpsHeader& out);
// Copies the preview section of a DOS EPS file into a new temporary file (target) and gives its
// format. False (no file left behind) when there is no preview section, it is empty, or it does
// not lie wholly inside the file.
bool extractEpsPreview(const AFilePath& file, AFilePath& target, int& format);

// The stored extension of an embedded file: "." and 1 to 8 letters or digits as given, else ".PS".
AString sanitizePostScriptExtension(const AString& extension);

// The embedded bytes of a placed file and the temporary file written from them.
class APostScriptBytes
{
  public:
    APostScriptBytes(std::vector<uint8_t> bytes, const AString& extension);
    ~APostScriptBytes();
    APostScriptBytes(const APostScriptBytes&) = delete;
    APostScriptBytes& operator=(const APostScriptBytes&) = delete;
    // The file's bytes; null when the file cannot be read.
    static std::shared_ptr<APostScriptBytes> fromFile(const AFilePath& file);

    const std::vector<uint8_t>& bytes() const { return m_bytes; }
    const AString& extension() const { return m_extension; }
    // The temporary file holding the bytes; empty when it could not be written.
    const AFilePath& file() const { return m_file; }

  private:
    std::vector<uint8_t> m_bytes;
    AString m_extension;
    AFilePath m_file;
};

// What placed PostScript needs of the application: the import filters and the file chooser. The
// application layer installs its implementation; without one no picture is imported and no file
// can be chosen.
class APostScriptServices
{
  public:
    APostScriptServices() = default;
    APostScriptServices(const APostScriptServices&) = delete;
    APostScriptServices& operator=(const APostScriptServices&) = delete;

    static APostScriptServices& get();
    // Null goes back to the default; the caller keeps ownership.
    static void install(APostScriptServices* services);

    // The picture of a preview file of a format (2 WMF, 4 TIFF) read by the filter for that
    // format, or null. The caller owns it. A picture that is played rather than decoded is made
    // no larger than the frame it is drawn in (frameWidth x frameHeight inches) at 72 dots per
    // inch.
    virtual AObject* importPreview(const AFilePath& file, int format, ADocument* document, double frameWidth,
                                   double frameHeight);
    // The drawing objects of one page of the file (the named filter first, then every filter by
    // priority), or null. The caller owns them.
    virtual AObject* importPage(const AFilePath& file, int page, ADocument* document,
                                const AString& filterName);
    // Asks the user for a file through the file choice (title "Select PostScript"); 1 with path
    // set when one was chosen.
    virtual int chooseFile(AFilePath& path, const AString& title);

  protected:
    ~APostScriptServices() = default;
};

class APostScript : public AFigure
{
    VX_DECLARE_PERSISTENT(APostScript)
  public:
    // Preview states.
    enum : int { kPreviewNotTried = 0, kPreviewRasterised = 1, kPreviewFromSection = 2, kPreviewNone = 3 };
    // The most pages one file gives objects for.
    static constexpr int kMaxPages = 10000;

    APostScript();
    APostScript(const AFilePath& file, const AQuickMatrix& m, double width, double height,
                const AFRect& pageBox, int page, int rasterisePreview, IMAGE_LOC storage,
                const AString& filterName);
    ~APostScript() override;

    unsigned getDisplayNameID() const override { return 11384; }
    unsigned getDisplayIconID() const override { return 1026; }
    void getShapeImage(uint16_t& image, uint16_t& mask) override
    {
        image = 1026;
        mask = 1027;
    }

    int getPageNum() const { return m_pageNum; }
    const AFRect& getPSBBox() const { return m_pageBox; }
    double getPSWidth() const { return m_pageWidth; }
    double getPSHeight() const { return m_pageHeight; }
    const AFilePath& getFilePath() const { return m_filePath; }
    void setFilePath(AFilePath& path) { m_filePath = path; }
    IMAGE_LOC getStorage() const { return m_storage; }
    int getPreviewState() const { return m_previewState; }
    AObject* getPreview() const { return m_preview; }
    int getRasterisePreview() const { return m_rasterisePreview; }
    const AString& getFilterName() const { return m_filterName; }
    // The embedded bytes (shared with copies); null for a linked object.
    const std::shared_ptr<APostScriptBytes>& getEmbeddedBytes() const { return m_embedded; }

    int canLoad();
    static int isEPS(const AFilePath& file);
    static int isSinglePagePS(const AFilePath& file);
    static int hasPreview(const AFilePath& file);
    // One object per page of the file (at most kMaxPages, at least one), appended to out; the
    // number appended. Embedded pages share one copy of the bytes.
    static int createAPSfromPS(AFilePath& file, AObList& out, int rasterisePreview, IMAGE_LOC storage,
                               const AString& filterName);
    static AObject* loadPSObjects(AFilePath& file, int page, ADocument* doc, const AString& filterName);
    // The page's objects centred on the origin under the figure's matrix; the caller owns them.
    AObject* getAllObjects();
    void loadPreview(ADocument* doc);

    // Embedded -> linked: the bytes are written to target (replacing it) and the object points at
    // it. Linked -> embedded: the file's bytes are taken in. 1 on success; 0 (nothing changed)
    // when the object is not in the source state or the copy fails.
    int embeddedToLinked(AFilePath& target);
    int linkedToEmbedded();

    AString getInfoString() const override;
    void updateBoundingBox() override;
    int deepCopy(const ARoot& src) override;
    int vextoSerialize(AArchive& ar) override;
    int draw(ADevice* device, ADrawInfo* info) override;
    int hitTest(const AFPoint& point, unsigned flags, double tolerance) override;
    int hitTest(const AFRect& rect, unsigned flags, double tolerance) override;
    // A mask of a copy of this object and its closed frame path (what cutting and contour
    // operations see), in a new result owned by this object.
    AResult* getNewResult() override;
    // A placed page adds no paths to the caller's list.
    void getAllPathsInResult(AObList&, uint16_t) override {}

    // The frame's corners inset by d, under the figure's matrix and then extra.
    void getCornerPoints(AFPoint corners[4], double inset, const AQuickMatrix* extra) const;

  private:
    void init();
    void deletePreview();
    void fitPreview();
    // Asks to locate a missing file; 1 when the user chose one (the path is then set).
    int relink();
    static int relinkFile(AFilePath& file);
    void drawWireframe(ADevice* device, ADrawInfo* info, const AQuickMatrix* extra);

    AFilePath m_filePath;
    AObject* m_preview = nullptr; // owned
    int m_previewState = kPreviewNotTried;
    double m_pageWidth = 0.0;
    double m_pageHeight = 0.0;
    AFRect m_pageBox;
    int m_pageNum = 0;
    IMAGE_LOC m_storage = IMAGE_LINKED;
    int m_rasterisePreview = 0;
    AString m_filterName = "AImpImportFilter_PSIH";
    std::shared_ptr<APostScriptBytes> m_embedded;
    // The user declined to locate the missing linked file: not asked again for this object.
    bool m_relinkDeclined = false;
    // The copy inside a result's mask: it has no result of its own, else asking for one (as
    // shared-item and path walks do) would make masks of copies without end.
    bool m_resultCopy = false;
};
