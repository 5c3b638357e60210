#include "platform/linux/keychain.hpp"

#include <libsecret/secret.h>

namespace nv::platform::linux_impl {

namespace {

// The generic schema that secret-tool also uses, so `secret-tool lookup service … account …`
// finds the item.
const SecretSchema* generic_schema() {
  static SecretSchema* schema = secret_schema_new("org.freedesktop.Secret.Generic", SECRET_SCHEMA_NONE, "service",
                                                  SECRET_SCHEMA_ATTRIBUTE_STRING, "account",
                                                  SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
  return schema;
}

std::string take_message(GError* error, const char* fallback) {
  if (!error) return fallback;
  std::string message = error->message ? error->message : fallback;
  g_error_free(error);
  return message;
}

struct Attributes {
  GHashTable* table;
  Attributes(const std::string& service, const std::string& account)
      : table(g_hash_table_new(g_str_hash, g_str_equal)) {
    g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  }
  ~Attributes() { g_hash_table_unref(table); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
};

}  // namespace

struct SecretServiceKeychain::Impl {
  std::string label;
  // One operation at a time: a load beside a store then sees the old or the new secret.
  std::mutex mutex;
  SecretService* service = nullptr;

  ~Impl() {
    if (service) g_object_unref(service);
  }

  // A proxy of our own on the session bus (not libsecret's shared one); kept once it exists,
  // tried again after a failure, so a secret service started later is found.
  Result<SecretService*> open() {
    if (service) return service;
    GError* error = nullptr;
    service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, nullptr, &error);
    if (!service) return Err("no secret service: " + take_message(error, "cannot connect"));
    return service;
  }
};

SecretServiceKeychain::SecretServiceKeychain(std::string label) : impl_(std::make_unique<Impl>()) {
  impl_->label = std::move(label);
}

SecretServiceKeychain::~SecretServiceKeychain() = default;

Result<std::optional<std::string>> SecretServiceKeychain::load(const std::string& service, const std::string& account) {
  std::lock_guard lock(impl_->mutex);
  auto svc = impl_->open();
  if (!svc) return svc.take_error();
  Attributes attrs(service, account);
  GError* error = nullptr;
  // A locked keyring answers no value and no error: that reads as no item.
  SecretValue* value = secret_service_lookup_sync(*svc, generic_schema(), attrs.table, nullptr, &error);
  if (error) return Err(take_message(error, "lookup failed"));
  if (!value) return std::optional<std::string>{};
  gsize length = 0;
  const gchar* data = secret_value_get(value, &length);
  std::string secret(data, length);
  secret_value_unref(value);
  return std::optional<std::string>{std::move(secret)};
}

Result<void> SecretServiceKeychain::store(const std::string& service, const std::string& account,
                                          const std::string& secret) {
  std::lock_guard lock(impl_->mutex);
  auto svc = impl_->open();
  if (!svc) return svc.take_error();
  Attributes attrs(service, account);
  SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  GError* error = nullptr;
  // Replaces an item with the same attributes in the collection, so there is only ever one.
  gboolean ok = secret_service_store_sync(*svc, generic_schema(), attrs.table, SECRET_COLLECTION_DEFAULT,
                                          impl_->label.c_str(), value, nullptr, &error);
  secret_value_unref(value);
  if (!ok) return Err(take_message(error, "the secret service refused the item"));
  return {};
}

Result<void> SecretServiceKeychain::remove(const std::string& service, const std::string& account) {
  std::lock_guard lock(impl_->mutex);
  auto svc = impl_->open();
  if (!svc) return svc.take_error();
  Attributes attrs(service, account);
  GError* error = nullptr;
  // FALSE without an error means nothing matched: not a failure.
  secret_service_clear_sync(*svc, generic_schema(), attrs.table, nullptr, &error);
  if (error) return Err(take_message(error, "delete failed"));
  return {};
}

}  // namespace nv::platform::linux_impl
