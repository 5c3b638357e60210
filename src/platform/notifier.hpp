#pragma once
// Desktop notifications: send (the same id replaces an earlier one), ask whether they can be
// shown, and learn when the user clicks one. Every answer comes back through a callback, from
// the service's own thread; a callback that is dropped unanswered means the reply was lost.
#include <functional>
#include <string>

#include "app/result.hpp"

namespace nv::platform {

struct Notification {
  std::string id;  // the same id replaces the earlier notification
  std::string title;
  std::string body;       // empty: no body
  std::string user_data;  // handed back when the notification is clicked
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void send(const Notification& n, std::function<void(Result<void>)> done) = 0;
  // "granted", "denied", "notDetermined" or "unknown".
  virtual void permission(std::function<void(std::string)> done) = 0;
  virtual void request_permission(std::function<void(std::string)> done) = 0;
  // Called with the clicked notification's user data, from the service's thread.
  virtual void set_click_handler(std::function<void(const std::string& user_data)> on_click) = 0;
};

}  // namespace nv::platform
