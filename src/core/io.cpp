#include "core/io.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Reads fd to its end; `errnoOut`, when given, receives the failure's errno.
static Result<std::string> readFd(int fd, const std::string& name, int* errnoOut = nullptr) {
  std::string out;
  char buf[65536];
  for (;;) {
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
}

Result<std::string> FdReader::readAll() { return readFd(fd_, name_); }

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

}  // namespace vorn
