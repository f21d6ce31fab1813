// Where the profile file lives, from the environment and the command line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "velkarn/profile/paths.hpp"

namespace {

// Sets or clears an environment variable for one scope.
class EnvVar {
  public:
    // The old value is copied into a string before anything is changed, because the pointer from
    // getenv may stop being valid once setenv or unsetenv runs. A null value clears the variable
    // while "" sets it to empty, and the cases below need both: an unset and an empty
    // XDG_DATA_HOME are tried separately.
    EnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvVar() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

  private:
    // Borrowed, not copied: the name must outlive the guard, as the string literals used here do.
    const char* name_;
    // Stays empty when the variable was not set, so the destructor removes it again instead of
    // leaving it set to "".
    std::optional<std::string> old_;
};

}  // namespace

TEST(ProfilePath, EnvironmentAndCommandLine) {
    struct Case {
        const char* what;
        const char* velkarn_profile;
        const char* xdg;
        const char* home;
        std::string cli;
        std::string expected;
    };
    const Case cases[] = {
        {"home only", nullptr, nullptr, "/home/ann", "", "/home/ann/.local/share/velkarn/profile.db"},
        {"xdg wins over home", nullptr, "/data", "/home/ann", "", "/data/velkarn/profile.db"},
        {"empty xdg is ignored", nullptr, "", "/home/ann", "", "/home/ann/.local/share/velkarn/profile.db"},
        {"relative xdg is ignored", nullptr, "rel/dir", "/home/ann", "",
         "/home/ann/.local/share/velkarn/profile.db"},
        {"variable wins over xdg", "/tmp/p.db", "/data", "/home/ann", "", "/tmp/p.db"},
        {"empty variable is ignored", "", "/data", "/home/ann", "", "/data/velkarn/profile.db"},
        {"command line wins over all", "/tmp/p.db", "/data", "/home/ann", "/cli/own.db", "/cli/own.db"},
        {"relative command line kept as given", nullptr, nullptr, "/home/ann", "here.db", "here.db"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All three variables are fixed in every case, null ones included, so nothing from the
        // machine's own environment decides the result. The guards restore them at the end of each
        // pass.
        EnvVar a("VELKARN_PROFILE", c.velkarn_profile), b("XDG_DATA_HOME", c.xdg), h("HOME", c.home);
        EXPECT_EQ(velkarn::resolve_profile_path(c.cli), c.expected);
        // default_profile_path takes no command line, so it can only agree with the expected path
        // where none is given.
        if (c.cli.empty()) {
            EXPECT_EQ(velkarn::default_profile_path(), c.expected);
        }
    }
}

TEST(ProfilePath, WithoutHomeTheUserDatabaseIsAsked) {
    EnvVar a("VELKARN_PROFILE", nullptr), b("XDG_DATA_HOME", nullptr), h("HOME", nullptr);
    const std::string path = velkarn::default_profile_path();
    // The folder depends on the account running the test, so only the file name at the end can be
    // checked.
    EXPECT_FALSE(path.empty());
    EXPECT_TRUE(path.ends_with("profile.db")) << path;
}
