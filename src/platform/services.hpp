#pragma once
// The platform's services as the commands see them. Each is an interface in this folder with
// its Linux implementation in linux/; a member left null means the service is not available here.
namespace nv::platform {

class Opener;

struct Services {
  Opener* opener = nullptr;
};

}  // namespace nv::platform
