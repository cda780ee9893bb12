#include "tavion/app/AApplication.h"

#include "tavion/app/AConfig.h"
#include "tavion/app/AImportFilter.h"
#include "tavion/app/APreferenceManager.h"
#include "tavion/model/APen.h"
#include "vxutil/AException.h"
#include "vxutil/AProgressReporter.h"
#include "win/WinRegistry.h"

namespace
{
AApplication* s_app = nullptr;
AToolEngineFactory s_toolEngineFactory;

HKEY openChain(HKEY root, const AString& keyName, const AString& profileName)
{
    HKEY software = nullptr;
    if (RegCreateKeyEx(root, "Software", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr,
                       &software, nullptr) != ERROR_SUCCESS)
        return nullptr;
    HKEY company = nullptr;
    LONG rc = RegCreateKeyEx(software, keyName.IsEmpty() ? "Tavion" : keyName.c_str(), 0, nullptr,
                             REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr, &company, nullptr);
    RegCloseKey(software);
    if (rc != ERROR_SUCCESS)
        return nullptr;
    HKEY app = nullptr;
    rc = RegCreateKeyEx(company, profileName.IsEmpty() ? "Tavion" : profileName.c_str(), 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr, &app, nullptr);
    RegCloseKey(company);
    return rc == ERROR_SUCCESS ? app : nullptr;
}
} // namespace

AApplication::AApplication()
{
    if (!s_app)
        s_app = this;
}

AApplication::~AApplication()
{
    cleanup();
    if (s_app == this)
        s_app = nullptr;
}

AApplication* AApplication::getApp()
{
    return s_app;
}

void AApplication::setToolEngineFactory(const AToolEngineFactory& factory)
{
    s_toolEngineFactory = factory;
}

APen* AApplication::makeSubstitutePen(const APen& like)
{
    for (const auto& held : m_substitutePens) {
        if (held->Width() == like.Width() && held->Style() == like.Style() &&
            held->CapStyle() == like.CapStyle() && held->JoinStyle() == like.JoinStyle() &&
            held->MiterLimit() == like.MiterLimit() && held->Color() == m_defaultOutlineColor) {
            m_substitutePen = held.get();
            return m_substitutePen;
        }
    }
    m_substitutePens.push_back(std::make_unique<APen>(m_defaultOutlineColor, like.Width(), like.Style(),
                                                      like.CapStyle(), like.JoinStyle(), like.MiterLimit()));
    m_substitutePen = m_substitutePens.back().get();
    return m_substitutePen;
}

HKEY AApplication::GetAppRegistryKey() const
{
    return openChain(HKEY_CURRENT_USER, m_registryKey, m_profileName);
}

HKEY AApplication::getMachineRegistryKey() const
{
    return openChain(HKEY_LOCAL_MACHINE, m_registryKey, m_profileName);
}

int AApplication::initialize()
{
    m_productName = AConfig::getAppName();
    if (!APreferenceManager::s_pSelf)
        APreferenceManager::initialize();
    m_config = std::make_unique<AConfig>();
    if (!m_config->onInitInstance())
        return 0;
    // A second start replaces the engine (the previous one is freed after the new one is made).
    AToolEngine* previous = m_toolEngine;
    const AToolEngineFactory previousFactory = m_toolEngineFactory;
    m_toolEngineFactory = s_toolEngineFactory;
    m_toolEngine = m_toolEngineFactory.create ? m_toolEngineFactory.create() : nullptr;
    if (previous)
        previousFactory.destroy(previous);
    if (m_toolEngine)
        m_toolEngineFactory.initialize(m_toolEngine);
    return 1;
}

void AApplication::cleanup()
{
    if (m_toolEngine) {
        m_toolEngineFactory.cleanup(m_toolEngine);
        AToolEngine* engine = m_toolEngine;
        m_toolEngine = nullptr;
        m_toolEngineFactory.destroy(engine);
    }
    AImportFilter::releaseFilterLists();
    m_substitutePen = nullptr;
    m_substitutePens.clear();
    m_config.reset();
    if (APreferenceManager::s_pSelf)
        APreferenceManager::cleanup();
}

void AApplication::startSerializeProgress(AString* prefix, int expectedObjects)
{
    m_serializeTotal = expectedObjects;
    m_serializeCount = 0;
    m_serializeState = 3;
    if (AProgressReporter* reporter = VXGetProgressReporter()) {
        if (prefix)
            reporter->setPrefix(*prefix);
        reporter->beginProgress();
    }
}

void AApplication::updateSerializeProgress(AObject*)
{
    if (m_serializeState != 3 || m_serializeTotal <= 5)
        return;
    ++m_serializeCount;
    AProgressReporter* reporter = VXGetProgressReporter();
    if (!reporter)
        return;
    const long long percent = static_cast<long long>(m_serializeCount) * 100 / m_serializeTotal;
    if (reporter->setProgress(static_cast<short>(percent > 100 ? 100 : percent)))
        throw AUserException();
}

void AApplication::endSerializeProgress()
{
    m_serializeState = 0;
    m_serializeTotal = 0;
    m_serializeCount = 0;
    if (AProgressReporter* reporter = VXGetProgressReporter())
        reporter->endProgress();
}
