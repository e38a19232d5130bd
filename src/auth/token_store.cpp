#include "auth/token_store.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <vector>

#include "core/io.hpp"
#include "core/quote.hpp"
#include "core/text.hpp"
#include "core/try.hpp"
#include "core/url.hpp"
#include "git/remote.hpp"
#include "json/decode.hpp"
#include "json/write.hpp"

namespace vorn {

namespace {

std::string dirName(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file that a save replaces: the path itself, or, when it is a symbolic
// link, the file the chain of links ends at (which may not exist yet).
Result<std::string> replacementTarget(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::vector<char> buf(PATH_MAX + 1);
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size() - 1);
    if (n < 0) return fail(path + ": " + errnoText(errno));
    std::string target(buf.data(), static_cast<std::size_t>(n));
    path = target.starts_with("/") ? target : dirName(path).append("/").append(target);
  }
  return fail(path + ": " + errnoText(ELOOP));
}

Status makeDirectories(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return ok();
    return fail("mkdir " + dir + ": " + errnoText(ENOTDIR));
  }
  if (std::string parent = dirName(dir); parent != dir) {
    TRY(makeDirectories(parent));
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail("mkdir " + dir + ": " + errnoText(errno));
  return ok();
}

// Holds an exclusive lock on a file until destroyed (closing the file
// releases the lock).
class FileLock {
 public:
  // Waits at most `wait` for the lock: a save holds it for milliseconds, so
  // a holder that keeps it longer is stuck (or stopped), and is not waited
  // for without end.
  static Result<FileLock> acquire(const std::string& path, std::chrono::milliseconds wait) {
    Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!fd) return fail("open " + path + ": " + errnoText(errno));
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) return fail("lock " + path + ": " + errnoText(errno));
      if (std::chrono::steady_clock::now() >= deadline) {
        return fail("another process has held the token store's lock " + path + " for " +
                    std::to_string(std::chrono::ceil<std::chrono::seconds>(wait).count()) + " seconds");
      }
      ::usleep(10000);
    }
    return FileLock(std::move(fd));
  }

 private:
  explicit FileLock(Fd fd) : fd_(std::move(fd)) {}
  Fd fd_;
};

// The temporary files of saves, "<target>.tmp-" and six characters.
constexpr std::string_view kTempSuffix = ".tmp-";
constexpr std::size_t kTempRandomChars = 6;

// Removes the temporary files that saves killed before their rename left
// beside `target`. Only called under the store's lock, when no save is
// writing one.
void removeStrayTemporaries(const std::string& target) {
  const std::string dir = dirName(target);
  const std::string prefix = target.substr(target.rfind('/') + 1) + std::string(kTempSuffix);
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  while (const dirent* e = ::readdir(d)) {
    std::string_view name(e->d_name);
    if (name.size() == prefix.size() + kTempRandomChars && name.starts_with(prefix)) {
      (void)::unlink((dir + "/" + std::string(name)).c_str());
    }
  }
  ::closedir(d);
}

// Writes the bytes to a new temporary file next to `target`, flushed to disk
// and with mode 0600, and renames it over `target`; then flushes the directory.
Status replaceFile(const std::string& target, const std::string& bytes) {
  const std::string dir = dirName(target);
  std::string temp = target + std::string(kTempSuffix) + std::string(kTempRandomChars, 'X');
  Fd fd(::mkostemp(temp.data(), O_CLOEXEC));  // created 0600
  if (!fd) return wrap("write auth config", Error{"create " + temp + ": " + errnoText(errno)});
  auto discard = [&](const std::string& prefix, int err) {
    fd.reset();
    ::unlink(temp.c_str());
    return wrap(prefix, Error{temp + ": " + errnoText(err)});
  };
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return discard("write auth config", errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return discard("write auth config", errno);
  if (::fchmod(fd.get(), 0600) != 0) return discard("set auth config permissions", errno);
  if (int err = fd.reset(); err != 0) {
    ::unlink(temp.c_str());
    return wrap("write auth config", Error{temp + ": " + errnoText(err)});
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return wrap("write auth config", Error{"rename " + temp + " " + target + ": " + errnoText(err)});
  }
  // The rename is durable only once the directory itself is on disk.
  if (Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dirFd) ::fsync(dirFd.get());
  return ok();
}

// The store's bytes: two-space indented JSON, keys in byte order, one final line feed.
std::string encodeStore(const authConfig& config) { return json::encodeIndented(config); }

// JSON text is UTF-8: the encoder would write other bytes as U+FFFD, storing
// a token that is not the one handed over, under a key that no lookup
// matches. Such an entry is refused instead. The token is never quoted.
Status checkEncodable(const std::string& server, const std::string& token) {
  if (!validUTF8(server)) return wrap("encode auth config", Error{"server " + quote(server) + " is not valid UTF-8"});
  if (!validUTF8(token)) return wrap("encode auth config", Error{"token is not valid UTF-8"});
  return ok();
}

// The most a store may hold: a few hundred bytes a server, so this is far
// above any real store, and a file past it is no store of ours.
constexpr std::size_t kMaxStoreBytes = 16u << 20;

// Why the store is read: for a lookup, or to be rewritten by a save.
enum class StoreUse { Lookup, Rewrite };

// Reads the store. For a rewrite, a store with a string that the parser would
// change (bytes that are not UTF-8, a lone surrogate escape) is refused too:
// saving over it would silently change another server's entry. Lookups read
// such a store as the parser gives it.
Result<authConfig> readStore(const std::string& path, StoreUse use) {
  const bool forRewrite = use == StoreUse::Rewrite;
  authConfig config;
  int err = 0;
  auto content = readRegularFile(path, kMaxStoreBytes, &err);
  if (!content) {
    if (err == ENOENT) return config;
    return wrap("read auth config", content.error());
  }
  if (trimSpace(*content).empty()) return config;
  if (auto s = json::decode(*content, config, json::ParseMode::WholeInput); !s) {
    return wrap("parse auth config", s.error());
  }
  if (forRewrite) {
    if (auto at = json::unkeptTextOffset(*content)) {
      return wrap("parse auth config",
                  Error{"string at byte " + std::to_string(*at) + " is not valid UTF-8; saving would change it"});
    }
  }
  return config;
}

// Creates the directory part of `path` (0700) and enforces its mode.
Status prepareDirectory(const std::string& path) {
  const std::string dir = dirName(path);
  if (auto s = makeDirectories(dir); !s) return wrap("create auth config directory", s.error());
  if (::chmod(dir.c_str(), 0700) != 0) {
    return wrap("set auth config directory permissions", Error{"chmod " + dir + ": " + errnoText(errno)});
  }
  return ok();
}

}  // namespace

