#pragma once
// A stand-in for the operating system under the serial back-end: line calls that are logged
// instead of made (support/fake_sysfs.h has the made-up sysfs). No real device is ever opened.

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/serial/serial_system.h"

namespace pellamorvint::testing {

// Logs every call as a short token: O open, X close, G get, B+ / B- break on / off,
// S... set and C... clear with the lines named: D DTR, R RTS, 2 OUT2 (S2: both lines off).
class FakeSerialSystem : public SerialSystem {
 public:
  OpenResult open(const std::string& device) override {
    opened.push_back(device);
    log.push_back("O");
    if (failingOpens > 0) {
      --failingOpens;
      return refusal;
    }
    handle = ++lastHandle;
    outputs = modemLine::dtr | modemLine::rts | driverOutputs;  // as the kernel opens a tty
    return {handle, OpenProblem::none, "", notes};
  }

  int lineCall(int callHandle, LineCall call, unsigned& lines) override {
    if (callHandle != handle) log.push_back("wrong handle");
    log.push_back(token(call, lines));
    if (const auto failure = failNext.find(call); failure != failNext.end()) {
      const int error = failure->second;
      failNext.erase(failure);
      return error;
    }
    if (const auto failure = failAlways.find(call); failure != failAlways.end())
      return failure->second;
    switch (call) {
      case LineCall::setModemLines:
        outputs = lines;
        break;
      case LineCall::clearModemLines:
        outputs &= ~lines;
        break;
      case LineCall::getModemLines:
        lines = outputs | inputs;
        break;
      case LineCall::breakOn:
      case LineCall::breakOff:
        break;
    }
    return 0;
  }

  void close(int callHandle) override {
    if (callHandle != handle) log.push_back("wrong handle");
    log.push_back("X");
    handle = -1;
  }

  std::string joinedLog() const {
    std::string text;
    for (const std::string& entry : log) text += (text.empty() ? "" : " ") + entry;
    return text;
  }

  std::vector<std::string> log;
  std::vector<std::string> opened;  // devices, in the order of the attempts
  int failingOpens = 0;
  OpenResult refusal{-1, OpenProblem::noPermission, "Permission denied", ""};  // of those opens
  std::map<LineCall, int> failNext;    // the next call of that kind fails with this errno
  std::map<LineCall, int> failAlways;  // every call of that kind fails with this errno
  unsigned inputs = 0;                 // status lines the module drives
  unsigned driverOutputs = modemLine::out2;
  std::string notes;

 private:
  static std::string lineNames(unsigned lines) {
    std::string names;
    if (lines & modemLine::dtr) names += "D";
    if (lines & modemLine::rts) names += "R";
    if (lines & modemLine::out2) names += "2";
    return names;
  }
  static std::string token(LineCall call, unsigned lines) {
    switch (call) {
      case LineCall::setModemLines:
        return "S" + lineNames(lines);
      case LineCall::clearModemLines:
        return "C" + lineNames(lines);
      case LineCall::getModemLines:
        return "G";
      case LineCall::breakOn:
        return "B+";
      case LineCall::breakOff:
        return "B-";
    }
    return "?";
  }

  int handle = -1;
  int lastHandle = 10;
  unsigned outputs = 0;
};

}  // namespace pellamorvint::testing
