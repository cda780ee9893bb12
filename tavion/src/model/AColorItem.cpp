/*
 * Represents colours as document items: a base item carries the name, descriptive texts,
 * colour-management settings and a base RGB colour, and four kinds add channels in RGB, CMYK, Lab
 * or XYZ. The channels are kept apart from the base colour, and both take part in text form,
 * archive, copy and comparison: each kind handles its own channels and passes the rest to the
 * base. ACMSColorValue carries channels to AColorMgr and back. The output colour is computed on
 * demand and cached, so a change of channels has to be followed by UpdateOutputColor.
 */
#include "tavion/model/AColorItem.h"

#include "tavion/model/AShellServices.h"
#include "tavion/model/AStringIds.h"
#include "tavion/model/AToolServices.h"
#include "vxutil/AArchive.h"
#include "vxutil/AStringTable.h"

#include <cstdlib>
#include <cstring>
#include <functional>

VX_IMPLEMENT_CLASSNAME(AColorItem)
VX_IMPLEMENT_PERSISTENT(ARGBColorItem)
VX_IMPLEMENT_PERSISTENT(ACMYKColorItem)
VX_IMPLEMENT_PERSISTENT(ALABColorItem)
VX_IMPLEMENT_PERSISTENT(AXYZColorItem)
// The abstract colour name and the former vinyl colour class load as RGB colours.
VX_REGISTER_CLASS_ALIAS("AColorItem", ARGBColorItem)
static const struct VinylAlias {
    VinylAlias() { AClassRegistry::registerAlias("AVinylColorItem", "ARGBColorItem"); }
    // Withdraws the alias when the static objects are destroyed, so the registry does not keep it
    // longer than this code.
    ~VinylAlias() { AClassRegistry::unregisterAlias("AVinylColorItem"); }
} s_vinylAlias;

namespace
{

// The *_VALUES texts are printf formats that the getIDString methods fill with int arguments. An
// edit must keep the number, order and type of the placeholders.
const AStringTable s_colorStrings("Tavion.color", {
                                                      {IDS_MODEL_RGB, "RGB"},
                                                      {IDS_MODEL_CMYK, "CMYK"},
                                                      {IDS_MODEL_LAB, "Lab"},
                                                      {IDS_MODEL_XYZ, "XYZ"},
                                                      {IDS_LAB_VALUES, "(L=%d, A=%d, B=%d)"},
                                                      {IDS_XYZ_VALUES, "(X=%d, Y=%d, Z=%d)"},
                                                      {IDS_RGB_VALUES, "(R=%d, G=%d, B=%d)"},
                                                      {IDS_CMYK_VALUES, "(C=%d,M=%d,Y=%d,K=%d)"},
                                                  });

// Walks the one-line text form: a segment runs to the next ',' or newline (or the end); after
// the delimiter, newlines and tabs are skipped.
class SegmentReader
{
  public:
    // A null text is read as an empty one, so next() yields empty segments and nextNumber() yields
    // zeros.
    explicit SegmentReader(const char* text) : m_p(text ? text : "") {}
    // Spaces are kept: "12, 34" gives "12" and then " 34". Two commas in a row give an empty
    // segment, but a newline right after a comma does not, because it is skipped with the
    // delimiter. At the end of the text further calls keep returning empty segments.
    AString next()
    {
        const char* start = m_p;
        while (*m_p && *m_p != ',' && *m_p != '\n')
            ++m_p;
        AString segment(start, static_cast<int>(m_p - start));
        if (*m_p) {
            ++m_p;
            while (*m_p == '\n' || *m_p == '\t')
                ++m_p;
        }
        return segment;
    }
    // atol skips the leading spaces that next() leaves, and gives 0 for an empty or non-numeric
    // segment, so missing channels read as 0.
    long nextNumber() { return std::atol(next().c_str()); }
    // Points into the caller's text, so it is valid only as long as that text. The kinds read
    // their channels first and pass this remainder to setBaseContent.
    const char* rest() const { return m_p; }

  private:
    const char* m_p;
};

AString formatString(unsigned id)
{
    AString format;
    AStringTable::loadString(id, format);
    return format;
}

// Prepares a value for one colour with a zeroed buffer. An earlier data pointer is overwritten
// without being freed, so the value must not own a buffer on entry; the caller releases the new
// one with freeData.
uint8_t* newChannels(ACMSColorValue& value, uint16_t format, int bytes)
{
    value.format = format;
    value.count = 1;
    value.data = new uint8_t[bytes]();
    return value.data;
}

// Guards the setColorValues methods before they index data. A conversion that yields no buffer
// fails here, and the item then keeps its channels.
bool hasChannels(const ACMSColorValue& value, int bytes)
{
    return value.data && value.count >= 1 && AColorMgr::getChannelCount(value.format) >= bytes;
}

// Reads up to count bytes from the selected field, keeping the targets for which no data is left.
void readBytesWhileData(AArchive& ar, uint8_t* const* targets, int count)
{
    // With two bytes left and three targets, the first two are read and the third keeps its value.
    for (int i = 0; i < count && ar.remaining() >= 1; ++i)
        ar >> *targets[i];
}

} // namespace

// ---------------------------------------------------------------- AColorItem

