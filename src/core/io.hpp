#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.hpp"

namespace vorn {

// Owns a file descriptor and closes it when destroyed; -1 holds none.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes the descriptor now; the result is close()'s errno, 0 on success.
  int reset();

 private:
  int fd_ = -1;
};

// A byte-stream sink: the output document and the version line go to one.
class Writer {
 public:
  virtual ~Writer() = default;
  // Writes all bytes; an error when any could not be written.
  virtual Status write(std::string_view bytes) = 0;
};

// A byte-stream source that is always read to its end.
class Reader {
 public:
  virtual ~Reader() = default;
  // Everything up to the end of the stream; an error when reading fails.
  virtual Result<std::string> readAll() = 0;
  // Like readAll, but a stream may stop reading once it holds more than
  // `limit` bytes: a result longer than `limit` means the stream was longer.
  virtual Result<std::string> readUpTo(std::size_t limit) {
    (void)limit;
    return readAll();
  }
  // After readAll failed: the bytes that arrived before the failure.
  virtual std::string receivedBeforeFailure() { return {}; }
};

// Writes to a file descriptor; `name` appears in error texts ("write stdout: ...").
class FdWriter final : public Writer {
 public:
  FdWriter(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  Status write(std::string_view bytes) override;

 private:
  int fd_;
  std::string name_;
};

// Reads a file descriptor to its end.
class FdReader final : public Reader {
 public:
  FdReader(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  Result<std::string> readAll() override;
  Result<std::string> readUpTo(std::size_t limit) override;

 private:
  int fd_;
  std::string name_;
};

// Accepts and drops everything.
class DiscardWriter final : public Writer {
 public:
  Status write(std::string_view) override { return ok(); }
};

// Collects everything written into a string (tests, benchmarks).
class StringWriter final : public Writer {
 public:
  Status write(std::string_view bytes) override {
    text.append(bytes);
    return ok();
  }
  std::string text;
};

// Yields a fixed text once (tests), or an error when `failure` is set, after
// which the text counts as what arrived before the failure.
class StringReader final : public Reader {
 public:
  explicit StringReader(std::string text) : text_(std::move(text)) {}
  Result<std::string> readAll() override {
    reads++;
    if (!failure.empty()) return fail(failure);
    return std::exchange(text_, std::string());
  }
  std::string receivedBeforeFailure() override { return text_; }
  std::string failure;
  int reads = 0;

 private:
  std::string text_;
};

// The whole content of the file at `path`. The error text is the system's
// description ("open body.md: No such file or directory"); `errnoOut`, when
// given, receives the failure's errno value.
Result<std::string> readFile(const std::string& path, int* errnoOut = nullptr);

// Where a file lives: its device and inode, for telling whether two paths
// name the same file.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The content of the regular file at `path` (links followed), at most
// `maxBytes` bytes. Nothing else is read, and nothing blocks: the file is
// opened without waiting, so a FIFO or a device fails at once. Errors: as
// readFile's, "%s is not a regular file (a FIFO)" (a character device, a
// block device, a socket; a directory keeps "read %s: Is a directory"), and
// "%s is larger than %d MiB". `errnoOut` receives the failure's errno value
// (0 for the two texts above); `identity`, when given, the file's identity.
Result<std::string> readRegularFile(const std::string& path, std::size_t maxBytes, int* errnoOut = nullptr,
                                    FileIdentity* identity = nullptr);

// The identity of the file at `path`, links followed; none when it cannot be
// found.
std::optional<FileIdentity> fileIdentity(const std::string& path);

// Which of the standard descriptors (0, 1, 2) were closed at start.
struct ClosedStandardStreams {
  bool in = false;
  bool out = false;
  bool err = false;
};

// For the start of main, before anything is opened: each standard
// descriptor that is closed is opened on /dev/null, so that no file, pipe or
// socket opened later takes its number and receives what was meant for the
// stream. Says which were closed, so that the program can still treat them
// as closed.
ClosedStandardStreams reopenClosedStandardStreams();

// The system's description of errno value `err` ("No such file or directory").
std::string errnoText(int err);

// A file that lives only as long as its descriptor, in memory where the
// system offers that (memfd), else unlinked in the temporary directory.
// Error: "create a file for %s: %s".
Result<Fd> anonymousFile(const std::string& what);

}  // namespace vorn
