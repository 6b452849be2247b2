#pragma once

#include "platform/core/Export.h"

#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

namespace platform {

enum class MessageIcon { None, Information, Warning, Error, Question };

struct NOTICE_PLATFORM_EXPORT MessageRequest
{
    QString text;
    QString caption;
    MessageIcon icon = MessageIcon::None;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// Every message box of host and module goes through here, so that tests can answer them.
// Answers the button pressed (Escape or closing the box answers the escape button). In a
// process without a QApplication the message goes to stderr and the escape button is answered.
NOTICE_PLATFORM_EXPORT QMessageBox::StandardButton ShowMessage(
    const QString &text, const QString &caption, MessageIcon icon,
    QMessageBox::StandardButtons buttons = QMessageBox::Ok,
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton, QWidget *parent = nullptr);

// The button that Escape or closing a box answers: Cancel when offered, else the only button,
// else No when offered; NoButton otherwise.
NOTICE_PLATFORM_EXPORT QMessageBox::StandardButton EscapeButton(QMessageBox::StandardButtons buttons);

// Replaces the boxes by a handler (tests); an empty handler restores the real boxes.
using MessageHandler = std::function<QMessageBox::StandardButton(const MessageRequest &)>;
NOTICE_PLATFORM_EXPORT MessageHandler SetMessageHandler(MessageHandler handler);

} // namespace platform
