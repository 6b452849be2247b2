#include "forms/notice/ufrm_SiteSelect.h"

#include "common/pas_Func.h"
#include "platform/checktree/CheckTree.h"
#include "platform/core/Guard.h"
#include "platform/core/MessageBox.h"
#include "rules/NoticeInput.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

QString SelectedSites;
Tfrm_SiteSelect *frm_SiteSelect = nullptr;

namespace {

const QString kCaption = QStringLiteral("站点选择");
const QString kSiteKind = QStringLiteral("站点");
const QString kProvinceKind = QStringLiteral("省份");
const QString kExpandCaption = QStringLiteral("展开");
const QString kCollapseCaption = QStringLiteral("收缩");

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

// The font size the dialog's size of 372 by 443 was made for, and the gap between buttons.
constexpr qreal kDesignPointSize = 9;
constexpr int kSpacing = 6;

// The width a push button needs to show its caption whole: text, margin and frame, without the
// floor some styles put on the width of short captions.
int CaptionWidth(const QPushButton *button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const QStyle *style = button->style();
    const int text = button->fontMetrics().size(Qt::TextShowMnemonic, button->text()).width();
    return text + style->pixelMetric(QStyle::PM_ButtonMargin, &option, button)
           + 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, button);
}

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

    // The tree takes what the rows below leave of the dialog.
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto *panel = new QVBoxLayout(Panel1);
    panel->setContentsMargins(10, 10, 10, 10);

    fcTreeView1 = new platform::CheckTree(Panel1);
    fcTreeView1->setObjectName(QStringLiteral("fcTreeView1"));
    fcTreeView1->setIndentation(19);
    fcTreeView1->setRootIsDecorated(true);
    fcTreeView1->setItemsExpandable(true);
    // The selection shows only while the tree has the focus.
    QPalette palette = fcTreeView1->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Inactive, QPalette::Base));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, palette.color(QPalette::Inactive, QPalette::Text));
    fcTreeView1->setPalette(palette);
    panel->addWidget(fcTreeView1);

    CheckBox1 = new QCheckBox(QStringLiteral("包括下属站点"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setChecked(true);

    Label1 = new QLabel(QStringLiteral("站点定位"), this);
    Label1->setObjectName(QStringLiteral("Label1"));

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Label1->setBuddy(Edit1);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);

    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(kExpandCaption);
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setFocusPolicy(Qt::NoFocus);

    auto makeButton = [this](const char *name, const QString &caption) {
        auto *button = new QPushButton(caption, this);
        button->setObjectName(QLatin1String(name));
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::ClickFocus);
        return button;
    };
    Button4 = makeButton("Button4", QStringLiteral("全 选(&A)"));
    Button3 = makeButton("Button3", QStringLiteral("反 选(&I)"));
    Button1 = makeButton("Button1", QStringLiteral("选 择(&S)"));
    Button2 = makeButton("Button2", QStringLiteral("关 闭(&C)"));

    auto *search = new QHBoxLayout;
    search->setContentsMargins(10, 0, 10, 0);
    search->setSpacing(kSpacing);
    search->addWidget(CheckBox1);
    search->addSpacing(12);
    search->addWidget(Label1);
    search->addWidget(Edit1, 1);

    auto *line = new QHBoxLayout;
    line->setContentsMargins(5, 0, 5, 0);
    line->addWidget(Bevel1);

    // One packed group on the right: a hidden button leaves no hole in the row.
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(10, 0, 10, 0);
    buttons->setSpacing(kSpacing);
    buttons->addStretch(1);
    buttons->addWidget(SpeedButton1);
    for (QPushButton *button : {Button4, Button3, Button1, Button2})
        buttons->addWidget(button);

    auto *area = new QVBoxLayout(this);
    area->setContentsMargins(0, 0, 0, 8);
    area->setSpacing(0);
    area->addWidget(Panel1, 1);
    area->addLayout(search);
    area->addSpacing(5);
    area->addLayout(line);
    area->addSpacing(7);
    area->addLayout(buttons);
    fitToContents();
    layout()->activate(); // the controls have their places before the dialog is first shown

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

void Tfrm_SiteSelect::fitToContents()
{
    // Push buttons may be narrower than the style's preferred width, never than their caption.
    for (QPushButton *button : {Button4, Button3, Button1, Button2})
        button->setMinimumWidth(CaptionWidth(button));
    // The designed size grows with the font; more where the controls need it.
    const qreal scale = std::max(1.0, QFontInfo(font()).pointSizeF() / kDesignPointSize);
    const QSize designed = (QSizeF(372, 443) * scale).toSize();
    const QSize size = designed.expandedTo(layout()->totalMinimumSize());
    if (size != this->size() || minimumSize() != maximumSize())
        setFixedSize(size);
}

bool Tfrm_SiteSelect::event(QEvent *event)
{
    const bool handled = QDialog::event(event);
    // The layout has taken in the new size hints of the controls by now.
    if (event->type() == QEvent::LayoutRequest)
        fitToContents();
    return handled;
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
    const QString text = TrimmedInput(Edit1->text());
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
