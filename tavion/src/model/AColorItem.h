// Colour items: shared, named colour definitions that pens, fills and layers refer to.
// AColorItem carries what every colour has (descriptive texts, input profile, rendering intent,
// colour-management switch, a plain colour value and a cache of the output colour); the four
// kinds add their own channels. Conversions go through AColorMgr.
#pragma once

#include "tavion/model/AColorMgr.h"
#include "tavion/model/AReferItem.h"
#include "vxutil/AColor.h"

#include <cstdint>
#include <memory>

class AColorItem : public AReferItem
{
    VX_DECLARE_CLASSNAME(AColorItem)
  public:
    AColorItem();
    explicit AColorItem(const AString& name);
    ~AColorItem() override;

    unsigned getDisplayNameID() const override { return 2083; }

    // Value access.
    void getInfo(AString& vendor, AString& type, AString& part) const;
    void setInfo(const AString& vendor, const AString& type, const AString& part);
    const AString& getNotes() const { return m_notes; }
    void setNotes(const AString& notes) { m_notes = notes; }
    const AString& getInputProfile() const { return m_inputProfile; }
    // The stored intent when it is 0..4, else -1 (the document default).
    int getRenderingIntent() const;
    int isColorManagementOn() const { return m_colorManagementOn; }
    // The class name, ", ", then the local content; 0 when the local content cannot be made.
    int getContent(AString& out) const;
    // Drops the cached output colour. Returns 1.
    int UpdateOutputColor();

    virtual AColor getColor() const;
    virtual void setColor(const AColor& color);
    virtual unsigned getModeIcon() const { return 1012; }
    virtual void setInputProfile(const AString& profile);
    virtual void setRenderingIntent(int intent);
    virtual void setColorManagementOn(int on);
    virtual int getInputProfileCategory() const { return 0; }
    virtual int allowEditColorManagement() const { return 1; }
    // Reads the colour from its one-line text form; returns 1.
    virtual int setContent(const char* text);
    // The one-line text form without the class name; 0 when the name cannot be written in it.
    virtual int getLocalContent(AString& out) const;
    // Fits the colour into the output gamut; colour receives the corrected colour; with apply the
    // corrected channels are kept. Returns the colour manager's answer (1 inside the gamut).
    virtual int gamutCorrection(AColor& color, int apply);
    virtual int isSimilar(const AColorItem& other) const;
    // With a profile: the output colour for that profile (not cached). Without: the cached one.
    virtual AColor getOutputColor(const AString* outputProfile) const;
    virtual void setInputColor(const AColor& color, const AString* profile);
    virtual void setColorValues(const ACMSColorValue& value);
    // Fills value with the item's channels (newly allocated; the caller frees them); the channel
    // count, 0 when the item has none.
    virtual int getColorValues(ACMSColorValue& value) const;
    virtual int getLabValues(ACMSColorValue& value) const;
    virtual void setLabValues(const ACMSColorValue& value);

    AReferItem* doPropertyDialogBox() override;
    uint16_t getHashKey() const override;
    size_t getContentHash() const override;
    int equal(const AReferItem& other) const override;
    void draw(ADevice* device, const ARect& rect, EDrawMode mode) override;
    AString getIDString() const override;
    unsigned getDragTag() const override { return kColorDragTag; }

    int deepCopy(const ARoot& src) override;
    int vextoSerialize(AArchive& ar) override;

    // A colour item of the active document for the colour (an equal one already there is
    // reused); null without an active document.
    static AColorItem* getDocColorItem(const AColor& color);

  protected:
    // The base part of the text form: name, then the base colour's channels x 256.
    int getBaseContent(AString& out) const;
    // Reads the base part; returns 1.
    int setBaseContent(const char* text);
    // The plain colour value without the channel conversion of the kinds.
    AColor baseColor() const { return m_color; }
    void setBaseColor(const AColor& color) { m_color = color; }
    // The base comparison of equal (class name, value, texts, profile, intent, switch).
    int baseEqual(const AColorItem& other) const;
    void setInputProfileRaw(const AString& profile) { m_inputProfile = profile; }
    void setRenderingIntentRaw(int intent) { m_renderingIntent = intent; }
    void setColorManagementRaw(int on) { m_colorManagementOn = on; }
    // Reads the base texts of the oldest RGB form (tags 3, 4, 5, 1 of the open block).
    void readInfoTags(AArchive& ar);

  private:
    AString m_vendor;
    AString m_type;
    AString m_part;
    AString m_notes;
    AString m_inputProfile;
    int32_t m_renderingIntent = -1;
    int32_t m_colorManagementOn = 1;
    AColor m_color;
    mutable std::unique_ptr<AColor> m_outputColor;
};

class ARGBColorItem : public AColorItem
{
    VX_DECLARE_PERSISTENT(ARGBColorItem)
  public:
    ARGBColorItem();
    explicit ARGBColorItem(const AString& name);
    explicit ARGBColorItem(const AColor& color);
    ARGBColorItem(const AString& name, const AColor& color);

    void getRGB(uint8_t& r, uint8_t& g, uint8_t& b) const;
    void setRGB(uint8_t r, uint8_t g, uint8_t b);

