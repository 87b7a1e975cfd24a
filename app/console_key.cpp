#include "app/console_key.h"

#include <termios.h>
#include <unistd.h>

namespace pellamorvint {

void waitForOneConsoleKey() {
  termios saved{};
  const bool haveTermios = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (haveTermios) {
    // Keys typed while the program ran are not the answer to the prompt: they go first.
    tcflush(STDIN_FILENO, TCIFLUSH);
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  char key;
  [[maybe_unused]] const ssize_t got = read(STDIN_FILENO, &key, 1);
  if (haveTermios) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

}  // namespace pellamorvint
