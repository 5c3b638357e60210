#include "platform/linux/keychain.hpp"

#include <libsecret/secret.h>

#include "base/glib_ref.hpp"

namespace nv::platform::linux_impl {

namespace {

// The generic schema that secret-tool also uses, so `secret-tool lookup service … account …`
// finds the item.
const SecretSchema* generic_schema() {
  static SecretSchema* schema =
      secret_schema_new("org.freedesktop.Secret.Generic", SECRET_SCHEMA_NONE, "service", SECRET_SCHEMA_ATTRIBUTE_STRING,
                        "account", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
  return schema;
}

using SecretValueRef = Owned<SecretValue, secret_value_unref>;

// The item's attributes; the table borrows the strings, which outlive it.
GHashTableRef attributes(const std::string& service, const std::string& account) {
  GHashTableRef table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  return table;
}

}  // namespace

struct SecretServiceKeychain::Impl {
  std::string label;
  // One operation at a time: a load beside a store then sees the old or the new secret.
  std::mutex mutex;
  GObjectRef<SecretService> service;

  // A proxy of our own on the session bus (not libsecret's shared one); kept once it exists,
  // tried again after a failure, so a secret service started later is found.
  Result<SecretService*> open() {
    if (service) return service.get();
    GErrorOut error;
    service.reset(secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, nullptr, error.out()));
    if (!service) return Err("no secret service: " + error.message("cannot connect"));
    return service.get();
  }
};

SecretServiceKeychain::SecretServiceKeychain(std::string label) : impl_(std::make_unique<Impl>()) {
  impl_->label = std::move(label);
}

SecretServiceKeychain::~SecretServiceKeychain() = default;

Result<std::optional<std::string>> SecretServiceKeychain::load(const std::string& service, const std::string& account) {
  std::lock_guard lock(impl_->mutex);
  auto svc = TRY(impl_->open());
  GHashTableRef attrs = attributes(service, account);
  GErrorOut error;
  // A locked keyring answers no value and no error: that reads as no item.
  SecretValueRef value(secret_service_lookup_sync(svc, generic_schema(), attrs.get(), nullptr, error.out()));
  if (error) return Err(error.message("lookup failed"));
  if (!value) return std::optional<std::string>{};
  gsize length = 0;
  const gchar* data = secret_value_get(value.get(), &length);
  return std::optional<std::string>{std::string(data, length)};
}

Result<void> SecretServiceKeychain::store(const std::string& service, const std::string& account,
                                          const std::string& secret) {
  std::lock_guard lock(impl_->mutex);
  auto svc = TRY(impl_->open());
  GHashTableRef attrs = attributes(service, account);
  SecretValueRef value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
  GErrorOut error;
  // Replaces an item with the same attributes in the collection, so there is only ever one.
  gboolean ok = secret_service_store_sync(svc, generic_schema(), attrs.get(), SECRET_COLLECTION_DEFAULT,
                                          impl_->label.c_str(), value.get(), nullptr, error.out());
  if (!ok) return Err(error.message("the secret service refused the item"));
  return {};
}

Result<void> SecretServiceKeychain::remove(const std::string& service, const std::string& account) {
  std::lock_guard lock(impl_->mutex);
  auto svc = TRY(impl_->open());
  GHashTableRef attrs = attributes(service, account);
  GErrorOut error;
  // FALSE without an error means nothing matched: not a failure.
  secret_service_clear_sync(svc, generic_schema(), attrs.get(), nullptr, error.out());
  if (error) return Err(error.message("delete failed"));
  return {};
}

}  // namespace nv::platform::linux_impl