AColorItem::AColorItem()
{
    setHasPropertyDialog(1);
}

AColorItem::AColorItem(const AString& name) : AReferItem(name.c_str()) {}

AColorItem::~AColorItem() = default;

void AColorItem::getInfo(AString& vendor, AString& type, AString& part) const
{
    vendor = m_vendor;
    type = m_type;
    part = m_part;
}

void AColorItem::setInfo(const AString& vendor, const AString& type, const AString& part)
{
    m_vendor = vendor;
    m_type = type;
    m_part = part;
}

// Reports a stored value outside 0 to 4 as -1. The stored value itself is not corrected:
// comparison, copying and archiving use it as it stands.
int AColorItem::getRenderingIntent() const
{
    return m_renderingIntent >= 0 && m_renderingIntent <= 4 ? m_renderingIntent : -1;
}

// Computes nothing; it only drops the cached colour, and the next getOutputColor(nullptr) works it
// out again. Code that writes channels or the base colour must come here afterwards, or the old
// colour would go on being shown.
int AColorItem::UpdateOutputColor()
{
    m_outputColor.reset();
    return 1;
}

// Returns the base colour. The four kinds answer from their own channels instead, so for them this
// value and getColor() can differ.
AColor AColorItem::getColor() const
{
    return m_color;
}

void AColorItem::setColor(const AColor& color)
{
    m_color = color;
    UpdateOutputColor();
}

void AColorItem::setInputProfile(const AString& profile)
{
    m_inputProfile = profile;
}

void AColorItem::setRenderingIntent(int intent)
{
    m_renderingIntent = intent;
}

void AColorItem::setColorManagementOn(int on)
{
    m_colorManagementOn = on;
}

// Puts the class name before the local text. setContent expects text without that prefix, since
// its readers begin with the first channel or, in the base class, with the name. On failure out is
// left untouched.
int AColorItem::getContent(AString& out) const
{
    AString local;
    if (!getLocalContent(local))
        return 0;
    out = getClassName() + ", " + local;
    return 1;
}

int AColorItem::getBaseContent(AString& out) const
{
    // The text form has no escapes: a name holding a delimiter could not be read back.
    const AString& name = nameRef();
    if (name.FindOneOf(",\n\r") >= 0)
        return 0;
    AString values;
    // Multiplying by 256u moves the channel into the high byte of a 16-bit number and makes the
    // argument unsigned, as %u requires: 200 is written as 51200.
    values.Format("%u,  %u,  %u", m_color.getRed() * 256u, m_color.getGreen() * 256u,
                  m_color.getBlue() * 256u);
    out = name + ", " + values;
    return 1;
}

// Reads the name and then three numbers. Missing numbers count as 0, so a text with nothing but a
// name gives black, and a null text gives an empty name and black; both still return 1.
int AColorItem::setBaseContent(const char* text)
{
    SegmentReader reader(text);
    setItemName(reader.next().c_str());
    // Each channel is a 16-bit value whose high byte is the 8-bit channel; reading the high byte
    // gives back exactly what was written, whether it was scaled by 256 or by 257.
    uint8_t rgb[3];
    // The mask keeps the low 16 bits and the shift takes their high byte: 51200 gives 200, and
    // 65535, which is 255 * 257, gives 255.
    for (uint8_t& channel : rgb)
        channel = static_cast<uint8_t>((static_cast<unsigned long>(reader.nextNumber()) & 0xFFFF) >> 8);
    m_color = AColor(rgb[0], rgb[1], rgb[2]);
    UpdateOutputColor();
    return 1;
}

int AColorItem::setContent(const char* text)
{
    return setBaseContent(text);
}

int AColorItem::getLocalContent(AString& out) const
{
    return getBaseContent(out);
}

// Passes both the colour and the item's channels to the colour manager, but writes the channels
// back only if apply is set. The base getColorValues supplies no buffer, hence the test of data.
// The value is freed on both paths.
int AColorItem::gamutCorrection(AColor& color, int apply)
{
    ACMSColorValue value;
    getColorValues(value);
    int result = AColorMgr::icmBatchGamutCorrection(this, color, value, 0);
    if (apply && value.data)
        setColorValues(value);
    value.freeData();
    return result;
}

// Compares only the class names here. The kinds add their channels to the test, while name, texts
// and base colour play no part, which makes this a looser test than equal.
int AColorItem::isSimilar(const AColorItem& other) const
{
    return getClassName() == other.getClassName() ? 1 : 0;
}

// Only the answer for the default output, a null profile, is cached. A named profile is asked of
// the colour manager at each call and leaves the cache alone. The cache is filled from a const
// method, so even a reading call can change the item.
AColor AColorItem::getOutputColor(const AString* outputProfile) const
{
    if (outputProfile)
        return AColorMgr::icmGetOutputColor(this, outputProfile);
    if (!m_outputColor)
        m_outputColor = std::make_unique<AColor>(AColorMgr::icmGetOutputColor(this, nullptr));
    return *m_outputColor;
}

void AColorItem::setInputColor(const AColor& color, const AString* profile)
{
    AColorMgr::icmSetInputColor(this, color, profile);
}

