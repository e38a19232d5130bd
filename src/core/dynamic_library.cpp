/*
 * Loads a library and looks up its entry points, remembering a failed lookup instead of returning
 * it, so that status() is checked after the last bind.
 */
#include "core/dynamic_library.hpp"

#include <dlfcn.h>

namespace vorn {

Result<DynamicLibrary> DynamicLibrary::open(std::string_view label, const char* soname) {
  void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return fail("load " + std::string(label) + ": " + ::dlerror());
  return DynamicLibrary(handle, label);
}

void* DynamicLibrary::symbol(const char* name) {
  void* address = ::dlsym(handle_, name);
  // Later misses do not overwrite the first name.
  if (address == nullptr && missing_.empty()) missing_ = name;
  return address;
}

Status DynamicLibrary::status() const {
  if (!missing_.empty()) return fail("load " + label_ + ": missing " + missing_);
  return ok();
}

}  // namespace vorn
