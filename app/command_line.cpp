#include "app/command_line.h"

#include <getopt.h>
#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>

#include "app/control_socket_path.h"
#include "controller/key_commands.h"
#include "iolink/com_devices.h"
#include "model/controller_state.h"
#include "output/visible_text.h"

namespace pellamorvint {

namespace {

std::string parseDisplay(const std::string& value, DisplayChoice& display) {
  for (DisplayChoice choice : {DisplayChoice::automatic, DisplayChoice::window,
                               DisplayChoice::terminal, DisplayChoice::headless}) {
    if (value == displayName(choice)) {
      display = choice;
      return {};
    }
  }
  return "--display takes auto, window, terminal or headless, not \"" + value + "\"";
}

std::string parseComDevice(int comIndex, const std::string& value, Options& options) {
  const std::string option = comOptionName(comIndex);
  if (value.empty()) return option + " needs a device, for example " + option + "=/dev/ttyUSB0";
  options.comDevice[static_cast<std::size_t>(comIndex)] = value;
  options.serial = true;
  return {};
}

std::string parseFileName(const char* option, const char* example, const std::string& value,
                          std::optional<std::string>& path) {
  if (value.empty())
    return std::string(option) + " needs a file name, for example " + option + "=" + example;
  path = value;
  return {};
}

// --self-test alone tests every word of the chain; --self-test=WORDS the first WORDS, and an
// empty WORDS is refused as any empty value is.
void selfTestEveryWord(Options& options) {
  options.selfTestWords = wordCount;
}
std::string parseSelfTestWords(const std::string& value, Options& options) {
  int words = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), words);
  if (error != std::errc() || end != value.data() + value.size() || words < 1 ||
      words > wordCount) {
    return "--self-test takes a number of words from 1 to 16, not \"" + value + "\"";
  }
  options.selfTestWords = words;
  return {};
}

// A start value within its range, in the option's own words when it is not.
std::string parseStartNumber(const std::string& value, const char* option, const char* what,
                             double lowest, double highest, bool whole, double& number) {
  const char* end = value.data() + value.size();
  const auto [stop, error] = std::from_chars(value.data(), end, number);
  const bool inRange = error == std::errc() && stop == end && number >= lowest && number <= highest;
  if (!inRange || (whole && number != std::floor(number))) {
    char range[64];
    std::snprintf(range, sizeof range, "%g to %g", lowest, highest);
    return std::string(option) + " takes " + what + " from " + range + ", not \"" + value + "\"";
  }
  return {};
}

std::string parsePort(const std::string& value, Options& options) {
  double port = 0;
  std::string error = parseStartNumber(value, "--port", "a COM port number", comPortLowest,
                                       comPortHighest, true, port);
  if (error.empty()) options.start.comPort = static_cast<int>(port);
  options.startGiven = true;
  return error;
}

// Any delay the keys can reach, 133.1000061 say; one close to 100 snaps to it at the first
// pass, as on every pass.
std::string parseDelay(const std::string& value, Options& options) {
  double delay = 0;
  std::string error =
      parseStartNumber(value, "--delay", "a delay", delayLowest, delayHighest, false, delay);
  if (error.empty()) options.start.cpuDelay = static_cast<float>(delay);
  options.startGiven = true;
  return error;
}

std::string parseWords(const std::string& value, Options& options) {
  double words = 0;
  std::string error =
      parseStartNumber(value, "--words", "a number of words", 1, wordCount, true, words);
  if (error.empty()) options.start.highestWord = static_cast<int>(words) - 1;
  options.startGiven = true;
  return error;
}

std::string parseControl(const std::string& value, Options& options) {
  constexpr std::string_view unixPrefix = "unix:";
  if (value == "stdio") {
    options.control = ControlChoice{true, {}};
  } else if (value == "unix") {
    options.control = ControlChoice{false, defaultControlSocketPath(), true};
  } else if (value.starts_with(unixPrefix) && value.size() > unixPrefix.size()) {
    options.control = ControlChoice{false, value.substr(unixPrefix.size())};
  } else {
    return "--control takes stdio, unix or unix:PATH, not \"" + value + "\"";
  }
  return {};
}

