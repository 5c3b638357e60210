#pragma once
// Starting helper programs (bus daemons, X servers, xdotool, dunstctl) from tests, without a shell.
#include <sys/types.h>

#include <string>
#include <vector>

namespace nv::test {

// This process's environment with `name` set to `value`.
std::vector<std::string> env_with(const std::string& name, const std::string& value);
// Starts argv; its standard output goes to `out_fd` (or /dev/null when -1), its standard error
// to /dev/null; `fd3`, when not -1, is handed to it as descriptor 3.
pid_t spawn_process(const std::vector<std::string>& argv, const std::vector<std::string>& env, int out_fd,
                    int fd3 = -1);
// Runs argv to its end and answers its standard output.
std::string run_process(const std::vector<std::string>& argv, const std::vector<std::string>& env);
void stop_process(pid_t pid);

}  // namespace nv::test
