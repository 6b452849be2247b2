#pragma once

// What the fake notice library (fake_notice.cpp) records of the last exec call; tests read it
// back through its fake_last_call.

#include <cstdint>

class QApplication;
namespace platform {
class Screen;
}

struct FakeExecCall
{
    int count;
    QApplication *application;
    platform::Screen *screen;
    intptr_t param0;
    int paramsHigh;
    char formName[64];
};
