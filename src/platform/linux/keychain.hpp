#pragma once
#include <memory>
#include <mutex>
#include <string>

#include "platform/keychain.hpp"

namespace nv::platform::linux_impl {

// The Secret Service (gnome-keyring, KeePassXC, ...) over D-Bus through libsecret. The
// connection is opened on first use, so building one costs nothing and a later start of the
// service is picked up; there is no file fallback when no service answers.
class SecretServiceKeychain : public Keychain {
 public:
  // `label` names the item in keyring managers.
  explicit SecretServiceKeychain(std::string label);
  ~SecretServiceKeychain() override;

  Result<std::optional<std::string>> load(const std::string& service, const std::string& account) override;
  Result<void> store(const std::string& service, const std::string& account, const std::string& secret) override;
  Result<void> remove(const std::string& service, const std::string& account) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace nv::platform::linux_impl
