#include "forms/notice/ufrm_SiteSelect.h"

#include "common/pas_Func.h"
#include "platform/checktree/CheckTree.h"
#include "platform/core/Guard.h"
#include "platform/core/MessageBox.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

QString SelectedSites;
Tfrm_SiteSelect *frm_SiteSelect = nullptr;

namespace {

const QString kCaption = QStringLiteral("站点选择");
const QString kSiteKind = QStringLiteral("站点");
const QString kProvinceKind = QStringLiteral("省份");
const QString kExpandCaption = QStringLiteral("展开");
const QString kCollapseCaption = QStringLiteral("收缩");

// Blanks and control characters at both ends go; other white space (such as the ideographic
// space) is part of a name.
QString TrimBlanks(const QString &text)
{
    qsizetype first = 0, last = text.size();
    while (first < last && text.at(first).unicode() <= 0x20)
        ++first;
    while (last > first && text.at(last - 1).unicode() <= 0x20)
        --last;
    return text.mid(first, last - first);
}

class TreeUpdate
{
public:
    explicit TreeUpdate(platform::CheckTree *tree) : m_tree(tree) { m_tree->beginUpdate(); }
    ~TreeUpdate() { m_tree->endUpdate(); }
    TreeUpdate(const TreeUpdate &) = delete;
    TreeUpdate &operator=(const TreeUpdate &) = delete;

private:
    platform::CheckTree *m_tree;
};

bool IsEnter(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

} // namespace

Tfrm_SiteSelect::Tfrm_SiteSelect(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                          | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frm_SiteSelect"));
    setWindowTitle(kCaption);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(372, 443);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 0, 372, 370);

    fcTreeView1 = new platform::CheckTree(Panel1);
    fcTreeView1->setObjectName(QStringLiteral("fcTreeView1"));
    fcTreeView1->setGeometry(10, 10, 352, 350);
    fcTreeView1->setIndentation(19);
    fcTreeView1->setRootIsDecorated(true);
    fcTreeView1->setItemsExpandable(true);
    // The selection shows only while the tree has the focus.
    QPalette palette = fcTreeView1->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Inactive, QPalette::Base));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, palette.color(QPalette::Inactive, QPalette::Text));
    fcTreeView1->setPalette(palette);

    CheckBox1 = new QCheckBox(QStringLiteral("包括下属站点"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setGeometry(10, 374, 130, 22);
    CheckBox1->setChecked(true);

    Label1 = new QLabel(QStringLiteral("站点定位"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(160, 374, 60, 22);

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(222, 374, 140, 22);
    Label1->setBuddy(Edit1);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(5, 401, 362, 2);

    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(kExpandCaption);
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setFocusPolicy(Qt::NoFocus);
    SpeedButton1->setGeometry(10, 410, 64, 25);

    auto makeButton = [this](const char *name, const QString &caption, int x) {
        auto *button = new QPushButton(caption, this);
        button->setObjectName(QLatin1String(name));
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::ClickFocus);
        button->setGeometry(x, 410, 64, 25);
        return button;
    };
    Button4 = makeButton("Button4", QStringLiteral("全 选(&A)"), 82);
    Button3 = makeButton("Button3", QStringLiteral("反 选(&I)"), 154);
    Button1 = makeButton("Button1", QStringLiteral("选 择(&S)"), 226);
    Button2 = makeButton("Button2", QStringLiteral("关 闭(&C)"), 298);

    setTabOrder(fcTreeView1, CheckBox1);
    setTabOrder(CheckBox1, Edit1);

    bindEvents();
    FormCreate();
}

Tfrm_SiteSelect::~Tfrm_SiteSelect() = default;

void Tfrm_SiteSelect::bindEvents()
{
    // Key preview: the form sees the keys of its controls first.
    for (QWidget *w : {static_cast<QWidget *>(fcTreeView1), static_cast<QWidget *>(CheckBox1),
                       static_cast<QWidget *>(Edit1), static_cast<QWidget *>(Button4),
                       static_cast<QWidget *>(Button3), static_cast<QWidget *>(Button1),
                       static_cast<QWidget *>(Button2)})
        w->installEventFilter(this);

    platform::Connect(Button1, &QPushButton::clicked, this, &Tfrm_SiteSelect::Button1Click);
    platform::Connect(Button2, &QPushButton::clicked, this, &Tfrm_SiteSelect::Button2Click);
    platform::Connect(Button3, &QPushButton::clicked, this, &Tfrm_SiteSelect::Button3Click);
    platform::Connect(Button4, &QPushButton::clicked, this, &Tfrm_SiteSelect::Button4Click);
    platform::Connect(SpeedButton1, &QToolButton::clicked, this, &Tfrm_SiteSelect::SpeedButton1Click);
    platform::Connect(fcTreeView1, &platform::CheckTree::checkStateChanged, this, &Tfrm_SiteSelect::fcTreeView1ToggleCheckbox);
}

bool Tfrm_SiteSelect::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            platform::RunGuarded([&] { FormKeyDown(key); });
            return true;
        }
        if (watched == Edit1 && IsEnter(key)) {
            platform::RunGuarded([&] { Edit1KeyDown(key); });
            return true; // Enter is the search's, not the dialog's default button
        }
    }
    return QDialog::eventFilter(watched, event);
}

