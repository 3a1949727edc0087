#pragma once
// The frame's widget tests: Qt's application object over the offscreen platform (the tests'
// environment names it), made for each test and ended after it.

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace frametest {

class WidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "gui_tests";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { application.reset(); }

    std::unique_ptr<QApplication> application;
};

} // namespace frametest
