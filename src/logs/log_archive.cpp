#include "logs/log_archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "core/dynamic_library.hpp"
#include "core/io.hpp"
#include "core/quote.hpp"
#include "core/try.hpp"
#include "logs/log_lines.hpp"

namespace vorn {

namespace {

// The entry points of libzip that the reader uses, resolved with dlopen.
struct ZipAPI {
  zip_source_t* (*source_buffer_create)(const void*, zip_uint64_t, int, zip_error_t*);
  zip_source_t* (*source_filep_create)(FILE*, zip_uint64_t, zip_int64_t, zip_error_t*);
  void (*source_free)(zip_source_t*);
  zip_t* (*open_from_source)(zip_source_t*, int, zip_error_t*);
  void (*discard)(zip_t*);
  const char* (*strerror)(zip_t*);
  zip_int64_t (*get_num_entries)(zip_t*, zip_flags_t);
  const char* (*get_name)(zip_t*, zip_uint64_t, zip_flags_t);
  int (*file_get_external_attributes)(zip_t*, zip_uint64_t, zip_flags_t, zip_uint8_t*, zip_uint32_t*);
  int (*stat_index)(zip_t*, zip_uint64_t, zip_flags_t, zip_stat_t*);
  zip_file_t* (*fopen_index)(zip_t*, zip_uint64_t, zip_flags_t);
  zip_int64_t (*fread)(zip_file_t*, void*, zip_uint64_t);
  int (*fclose)(zip_file_t*);
  const char* (*file_strerror)(zip_file_t*);
  void (*error_init)(zip_error_t*);
  void (*error_init_with_code)(zip_error_t*, int);
  const char* (*error_strerror)(zip_error_t*);
  void (*error_fini)(zip_error_t*);
};

Result<const ZipAPI*> loadZip() {
  return loadLibraryOnce<ZipAPI>("libzip", "libzip.so.4", [](DynamicLibrary& lib, ZipAPI& api) -> Status {
    lib.bind(api.source_buffer_create, "zip_source_buffer_create");
    lib.bind(api.source_filep_create, "zip_source_filep_create");
    lib.bind(api.source_free, "zip_source_free");
    lib.bind(api.open_from_source, "zip_open_from_source");
    lib.bind(api.discard, "zip_discard");
    lib.bind(api.strerror, "zip_strerror");
    lib.bind(api.get_num_entries, "zip_get_num_entries");
    lib.bind(api.get_name, "zip_get_name");
    lib.bind(api.file_get_external_attributes, "zip_file_get_external_attributes");
    lib.bind(api.stat_index, "zip_stat_index");
    lib.bind(api.fopen_index, "zip_fopen_index");
    lib.bind(api.fread, "zip_fread");
    lib.bind(api.fclose, "zip_fclose");
    lib.bind(api.file_strerror, "zip_file_strerror");
    lib.bind(api.error_init, "zip_error_init");
    lib.bind(api.error_init_with_code, "zip_error_init_with_code");
    lib.bind(api.error_strerror, "zip_error_strerror");
    lib.bind(api.error_fini, "zip_error_fini");
    return ok();
  });
}

// libzip's text for one of its error codes.
std::string zipErrorText(const ZipAPI& zip, int code) {
  zip_error_t error;
  zip.error_init_with_code(&error, code);
  std::string text = zip.error_strerror(&error);
  zip.error_fini(&error);
  return text;
}

constexpr std::string_view kArchiveError = "read ForgeJo Actions log archive";

// The largest central directory (the list of entries at an archive's end)
// read. A run's archive lists one entry a job, a few kilobytes in all; forty
// thousand entries with names of a hundred bytes still fit. When it opens an
// archive, libzip holds the directory, each name, a converted copy of each
// name that is not UTF-8 and a record of each entry: several times the
// directory's size. A larger one is refused before it is read.
constexpr std::uint64_t kMaxCentralDirectoryBytes = std::uint64_t{4} << 20;

// The archive opened over the caller's bytes, which it does not copy.
struct OpenedArchive {
  OpenedArchive(const ZipAPI* z, zip_t* a) : zip(z), archive(a) {}
  OpenedArchive(const OpenedArchive&) = delete;
  OpenedArchive& operator=(const OpenedArchive&) = delete;
  ~OpenedArchive() { zip->discard(archive); }

