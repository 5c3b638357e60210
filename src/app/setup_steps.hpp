#pragma once
// The set-up steps of the subsystems, run once in their order on the main thread after the
// window "main" exists. A step logs its own failure; one that throws is logged as well, and
// the next one runs whatever happens.
#include <functional>
#include <string>
#include <vector>

#include "app/context.hpp"

namespace nv {

struct SetupStep {
  std::string name;  // for the log
  // `launch_args`: this launch's arguments, program path first.
  std::function<void(Context& ctx, const std::vector<std::string>& launch_args)> run;
};

class SetupSteps {
 public:
  void add(SetupStep step) { steps_.push_back(std::move(step)); }
  void run_all(Context& ctx, const std::vector<std::string>& launch_args) const;

 private:
  std::vector<SetupStep> steps_;
};

// Every subsystem's steps.
void register_all_setup_steps(SetupSteps& steps);

}  // namespace nv
