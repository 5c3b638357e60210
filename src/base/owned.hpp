#pragma once
// The one owner of a C handle: the pointer and the library function that lets go of it, called
// once when the owner is dropped (never for a null handle). Each handle type is one line:
//   using CurlUrl = Owned<CURLU, curl_url_cleanup>;
#include <memory>

namespace nv {

template <auto Free>
struct FreeWith {
  template <typename T>
  void operator()(T* p) const {
    Free(p);
  }
};

template <typename T, auto Free>
using Owned = std::unique_ptr<T, FreeWith<Free>>;

}  // namespace nv
