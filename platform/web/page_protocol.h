#pragma once
// What goes over a page's WebSocket.
//
// To the page:
// - text {"type":"hello","readOnly":..,"escStops":..,"version":".."}: once, first.
// - binary, the screen: byte 0 the kind, then
//     1 (whole): the 16 palette entries (EGA colour values, 6 bits: bits 0-2 blue, green, red
//       at two thirds, bits 3-5 the same at one third), then the 640 x 350 colour numbers, two
//       to a byte (the left pixel in the high nibble), row by row;
//     2 (cells): a count (2 bytes, little-endian), then for each changed 8 x 14 cell its index
//       (row-major, 2 bytes) and its 112 colour numbers, two to a byte, row by row.
// - text {"type":"state", ...the control interface's state object}: the newest state.
// - text {"type":"reply", ...the control interface's reply}: to the page's own request.
// From the page (text, one JSON object):
// - {"key":"w"}: one of the program's keys (C, U, D, W, Q, H, L, 0-7, either case; "Esc"
//   only where the run allows it), typed as on the screen.
// - {"request":{...}}: a control request (control/control_request.h): state, write, write_all
//   or configure; the hub checks it as every other endpoint's.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "screen/frame.h"

namespace pellamorvint {

inline constexpr std::size_t packedCellBytes = cellWidth * cellHeight / 2;
inline constexpr std::uint8_t wholeScreenKind = 1;
inline constexpr std::uint8_t changedCellsKind = 2;
// A page's message is at most this long; a longer one closes its WebSocket.
inline constexpr std::size_t longestPageMessage = 4096;

using FramePixels = std::array<std::uint8_t, frameWidth * frameHeight>;
using FramePalette = std::array<std::uint8_t, 16>;

std::string wholeScreenMessage(const FramePixels& pixels, const FramePalette& palette);
std::string changedCellsMessage(const FramePixels& pixels, const std::vector<int>& cells);

struct PageMessage {
  enum class Kind { key, request, refused };
  Kind kind = Kind::refused;
  // key: its key text; request: the request line; refused: the reply that says why, with the
  // request's "id" where it had one.
  std::string text;
};

PageMessage readPageMessage(std::string_view message, bool readOnly, bool escStops);

// A reply line of the control interface ({"id":..,"ok":..}) as the page gets it.
std::string pageReplyOf(std::string_view replyLine);

}  // namespace pellamorvint
