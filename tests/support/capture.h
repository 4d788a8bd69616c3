// What a piece of code printed on standard output and standard error, for
// GoogleTest cases.
#pragma once

#include <gtest/gtest.h>
#include <string.h>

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

// The text as a POSIX extended regular expression that matches it exactly,
// for matching printed lines with a pattern around them.
inline std::string regexLiteral(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (strchr(".[]{}()\\*+?^$|", c)) out += '\\';
        out += c;
    }
    return out;
}
