// Preloaded into vorn by the token-store tests: the process is killed at the
// moment it would rename a new token store into place, as a crash or a power
// cut at that point would end it.
#include <dlfcn.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

extern "C" int rename(const char* from, const char* to) {
  std::size_t n = std::strlen(to);
  if (n >= 9 && std::strcmp(to + n - 9, "auth.json") == 0) ::kill(::getpid(), SIGKILL);
  using renameFn = int (*)(const char*, const char*);
  static auto real = reinterpret_cast<renameFn>(::dlsym(RTLD_NEXT, "rename"));
  return real(from, to);
}