// The shell turns "~/" into the home folder only at the start of a word: after "=" it stays, and
// "--log=~/values.csv" names a folder "~" that is not there. Such a path is refused with the
// reason rather than with "No such file or directory". A folder that is called "~" is taken.
std::string unexpandedHomeProblem(const Options& options) {
  const std::pair<const char*, const std::optional<std::string>*> files[] = {
      {"--trace", &options.tracePath},     {"--screenshot", &options.screenshotPath},
      {"--log", &options.logPath},         {"--report", &options.reportPath},
      {"--mqtt-ca", &options.mqtt.caFile}, {"--mqtt-credentials", &options.mqtt.credentialsFile}};
  std::vector<std::pair<std::string, std::string>> given;  // the option as typed, and the path
  for (const auto& [option, path] : files) {
    if (*path) given.emplace_back(option, **path);
  }
  if (options.control && !options.control->stdio && !options.control->defaultPath)
    given.emplace_back("--control=unix:", options.control->socketPath);
  for (const auto& [option, path] : given) {
    const std::size_t slash = path.find('/');
    if (!path.starts_with('~') || (slash == std::string::npos && path != "~")) continue;
    struct stat facts {};
    const std::string first = path.substr(0, slash);
    if (lstat(first.c_str(), &facts) == 0) continue;
    const bool unixPath = option.back() == ':';
    const std::string typed = unixPath ? option + path : option + "=" + path;
    std::string instead;
    if (first == "~") instead = (unixPath ? option : option + "=") + "$HOME" + path.substr(1);
    if (!unixPath) instead += (instead.empty() ? "" : " or ") + option + " " + path;
    if (instead.empty()) instead = "the folder's whole path";
    return typed + ": there is no folder \"" + first +
           "\": the shell expands \"~\" only at the start of a word, not after \"" +
           (unixPath ? ":" : "=") + "\"; write " + instead;
  }
  return {};
}

// Home Assistant's discovery prefix is "homeassistant" unless its configuration names another.
std::string parseMqttDiscovery(const std::string& value, Options& options) {
  options.mqtt.discoveryPrefix = value.empty() ? "homeassistant" : value;
  return {};
}

// A Modbus unit id is one byte; 0 and 255 are ids too, which some clients send to a device
// reached directly over TCP.
std::string parseModbusUnit(const std::string& value, Options& options) {
  double unit = 0;
  std::string error = parseStartNumber(value, "--modbus-unit", "a unit id", 0, 255, true, unit);
  if (error.empty()) options.modbus.unit = static_cast<int>(unit);
  return error;
}

template <bool Options::*flag>
std::string setFlag(const std::string&, Options& options) {
  options.*flag = true;
  return {};
}

// One option as the table gives it: its names, whether it takes a value, and what it sets.
// getopt_long reads both "--name=value" and "--name value" for a required value; an optional
// value it takes in the "=" form only ("--name=" gives an empty value, not none), and parse()
// takes the next word as well where that is a number (--self-test 4), as no other word can
// follow there.
struct OptionRule {
  const char* name;
  char shortName;  // 0 for none
  int valueKind;   // no_argument, required_argument or optional_argument
  std::string (*take)(const std::string& value, Options& options);
  void (*takeWithoutValue)(Options& options) = nullptr;  // an optional value left out
};

