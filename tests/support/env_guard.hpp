/*
 * Each variable's prior state is recorded before its first change and written back when the guard
 * is destroyed, so the guard must outlive the code under test.
 */
#pragma once
// Environment variables set for one test and restored afterwards.
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace quelnor::test_support {

class EnvGuard {
public:
    void set(const char* name, const char* value) {
        // Later calls keep the first record: with A=1, setting 2 then 3 still restores 1.
        if (!saved_.contains(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~EnvGuard() {
        for (auto& [k, v] : saved_) {
            if (v) ::setenv(k.c_str(), v->c_str(), 1);
            else ::unsetenv(k.c_str());
        }
    }

private:
    // nullopt marks a variable that was unset, which differs from an empty one.
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace quelnor::test_support
