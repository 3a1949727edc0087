#pragma once
// A death-test style for one test: the style it replaces comes back at the end of the scope, so
// that the tests after it in the same process run their death tests as they would alone.

#include <gtest/gtest.h>

#include <string>

namespace kiv_test {

class DeathTestStyle {
public:
    explicit DeathTestStyle(const char* style) : m_saved(GTEST_FLAG_GET(death_test_style)) {
        GTEST_FLAG_SET(death_test_style, style);
    }
    ~DeathTestStyle() { GTEST_FLAG_SET(death_test_style, m_saved); }
    DeathTestStyle(const DeathTestStyle&) = delete;
    DeathTestStyle& operator=(const DeathTestStyle&) = delete;

private:
    std::string m_saved;
};

} // namespace kiv_test
