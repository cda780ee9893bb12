// The colour-management settings: where the ICC profiles live (one "ICCProfile" folder beside the
// program with "RGB", "CMYK" and "Gray" sub-folders), which profiles serve RGB, CMYK and grey
// input colours, the monitor and the composite and separations printers, the rendering intents
// for vector colours and images, and five switches (colour management on, printer simulation on
// screen and its variants). It also builds the lists of installed profiles and intent names that
// the settings dialogs show.
//
// The application configuration owns one instance and is the only one to read it from and write
// it to the preferences (APreferenceManager::readPrefs / writePrefs, explicitly); every document
// keeps a plain copy. Constructing, copying or destroying an instance never touches the stored
// preferences.
#pragma once

#include "vxutil/AFilePath.h"
#include "vxutil/ARoot.h"
#include "vxutil/AString.h"
#include "vxutil/AStringArray.h"

#include <cstdint>

// 0 Perceptual, 1 Relative Colorimetric, 2 Saturation, 3 Absolute Colorimetric, 4 Spot Color;
// -1 on a colour item means the document's setting.
enum ERenderingIntent : int32_t {
    eRIDefault = -1,
    eRIPerceptual = 0,
    eRIRelativeColorimetric = 1,
    eRISaturation = 2,
    eRIAbsoluteColorimetric = 3,
    eRISpotColor = 4,
};

class ACMSManager : public ARoot
{
    VX_DECLARE_PERSISTENT(ACMSManager)
  public:
    enum EProfileListType {
        eAllLists = 0,
        eMonitorProfiles = 1,
        eProfileFolders = 2,
        ePrinterProfiles = 3,
        eRGBProfiles = 4,
        eCMYKProfiles = 5,
        eGrayscaleProfiles = 6,
    };

    // The defaults: the profile tree below the program folder, the default profile names,
    // intents 4 (vector) and 0 (image), every switch off.
    ACMSManager();
    ACMSManager(const ACMSManager&) = default;
    ACMSManager& operator=(const ACMSManager&) = default;
    ~ACMSManager() override;

    // A count that moves on with every change of any instance's settings, and with every instance
    // made, copied over or read. A colour converted for the screen and kept keeps the count it was
    // converted under, and is converted again once the count has moved on.
    static uint64_t changeCount();

    AString getMonitorProfile() const { return m_monitorProfile; }
    AString getCompositePrinterProfile() const { return m_compositePrinterProfile; }
    AString getSeparationsPrinterProfile() const { return m_separationsPrinterProfile; }
    AString getRGBProfile() const { return m_rgbProfile; }
    AString getCMYKProfile() const { return m_cmykProfile; }
    AString getGrayscaleProfile() const { return m_grayscaleProfile; }
    AFilePath getDefaultColorProfileFolder() const { return m_defaultColorProfileFolder; }
    AFilePath getMonitorProfileFolder() const { return m_monitorProfileFolder; }
    AFilePath getPrinterProfileFolder() const { return m_printerProfileFolder; }
    AFilePath getRGBProfileFolder() const { return m_rgbProfileFolder; }
    AFilePath getCMYKProfileFolder() const { return m_cmykProfileFolder; }
    AFilePath getGrayscaleProfileFolder() const { return m_grayscaleProfileFolder; }
    int32_t getColorManagementOnOff() const { return m_colorManagementOnOff; }
    int32_t getDisplaySimulatedPrinterColor() const { return m_displaySimulatedPrinterColor; }
    int32_t getSimulateWhichPrinter() const { return m_simulateWhichPrinter; }
    int32_t getCompositeSimulatesSeparations() const { return m_compositeSimulatesSeparations; }
    int32_t getSimulationPreservesWhitePoint() const { return m_simulationPreservesWhitePoint; }
    ERenderingIntent getRenderingIntentVector() const { return m_renderingIntentVector; }
    ERenderingIntent getRenderingIntentImage() const { return m_renderingIntentImage; }

