/*
 * Tests the text and status naming of tq::Exception. The text is built from the file name's last
 * element, split at either kind of slash, then the line in parentheses, the function, the quoted
 * message and the status name. Codes 0 through 14 are named, and any other code is printed as a
 * number. TQ_THROW is checked to fill in the file and function of its own call site.
 */
#include "PluginBase/Exception.h"

#include <gtest/gtest.h>

namespace {

struct ThrowTextCase {
    const char* file;
    int code;
    const char* message;
    const char* expected;
};

TEST(Exception, TextNamesFileLineFunctionMessageAndStatus) {
    const ThrowTextCase cases[] = {
        {"a/b\\c.cpp", 4, "boom",
         "c.cpp(12): Throw in function Fn() with message \"boom\" and code "
         "kOfxStatErrMissingHostFeature"},
        {"bare.cpp", 1, "x", "bare.cpp(12): Throw in function Fn() with message \"x\" and code kOfxStatFailed"},
        {"dir/", 1, "x", "(12): Throw in function Fn() with message \"x\" and code kOfxStatFailed"},
        {"f.cpp", 15, "", "f.cpp(12): Throw in function Fn() with message \"\" and code 15"},
    };
    // In the "dir/" case the path ends in a separator, so the file part is empty and the text
    // starts at the line.
    for (const auto& c : cases) {
        const tq::Exception exception(c.file, 12, "Fn", c.code, c.message);
        EXPECT_STREQ(exception.what(), c.expected) << c.file;
        EXPECT_EQ(exception.GetCode(), c.code);
    }
}

TEST(Exception, ErrorCodeNames) {
    const char* names[] = {"kOfxStatOK", "kOfxStatFailed", "kOfxStatErrFatal", "kOfxStatErrUnknown",
                           "kOfxStatErrMissingHostFeature", "kOfxStatErrUnsupported",
                           "kOfxStatErrExists", "kOfxStatErrFormat", "kOfxStatErrMemory",
                           "kOfxStatErrBadHandle", "kOfxStatErrBadIndex", "kOfxStatErrValue",
                           "kOfxStatReplyYes", "kOfxStatReplyNo", "kOfxStatReplyDefault"};
    // Codes 0 to 14 index the names table directly, so the table must follow the status values in
    // order.
    for (int code = 0; code <= 14; ++code) {
        EXPECT_EQ(tq::ErrorCodeToString(code), names[code]);
    }
    EXPECT_EQ(tq::ErrorCodeToString(15), "15");
    EXPECT_EQ(tq::ErrorCodeToString(-1), "-1");
}

TEST(Exception, ThrowMacroNamesThisSite) {
    try {
        TQ_THROW(1, "here");
    } catch (const tq::Exception& exception) {
        EXPECT_NE(std::string(exception.what()).find("ExceptionTests.cpp("), std::string::npos);
        // Inside a gtest TEST the enclosing function is TestBody, which shows the macro records
        // the calling function.
        EXPECT_NE(std::string(exception.what()).find("TestBody()"), std::string::npos);
    }
}

}  // namespace