// The base item has no channels to set or report. getColorValues returns 0 and leaves the value as
// it was; the kinds replace both.
void AColorItem::setColorValues(const ACMSColorValue&) {}

int AColorItem::getColorValues(ACMSColorValue&) const
{
    return 0;
}

// Leaves a readable value even on failure: three zeroed channels in format 4, the format
// ALABColorItem uses, together with the result 0. The caller therefore frees the value in both
// cases.
int AColorItem::getLabValues(ACMSColorValue& value) const
{
    if (AColorMgr::icmGetLabValues(this, value))
        return 1;
    // Frees whatever the failed call may have left, because newChannels would overwrite the
    // pointer.
    value.freeData();
    newChannels(value, 4, 3);
    return 0;
}

void AColorItem::setLabValues(const ACMSColorValue&) {}

// The dialog belongs to a tool looked up by name; without that tool the call does nothing. The
// result is null either way.
AReferItem* AColorItem::doPropertyDialogBox()
{
    AToolServices& tools = AToolServices::get();
    if (ATool* tool = tools.getToolByName("AColorDlgTool"))
        tools.onToolCommand(tool, nullptr, this);
    return nullptr;
}

// Mixes the base colour into 16 bits: (1, 2, 3) gives (1 * 16 + 2) * 16 + 3 = 291. Different
// colours can share a key, as (1, 0, 0) and (0, 16, 0) both give 256, so a match must be confirmed
// by a full comparison. White gives 69615, which the cast cuts to 4079.
uint16_t AColorItem::getHashKey() const
{
    return static_cast<uint16_t>((m_color.getRed() * 16u + m_color.getGreen()) * 16u + m_color.getBlue());
}

// Every kind's equal includes the base test, which compares the base colour value.
size_t AColorItem::getContentHash() const
{
    return std::hash<uint32_t>()(m_color.getColorRef());
}

// Compares what the kinds have in common, including the base colour and the raw rendering intent.
// The kinds call it after testing their channels, so it does not check the class itself.
int AColorItem::baseEqual(const AColorItem& other) const
{
    return AReferItem::equal(other) && m_color == other.m_color && m_vendor == other.m_vendor &&
                   m_type == other.m_type && m_part == other.m_part && m_notes == other.m_notes &&
                   m_inputProfile == other.m_inputProfile && m_renderingIntent == other.m_renderingIntent &&
                   m_colorManagementOn == other.m_colorManagementOn
               ? 1
               : 0;
}

int AColorItem::equal(const AReferItem& other) const
{
    const auto* color = dynamic_cast<const AColorItem*>(&other);
    return color ? baseEqual(*color) : 0;
}

void AColorItem::draw(ADevice* device, const ARect& rect, EDrawMode)
{
    fillSample(device, rect, getOutputColor(nullptr));
}

// An unnamed item is described by its output colour here, whereas the kinds describe themselves by
// their own channels.
AString AColorItem::getIDString() const
{
    if (!nameRef().IsEmpty())
        return nameRef();
    AColor out = getOutputColor(nullptr);
    AString text;
    text.Format(formatString(IDS_RGB_VALUES).c_str(), out.getRed(), out.getGreen(), out.getBlue());
    return text;
}

// Copies the shared-item part first and then needs the source to be a colour. If it is not, 0 is
// returned although the first part has been copied.
int AColorItem::deepCopy(const ARoot& src)
{
    if (!AReferItem::deepCopy(src))
        return 0;
    const auto* other = dynamic_cast<const AColorItem*>(&src);
    if (!other)
        return 0;
    m_vendor = other->m_vendor;
    m_type = other->m_type;
    m_part = other->m_part;
    m_notes = other->m_notes;
    m_inputProfile = other->m_inputProfile;
    m_renderingIntent = other->m_renderingIntent;
    m_colorManagementOn = other->m_colorManagementOn;
    m_color = other->m_color;
    UpdateOutputColor();
    return 1;
}

// Reads from the block that is open at the moment. The current colour block and the oldest RGB
// form keep these texts under the same tags, so both loaders use it.
void AColorItem::readInfoTags(AArchive& ar)
{
    ar.Tag(3) >> m_vendor;
    ar.Tag(4) >> m_type;
    ar.Tag(5) >> m_part;
    ar.Tag(1) >> m_notes;
}

// TagStart and TagEnd enclose a block with its own tag numbers. That is why a derived class can
// use tag 0 or 1 again without meeting the tags written here.
int AColorItem::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    int ok = AReferItem::vextoSerialize(ar.Tag(0));
    if (ar.IsStoring()) {
        ar.Tag(2) << m_color.getColorRef();
        ar.Tag(3) << m_vendor;
        ar.Tag(4) << m_type;
        ar.Tag(5) << m_part;
        ar.Tag(1) << m_notes;
        ar.Tag(9) << m_inputProfile;
        ar.Tag(7) << m_renderingIntent;
        ar.Tag(8) << m_colorManagementOn;
    } else {
        uint32_t ref = m_color.getColorRef();
        ar.Tag(2) >> ref;
        m_color.setColorRef(ref);
        readInfoTags(ar);
        // Tags 9, 7 and 8 are optional when loading: where one is absent, the item keeps the
        // setting it has.
        if (ar.GetTag(9)) {
            AString profile;
            ar.Tag(9) >> profile;
            setInputProfile(profile);
        }
        if (ar.GetTag(7)) {
            int32_t intent = m_renderingIntent;
            ar.Tag(7) >> intent;
            setRenderingIntent(intent);
        }
        if (ar.GetTag(8)) {
            int32_t on = m_colorManagementOn;
            ar.Tag(8) >> on;
            setColorManagementOn(on);
        }
        if (!m_inputProfile.IsEmpty())
            AColorMgr::doCheckNReplaceProfile(this, m_inputProfile);
        // Comes last, so that the next output colour is computed from the loaded colour, profile
        // and intent together.
        UpdateOutputColor();
    }
    ar.TagEnd();
    return ok;
}

