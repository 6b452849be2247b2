/*
 * Checks how MatchLookupText replaces text typed into a lookup combo box with the name of a listed
 * row, and how the box's drop-down model follows its dataset. Four literal rows come over an
 * in-memory SQLite connection into a client dataset and reach the box through a data source. The
 * focus starts on a neighbouring line edit, so a call that pulls it back to the box can be seen.
 * The last test edits, closes and swaps the dataset while a model tester watches.
 */
#include "common/pas_Func.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/db/Connection.h"
#include "platform/widgets/LookupComboBox.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The notice center's site box: list source on the host's sites, key and list field SITE_NAME,
// index field site_code.
class MatchLookupTextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::ConnectionSettings settings;
        settings.driver = QStringLiteral("QSQLITE");
        settings.database = QStringLiteral(":memory:");
        m_connection = std::make_unique<platform::Connection>(settings);
        m_connection->open();
        m_sites.setRemoteServer(m_connection.get());
        // Code and name of the third row differ only in case, so this row shows both which field
        // is searched first and that case counts.
        m_sites.setCommandText(QStringLiteral(
            "select '020' as SITE_CODE, '广州站' as SITE_NAME union all "
            "select '755', '深圳站' union all "
            "select 'GZ01', 'gz01' union all "
            "select '8000', '广东分拨中心'"));
        m_sites.open();
        m_sitesSource.setDataSet(&m_sites);

        m_combo.setListSource(&m_sitesSource);
        m_combo.setKeyFieldName(QStringLiteral("SITE_NAME"));
        m_combo.setListFieldName(QStringLiteral("SITE_NAME"));
        m_combo.setIndexFieldName(QStringLiteral("site_code"));
        auto *layout = new QVBoxLayout(&m_window);
        layout->addWidget(&m_combo);
        layout->addWidget(&m_other);
        m_window.show();
        // hasFocus() is true only inside the active window, so the focus checks need this. If
        // activation fails, SetUp ends and the test body is skipped.
        QApplication::setActiveWindow(&m_window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
        m_other.setFocus();
    }

    // Members are destroyed in reverse order: the line edit and the box go before the window that
    // became their parent through the layout, so the window does not delete them, and the
    // connection goes last, after the dataset that was given its raw pointer.
    std::unique_ptr<platform::Connection> m_connection;
    platform::ClientDataSet m_sites;
    platform::DataSource m_sitesSource;
    QWidget m_window;
    platform::LookupComboBox m_combo;
    QLineEdit m_other;
};

TEST_F(MatchLookupTextTest, UnboundBox)
{
    const struct
    {
        const char *typed;
        const char *expected;
        bool focusBack;
    } cases[] = {
        {"020", "广州站", false},          // a site code becomes the site's name
        {"广州站", "广州站", false},        // a site name stays
        {"8000", "广东分拨中心", false},
        {"GZ01", "gz01", false},           // the index field is tried before the key field
        {"gz01", "gz01", false},
        {"Gz01", "", true},                // case matters
        {"广州", "", true},                 // no partial match
        {" 020", "", true},
        {"'; delete from tab_site; --", "", true},
        {"", "", false},                   // empty text is left alone
    };
    for (const auto &c : cases) {
        m_combo.setText(QString::fromUtf8(c.typed));
        // Move the focus away again, since a row without a match leaves it in the box and would
        // spoil the next check.
        m_other.setFocus();
        MatchLookupText(&m_combo);
        // Typed GZ01 equals the SITE_CODE of the third row and becomes gz01; typed gz01 equals no
        // code, is then found in the key field and stays.
        EXPECT_EQ(m_combo.text(), QString::fromUtf8(c.expected)) << c.typed;
        EXPECT_EQ(m_combo.hasFocus(), c.focusBack) << c.typed;
    }
    // The list's cursor is not moved by the search.
    EXPECT_EQ(m_sites.recNo(), 0);
}

// The state of the target's single row decides whether the call acts. In browse state 755 stays as
// typed, in edit state it becomes 深圳站, and the state set by setKey counts as editing too, so an
// unknown text is cleared there.
TEST_F(MatchLookupTextTest, BoundBoxActsOnlyWhileItsDataSetIsEdited)
{
    platform::ClientDataSet target;
    target.setRemoteServer(m_connection.get());
    target.setCommandText(QStringLiteral("select '' as SEND_SITE"));
    target.open();
    platform::DataSource targetSource;
    targetSource.setDataSet(&target);
    m_combo.setDataSource(&targetSource, QStringLiteral("SEND_SITE"));

    m_combo.setText(QStringLiteral("755"));
    MatchLookupText(&m_combo);
    EXPECT_EQ(m_combo.text(), QStringLiteral("755"));   // browse: nothing happens

    target.edit();
    m_combo.setText(QStringLiteral("755"));
    MatchLookupText(&m_combo);
    EXPECT_EQ(m_combo.text(), QStringLiteral("深圳站"));
    target.cancel();

    target.setKey();
    m_combo.setText(QStringLiteral("nowhere"));
    MatchLookupText(&m_combo);
    EXPECT_EQ(m_combo.text(), QString());
}

