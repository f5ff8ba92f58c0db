/*
 * Looks up functions by library and name through library_function and checks both outcomes: a
 * callable pointer with an empty reason, or null with a reason that tells a missing library from a
 * missing function.
 */
#include "host/shared_library.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace {

TEST(SharedLibraryTest, FindsAFunctionThatIsThereAndNamesWhatIsMissing) {
    struct Case {
        const char* library;
        const char* name;
        const char* reason_start;  // null: the function is found
    };
    const Case cases[] = {
        {"libc.so.6", "getpid", nullptr},
        {"libamour-nowhere.so.7", "getpid", "cannot load libamour-nowhere.so.7: "},
        {"libc.so.6", "amour_no_such_function", "libc.so.6 has no function amour_no_such_function"},
    };
    for (const Case& c : cases) {
        std::string why;
        void* function = library_function(c.library, c.name, &why);
        if (!c.reason_start) {
            ASSERT_NE(function, nullptr) << c.library << " " << c.name << ": " << why;
            EXPECT_EQ(reinterpret_cast<decltype(&getpid)>(function)(), getpid());
            EXPECT_EQ(why, "");
        } else {
            EXPECT_EQ(function, nullptr) << c.library << " " << c.name;
            // rfind from position 0 matches only at the start, so what follows the expected text
            // may vary.
            EXPECT_EQ(why.rfind(c.reason_start, 0), 0u) << why;
        }
    }
}

}  // namespace