// Returns null if no document is active; otherwise the shell adds the colour to the active
// document and supplies the item.
AColorItem* AColorItem::getDocColorItem(const AColor& color)
{
    AShellServices& shell = AShellServices::get();
    ADocument* doc = shell.getActiveDocument();
    if (!doc)
        return nullptr;
    return shell.addColor(doc, color, 0);
}

// ---------------------------------------------------------------- ARGBColorItem

ARGBColorItem::ARGBColorItem() = default;

ARGBColorItem::ARGBColorItem(const AString& name) : AColorItem(name) {}

ARGBColorItem::ARGBColorItem(const AColor& color)
    : m_red(color.getRed()), m_green(color.getGreen()), m_blue(color.getBlue())
{
}

ARGBColorItem::ARGBColorItem(const AString& name, const AColor& color)
    : AColorItem(name), m_red(color.getRed()), m_green(color.getGreen()), m_blue(color.getBlue())
{
}

void ARGBColorItem::getRGB(uint8_t& r, uint8_t& g, uint8_t& b) const
{
    r = m_red;
    g = m_green;
    b = m_blue;
}

void ARGBColorItem::setRGB(uint8_t r, uint8_t g, uint8_t b)
{
    m_red = r;
    m_green = g;
    m_blue = b;
    UpdateOutputColor();
}

// Built from the channels alone; neither this nor setColor touches the base colour.
AColor ARGBColorItem::getColor() const
{
    return AColor(m_red, m_green, m_blue);
}

void ARGBColorItem::setColor(const AColor& color)
{
    setRGB(color.getRed(), color.getGreen(), color.getBlue());
}

// Reads the channels, then leaves the name and base colour to setBaseContent, which also drops the
// cached output colour. "10,20,30,Sky,2560,5120,7680" gives channels 10, 20, 30, the name Sky and
// the base colour (10, 20, 30). A number above 255 keeps its low byte: 300 becomes 44.
int ARGBColorItem::setContent(const char* text)
{
    SegmentReader reader(text);
    m_red = static_cast<uint8_t>(reader.nextNumber());
    m_green = static_cast<uint8_t>(reader.nextNumber());
    m_blue = static_cast<uint8_t>(reader.nextNumber());
    return setBaseContent(reader.rest());
}

// Writes the order that setContent reads. The base text is built first, so a name it refuses makes
// the call fail before out is changed.
int ARGBColorItem::getLocalContent(AString& out) const
{
    AString base;
    if (!getBaseContent(base))
        return 0;
    out.Format("%u, %u, %u", unsigned(m_red), unsigned(m_green), unsigned(m_blue));
    out += ", ";
    out += base;
    return 1;
}

int ARGBColorItem::isSimilar(const AColorItem& other) const
{
    const auto* o = dynamic_cast<const ARGBColorItem*>(&other);
    return o && m_red == o->m_red && m_green == o->m_green && m_blue == o->m_blue &&
                   AColorItem::isSimilar(other)
               ? 1
               : 0;
}

void ARGBColorItem::setColorValues(const ACMSColorValue& value)
{
    if (!hasChannels(value, 3))
        return;
    setRGB(value.data[0], value.data[1], value.data[2]);
}

// Allocates the buffer, which the caller must free, and returns the number of channels.
int ARGBColorItem::getColorValues(ACMSColorValue& value) const
{
    uint8_t* p = newChannels(value, 1, 3);
    p[0] = m_red;
    p[1] = m_green;
    p[2] = m_blue;
    return 3;
}

size_t ARGBColorItem::getContentHash() const
{
    // Packs the channels into the low 24 bits: (1, 2, 3) becomes 0x030201. Shifted up by 32, they
    // leave the low half for a constant that differs from the CMYK one, so the same bits in two
    // kinds are not hashed alike. The base hash is mixed in because equal also compares the base
    // colour.
    const uint64_t channels = uint64_t(m_red) | uint64_t(m_green) << 8 | uint64_t(m_blue) << 16;
    return AColorItem::getContentHash() ^ std::hash<uint64_t>()(channels << 32 | 0x52474200u);
}

int ARGBColorItem::equal(const AReferItem& other) const
{
    const auto* o = dynamic_cast<const ARGBColorItem*>(&other);
    return o && m_red == o->m_red && m_green == o->m_green && m_blue == o->m_blue && baseEqual(*o) ? 1 : 0;
}

