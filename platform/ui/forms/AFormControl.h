#pragma once

// Controls of the small forms model: the common part (name, caption, visibility, enabled state,
// font) and the plain controls (label, button, picture). Combo boxes are in AFormComboBox.h and
// forms in AForm.h.
//
// Fonts: a font name is refused when it is empty, longer than 31 bytes or holds a control
// character; a font size is refused unless it lies in (0, 2048] points. A refused setting raises
// AFormError(380, "Invalid property value") and leaves the font as it was.

#include <cstddef>
#include <functional>
#include <string>

class AFormControl
{
  public:
    static constexpr std::size_t kMaxFontNameBytes = 31;
    static constexpr double kMaxFontSize = 2048.0;

    explicit AFormControl(std::string name) : m_name(std::move(name)) {}
    virtual ~AFormControl() = default;
    AFormControl(const AFormControl&) = delete;
    AFormControl& operator=(const AFormControl&) = delete;

    const std::string& name() const { return m_name; }

    const std::string& caption() const { return m_caption; }
    void setCaption(std::string caption) { m_caption = std::move(caption); }

    bool visible() const { return m_visible; }
    void setVisible(bool visible) { m_visible = visible; }
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }

    const std::string& fontName() const { return m_fontName; }
    double fontSize() const { return m_fontSize; }
    // Throw AFormError(kInvalidProperty) for a refused name or size.
    void setFontName(const std::string& name);
    void setFontSize(double points);

    static bool isAcceptedFontName(const std::string& name);
    static bool isAcceptedFontSize(double points);

  private:
    std::string m_name;
    std::string m_caption;
    bool m_visible = true;
    bool m_enabled = true;
    std::string m_fontName = "Sans";
    double m_fontSize = 8.0;
};

class AFormLabel : public AFormControl
{
  public:
    using AFormControl::AFormControl;
};

// A push button; click() runs its handler when the button is enabled.
class AFormButton : public AFormControl
{
  public:
    using AFormControl::AFormControl;

    void onClick(std::function<void()> handler) { m_onClick = std::move(handler); }
    void click();

  private:
    std::function<void()> m_onClick;
};

// A picture box; it shows the image resource it names.
class AFormPicture : public AFormControl
{
  public:
    using AFormControl::AFormControl;

    const std::string& picture() const { return m_picture; }
    void setPicture(std::string resource) { m_picture = std::move(resource); }

  private:
    std::string m_picture;
};
