#pragma once
// One object served under a well-known name on a test bus, from a thread of its own. The
// handler answers method calls; one that keeps the invocation and never answers stands in
// for a service that hangs.
#include <gio/gio.h>

#include <functional>
#include <string>
#include <thread>

#include "base/glib_ref.hpp"

namespace nv::test {

class FakeBusObject {
 public:
  using Handler = std::function<void(const std::string& method, GVariant* params, GDBusMethodInvocation* inv)>;
  FakeBusObject(const std::string& bus_address, const std::string& name, const std::string& path,
                const std::string& introspection_xml, Handler handler);
  ~FakeBusObject();
  FakeBusObject(const FakeBusObject&) = delete;
  FakeBusObject& operator=(const FakeBusObject&) = delete;

 private:
  Handler handler_;
  GMainContextRef context_;
  GMainLoopRef loop_;
  std::thread thread_;
};

}  // namespace nv::test
