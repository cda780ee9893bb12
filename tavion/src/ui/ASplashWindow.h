// The picture window of the start-up (use type 0) and, owned by the main window, the information
// window (use type 1). It shows "splash.bmp" from the program's folder, or a generated colour
// gradient when that file is missing or damaged, with the product name, version, patch
// information, copyright line and one status line that start-up changes for each stage.
#pragma once

#include "gdi/CBitmap.h"
#include "tavion/app/ASplashScreen.h"
#include "ui/window/CWnd.h"
#include "vxutil/AString.h"

#include <string>

class ASplashWindow : public CWnd, public ASplashScreen
{
  public:
    static constexpr int kDefaultWidth = 476;
    static constexpr int kDefaultHeight = 292;

    // Loads "splash.bmp" from the program's folder; without it (or with a damaged one) the
    // generated gradient of kDefaultWidth x kDefaultHeight pixels.
    ASplashWindow();
    // The same with the picture taken from `bitmapFile` (a host path).
    explicit ASplashWindow(const std::string& bitmapFile);
    ~ASplashWindow() override;

    // Stores the type, empties the status text and creates the window centred on the screen at
    // the bitmap's size: type 0 a top-level window titled with the product name, type 1 a window
    // owned by the main window. 0 when the window cannot be made, and for any other type.
    int create(USE_TYPE type) override;
    // Sets the status text and repaints at once only its band: (15, height - 40) to
    // (width / 2, height).
    void changeText(const AString& text) override;
    void changeText(unsigned stringId);
    void showNow() override;

    // Type 0 ignores every key and mouse message meant for the window. Type 1 closes on the first
    // key or button press, on its frame too: the window is destroyed and the object deleted (a
    // type-1 splash window is made with new and owns itself from then on).
    BOOL PreTranslateMessage(MSG* message) override;

    const AString& getText() const { return m_text; }
    USE_TYPE getUseType() const { return m_useType; }
    int getBitmapWidth() const { return m_width; }
    int getBitmapHeight() const { return m_height; }
    const CBitmap& getBitmap() const { return m_bitmap; }
    // True when the picture came from the file (false: the generated gradient).
    bool fromFile() const { return m_fromFile; }
    // The band changeText repaints, in client coordinates.
    RECT textBand() const;

    // The generated picture's pixel (column c, row r) as blue, green, red bytes.
    static void gradientPixel(int c, int r, uint8_t bgr[3]);

  protected:
    void OnPaint();
    DECLARE_MESSAGE_MAP()

  private:
    void loadBitmap(const std::string& bitmapFile);

    AString m_text;
    USE_TYPE m_useType = kStartup;
    CBitmap m_bitmap;
    int m_width = 0;
    int m_height = 0;
    bool m_fromFile = false;
};
