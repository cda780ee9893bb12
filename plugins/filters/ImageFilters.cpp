// The design core's picture filters as a plug-in: PNG, TIFF and JPEG files read as bitmaps of the
// matching kind and bitmaps written as such files (the picture codecs of codecs/).
//
// An import reads the whole file (up to a limit) and decodes it; a file that is not of the
// filter's format, damaged or too large gives no object. When the import is to link the file, the
// bitmap keeps the file's path and the filter's name and is stored linked. The TIFF import filter
// also stands for the TIFF picture format (4), in which EPS files carry their previews.
//
// An export writes the first bitmap of the document it is given (the mini document of an export),
// or the bitmap itself when one object is exported, as its final image.
#include "plugins/filters/codecs/ImageCodecs.h"
#include "tavion/app/ADocument.h"
#include "tavion/app/AExportFilter.h"
#include "tavion/app/AImportFilter.h"
#include "tavion/app/APlugInLib.h"
#include "tavion/figures/ABitmap.h"
#include "tavion/model/ADatabase.h"
#include "vxutil/AFile.h"
#include "vxutil/AObList.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{

// Picture files larger than this are not read.
constexpr uint64_t kMaxPictureFileBytes = uint64_t(1) << 30;

bool isRegularFile(const AFilePath& path)
{
    struct stat info {
    };
    return !path.IsEmpty() && ::stat(path.hostPath().c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The format the file's first bytes announce; None for anything but a regular file.
AImageFormat sniffFile(const AFilePath& path)
{
    if (!isRegularFile(path))
        return AImageFormat::None;
    FILE* f = std::fopen(path.hostPath().c_str(), "rb");
    if (!f)
        return AImageFormat::None;
    uint8_t head[16] = {};
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    return vxSniffImage(head, n);
}

bool readAll(AFile& file, std::vector<uint8_t>& bytes)
{
    const uint64_t length = file.GetLength();
    const uint64_t position = file.GetPosition();
    if (position >= length || length - position > kMaxPictureFileBytes)
        return false;
    bytes.resize(size_t(length - position));
    return file.Read(bytes.data(), bytes.size()) == bytes.size();
}

using Decoder = bool (*)(const uint8_t*, size_t, ADecodedImage&, std::string*, uint64_t);
using Encoder = bool (*)(const HTOBitmap&, double, double, std::vector<uint8_t>&, std::string*);

bool encodeJpeg(const HTOBitmap& raster, double x, double y, std::vector<uint8_t>& out, std::string* error)
{
    return vxEncodeJpeg(raster, x, y, out, error);
}

class AImageImportFilter : public AImportFilter
{
  public:
    AImageImportFilter(const char* description, const char* extensions, AImageFormat format, Decoder decoder,
                       const char* exportName)
        : m_extensions(extensions), m_kind(format), m_decoder(decoder), m_exportName(exportName)
    {
        m_description = AString(description);
        m_priority = 5;
    }
    int acceptsFile(const AFilePath& path, int) override { return sniffFile(path) == m_kind ? 1 : 0; }
    AString getFileExtensions() const override { return m_extensions; }
    AExportFilter* getExportFilter() override
    {
        return AExportFilter::getFilterByName(AString(m_exportName));
    }

    AFile* openFile(const AFilePath& path) override
    {
        // A FIFO or device would block or never end.
        return isRegularFile(path) ? AImportFilter::openFile(path) : nullptr;
    }

    AObject* importObject(AFile* file, const AFPoint&, ADocument*) override
    {
        std::vector<uint8_t> bytes;
        if (!file || !readAll(*file, bytes))
            return nullptr;
        ADecodedImage image;
        std::string error;
        if (!m_decoder(bytes.data(), bytes.size(), image, &error, kMaxDecodedImageBytes) || !image.raster)
            return nullptr;
        auto* bitmap = new ABitmap(image.raster.release(), image.xDPI, image.yDPI);
        bitmap->setFilterName(getClassName());
        if (getLinkFile()) {
            bitmap->setImageLoc(ABitmap::kLinked);
            bitmap->setFilePath(file->GetFilePath());
        }
        return bitmap;
    }

    // The picture itself, fitted into the preview.
    int getPreviewImage(ADevice* device, AFile* file, const AFRect& rect) override
    {
        const bool linked = getLinkFile() != 0;
        setLinkFile(0);
        std::unique_ptr<AObject> read(importObject(file, AFPoint(), nullptr));
        setLinkFile(linked ? 1 : 0);
        const auto* picture = dynamic_cast<const ABitmap*>(read.get());
        return picture ? drawPreviewPicture(device, rect, *picture) : 0;
    }

  private:
    AString m_extensions;
    AImageFormat m_kind;
    Decoder m_decoder;
    const char* m_exportName;
};

class APngImportFilter final : public AImageImportFilter
{
  public:
    static const AString s_name;
    APngImportFilter()
        : AImageImportFilter("PNG picture (*.png)", "*.png", AImageFormat::Png, &vxDecodePng,
                             "APngExportFilter")
    {
    }
    const AString& getClassName() const override { return s_name; }
    static ARoot* create() { return new APngImportFilter(); }
};
const AString APngImportFilter::s_name("APngImportFilter");

class ATiffImportFilter final : public AImageImportFilter
{
  public:
    static const AString s_name;
    ATiffImportFilter()
        : AImageImportFilter("TIFF picture (*.tif)", "*.tif;*.tiff", AImageFormat::Tiff, &vxDecodeTiff,
                             "ATiffExportFilter")
    {
        m_format = 4;
    }
    const AString& getClassName() const override { return s_name; }
    static ARoot* create() { return new ATiffImportFilter(); }
};
const AString ATiffImportFilter::s_name("ATiffImportFilter");

class AJpegImportFilter final : public AImageImportFilter
{
  public:
    static const AString s_name;
    AJpegImportFilter()
        : AImageImportFilter("JPEG picture (*.jpg)", "*.jpg;*.jpeg", AImageFormat::Jpeg, &vxDecodeJpeg,
                             "AJpegExportFilter")
    {
    }
    const AString& getClassName() const override { return s_name; }
    static ARoot* create() { return new AJpegImportFilter(); }
};
const AString AJpegImportFilter::s_name("AJpegImportFilter");

ABitmap* firstBitmapOf(ADatabase* database)
{
    if (!database)
        return nullptr;
    AObList all;
    database->getAllObjects(all, 0);
    for (POSITION pos = all.GetHeadPosition(); pos;)
        if (auto* bitmap = dynamic_cast<ABitmap*>(static_cast<AObject*>(all.GetNext(pos))))
            return bitmap;
    return nullptr;
}

// The first bitmap among the objects of the document's pages, then of its master page.
ABitmap* firstBitmap(ADocument* document)
{
    for (POSITION pos = document->getDatabaseList()->GetHeadPosition(); pos;)
        if (ABitmap* bitmap = firstBitmapOf(
                dynamic_cast<ADatabase*>(static_cast<AObject*>(document->getDatabaseList()->GetNext(pos)))))
            return bitmap;
    return firstBitmapOf(document->getMasterDatabase());
}

class AImageExportFilter : public AExportFilter
{
  public:
    AImageExportFilter(const char* description, Encoder encoder) : m_encoder(encoder)
    {
        m_description = AString(description);
    }

    int exportDocument(AFile* file, ADocument* document) override
    {
        ABitmap* bitmap = document ? firstBitmap(document) : nullptr;
        return file && bitmap ? writeBitmap(*file, *bitmap) : 0;
    }

    // A bitmap is written as it stands, without a copy in a mini document.
    int exportFile(AFile* file, AObject* object) override
    {
        auto* bitmap = dynamic_cast<ABitmap*>(object);
        if (!bitmap)
            return AExportFilter::exportFile(file, object);
        if (!file || !writeBitmap(*file, *bitmap))
            return 0;
        if (auto* target = dynamic_cast<AExportFile*>(file))
            return target->commit() ? 1 : 0;
        return 1;
    }

  private:
    int writeBitmap(AFile& file, ABitmap& bitmap)
    {
        if (!bitmap.FlushAllOps())
            return 0;
        HTOBitmap* raster = bitmap.getFinalHTOBmp();
        if (!raster || !raster->isCreated())
            return 0;
        std::vector<uint8_t> bytes;
        std::string error;
        if (!m_encoder(*raster, bitmap.getXDPI(), bitmap.getYDPI(), bytes, &error))
            return 0;
        file.Write(bytes.data(), bytes.size());
        return 1;
    }

    Encoder m_encoder;
};

class APngExportFilter final : public AImageExportFilter
{
  public:
    static const AString s_name;
    APngExportFilter() : AImageExportFilter("PNG picture .png", &vxEncodePng) {}
    const AString& getClassName() const override { return s_name; }
    static ARoot* create() { return new APngExportFilter(); }
};
const AString APngExportFilter::s_name("APngExportFilter");

class ATiffExportFilter final : public AImageExportFilter
{
  public:
    static const AString s_name;
    ATiffExportFilter() : AImageExportFilter("TIFF picture .tif", &vxEncodeTiff) {}
    const AString& getClassName() const override { return s_name; }
    static ARoot* create() { return new ATiffExportFilter(); }
};
const AString ATiffExportFilter::s_name("ATiffExportFilter");

class AJpegExportFilter final : public AImageExportFilter
{
  public:
    static const AString s_name;
    AJpegExportFilter() : AImageExportFilter("JPEG picture .jpg", &encodeJpeg) {}
    const AString& getClassName() const override { return s_name; }
    static ARoot* create() { return new AJpegExportFilter(); }
};
const AString AJpegExportFilter::s_name("AJpegExportFilter");

APlugInClassEntry s_table[] = {
    {4, "APngImportFilter", nullptr, 0, &APngImportFilter::create, nullptr, nullptr},
    {4, "ATiffImportFilter", nullptr, 0, &ATiffImportFilter::create, nullptr, nullptr},
    {4, "AJpegImportFilter", nullptr, 0, &AJpegImportFilter::create, nullptr, nullptr},
    {5, "APngExportFilter", nullptr, 0, &APngExportFilter::create, nullptr, nullptr},
    {5, "ATiffExportFilter", nullptr, 0, &ATiffExportFilter::create, nullptr, nullptr},
    {5, "AJpegExportFilter", nullptr, 0, &AJpegExportFilter::create, nullptr, nullptr},
    {0, nullptr, nullptr, 0, nullptr, nullptr, nullptr},
};

} // namespace

extern "C" __attribute__((visibility("default"))) APlugInClassEntry* APlugInExportGetList()
{
    return s_table;
}
