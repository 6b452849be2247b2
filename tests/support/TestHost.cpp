#include "TestHost.h"

#include "platform/checktree/CheckTree.h"
#include "platform/dataset/ClientDataSet.h"

#include <QLineEdit>

TestHost::TestHost(QWidget *parent)
    : platform::HostMainWindow(parent)
    , m_serverDateTime(QDateTime(QDate(2024, 5, 20), QTime(9, 30, 0)))
{
    setObjectName(QStringLiteral("TestHost"));
    resize(1024, 700);
}

TestHost::~TestHost() = default;

QLineEdit *TestHost::setValue(const QString &name, const QString &text)
{
    for (QLineEdit *edit : std::as_const(values())) {
        if (edit->objectName() == name) {
            edit->setText(text);
            return edit;
        }
    }
    auto *edit = new QLineEdit(this);
    edit->hide();
    edit->setObjectName(name);
    edit->setText(text);
    values().append(edit);
    return edit;
}

void TestHost::removeValue(const QString &name)
{
    for (qsizetype i = 0; i < values().size(); ++i) {
        if (values().at(i)->objectName() == name) {
            delete values().takeAt(i);
            return;
        }
    }
}

void TestHost::addDataSet(platform::ClientDataSet *dataSet)
{
    dataSets().append(dataSet);
}

platform::ClientDataSet *TestHost::addDataSet(const QString &name)
{
    auto *dataSet = new platform::ClientDataSet(this);
    dataSet->setObjectName(name);
    dataSets().append(dataSet);
    return dataSet;
}

void TestHost::removeDataSet(const QString &name)
{
    dataSets().removeIf([&name](platform::ClientDataSet *dataSet) { return dataSet->objectName() == name; });
}

void TestHost::addTree(platform::CheckTree *tree)
{
    trees().append(tree);
}

platform::CheckTree *TestHost::addTree(const QString &name)
{
    auto *tree = new platform::CheckTree(this);
    tree->hide();
    tree->setObjectName(name);
    trees().append(tree);
    return tree;
}

void TestHost::setGlobalTree(const QString &name)
{
    m_globalTreeWrites.append(name);
    platform::HostMainWindow::setGlobalTree(name);
}

QList<TestHost::FormMessage> TestHost::formMessages(QEvent::Type type) const
{
    QList<FormMessage> result;
    for (const FormMessage &message : m_formMessages) {
        if (message.type == type)
            result.append(message);
    }
    return result;
}

void TestHost::clearRecords()
{
    m_formMessages.clear();
    m_resetSearchCalls.clear();
    m_globalTreeWrites.clear();
}

void TestHost::formMessage(QEvent::Type type, QObject *form)
{
    m_formMessages.append(FormMessage{type, form, form});
}

void TestHost::resetSearch(QObject *grid)
{
    m_resetSearchCalls.append(grid);
}
