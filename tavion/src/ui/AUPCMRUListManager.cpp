/*
 * Keeps a fixed array of four profile names and an index into it, loaded from the preferences on
 * construction and saved on destruction when persistent. Additions and loads both end with four
 * slots and an index inside them, the state the lookups count on.
 */
#include "tavion/ui/AUPCMRUListManager.h"

#include "tavion/app/APreferenceManager.h"
#include "vxutil/AArchive.h"

VX_IMPLEMENT_CLASSNAME(AUPCMRUListManager)

AUPCMRUListManager::AUPCMRUListManager(int persistent) : m_persistent(persistent)
{
    m_names.SetSize(maxNames);
    if (m_persistent)
        APreferenceManager::readPrefs(this);
    normalise();
}

AUPCMRUListManager::~AUPCMRUListManager()
{
    if (m_persistent)
        APreferenceManager::writePrefs(this);
}

void AUPCMRUListManager::normalise()
{
    if (m_names.GetSize() != maxNames)
        m_names.SetSize(maxNames);
    if (m_currentIndex < 0 || m_currentIndex >= m_names.GetSize())
        m_currentIndex = 0;
}

void AUPCMRUListManager::addName(const AString& name)
{
    m_currentName = name;
    for (int i = 0; i < m_names.GetSize(); ++i) {
        if (!m_names[i].IsEmpty() && m_names[i].CompareNoCase(name) == 0) {
            m_currentIndex = i;
            return;
        }
    }
    // The list holds five entries for a moment; the cut drops the last, so A, B, C, D plus E
    // becomes E, A, B, C.
    m_names.InsertAt(0, name);
    m_names.SetSize(maxNames);
    m_currentIndex = 0;
}

const AString& AUPCMRUListManager::getCurrentProfile()
{
    normalise();
    m_currentName = m_names[m_currentIndex];
    return m_currentName;
}

AString AUPCMRUListManager::getName(int index) const
{
    return index >= 0 && index < m_names.GetSize() ? m_names[index] : AString();
}

int AUPCMRUListManager::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    int ok = ARoot::vextoSerialize(ar.Tag(0));
    if (ar.IsStoring()) {
        ar.Tag(1) << static_cast<uint32_t>(m_currentIndex);
        m_names.Serialize(ar.Tag(2));
    } else {
        if (ar.GetTag(1)) {
            uint32_t index = 0;
            ar.Tag(1) >> index;
            // Checked while still unsigned: a stored 0xFFFFFFFF gives 0 instead of turning
            // negative.
            m_currentIndex = index < static_cast<uint32_t>(maxNames) ? static_cast<int>(index) : 0;
        }
        if (ar.GetTag(2)) {
            AStringArray names;
            names.Serialize(ar.Tag(2));
            m_names = names;
        }
        // Tested before normalise pads the list: with two names and index 3 the result is 0,
        // whereas after padding 3 would pass and select an empty entry.
        if (m_currentIndex >= m_names.GetSize())
            m_currentIndex = 0;
        normalise();
    }
    ar.TagEnd();
    return ok;
}