    AColor getColor() const override;
    void setColor(const AColor& color) override;
    int getInputProfileCategory() const override { return 1; }
    int setContent(const char* text) override;
    int getLocalContent(AString& out) const override;
    int isSimilar(const AColorItem& other) const override;
    void setColorValues(const ACMSColorValue& value) override;
    int getColorValues(ACMSColorValue& value) const override;
    size_t getContentHash() const override;
    int equal(const AReferItem& other) const override;
    AString getIDString() const override;

    int deepCopy(const ARoot& src) override;
    int vextoSerialize(AArchive& ar) override;

  private:
    uint8_t m_red = 0, m_green = 0, m_blue = 0;
};

// Four inks, 0..255 each (255 = full ink).
struct CMYK {
    uint8_t c = 0, m = 0, y = 0, k = 0;
};

class ACMYKColorItem : public AColorItem
{
    VX_DECLARE_PERSISTENT(ACMYKColorItem)
  public:
    ACMYKColorItem();
    explicit ACMYKColorItem(const AString& name);

    unsigned getDisplayNameID() const override { return 2084; }

    void getCMYK(uint8_t& c, uint8_t& m, uint8_t& y, uint8_t& k) const;
    void getCMYK(CMYK& out) const { getCMYK(out.c, out.m, out.y, out.k); }
    void setCMYK(uint8_t c, uint8_t m, uint8_t y, uint8_t k);
    void setCMYK(const CMYK& in) { setCMYK(in.c, in.m, in.y, in.k); }

    static int CMYK2RGB(uint8_t c, uint8_t m, uint8_t y, uint8_t k, uint8_t* r, uint8_t* g, uint8_t* b);
    static int CMYK2RGB(const CMYK& in, uint8_t* r, uint8_t* g, uint8_t* b);
    static int RGB2CMYK(uint8_t r, uint8_t g, uint8_t b, uint8_t* c, uint8_t* m, uint8_t* y, uint8_t* k);
    static int RGB2CMYK(uint8_t r, uint8_t g, uint8_t b, CMYK& out);

    AColor getColor() const override;
    void setColor(const AColor& color) override;
    unsigned getModeIcon() const override { return 1013; }
    int getInputProfileCategory() const override { return 2; }
    int setContent(const char* text) override;
    int getLocalContent(AString& out) const override;
    int gamutCorrection(AColor& color, int apply) override;
    int isSimilar(const AColorItem& other) const override;
    void setColorValues(const ACMSColorValue& value) override;
    int getColorValues(ACMSColorValue& value) const override;
    uint16_t getHashKey() const override;
    size_t getContentHash() const override;
    int equal(const AReferItem& other) const override;
    AString getIDString() const override;

    int deepCopy(const ARoot& src) override;
    int vextoSerialize(AArchive& ar) override;

  private:
    uint8_t m_cyan = 0, m_magenta = 0, m_yellow = 0, m_black = 0;
};

class ALABColorItem : public AColorItem
{
    VX_DECLARE_PERSISTENT(ALABColorItem)
  public:
    ALABColorItem();
    explicit ALABColorItem(const AString& name);

    unsigned getDisplayNameID() const override { return 2092; }

    void getLAB(uint8_t& l, uint8_t& a, uint8_t& b) const;
    void setLAB(uint8_t l, uint8_t a, uint8_t b);

    AColor getColor() const override;
    void setColor(const AColor& color) override;
    unsigned getModeIcon() const override { return 1014; }
    void setInputProfile(const AString& profile) override;
    int allowEditColorManagement() const override { return 0; }
    int setContent(const char* text) override;
    int getLocalContent(AString& out) const override;
    int isSimilar(const AColorItem& other) const override;
    void setColorValues(const ACMSColorValue& value) override;
    int getColorValues(ACMSColorValue& value) const override;
    int equal(const AReferItem& other) const override;
    AString getIDString() const override;

    int deepCopy(const ARoot& src) override;
    int vextoSerialize(AArchive& ar) override;

  private:
    uint8_t m_l = 0, m_a = 0, m_b = 0;
};

class AXYZColorItem : public AColorItem
{
    VX_DECLARE_PERSISTENT(AXYZColorItem)
  public:
    AXYZColorItem();
    explicit AXYZColorItem(const AString& name);

    unsigned getDisplayNameID() const override { return 2093; }

    void getXYZ(uint16_t& x, uint16_t& y, uint16_t& z) const;
    void setXYZ(uint16_t x, uint16_t y, uint16_t z);

    AColor getColor() const override;
    void setColor(const AColor& color) override;
    void setInputProfile(const AString& profile) override;
    int allowEditColorManagement() const override { return 0; }
    int setContent(const char* text) override;
    int getLocalContent(AString& out) const override;
    int isSimilar(const AColorItem& other) const override;
    void setColorValues(const ACMSColorValue& value) override;
    int getColorValues(ACMSColorValue& value) const override;
    int equal(const AReferItem& other) const override;
    AString getIDString() const override;

    int deepCopy(const ARoot& src) override;
    int vextoSerialize(AArchive& ar) override;

  private:
    uint16_t m_x = 0, m_y = 0, m_z = 0;
};

// Points a holder's colour slot (a pen or fill item's colour) at another colour item: the old item
// loses the holder's use count and is deleted when the holder owned it privately (ownership ends
// with it); the new item gains a use count. Setting the slot to the item it holds does nothing.
void vxHoldColorItem(AColorItem*& slot, int32_t& owned, AColorItem* color);