    void setMonitorProfile(const AString& name)
    {
        m_monitorProfile = name;
        changed();
    }
    void setCompositePrinterProfile(const AString& name)
    {
        m_compositePrinterProfile = name;
        changed();
    }
    void setSeparationsPrinterProfile(const AString& name)
    {
        m_separationsPrinterProfile = name;
        changed();
    }
    void setRGBProfile(const AString& name)
    {
        m_rgbProfile = name;
        changed();
    }
    void setCMYKProfile(const AString& name)
    {
        m_cmykProfile = name;
        changed();
    }
    void setGrayscaleProfile(const AString& name)
    {
        m_grayscaleProfile = name;
        changed();
    }
    void setMonitorProfileFolder(const AFilePath& folder)
    {
        m_monitorProfileFolder = folder;
        changed();
    }
    void setPrinterProfileFolder(const AFilePath& folder)
    {
        m_printerProfileFolder = folder;
        changed();
    }
    // The switches and intents are set through a pointer to the value (null is ignored).
    void setColorManagementOnOff(const int32_t* on) { set(m_colorManagementOnOff, on); }
    void setDisplaySimulatedPrinterColor(const int32_t* on) { set(m_displaySimulatedPrinterColor, on); }
    void setSimulateWhichPrinter(const int32_t* which) { set(m_simulateWhichPrinter, which); }
    void setCompositeSimulatesSeparations(const int32_t* on) { set(m_compositeSimulatesSeparations, on); }
    void setSimulationPreservesWhitePoint(const int32_t* on) { set(m_simulationPreservesWhitePoint, on); }
    void setRenderingIntentVector(const ERenderingIntent* intent) { set(m_renderingIntentVector, intent); }
    void setRenderingIntentImage(const ERenderingIntent* intent) { set(m_renderingIntentImage, intent); }

    // Rebuilds the named list (eAllLists: every list), then both intent lists.
    void UpdateACMSInformation(EProfileListType type);

    // The lists built by UpdateACMSInformation; a name list and its description list hold their
    // entries at the same index.
    const AStringArray& getMonitorProfileList() const { return m_lists[0]; }
    const AStringArray& getMonitorProfileDescriptions() const { return m_lists[1]; }
    const AStringArray& getProfileFolderList() const { return m_lists[2]; }
    const AStringArray& getPrinterProfileList() const { return m_lists[3]; }
    const AStringArray& getPrinterProfileDescriptions() const { return m_lists[4]; }
    const AStringArray& getRGBProfileList() const { return m_lists[5]; }
    const AStringArray& getRGBProfileDescriptions() const { return m_lists[6]; }
    const AStringArray& getCMYKProfileList() const { return m_lists[7]; }
    const AStringArray& getCMYKProfileDescriptions() const { return m_lists[8]; }
    const AStringArray& getGrayscaleProfileList() const { return m_lists[9]; }
    const AStringArray& getGrayscaleProfileDescriptions() const { return m_lists[10]; }
    const AStringArray& getVectorIntentList() const { return m_lists[11]; }
    const AStringArray& getImageIntentList() const { return m_lists[12]; }

    int deepCopy(const ARoot& src) override;
    // The settings block. Tags 2 monitor profile, 3 printer folder, 4 composite printer profile,
    // 6 colour management, 7 printer simulation, 10 white point preserved, 11 RGB, 12 CMYK and
    // 13 grey profiles, 14 vector and 15 image intent; and, so that no setting is lost on a
    // restart, 16 separations printer profile, 17 simulated printer, 18 composite simulates
    // separations, and the folders that differ from their defaults: 19 the profile folder,
    // 20 monitor, 21 RGB, 22 CMYK, 23 grey. Absent tags keep the current values.
    int vextoSerialize(AArchive& ar) override;

  private:
    template <class T, class V> static void set(T& field, const V* value)
    {
        if (value) {
            field = static_cast<T>(*value);
            changed();
        }
    }
    static void changed();
    // Moves the change count on when an instance is made or copied over.
    struct ChangeMark {
        ChangeMark() { changed(); }
        ChangeMark(const ChangeMark&) { changed(); }
        ChangeMark& operator=(const ChangeMark&)
        {
            changed();
            return *this;
        }
    };
    // Fills names and descriptions with the files of folder accepted as profiles of the type.
    static void listProfiles(const AFilePath& folder, int profileType, AStringArray& names,
                             AStringArray& descriptions);
    void listFolders();

    AFilePath m_defaultColorProfileFolder;
    AFilePath m_monitorProfileFolder;
    AString m_monitorProfile;
    AFilePath m_printerProfileFolder;
    AString m_compositePrinterProfile;
    AString m_separationsPrinterProfile;
    int32_t m_colorManagementOnOff = 0;
    int32_t m_displaySimulatedPrinterColor = 0;
    int32_t m_simulateWhichPrinter = 0;
    int32_t m_compositeSimulatesSeparations = 0;
    int32_t m_simulationPreservesWhitePoint = 0;
    AFilePath m_rgbProfileFolder;
    AString m_rgbProfile;
    AFilePath m_cmykProfileFolder;
    AString m_cmykProfile;
    AFilePath m_grayscaleProfileFolder;
    AString m_grayscaleProfile;
    ERenderingIntent m_renderingIntentVector = eRISpotColor;
    ERenderingIntent m_renderingIntentImage = eRIPerceptual;
    AStringArray m_lists[13];
    ChangeMark m_changeMark;
};
