#pragma once
// Owned GLib and GObject references: each dropped exactly once, on every path.
#include <glib-object.h>

#include <memory>
#include <string>

namespace nv {

struct GObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
// One reference to a GObject of type T (a GtkWidget*, a GDBusConnection*, ...).
template <typename T>
using GObjectRef = std::unique_ptr<T, GObjectUnref>;

struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
using GChars = std::unique_ptr<gchar, GFree>;

struct GStrvFree {
  void operator()(gchar** v) const { g_strfreev(v); }
};
using GStrings = std::unique_ptr<gchar*[], GStrvFree>;  // a null-terminated list of strings

struct GVariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using GVariantRef = std::unique_ptr<GVariant, GVariantUnref>;

struct GBytesUnref {
  void operator()(GBytes* b) const { g_bytes_unref(b); }
};
using GBytesRef = std::unique_ptr<GBytes, GBytesUnref>;

// A GLib string as text; the string is freed. Null reads as empty.
inline std::string take_gchars(gchar* s) {
  GChars owned(s);
  return owned ? std::string(owned.get()) : std::string();
}

// A GError filled through an out-parameter and freed with this object:
//   GErrorOut error; if (!call(..., error.out())) return Err(error.message("failed"));
class GErrorOut {
 public:
  GErrorOut() = default;
  ~GErrorOut() { clear(); }
  GErrorOut(const GErrorOut&) = delete;
  GErrorOut& operator=(const GErrorOut&) = delete;

  GError** out() {
    clear();
    return &error_;
  }
  GError* get() const { return error_; }
  explicit operator bool() const { return error_ != nullptr; }
  // The error's message, or `fallback` when there is none.
  std::string message(const char* fallback) const {
    return error_ && error_->message ? error_->message : fallback;
  }

 private:
  void clear() {
    if (error_) g_error_free(error_);
    error_ = nullptr;
  }
  GError* error_ = nullptr;
};

}  // namespace nv
