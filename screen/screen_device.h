#pragma once
// The EGA 640 x 350 16-colour screen as the program uses it: 80 x 25 text cells of 8 x 14
// pixels, a text cursor and text colour, a graphics pen with its own colour, single pixels, and
// axis-parallel lines drawn with a small path language. On the PC this was video mode 10h, the
// BIOS drawing characters into display memory and scrolling rows 1 to 24 (row 25 stands
// outside the text window and never moves).
//
// Every drawing rule lives here, on the frame of colour numbers; a Display only shows the frame.
// Writing text repaints whole cells: the glyph in the text colour and the rest of the cell in
// colour 0, so writing blanks erases, and a character erases any line through its cell. Each
// cell remembers what text wrote into it; writing the same character in the same colour again
// touches no pixel, so the status view's ~600 unchanged cells per pass cost little. A pixel or
// a line through a cell makes it forget, so the picture is always what the rules give.
//
// An operation that cannot be carried out raises IllegalFunctionCall with the caller's place.

#include <array>
#include <cstdint>
#include <source_location>
#include <string_view>

#include "screen/display.h"
#include "screen/frame.h"

namespace pellamorvint {

enum class LineBreak { no, yes };

class ScreenDevice {
 public:
  using Where = std::source_location;

  explicit ScreenDevice(Display& display);

  void setGraphicsMode(Where caller = Where::current());
  void clearScreen();
  void setTextCursor(int row, int column, Where caller = Where::current());
  void setForeground(int colour, Where caller = Where::current());
  void writeText(std::string_view text, LineBreak lineBreak);
  void plotPixel(std::int16_t x, std::int16_t y, int colour, Where caller = Where::current());
  void drawPath(std::string_view path, Where caller = Where::current());
  void restoreStartMode();

  // Shows the frame through the display; the main cycle calls it once per pass.
  void present();
  // The last look before the final clear, for screenshots.
  void beforeFinalClear();

  bool inGraphicsMode() const { return graphicsMode_; }
  const Frame& frame() const { return frame_; }
  int cursorRow() const { return cursorRow_; }
  int cursorColumn() const { return cursorColumn_; }
  int textColour() const { return textColour_; }
  int penX() const { return penX_; }
  int penY() const { return penY_; }
  int penColour() const { return penColour_; }

 private:
  struct CellText {
    std::uint8_t character = ' ';
    std::uint8_t colour = 0;  // 0 for a glyph with no ink: its colour shows nowhere
    bool known = true;        // false once a pixel or line has touched the cell
  };

  void lineBreak();
  void scrollTextWindow();
  void paintCell(int row, int column, std::uint8_t character);
  void setPixel(int x, int y, std::uint8_t colour);
  void drawLine(int x0, int y0, int x1, int y1);
  void moveCursorHome();
  void penToCentre();
  void requireGraphicsMode(Where caller) const;

  Display& display_;
  Frame frame_;
  std::array<CellText, textColumns * textRows> cells_{};
  bool graphicsMode_ = false;
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  int textColour_ = 15;
  int penX_ = 320;
  int penY_ = 175;
  int penColour_ = 15;
};

}  // namespace pellamorvint