// Without a list source nothing can match, so 020 is cleared like an unknown text. The null call
// has no result to compare; it passes by returning.
TEST_F(MatchLookupTextTest, NoListSourceClearsTheText)
{
    platform::LookupComboBox bare;
    bare.setText(QStringLiteral("020"));
    MatchLookupText(&bare);
    EXPECT_EQ(bare.text(), QString());
    MatchLookupText(nullptr);
}

TEST_F(MatchLookupTextTest, DropDownListsTheSites)
{
    m_combo.setDropDownFieldNames({QStringLiteral("SITE_CODE"), QStringLiteral("SITE_NAME")});
    ASSERT_NE(m_combo.model(), nullptr);
    EXPECT_EQ(m_combo.model()->rowCount(), 4);
    EXPECT_EQ(m_combo.model()->columnCount(), 2);
    EXPECT_EQ(m_combo.model()->index(1, 0).data().toString(), QStringLiteral("755"));
    EXPECT_EQ(m_combo.model()->index(1, m_combo.modelColumn()).data().toString(), QStringLiteral("深圳站"));
    m_combo.setText(QStringLiteral("深圳站"));
    EXPECT_EQ(m_combo.keyValue().toString(), QStringLiteral("深圳站"));
}

// The drop-down list's model stays consistent through every change of its dataset, also with no
// columns and with the dataset swapped or closed underneath it.
TEST_F(MatchLookupTextTest, ListModelStaysConsistentThroughEveryDatasetChange)
{
    // The model pointer is taken once and used to the end, so the box must keep the same model
    // object while its fields and dataset change. The tester aborts the run when the model's
    // signals and contents disagree.
    QAbstractItemModel *model = m_combo.model();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    m_combo.setDropDownFieldNames({QStringLiteral("SITE_CODE"), QStringLiteral("SITE_NAME")});
    EXPECT_EQ(model->columnCount(), 2);

    m_sites.append();
    m_sites.fieldByName(QStringLiteral("SITE_CODE")).setValue(QStringLiteral("010"));
    m_sites.fieldByName(QStringLiteral("SITE_NAME")).setValue(QStringLiteral("北京站"));
    m_sites.post();
    EXPECT_EQ(model->rowCount(), 5);
    EXPECT_EQ(model->index(4, 1).data().toString(), QStringLiteral("北京站"));
    m_sites.edit();
    m_sites.fieldByName(QStringLiteral("SITE_NAME")).setValue(QStringLiteral("北京东站"));
    m_sites.post();
    EXPECT_EQ(model->index(4, 1).data().toString(), QStringLiteral("北京东站"));
    m_sites.setRecNo(0);
    m_sites.deleteRecord();
    EXPECT_EQ(model->rowCount(), 4);

    // No columns: a row update has nothing to announce.
    m_combo.setListFieldName(QString());
    m_combo.setDropDownFieldNames({});
    EXPECT_EQ(model->columnCount(), 0);
    m_sites.edit();
    m_sites.fieldByName(QStringLiteral("SITE_NAME")).setValue(QStringLiteral("深圳西站"));
    m_sites.post();

    m_combo.setListFieldName(QStringLiteral("SITE_NAME"));
    m_sites.close();
    EXPECT_EQ(model->rowCount(), 0);
    m_sites.open();
    EXPECT_EQ(model->rowCount(), 4);

    platform::ClientDataSet other;
    other.setRemoteServer(m_connection.get());
    other.setCommandText(QStringLiteral("select '571' as SITE_CODE, '杭州站' as SITE_NAME"));
    other.open();
    m_sitesSource.setDataSet(&other);
    EXPECT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->index(0, m_combo.modelColumn()).data().toString(), QStringLiteral("杭州站"));
    // Detach the source before other goes out of scope, because the fixture's source outlives it.
    // Without a dataset the model has no rows.
    m_sitesSource.setDataSet(nullptr);
    EXPECT_EQ(model->rowCount(), 0);
}

} // namespace
