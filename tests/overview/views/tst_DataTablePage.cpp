/*
 * Drives the table page of the overview as a user sees it: cell texts, footer labels, sort button,
 * clipboard and column widths. Each test builds an OverviewState on a fixed date and passes rows
 * through prepare(), which waits for the state's asynchronous work, before it creates the page on
 * that state. The page then reads the state and, through its sort button, writes to it. The last
 * test saves a picture of the page under the filter bar.
 */
#include "core/Dates.h"
#include "overview/DataTable.h"
#include "overview/OverviewFixtures.h"
#include "overview/OverviewState.h"
#include "overview/views/DataTablePage.h"
#include "overview/views/OverviewFilterBar.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "ui/views/Icons.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

using OverviewFixtures::day;

namespace {

// The spy is connected before setRows so that a quick signal cannot be missed. On a timeout the
// macro leaves this helper only; the test is marked failed but its body goes on.
void prepare(OverviewState& state, const QList<EnergyRow>& rows)
{
    QSignalSpy prepared(&state, &OverviewState::prepared);
    state.setRows(rows, 1);
    QTRY_VERIFY_WITH_TIMEOUT(!prepared.isEmpty(), 20000);
}

QString cell(const QTableView* table, int row, int column)
{
    return table->model()->index(row, column).data().toString();
}

} // namespace

class DataTablePageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Icons::useDesktopTheme(); }
    // Runs before each test function and again before each data row.
    void init() { TestSupport::useFreshHome(); }

    void showsPeriodsNewestFirstWithFooterTotals()
    {
        OverviewState state(QDateTime(QDate(2025, 6, 15), QTime(10, 0), Dates::timeZone()));
        // The arguments after the date are PV Haus, PV Atelier and wallbox; nullopt is an unknown
        // value, which differs from 0.0.
        prepare(state,
                {day(QDate(2025, 5, 1), 10.5, 4.5, 0.0), day(QDate(2025, 5, 2), std::nullopt, 3.0, 12.0),
                 day(QDate(2025, 6, 1), 8.0, 2.0, std::nullopt)});
        DataTablePage page(state);
        page.show();
        QTableView* table = page.table();
        QCOMPARE(table->model()->rowCount(), 2);
        QCOMPARE(table->model()->headerData(0, Qt::Horizontal).toString(), QString("Zeitraum"));
        QCOMPARE(cell(table, 0, 0), QString("Juni 2025"));
        QCOMPARE(cell(table, 1, 0), QString("Mai 2025"));
        QCOMPARE(cell(table, 1, 1), QString("10,5 *")); // PV Haus on one of two days
        QCOMPARE(cell(table, 1, 2), QString("7,5"));
        // May generation of 10.5 + 4.5 + 3.0 = 18.0 less 12.0 charged leaves 6.0; the star is
        // carried over from the missing PV Haus day.
        QCOMPARE(cell(table, 1, 5), QString("6,0 *"));
        // June has no wallbox value at all, so the cell shows a dash instead of 0,0.
        QCOMPARE(cell(table, 0, 4), QString("—"));
        QCOMPARE(page.findChild<QLabel*>("rowCount")->text(), QString("2 Zeilen"));
        // 18.0 from May and 10.0 from June give 28.0; June's unknown wallbox value is left out of
        // the 12.0.
        QCOMPARE(page.findChild<QLabel*>("totals")->text(),
                 QString("PV: 28,0 kWh · Wallbox erfasst: 12,0 kWh"));

        auto* order = page.findChild<QPushButton*>("orderButton");
        QCOMPARE(order->text(), QString("Neueste zuerst ↓"));
        order->click();
        QCOMPARE(order->text(), QString("Älteste zuerst ↑"));
        QCOMPARE(cell(table, 0, 0), QString("Mai 2025"));
        // The button changes the shared state, not just this table's view.
        QVERIFY(!state.reverse());

        QApplication::setActiveWindow(&page);
        table->setFocus();
        table->selectAll();
        QTest::keySequence(table, QKeySequence::Copy);
        // The first copied line is already a data row, so no header precedes it. It is May because
        // the order was reversed above.
        QCOMPARE(QApplication::clipboard()->text().section('\n', 0, 0),
                 QString("Mai 2025\t10,5 *\t7,5\t18,0 *\t12,0\t6,0 *"));
    }

    void anEmptyPeriod()
    {
        OverviewState state(QDateTime(QDate(2025, 6, 15), QTime(10, 0), Dates::timeZone()));
        state.setPeriod(Period::year);
        state.setYear(2020);
        // The only row lies in 2025, so the year 2020 leaves nothing to sum and the footer shows
        // dashes.
        prepare(state, {day(QDate(2025, 5, 1), 10.5, 4.5, 0.0)});
        DataTablePage page(state);
        QCOMPARE(page.table()->model()->rowCount(), 0);
        QCOMPARE(page.findChild<QLabel*>("rowCount")->text(), QString("0 Zeilen"));
        QCOMPARE(page.findChild<QLabel*>("totals")->text(), QString("PV: — kWh · Wallbox erfasst: — kWh"));
    }

    // The columns share a wide page's width and keep their ideal widths on
    // a narrow one, which then scrolls the table sideways: the page asks the
    // window for no more width than a small window has beside the sidebar.
    void columnsKeepTheirIdealWidths_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("sideways");
        QTest::newRow("narrow") << 560 << true;
        QTest::newRow("wide") << 1200 << false;
    }
    void columnsKeepTheirIdealWidths()
    {
        QFETCH(int, width);
        QFETCH(bool, sideways);
        OverviewState state(QDateTime(QDate(2025, 6, 15), QTime(10, 0), Dates::timeZone()));
        prepare(state, OverviewFixtures::household(QDate(2024, 11, 1), QDate(2025, 6, 14)));
        DataTablePage page(state);
        page.resize(width, 500);
        page.show();
        // Section widths and the scroll bar's visibility are settled only once the window is laid
        // out and on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // A minimum width could have enlarged the page, and the narrow case would then prove
        // nothing.
        QCOMPARE(page.width(), width);
        QTableView* table = page.table();
        const QHeaderView* header = table->horizontalHeader();
        int total = 0;
        for (int i = 0; i < header->count(); ++i) {
            QVERIFY2(header->sectionSize(i) >= DataTable::columns()[i].idealWidth,
                     qPrintable(QString::number(i)));
            total += header->sectionSize(i);
        }
        QCOMPARE(table->horizontalScrollBar()->isVisible(), sideways);
        // On the wide page the sections fill the viewport exactly, with neither a gap nor an
        // overflow.
        if (!sideways)
            QCOMPARE(total, table->viewport()->width());
    }

    void screenshot()
    {
        OverviewState state(QDateTime(QDate(2025, 6, 15), QTime(10, 0), Dates::timeZone()));
        state.setPeriod(Period::year);
        state.setYear(2025);
        prepare(state, OverviewFixtures::household(QDate(2024, 11, 1), QDate(2025, 6, 14)));
        // Declared after the state, so the frame and the child widgets it owns are destroyed
        // before the state they refer to.
        QWidget frame;
        auto* column = new QVBoxLayout(&frame);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(16);
        column->addWidget(new OverviewFilterBar(state, &frame));
        column->addWidget(new DataTablePage(state, &frame), 1);
        frame.resize(1000, 620);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        const QString folder = QCoreApplication::applicationDirPath() + "/screenshots";
        // Saving does not create folders; mkpath also succeeds when the folder is already there.
        QDir().mkpath(folder);
        QVERIFY(frame.grab().save(folder + "/datatable.png"));
    }
};

ENLUMO_TEST(DataTablePageTest)
#include "tst_DataTablePage.moc"
