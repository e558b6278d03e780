// tests/support/expect_error.h: the documented failure, with its exact message.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "platform/error.h"

namespace vellory::testing {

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
