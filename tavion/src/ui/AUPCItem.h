// The items of a command profile. Every item reads itself from an AUPCParser (readObject, which
// throws CUPCFileException on malformed input); lists read their elements in a loop that reports
// a bad element (AfxMessageBox), drops it and goes on where the lexer stands.
#pragma once

#include "tavion/ui/AUPCParser.h"
#include "vxutil/ARoot.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

// The reserved words of the format, in the order of the table of words.
enum class AUPCWord : uint8_t {
    actFromTool,
    actMainApp,
    actSystem,
    actUser,
    idrMainFrame,
    idrAppType,
    idrOleSrvrIP,
    idrOleSrvrEmb,
    idrOleCntr,
    idrMac,
    separator,
    popup,
    menuItem,
    acfNoIcon,
    acfBigIcon,
    acfSmallIcon,
    acfFAlt,
    acfFControl,
    acfFNoInvert,
    acfFShift,
    acfFOption,
    acfFCommand,
    acfFVirtKey,
    show,
    hide,
    floating,
    docking,
    horz,
    vert,
    top,
    left,
    right,
    bottom,
};
// The text of a reserved word ("ACT_FROMTOOL", ...).
const char* AUPCWordText(AUPCWord word);

class AUPCItem : public ARoot
{
  public:
    // Empties the item (lists delete their elements).
    virtual void cleanUp() {}
    // Reads the item; non-zero on success. Malformed input throws CUPCFileException.
    virtual int readObject(AUPCParser& parser) = 0;
};

// Shows a reading error as the user sees it: the line, column, operation and reason.
void AUPCShowError(const CUPCFileException& error);
// The text of that box.
std::string AUPCErrorText(const CUPCFileException& error);

// One reserved word out of a list of allowed ones (at most 8). A word that reads is always one
// of the table's, so the item keeps its number in the table.
class AUPCReserved : public AUPCItem
{
  public:
    AUPCReserved() = default;
    AUPCReserved(std::initializer_list<AUPCWord> allowed) { setAllowed(allowed); }
    void setAllowed(std::initializer_list<AUPCWord> allowed);
    int readObject(AUPCParser& parser) override;

    // The word read; empty when none was read.
    const char* getWord() const { return m_word < 0 ? "" : AUPCWordText(static_cast<AUPCWord>(m_word)); }
    bool isEmpty() const { return m_word < 0; }
    bool is(AUPCWord word) const { return m_word == static_cast<int8_t>(word); }

  private:
    int8_t m_word = -1;
    uint8_t m_allowedCount = 0;
    AUPCWord m_allowed[8] = {};
};

class AUPCString : public AUPCItem
{
  public:
    int readObject(AUPCParser& parser) override
    {
        parser.readString(m_text);
        return 1;
    }
    const char* getString() const { return m_text; }

  private:
    char m_text[AUPCParser::maxStringLength + 1] = {};
};

class AUPCNumber : public AUPCItem
{
  public:
    int readObject(AUPCParser& parser) override
    {
        m_value = parser.readNumber();
        return 1;
    }
    uint32_t getValue() const { return m_value; }

  private:
    uint32_t m_value = 0;
};

// An owning list of items in file order.
class AUPCItemList : public AUPCItem
{
  public:
    void cleanUp() override { m_items.clear(); }
    int readObject(AUPCParser& parser) override;

    int getCount() const { return static_cast<int>(m_items.size()); }
    const AUPCItem* getAt(int index) const { return m_items[static_cast<std::size_t>(index)].get(); }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }
    void swap(AUPCItemList& other) { m_items.swap(other.m_items); }

  protected:
    // A new element for the symbol that comes next, or null when that symbol does not start an
    // element (which ends the list).
    virtual std::unique_ptr<AUPCItem> newElement(AUPCParser& parser, int symbol) = 0;

  private:
    std::vector<std::unique_ptr<AUPCItem>> m_items;
};

class AUPCCommandList : public AUPCItemList
{
  protected:
    std::unique_ptr<AUPCItem> newElement(AUPCParser& parser, int symbol) override;
};
class AUPCMenuList : public AUPCItemList
{
  protected:
    std::unique_ptr<AUPCItem> newElement(AUPCParser& parser, int symbol) override;
};
// Elements: the word SEPARATOR, a menu command item or a pop-up.
class AUPCMenuItemList : public AUPCItemList
{
  protected:
    std::unique_ptr<AUPCItem> newElement(AUPCParser& parser, int symbol) override;
};
class AUPCAccelTableList : public AUPCItemList
{
  protected:
    std::unique_ptr<AUPCItem> newElement(AUPCParser& parser, int symbol) override;
};
class AUPCAccelItemList : public AUPCItemList
{
  protected:
    std::unique_ptr<AUPCItem> newElement(AUPCParser& parser, int symbol) override;
};
class AUPCToolbarList : public AUPCItemList
{
  protected:
    std::unique_ptr<AUPCItem> newElement(AUPCParser& parser, int symbol) override;
};
// Elements: a command or tool name, the word SEPARATOR or a nested toolbar.
class AUPCButtonList : public AUPCItemList
{
  protected:
    std::unique_ptr<AUPCItem> newElement(AUPCParser& parser, int symbol) override;
};

