/*
 * Adapts the KiteBin operations to the command table's handler form. A handler reads its arguments
 * by name, stops if the reader has recorded a failure, calls the operation with typed values and
 * turns the outcome into a Value or passes the error on. The handlers keep no state of their own.
 */
#include "app/dispatcher.hpp"
#include "files/kitebin_files.hpp"
#include "files/kitebin_open.hpp"
#include "files/kitebin_upload.hpp"

namespace nv::files {

namespace {

// For results whose type has a to_value overload; an error is passed on unchanged.
template <typename T>
Result<Value> as_value(Result<T> r) {
  if (!r) return r.take_error();
  return to_value(*r);
}

Result<Value> upload(Context& ctx, ArgReader& args) {
  auto paths = args.required<std::vector<std::string>>("paths");
  // The reader remembers a failed read, so one check after the last read covers them all. It must
  // come before the values are used.
  if (args.failed()) return args.error();
  return as_value(upload_to_kitebin(ctx, paths));
}

// The page's camelCase names meet the struct's members here, one by one, so the order of these
// reads does not matter.
Result<Value> list(Context& ctx, ArgReader& args) {
  KitebinListQuery q;
  q.q = args.optional<std::string>("q");
  q.file_type = args.optional<std::string>("fileType");
  q.date_from = args.optional<std::string>("dateFrom");
  q.date_to = args.optional<std::string>("dateTo");
  q.project_id = args.optional<std::string>("projectId");
  q.limit = args.optional<uint32_t>("limit");
  q.offset = args.optional<uint32_t>("offset");
  if (args.failed()) return args.error();
  return as_value(list_kitebin_files(ctx, q));
}

// Inside this namespace the name hides the C library's open, as remove below does.
Result<Value> open(Context& ctx, ArgReader& args) {
  auto id = args.required<std::string>("id");
  auto filename = args.required<std::string>("filename");
  if (args.failed()) return args.error();
  auto r = TRY(open_kitebin_file(ctx, id, filename));
  // The conversion is named in full because it lives in the shell namespace.
  return shell::to_value(r);
}

Result<Value> share(Context& ctx, ArgReader& args) {
  auto id = args.required<std::string>("id");
  if (args.failed()) return args.error();
  return as_value(share_kitebin_file(ctx, id));
}

Result<Value> unshare(Context& ctx, ArgReader& args) {
  auto id = args.required<std::string>("id");
  if (args.failed()) return args.error();
  return as_value(unshare_kitebin_file(ctx, id));
}

// The reader is left unnamed because this command takes no arguments; the reply is the operation's
// own result.
Result<Value> unshare_all(Context& ctx, ArgReader&) {
  auto n = TRY(unshare_all_kitebin_files(ctx));
  return Value(n);
}

Result<Value> remove(Context& ctx, ArgReader& args) {
  auto id = args.required<std::string>("id");
  if (args.failed()) return args.error();
  TRY(delete_kitebin_file(ctx, id));
  // A deletion has nothing to return, so success is a JSON null.
  return Value(nullptr);
}

Result<Value> bulk_remove(Context& ctx, ArgReader& args) {
  KitebinDeleteFilter f;
  f.q = args.optional<std::string>("q");
  f.file_type = args.optional<std::string>("fileType");
  f.date_from = args.optional<std::string>("dateFrom");
  f.date_to = args.optional<std::string>("dateTo");
  if (args.failed()) return args.error();
  auto n = TRY(bulk_delete_kitebin_files_matching(ctx, f));
  return Value(n);
}

}  // namespace

// The names given here are what callers use, and they differ from some handler names:
// delete_kitebin_file runs remove.
void register_kitebin_commands(CommandTable& t) {
  // An upload of many large files can run for many minutes: it gets its own thread.
  t.add({"upload_to_kitebin", Runs::OnOwnThread, upload});
  t.add({"list_kitebin_files", Runs::OnPool, list});
  t.add({"open_kitebin_file", Runs::OnPool, open});
  t.add({"share_kitebin_file", Runs::OnPool, share});
  t.add({"unshare_kitebin_file", Runs::OnPool, unshare});
  t.add({"unshare_all_kitebin_files", Runs::OnPool, unshare_all});
  t.add({"delete_kitebin_file", Runs::OnPool, remove});
  t.add({"bulk_delete_kitebin_files_matching", Runs::OnPool, bulk_remove});
}

}  // namespace nv::files
