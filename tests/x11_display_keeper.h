// For tests of X11 windows: one connection to the display held for the whole
// run, since a virtual X server resets when its last client leaves and refuses
// connections while it does. Include it in one file of a test program, after
// the other headers (Xlib's macros clash with names in them).
#pragma once

#include <X11/Xlib.h>
#include <gtest/gtest.h>

namespace zk::test {

class DisplayKeeper : public testing::Environment {
public:
    void SetUp() override { display_ = XOpenDisplay(nullptr); }
    void TearDown() override {
        if (display_ != nullptr) XCloseDisplay(display_);
    }

private:
    Display* display_ = nullptr;
};

inline const testing::Environment* const kDisplayKeeper = testing::AddGlobalTestEnvironment(new DisplayKeeper);

}  // namespace zk::test
