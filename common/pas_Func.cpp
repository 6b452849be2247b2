/*
 * Reads datasets, text values, trees and the server time from the host's main form, and holds
 * independent helpers for text, component names, look-up boxes, date ranges, file sizes and
 * rounding. The three list look-ups obtain the form from HostMainForm, take a list address from
 * one of its properties and search that list by object name. Each starts at its own remembered
 * index, the state these functions keep between calls. They need a current application and a main
 * form, and throw without them.
 */
#include "common/pas_Func.h"

#include "common/NoticeLibrary.h"
#include "platform/app/HostMainWindow.h"
#include "platform/checktree/CheckTree.h"
#include "platform/core/Exception.h"
#include "platform/core/MessageBox.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/widgets/LookupComboBox.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QUuid>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

using platform::MessageIcon;
using platform::ShowMessage;

namespace {

// Remembered index of the last match of each look-up.
int g_cdsIndex = 0;
int g_valueIndex = 0;
int g_treeIndex = 0;

// Reads an address property of the main form; throws when the form does not publish it.
qintptr addressProperty(QObject *form, const char *name)
{
    const QVariant value = form->property(name);
    if (!value.isValid())
        throw platform::Exception(QStringLiteral("主窗体没有属性\"%1\"！").arg(QString::fromLatin1(name)));
    bool ok = false;
    const qlonglong address = value.toLongLong(&ok);
    if (!ok)
        throw platform::Exception(QStringLiteral("主窗体属性\"%1\"不是地址！").arg(QString::fromLatin1(name)));
    // An address of 0 is let through; findByName takes it as a null list, in which nothing
    // matches.
    return qintptr(address);
}

// The look-up rule of the three lists: the remembered entry first, then a scan from the start.
template <typename T>
T *findByName(const QList<T *> *list, const QString &name, int &remembered)
{
    if (!list)
        return nullptr;
    auto matches = [&name](const T *entry) {
        return entry && entry->objectName().compare(name, Qt::CaseInsensitive) == 0;
    };
    // The index is checked against the list's present size and the entry's present name, so a list
    // that has shrunk or been reordered leads to a scan, not to a wrong entry. With duplicate
    // names the remembered entry wins over an earlier one.
    if (remembered >= 0 && remembered < list->size() && matches(list->at(remembered)))
        return list->at(remembered);
    for (qsizetype i = 0; i < list->size(); ++i) {
        if (matches(list->at(i))) {
            remembered = int(i);
            return list->at(i);
        }
    }
    return nullptr;
}

QDateTime parseDateTimeText(const QString &text)
{
    static const char *const formats[] = {
        "yyyy-MM-dd HH:mm:ss", "yyyy-M-d H:m:s", "yyyy-MM-dd HH:mm", "yyyy-M-d H:m",
        "yyyy-MM-dd", "yyyy-M-d",
    };
    const QString trimmed = text.trimmed();
    // The first format that fits wins. A text without a time, such as "2024-03-05", becomes
    // midnight of that day.
    for (const char *format : formats) {
        QDateTime value = QDateTime::fromString(trimmed, QString::fromLatin1(format));
        if (value.isValid()) {
            // Wall-clock arithmetic, as on a clock without daylight saving.
            value.setTimeSpec(Qt::UTC);
            return value;
        }
    }
    return {};
}

} // namespace

QObject *HostMainForm()
{
    if (!CurrentApplication())
        throw platform::Exception(QStringLiteral("宿主程序不存在！"));
    QObject *form = platform::MainForm();
    if (!form)
        throw platform::Exception(QStringLiteral("宿主程序的主窗体不存在！"));
    return form;
}

void ResetBridgeIndexes()
{
    g_cdsIndex = 0;
    g_valueIndex = 0;
    g_treeIndex = 0;
}

platform::ClientDataSet *GetGlobalCds(const QString &name)
{
    QObject *form = HostMainForm();
    // The cast is unchecked: the property must hold the address of a live QList of exactly this
    // pointer type.
    const auto *list = reinterpret_cast<const QList<platform::ClientDataSet *> *>(addressProperty(form, "GlobalCdsAddr"));
    if (platform::ClientDataSet *dataSet = findByName(list, name, g_cdsIndex))
        return dataSet;
    throw platform::Exception(QStringLiteral("全局数据集\"%1\"不存在！").arg(name));
}

QString GetGlobalValue(const QString &name)
{
    QObject *form = HostMainForm();
    const auto *list = reinterpret_cast<const QList<QLineEdit *> *>(addressProperty(form, "GlobalValueAddr"));
    if (const QLineEdit *edit = findByName(list, name, g_valueIndex))
        return edit->text();
    return QString();
}

