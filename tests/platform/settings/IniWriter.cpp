// A second process for the settings file tests.
//   ini_writer [--unprivileged] write <file> <section> <count>   keys k0..k<count-1>, one write each
//   ini_writer [--unprivileged] read <file> <section> <key>       prints the value
// --unprivileged: when run as root, first become the user and group nobody (65534).
// Exit status 0 when every call succeeded; otherwise the error is printed and the status is 1.
#include "platform/settings/IniStorage.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

#include <grp.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (!args.isEmpty() && args.first() == QLatin1String("--unprivileged")) {
        args.removeFirst();
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            std::perror("dropping privileges");
            return 2;
        }
    }
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: ini_writer [--unprivileged] write|read <file> <section> <count|key>\n");
        return 2;
    }
    platform::IniStorageManager manager;
    manager.setIniFileName(args[1]);
    if (args[0] == QLatin1String("read")) {
        const QString value = manager.readString(args[2], args[3]);
        std::printf("%s\n", value.toUtf8().constData());
        if (!manager.errorString().isEmpty()) {
            std::fprintf(stderr, "%s\n", manager.errorString().toUtf8().constData());
            return 1;
        }
        return 0;
    }
    const int count = args[3].toInt();
    for (int k = 0; k < count; ++k) {
        if (!manager.writeString(args[2], QStringLiteral("k%1").arg(k), QString::number(k))) {
            std::fprintf(stderr, "write %d: %s\n", k, manager.errorString().toUtf8().constData());
            return 1;
        }
    }
    return 0;
}