const OptionRule optionRules[] = {
    {"help", 'h', no_argument, setFlag<&Options::help>},
    {"version", 'V', no_argument, setFlag<&Options::version>},
    {"display", 0, required_argument,
     [](const std::string& value, Options& o) {
       o.displayGiven = true;
       return parseDisplay(value, o.display);
     }},
    {"serial", 0, no_argument, setFlag<&Options::serial>},
    {"bitbang", 0, no_argument, setFlag<&Options::bitbang>},
    {"com1", 0, required_argument,
     [](const std::string& value, Options& o) { return parseComDevice(0, value, o); }},
    {"com2", 0, required_argument,
     [](const std::string& value, Options& o) { return parseComDevice(1, value, o); }},
    {"com3", 0, required_argument,
     [](const std::string& value, Options& o) { return parseComDevice(2, value, o); }},
    {"com4", 0, required_argument,
     [](const std::string& value, Options& o) { return parseComDevice(3, value, o); }},
    {"trace", 0, required_argument,
     [](const std::string& value, Options& o) {
       return parseFileName("--trace", "lines.vcd", value, o.tracePath);
     }},
    {"screenshot", 0, required_argument,
     [](const std::string& value, Options& o) {
       return parseFileName("--screenshot", "screen.png", value, o.screenshotPath);
     }},
    {"keys", 0, required_argument,
     [](const std::string& value, Options& o) {
       KeyScriptParse parsed = parseKeyScript(value);
       if (!parsed.error.empty()) return "--keys: " + parsed.error;
       o.keys = std::move(parsed.script);
       return std::string();
     }},
    {"log", 0, required_argument,
     [](const std::string& value, Options& o) {
       return parseFileName("--log", "values.csv", value, o.logPath);
     }},
    {"self-test", 0, optional_argument, parseSelfTestWords, selfTestEveryWord},
    {"report", 0, required_argument,
     [](const std::string& value, Options& o) {
       return parseFileName("--report", "report.json", value, o.reportPath);
     }},
    {"port", 0, required_argument, parsePort},
    {"delay", 0, required_argument, parseDelay},
    {"words", 0, required_argument, parseWords},
    {"control", 0, required_argument, parseControl},
    {"mqtt", 0, required_argument,
     [](const std::string& value, Options& o) {
       if (value.empty())
         return std::string("--mqtt needs a URL, for example --mqtt=mqtt://broker");
       o.mqtt.url = value;
       return std::string();
     }},
    {"mqtt-ca", 0, required_argument,
     [](const std::string& value, Options& o) {
       return parseFileName("--mqtt-ca", "ca.crt", value, o.mqtt.caFile);
     }},
    {"mqtt-credentials", 0, required_argument,
     [](const std::string& value, Options& o) {
       return parseFileName("--mqtt-credentials", "broker-login", value, o.mqtt.credentialsFile);
     }},
    {"mqtt-discovery", 0, optional_argument, parseMqttDiscovery},
    {"modbus", 0, required_argument,
     [](const std::string& value, Options& o) {
       if (value.empty()) return std::string("--modbus needs a port, for example --modbus=1502");
       o.modbus.address = value;
       return std::string();
     }},
    {"modbus-unit", 0, required_argument, parseModbusUnit},
    {"modbus-read-only", 0, no_argument,
     [](const std::string&, Options& o) {
       o.modbus.readOnly = true;
       return std::string();
     }},
    {"web", 0, required_argument,
     [](const std::string& value, Options& o) {
       if (value.empty())
         return std::string("--web needs an address, for example --web=8080 or --web=unix:PATH");
       o.web.address = value;
       return std::string();
     }},
    {"web-read-only", 0, no_argument,
     [](const std::string&, Options& o) {
       o.web.readOnly = true;
       return std::string();
     }},
    {"web-esc-stops", 0, no_argument,
     [](const std::string&, Options& o) {
       o.web.escStops = true;
       return std::string();
     }},
    {"web-token", 0, required_argument,
     [](const std::string& value, Options& o) {
       if (value.empty()) return std::string("--web-token needs a file: --web-token=FILE");
       o.web.tokenFile = value;
       return std::string();
     }},
    {"list-ports", 0, no_argument, setFlag<&Options::listPorts>},
};

// A word of digits only: the value of an optional number given as the next word. The program
// takes no operands, so such a word could mean nothing else.
bool isNumber(std::string_view word) {
  return !word.empty() && word.find_first_not_of("0123456789") == std::string_view::npos;
}

// getopt_long's val for a rule: its short letter, else a number past every character.
constexpr int firstLongOnlyValue = 256;
int valueOf(std::size_t rule) {
  const char shortName = optionRules[rule].shortName;
  return shortName != 0 ? shortName : firstLongOnlyValue + static_cast<int>(rule);
}