AString ARGBColorItem::getIDString() const
{
    if (getItemName()[0])
        return AString(getItemName());
    AString text;
    text.Format(formatString(IDS_RGB_VALUES).c_str(), int(m_red), int(m_green), int(m_blue));
    return text;
}

int ARGBColorItem::deepCopy(const ARoot& src)
{
    if (!AColorItem::deepCopy(src))
        return 0;
    // A source of another colour kind still counts as success: the base part has been copied and
    // the channels stay as they were.
    if (const auto* o = dynamic_cast<const ARGBColorItem*>(&src))
        setRGB(o->m_red, o->m_green, o->m_blue);
    return 1;
}

// Writes one form and loads three, told apart by their tags: tag 10 marks the current form, and
// without it the absence of tag 5 marks the older one. The order of these tests matters, as the
// last branch takes whatever remains. The result reports the base part only; missing channels keep
// their values and are no failure.
int ARGBColorItem::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    int ok = 1;
    if (ar.IsStoring()) {
        ok = AColorItem::vextoSerialize(ar.Tag(10));
        ar.Tag(11) << m_red << m_green << m_blue;
    } else if (ar.GetTag(10)) {
        ok = AColorItem::vextoSerialize(ar.Tag(10));
        if (ar.GetTag(11)) {
            ar.Tag(11);
            uint8_t* channels[] = {&m_red, &m_green, &m_blue};
            readBytesWhileData(ar, channels, 3);
        }
    } else if (!ar.GetTag(5)) {
        // Older form: tag 0 holds the colour block and the channels come from its value.
        ok = AColorItem::vextoSerialize(ar.Tag(0));
        // Asks for the base colour explicitly, because getColor() would return the very channels
        // that are to be replaced.
        AColor base = baseColor();
        m_red = base.getRed();
        m_green = base.getGreen();
        m_blue = base.getBlue();
    } else {
        // Oldest form: tag 0 the shared-item block, tag 2 a block of three 16-bit channels whose
        // high bytes are the channels, the texts in tags 3, 4, 5 and 1.
        ok = AReferItem::vextoSerialize(ar.Tag(0));
        if (ar.GetTag(2)) {
            // The channels sit in a nested block, so tag 0 inside it is not the tag 0 read above.
            ar.Tag(2).TagStart();
            if (ar.GetTag(0)) {
                ar.Tag(0);
                // Starts from the present channels so that words missing from the archive change
                // nothing: 200 is held as 51200 and shifted back to 200.
                uint16_t words[3] = {uint16_t(m_red << 8), uint16_t(m_green << 8), uint16_t(m_blue << 8)};
                for (uint16_t& w : words)
                    if (ar.remaining() >= 2)
                        ar >> w;
                m_red = static_cast<uint8_t>(words[0] >> 8);
                m_green = static_cast<uint8_t>(words[1] >> 8);
                m_blue = static_cast<uint8_t>(words[2] >> 8);
            }
            ar.TagEnd();
        }
        // This form is read without an intent or a colour-management switch, so both get fixed
        // values.
        setRenderingIntentRaw(-1);
        setColorManagementRaw(0);
        readInfoTags(ar);
    }
    ar.TagEnd();
    // The base loader dropped the cache before the channels were read, so it is dropped again for
    // all three forms.
    if (ar.IsLoading())
        UpdateOutputColor();
    return ok;
}

// ---------------------------------------------------------------- ACMYKColorItem

ACMYKColorItem::ACMYKColorItem() = default;

ACMYKColorItem::ACMYKColorItem(const AString& name) : AColorItem(name) {}

void ACMYKColorItem::getCMYK(uint8_t& c, uint8_t& m, uint8_t& y, uint8_t& k) const
{
    c = m_cyan;
    m = m_magenta;
    y = m_yellow;
    k = m_black;
}

void ACMYKColorItem::setCMYK(uint8_t c, uint8_t m, uint8_t y, uint8_t k)
{
    m_cyan = c;
    m_magenta = m;
    m_yellow = y;
    m_black = k;
    UpdateOutputColor();
}

int ACMYKColorItem::CMYK2RGB(uint8_t c, uint8_t m, uint8_t y, uint8_t k, uint8_t* r, uint8_t* g, uint8_t* b)
{
    return AColorMgr::icmBatchCMYK2RGB(c, m, y, k, r, g, b, 1);
}

int ACMYKColorItem::CMYK2RGB(const CMYK& in, uint8_t* r, uint8_t* g, uint8_t* b)
{
    return CMYK2RGB(in.c, in.m, in.y, in.k, r, g, b);
}

int ACMYKColorItem::RGB2CMYK(uint8_t r, uint8_t g, uint8_t b, uint8_t* c, uint8_t* m, uint8_t* y, uint8_t* k)
{
    return AColorMgr::icmBatchRGB2CMYK(r, g, b, c, m, y, k, 1);
}

int ACMYKColorItem::RGB2CMYK(uint8_t r, uint8_t g, uint8_t b, CMYK& out)
{
    return RGB2CMYK(r, g, b, &out.c, &out.m, &out.y, &out.k);
}