  const ZipAPI* zip;
  zip_t* archive;
};

// The archive of a source that `makeSource` creates (nullptr, with `error`
// set, when it cannot).
template <class MakeSource>
Result<std::unique_ptr<OpenedArchive>> openSource(const ZipAPI& zip, MakeSource makeSource) {
  zip_error_t error;
  zip.error_init(&error);
  zip_source_t* source = makeSource(&error);
  zip_t* archive = source == nullptr ? nullptr : zip.open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    std::string text = zip.error_strerror(&error);
    zip.error_fini(&error);
    zip.source_free(source);
    return wrap(kArchiveError, Error{std::move(text)});
  }
  zip.error_fini(&error);
  return std::make_unique<OpenedArchive>(&zip, archive);
}

// The little-endian number of `n` bytes at `at` of `b`, which holds them.
std::uint64_t littleEndian(std::string_view b, std::size_t at, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = n; i-- > 0;) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

// The largest central directory that the end of an archive of `size` bytes
// claims and the archive could hold: every end record in the last 64 KiB
// (whose comment may hide more), and the ZIP64 end record that a locator
// before one points to. `readAt(offset, n)` gives the bytes there, or none
// when they cannot be read; a claim past the end of the archive is left to
// libzip, which refuses it.
template <class ReadAt>
std::uint64_t claimedDirectoryBytes(std::uint64_t size, ReadAt readAt) {
  constexpr std::size_t kEndRecord = 22, kLocator = 20, kEnd64Record = 56;
  constexpr std::uint64_t kLongestTail = kEndRecord + 0xFFFF + kLocator;
  const std::uint64_t tailStart = size - std::min(size, kLongestTail);
  const std::optional<std::string> tail = readAt(tailStart, static_cast<std::size_t>(size - tailStart));
  if (!tail || tail->size() < kEndRecord) return 0;
  std::uint64_t largest = 0;
  const auto claim = [&](std::uint64_t bytes) {
    if (bytes <= size) largest = std::max(largest, bytes);
  };
  for (std::size_t p = tail->size() - kEndRecord + 1; p-- > 0;) {
    if (tail->compare(p, 4, "PK\x05\x06") != 0) continue;
    claim(littleEndian(*tail, p + 12, 4));
    if (p < kLocator || tail->compare(p - kLocator, 4, "PK\x06\x07") != 0) continue;
    const std::uint64_t at = littleEndian(*tail, p - kLocator + 8, 8);
    if (at > size - std::min<std::uint64_t>(size, kEnd64Record)) continue;
    const std::optional<std::string> record = readAt(at, kEnd64Record);
    if (record && record->size() == kEnd64Record && record->starts_with("PK\x06\x06")) {
      claim(littleEndian(*record, 40, 8));
    }
  }
  return largest;
}

// No error when the archive's central directory, which libzip reads whole
// when it opens the archive, is at most kMaxCentralDirectoryBytes.
template <class ReadAt>
Status checkDirectorySize(std::uint64_t size, ReadAt readAt) {
  if (claimedDirectoryBytes(size, readAt) <= kMaxCentralDirectoryBytes) return ok();
  return wrap(kArchiveError,
              Error{"central directory larger than " + std::to_string(kMaxCentralDirectoryBytes >> 20) + " MiB"});
}

Result<std::unique_ptr<OpenedArchive>> openArchive(const ZipAPI& zip, std::string_view bytes) {
  // libzip takes an empty source for an empty archive; an empty body is no
  // archive at all.
  if (bytes.empty()) return wrap(kArchiveError, Error{zipErrorText(zip, ZIP_ER_NOZIP)});
  TRY(checkDirectorySize(bytes.size(), [&](std::uint64_t at, std::size_t n) -> std::optional<std::string> {
    return std::string(bytes.substr(static_cast<std::size_t>(at), n));
  }));
  return openSource(zip,
                    [&](zip_error_t* error) { return zip.source_buffer_create(bytes.data(), bytes.size(), 0, error); });
}

// The archive in the file `fd` reads (from its start), read through a
// stream of its own: the file is never held in memory.
Result<std::unique_ptr<OpenedArchive>> openArchive(const ZipAPI& zip, int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return wrap(kArchiveError, Error{errnoText(errno)});
  if (st.st_size == 0) return wrap(kArchiveError, Error{zipErrorText(zip, ZIP_ER_NOZIP)});
  TRY(checkDirectorySize(static_cast<std::uint64_t>(st.st_size),
                         [&](std::uint64_t at, std::size_t n) -> std::optional<std::string> {
                           std::string b(n, '\0');
                           const ssize_t got = ::pread(fd, b.data(), n, static_cast<off_t>(at));
                           if (got < 0) return std::nullopt;
                           b.resize(static_cast<std::size_t>(got));
                           return b;
                         }));
  if (::lseek(fd, 0, SEEK_SET) != 0) return wrap(kArchiveError, Error{errnoText(errno)});
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return wrap(kArchiveError, Error{errnoText(errno)});
  FILE* file = ::fdopen(own, "rb");
  if (file == nullptr) {
    const int saved = errno;
    ::close(own);
    return wrap(kArchiveError, Error{errnoText(saved)});
  }
  // The source owns the stream from here, and closes it with the archive.
  auto opened = openSource(zip, [&](zip_error_t* error) { return zip.source_filep_create(file, 0, -1, error); });
  return opened;
}

// Directories are marked by a name ending in "/", or by the attributes of
// the host that made the entry: the MS-DOS directory bit for hosts 0 (FAT),
// 11 (NTFS as some writers number it) and 14 (VFAT), the Unix file type in
// the upper half for hosts 3 (Unix) and 19 (macOS).
bool isDirectory(const OpenedArchive& a, zip_uint64_t index, std::string_view name) {
  if (name.ends_with('/')) return true;
  zip_uint8_t host = 0;
  zip_uint32_t attributes = 0;
  if (a.zip->file_get_external_attributes(a.archive, index, 0, &host, &attributes) != 0) return false;
  switch (host) {
    case 0:
    case 11:
    case 14:
      return (attributes & 0x10) != 0;
    case 3:
    case 19:
      return ((attributes >> 16) & 0xF000) == 0x4000;
    default:
      return false;
  }
}

// What reading one entry gave: its content, and the texts of a failed read
// and of a failed close (the entry is closed either way).
struct EntryRead {
  // The log's lines, messages and checks all view it.
  std::vector<char> content;
  std::optional<std::string> readError;
  std::optional<std::string> closeError;
};

// At most `limit` bytes of an entry's decompressed content. Error: the
// entry cannot be opened.
Result<EntryRead> readEntry(const OpenedArchive& a, zip_uint64_t index, const std::string& name, std::uint64_t limit) {
  const ZipAPI& zip = *a.zip;
  zip_file_t* file = zip.fopen_index(a.archive, index, 0);
  if (file == nullptr) return fail("open ForgeJo Actions log " + quote(name) + ": " + zip.strerror(a.archive));

  // The size the archive claims sizes the first read (one byte more, to see
  // the end in one round). A claim that lies costs no more than `limit`, and
  // never more than kFirstMax: past that the buffer grows with what arrives.
  constexpr std::uint64_t kChunk = std::uint64_t{64} * 1024;
  constexpr std::uint64_t kFirstMax = std::uint64_t{16} * 1024 * 1024;
  std::uint64_t first = kChunk;
  zip_stat_t st;
  if (zip.stat_index(a.archive, index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) != 0) {
    first = std::min(st.size < limit ? st.size + 1 : limit, kFirstMax);
  }
  EntryRead r;
  std::size_t got = 0;
  r.content.resize(static_cast<std::size_t>(std::min(limit, first)));
  while (got < limit) {
    if (got == r.content.size()) {
      r.content.resize(
          static_cast<std::size_t>(std::min<std::uint64_t>(limit, std::max<std::uint64_t>(got * 2, kChunk))));
    }
    const zip_int64_t n = zip.fread(file, r.content.data() + got, r.content.size() - got);
    if (n < 0) {
      r.readError = zip.file_strerror(file);
      break;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  r.content.resize(got);
  if (int code = zip.fclose(file); code != 0) r.closeError = zipErrorText(zip, code);
  return r;
}

}  // namespace

// The most entries read from one archive: far more than a run has jobs. An
// archive of a million empty entries would otherwise make a document of a
// million records, whatever the budget of log bytes; past this count the
// entries are left out and the logs are marked truncated.
constexpr std::size_t kMaxLogEntries = 50000;

namespace {

// The name a record keeps: the whole name when it is at most kMaxLogNameBytes
// long, else its first bytes up to there (never half a UTF-8 character) and
// a mark of what was cut. The name is printed with the entry and in every
// message and check of its log, so a long one would cost as much as the log
// text that the budget bounds.
std::string keptName(std::string_view name) {
  if (name.size() <= kMaxLogNameBytes) return std::string(name);
  std::size_t keep = kMaxLogNameBytes;
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  const std::size_t cut = name.size() - keep;
  return std::string(name.substr(0, keep)) + "... (" + std::to_string(cut) + (cut == 1 ? " byte" : " bytes") + " cut)";
}

// The records of an opened archive, as parseActionRunLogs describes them.
Result<parsedActionRunLogs> readArchive(const ZipAPI* const* zip, const OpenedArchive& a, std::int64_t budget) {
  const zip_int64_t count = (*zip)->get_num_entries(a.archive, 0);
  parsedActionRunLogs result;
  // Room for the common case only: the entry count is the archive's claim.
  result.Logs.reserve(static_cast<std::size_t>(std::clamp<zip_int64_t>(count, 0, 1024)));
  std::int64_t kept = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* rawName = (*zip)->get_name(a.archive, index, ZIP_FL_ENC_RAW);
    if (rawName == nullptr) return wrap(kArchiveError, Error{(*zip)->strerror(a.archive)});
    const std::string_view name = rawName;
    if (isDirectory(a, index, name)) continue;
    if (result.Logs.size() == kMaxLogEntries) {
      result.Truncated = true;
      break;
    }

    actionRunLogOutput& log = result.Logs.emplace_back();
    log.Name = keptName(name);
    const std::int64_t remaining = budget - kept;
    if (remaining <= 0) {
      log.Truncated = result.Truncated = true;
      continue;
    }
    // One byte past what is left shows whether the entry goes on.
    const auto limit = static_cast<std::uint64_t>(remaining) + 1;
    TRY_ASSIGN(EntryRead read, readEntry(a, index, log.Name, limit));
    if (read.readError) return fail("read ForgeJo Actions log " + quote(log.Name) + ": " + *read.readError);
    if (read.closeError) return fail("close ForgeJo Actions log " + quote(log.Name) + ": " + *read.closeError);
    auto content = std::make_shared<const decltype(read.content)>(std::move(read.content));
    std::string_view text(content->data(), content->size());
    if (text.size() > static_cast<std::uint64_t>(remaining)) {
      text = text.substr(0, static_cast<std::size_t>(remaining));
      log.Truncated = result.Truncated = true;
    }
    kept += static_cast<std::int64_t>(text.size());
    log.Lines = actionRunLogLines(text, std::move(content));
    log.Messages = actionRunLogMessages(*log.Lines);
    log.Sections = actionRunLogSections(*log.Lines);
  }
  return result;
}

}  // namespace

Result<parsedActionRunLogs> parseActionRunLogs(std::string_view bytes, std::int64_t budget) {
  auto zip = loadZip();
  if (!zip) return wrap(kArchiveError, zip.error());
  TRY_ASSIGN(auto opened, openArchive(**zip, bytes));
  return readArchive(&*zip, *opened, budget);
}

Result<parsedActionRunLogs> parseActionRunLogsFile(int fd, std::int64_t budget) {
  auto zip = loadZip();
  if (!zip) return wrap(kArchiveError, zip.error());
  TRY_ASSIGN(auto opened, openArchive(**zip, fd));
  return readArchive(&*zip, *opened, budget);
}

}  // namespace vorn
