/*
 * Keeps a list's entries and its selected index consistent: at() checks the indexes callers give,
 * and setListIndex() goes through it, so text() can index without a check of its own.
 */
#include "ui/forms/AFormComboBox.h"

#include "ui/forms/AFormError.h"

void AFormComboBox::clear()
{
    m_entries.clear();
    m_listIndex = -1;
    m_newIndex = -1;
}

void AFormComboBox::addItem(std::string text)
{
    m_entries.push_back(Entry{std::move(text), 0});
    m_newIndex = listCount() - 1;
}

const AFormComboBox::Entry& AFormComboBox::at(int index) const
{
    if (index < 0 || index >= listCount())
        throw AFormError(AFormError::kInvalidIndex, "Invalid property array index");
    return m_entries[static_cast<std::size_t>(index)];
}

const std::string& AFormComboBox::list(int index) const
{
    return at(index).text;
}

int32_t AFormComboBox::itemData(int index) const
{
    return at(index).itemData;
}

void AFormComboBox::setItemData(int index, int32_t data)
{
    // Called for its range check alone; it returns a const entry, so the write goes to the vector
    // itself.
    at(index);
    m_entries[static_cast<std::size_t>(index)].itemData = data;
}

void AFormComboBox::setListIndex(int index)
{
    if (index != -1)
        at(index);
    m_listIndex = index;
}

std::string AFormComboBox::text() const
{
    return m_listIndex < 0 ? std::string() : m_entries[static_cast<std::size_t>(m_listIndex)].text;
}

void AFormComboBox::setEntries(std::vector<Entry> entries)
{
    m_entries = std::move(entries);
    // The old indexes may name other entries, or none, in the new list.
    m_listIndex = -1;
    m_newIndex = -1;
}

void AFormComboBox::pick(int index)
{
    // A bad index throws here, before the handler could run.
    setListIndex(index);
    if (enabled() && m_onClick)
        m_onClick();
}

int AFormComboBox::pressKey(int key)
{
    // The handler gets this local key by reference, so its change is what is returned.
    if (m_onKeyPress)
        m_onKeyPress(key);
    return key;
}
