// The site selection dialog on a national site tree, against a plain QTreeWidget holding the
// same nodes. Every figure is the median of several fresh runs, including the event
// processing (layout and paint) that follows the operation.

#include "common/NoticeLibrary.h"
#include "forms/notice/ufrm_SiteSelect.h"
#include "platform/app/HostApplication.h"
#include "platform/app/HostMainWindow.h"
#include "platform/checktree/CheckTree.h"
#include "platform/core/MessageBox.h"
#include "platform/dataset/ClientDataSet.h"
#include "bench/support/BenchSupport.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// Times five operations of the dialog and the same work on a plain tree widget, then prints
// medians, ratios and goal verdicts. One generated tree registered with the host is the source the
// baseline widget is copied from. Small lambdas build, load and free the object under test, and
// Time wraps them so that only the operation and its event processing count. Each sample starts
// from a newly built dialog or widget, so no state carries over between samples through these
// objects.
constexpr int kProvinces = 34;
constexpr int kCentresPerProvince = 30;
constexpr double kStallMs = 100.0;

// 34 provinces, below each 30 centres, below the centres the remaining sites.
void Generate(platform::CheckTreeNodes &nodes, int sites)
{
    const QString province = QStringLiteral("省份"), site = QStringLiteral("站点");
    // With fewer than 1,020 sites (34 * 30) every site becomes a centre and leaves is 0.
    const int centres = std::min(sites, kProvinces * kCentresPerProvince);
    const int leaves = sites - centres;
    nodes.beginUpdate();
    nodes.clear();
    int centre = 0, leaf = 0;
    for (int p = 0; p < kProvinces; ++p) {
        platform::CheckTreeNode *provinceNode = nodes.add(nullptr, QStringLiteral("省%1").arg(p), province);
        // Differences of running totals spread the rounding, so the shares add up to exactly
        // centres.
        const int centresHere = centres * (p + 1) / kProvinces - centres * p / kProvinces;
        for (int c = 0; c < centresHere; ++c, ++centre) {
            platform::CheckTreeNode *centreNode = nodes.add(provinceNode, QStringLiteral("中心%1").arg(centre), site);
            // Same running-total split, exact in sum: for 40,000 sites, 38,980 leaves go to 1,020
            // centres, so centre 0 gets 38 and centre 4 gets 191 - 152 = 39. The division is
            // reached only when centres is above 0.
            const int leavesHere = leaves * (centre + 1) / centres - leaves * centre / centres;
            for (int s = 0; s < leavesHere; ++s, ++leaf)
                nodes.add(centreNode, QStringLiteral("站点%1").arg(leaf), site);
        }
    }
    nodes.endUpdate();
}

void FillWidget(QTreeWidget &widget, const platform::CheckTreeNodes &nodes)
{
    // A std::function, because the lambda calls itself by name and so has to capture a variable
    // that already has a type.
    std::function<void(QTreeWidgetItem *, const platform::CheckTreeNode *)> addChildren =
        [&](QTreeWidgetItem *item, const platform::CheckTreeNode *node) {
            for (int i = 0; i < node->childCount(); ++i) {
                auto *child = new QTreeWidgetItem(item, QStringList{node->child(i)->caption()});
                // An item shows a check box only once it has a check state, so even the unchecked
                // ones need this call.
                child->setCheckState(0, Qt::Unchecked);
                addChildren(child, node->child(i));
            }
        };
    for (int i = 0; i < nodes.topLevelCount(); ++i) {
        auto *item = new QTreeWidgetItem(&widget, QStringList{nodes.topLevel(i)->caption()});
        item->setCheckState(0, Qt::Unchecked);
        addChildren(item, nodes.topLevel(i));
    }
}

