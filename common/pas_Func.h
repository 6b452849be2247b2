#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

class QObject;

namespace platform {
class CheckTreeNodes;
class ClientDataSet;
class LookupComboBox;
} // namespace platform

// Shared helpers of the module.

// --- Host bridge: named items of the host's main form -------------------------------------

// The host's dataset whose objectName equals name ignoring case. Throws platform::Exception
// "全局数据集"name"不存在！" when the host has none of that name.
platform::ClientDataSet *GetGlobalCds(const QString &name);
// The text of the host's value control of that name; empty when there is none.
QString GetGlobalValue(const QString &name);
// Writes name to the host's GlobalTree, then answers the nodes of the host's tree of that
// name. Throws platform::Exception "全局Tree"name"不存在！" when there is none.
platform::CheckTreeNodes *GetGlobalTree(const QString &name);
// Date, hour and minute of the host's ServerDateTime with the second of the local clock.
QDateTime GetServerDateTime();

// The host's main form, found through the library's current application object. Throws
// platform::Exception when there is none.
QObject *HostMainForm();
// Each look-up above tries the entry of its last match first; library start sets the three
// remembered indexes back to 0.
void ResetBridgeIndexes();

// --- Other helpers --------------------------------------------------------------------------

// A new GUID as 38 characters: braces, groups of 8-4-4-4-12 upper-case hexadecimal digits.
QString NewGuidText();

// Clears list, then adds every piece of text that is followed by separator (empty pieces
// included); a last piece without a separator after it is dropped.
void SplitText(QStringList &list, const QString &text, const QString &separator);

// Dotted path of names from the outermost named owner down to component, with a trailing dot
// ("frm_RecNotice.DataView1.DataViewGrid."); empty when component has no name. The walk stops
// at the first owner without a name.
QString ComponentPath(const QObject *component);
// The owner of a component: the object stored in its "owner" property when set (forms and
// frames set it on components that sit inside unnamed containers), else its parent.
QObject *ComponentOwner(const QObject *component);
// Makes owner the owner of component for ComponentPath.
void SetComponentOwner(QObject *component, QObject *owner);

// Run when the focus leaves a lookup combo box: a text equal to a list record's index, key or
// list field value (in that order, case matters) becomes that record's key value; a text that
// matches nothing is cleared and the focus goes back to the box. Empty text is left alone, and
// nothing happens while the box's own dataset is only being browsed.
void MatchLookupText(platform::LookupComboBox *combo);

// True when the range is faulty: a text that is no date-time, an end before the start, or a
// span of more than maxDays days. With showMessages the fault is reported in a message box.
bool CheckDateRange(const QString &startText, const QString &endText, int maxDays, bool showMessages);

// Size in bytes of the first file that path matches (path may hold the wildcards * and ? in its
// last part); any kind of file counts, folders do not. 0 when nothing matches; sizes beyond 32
// bits are capped at the largest 32-bit value.
qint32 FileSizeOf(const QString &path);

// Rounds half away from zero, judged on the one digit after the last kept digit; 0 when
// digits is below 0 or above 16.
double RoundFloat(double value, int digits);

// The date-time format of the module's date edits and date-range texts.
inline constexpr const char *kDateTimeFormat = "yyyy-MM-dd HH:mm:ss";
