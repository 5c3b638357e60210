#pragma once
// The system's secret store, holding one generic-password item per service and account.
// Each call is one self-contained operation, so a load beside a store sees the old or the new secret.
#include <optional>
#include <string>

#include "app/result.hpp"

namespace nv::platform {

class Keychain {
 public:
  virtual ~Keychain() = default;
  // The item's secret, or nullopt when there is no item.
  virtual Result<std::optional<std::string>> load(const std::string& service, const std::string& account) = 0;
  // Creates the item, or replaces its secret: never more than one item for a service and account.
  virtual Result<void> store(const std::string& service, const std::string& account, const std::string& secret) = 0;
  // Removes the item; a missing item is no error.
  virtual Result<void> remove(const std::string& service, const std::string& account) = 0;
};

}  // namespace nv::platform
