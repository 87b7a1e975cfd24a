/*
 * Translates between the program's data and the messages on a page's WebSocket. Outgoing, it packs
 * palette and pixels into binary screen messages, whole or by cell, and labels control replies for
 * the page. Incoming, readPageMessage() sorts a text into key, request or refusal, and a refusal
 * already carries the finished reply. The functions keep no state, so which cells to send and
 * where a message goes is the caller's business.
 */
#include "platform/web/page_protocol.h"

#include <nlohmann/json.hpp>

namespace pellamorvint {

namespace {

using json = nlohmann::ordered_json;

// `width` must be even, as pixels are taken in pairs. Colours 1 and 14 side by side become the
// byte 0x1E.
void packRow(const FramePixels& pixels, int x, int y, int width, std::string& out) {
  const std::uint8_t* row = pixels.data() + static_cast<std::size_t>(y * frameWidth + x);
  for (int column = 0; column < width; column += 2)
    out += static_cast<char>((row[column] & 15) << 4 | (row[column + 1] & 15));
}

// Low byte first: 300 goes out as 0x2C 0x01. Only values from 0 to 65535 survive the trip.
void appendTwoBytes(std::string& out, int value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

// The program's keys: a letter command or a bit, as the key commands take them.
bool isProgramKey(const std::string& key) {
  if (key.size() != 1) return false;
  const char character = key[0];
  if (character >= '0' && character <= '7') return true;
  return std::string_view("cudwqhlCUDWQHL").find(character) != std::string_view::npos;
}

PageMessage refused(const std::string& why, const json* id = nullptr) {
  json reply = json::object();
  reply["type"] = "reply";
  if (id != nullptr) reply["id"] = *id;
  reply["ok"] = false;
  reply["error"] = why;
  // The reason may quote text from the page; by default dump throws on invalid UTF-8, while this
  // handler puts a replacement character there.
  return {PageMessage::Kind::refused, reply.dump(-1, ' ', false, json::error_handler_t::replace)};
}

constexpr const char* readOnlyRefusal =
    "this page is read-only (--web-read-only): it switches nothing";

}  // namespace

std::string wholeScreenMessage(const FramePixels& pixels, const FramePalette& palette) {
  std::string out;
  // For 640 x 350 pixels this is 1 + 16 + 112000 bytes.
  out.reserve(1 + palette.size() + pixels.size() / 2);
  out += static_cast<char>(wholeScreenKind);
  for (const std::uint8_t value : palette) out += static_cast<char>(value);
  for (int y = 0; y < frameHeight; ++y) packRow(pixels, 0, y, frameWidth, out);
  return out;
}

std::string changedCellsMessage(const FramePixels& pixels, const std::vector<int>& cells) {
  std::string out;
  // A cell takes 2 + 56 bytes, so three changed cells make a message of 177.
  out.reserve(3 + cells.size() * (2 + packedCellBytes));
  out += static_cast<char>(changedCellsKind);
  appendTwoBytes(out, static_cast<int>(cells.size()));
  for (const int cell : cells) {
    appendTwoBytes(out, cell);
    // With 80 columns, cell 85 is column 5 of row 1, so its top left pixel is x 40, y 14.
    const int x = (cell % textColumns) * cellWidth;
    const int y = (cell / textColumns) * cellHeight;
    for (int row = 0; row < cellHeight; ++row) packRow(pixels, x, y + row, cellWidth, out);
  }
  return out;
}

PageMessage readPageMessage(std::string_view message, bool readOnly, bool escStops) {
  // Parsing without exceptions turns malformed text into a discarded value, which is no object and
  // so gets the refusal below.
  const json object = json::parse(message, nullptr, false);
  if (!object.is_object()) return refused("a page's message is one JSON object");
  // The size test makes a message with any second member fall through to the last refusal, even if
  // both "key" and "request" are there.
  if (const auto key = object.find("key"); key != object.end() && object.size() == 1) {
    if (!key->is_string()) return refused("a key is a string: \"w\"");
    const std::string name = key->get<std::string>();
    if (readOnly) return refused(readOnlyRefusal);
    if (name == "Esc") {
      if (!escStops) {
        return refused(
            "Esc on the page does not stop the run (the run allows it with "
            "--web-esc-stops)");
      }
      return {PageMessage::Kind::key, "\x1b"};
    }
    if (!isProgramKey(name)) return refused("\"" + name + "\" is none of the program's keys");
    return {PageMessage::Kind::key, name};
  }
  if (const auto request = object.find("request"); request != object.end() && object.size() == 1) {
    // The id is looked up before the request is checked, so that even a refusal for a missing "op"
    // carries it. The pointer leads into `object`, which outlives its uses here.
    const json* id = request->is_object() && request->contains("id") ? &(*request)["id"] : nullptr;
    if (!request->is_object() || !request->contains("op") || !(*request)["op"].is_string())
      return refused("a request is a control request object with its \"op\"", id);
    const std::string op = (*request)["op"].get<std::string>();
    if (op != "state" && op != "write" && op != "write_all" && op != "configure")
      return refused("a page asks for state, write, write_all or configure, not \"" + op + "\"",
                     id);
    if (readOnly && op != "state") return refused(readOnlyRefusal, id);
    return {PageMessage::Kind::request, request->dump()};
  }
  return refused("a page's message holds one \"key\" or one \"request\"");
}

// Puts the type in place of the opening brace: {"ok":true} becomes {"type":"reply","ok":true}. The
// added comma needs a member to follow; a line that is no object passes unchanged.
std::string pageReplyOf(std::string_view replyLine) {
  if (!replyLine.starts_with('{')) return std::string(replyLine);
  return "{\"type\":\"reply\"," + std::string(replyLine.substr(1));
}

}  // namespace pellamorvint
