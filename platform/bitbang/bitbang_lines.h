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
//  - With a guardian starter: a guardian process for each adapter while it is in bit-bang mode
//    (adapter_guardian.h). A fatal signal's handler rests the fallback's serial ports itself,
//    but cannot reach an adapter (libusb takes locks): its guardian gives it back instead.

#include <memory>

#include "iolink/line_back_end.h"
#include "platform/bitbang/bitbang_scan_runner.h"
#include "platform/bitbang/chip_model.h"
#include "platform/bitbang/com_port_plan.h"
#include "platform/serial/serial_ports.h"

namespace pellamorvint {

// The chip that --bitbang without --serial models: the most common adapter chip, with the
// smallest FIFOs, so that the chunking is exercised hardest.
inline constexpr ChipType chipModelType = ChipType::ft232r;

// --bitbang without --serial: a chip model on every COM port in front of one simulated module.
// The chip models log to the file that chipModelLogVariable names, where it is set.
std::unique_ptr<LineBackEnd> makeChipModelLines(LineBackEndSetup setup,
                                                GuardianStarter guard = nullptr);

// --bitbang on this machine's ports: devices given as for SerialPorts. Opens nothing yet.
std::unique_ptr<LineBackEnd> makeBitBangLines(const ComDevices& given, LineBackEndSetup setup,
                                              GuardianStarter guard = nullptr);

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

// Its setup, for makeChipModelLines to add the guardian and the log (empty: none).
BitBangScanRunner::Setup simulatedBitBangSetup(PortAccess& simulatedModule, ChipType chip,
                                               SampleOrder order, const std::string& logPath);

}  // namespace pellamorvint
