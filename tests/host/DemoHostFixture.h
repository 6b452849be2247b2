#pragma once

// The host on a freshly filled demo database of its own, logged in as the demo identity.

#include "host/DemoData.h"
#include "host/HostConfig.h"
#include "host/HostWindow.h"
#include "platform/db/Connection.h"
#include "support/EventLoopWatch.h"
#include "support/MessageRecorder.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class DemoHostTest : public ::testing::Test
{
protected:
    // Fills the demo database and makes the host window on it, its host data loaded; settings
    // beyond the identity and the database are set on m_config before.
    void openDemoHost()
    {
        ASSERT_TRUE(m_dir.isValid());
        m_config.site = QString::fromUtf8(kDemoLoginSite);
        m_config.employeeName = QStringLiteral("李明");
        m_config.userType = QStringLiteral("1");
        m_config.database.driver = QStringLiteral("QSQLITE");
        m_config.database.database = m_dir.filePath(QStringLiteral("demo.sqlite"));
        m_connection = std::make_unique<platform::Connection>(m_config.database);
        m_connection->open();
        ASSERT_TRUE(CreateDemoDatabase(*m_connection));
        m_window = std::make_unique<HostWindow>(m_config, m_connection.get());
        m_window->loadHostData();
    }
    void TearDown() override
    {
        ExpectEventLoopSettles("the test body");
        m_window.reset();
    }

    QTemporaryDir m_dir;
    HostConfig m_config;
    std::unique_ptr<platform::Connection> m_connection;
    std::unique_ptr<HostWindow> m_window;
    MessageRecorder m_boxes;
};