namespace
{

// Converts without reference to an item, so its profile and intent have no influence. Format 1 is
// the one ARGBColorItem uses, with red, green and blue in that order. If the conversion fails, the
// default colour is returned.
AColor plainToRGB(const ACMSColorValue& src)
{
    ACMSColorValue dst;
    dst.format = 1;
    AColor color;
    if (AColorMgr::icmDummyConvert(&src, &dst) && dst.data)
        color = AColor(dst.data[0], dst.data[1], dst.data[2]);
    dst.freeData();
    return color;
}

// The RGB colour converted into the format without profiles; the caller frees the value.
ACMSColorValue plainFromRGB(const AColor& color, uint16_t format)
{
    ACMSColorValue src;
    uint8_t* p = newChannels(src, 1, 3);
    p[0] = color.getRed();
    p[1] = color.getGreen();
    p[2] = color.getBlue();
    ACMSColorValue dst;
    dst.format = format;
    AColorMgr::icmDummyConvert(&src, &dst);
    // Only the source is released here; the result's buffer passes to the caller. The outcome of
    // the conversion is not reported, and setColorValues ignores a result without data.
    src.freeData();
    return dst;
}

} // namespace

AColor ACMYKColorItem::getColor() const
{
    ACMSColorValue value;
    getColorValues(value);
    AColor color = plainToRGB(value);
    value.freeData();
    return color;
}

// Format 2 is the one getColorValues uses for the four inks. If the conversion yields no data, the
// inks stay unchanged.
void ACMYKColorItem::setColor(const AColor& color)
{
    ACMSColorValue value = plainFromRGB(color, 2);
    setColorValues(value);
    value.freeData();
}

int ACMYKColorItem::setContent(const char* text)
{
    SegmentReader reader(text);
    m_cyan = static_cast<uint8_t>(reader.nextNumber());
    m_magenta = static_cast<uint8_t>(reader.nextNumber());
    m_yellow = static_cast<uint8_t>(reader.nextNumber());
    m_black = static_cast<uint8_t>(reader.nextNumber());
    return setBaseContent(reader.rest());
}

int ACMYKColorItem::getLocalContent(AString& out) const
{
    AString base;
    if (!getBaseContent(base))
        return 0;
    out.Format("%u, %u, %u, %u", unsigned(m_cyan), unsigned(m_magenta), unsigned(m_yellow),
               unsigned(m_black));
    out += ", ";
    out += base;
    return 1;
}

// Reports success without changing the colour or the inks, even if apply is set.
int ACMYKColorItem::gamutCorrection(AColor&, int)
{
    return 1;
}

int ACMYKColorItem::isSimilar(const AColorItem& other) const
{
    const auto* o = dynamic_cast<const ACMYKColorItem*>(&other);
    return o && m_cyan == o->m_cyan && m_magenta == o->m_magenta && m_yellow == o->m_yellow &&
                   m_black == o->m_black && AColorItem::isSimilar(other)
               ? 1
               : 0;
}

void ACMYKColorItem::setColorValues(const ACMSColorValue& value)
{
    if (!hasChannels(value, 4))
        return;
    setCMYK(value.data[0], value.data[1], value.data[2], value.data[3]);
}

int ACMYKColorItem::getColorValues(ACMSColorValue& value) const
{
    uint8_t* p = newChannels(value, 2, 4);
    p[0] = m_cyan;
    p[1] = m_magenta;
    p[2] = m_yellow;
    p[3] = m_black;
    return 4;
}

uint16_t ACMYKColorItem::getHashKey() const
{
    // Takes the low four bits of each ink, one hex digit apiece: 0x12, 0x34, 0x56, 0x78 give
    // 0x2468. Inks that differ only in their high digits share a key.
    return static_cast<uint16_t>((m_cyan & 15) * 4096 + (m_magenta & 15) * 256 + (m_yellow & 15) * 16 +
                                 (m_black & 15));
}

size_t ACMYKColorItem::getContentHash() const
{
    // The four inks fill 32 bits, and the shift below moves them exactly into the upper half,
    // clear of the constant. Widening each one first keeps the shift by 24 out of the sign bit of
    // an int.
    const uint64_t inks =
        uint64_t(m_cyan) | uint64_t(m_magenta) << 8 | uint64_t(m_yellow) << 16 | uint64_t(m_black) << 24;
    return AColorItem::getContentHash() ^ std::hash<uint64_t>()(inks << 32 | 0x434d594bu);
}

int ACMYKColorItem::equal(const AReferItem& other) const
{
    const auto* o = dynamic_cast<const ACMYKColorItem*>(&other);
    return o && m_cyan == o->m_cyan && m_magenta == o->m_magenta && m_yellow == o->m_yellow &&
                   m_black == o->m_black && baseEqual(*o)
               ? 1
               : 0;
}

AString ACMYKColorItem::getIDString() const
{
    if (getItemName()[0])
        return AString(getItemName());
    AString text;
    // Turns 0 to 255 into whole percentages, rounded down: 255 gives 100, 128 gives 50 and 254
    // gives 99.
    text.Format(formatString(IDS_CMYK_VALUES).c_str(), m_cyan * 100 / 255, m_magenta * 100 / 255,
                m_yellow * 100 / 255, m_black * 100 / 255);
    return text;
}

