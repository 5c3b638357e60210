/*
 * Walks the steps in the order they were added, with the try inside the loop, so a throw costs
 * only the rest of its own step.
 */
#include "app/setup_steps.hpp"

#include "app/logging.hpp"

namespace nv {

void SetupSteps::run_all(Context& ctx, const std::vector<std::string>& launch_args) const {
  for (const auto& step : steps_) {
    try {
      step.run(ctx, launch_args);
    } catch (const std::exception& e) {
      log().error("Set-up step {} failed: {}", step.name, e.what());
    } catch (...) {
      log().error("Set-up step {} failed", step.name);
    }
  }
  // Logged even when steps have failed: it marks the end of the run, not its success.
  log().info("Norvane Desktop ready");
}

}  // namespace nv
