// The Python environment scope: what the variables hold while it lives and after it.

#include "KivStd/python/PythonEnvironmentScope.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Copies the text at once, since a later setenv or unsetenv may invalidate the pointer getenv
// returned. An unset variable gives nullopt, which keeps it distinct from one set to an empty
// text.
std::optional<std::string> Get(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// Undoes what Get read: nullopt removes the variable rather than setting it empty, so "not set"
// survives a round trip. The 1 makes setenv replace an existing value.
void Set(const char* name, const std::optional<std::string>& value) {
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

// Keeps the test process's own values of the three variables across a test.
class PythonEnvironmentScopeTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 3; ++i)
            m_kept[i] = Get(kNames[i]);
    }
    void TearDown() override {
        for (int i = 0; i < 3; ++i)
            Set(kNames[i], m_kept[i]);
    }
    // The index into this array also selects the entry in m_kept and in a case's before and
    // during, so the order must match in all of them.
    static constexpr const char* kNames[3] = {"PYTHONHOME", "PYTHONPATH", "PATH"};
    std::optional<std::string> m_kept[3];
};

TEST_F(PythonEnvironmentScopeTest, VariablesHoldTheScopesValuesWhileItLivesAndTheirOldOnesAfter) {
    const std::string searchPath =
        "/opt/py/lib/python3.11:/opt/py/lib/python3.11/lib-dynload:/opt/py/lib/python3.11/site-packages";
    struct Case {
        const char* what;
        const char* home;
        std::optional<std::string> before[3]; // PYTHONHOME, PYTHONPATH, PATH before the scope
        std::optional<std::string> during[3];
    };
    // The home's bin folder goes after an existing PATH: "/usr/bin" becomes
    // "/usr/bin:/opt/py/bin". With PATH unset the result is "/opt/py/bin" alone, without a leading
    // colon.
    const Case cases[] = {
        {"home without a trailing slash",
         "/opt/py",
         {"/old", "/oldpath", "/usr/bin"},
         {"/opt/py", searchPath, "/usr/bin:/opt/py/bin"}},
        {"home with a trailing slash: the same search path",
         "/opt/py/",
         {"/old", "/oldpath", "/usr/bin"},
         {"/opt/py", searchPath, "/usr/bin:/opt/py/bin"}},
        {"variables not set before are unset again after",
         "/opt/py",
         {std::nullopt, std::nullopt, std::nullopt},
         {"/opt/py", searchPath, "/opt/py/bin"}},
        {"an empty home changes nothing",
         "",
         {"/old", std::nullopt, "/usr/bin"},
         {"/old", std::nullopt, "/usr/bin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < 3; ++i)
            Set(kNames[i], c.before[i]);
        {
            // The inner block ends the scope's life before the last loop, so that loop sees what
            // its destructor put back.
            PythonEnvironmentScope scope(c.home, "3.11");
            EXPECT_EQ(scope.GetSearchPath(), *c.home ? searchPath : "");
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(Get(kNames[i]), c.during[i]) << kNames[i];
        }
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Get(kNames[i]), c.before[i]) << kNames[i] << " after the scope";
    }
}

} // namespace
