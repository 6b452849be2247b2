#pragma once

// Answering the file dialog a test is about to open, as a user would.

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QString>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

// Once the dialog is open: types fileName into it and presses Enter, or cancels when it is empty.
inline void AnswerFileDialog(const QString &fileName)
{
    QTimer::singleShot(0, [fileName] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        if (fileName.isEmpty()) {
            dialog->reject();
            return;
        }
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        edit->setText(fileName);
        QTest::keyClick(edit, Qt::Key_Return);
    });
}