// Runs prepare (untimed), then op and the event processing after it (timed); answers ms.
double Time(const std::function<void()> &prepare, const std::function<void()> &op, const std::function<void()> &cleanup)
{
    prepare();
    // Drains what prepare queued; otherwise its layout and paint would be charged to op.
    Settle();
    QElapsedTimer timer;
    timer.start();
    op();
    Settle();
    // Nanoseconds to milliseconds: 2,500,000 becomes 2.5.
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    cleanup();
    // Handles the events of the teardown here, before the next sample starts its clock.
    Settle();
    return ms;
}

// Both vectors gain one sample per run, in milliseconds; name labels the printed rows.
struct Figure
{
    const char *name;
    std::vector<double> dialog, baseline;
};

} // namespace

int main(int argc, char **argv)
{
    bool quick = false;
    for (int i = 1; i < argc; ++i)
        quick = quick || std::strcmp(argv[i], "--quick") == 0;
    // Has to precede the application object, which picks its platform plugin when constructed. A
    // value already set in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    platform::HostApplication app(argc, argv);
    // Messages go to standard error and are answered with Ok, so an unattended run does not wait
    // for a click.
    platform::SetMessageHandler([](const platform::MessageRequest &request) {
        std::fprintf(stderr, "message: %s\n", qPrintable(request.text));
        return QMessageBox::Ok;
    });

    const int sites = quick ? 2000 : 40000;
    // Odd counts, so that the sorted samples have a middle one.
    const int runs = quick ? 3 : 7;

    platform::HostMainWindow host;
    for (const char *name : {"loginSiteOwner", "site"}) {
        auto *dataSet = new platform::ClientDataSet(&host);
        dataSet->setObjectName(QLatin1String(name));
        host.dataSets().append(dataSet);
    }
    auto *hostTree = new platform::CheckTree(&host);
    hostTree->setObjectName(QStringLiteral("AllSiteTree1"));
    hostTree->hide();
    host.trees().append(hostTree);
    // Filled once and read by every FillWidget call, so nothing in the runs may change these
    // nodes.
    Generate(hostTree->nodes(), sites);
    if (!LibraryStart()) {
        std::fprintf(stderr, "library start failed\n");
        return 1;
    }

    // The lambdas share this pointer by reference: newDialog must run before loadDialog or any
    // click, and freeDialog ends the sample.
    Tfrm_SiteSelect *dialog = nullptr;
    auto newDialog = [&] {
        frm_SiteSelect = dialog = new Tfrm_SiteSelect;
        // freeDialog deletes the dialog itself, so a close during the timed operation must not
        // delete it as well.
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    };
    auto loadDialog = [&] {
        dialog->LoadAllSiteTree();
        dialog->show();
    };
    auto freeDialog = [&] {
        delete dialog;
        dialog = nullptr;
    };
    QTreeWidget *widget = nullptr;
    auto newWidget = [&] {
        widget = new QTreeWidget;
        widget->setHeaderHidden(true);
        // Lets the view take one row's height for all rows instead of measuring each one, which
        // keeps the baseline fast.
        widget->setUniformRowHeights(true);
        widget->resize(352, 350);
    };
    auto loadWidget = [&] {
        FillWidget(*widget, hostTree->nodes());
        widget->show();
    };
    auto freeWidget = [&] {
        delete widget;
        widget = nullptr;
    };
    // Items are not auto-tristate by default, so a check reaches neither parents nor children and
    // the iterator has to visit every item, collapsed ones included.
    auto checkAll = [&] {
        for (QTreeWidgetItemIterator it(widget); *it; ++it)
            (*it)->setCheckState(0, Qt::Checked);
    };

    // The loop below addresses these by index, so their order must match figures[0] to figures[4].
    std::vector<Figure> figures = {{"load", {}, {}}, {"select_all", {}, {}}, {"invert", {}, {}},
                                   {"expand_all", {}, {}}, {"accept", {}, {}}};
    qsizetype resultLength = 0;
    for (int run = 0; run < runs; ++run) {
        // Construction is in the untimed part; only filling and showing count as load.
        figures[0].dialog.push_back(Time(newDialog, loadDialog, freeDialog));
        figures[0].baseline.push_back(Time(newWidget, loadWidget, freeWidget));

        figures[1].dialog.push_back(Time([&] { newDialog(); loadDialog(); },
                                         [&] { dialog->Button4Click(); }, freeDialog));
        figures[1].baseline.push_back(Time([&] { newWidget(); loadWidget(); }, checkAll, freeWidget));

        // Both sides select everything before the clock starts, so the baseline inversion turns
        // every item from checked to unchecked.
        figures[2].dialog.push_back(Time([&] { newDialog(); loadDialog(); dialog->Button4Click(); },
                                         [&] { dialog->Button3Click(); }, freeDialog));
        figures[2].baseline.push_back(Time([&] { newWidget(); loadWidget(); checkAll(); },
                                           [&] {
                                               for (QTreeWidgetItemIterator it(widget); *it; ++it)
                                                   (*it)->setCheckState(0, (*it)->checkState(0) == Qt::Checked
                                                                               ? Qt::Unchecked : Qt::Checked);
                                           },
                                           freeWidget));

        figures[3].dialog.push_back(Time([&] { newDialog(); loadDialog(); },
                                         [&] { dialog->SpeedButton1Click(); }, freeDialog));
        figures[3].baseline.push_back(Time([&] { newWidget(); loadWidget(); }, [&] { widget->expandAll(); },
                                           freeWidget));

        // The cleanup reads the size of SelectedSites before the dialog is freed; the last run's
        // value is the one tested after the loop.
        figures[4].dialog.push_back(Time([&] { newDialog(); loadDialog(); dialog->Button4Click(); },
                                         [&] { dialog->Button1Click(); },
                                         [&] { resultLength = SelectedSites.size(); freeDialog(); }));
        QString baselineResult;
        figures[4].baseline.push_back(Time([&] { newWidget(); loadWidget(); checkAll(); },
                                           [&] {
                                               // Starting with a separator puts one on both sides
                                               // of each caption, as in ";省0;中心0;站点0;".
                                               baselineResult = QStringLiteral(";");
                                               for (QTreeWidgetItemIterator it(widget); *it; ++it)
                                                   if ((*it)->checkState(0) == Qt::Checked)
                                                       baselineResult += (*it)->text(0) + QLatin1Char(';');
                                               // Closing only hides this widget, as it lacks the
                                               // delete-on-close attribute, so freeWidget can still
                                               // delete it.
                                               widget->close();
                                           },
                                           freeWidget));
    }
    // An empty result means that accept did not do the work being timed, so no figures are
    // printed.
    if (resultLength == 0) {
        std::fprintf(stderr, "accept produced no site list\n");
        return 1;
    }

    std::printf("site tree: %d provinces, %d sites, %d runs; medians in ms\n", kProvinces, sites, runs);
    std::printf("%-12s %10s %10s %7s\n", "figure", "dialog", "QTreeWidget", "ratio");
    for (const Figure &f : figures) {
        // A ratio above 1 means the dialog is slower: 30 ms against 20 ms prints 1.50.
        const double d = Median(f.dialog), b = Median(f.baseline);
        std::printf("%-12s %10.2f %10.2f %7.2f\n", f.name, d, b, d / b);
    }
    for (const Figure &f : figures) {
        const double ratio = Median(f.dialog) / Median(f.baseline);
        // The test uses the unrounded ratio, so 2.004 prints as 2.00x and still counts as missed.
        std::printf("target %s_vs_qtreewidget: %.2fx (goal <= 2.00x) %s\n", f.name, ratio, ratio <= 2.0 ? "met" : "missed");
    }
    for (const Figure &f : figures) {
        const double ms = Median(f.dialog);
        std::printf("target %s_ms: %.1f ms (goal <= %.0f ms) %s\n", f.name, ms, kStallMs, ms <= kStallMs ? "met" : "missed");
    }
    // Missed goals appear only in the text; the status stays 0 once all was measured.
    return 0;
}
