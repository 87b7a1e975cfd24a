#include "platform/bitbang/guardian_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "iolink/uart_lines.h"
#include "platform/bitbang/bitbang_lines.h"
#include "platform/bitbang/chip_model.h"
#include "platform/bitbang/libftdi_chip.h"

namespace pellamorvint {

namespace {

// The guardian's descriptor of the pipe, its reading end.
constexpr int newsDescriptor = 3;
constexpr std::chrono::milliseconds openPause{50};

const char* chipArgument(GuardedChip chip) {
  return chip == GuardedChip::chipModel ? "chip-model" : "libftdi";
}

// How a process that was waited for ended, for the messages: "killed by SIGKILL".
std::string endingOf(int status) {
  if (WIFSIGNALED(status)) {
    const char* name = sigabbrev_np(WTERMSIG(status));
    return "killed by " + (name != nullptr ? "SIG" + std::string(name)
                                           : "signal " + std::to_string(WTERMSIG(status)));
  }
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

// The program's side: the writing end of the pipe and the guardian's process.
class GuardianProcess final : public AdapterGuardian {
 public:
  GuardianProcess(pid_t process, int news) : process_(process), news_(news) {}
  ~GuardianProcess() override {
    if (!ending_.empty()) {
      ::close(news_);
      return;
    }
    tell(GuardianNews::givenBack);
    ::close(news_);
    // It ends at once on that word; waiting for it leaves no process behind.
    while (waitpid(process_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  GuardianProcess(const GuardianProcess&) = delete;
  GuardianProcess& operator=(const GuardianProcess&) = delete;

  void adapterInBitBang(bool inBitBang) override {
    tell(inBitBang ? GuardianNews::inBitBang : GuardianNews::notInHand);
  }

  // The guardian holds the pipe's only reading end until it ends: once that is closed, the
  // writing end polls as an error, and the process is there to be waited for.
  std::string endedHow() override {
    if (!ending_.empty()) return ending_;
    pollfd pipe{news_, 0, 0};
    if (poll(&pipe, 1, 0) <= 0 || (pipe.revents & POLLERR) == 0) return {};
    int status = 0;
    while (waitpid(process_, &status, 0) < 0 && errno == EINTR) {
    }
    ending_ = endingOf(status);
    return ending_;
  }

 private:
  // A guardian that has gone makes the write fail: there is no one left to tell, and SIGPIPE
  // is ignored.
  void tell(GuardianNews news) {
    const char byte = static_cast<char>(news);
    while (::write(news_, &byte, 1) < 0 && errno == EINTR) {
    }
  }

  pid_t process_;
  int news_;
  std::string ending_;  // once it has been waited for
};

// What the guardian is given of the program's environment: nothing but what tells a chip
// model where to log, and in a sanitizer's build the sanitizer's own settings, so that it
// reports as the program does. Whatever else the program was started with (the MQTT password,
// a token, the user's settings) is none of its business.
std::vector<std::string> guardianEnvironment(GuardedChip chip) {
  std::vector<std::string> environment;
  const auto pass = [&environment](const char* name) {
    if (const char* value = std::getenv(name))
      environment.push_back(std::string(name) + "=" + value);
  };
  if (chip == GuardedChip::chipModel) pass(chipModelLogVariable);
  for (const char* sanitizer : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
    pass(sanitizer);
  return environment;
}

std::unique_ptr<AdapterGuardian> startGuardian(GuardedChip chip, const GuardedAdapter& adapter,
                                               std::string& problem) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    problem = std::string("no pipe: ") + std::strerror(errno);
    return nullptr;
  }
  // What it knows from the start is in the pipe before it runs: a program killed just after
  // starting it leaves no gap in which the guardian would not know the adapter's mode.
  if (adapter.inBitBang) {
    const char news = static_cast<char>(GuardianNews::inBitBang);
    [[maybe_unused]] const ssize_t told = ::write(ends[1], &news, 1);  // an empty pipe takes it
  }
  // A dup2 onto itself would leave close-on-exec set: the reading end must not already be 3.
  int reading = ends[0];
  if (reading == newsDescriptor) {
    reading = fcntl(ends[0], F_DUPFD_CLOEXEC, newsDescriptor + 1);
    ::close(ends[0]);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, reading, newsDescriptor);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);

  const std::string letter(1, interfaceLetter(adapter.chipInterface));
  std::string texts[] = {"pellamorvint",     guardianCommand, chipArgument(chip),
                         adapter.openString, letter,          adapter.name};
  char* argv[std::size(texts) + 1] = {};
  for (std::size_t i = 0; i < std::size(texts); ++i) argv[i] = texts[i].data();
  std::vector<std::string> environment = guardianEnvironment(chip);
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  pid_t process = -1;
  const int error =
      posix_spawn(&process, "/proc/self/exe", &actions, &attributes, argv, envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(reading);
  if (error != 0) {
    ::close(ends[1]);
    problem = std::string("it could not be started: ") + std::strerror(error);
    return nullptr;
  }
  return std::make_unique<GuardianProcess>(process, ends[1]);
}

// A chip model has nothing on its pins in the guardian: what the program's module saw is gone
// with the program. Its log is what tells.
class NothingOnTheLines final : public PortAccess {
 public:
  void portWrite(std::uint16_t, std::uint8_t) override {}
  std::uint8_t portRead(std::uint16_t) override { return 0x00; }
};

struct GuardiansChip {
  NothingOnTheLines lines;
  std::unique_ptr<FtdiChip> chip;
};

void makeChip(GuardiansChip& made, const std::string& kind) {
  if (kind != chipArgument(GuardedChip::chipModel)) {
    made.chip = makeLibftdiChip();
    return;
  }
  auto model = std::make_unique<ChipModel>(made.lines, PortBaseTable[0], chipModelType,
                                           SampleOrder::afterApplying);
  model->leftInBitBang(0x00);
  if (const char* log = std::getenv(chipModelLogVariable)) model->logTo(log, "guardian");
  made.chip = std::move(model);
}

bool isPipe(int descriptor) {
  struct stat facts {};
  return fstat(descriptor, &facts) == 0 && S_ISFIFO(facts.st_mode);
}

std::optional<ChipInterface> interfaceNamed(const std::string& letter) {
  if (letter.size() != 1 || letter[0] < 'A' || letter[0] > 'D') return std::nullopt;
  return static_cast<ChipInterface>(letter[0] - 'A');
}

// Until the program has given the adapter back, or has gone.
GuardianWatch watchTheProgram() {
  GuardianWatch watch;
  char news[64];
  for (;;) {
    const ssize_t got = ::read(newsDescriptor, news, sizeof news);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return watch;
    for (ssize_t i = 0; i < got; ++i) watch.take(news[i]);
    if (watch.givenBack) return watch;
  }
}

void say(const std::string& line) {
  const std::string message = "pellamorvint: " + line + "\n";
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message.data(), message.size());
}

}  // namespace

GuardianStarter guardianProcesses(GuardedChip chip) {
  return [chip](const GuardedAdapter& adapter, std::string& problem) {
    return startGuardian(chip, adapter, problem);
  };
}

int runGuardianProcess(const std::vector<std::string>& arguments) {
  // kind, open string, interface letter, name: as startGuardian gives them.
  const std::optional<ChipInterface> chipInterface =
      arguments.size() == 4 ? interfaceNamed(arguments[2]) : std::nullopt;
  if (!chipInterface || !isPipe(newsDescriptor)) {
    say(std::string(guardianCommand) + " is started by the program itself, for its FTDI adapters");
    return 2;
  }
  // Its own session keeps the terminal's signals away; these would come only from a kill.
  for (int signal : {SIGINT, SIGQUIT, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE}) {
    ::signal(signal, SIG_IGN);
  }
  // Nothing of the program's but the pipe and standard error: a trace or a pipe that a reader
  // waits on must close when the program goes.
  close_range(newsDescriptor + 1, ~0U, 0);

  const GuardianWatch watch = watchTheProgram();
  if (watch.givenBack) return 0;

  const GuardedAdapter adapter{arguments[1], *chipInterface, arguments[3]};
  GuardiansChip chip;
  makeChip(chip, arguments[0]);
  const PutBackResult result = putAdapterBack(*chip.chip, adapter, watch.inBitBang,
                                              [] { std::this_thread::sleep_for(openPause); });
  const std::string ended = adapter.name + ": the program ended without giving the adapter back";
  switch (result.outcome) {
    case PutBackResult::Outcome::putBack:
      say(ended +
          "; it is in its UART mode again, its lines at rest and the serial driver "
          "attached");
      return 0;
    case PutBackResult::Outcome::adapterGone:
      return 0;  // unplugged: it starts in its UART mode when it is plugged in again
    case PutBackResult::Outcome::failed:
      break;
  }
  if (result.uartModeAgain) {
    say(ended + "; it is in its UART mode again and the serial driver attached, but " +
        result.error);
  } else {
    say(ended + ", and it could not be put back in its UART mode: " + result.error +
        "; unplug it and plug it in again");
  }
  return 1;
}

}  // namespace pellamorvint
