#include "async/lazy_library.h"

#include <gtest/gtest.h>

namespace {

using tessarin::async::LazyLibrary;

// Opened only when first used, a library that is not there cannot stop the
// program at start-up as the loader would: the first call ends it instead,
// with a message that says what is missing.
TEST(LazyLibrary, AMissingLibraryOrFunctionEndsTheProcessSayingWhich) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            LazyLibrary missing("libtessarin-not-installed.so.0");
            missing.symbol("curl_easy_init");
        },
        ::testing::ExitedWithCode(127), "cannot use libtessarin-not-installed.so.0");
    EXPECT_EXIT(
        {
            LazyLibrary curl("libcurl.so.4");
            curl.symbol("curl_no_such_function");
        },
        ::testing::ExitedWithCode(127), "libcurl.so.4: .*curl_no_such_function");
}

}  // namespace
