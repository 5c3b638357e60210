#pragma once
// A shared library opened at its first use instead of at start-up: every library the program
// is linked with is loaded and bound before main, which costs start time and memory for
// features that the first page does not need (the network stack, the tray, shortcuts).
//
// Each lazily opened library has a file of stubs with the exact names and signatures of the
// functions the program calls; a stub forwards to the real function, found at its first call:
//   CURL* curl_easy_init() { return NV_LAZY_REAL(curl_library, curl_easy_init)(); }
#include <string>

namespace nv::platform::linux_impl {

class LazyLibrary {
 public:
  // Constant: a library at namespace scope is ready before any code runs.
  explicit constexpr LazyLibrary(const char* soname) : soname_(soname) {}
  LazyLibrary(const LazyLibrary&) = delete;
  LazyLibrary& operator=(const LazyLibrary&) = delete;

  // The address of `name`, opening the library on the first call (any thread). A library or
  // symbol that cannot be found ends the program, as the loader would have at start-up.
  void* symbol(const char* name);

 private:
  const char* soname_;
  void* handle_ = nullptr;
};

// The real function behind the stub `Stub`, looked up once per stub.
template <auto Stub>
auto lazy_real(LazyLibrary& library, const char* name) {
  static const auto real = reinterpret_cast<decltype(Stub)>(library.symbol(name));
  return real;
}

}  // namespace nv::platform::linux_impl

#define NV_LAZY_REAL(library, name) ::nv::platform::linux_impl::lazy_real<&name>(library, #name)
