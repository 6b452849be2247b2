#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace platform {
class CheckTree;
class CheckTreeNode;
}

// Modal dialog in which the sender of a notice ticks the receiving sites in one of the host's
// site trees. The opener creates it, stores it in frm_SiteSelect, calls one Load...SiteTree,
// shows it modally and then reads SelectedSites; the dialog frees itself when it closes.
class Tfrm_SiteSelect : public QDialog
{
    Q_OBJECT

public:
    explicit Tfrm_SiteSelect(QWidget *parent = nullptr);
    ~Tfrm_SiteSelect() override;

    // Copy a host tree into fcTreeView1. A missing host tree throws the bridge's error.
    void LoadOwnSiteTree();   // OwnerSiteTree1, several sites
    void LoadOtherSiteTree(); // NotOwnerSiteTree1, one site; province nodes get no check box
    void LoadAllSiteTree();   // AllSiteTree1, several sites

    QWidget *Panel1;
    platform::CheckTree *fcTreeView1;
    QCheckBox *CheckBox1;
    QLabel *Label1;
    QLineEdit *Edit1;
    QFrame *Bevel1;
    QToolButton *SpeedButton1;
    QPushButton *Button4;
    QPushButton *Button3;
    QPushButton *Button1;
    QPushButton *Button2;

    void FormCreate();
    void FormClose();
    void FormKeyDown(QKeyEvent *event);
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void SpeedButton1Click();
    void Edit1KeyDown(QKeyEvent *event);
    void fcTreeView1ToggleCheckbox(platform::CheckTreeNode *node);

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void done(int result) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void bindEvents();
    void fitToContents();
    void loadSiteTree(const char *treeName);

    bool MultiSelect = true;
    bool m_closed = false;
};

// The result of the last dialog: empty, or ";" followed by every ticked site and ";".
extern QString SelectedSites;
// The open dialog, if any.
extern Tfrm_SiteSelect *frm_SiteSelect;
