/*
 * Checks how startup settles its data directory and the environment variables it sets before a
 * window opens. The choosing functions are handed their arguments and environment as values or as
 * a lookup function, so tables can drive them without touching the process. One test goes through
 * set_display_variables instead and reads the real environment back.
 */
#include "main/startup.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessarin::app {
namespace {

// The scan starts at the first argument, program name or not, and stops at the first "--data-dir"
// that has an argument after it. That next argument is the value even if it is the option again:
// "--data-dir --data-dir /b" gives "--data-dir". An option in last place has no value, so the
// environment decides.
TEST(StartupDataDir, FromArgumentsThenEnvironmentThenDefault) {
    struct Case {
        std::vector<std::string> args;
        // nullopt is an unset variable, which leads to "/data"; an empty string is a set one and
        // is returned as it is.
        std::optional<std::string> env;
        std::string want;
    };
    const Case cases[] = {
        {{"tessarin"}, std::nullopt, "/data"},
        {{"tessarin", "--data-dir", "/a"}, "/env", "/a"},
        {{"tessarin", "--data-dir", "/a", "--data-dir", "/b"}, std::nullopt, "/a"},
        {{"tessarin", "-v", "x", "--data-dir", "/a"}, std::nullopt, "/a"},
        {{"--data-dir", "/zero"}, std::nullopt, "/zero"},
        // The value is taken as it stands, whatever it looks like.
        {{"tessarin", "--data-dir", ""}, "/env", ""},
        {{"tessarin", "--data-dir", "--verbose"}, std::nullopt, "--verbose"},
        {{"tessarin", "--data-dir", "--data-dir", "/b"}, std::nullopt, "--data-dir"},
        {{"tessarin", "--data-dir", "rel dir/"}, std::nullopt, "rel dir/"},
        // Forms that are not the option.
        {{"tessarin", "--data-dir"}, "/env", "/env"},
        {{"tessarin", "--data-dir"}, std::nullopt, "/data"},
        {{"tessarin", "--data-dir=/a"}, "/env", "/env"},
        {{"tessarin", "--data-dir=/a"}, std::nullopt, "/data"},
        {{"tessarin", "--DATA-DIR", "/a"}, std::nullopt, "/data"},
        {{"tessarin", "-data-dir", "/a"}, std::nullopt, "/data"},
        // The environment counts when set, even empty, unless it is not UTF-8.
        {{"tessarin"}, "", ""},
        {{"tessarin"}, "/m\xc3\xa9l", "/m\xc3\xa9l"},
        {{"tessarin"}, "/bad\xff", "/data"},
        {{"tessarin"}, "/half\xc3", "/data"},
    };
    for (const auto& c : cases) {
        std::string args;
        // Brackets keep an empty argument or one with a space visible in the failure message.
        for (const auto& a : c.args) args += "[" + a + "]";
        SCOPED_TRACE("args: " + args + " env: " + (c.env ? "[" + *c.env + "]" : "(unset)"));
        EXPECT_EQ(choose_data_dir(c.args, c.env), c.want);
    }
}

TEST(StartupDisplayVariables, SetOnlyWhereUnsetEmptyOrNotUtf8) {
    using Env = std::map<std::string, std::string>;
    struct Case {
        Env env;
        // Compared as a list, so order counts: backend, scale, DPI scale, with the variables left
        // alone missing from it.
        std::vector<EnvAssignment> want;
    };
    const EnvAssignment backend{"GDK_BACKEND", "x11"};
    const EnvAssignment scale{"GDK_SCALE", "1"};
    const EnvAssignment dpi{"GDK_DPI_SCALE", "1"};
    const Case cases[] = {
        {{}, {backend, scale, dpi}},
        {{{"GDK_SCALE", "2"}}, {backend, dpi}},
        {{{"GDK_SCALE", ""}}, {backend, scale, dpi}},
        {{{"GDK_BACKEND", "wayland"}, {"GDK_SCALE", "2"}, {"GDK_DPI_SCALE", "1.5"}}, {}},
        {{{"GDK_BACKEND", "x11"}, {"GDK_SCALE", "2"}, {"GDK_DPI_SCALE", "\xc3"}}, {dpi}},
    };
    for (const auto& c : cases) {
        // Stands in for getenv: a missing name gives nullopt, so the rows can tell unset from
        // empty.
        const auto got = display_variable_assignments([&](const char* name) {
            auto it = c.env.find(name);
            return it == c.env.end() ? std::nullopt : std::optional<std::string>(it->second);
        });
        EXPECT_EQ(got, c.want) << "case with " << c.env.size() << " variables set";
    }
}

TEST(StartupDisplayVariables, WritesTheProcessEnvironment) {
    ::unsetenv("GDK_BACKEND");
    ::setenv("GDK_SCALE", "2", 1);
    ::setenv("GDK_DPI_SCALE", "", 1);
    // The variables were put in three states beforehand, unset, "2" and empty, so the outcome does
    // not hang on the environment the tests were started in. Only the "2" survives.
    set_display_variables();
    EXPECT_STREQ(::getenv("GDK_BACKEND"), "x11");
    EXPECT_STREQ(::getenv("GDK_SCALE"), "2");
    EXPECT_STREQ(::getenv("GDK_DPI_SCALE"), "1");
}

// Unlike the display variables, GDK_BACKEND is assigned here even over a value already set. The
// DMA-BUF variable has two grounds. A wayland session type forces it to "1" over a given "0",
// while dri being false sets it only where it is unset, so the last row keeps its "0".
// GDK_BACKEND=wayland alone is not such a ground.
TEST(StartupWindowVariables, X11AlwaysAndNoDmaBufRendererWhereItCannotHelp) {
    using Env = std::map<std::string, std::string>;
    struct Case {
        Env env;
        bool dri;
        std::vector<EnvAssignment> want;
    };
    const EnvAssignment backend{"GDK_BACKEND", "x11"};
    const EnvAssignment no_dmabuf{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"};
    const Case cases[] = {
        {{{"GDK_BACKEND", "wayland"}}, true, {backend}},
        {{{"XDG_SESSION_TYPE", "wayland"}}, true, {backend, no_dmabuf}},
        {{{"XDG_SESSION_TYPE", "wayland"}, {"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}},
         true,
         {backend, no_dmabuf}},
        {{{"XDG_SESSION_TYPE", "x11"}}, false, {backend, no_dmabuf}},
        {{{"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}}, false, {backend}},
    };
    for (const auto& c : cases) {
        // The second argument reaches the function as a plain bool, so no row depends on the
        // machine running the test.
        const auto got = window_start_assignments(
            [&](const char* name) {
                auto it = c.env.find(name);
                return it == c.env.end() ? std::nullopt : std::optional<std::string>(it->second);
            },
            c.dri);
        EXPECT_EQ(got, c.want) << "case with " << c.env.size() << " variables set, dri " << c.dri;
    }
}

}  // namespace
}  // namespace tessarin::app
