#pragma once
// The FTDI chip as the bit-bang back-end sees it: the few libftdi1 calls it makes, behind an
// interface of its own so that the chip model (chip_model.h) can stand in for the hardware in the
// tests and in --bitbang runs without an adapter. LibftdiChip (libftdi_chip.h) is the real one.
//
// Synchronous bit-bang: the host writes a stream of pin states; the chip applies one per tick of
// its bit-bang clock and puts a sample of all eight pins into its receive FIFO for each byte, so
// the host reads back exactly as many samples as it wrote. The chip stops clocking when its
// receive FIFO is full, and then its transmit FIFO fills and the USB writes stall.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "model/busy_delay.h"
#include "platform/bitbang/chip_interface.h"

namespace pellamorvint {

// The chips with a synchronous bit-bang mode that this back-end drives.
enum class ChipType { ft232r = 0, ftX = 1, ft232h = 2, ft2232h = 3, ft4232h = 4, unsupported = 5 };

inline constexpr int ftdiVendorId = 0x0403;

struct ChipFacts {
  std::string_view name;
  // The part an adapter must carry to drive the module: the chip itself, but of the FT-X family
  // only the FT231X, its one UART with DTR, DSR and DCD on the package's pins.
  std::string_view advisedPart;
  int transmitFifoBytes;  // host to pins
  int receiveFifoBytes;   // samples, pins to host
  int usbProduct;         // USB product id under FTDI's vendor id
  int bcdDevice;          // the device release number, which tells the chip generation
  int interfaces;         // its serial interfaces, A and on (chip_interface.h)
};

// The chips that can drive the module, in the order the texts name them.
inline constexpr ChipType bitBangChipTypes[] = {ChipType::ft232r, ChipType::ftX, ChipType::ft232h,
                                                ChipType::ft2232h, ChipType::ft4232h};

// Name, FIFO sizes and USB ids from the datasheets; an unsupported chip has none.
ChipFacts chipFacts(ChipType type);

// The parts that can drive the module, for the messages that say which adapter to use:
// "FT232R, FT231X, FT232H, FT2232H or FT4232H".
std::string bitBangPartList();

// Empty when the chip has the interface; else why not, for the message that refuses the port:
// "the FT232R has one interface, A: there is no interface B".
std::string missingInterface(ChipType type, ChipInterface wanted);

// The bytes that may be on their way through the chip at once (written, samples not yet read)
// without either FIFO overflowing: the smaller of the two.
int bytesInFlightLimit(ChipType type);

enum class BitMode { reset = 0, synchronousBitBang = 1 };

enum class ChipOpenResult {
  opened = 0,
  notFound = 1,      // no such adapter on the bus (unplugged)
  noPermission = 2,  // the USB device node may not be opened by this user
  failed = 3,        // anything else; lastError() says what
};

// One byte per busy-delay iteration, so that a wait of n iterations inside the scan is n bytes.
inline constexpr int bitBangBytesPerSecond =
    static_cast<int>(std::chrono::microseconds(std::chrono::seconds(1)) / iterationMicros);

// The chip's byte clock in synchronous bit-bang mode per unit of the rate handed to
// ftdi_set_baudrate. Two layers stand between that rate and the pins:
//  - libftdi1 multiplies the rate by 4 before it computes the divisor whenever a bit mode is
//    on (so the rate must be set after the mode, or the factor is lost);
//  - the chip derives its byte clock from the divisor's rate: the FT232R datasheet gives 16
//    times that rate, the FT232R bit-bang application note's timing diagram suggests less, and
//    measurements on FT232R and FT2232 with libftdi1 find bytes at the rate handed in, that is a
//    quarter of the divisor's rate (which is what libftdi1's factor 4 was chosen to undo).
// Taken here as measured: one byte per unit of the rate. Check it with a logic analyser on RTS:
// at delay 100 a strobe pulse is 101 bytes, 1.01 ms. A pulse of 2.02 ms means the chip clocks
// half a byte per unit: set 0.5 here, and nothing else changes.
inline constexpr double syncBitBangBytesPerBaud = 1.0;

// The rate handed to ftdi_set_baudrate: 100 000 for 10 us per byte.
inline constexpr int bitBangBaudRate =
    static_cast<int>(bitBangBytesPerSecond / syncBitBangBytesPerBaud);

class FtdiChip {
 public:
  virtual ~FtdiChip() = default;

  // Opens the adapter named by a libftdi1 open string ("s:0x0403:0x6001:A50285BI",
  // "d:001/004", "i:0x0403:0x6015") on one of its interfaces, with the kernel's serial driver
  // detached from that interface until close().
  virtual ChipOpenResult open(const std::string& openString, ChipInterface chipInterface) = 0;
  // The chip found by open().
  virtual ChipType chipType() const = 0;

  // outputMask: the pins driven (1 = output). All return false on failure.
  virtual bool setBitMode(std::uint8_t outputMask, BitMode mode) = 0;
  virtual bool setBaudRate(int baudRate) = 0;
  virtual bool setLatencyTimer(int milliseconds) = 0;

  // The bytes taken, or -1 on failure.
  virtual int write(std::span<const std::uint8_t> bytes) = 0;
  // The samples there are, up to samples.size(); 0 when none has arrived yet, -1 on failure.
  virtual int read(std::span<std::uint8_t> samples) = 0;
  // Empties both FIFOs of the chip, and what the host side holds of them: no byte written before
  // goes out and no sample taken before is read. False on failure.
  virtual bool purgeBuffers() = 0;

  // Gives the interface back to the kernel's serial driver. Nothing when not open.
  virtual void close() = 0;

  // What the last failing call reported.
  virtual std::string lastError() const = 0;
};

}  // namespace pellamorvint