Result<std::string> normalizeServer(std::string_view text) {
  std::string_view s = trimSpace(text);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  if (s.empty()) return fail("server is required");
  const bool hasScheme = s.find("://") != std::string_view::npos;
  if (!hasScheme) {
    if (auto scp = splitSCPRemote(s)) {
      // As for an scp-like remote: a key that no host name can be is refused.
      if (!checkHostName(scp->host)) return fail("unsupported server " + quote(redactURL(s)));
      // "host:3000" names the port, as "https://host:3000" does: keyed by
      // the host alone, the token would go to the host's every other port.
      if (allDigits(scp->afterColon)) return scp->host + ":" + scp->afterColon;
      return std::move(scp->host);
    }
    if (s.find('/') != std::string_view::npos) return fail("unsupported server " + quote(redactURL(s)));
    return std::string(s);
  }
  auto url = parseURL(s);
  if (!url || url->host.empty()) return fail("unsupported server " + quote(redactURL(s)));
  return url->host;
}

Result<authConfig> loadAuthConfig(const std::string& path) { return readStore(path, StoreUse::Lookup); }

// Writes the encoded store over the file at `path` (its link target, when
// the path is a symbolic link).
Status replaceStore(const std::string& path, const std::string& bytes) {
  auto target = replacementTarget(path);
  if (!target) return wrap("write auth config", target.error());
  return replaceFile(*target, bytes);
}

Status saveAuthConfig(const std::string& path, const authConfig& config) {
  for (const auto& [server, entry] : config.Tokens) {
    TRY(checkEncodable(server, entry.Token));
  }
  const std::string bytes = encodeStore(config);
  TRY(prepareDirectory(path));
  return replaceStore(path, bytes);
}

Status saveAuthToken(const std::string& path, const std::string& server, const std::string& token,
                     std::chrono::milliseconds lockWait) {
  // An entry that cannot be stored as it is, and a store that cannot be read,
  // parsed or kept as it is, are reported before anything on disk changes;
  // such a store is never overwritten.
  TRY(checkEncodable(server, token));
  TRY(readStore(path, StoreUse::Rewrite));
  // The lock file lives beside the store, in the directory made (and given
  // its mode) here.
  TRY(prepareDirectory(path));
  auto lock = FileLock::acquire(path + ".lock", lockWait);
  if (!lock) return wrap("lock auth config", lock.error());

  // Read again under the lock: another save may have ended in between.
  TRY_ASSIGN(authConfig config, readStore(path, StoreUse::Rewrite));
  config.Tokens[server] = storedToken{token};
  auto target = replacementTarget(path);
  if (!target) return wrap("write auth config", target.error());
  removeStrayTemporaries(*target);
  return replaceFile(*target, encodeStore(config));
}

Result<std::string> tokenForServer(const std::string& override, const std::string& server) {
  TRY_ASSIGN(const std::string path, authConfigPath(override));
  TRY_ASSIGN(const authConfig config, loadAuthConfig(path));
  auto it = config.Tokens.find(server);
  if (it == config.Tokens.end()) return std::string();
  return it->second.Token;
}

}  // namespace vorn
