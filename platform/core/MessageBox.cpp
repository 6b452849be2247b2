/*
 * Answers a message in one of three ways: an installed handler decides first, a process without a
 * QApplication writes to stderr, and otherwise a modal box runs. The last two share EscapeButton,
 * so that an unanswered message gives the same button as a closed box. The handler lives in one
 * slot that SetMessageHandler swaps.
 */
#include "platform/core/MessageBox.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>

namespace platform {

namespace {
MessageHandler &handlerSlot()
{
    static MessageHandler handler;
    return handler;
}

QMessageBox::Icon toQt(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Error: return QMessageBox::Critical;
    case MessageIcon::Question: return QMessageBox::Question;
    case MessageIcon::None: break;
    }
    return QMessageBox::NoIcon;
}
} // namespace

QMessageBox::StandardButton EscapeButton(QMessageBox::StandardButtons buttons)
{
    if (buttons.testFlag(QMessageBox::Cancel))
        return QMessageBox::Cancel;
    const auto all = static_cast<unsigned>(buttons.toInt());
    // A single flag is a power of two, so clearing its lowest bit leaves zero: 0x400 & 0x3ff is 0,
    // while two buttons leave a bit standing.
    if (all != 0 && (all & (all - 1)) == 0)
        return static_cast<QMessageBox::StandardButton>(all);
    if (buttons.testFlag(QMessageBox::No))
        return QMessageBox::No;
    return QMessageBox::NoButton;
}

MessageHandler SetMessageHandler(MessageHandler handler)
{
    // The old handler is handed back so that a caller can restore it afterwards.
    MessageHandler previous = std::move(handlerSlot());
    handlerSlot() = std::move(handler);
    return previous;
}

QMessageBox::StandardButton ShowMessage(const QString &text, const QString &caption, MessageIcon icon,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton, QWidget *parent)
{
    if (const MessageHandler &handler = handlerSlot())
        return handler(MessageRequest{text, caption, icon, buttons, defaultButton});

    // A box needs a QApplication; without one (a console host) the message is only written.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        std::fprintf(stderr, "%s: %s\n", caption.toLocal8Bit().constData(), text.toLocal8Bit().constData());
        std::fflush(stderr);
        return EscapeButton(buttons);
    }

    // Without a parent the box attaches to the active window, which may itself be null.
    if (!parent)
        parent = QApplication::activeWindow();
    QMessageBox box(toQt(icon), caption, text, buttons, parent);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    if (const auto escape = EscapeButton(buttons); escape != QMessageBox::NoButton)
        box.setEscapeButton(escape);
    const int answer = box.exec();
    return static_cast<QMessageBox::StandardButton>(answer);
}

} // namespace platform
