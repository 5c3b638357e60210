#pragma once
// Errors are values: a command answers either its value or the exact text the page sees.
#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace nv {

struct Error {
  std::string message;
};

inline Error Err(std::string message) { return Error{std::move(message)}; }

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(v_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(v_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const std::string& error() const {
    assert(!ok());
    return std::get<1>(v_).message;
  }
  Error take_error() const { return std::get<1>(v_); }
  T take_value() && { return std::get<0>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

struct Unit {};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error e) : err_(std::move(e.message)), failed_(true) {}
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return err_; }
  Error take_error() const { return Error{err_}; }
  void take_value() && {}

 private:
  std::string err_;
  bool failed_ = false;
};

}  // namespace nv

// Errors propagate in one word: `auto token = TRY(require_session(ctx));` is the value of a
// successful result, and returns a failed one's error from the enclosing function (a GNU
// statement expression; g++ and clang both have them).
#define TRY(...)                                             \
  __extension__({                                            \
    auto&& nv_try_result_ = (__VA_ARGS__);                   \
    if (!nv_try_result_) return nv_try_result_.take_error(); \
    std::move(nv_try_result_).take_value();                  \
  })