platform::CheckTreeNodes *GetGlobalTree(const QString &name)
{
    QObject *form = HostMainForm();
    // setProperty on an undeclared name would merely add a dynamic property, so the meta-object is
    // asked first. The name is written before GlobalTreeAddr is read, so anything the form does in
    // its setter precedes the search.
    if (form->metaObject()->indexOfProperty("GlobalTree") < 0 || !form->setProperty("GlobalTree", name))
        throw platform::Exception(QStringLiteral("主窗体没有属性\"GlobalTree\"！"));
    const auto *list = reinterpret_cast<const QList<platform::CheckTree *> *>(addressProperty(form, "GlobalTreeAddr"));
    if (platform::CheckTree *tree = findByName(list, name, g_treeIndex))
        return &tree->nodes();
    throw platform::Exception(QStringLiteral("全局Tree\"%1\"不存在！").arg(name));
}

QDateTime GetServerDateTime()
{
    QObject *form = HostMainForm();
    const QVariant value = form->property("ServerDateTime");
    if (!value.isValid())
        throw platform::Exception(QStringLiteral("主窗体没有属性\"ServerDateTime\"！"));
    const QDateTime server = value.toDateTime();
    if (!server.isValid())
        throw platform::Exception(QStringLiteral("服务器时间无效！"));
    const int localSecond = QTime::currentTime().second();
    // Changing only the time keeps the server's zone or offset.
    QDateTime result = server;
    // Milliseconds become 0: server time 10:15:42.300 with the local clock at second 7 gives
    // 10:15:07.000.
    result.setTime(QTime(server.time().hour(), server.time().minute(), localSecond));
    return result;
}

QString NewGuidText()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

void SplitText(QStringList &list, const QString &text, const QString &separator)
{
    list.clear();
    // An empty separator would be found at start again and again without advancing it, and the
    // loop below would not end.
    if (separator.isEmpty())
        return;
    qsizetype start = 0;
    for (;;) {
        const qsizetype at = text.indexOf(separator, start);
        if (at < 0)
            break;
        // With ";" as separator, "a;;b;c" yields "a", an empty piece and "b".
        list.append(text.mid(start, at - start));
        start = at + separator.size();
    }
}

QObject *ComponentOwner(const QObject *component)
{
    if (!component)
        return nullptr;
    const QVariant owner = component->property("owner");
    // A stored null owner is still a valid QVariant, so it ends the walk of ComponentPath instead
    // of falling back to the parent.
    if (owner.isValid())
        return owner.value<QObject *>();
    return component->parent();
}

void SetComponentOwner(QObject *component, QObject *owner)
{
    if (component)
        component->setProperty("owner", QVariant::fromValue(owner));
}

QString ComponentPath(const QObject *component)
{
    QString path;
    const QObject *current = component;
    while (current && !current->objectName().isEmpty()) {
        path.prepend(current->objectName() + QLatin1Char('.'));
        current = ComponentOwner(current);
    }
    return path;
}

void MatchLookupText(platform::LookupComboBox *combo)
{
    if (!combo)
        return;
    // A box without a data source skips the state test. A data source without a dataset counts as
    // inactive, and the text stays as typed.
    if (platform::DataSource *source = combo->dataSource()) {
        const platform::ClientDataSet *dataSet = source->dataSet();
        const platform::DataSetState state = dataSet ? dataSet->state() : platform::DataSetState::Inactive;
        if (state != platform::DataSetState::Edit && state != platform::DataSetState::Insert
            && state != platform::DataSetState::SetKey)
            return;
    }
    const QString text = combo->text();
    if (text.isEmpty())
        return;
    if (platform::DataSource *list = combo->listSource()) {
        if (platform::ClientDataSet *rows = list->dataSet(); rows && rows->isActive()) {
            const int keyColumn = rows->fieldIndex(combo->keyFieldName());
            // Each column is searched through all rows before the next is tried, so an index match
            // in the last row beats a key match in the first. Unnamed or unknown fields are
            // skipped.
            for (const QString &fieldName : {combo->indexFieldName(), combo->keyFieldName(), combo->listFieldName()}) {
                const int column = fieldName.isEmpty() ? -1 : rows->fieldIndex(fieldName);
                if (column < 0)
                    continue;
                for (int row = 0; row < rows->recordCount(); ++row) {
                    const QVariant cell = rows->value(row, column);
                    if (!cell.isNull() && cell.toString() == text) {
                        // A missing key column or a null key empties the box but still counts as a
                        // match, so the focus is not pulled back.
                        const QVariant key = keyColumn >= 0 ? rows->value(row, keyColumn) : QVariant();
                        combo->setText(key.isNull() ? QString() : key.toString());
                        return;
                    }
                }
            }
        }
    }
    // Also reached when the box has no list source or the list's dataset is inactive.
    combo->setFocus();
    combo->setText(QString());
}

