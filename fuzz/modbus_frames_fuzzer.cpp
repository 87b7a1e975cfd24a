// Any Modbus request, as it reaches the register map once libmodbus has read its frame: the
// answer is a read, a write or one of the exceptions 01, 02 and 03; what a write changes lies in
// the words in use and the keys' ranges, becomes control requests that the hub applies without a
// refusal and leaves the state record whole; and libmodbus, given what the map accepted, replies
// with a normal answer of the right length, never an exception of its own (which would flush the
// connection and sleep on the main thread).
//
// Input: one byte of the run (bits 0-3 the highest word, bit 4 read-only, bits 5-6 the selected
// word's share of it), one byte of the output words' seed, then the PDU: function code and data.

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "control/control_hub.h"
#include "controller/key_commands.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/state_invariants.h"
#include "platform/headless/headless_display.h"
#include "platform/modbus/libmodbus_functions.h"
#include "platform/modbus/modbus_hub_link.h"
#include "platform/modbus/register_map.h"

using namespace pellamorvint;
using pellamorvint::fuzzing::checkInvariants;
using pellamorvint::fuzzing::require;

namespace {

struct Harness {
  HeadlessDisplay display;
  ScreenDevice screen{display};
  ControlHub hub{[](int) { return LineBackEnd::PortDescription{"simulated module", ""}; }};
  ModbusHubLink link;
  std::vector<std::string> refusals;
  // libmodbus replying into one end of a socket pair, read back from the other.
  const Libmodbus* modbus = nullptr;
  modbus_t* context = nullptr;
  modbus_mapping_t* tables = nullptr;
  int sockets[2] = {-1, -1};

  Harness() {
    screen.setGraphicsMode();
    screen.clearScreen();
    link.attach(hub, [this](const std::string& message) { refusals.push_back(message); });
    std::string problem;
    modbus = loadedLibrary<Libmodbus>(problem);
    require(modbus != nullptr, "libmodbus cannot be loaded");
    context = modbus->new_tcp_pi("127.0.0.1", "0");
    tables = modbus->mapping_new(
        addressesIn(ModbusTable::coils), addressesIn(ModbusTable::discreteInputs),
        addressesIn(ModbusTable::holdingRegisters), addressesIn(ModbusTable::inputRegisters));
    require(context && tables && socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) == 0,
            "no libmodbus context");
    modbus->set_socket(context, sockets[0]);
  }
};

Harness& harness() {
  static Harness made;
  return made;
}

void checkChanges(const ModbusAnswer& answer, const ModbusSnapshot& snapshot) {
  for (const ModuleChange& change : answer.changes) {
    if (const auto* word = std::get_if<WordWrite>(&change)) {
      require(word->word >= 0 && word->word < snapshot.words, "a word write past the words");
      require(word->value >= 0 && word->value <= 255, "a word write out of 0-255");
    } else if (const auto* bit = std::get_if<BitWrite>(&change)) {
      require(bit->word >= 0 && bit->word < snapshot.words, "a bit write past the words");
      require(bit->bit >= 0 && bit->bit < 8 && (bit->value == 0 || bit->value == 1),
              "a bit write out of range");
    } else {
      const auto& settings = std::get<SettingsChange>(change);
      require(!settings.comPort || (*settings.comPort >= 1 && *settings.comPort <= 4), "port");
      require(!settings.delay || (*settings.delay >= 1 && *settings.delay <= 9999), "delay");
      require(!settings.words || (*settings.words >= 1 && *settings.words <= 16), "words");
      require(!settings.selected || (*settings.selected >= 0 &&
                                     *settings.selected < settings.words.value_or(snapshot.words)),
              "selected word past the words");
    }
  }
}

// The reply libmodbus sends for the frame, as the client reads it.
std::vector<std::uint8_t> replyTo(Harness& h, const std::vector<std::uint8_t>& frame,
                                  const ModbusAnswer& answer) {
  const int sent =
      answer.kind == ModbusAnswer::Kind::exception
          ? h.modbus->reply_exception(h.context, frame.data(),
                                      static_cast<unsigned>(answer.exception))
          : h.modbus->reply(h.context, frame.data(), static_cast<int>(frame.size()), h.tables);
  require(sent > 0, "libmodbus sent no reply");
  std::vector<std::uint8_t> reply(MODBUS_TCP_MAX_ADU_LENGTH);
  const ssize_t got = recv(h.sockets[1], reply.data(), reply.size(), MSG_DONTWAIT);
  require(got == sent, "the reply is not what libmodbus said it sent");
  reply.resize(static_cast<std::size_t>(got));
  return reply;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  Harness& h = harness();
  ControllerState state;
  state.highestWord = data[0] & 15;
  state.selectedWord = ((data[0] >> 5) & 3) * state.highestWord / 3;
  const bool readOnly = (data[0] & 16) != 0;
  for (int word = 0; word < wordCount; ++word) {
    for (int bit = 0; bit < bitsPerWord; ++bit)
      state.outputImage[word][bit] = static_cast<std::uint8_t>(((data[1] + word) >> bit) & 1);
  }
  ModbusSnapshot snapshot;
  snapshot.words = state.highestWord + 1;
  snapshot.selected = state.selectedWord;
  for (int word = 0; word < snapshot.words; ++word)
    snapshot.qw[static_cast<std::size_t>(word)] = wordValue(state.outputImage, word);
  const std::span<const std::uint8_t> pdu(data + 2, size - 2);

  const ModbusAnswer answer = answerTo(pdu, snapshot, readOnly);
  const int code = static_cast<int>(answer.exception);
  require(answer.kind != ModbusAnswer::Kind::exception || (code >= 1 && code <= 3),
          "an exception other than 01, 02 or 03");
  require(answer.kind == ModbusAnswer::Kind::write || answer.changes.empty(),
          "changes from a request that is no write");
  require(!(readOnly && answer.kind == ModbusAnswer::Kind::write), "a write while read-only");
  checkChanges(answer, snapshot);

  // libmodbus's reply, from a frame of at most 260 bytes, as it would have read it; a function
  // code with the top bit set is no request, and the server closes its client instead.
  if (pdu.size() + 7 <= MODBUS_TCP_MAX_ADU_LENGTH && pdu[0] < 0x80) {
    std::vector<std::uint8_t> frame{0,
                                    1,
                                    0,
                                    0,
                                    static_cast<std::uint8_t>((pdu.size() + 1) >> 8),
                                    static_cast<std::uint8_t>(pdu.size() + 1),
                                    1};
    frame.insert(frame.end(), pdu.begin(), pdu.end());
    const std::vector<std::uint8_t> reply = replyTo(h, frame, answer);
    require(reply.size() >= 9, "a reply shorter than a header, a function and a byte");
    if (answer.kind == ModbusAnswer::Kind::exception) {
      require(reply[7] == (pdu[0] | 0x80) && reply[8] == code, "another exception was sent");
    } else {
      require(reply[7] == pdu[0], "libmodbus answered otherwise than the map");
    }
  }

  // The changes through the hub, at step 1 of a pass: none refused, the state whole.
  h.refusals.clear();
  h.link.submit(answer.changes);
  h.hub.afterKeyCommands(state, h.screen);
  h.hub.afterScan(state);
  require(h.refusals.empty(), "the hub refused a change that the map accepted");
  checkInvariants(state, h.screen);
  return 0;
}
