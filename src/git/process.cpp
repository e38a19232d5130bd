#include "git/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "core/environment.hpp"
#include "core/io.hpp"
#include "core/quote.hpp"

namespace vorn {

namespace {

// The most output kept from a child. git's answers to the queries are a
// line each; a git (or a wrapper, a hook) that writes without end is stopped
// here rather than filling memory.
constexpr std::size_t kMaxOutput = 8u << 20;

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Milliseconds poll() may wait: until the deadline (0 once it passed), and at
// most 100 ms at a time, so that a cancellation from another thread is seen.
int pollTimeout(const Context& ctx) {
  constexpr long kSlice = 100;
  auto remaining = ctx.remaining();
  if (!remaining) return static_cast<int>(kSlice);
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*remaining).count();
  if (left <= 0) return 0;
  return static_cast<int>(left > kSlice ? kSlice : left);
}

std::string describeStatus(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    if (sig == SIGKILL) return "signal: killed";
    // The system's name of the signal, in lower case as every message is.
    std::string name = ::strsignal(sig);
    if (!name.empty()) name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    return "signal: " + name;
  }
  return "exit status unknown";
}

// Waits for the child; kills it when the context ends first. Every
// command's context has a deadline, so the wait sleeps on a descriptor that
// wakes when the child exits (short sleeps where the kernel has none),
// looking at the context between slices.
int reap(const Context& ctx, pid_t pid, bool& killed) {
  const Fd exits(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) return status;
    if (!killed && ctx.done()) {
      ::kill(pid, SIGKILL);
      killed = true;
    }
    if (exits) {
      pollfd p{exits.get(), POLLIN, 0};
      (void)::poll(&p, 1, killed ? 100 : pollTimeout(ctx));
    } else {
      ::usleep(2000);
    }
  }
}

}  // namespace

std::optional<std::string> lookPath(const std::string& program) {
  if (program.find('/') != std::string::npos) {
    if (isExecutableFile(program)) return program;
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string_view rest(path);
  while (true) {
    auto colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    if (!dir.empty() && dir[0] == '/') {
      std::string candidate(dir);
      if (candidate.back() != '/') candidate.push_back('/');
      candidate += program;
      if (isExecutableFile(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

processResult runProcess(const Context& ctx, const std::string& program, const std::vector<std::string>& args,
                         const std::string& dir) {
  processResult result;
  if (auto err = ctx.err()) {
    result.failure = err->message;
    return result;
  }
  auto exe = lookPath(program);
  if (!exe) {
    result.failure = "exec: " + quote(program) + ": executable file not found in $PATH";
    return result;
  }

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    result.failure = "pipe: " + errnoText(errno);
    return result;
  }
  Fd readEnd(fds[0]);
  Fd writeEnd(fds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 2);
  // The child enters the directory itself: the program's own working
  // directory is shared by every thread and never changes.
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The program ignores SIGPIPE for its own writes; the child gets the default.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  std::vector<char*> env = childEnvironment();
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, exe->c_str(), &actions, &attr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  writeEnd.reset();
  if (rc != 0) {
    result.failure = "fork/exec " + *exe + ": " + errnoText(rc);
    return result;
  }

  bool killed = false;
  bool tooLarge = false;
  char buf[8192];
  for (;;) {
    pollfd p{readEnd.get(), POLLIN, 0};
    int n = ::poll(&p, 1, pollTimeout(ctx));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || ctx.done()) {
      if (ctx.done()) {
        ::kill(pid, SIGKILL);
        killed = true;
        break;
      }
      continue;
    }
    ssize_t r = ::read(readEnd.get(), buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    if (result.output.size() + static_cast<std::size_t>(r) > kMaxOutput) {
      ::kill(pid, SIGKILL);
      killed = true;
      tooLarge = true;
      break;
    }
    result.output.append(buf, static_cast<std::size_t>(r));
  }
  readEnd.reset();

  int status = reap(ctx, pid, killed);
  if (tooLarge) {
    // What came is no answer, and too much to show as one.
    std::string().swap(result.output);
    result.failure = "output larger than " + std::to_string(kMaxOutput >> 20) + " MiB";
    return result;
  }
  if (killed) {
    auto err = ctx.err();
    result.failure = err ? err->message : "signal: killed";
    return result;
  }
  result.exited = WIFEXITED(status);
  if (result.exited && WEXITSTATUS(status) == 0) {
    result.ok = true;
  } else {
    result.failure = describeStatus(status);
  }
  return result;
}

}  // namespace vorn
