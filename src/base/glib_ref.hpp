#pragma once
// Owned GLib and GObject references: each dropped exactly once, on every path.
#include <glib-object.h>

#include <memory>
#include <string>

#include "base/owned.hpp"

namespace nv {

// One reference to a GObject of type T (a GtkWidget*, a GDBusConnection*, ...).
template <typename T>
using GObjectRef = Owned<T, g_object_unref>;

using GChars = Owned<gchar, g_free>;
using GStrings = std::unique_ptr<gchar*[], FreeWith<g_strfreev>>;  // a null-terminated list of strings
using GVariantRef = Owned<GVariant, g_variant_unref>;
using GVariantIterRef = Owned<GVariantIter, g_variant_iter_free>;
using GBytesRef = Owned<GBytes, g_bytes_unref>;
using GUriRef = Owned<GUri, g_uri_unref>;
using GHashTableRef = Owned<GHashTable, g_hash_table_unref>;
using GMainContextRef = Owned<GMainContext, g_main_context_unref>;
using GMainLoopRef = Owned<GMainLoop, g_main_loop_unref>;
using GSListRef = Owned<GSList, g_slist_free>;  // the list only: its items are the caller's
using GListRef = Owned<GList, g_list_free>;     // the list only: its items are the caller's

inline void free_object_list(GList* list) { g_list_free_full(list, g_object_unref); }
using GObjectList = Owned<GList, free_object_list>;  // the list and a reference to each item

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
  std::string message(const char* fallback) const { return error_ && error_->message ? error_->message : fallback; }

 private:
  void clear() {
    if (error_) g_error_free(error_);
    error_ = nullptr;
  }
  GError* error_ = nullptr;
};

}  // namespace nv
