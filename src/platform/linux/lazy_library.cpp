/*
 * Opens a shared library at the first symbol lookup and resolves names in it, ending the program
 * when either step fails.
 */
#include "platform/linux/lazy_library.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace nv::platform::linux_impl {

void* LazyLibrary::symbol(const char* name) {
  static std::mutex mu;  // dlopen itself is safe; this keeps one handle per library
  {
    std::lock_guard lock(mu);
    // RTLD_NOW resolves the library's own references here, so a missing one fails at the open, not
    // mid-call.
    if (!handle_) handle_ = ::dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
  }
  if (!handle_) {
    std::fprintf(stderr, "cannot open the shared library %s: %s\n", soname_, ::dlerror());
    std::abort();
  }
  void* address = ::dlsym(handle_, name);
  if (!address) {
    std::fprintf(stderr, "the shared library %s has no %s\n", soname_, name);
    std::abort();
  }
  return address;
}

}  // namespace nv::platform::linux_impl