const OptionRule* ruleOf(int value) {
  for (std::size_t rule = 0; rule < std::size(optionRules); ++rule) {
    if (valueOf(rule) == value) return &optionRules[rule];
  }
  return nullptr;
}

// The names in the table that a long option typed as `typed` (without "--" and "=...") could
// mean: the one it spells out, or every one it begins, as getopt_long takes abbreviations.
std::vector<std::string_view> namesMeant(std::string_view typed) {
  std::vector<std::string_view> meant;
  for (const OptionRule& rule : optionRules) {
    const std::string_view name = rule.name;
    if (name == typed) return {name};
    if (!typed.empty() && name.substr(0, typed.size()) == typed) meant.push_back(name);
  }
  return meant;
}

// Why getopt_long refused an option. optopt tells which: the letter of an unknown short option,
// else (a long option) 0 when no name fits, or the value of the one that takes no value.
std::string refusal(const std::string& longArgument, int optionCharacter) {
  if (optionCharacter > 0 && optionCharacter < firstLongOnlyValue &&
      ruleOf(optionCharacter) == nullptr) {
    return std::string("unknown option \"-") + static_cast<char>(optionCharacter) + "\"";
  }
  if (longArgument.rfind("--", 0) != 0) return "unknown option \"" + longArgument + "\"";
  const std::string typed = longArgument.substr(2, longArgument.find('=') - 2);
  const std::vector<std::string_view> meant = namesMeant(typed);
  if (meant.empty()) return "unknown option \"" + longArgument + "\"";
  if (meant.size() > 1) {
    std::string names;
    for (std::string_view name : meant)
      names += (names.empty() ? "--" : ", --") + std::string(name);
    return "option \"--" + typed + "\" is ambiguous: " + names;
  }
  return "--" + std::string(meant.front()) + " takes no value";
}

// The program takes no operands. A word that names a device is most likely the module's port,
// as other serial programs take it: say how to give it.
std::string operandRefusal(const std::string& operand) {
  struct stat facts {};
  const bool namesDevice = operand.rfind("/dev/", 0) == 0 || operand.rfind("tty", 0) == 0 ||
                           (stat(operand.c_str(), &facts) == 0 && S_ISCHR(facts.st_mode));
  if (namesDevice) {
    return "\"" + operand +
           "\" is no option; for the module on that device as COM1, give --com1=" + operand;
  }
  return "unexpected argument \"" + operand + "\": pellamorvint takes options only";
}

