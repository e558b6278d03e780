// tests/support/expect_error.h: the documented failure, with its exact message.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "platform/error.h"

namespace vellory::testing {

// One row of a table of bad inputs: the fixture file and the exact message it fails with.
struct BadCase {
    const char* file;
    const char* message;
};

// Runs `f` and expects it to throw Error (ScriptError included) with exactly `message`.
template <typename F>
void ExpectErrorMessage(F&& f, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "no error; expected: " << message;
    } catch (const Error& e) {
        EXPECT_EQ(e.what(), message);
    }
}

}  // namespace vellory::testing
