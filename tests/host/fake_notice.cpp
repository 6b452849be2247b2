// Records the arguments of every exec call; the test reads them back through fake_last_call.
#include "FakeExecCall.h"

#include <QByteArray>

namespace {
FakeExecCall g_call{};
}

extern "C" __attribute__((visibility("default"))) void exec(QApplication *Application, platform::Screen *Screen,
                                                            const intptr_t *Params, int ParamsHigh,
                                                            const char *FormName)
{
    ++g_call.count;
    g_call.application = Application;
    g_call.screen = Screen;
    g_call.param0 = Params && ParamsHigh >= 0 ? Params[0] : 0;
    g_call.paramsHigh = ParamsHigh;
    const QByteArray name = FormName ? QByteArray(FormName).left(sizeof g_call.formName - 1) : QByteArray();
    qstrncpy(g_call.formName, name.constData(), sizeof g_call.formName);
}

extern "C" __attribute__((visibility("default"))) const FakeExecCall *fake_last_call()
{
    return &g_call;
}