void Tfrm_SiteSelect::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        platform::RunGuarded([&] { FormKeyDown(event); });
        return;
    }
    QDialog::keyPressEvent(event);
}

void Tfrm_SiteSelect::showEvent(QShowEvent *event)
{
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}

void Tfrm_SiteSelect::closeEvent(QCloseEvent *event)
{
    platform::RunGuarded([this] { FormClose(); });
    QDialog::closeEvent(event);
}

void Tfrm_SiteSelect::done(int result)
{
    platform::RunGuarded([this] { FormClose(); });
    QDialog::done(result);
}

void Tfrm_SiteSelect::FormCreate()
{
    SelectedSites.clear();
}

void Tfrm_SiteSelect::FormClose()
{
    if (m_closed)
        return;
    m_closed = true;
    frm_SiteSelect = nullptr;
}

void Tfrm_SiteSelect::FormKeyDown(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        close();
}

void Tfrm_SiteSelect::loadSiteTree(const char *treeName)
{
    const platform::CheckTreeNodes *hostTree = GetGlobalTree(QLatin1String(treeName));
    TreeUpdate update(fcTreeView1);
    fcTreeView1->nodes().assign(*hostTree);
}

void Tfrm_SiteSelect::LoadOwnSiteTree()
{
    loadSiteTree("OwnerSiteTree1");
    MultiSelect = true;
}

void Tfrm_SiteSelect::LoadOtherSiteTree()
{
    const platform::CheckTreeNodes *hostTree = GetGlobalTree(QStringLiteral("NotOwnerSiteTree1"));
    TreeUpdate update(fcTreeView1);
    platform::CheckTreeNodes &nodes = fcTreeView1->nodes();
    nodes.assign(*hostTree);
    for (int i = 0, n = nodes.count(); i < n; ++i)
        if (platform::CheckTreeNode *node = nodes.item(i); node->kind() == kProvinceKind)
            node->setCheckBoxType(platform::CheckBoxType::None);
    MultiSelect = false;
}

void Tfrm_SiteSelect::LoadAllSiteTree()
{
    loadSiteTree("AllSiteTree1");
    MultiSelect = true;
}

void Tfrm_SiteSelect::fcTreeView1ToggleCheckbox(platform::CheckTreeNode *node)
{
    if (MultiSelect && fcTreeView1->tag() == 0 && CheckBox1->isChecked()) {
        TreeUpdate update(fcTreeView1);
        if (!node->isExpanded())
            node->expand(true);
        const bool checked = node->isChecked();
        for (int i = 0, n = node->childCount(); i < n; ++i)
            node->child(i)->setChecked(checked);
        return;
    }
    if (MultiSelect || !node->isChecked())
        return;
    // One site at a time.
    platform::CheckTreeNodes &nodes = fcTreeView1->nodes();
    for (int i = 0, n = nodes.count(); i < n; ++i)
        if (platform::CheckTreeNode *other = nodes.item(i); other != node && other->isChecked())
            other->setChecked(false);
}

