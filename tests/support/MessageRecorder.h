#pragma once

#include "platform/core/MessageBox.h"

#include <QCoreApplication>
#include <QList>
#include <QTest>

// Answers every message box while it lives and keeps what was asked: the queued answers in
// order, then the fallback. Restores the previous handler when it goes.
class MessageRecorder
{
public:
    explicit MessageRecorder(QMessageBox::StandardButton fallback = QMessageBox::Ok)
        : m_fallback(fallback)
    {
        m_previous = platform::SetMessageHandler([this](const platform::MessageRequest &request) {
            asked.append(request);
            return answers.isEmpty() ? m_fallback : answers.takeFirst();
        });
    }
    ~MessageRecorder() { platform::SetMessageHandler(std::move(m_previous)); }
    MessageRecorder(const MessageRecorder &) = delete;
    MessageRecorder &operator=(const MessageRecorder &) = delete;

    // Waits until count boxes were asked (errors reach the standard error display queued), then
    // lets the queued work run out so that a further box would be asked now too.
    bool waitFor(qsizetype count, int timeoutMs = 10000)
    {
        const bool arrived = QTest::qWaitFor([&] { return asked.size() >= count; }, timeoutMs);
        QCoreApplication::sendPostedEvents();
        return arrived;
    }

    QList<platform::MessageRequest> asked;
    QList<QMessageBox::StandardButton> answers;

private:
    QMessageBox::StandardButton m_fallback;
    platform::MessageHandler m_previous;
};
