// atisp-simboard: runs a program wired to the simulated board. It makes a
// pseudo-terminal, names its terminal side as the program's COM2
// (FLASHWRIGHT_COM2) and hands the other side to the simulated chip
// (ATISP_SIM_SERIAL_FD), so the serial boot requests reach the board.
//
//   atisp-simboard flashwright image.hex
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s program [arguments...]\n", argv[0]);
    return 2;
  }
  int board = -1;
  int terminal = -1;
  if (::openpty(&board, &terminal, nullptr, nullptr, nullptr) != 0) {
    std::perror("atisp-simboard: openpty");
    return 1;
  }
  // This process keeps the terminal side open so the line never hangs up between
  // the program's opens; the program opens it again by name.
  ::fcntl(terminal, F_SETFD, FD_CLOEXEC);
  termios raw{};
  ::tcgetattr(terminal, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(terminal, TCSANOW, &raw);
  const char* name = ::ttyname(terminal);
  if (!name) {
    std::perror("atisp-simboard: ttyname");
    return 1;
  }
  ::setenv("FLASHWRIGHT_COM2", name, 1);
  ::setenv("ATISP_SIM_SERIAL_FD", std::to_string(board).c_str(), 1);

  const pid_t child = ::fork();
  if (child < 0) {
    std::perror("atisp-simboard: fork");
    return 1;
  }
  if (child == 0) {
    ::execvp(argv[1], argv + 1);
    std::perror("atisp-simboard: exec");
    ::_exit(127);
  }
  ::close(board);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