int ACMYKColorItem::deepCopy(const ARoot& src)
{
    if (!AColorItem::deepCopy(src))
        return 0;
    if (const auto* o = dynamic_cast<const ACMYKColorItem*>(&src))
        setCMYK(o->m_cyan, o->m_magenta, o->m_yellow, o->m_black);
    return 1;
}

// The inks are stored under tag 1 and the base block under tag 0, unlike the other kinds, which
// use 11 and 10. The numbers are part of the archive format and must stay.
int ACMYKColorItem::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    int ok = AColorItem::vextoSerialize(ar.Tag(0));
    if (ar.IsStoring()) {
        ar.Tag(1) << m_cyan << m_magenta << m_yellow << m_black;
    } else {
        if (ar.GetTag(1)) {
            ar.Tag(1);
            uint8_t* channels[] = {&m_cyan, &m_magenta, &m_yellow, &m_black};
            readBytesWhileData(ar, channels, 4);
        }
        UpdateOutputColor();
    }
    ar.TagEnd();
    return ok;
}

// ---------------------------------------------------------------- ALABColorItem

ALABColorItem::ALABColorItem() = default;

ALABColorItem::ALABColorItem(const AString& name) : AColorItem(name) {}

void ALABColorItem::getLAB(uint8_t& l, uint8_t& a, uint8_t& b) const
{
    l = m_l;
    a = m_a;
    b = m_b;
}

void ALABColorItem::setLAB(uint8_t l, uint8_t a, uint8_t b)
{
    m_l = l;
    m_a = a;
    m_b = b;
    UpdateOutputColor();
}

AColor ALABColorItem::getColor() const
{
    ACMSColorValue value;
    getColorValues(value);
    AColor color = plainToRGB(value);
    value.freeData();
    return color;
}

// Goes through format 4, the one getColorValues uses for this kind, so that the converted bytes
// arrive in the order L, A, B.
void ALABColorItem::setColor(const AColor& color)
{
    ACMSColorValue value = plainFromRGB(color, 4);
    setColorValues(value);
    value.freeData();
}

// The argument is ignored and the stored profile cleared, so a Lab colour set through this method
// carries no input profile.
void ALABColorItem::setInputProfile(const AString&)
{
    setInputProfileRaw(AString());
}

int ALABColorItem::setContent(const char* text)
{
    SegmentReader reader(text);
    m_l = static_cast<uint8_t>(reader.nextNumber());
    m_a = static_cast<uint8_t>(reader.nextNumber());
    m_b = static_cast<uint8_t>(reader.nextNumber());
    return setBaseContent(reader.rest());
}

int ALABColorItem::getLocalContent(AString& out) const
{
    AString base;
    if (!getBaseContent(base))
        return 0;
    out.Format("%u, %u, %u", unsigned(m_l), unsigned(m_a), unsigned(m_b));
    out += ", ";
    out += base;
    return 1;
}

int ALABColorItem::isSimilar(const AColorItem& other) const
{
    const auto* o = dynamic_cast<const ALABColorItem*>(&other);
    return o && m_l == o->m_l && m_a == o->m_a && m_b == o->m_b && AColorItem::isSimilar(other) ? 1 : 0;
}

void ALABColorItem::setColorValues(const ACMSColorValue& value)
{
    if (!hasChannels(value, 3))
        return;
    setLAB(value.data[0], value.data[1], value.data[2]);
}

int ALABColorItem::getColorValues(ACMSColorValue& value) const
{
    uint8_t* p = newChannels(value, 4, 3);
    p[0] = m_l;
    p[1] = m_a;
    p[2] = m_b;
    return 3;
}

int ALABColorItem::equal(const AReferItem& other) const
{
    const auto* o = dynamic_cast<const ALABColorItem*>(&other);
    return o && m_l == o->m_l && m_a == o->m_a && m_b == o->m_b && baseEqual(*o) ? 1 : 0;
}

AString ALABColorItem::getIDString() const
{
    if (getItemName()[0])
        return AString(getItemName());
    AString text;
    // Shows the stored bytes as they are, 0 to 255, without scaling them to another range.
    text.Format(formatString(IDS_LAB_VALUES).c_str(), int(m_l), int(m_a), int(m_b));
    return text;
}

int ALABColorItem::deepCopy(const ARoot& src)
{
    if (!AColorItem::deepCopy(src))
        return 0;
    if (const auto* o = dynamic_cast<const ALABColorItem*>(&src))
        setLAB(o->m_l, o->m_a, o->m_b);
    return 1;
}

int ALABColorItem::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    int ok = AColorItem::vextoSerialize(ar.Tag(10));
    if (ar.IsStoring()) {
        ar.Tag(11) << m_l << m_a << m_b;
    } else {
        // Without tag 11 the channels keep their values; the cached output colour is dropped in
        // either case.
        if (ar.GetTag(11)) {
            ar.Tag(11);
            uint8_t* channels[] = {&m_l, &m_a, &m_b};
            readBytesWhileData(ar, channels, 3);
        }
        UpdateOutputColor();
    }
    ar.TagEnd();
    return ok;
}

// ---------------------------------------------------------------- AXYZColorItem

AXYZColorItem::AXYZColorItem() = default;

AXYZColorItem::AXYZColorItem(const AString& name) : AColorItem(name) {}