// ( ACT_MAINAPP|ACT_FROMTOOL, "name", id [, ACT_USER|ACT_SYSTEM [, icon]] )
class AUPCCommand : public AUPCItem
{
  public:
    int readObject(AUPCParser& parser) override;
    bool isTool() const { return m_kind.is(AUPCWord::actFromTool); }
    bool isMainApp() const { return m_kind.is(AUPCWord::actMainApp); }
    const char* getName() const { return m_name.getString(); }
    uint32_t getID() const { return m_id.getValue(); }
    const AUPCReserved& getOrigin() const { return m_origin; }
    uint32_t getIconID() const { return m_icon.getValue(); }

  private:
    AUPCReserved m_kind{AUPCWord::actFromTool, AUPCWord::actMainApp};
    AUPCString m_name;
    AUPCNumber m_id;
    AUPCReserved m_origin{AUPCWord::actUser, AUPCWord::actSystem};
    AUPCNumber m_icon;
};

// ( "name", itemlist )
class AUPCMenu : public AUPCItem
{
  public:
    int readObject(AUPCParser& parser) override;
    void cleanUp() override { m_items.cleanUp(); }
    const char* getName() const { return m_name.getString(); }
    const AUPCMenuItemList& getItems() const { return m_items; }

  private:
    AUPCString m_name;
    AUPCMenuItemList m_items;
};

// ( MENUITEM, "command", "caption" [, ACF_NOICON|ACF_BIGICON|ACF_SMALLICON] )
class AUPCMenuCommandItem : public AUPCItem
{
  public:
    int readObject(AUPCParser& parser) override;
    const char* getCommandName() const { return m_command.getString(); }
    const char* getCaption() const { return m_caption.getString(); }
    const AUPCReserved& getIconFlag() const { return m_icon; }

  private:
    AUPCReserved m_type{AUPCWord::menuItem};
    AUPCString m_command;
    AUPCString m_caption;
    AUPCReserved m_icon{AUPCWord::acfNoIcon, AUPCWord::acfBigIcon, AUPCWord::acfSmallIcon};
};

// ( POPUP, "caption", [ACT_USER|ACT_SYSTEM,] itemlist )
class AUPCMenuPopupItem : public AUPCItem
{
  public:
    int readObject(AUPCParser& parser) override;
    void cleanUp() override { m_items.cleanUp(); }
    const char* getCaption() const { return m_caption.getString(); }
    const AUPCReserved& getOrigin() const { return m_origin; }
    const AUPCMenuItemList& getItems() const { return m_items; }

  private:
    AUPCReserved m_type{AUPCWord::popup};
    AUPCString m_caption;
    AUPCReserved m_origin{AUPCWord::actUser, AUPCWord::actSystem};
    AUPCMenuItemList m_items;
};

// ( "command", "key" {, flag} ) with at most five flags.
class AUPCAccel : public AUPCItem
{
  public:
    static constexpr int maxFlags = 5;
    int readObject(AUPCParser& parser) override;
    const char* getCommandName() const { return m_command.getString(); }
    const char* getKeyText() const { return m_key.getString(); }
    int getFlagCount() const { return m_flagCount; }
    const AUPCReserved& getFlag(int index) const { return m_flags[index]; }
    bool hasFlag(AUPCWord word) const;
    // The display text of the shortcut, set when the table is built.
    const AString& getHotKeyString() const { return m_hotKey; }
    void setHotKeyString(const AString& text) const { m_hotKey = text; }

  private:
    AUPCString m_command;
    AUPCString m_key;
    AUPCReserved m_flags[7];
    int m_flagCount = 0;
    mutable AString m_hotKey;
};

// ( IDR_..., accellist )
class AUPCAccelTable : public AUPCItem
{
  public:
    int readObject(AUPCParser& parser) override;
    void cleanUp() override { m_accels.cleanUp(); }
    const char* getName() const { return m_name.getWord(); }
    const AUPCAccelItemList& getAccels() const { return m_accels; }

  private:
    AUPCReserved m_name{AUPCWord::idrMainFrame,  AUPCWord::idrAppType, AUPCWord::idrOleSrvrIP,
                        AUPCWord::idrOleSrvrEmb, AUPCWord::idrOleCntr, AUPCWord::idrMac};
    AUPCAccelItemList m_accels;
};

// ( "name", origin, SHOW|HIDE, [FLOATING|DOCKING, position, x, y,] buttons )
class AUPCToolbar : public AUPCItem
{
  public:
    int readObject(AUPCParser& parser) override;
    void cleanUp() override { m_buttons.cleanUp(); }
    const char* getName() const { return m_name.getString(); }
    const AUPCReserved& getOrigin() const { return m_origin; }
    const AUPCReserved& getVisibility() const { return m_visibility; }
    const AUPCReserved& getPlacement() const { return m_placement; }
    const AUPCReserved& getPosition() const { return m_position; }
    uint32_t getX() const { return m_x.getValue(); }
    uint32_t getY() const { return m_y.getValue(); }
    const AUPCButtonList& getButtons() const { return m_buttons; }

  private:
    AUPCString m_name;
    AUPCReserved m_origin{AUPCWord::actUser, AUPCWord::actSystem};
    AUPCReserved m_visibility{AUPCWord::show, AUPCWord::hide};
    AUPCReserved m_placement{AUPCWord::floating, AUPCWord::docking};
    AUPCReserved m_position{AUPCWord::horz, AUPCWord::vert,  AUPCWord::top,
                            AUPCWord::left, AUPCWord::right, AUPCWord::bottom};
    AUPCNumber m_x;
    AUPCNumber m_y;
    AUPCButtonList m_buttons;
};
