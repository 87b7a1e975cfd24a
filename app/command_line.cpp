#include "app/command_line.h"

#include <cstdio>
#include <string_view>

namespace pellamorvint {

namespace {

bool takeValue(std::string_view argument, std::string_view option, std::string& value) {
  if (argument.substr(0, option.size()) != option) return false;
  value = std::string(argument.substr(option.size()));
  return true;
}

std::string parseDisplay(const std::string& value, DisplayChoice& display) {
  if (value == "auto")
    display = DisplayChoice::automatic;
  else if (value == "window")
    display = DisplayChoice::window;
  else if (value == "terminal")
    display = DisplayChoice::terminal;
  else if (value == "headless")
    display = DisplayChoice::headless;
  else
    return "--display takes auto, window, terminal or headless, not \"" + value + "\"";
  return {};
}

// One argument into the options; the error text when it is not good.
std::string parseArgument(const std::string& argument, Options& options) {
  std::string value;
  if (argument == "--help" || argument == "-h") {
    options.help = true;
  } else if (argument == "--version") {
    options.version = true;
  } else if (argument == "--serial") {
    options.serial = true;
  } else if (argument == "--bitbang") {
    options.bitbang = true;
  } else if (argument == "--list-ports") {
    options.listPorts = true;
  } else if (takeValue(argument, "--display=", value)) {
    return parseDisplay(value, options.display);
  } else if (argument.size() >= 7 && argument.compare(0, 5, "--com") == 0 && argument[5] >= '1' &&
             argument[5] <= '4' && argument[6] == '=') {
    value = argument.substr(7);
    if (value.empty())
      return argument.substr(0, 6) + " needs a device, for example " + argument.substr(0, 7) +
             "/dev/ttyUSB0";
    options.comDevice[static_cast<std::size_t>(argument[5] - '1')] = value;
    options.serial = true;
  } else if (takeValue(argument, "--trace=", value)) {
    if (value.empty()) return "--trace needs a file name, for example --trace=lines.vcd";
    options.tracePath = value;
  } else if (takeValue(argument, "--screenshot=", value)) {
    if (value.empty()) return "--screenshot needs a file name, for example --screenshot=screen.png";
    options.screenshotPath = value;
  } else if (takeValue(argument, "--keys=", value)) {
    KeyScriptParse parsed = parseKeyScript(value);
    if (!parsed.error.empty()) return "--keys: " + parsed.error;
    options.keys = std::move(parsed.script);
  } else {
    for (std::string_view needsValue : {"--display", "--trace", "--screenshot", "--keys", "--com1",
                                        "--com2", "--com3", "--com4"}) {
      if (argument == needsValue) return argument + " needs a value: " + argument + "=...";
    }
    return "unknown option \"" + argument + "\"";
  }
  return {};
}

// The error repeats what was typed; a line end or escape sequence in it would break the one
// error line or drive the terminal, so control characters are shown as \xNN.
std::string withControlCharactersShown(const std::string& text) {
  std::string shown;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      shown += c;
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    }
  }
  return shown;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine result;
  for (const std::string& argument : arguments) {
    result.error = withControlCharactersShown(parseArgument(argument, result.options));
    if (!result.error.empty()) return result;
  }
  return result;
}

std::string helpText() {
  return R"(Usage: pellamorvint [options]
Test and monitor a process-control I/O module on a PC serial port.
Without options it runs on the built-in simulated module, in a window when a
display is available and otherwise in the terminal.

  --display=auto|window|terminal|headless   where the screen is shown (default auto)
  --serial                  drive the real module on the serial ports COM1-COM4
  --com1=DEVICE ... --com4=DEVICE
                            the serial device of COMn (implies --serial); ftdi:DESCRIPTOR
                            names an FTDI adapter for bit-bang (implies --bitbang)
  --bitbang                 drive FTDI adapters in synchronous bit-bang mode: a scan
                            in one USB exchange (without --serial: a chip model)
  --trace=FILE.vcd          record every line change as a Value Change Dump
  --keys=SCRIPT             keys typed before the keyboard is read:
                            characters, {Esc} {Enter} {Tab} {Backspace} {F1}-{F12}
                            {Up} {Down} {Left} {Right} {Home} {End} {PgUp} {PgDn}
                            {Ins} {Del} {Ctrl-A}-{Ctrl-Z} {Ctrl-Break}, {idle},
                            {idle N}, and {{ for "{"; headless runs end with it
  --screenshot=FILE.png     save the screen as PNG just before the final clear
  --list-ports              list the serial ports found and exit
  --help, --version

Keys while it runs: C next COM port, U/D delay up/down, W one more I/O word,
Q select next word, H all outputs high, L all outputs low, 0-7 toggle a bit of
the selected word, Esc stop.
)";
}

}  // namespace pellamorvint
