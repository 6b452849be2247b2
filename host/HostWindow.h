#pragma once

#include "host/HostConfig.h"
#include "host/ServerClock.h"
#include "platform/app/HostMainWindow.h"
#include "platform/app/Screen.h"

#include <QDateTime>
#include <QLibrary>
#include <QPointer>

#include <cstdint>

class QAction;
class QApplication;
class QLabel;
class QMenu;
class QSystemTrayIcon;
class QTimer;
class QTreeView;
class NoticeArrival;
struct ArrivedNotice;

namespace platform {
class ClientDataSet;
class CheckTree;
class Connection;
} // namespace platform

// The cursor number of the host's "working" cursor that the module asks for.
inline constexpr int kHostBusyCursor = 102;

// The host's main form: the MDI frame the module's windows live in, the owner of the user's
// values, the site datasets and trees, and the loader of libNotice.so.
class HostWindow : public platform::HostMainWindow
{
    Q_OBJECT
public:
    HostWindow(const HostConfig &config, platform::Connection *connection, QWidget *parent = nullptr);
    ~HostWindow() override;

    // Loads loginSiteOwner, site and loginSite from the database and builds the three trees.
    // Throws platform::DatabaseError; the lists stay as far as they got.
    void loadHostData();

    // Loads the module from path (empty: libNotice.so beside the executable) and resolves exec.
    // Answers false with the reason in *error.
    bool loadLibrary(const QString &path, QString *error);
    // Closes the module's windows and unloads it; false when a window refused to close.
    bool unloadLibrary();
    // The module file loaded last.
    QString libraryFile() const { return m_library.fileName(); }
    bool libraryLoaded() const { return m_exec != nullptr; }

    // The two menu commands.
    void openNoticeCenter();
    void openMustRead();

    // Starts listening for new notices on a connection of its own, when [notify] enabled.
    void startArrival();
    NoticeArrival *arrival() const { return m_arrival; }
    int unreadCount() const { return m_unreadCount; }

    QDateTime serverDateTime() const override;
    platform::Screen *screen() { return &m_screen; }
    QObject *currentGrid() const { return m_currentGrid; }

protected:
    void formMessage(QEvent::Type type, QObject *form) override;
    void resetSearch(QObject *grid) override;
    void closeEvent(QCloseEvent *event) override;

private:
    using ExecFunction = void (*)(QApplication *, platform::Screen *, const intptr_t *, int, const char *);

    void buildMenus();
    void buildValues();
    void callExec(const QString &formName);
    void runQuery();
    void fillWindowMenu();
    static QString formTitle(QObject *form);
    void noticesArrived(const QList<ArrivedNotice> &notices);
    void showUnreadCount(int count);
    void openMustReadWhenFree();

    HostConfig m_config;
    platform::Connection *m_connection;
    platform::Screen m_screen;
    QLibrary m_library;
    ExecFunction m_exec = nullptr;

    platform::ClientDataSet *m_loginSiteOwner;
    platform::ClientDataSet *m_site;
    platform::ClientDataSet *m_loginSite;
    platform::CheckTree *m_ownTree;
    platform::CheckTree *m_notOwnTree;
    platform::CheckTree *m_allTree;

    QPointer<QObject> m_currentGrid;
    QPointer<QObject> m_activeForm;
    mutable ServerClock m_serverClock;

    QAction *m_noticeAction = nullptr;
    QAction *m_mustReadAction = nullptr;
    QAction *m_queryAction = nullptr;
    QMenu *m_windowMenu = nullptr;
    QLabel *m_formLabel = nullptr;
    QTreeView *m_siteView = nullptr;

    NoticeArrival *m_arrival = nullptr;
    QString m_baseTitle;
    int m_unreadCount = 0;
    QLabel *m_unreadLabel = nullptr;
    QSystemTrayIcon *m_tray = nullptr;
    QTimer *m_mustReadWait = nullptr;
};
