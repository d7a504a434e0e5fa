// The argument and environment vectors for starting a program from a POSIX
// test: the test's own environment without its drive variables (a run sees
// only the drives its test maps), then the test's additions.
#pragma once

#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

namespace kestrin::testing {

class ExecArguments {
public:
    ExecArguments(const std::string& program, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment) {
        argvStore_.push_back(program);
        argvStore_.insert(argvStore_.end(), arguments.begin(), arguments.end());
        for (char** entry = environ; *entry != nullptr; ++entry)
            if (!std::string_view(*entry).starts_with("KESTRIN_DRIVE_")) envStore_.emplace_back(*entry);
        envStore_.insert(envStore_.end(), environment.begin(), environment.end());
        for (auto& a : argvStore_) argv_.push_back(a.data());
        argv_.push_back(nullptr);
        for (auto& e : envStore_) envp_.push_back(e.data());
        envp_.push_back(nullptr);
    }
    ExecArguments(const ExecArguments&) = delete;
    ExecArguments& operator=(const ExecArguments&) = delete;

    char* const* argv() const { return argv_.data(); }
    char* const* envp() const { return envp_.data(); }

private:
    std::vector<std::string> argvStore_;
    std::vector<std::string> envStore_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
};

}  // namespace kestrin::testing
