#pragma once

// A drop-down list: entries with a text and a 32-bit item datum each, and the selected entry
// (listIndex, -1 for none). Selecting an entry from code does not run the click handler; pick()
// is the user's choice and does. Keys typed into the box go through the key-press handler, which
// may discard them by setting the key to 0.

#include "ui/forms/AFormControl.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class AFormComboBox : public AFormControl
{
  public:
    using AFormControl::AFormControl;

    struct Entry {
        std::string text;
        int32_t itemData = 0;
    };

    void clear();
    void addItem(std::string text);
    int listCount() const { return static_cast<int>(m_entries.size()); }
    // Index of the entry added last, -1 when none.
    int newIndex() const { return m_newIndex; }
    // Throw AFormError(kInvalidIndex) for an index outside the list.
    const std::string& list(int index) const;
    int32_t itemData(int index) const;
    void setItemData(int index, int32_t data);

    int listIndex() const { return m_listIndex; }
    // -1 clears the selection; any other index outside the list throws AFormError(kInvalidIndex).
    void setListIndex(int index);
    // The text of the selected entry; empty when none is selected.
    std::string text() const;

    const std::vector<Entry>& entries() const { return m_entries; }
    // Replaces the entries (and clears the selection); used to reorder them.
    void setEntries(std::vector<Entry> entries);

    void onClick(std::function<void()> handler) { m_onClick = std::move(handler); }
    void onKeyPress(std::function<void(int&)> handler) { m_onKeyPress = std::move(handler); }
    // The user picks entry `index`: it is selected and the click handler runs.
    void pick(int index);
    // The user types `key`; returns the key as left by the handler (0 when discarded).
    int pressKey(int key);

  private:
    const Entry& at(int index) const;

    std::vector<Entry> m_entries;
    int m_listIndex = -1;
    int m_newIndex = -1;
    std::function<void()> m_onClick;
    std::function<void(int&)> m_onKeyPress;
};
