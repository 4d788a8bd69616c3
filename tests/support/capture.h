// What a piece of code printed on standard output and standard error, for
// GoogleTest cases.
#pragma once

#include <gtest/gtest.h>

#include <string>

struct Printed {
    std::string out, err;
};

template <typename F>
Printed capture(F f) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    f();
    Printed p;
    p.out = testing::internal::GetCapturedStdout();
    p.err = testing::internal::GetCapturedStderr();
    return p;
}
