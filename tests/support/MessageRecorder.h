#pragma once

#include "platform/core/MessageBox.h"

#include <QList>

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

    QList<platform::MessageRequest> asked;
    QList<QMessageBox::StandardButton> answers;

private:
    QMessageBox::StandardButton m_fallback;
    platform::MessageHandler m_previous;
};
