#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/try.hpp"

namespace vorn {

// A shared library opened at run time, whose entry points a caller resolves
// into the function pointers of its own table. Libraries that only some
// commands need are loaded this way, so the others never pay for them.
class DynamicLibrary {
 public:
  // Opens `soname` with every symbol bound at once and kept local to it;
  // `label` names the library in error texts. The library stays loaded for
  // the life of the process. Error: "load {label}: {the loader's text}".
  static Result<DynamicLibrary> open(std::string_view label, const char* soname);

  // Points `fn` at the entry point `name`; one that is missing leaves `fn`
  // null and is reported by status().
  template <class Fn>
  void bind(Fn*& fn, const char* name) {
    fn = reinterpret_cast<Fn*>(symbol(name));
  }

  // No error when every entry point bound so far was found, else "load
  // {label}: missing {the first missing name}".
  Status status() const;

 private:
  DynamicLibrary(void* handle, std::string_view label) : handle_(handle), label_(label) {}
  void* symbol(const char* name);

  void* handle_;
  std::string label_;
  std::string missing_;
};

namespace detail {
template <class API>
struct LoadedLibrary {
  std::once_flag once;
  API api{};
  std::optional<Status> outcome;
};
template <class API>
LoadedLibrary<API>& loadedLibrary() {
  static LoadedLibrary<API> loaded;
  return loaded;
}
}  // namespace detail

// Loading a library only when a command first needs it is a speed trick
// (libcurl brings some 30 libraries, about 7 ms of every start-up), and
// bench/run measures what it earns. Its "without" row switches it off with
// LD_PRELOAD=libcurl.so.4:libzip.so.4 (and GNUTLS_NO_IMPLICIT_INIT=1): the
// loader then maps both at exec, as linking them would, and the first call
// below finds them loaded.
//
// The table of entry points `API`, filled on the first call from library
// `soname` by `bind(DynamicLibrary&, API&) -> Status` (which binds each entry
// point and may then initialise the library). The outcome is kept per table
// type: later calls return the same table, or the same error, without trying
// again. Errors: those of DynamicLibrary::open, a missing entry point, or
// the error that `bind` returns.
template <class API, class Bind>
Result<const API*> loadLibraryOnce(std::string_view label, const char* soname, Bind&& bind) {
  auto& loaded = detail::loadedLibrary<API>();
  // Threads that ask at once (a prefetch and a first request) load it once.
  std::call_once(loaded.once, [&] {
    loaded.outcome = [&]() -> Status {
      TRY_ASSIGN(DynamicLibrary lib, DynamicLibrary::open(label, soname));
      TRY(bind(lib, loaded.api));
      return lib.status();
    }();
  });
  // call_once has set the outcome, whichever thread ran it.
  TRY(loaded.outcome.value());
  return &loaded.api;
}

}  // namespace vorn
