/*
 * Splits a command text into words, spawns it with a pipe as its input and hands the caller the
 * pipe's write end. The caller owns that descriptor and must close it before waiting, or a command
 * that reads to the end of its input would not finish. Writes in between belong inside the
 * lifetime of the signal guard.
 */
#include "posix/dos/printer_command.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "posix/signal_waits.h"

extern char** environ;

namespace zolf::host {

std::vector<std::string> commandWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      // A run of separators adds no empty word: "a \t b" gives "a" and "b".
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

int startPrinterCommand(const std::string& text, pid_t* child) {
  std::vector<std::string> words = commandWords(text);
  if (words.empty()) {
    errno = ENOENT;
    return -1;
  }
  std::vector<char*> argv;
  // The pointers borrow the strings' storage, so words must stay unchanged until the spawn
  // returns.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int ends[2];
  // Close-on-exec keeps the write end out of the command, which would otherwise hold its own input
  // open and never see its end. The copy made on descriptor 0 does not inherit the flag.
  if (::pipe2(ends, O_CLOEXEC) != 0) return -1;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
  ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
  ::posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setsigdefault(&attributes, &all);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // The C library reports a command that cannot be executed here, not later.
  const int result = ::posix_spawnp(child, argv[0], &actions, &attributes, argv.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(ends[0]);
  if (result != 0) {
    ::close(ends[1]);
    // The spawn call returns its error number instead of setting errno.
    errno = result;
    return -1;
  }
  return ends[1];
}

PipeSignalHeld::PipeSignalHeld() {
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  ::sigprocmask(SIG_BLOCK, &pipeSignal, &before_);
  sigset_t pending;
  sigpending(&pending);
  alreadyPending_ = sigismember(&pending, SIGPIPE);
}

PipeSignalHeld::~PipeSignalHeld() {
  // The caller still has to see the errno of its failed write, such as EPIPE.
  const int savedErrno = errno;
  sigset_t pending;
  sigpending(&pending);
  // A signal pending before the guard began is not ours to discard.
  if (sigismember(&pending, SIGPIPE) && !alreadyPending_) {
    // Raised by a write meanwhile: discarded now, so it is not delivered
    // later. A pending signal whose action is set to be ignored is
    // discarded, blocked or not; the action is then put back.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction previous {};
    if (::sigaction(SIGPIPE, &ignore, &previous) == 0) ::sigaction(SIGPIPE, &previous, nullptr);
  }
  ::sigprocmask(SIG_SETMASK, &before_, nullptr);
  errno = savedErrno;
}

CommandEnd finishPrinterCommand(RunLoop& loop, pid_t child) {
  int status = 0;
  if (!waitChildInterruptible(loop, child, &status)) {
    // Not ended, or not ours to wait for.
    if (::kill(child, 0) == 0) return CommandEnd::kLeft;
    return CommandEnd::kFailed;
  }
  // Death by a signal is no exit, so it counts as failed.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? CommandEnd::kDone : CommandEnd::kFailed;
}

}  // namespace zolf::host
