#pragma once
// FTDI adapters in synchronous bit-bang mode as the run's line back-end (--bitbang, or a
// --comN=ftdi:DESCRIPTOR): each scan is recorded, streamed through the adapter of the scanned COM
// port in one exchange and replayed against the chip's samples (bitbang_scan_runner.h).
//
// Supports:
//  - Without --serial: a model of an FT232R in front of the simulated module, so that the whole
//    path runs without hardware.
//  - On the real ports: every COM port whose tty is an FTDI adapter, or that names one with
//    ftdi:, by bit-bang; every other port falls back to the serial system calls, said once.
//  - A trace of both in one file: it wraps the replay and takes the chip's clock, so bit-bang
//    scans show the timing on the wire; the fallback's scans go through the same trace, which is
//    pointed at the serial lines while they run and back at the replay after them.
// Does not support:
//  - Resting an adapter's lines from a fatal signal: libusb takes locks. The serial ports of the
//    fallback are rested.

#include <memory>

#include "iolink/line_back_end.h"
#include "platform/bitbang/bitbang_scan_runner.h"
#include "platform/bitbang/chip_model.h"
#include "platform/bitbang/com_port_plan.h"
#include "platform/serial/serial_ports.h"

namespace pellamorvint {

// --bitbang without --serial: a chip model on every COM port in front of one simulated module.
std::unique_ptr<LineBackEnd> makeChipModelLines(LineBackEndSetup setup);

// --bitbang on this machine's ports: devices given as for SerialPorts. Opens nothing yet.
std::unique_ptr<LineBackEnd> makeBitBangLines(const ComDevices& given, LineBackEndSetup setup);

// The same on any serial ports and any plan and chips (tests: the fake serial system, chip
// models). The runner's fallback and message sink are filled in here.
std::unique_ptr<LineBackEnd> makeBitBangLines(std::unique_ptr<SerialPorts> serial,
                                              BitBangScanRunner::Setup runner,
                                              LineBackEndSetup setup);

// What the chip model on COM port comIndex (0-3) stands for: an adapter of that chip with serial
// number MODELn (n = 1 to 4) on interface A.
ComPortPlan chipModelPlan(int comIndex, ChipType chip);

// The runner of makeChipModelLines alone, for tests and benchmarks of the runner: a chip model
// of the given chip on every COM port in front of simulatedModule.
std::unique_ptr<BitBangScanRunner> makeSimulatedBitBangRunner(
    PortAccess& simulatedModule, ChipType chip, MessageSink showMessage,
    BitBangScanRunner::KeepAlive keepAlive, SampleOrder order = SampleOrder::afterApplying);

}  // namespace pellamorvint
