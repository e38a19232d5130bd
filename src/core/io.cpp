#include "core/io.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vorn {

std::string errnoText(int err) { return std::strerror(err); }

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

int Fd::reset() {
  if (fd_ < 0) return 0;
  int rc = ::close(std::exchange(fd_, -1));
  return rc == 0 ? 0 : errno;
}

Status FdWriter::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write " + name_ + ": " + errnoText(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok();
}

// Reads fd to its end, or until it holds more than `limit` bytes;
// `errnoOut`, when given, receives the failure's errno.
static Result<std::string> readFd(int fd, const std::string& name, int* errnoOut = nullptr,
                                  std::size_t limit = std::string::npos) {
  std::string out;
  char buf[65536];
  while (out.size() <= limit) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      const int err = errno;
      if (err == EINTR) continue;
      if (errnoOut != nullptr) *errnoOut = err;
      return fail("read " + name + ": " + errnoText(err));
    }
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

Result<std::string> FdReader::readAll() { return readFd(fd_, name_); }

Result<std::string> FdReader::readUpTo(std::size_t limit) { return readFd(fd_, name_, nullptr, limit); }

Result<std::string> readFile(const std::string& path, int* errnoOut) {
  auto failWith = [&](const char* what, int err) {
    if (errnoOut != nullptr) *errnoOut = err;
    return fail(std::string(what) + " " + path + ": " + errnoText(err));
  };
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return failWith("open", errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode)) return failWith("read", EISDIR);
  return readFd(fd.get(), path, errnoOut);
}

namespace {

// What a file that is not a regular one is, in words.
std::string fileKind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "of an unknown kind";
}

}  // namespace

Result<std::string> readRegularFile(const std::string& path, std::size_t maxBytes, int* errnoOut,
                                    FileIdentity* identity) {
  auto failWith = [&](const char* what, int err) {
    if (errnoOut != nullptr) *errnoOut = err;
    return fail(std::string(what) + " " + path + ": " + errnoText(err));
  };
  auto notRegular = [&](mode_t mode) {
    if (S_ISDIR(mode)) return failWith("read", EISDIR);
    if (errnoOut != nullptr) *errnoOut = 0;
    return fail(path + " is not a regular file (" + fileKind(mode) + ")");
  };
  // Opened without waiting: opening a FIFO would otherwise wait for a
  // writer, and a device could block on open.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) {
    const int err = errno;
    // A socket cannot be opened at all (ENXIO); say what it is.
    struct stat st {};
    if (err != ENOENT && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return notRegular(st.st_mode);
    return failWith("open", err);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return failWith("stat", errno);
  if (!S_ISREG(st.st_mode)) return notRegular(st.st_mode);
  if (identity != nullptr) *identity = FileIdentity{st.st_dev, st.st_ino};
  auto tooLarge = [&] {
    if (errnoOut != nullptr) *errnoOut = 0;
    return fail(path + " is larger than " + std::to_string(maxBytes >> 20) + " MiB");
  };
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes) return tooLarge();
  // The size may change while the file is read (a log being written): the
  // bound holds for what is read, not only for what fstat said.
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failWith("read", errno);
    }
    if (n == 0) return out;
    if (out.size() + static_cast<std::size_t>(n) > maxBytes) return tooLarge();
    out.append(buf, static_cast<std::size_t>(n));
  }
}

ClosedStandardStreams reopenClosedStandardStreams() {
  bool closed[3] = {false, false, false};
  // In ascending order: open() takes the lowest free number, which is then
  // the one being filled.
  for (int fd = 0; fd < 3; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    closed[fd] = true;
    // Held for the life of the process, like the stream it stands in for.
    int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      Fd extra(opened);
      ::dup2(extra.get(), fd);
    }
  }
  return ClosedStandardStreams{closed[0], closed[1], closed[2]};
}

std::optional<FileIdentity> fileIdentity(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino};
}

Result<Fd> anonymousFile(const std::string& what) {
  Fd fd(::memfd_create(what.c_str(), MFD_CLOEXEC));
  if (!fd) {
    const char* dir = std::getenv("TMPDIR");
    fd = Fd(::open(dir != nullptr && *dir != '\0' ? dir : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  }
  if (!fd) return fail("create a file for " + what + ": " + errnoText(errno));
  return fd;
}

}  // namespace vorn