bool CheckDateRange(const QString &startText, const QString &endText, int maxDays, bool showMessages)
{
    auto report = [showMessages](const QString &detail, const QString &caption) {
        if (showMessages)
            ShowMessage(QStringLiteral("详细：") + detail, caption, MessageIcon::Warning);
        return true;
    };
    const QDateTime start = parseDateTimeText(startText);
    const QDateTime end = parseDateTimeText(endText);
    if (!start.isValid() || !end.isValid())
        return report(QStringLiteral("您所输入的日期时间错误！"), QStringLiteral("日期时间格式"));
    if (start > end)
        return report(QStringLiteral("结束日期不能比开始日期还早！"), QStringLiteral("日期时间错误"));
    const qint64 seconds = start.secsTo(end);
    // The limit itself is allowed: with maxDays 1, a span of 86400 seconds passes and 86401 is
    // faulty. The product is 64-bit so that a large maxDays does not overflow.
    if (seconds > qint64(maxDays) * 86400)
        return report(QStringLiteral("结束日期不能超过开始日期\"%1\"天！").arg(maxDays), QStringLiteral("日期时间错误"));
    return false;
}

qint32 FileSizeOf(const QString &path)
{
    if (path.isEmpty())
        return 0;
    const QFileInfo info(path);
    const QString pattern = info.fileName();
    QFileInfo found;
    if (pattern.contains(QLatin1Char('*')) || pattern.contains(QLatin1Char('?'))) {
        const QDir dir = info.dir();
        const QFileInfoList entries = dir.entryInfoList(
            {pattern}, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        if (entries.isEmpty())
            return 0;
        // Entries are sorted by name, so of several matches the first in that order is measured.
        found = entries.first();
    } else {
        found = info;
    }
    // A listed entry can still fail exists(), because QDir::System includes broken links.
    if (!found.exists() || found.isDir())
        return 0;
    const qint64 size = found.size();
    return size > std::numeric_limits<qint32>::max() ? std::numeric_limits<qint32>::max() : qint32(size);
}

double RoundFloat(double value, int digits)
{
    if (digits < 0 || digits > 16)
        return 0;
    if (!std::isfinite(value))
        return value;
    // Work on the shortest decimal form of the value, so that a value written 1.005 is judged on
    // its digit 5 and not on the binary neighbour 1.00499999....
    char buffer[64];
    const auto converted = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (converted.ec != std::errc())
        return value;
    const std::string text(buffer, converted.ptr);
    const bool negative = text.front() == '-';
    const std::size_t ePos = text.find('e');
    std::string mantissa;
    for (std::size_t i = negative ? 1 : 0; i < ePos; ++i) {
        if (text[i] != '.')
            mantissa.push_back(text[i]);
    }
    // value = 0.d1d2d3... * 10^(exponent + 1) = mantissa * 10^(exponent - (len - 1))
    const int exponent = std::stoi(text.substr(ePos + 1));
    // Scales the mantissa so that its last digit is the one just after the kept digits. For 1.005
    // with 2 digits the mantissa is 1005 and shift is 0 - 3 + 2 + 1 = 0.
    int shift = exponent - int(mantissa.size() - 1) + digits + 1;   // power of ten applied to mantissa
    // Digits further right are cut off and have no say: 1.23456 with 2 digits has shift -2, so
    // 123456 becomes 1234. If no digit would remain, "0" is used.
    if (shift < 0) {
        const std::size_t drop = std::size_t(-shift);
        mantissa = drop >= mantissa.size() ? std::string("0") : mantissa.substr(0, mantissa.size() - drop);
        shift = 0;
    }
    if (mantissa.size() + std::size_t(shift) > 18)
        return value;   // no digit after the kept ones fits a 64-bit integer: nothing to round
    std::int64_t n = 0;
    for (char c : mantissa)
        n = n * 10 + (c - '0');
    for (int i = 0; i < shift; ++i)
        n *= 10;
    if (negative)
        n = -n;
    // Adding 5 with the value's sign before a division that truncates towards zero rounds halves
    // outwards: 1005 + 5 = 1010, then 101, then 1.01. Likewise -1.005 gives -1.01.
    n += negative ? -5 : 5;
    n /= 10;
    return double(n) / std::pow(10.0, digits);
}
