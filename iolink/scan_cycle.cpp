// One scan exchanges the whole I/O image with the module.
//
// The module is a chain of 8-bit shift registers behind the serial port's handshake lines. A
// strobe pulse on RTS that follows no clock pulse starts a frame: the module snapshots its input
// words and its analogue input and points at word 0. Each rising edge of the DTR clock shifts in
// the level on TXD as the next output bit and moves DCD (the input word's bits) and DSR (the
// analogue value's bits, during word 0 only) on to the next bit. The strobe after a word's eight
// clocks latches the byte shifted in and moves the module on to the next word.
//
// Order matters on every bit: the output bit is put on TXD and both inputs are sampled while the
// clock is still off, then the clock pulses. The pulse carries no wait, so it is as short as the
// port allows; only the strobes are held for the busy delay, long enough for the module to latch.
// Bit 0 of each word goes first, while the analogue value arrives most significant bit first.
// The TTL input on CTS is sampled once, after word 0's strobe.

#include "iolink/scan_cycle.h"

#include "iolink/uart_lines.h"

namespace pellamorvint {

namespace {

struct Link {
  int portBase;
  PortAccess& ports;
  Pacer& pacer;
};

// The delay is read as each pulse starts, as the pace was set on the PC.
void StrobePulse(const ControllerState& state, const Link& link) {
  writeModemControl(link.portBase, link.ports, ModemControl::strobe);
  BusyDelay(state.cpuDelay, link.pacer);
  writeModemControl(link.portBase, link.ports, ModemControl::off);
}

void ExchangeWord(ControllerState& state, const Link& link, int word) {
  int analogueWeight = 128;
  if (word == 0) state.analogueValue = 0;
  for (int bit = 0; bit < bitsPerWord; ++bit) {
    writeLineControl(
        link.portBase, link.ports,
        state.outputImage[word][bit] == 0 ? LineControl::dataZero : LineControl::dataOne);

    state.inputImage[word][bit] = 0;
    if (readModemStatus(link.portBase, link.ports) & msrDcd) state.inputImage[word][bit] = 1;

    // The analogue line is read on every word, but only word 0 carries the value.
    const bool analogueBit = (readModemStatus(link.portBase, link.ports) & msrDsr) != 0;
    if (analogueBit && word == 0) state.analogueValue += analogueWeight;

    writeModemControl(link.portBase, link.ports, ModemControl::clock);
    analogueWeight /= 2;
    writeModemControl(link.portBase, link.ports, ModemControl::off);
  }
}

void SampleTtlInput(ControllerState& state, const Link& link) {
  state.ttlInput = 0;
  if (readModemStatus(link.portBase, link.ports) & msrCts) state.ttlInput = 1;
}

}  // namespace

void ScanCycle(ControllerState& state, PortAccess& ports, Pacer& pacer) {
  const Link link{state.portBase, ports, pacer};
  const int highestWord = state.highestWord;  // fixed for the whole scan

  StrobePulse(state, link);
  for (int word = 0; word <= highestWord; ++word) {
    ExchangeWord(state, link, word);
    StrobePulse(state, link);
    if (word == 0) SampleTtlInput(state, link);
  }
}

}  // namespace pellamorvint
