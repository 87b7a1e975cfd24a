#include "platform/bitbang/libftdi_chip.h"

#include <ftdi.h>

#include <cerrno>
#include <string>

#include "platform/bitbang/libftdi_functions.h"

namespace pellamorvint {

namespace {

constexpr int usbTimeoutMs = 200;
// ftdi_usb_open_string's results that the back-end tells apart.
constexpr int libftdiDeviceNotFound = -3;
constexpr int libftdiUsbOpenFailed = -4;
constexpr int libftdiInappropriatePermissions = -8;

ftdi_interface libftdiInterface(ChipInterface chipInterface) {
  switch (chipInterface) {
    case ChipInterface::a:
      return INTERFACE_A;
    case ChipInterface::b:
      return INTERFACE_B;
    case ChipInterface::c:
      return INTERFACE_C;
    case ChipInterface::d:
      return INTERFACE_D;
  }
  return INTERFACE_A;
}

ChipType chipTypeOf(ftdi_chip_type type) {
  switch (type) {
    case TYPE_R:
      return ChipType::ft232r;
    case TYPE_230X:
      return ChipType::ftX;
    case TYPE_232H:
      return ChipType::ft232h;
    case TYPE_2232H:
      return ChipType::ft2232h;
    case TYPE_4232H:
      return ChipType::ft4232h;
    default:
      return ChipType::unsupported;
  }
}

class LibftdiChip final : public FtdiChip {
 public:
  LibftdiChip()
      : calls_(loadedLibrary<Libftdi>(loadProblem_)),
        ftdi_(calls_ ? calls_->ftdi_new() : nullptr) {}
  ~LibftdiChip() override {
    close();
    if (ftdi_) calls_->ftdi_free(ftdi_);
  }
  LibftdiChip(const LibftdiChip&) = delete;
  LibftdiChip& operator=(const LibftdiChip&) = delete;

  ChipOpenResult open(const std::string& openString, ChipInterface chipInterface) override {
    if (!calls_) {
      error_ = loadProblem_;
      return ChipOpenResult::failed;
    }
    if (!ftdi_) {
      error_ = "libftdi1 could not set up libusb";
      return ChipOpenResult::failed;
    }
    close();
    ftdi_->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;
    ftdi_->usb_read_timeout = usbTimeoutMs;
    ftdi_->usb_write_timeout = usbTimeoutMs;
    if (!check(calls_->ftdi_set_interface(ftdi_, libftdiInterface(chipInterface)))) {
      return ChipOpenResult::failed;
    }
    errno = 0;
    const int result = calls_->ftdi_usb_open_string(ftdi_, openString.c_str());
    const int openErrno = errno;
    if (result == 0) {
      open_ = true;
      return ChipOpenResult::opened;
    }
    error_ = errorText();
    if (result == libftdiInappropriatePermissions ||
        (result == libftdiUsbOpenFailed && (openErrno == EACCES || openErrno == EPERM))) {
      return ChipOpenResult::noPermission;
    }
    if (result == libftdiDeviceNotFound) return ChipOpenResult::notFound;
    return ChipOpenResult::failed;
  }

  ChipType chipType() const override {
    return open_ ? chipTypeOf(ftdi_->type) : ChipType::unsupported;
  }

  bool setBitMode(std::uint8_t outputMask, BitMode mode) override {
    const unsigned char libftdiMode = mode == BitMode::reset ? BITMODE_RESET : BITMODE_SYNCBB;
    return check(calls_->ftdi_set_bitmode(ftdi_, outputMask, libftdiMode));
  }

  bool setBaudRate(int baudRate) override {
    return check(calls_->ftdi_set_baudrate(ftdi_, baudRate));
  }

  bool setLatencyTimer(int milliseconds) override {
    return check(calls_->ftdi_set_latency_timer(ftdi_, static_cast<unsigned char>(milliseconds)));
  }

  int write(std::span<const std::uint8_t> bytes) override {
    const int result = calls_->ftdi_write_data(ftdi_, bytes.data(), static_cast<int>(bytes.size()));
    return check(result) ? result : -1;
  }

  int read(std::span<std::uint8_t> samples) override {
    const int result =
        calls_->ftdi_read_data(ftdi_, samples.data(), static_cast<int>(samples.size()));
    return check(result) ? result : -1;
  }

  // Both of the chip's FIFOs and libftdi1's own read buffer (ftdi_tcioflush, libftdi1 1.5).
  bool purgeBuffers() override { return check(calls_->ftdi_tcioflush(ftdi_)); }

  void close() override {
    if (!open_) return;
    open_ = false;
    // Releasing the interface hands it back to ftdi_sio, and the tty returns.
    calls_->ftdi_usb_close(ftdi_);
  }

  std::string lastError() const override { return error_; }

 private:
  bool check(int result) {
    if (result >= 0) return true;
    error_ = errorText();
    return false;
  }

  std::string errorText() const {
    const char* text = ftdi_ ? calls_->ftdi_get_error_string(ftdi_) : nullptr;
    return text ? text : "unknown libftdi1 error";
  }

  std::string loadProblem_;  // why libftdi1 could not be loaded, if it could not
  const Libftdi* calls_;
  ftdi_context* ftdi_;
  bool open_ = false;
  std::string error_;
};

}  // namespace

std::unique_ptr<FtdiChip> makeLibftdiChip() {
  return std::make_unique<LibftdiChip>();
}

}  // namespace pellamorvint