void AXYZColorItem::getXYZ(uint16_t& x, uint16_t& y, uint16_t& z) const
{
    x = m_x;
    y = m_y;
    z = m_z;
}

void AXYZColorItem::setXYZ(uint16_t x, uint16_t y, uint16_t z)
{
    m_x = x;
    m_y = y;
    m_z = z;
    UpdateOutputColor();
}

AColor AXYZColorItem::getColor() const
{
    ACMSColorValue value;
    getColorValues(value);
    AColor color = plainToRGB(value);
    value.freeData();
    return color;
}

void AXYZColorItem::setColor(const AColor& color)
{
    // Format 43 holds each channel in two bytes, as getColorValues lays them out and
    // setColorValues reads them.
    ACMSColorValue value = plainFromRGB(color, 43);
    setColorValues(value);
    value.freeData();
}

void AXYZColorItem::setInputProfile(const AString&)
{
    setInputProfileRaw(AString());
}

int AXYZColorItem::setContent(const char* text)
{
    SegmentReader reader(text);
    // The channels are 16 bits wide, so a larger number keeps its low 16 bits: 70000 becomes 4464.
    m_x = static_cast<uint16_t>(reader.nextNumber());
    m_y = static_cast<uint16_t>(reader.nextNumber());
    m_z = static_cast<uint16_t>(reader.nextNumber());
    return setBaseContent(reader.rest());
}

int AXYZColorItem::getLocalContent(AString& out) const
{
    AString base;
    if (!getBaseContent(base))
        return 0;
    out.Format("%u, %u, %u", unsigned(m_x), unsigned(m_y), unsigned(m_z));
    out += ", ";
    out += base;
    return 1;
}

int AXYZColorItem::isSimilar(const AColorItem& other) const
{
    const auto* o = dynamic_cast<const AXYZColorItem*>(&other);
    return o && m_x == o->m_x && m_y == o->m_y && m_z == o->m_z && AColorItem::isSimilar(other) ? 1 : 0;
}

void AXYZColorItem::setColorValues(const ACMSColorValue& value)
{
    if (!hasChannels(value, 6))
        return;
    const uint8_t* p = value.data;
    // Each channel is stored low byte first: 0x34, 0x12 gives 0x1234. Building the words with
    // shifts makes the result independent of the machine's byte order.
    setXYZ(uint16_t(p[0] | (p[1] << 8)), uint16_t(p[2] | (p[3] << 8)), uint16_t(p[4] | (p[5] << 8)));
}

// The buffer has six bytes, but the result counts channels and is therefore 3.
int AXYZColorItem::getColorValues(ACMSColorValue& value) const
{
    uint8_t* p = newChannels(value, 43, 6);
    const uint16_t v[3] = {m_x, m_y, m_z};
    for (int i = 0; i < 3; ++i) {
        p[2 * i] = static_cast<uint8_t>(v[i] & 0xFF);
        p[2 * i + 1] = static_cast<uint8_t>(v[i] >> 8);
    }
    return 3;
}

int AXYZColorItem::equal(const AReferItem& other) const
{
    const auto* o = dynamic_cast<const AXYZColorItem*>(&other);
    return o && m_x == o->m_x && m_y == o->m_y && m_z == o->m_z && baseEqual(*o) ? 1 : 0;
}

AString AXYZColorItem::getIDString() const
{
    if (getItemName()[0])
        return AString(getItemName());
    AString text;
    text.Format(formatString(IDS_XYZ_VALUES).c_str(), int(m_x), int(m_y), int(m_z));
    return text;
}

int AXYZColorItem::deepCopy(const ARoot& src)
{
    if (!AColorItem::deepCopy(src))
        return 0;
    if (const auto* o = dynamic_cast<const AXYZColorItem*>(&src))
        setXYZ(o->m_x, o->m_y, o->m_z);
    return 1;
}

int AXYZColorItem::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    int ok = AColorItem::vextoSerialize(ar.Tag(10));
    if (ar.IsStoring()) {
        ar.Tag(11) << m_x << m_y << m_z;
    } else {
        if (ar.GetTag(11)) {
            ar.Tag(11);
            uint16_t* channels[] = {&m_x, &m_y, &m_z};
            // Each channel needs two bytes, so a field of four bytes sets x and y and leaves z as
            // it was.
            for (uint16_t* c : channels)
                if (ar.remaining() >= 2)
                    ar >> *c;
        }
        UpdateOutputColor();
    }
    ar.TagEnd();
    return ok;
}

// Replaces the item held in slot and moves the reference count along with it; a null color just
// releases the old item. Once a held item has been replaced, owned is 0, so a caller that owns the
// new item must set the flag after the call.
void vxHoldColorItem(AColorItem*& slot, int32_t& owned, AColorItem* color)
{
    // Setting the same item again must not go through the release below, which could delete the
    // very item that is to be kept. The count and owned stay as they are.
    if (color == slot)
        return;
    if (slot) {
        slot->decrRefCount();
        if (owned) {
            // The old item goes before the new one is counted, so the new item must not depend on
            // the old one to stay alive.
            delete slot;
            owned = 0;
        }
    }
    slot = color;
    if (slot)
        slot->incrRefCount();
}