void Tfrm_SiteSelect::Button1Click()
{
    const platform::CheckTreeNodes &nodes = fcTreeView1->nodes();
    QString sites = QStringLiteral(";");
    for (int i = 0, n = nodes.count(); i < n; ++i) {
        const platform::CheckTreeNode *node = nodes.item(i);
        if (!node->isChecked() || node->kind() != kSiteKind)
            continue;
        // The site list separates names with ";": such a name would split into other sites.
        if (node->caption().contains(QLatin1Char(';'))) {
            fcTreeView1->setSelected(const_cast<platform::CheckTreeNode *>(node));
            platform::ShowMessage(QStringLiteral("详细：站点\"") + node->caption()
                                      + QStringLiteral("\"的名称含有分号，不能作为接收站点！"),
                                  kCaption, platform::MessageIcon::Warning, QMessageBox::Ok,
                                  QMessageBox::NoButton, this);
            return;
        }
        sites += node->caption() + QLatin1Char(';');
    }
    if (sites == QLatin1String(";"))
        sites.clear();
    SelectedSites = sites;
    close();
}

void Tfrm_SiteSelect::Button2Click()
{
    close();
}

void Tfrm_SiteSelect::Button4Click()
{
    TreeUpdate update(fcTreeView1);
    platform::CheckTreeNodes &nodes = fcTreeView1->nodes();
    for (int i = 0, n = nodes.count(); i < n; ++i)
        if (platform::CheckTreeNode *node = nodes.item(i); !node->isChecked())
            node->setChecked(true);
}

void Tfrm_SiteSelect::Button3Click()
{
    TreeUpdate update(fcTreeView1);
    struct TagGuard
    {
        platform::CheckTree *tree;
        ~TagGuard() { tree->setTag(0); }
    } tag{fcTreeView1};
    fcTreeView1->setTag(1);
    platform::CheckTreeNodes &nodes = fcTreeView1->nodes();
    for (int i = 0, n = nodes.count(); i < n; ++i) {
        platform::CheckTreeNode *node = nodes.item(i);
        node->setChecked(!node->isChecked());
    }
}

void Tfrm_SiteSelect::SpeedButton1Click()
{
    TreeUpdate update(fcTreeView1);
    platform::CheckTreeNodes &nodes = fcTreeView1->nodes();
    const bool expand = SpeedButton1->text() == kExpandCaption;
    for (int i = 0, n = nodes.count(); i < n; ++i) {
        platform::CheckTreeNode *node = nodes.item(i);
        if (!node->hasChildren())
            continue;
        if (expand && !node->isExpanded())
            node->expand(true);
        else if (!expand && node->isExpanded())
            node->collapse(true);
    }
    SpeedButton1->setText(expand ? kCollapseCaption : kExpandCaption);
}

void Tfrm_SiteSelect::Edit1KeyDown(QKeyEvent *event)
{
    if (!IsEnter(event) || fcTreeView1->nodes().count() == 0)
        return;
    const QString text = TrimBlanks(Edit1->text());
    if (text.isEmpty())
        return;
    const platform::CheckTreeNode *selected = fcTreeView1->selected();
    if (!selected || selected->caption() != text) {
        platform::CheckTreeNodes &nodes = fcTreeView1->nodes();
        for (int i = 0, n = nodes.count(); i < n; ++i) {
            platform::CheckTreeNode *node = nodes.item(i);
            if (node->kind() != kProvinceKind && node->caption() == text) {
                fcTreeView1->setSelected(node);
                break;
            }
        }
    }
    selected = fcTreeView1->selected();
    if (selected && selected->caption() == text) {
        fcTreeView1->setFocus();
        return;
    }
    Edit1->selectAll();
    platform::ShowMessage(QStringLiteral("详细：站点\"") + text + QStringLiteral("\"不存在树形列表中！"), kCaption,
                          platform::MessageIcon::Warning, QMessageBox::Ok, QMessageBox::NoButton, this);
}
