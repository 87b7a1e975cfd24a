#pragma once
// A stand-in for the operating system under the serial back-end: line calls that are logged
// instead of made, and device nodes that are only described (support/fake_sysfs.h has the
// made-up sysfs). No real device is ever opened or even looked at.

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/serial/device_nodes.h"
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
  // Appended, not "S" + std::string: GCC 12 at -O3 takes that for an overlapping copy (a false
  // -Wrestrict) where this is inlined.
  static std::string token(LineCall call, unsigned lines) {
    switch (call) {
      case LineCall::setModemLines:
        return std::string("S").append(lineNames(lines));
      case LineCall::clearModemLines:
        return std::string("C").append(lineNames(lines));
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

// Device nodes by the names they are looked up with; a name not there is no such node.
class FakeDeviceNodes : public DeviceNodes {
 public:
  // A character device at `path`, found also under each name in `links`.
  void add(const std::string& path, unsigned major, unsigned minor,
           const std::vector<std::string>& links = {}) {
    Node node;
    node.path = path;
    node.characterDevice = true;
    node.major = major;
    node.minor = minor;
    nodes[path] = node;
    for (const std::string& link : links) nodes[link] = node;
  }

  Node find(const std::string& device) override {
    const auto found = nodes.find(device);
    if (found != nodes.end()) return found->second;
    Node none;
    none.error = ENOENT;
    return none;
  }
  bool mayReadAndWrite(const std::string& path) override { return forbidden.count(path) == 0; }
  std::string holder(const std::string& path) override {
    const auto found = holders.find(path);
    return found == holders.end() ? std::string() : found->second;
  }

  std::map<std::string, Node> nodes;
  std::set<std::string> forbidden;             // nodes this user may not open
  std::map<std::string, std::string> holders;  // node: the program that holds it
};

}  // namespace pellamorvint::testing