// getopt_long works on a C argument vector and moves its pointers about; each pointer still
// leads back to the argument it came from, so an error can quote that argument whole.
class ArgumentVector {
 public:
  explicit ArgumentVector(const std::vector<std::string>& arguments) : texts_(arguments) {
    texts_.insert(texts_.begin(), "pellamorvint");
    for (std::string& text : texts_) pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
  }
  int count() const { return static_cast<int>(texts_.size()); }
  char** vector() { return pointers_.data(); }
  const std::string& original(int index) const {
    for (const std::string& text : texts_) {
      if (text.data() == pointers_[static_cast<std::size_t>(index)]) return text;
    }
    return texts_.front();
  }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

std::string parse(const std::vector<std::string>& arguments, Options& options) {
  std::vector<option> longOptions;
  std::string shortOptions = ":";  // ':' first: a missing value is told from an unknown option
  for (std::size_t rule = 0; rule < std::size(optionRules); ++rule) {
    const OptionRule& r = optionRules[rule];
    longOptions.push_back(option{r.name, r.valueKind, nullptr, valueOf(rule)});
    if (r.shortName != 0) shortOptions += r.shortName;
  }
  longOptions.push_back(option{});

  ArgumentVector argv(arguments);
  opterr = 0;  // the messages are ours, one line each
  optind = 0;  // 0, not 1: glibc starts afresh, so the parse can be run again
  for (;;) {
    const int found =
        getopt_long(argv.count(), argv.vector(), shortOptions.c_str(), longOptions.data(), nullptr);
    if (found == -1) break;
    // After a long option, optind has moved past it.
    if (found == '?') return refusal(argv.original(optind - 1), optopt);
    const OptionRule* rule = ruleOf(found == ':' ? optopt : found);
    if (rule == nullptr) return "unknown option \"" + argv.original(optind - 1) + "\"";
    const std::string name = std::string("--") + rule->name;
    // "--trace --keys=x" would take "--keys=x" as the file name: an option is never a value.
    const bool separateValue = optarg != nullptr && optarg == argv.vector()[optind - 1];
    if (found == ':' || (separateValue && std::string_view(optarg).rfind("--", 0) == 0))
      return name + " needs a value: " + name + "=...";
    std::string value = optarg ? std::string(optarg) : std::string();
    if (!optarg && rule->valueKind == optional_argument && optind < argv.count() &&
        isNumber(argv.vector()[optind])) {
      value = argv.vector()[optind++];
    } else if (!optarg && rule->takeWithoutValue) {
      rule->takeWithoutValue(options);
      continue;
    }
    if (std::string error = rule->take(value, options); !error.empty()) return error;
  }
  if (optind < argv.count()) return operandRefusal(argv.original(optind));
  if (std::string problem = unexpandedHomeProblem(options); !problem.empty()) return problem;
  return {};
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine result;
  // The error repeats what was typed; a line end or escape sequence in it would break the one
  // error line or drive the terminal.
  result.error = visibleText(parse(arguments, result.options));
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
  --log=FILE.csv            record the values shown, a row for each pass that changed one
  --self-test[=WORDS]       test the module with a loop-back plug on WORDS words (1-16,
                            default 16), report on standard output and exit: 0 pass,
                            1 fail, interrupted or error; no screen unless --display
  --report=FILE.json        write the self-test's result as JSON
  --port=N --delay=N --words=N
                            start values: COM port 1-4, delay 1-9999, words 1-16
                            (default COM1, 100, 1 word); the keys change them as ever
  --control=stdio|unix[:PATH]
                            take requests from other programs, one JSON object a
                            line: on standard input and output, or on a Unix socket
                            (mode 0600, several clients, removed at the end; default
                            $XDG_RUNTIME_DIR/pellamorvint.sock, else in a private
                            folder /tmp/pellamorvint-UID)
  --mqtt=URL                publish the state and take commands on an MQTT broker:
                            mqtt://HOST[:PORT][/PREFIX], or mqtts:// for TLS
  --mqtt-ca=FILE            the CA certificate of an mqtts broker (default: the
                            system's CA store)
  --mqtt-credentials=FILE   the broker's user and password, a line each, in a file
                            only its owner can read (or PELLAMORVINT_MQTT_USER and
                            PELLAMORVINT_MQTT_PASSWORD in the environment)
  --mqtt-discovery[=PREFIX] announce the module to Home Assistant (default prefix
                            homeassistant)
  --modbus=[HOST:]PORT      serve the module as a Modbus TCP device (HOST 127.0.0.1
                            unless given; 0.0.0.0 for every address); PORT 0 takes
                            a free port; the register map is in pellamorvint(1)
  --modbus-unit=N           answer only unit id N (0-255; default: any)
  --modbus-read-only        refuse every Modbus write (exception 01)
  --web=[HOST:]PORT|unix:PATH
                            serve a live page of the module: the screen, the words
                            as switches and lamps, the inputs, the settings, a chart;
                            HOST 127.0.0.1 unless given (any other address needs the
                            access token); unix:PATH for a reverse proxy (mode 0600)
  --web-read-only           the page shows everything and switches nothing
  --web-token=FILE          the page's access token, the first line of a file only
                            its owner can read, asked for on every address (without
                            it a token is made when the address is not the loopback)
  --web-esc-stops           Esc typed on the page stops the run, as on the screen
  --list-ports              list the serial ports found and exit
  -h, --help, -V, --version

An option's value goes after "=" or as the next word: --display terminal.
A FILE of - is standard output.
Keys while it runs: C next COM port, U/D delay up/down, W one more I/O word,
Q select next word, H all outputs high, L all outputs low, 0-7 toggle a bit of
the selected word, Esc stop.
)";
}

}  // namespace pellamorvint
