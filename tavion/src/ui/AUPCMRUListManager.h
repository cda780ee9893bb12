// The recent command profiles: up to four file names, most recent first, and which one is current.
// Names keep the case in which they were given and compare without regard to case. The list is
// read from the preferences when made and written back when destroyed (restore and store).
#pragma once

#include "vxutil/ARoot.h"
#include "vxutil/AStringArray.h"

class AUPCMRUListManager : public ARoot
{
    VX_DECLARE_CLASSNAME(AUPCMRUListManager)

  public:
    static constexpr int maxNames = 4;

    // Four empty entries; reads the stored list when persistent is non-zero.
    explicit AUPCMRUListManager(int persistent = 0);
    // Writes the list back when it is persistent.
    ~AUPCMRUListManager() override;
    AUPCMRUListManager(const AUPCMRUListManager&) = delete;
    AUPCMRUListManager& operator=(const AUPCMRUListManager&) = delete;

    // Makes the name current: an entry already in the list becomes current in its place; a new
    // one goes in front (the oldest of four is dropped).
    void addName(const AString& name);
    // The name at the current index, which becomes the current name; empty for none.
    const AString& getCurrentProfile();
    const AString& getCurrentName() const { return m_currentName; }
    int getCurrentIndex() const { return m_currentIndex; }
    // The entry at index (empty outside the list).
    AString getName(int index) const;
    int getCount() const { return m_names.GetSize(); }

    // Tag 0 the root, 1 the current index, 2 the names. Read: padded to four entries (at most
    // four kept), an index outside them becomes 0.
    int vextoSerialize(AArchive& ar) override;

  private:
    void normalise();

    AStringArray m_names;
    AString m_currentName;
    int m_currentIndex = 0;
    int m_persistent = 0;
};
