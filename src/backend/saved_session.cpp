/*
 * Keeps the page's session record as one JSON text in the system keychain, under the configured
 * identifier and a fixed account name. Loading, storing and deleting each fetch the keychain first
 * and turn its failure into an error that names the operation. None of them touches the session
 * token in memory.
 */
#include "app/logging.hpp"
#include "backend/session.hpp"
#include "platform/keychain.hpp"

namespace nv::backend {

namespace {
constexpr const char* kAccount = "session";

Result<platform::Keychain*> keychain(Context& ctx) {
  if (!ctx.platform.keychain) return Err("no system keychain is available");
  return ctx.platform.keychain;
}
}  // namespace

// The log lines below carry the keychain's own error, never the record.

Result<Value> load_saved_session(Context& ctx) {
  auto kc = keychain(ctx);
  if (!kc) return Err("Failed to read the saved session: " + kc.error());
  auto secret = (*kc)->load(ctx.config.identifier, kAccount);
  if (!secret) {
    log().warn("Reading the saved session from the keychain failed: {}", escape_log_text(secret.error()));
    return Err("Failed to read the saved session: " + secret.error());
  }
  // An absent record is a normal state, answered as null rather than as an error.
  if (!*secret) return Value(nullptr);
  auto record = parse_lenient_sorted(**secret);
  // Text that does not parse also reads as null, so a damaged record looks to the caller like no
  // saved session.
  if (!record) return Value(nullptr);
  return to_ordered(*record);
}

Result<void> store_saved_session(Context& ctx, const Value& record) {
  auto kc = keychain(ctx);
  if (!kc) return Err("Failed to save the session in the keychain: " + kc.error());
  // Overwriting relies on the identifier and account being the same in all three functions.
  auto stored = (*kc)->store(ctx.config.identifier, kAccount, dump(to_sorted(record)));
  if (!stored) {
    log().warn("The keychain refused the session record: {}", escape_log_text(stored.error()));
    return Err("Failed to save the session in the keychain: " + stored.error());
  }
  return {};
}

Result<void> delete_saved_session(Context& ctx) {
  auto kc = keychain(ctx);
  if (!kc) return Err("Failed to delete the saved session: " + kc.error());
  auto removed = (*kc)->remove(ctx.config.identifier, kAccount);
  if (!removed) {
    log().warn("Deleting the saved session from the keychain failed: {}", escape_log_text(removed.error()));
    return Err("Failed to delete the saved session: " + removed.error());
  }
  return {};
}

}  // namespace nv::backend
