/*
 * Checks the page that compares months across years, over feed caches and meter readings that
 * PageFixture writes to disk and loads before the page exists. The page gets the date as a
 * function, so the results do not depend on when the tests run. Daily values pass from the cache
 * through the store into monthly sums, which the tests read back from the table's model, the
 * chart, the subtitle and the accessibility tree. The chosen metric and the switch for partial
 * months live in shared settings, which is why every test starts in a fresh home.
 */
#include "feeds/FeedNetwork.h"
#include "feeds/FeedStore.h"
#include "feeds/LocalData.h"
#include "feeds/Source.h"
#include "meter/MeterRepository.h"
#include "meter/MeterStore.h"
#include "meter/views/YearComparisonPage.h"
#include "platform/AtomicFile.h"
#include "platform/ObservedSettings.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "ui/views/ChartTools.h"

#include <QAccessible>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Days = QList<std::pair<QDate, double>>;

// Both ends are included, so 1 to 31 January at 2.0 gives 31 entries with a sum of 62. A last day
// before the first gives an empty list.
Days run(QDate first, QDate last, double kWh)
{
    Days days;
    for (QDate day = first; day <= last; day = day.addDays(1))
        days.append({day, kWh});
    return days;
}

// Feeds whose only one is the house plant, and whose meter file holds `readings`.
struct PageFixture
{
    // The order of these members matters: the data is built on the folder and the network, and the
    // store on the data. Destruction runs backwards, so the temporary folder is removed last.
    QTemporaryDir folder;
    FeedNetwork network;
    std::unique_ptr<LocalData> data;
    std::unique_ptr<FeedStore> store;
    std::unique_ptr<MeterStore> meter;

    // All files are written before the stores are created, and the cached rows are awaited at the
    // end. A test can therefore construct its page straight away and find the values there.
    PageFixture(const Days& house, const QList<MeterReading>& readings = {})
    {
        QDir().mkpath(QFileInfo(MeterStore::defaultFilePath()).path());
        MeterRepository(MeterStore::defaultFilePath()).save(readings);
        const QString root = folder.path() + "/Enlumo";
        QDir().mkpath(root);
        data = std::make_unique<LocalData>(root, network);
        // Every source gets a file, but only the house gets values, so its rows are the only ones
        // that can appear.
        for (Source source : Source::allCases()) {
            // A cache that does not decode keeps the shipped start data out.
            QByteArray bytes = "{}";
            if (source == Source::house) {
                QJsonObject daily;
                for (const auto& [day, kWh] : house)
                    daily.insert(day.toString(Qt::ISODate), QJsonObject{{"total", kWh}});
                // The cache has one object per day under its ISO date, for example {"daily":
                // {"2023-01-01": {"total": 2}}}.
                bytes = QJsonDocument(QJsonObject{{"daily", daily}}).toJson();
            }
            AtomicFile::write(root + "/" + source.rawValue() + ".json", bytes, AtomicFile::Backup::None);
        }
        meter = std::make_unique<MeterStore>();
        store = std::make_unique<FeedStore>(*data);
        // Loading is asynchronous. Without this wait a page could be built over a store that still
        // has no rows.
        TestSupport::wait(store->loadCachedRows());
    }
};

// Passed to the page as a function in place of the real date. It falls on a month's last day, so
// data that runs up to it makes June a complete month.
QDate lastDay()
{
    return QDate(2024, 6, 30);
}

// What the month table shows, by the names its cells had as labels:
// "yearHeader.2024", "yearMonth.3", "yearCell.2024.3", "yearTotal.2024";
// any other name is a label of the page.
QString cell(const QWidget* page, const QString& name)
{
    const QString missing = "<fehlt: " + name + ">";
    const QStringList parts = name.split('.');
    const auto* table = page->findChild<QTableView*>("yearComparisonGrid");
    // A name without a dot is looked up as a label on the page. The same happens with every name
    // if the table itself is not there.
    if (parts.size() < 2 || !table) {
        const auto* label = page->findChild<QLabel*>(name);
        return label ? label->text() : missing;
    }
    const QAbstractItemModel* model = table->model();
    if (parts[0] == "yearMonth")
        return model->headerData(parts[1].toInt() - 1, Qt::Vertical).toString();
    // The column is found by the year in its header and not by position, so a test need not know
    // which years come before it.
    int column = -1;
    for (int c = 0; c < model->columnCount(); ++c)
        if (model->headerData(c, Qt::Horizontal).toString() == parts[1])
            column = c;
    if (column < 0)
        return missing;
    if (parts[0] == "yearHeader")
        return model->headerData(column, Qt::Horizontal).toString();
    // The twelve months take rows 0 to 11 and the total follows as row 12, so "yearCell.2024.3"
    // reads row 2.
    const int row = parts[0] == "yearTotal" ? 12 : parts.value(2).toInt() - 1;
    return model->index(row, column).data().toString();
}

// The texts a screen reader meets inside widget, in its order.
void read(QAccessibleInterface* node, QStringList& texts)
{
    for (int i = 0; node && i < node->childCount(); ++i) {
        QAccessibleInterface* child = node->child(i);
        if (!child || child->state().invisible)
            continue;
        if (child->childCount() > 0) {
            read(child, texts);
            continue;
        }
        const QString text = child->text(QAccessible::Name);
        if (!text.isEmpty())
            texts << text;
    }
}

QString subtitle(const QWidget* page)
{
    return page->findChild<ChartTools*>()->subtitle();
}

void saveScreenshot(QWidget* widget, const QString& name)
{
    QTest::qWait(50); // charts lay themselves out from the event loop
    const QString folder = QCoreApplication::applicationDirPath() + "/screenshots";
    QDir().mkpath(folder);
    QVERIFY(widget->grab().save(folder + "/" + name));
}

// One case of each kind: January 2023 is complete with 31 x 2 = 62, February 2023 has 14 of its 28
// days with a sum of 14, and January 2024 is complete with 31 x 40 = 1240. All other months are
// gaps.
const Days houseDays = run(QDate(2023, 1, 1), QDate(2023, 1, 31), 2.0) +
                       run(QDate(2023, 2, 1), QDate(2023, 2, 14), 1.0) +
                       run(QDate(2024, 1, 1), QDate(2024, 1, 31), 40.0);

} // namespace

class YearComparisonPageTest : public QObject
{
    Q_OBJECT

private slots:
    // Also resets the stored metric and the partial switch, which some tests here change and
    // others expect at their defaults.
    void init() { TestSupport::useFreshHome(); }

    void tableShowsSumsPartialsAndGaps()
    {
        PageFixture fixture(houseDays);
        // Guards the checks below: with no rows loaded, a dash in a cell would say nothing about
        // gaps.
        QVERIFY(!fixture.store->rows().isEmpty());
        YearComparisonPage page(*fixture.store, *fixture.meter, {}, nullptr, lastDay);

        QCOMPARE(page.shownMetric(), YearComparisonMetric::house);
        QCOMPARE(cell(&page, "yearHeader.2023"), "2023");
        QCOMPARE(cell(&page, "yearCell.2023.1"), "62");
        // A partial month shows its sum and, in brackets, the days that have a value out of the
        // days in the month.
        QCOMPARE(cell(&page, "yearCell.2023.2"), "14 (14/28)");
        QCOMPARE(cell(&page, "yearCell.2023.3"), "—");
        QCOMPARE(cell(&page, "yearCell.2024.1"), "1.240");
        QCOMPARE(cell(&page, "yearCell.2024.2"), "—");
        QCOMPARE(cell(&page, "yearMonth.3"), "Mär");
        // The total adds complete months only and gives their number in brackets. The 14 kWh of
        // February are left out, so it is 62 and not 76.
        QCOMPARE(cell(&page, "yearTotal.2023"), "62 (1)");
        QCOMPARE(cell(&page, "yearTotal.2024"), "1.240 (1)");
        QCOMPARE(page.findChild<QGroupBox*>("yearComparisonTable")->title(), "Monatswerte · kWh");
        QCOMPARE(page.findChild<ChartTools*>()->title(), "Jahresvergleich · PV Haus");
        QCOMPARE(subtitle(&page),
                 "PV Haus je Monat · 2023–2024 · blass/hohl = angefangener oder lückenhafter Monat");
        // Gaps give no point, which leaves three: January 2023, February 2023 and January 2024.
        // The one at index 1 is the partial February.
        QCOMPARE(page.points().size(), 3);
        QVERIFY(!page.points()[1].complete);
    }

    void monthTableReadsRowByRow()
    {
        PageFixture fixture(houseDays);
        YearComparisonPage page(*fixture.store, *fixture.meter, {}, nullptr, lastDay);
        page.resize(1000, 900);
        // The page has to be shown, because read() skips everything that reports itself as
        // invisible.
        page.show();
        QStringList texts;
        read(QAccessible::queryAccessibleInterface(page.findChild<QGroupBox*>("yearComparisonTable")), texts);

        // The column headers, then month after month with its row header;
        // Qt gives the corner ("Monat") no text of its own.
        QStringList rows{"2023", "2024", "Jan", "62", "1.240", "Feb", "14 (14/28)", "—"};
        // The remaining ten months are empty in both years, so each adds its name and two dashes.
        for (int month = 3; month <= 12; ++month)
            rows << YearComparisonMath::monthNames()[month - 1] << "—"
                 << "—";
        rows << "Vollständige Monate"
             << "62 (1)"
             << "1.240 (1)";
        // Only the beginning is compared, as many texts as the table should give, so further texts
        // in the group box after the table do not matter.
        QCOMPARE(texts.mid(0, rows.size()), rows);
    }

    void monthTableShowsEveryRowAndScrollsOnlySideways_data()
    {
        QTest::addColumn<int>("firstYear");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("sideways");
        // The years run up to 2024, so 1985 makes 40 columns and 2023 makes two. Forty overflow
        // even the wide page.
        QTest::newRow("two years, wide page") << 2023 << 1400 << false;
        QTest::newRow("forty years, wide page") << 1985 << 1400 << true;
        QTest::newRow("forty years, narrow page") << 1985 << 700 << true;
    }
    void monthTableShowsEveryRowAndScrollsOnlySideways()
    {
        QFETCH(int, firstYear);
        QFETCH(int, width);
        QFETCH(bool, sideways);
        PageFixture fixture(run(QDate(firstYear, 1, 1), QDate(2024, 6, 30), 1.0));
        YearComparisonPage page(*fixture.store, *fixture.meter, {}, nullptr, lastDay);
        page.resize(width, 900);
        page.show();
        auto* table = page.findChild<QTableView*>("yearComparisonGrid");
        // Once laid out, the area for the cells is exactly as high as all rows together, so
        // nothing is left to scroll vertically, even when the sideways bar takes up room.
        QTRY_COMPARE(table->viewport()->height(), table->verticalHeader()->length());
        QCOMPARE(table->verticalScrollBar()->maximum(), 0);
        QCOMPARE(table->horizontalScrollBar()->isVisible(), sideways);
        // Confirms the cause as well as the effect: the bar is visible when the columns are wider
        // than the view, and absent when they fit.
        QCOMPARE(table->viewport()->width() < table->horizontalHeader()->length(), sideways);
        // Within the page: the group box holds the whole table.
        const QRect inBox(table->mapTo(table->parentWidget(), QPoint()), table->size());
        QVERIFY(table->parentWidget()->contentsRect().contains(inBox));
    }

    void monthTableDrawsEveryTextWhole_data()
    {
        QTest::addColumn<Days>("rows");
        QTest::newRow("sums, partial months and gaps") << houseDays;
        // Large values make for long texts: 1000 kWh a day gives 31.000 for January and, for a
        // full year such as 2023, a total of 365.000.
        QTest::newRow("forty years") << run(QDate(1985, 1, 1), QDate(2024, 6, 30), 1000.0);
    }
    void monthTableDrawsEveryTextWhole()
    {
        QFETCH(Days, rows);
        PageFixture fixture(rows);
        YearComparisonPage page(*fixture.store, *fixture.meter, {}, nullptr, lastDay);
        auto* table = page.findChild<QTableView*>("yearComparisonGrid");
        const QAbstractItemModel* values = table->model();
        for (int column = 0; column < values->columnCount(); ++column) {
            // The search for the widest text starts with the column's header, since that may need
            // more room than every cell below it.
            int widest = table->horizontalHeader()->sectionSizeHint(column);
            for (int row = 0; row < values->rowCount(); ++row) {
                const QSize text = table->sizeHintForIndex(values->index(row, column));
                QVERIFY2(text.height() <= table->rowHeight(row),
                         qPrintable(values->index(row, column).data().toString()));
                widest = std::max(widest, text.width());
            }
            // As wide as the widest text and 14 px apart.
            QVERIFY2(qAbs(table->columnWidth(column) - widest - 14) <= 1,
                     qPrintable(values->headerData(column, Qt::Horizontal).toString()));
        }
        // The row headers are measured separately because the loop above covers only the cells and
        // the column headers.
        for (int row = 0; row < values->rowCount(); ++row)
            QVERIFY(table->verticalHeader()->sectionSizeHint(row) <= table->rowHeight(row));
    }

    void longHistoryShowsEveryYearOnceTheTableAndChartAreBuilt()
    {
        // More years than one turn builds: the rest follow without a gap.
        PageFixture fixture(run(QDate(1985, 1, 1), QDate(2024, 6, 30), 1.0));
        YearComparisonPage page(*fixture.store, *fixture.meter, {}, nullptr, lastDay);
        QCOMPARE(cell(&page, "yearHeader.1985"), "1985");
        // The first year is there as soon as the page is constructed, so it is checked without
        // waiting. 2024, the last one, is awaited below.
        QCOMPARE(cell(&page, "yearCell.1985.2"), "28");
        // January to June 2024 have 31 + 29 + 31 + 30 + 31 + 30 = 182 days at 1 kWh each, all six
        // months complete.
        QTRY_COMPARE(cell(&page, "yearTotal.2024"), "182 (6)");
        // Years from the middle and near the end show that none was lost between the turns. At 1
        // kWh a day the total is the number of days, so the leap year 2008 gives 366 and the
        // others 365.
        for (int year : {2008, 2009, 2010, 2023})
            QCOMPARE(cell(&page, QStringLiteral("yearTotal.%1").arg(year)),
                     QDate(year, 2, 29).isValid() ? "366 (12)" : "365 (12)");
        QCOMPARE(cell(&page, "yearCell.2024.7"), "—");

        QLegend* legend = page.findChild<QChartView*>("yearComparisonChart")->chart()->legend();
        const auto shown = [legend] {
            return std::count_if(legend->markers().cbegin(), legend->markers().cend(),
                                 [](const QLegendMarker* marker) { return marker->isVisible(); });
        };
        // 1985 to 2024 makes 40 years, each with one visible marker. They appear over several
        // turns, hence the wait.
        QTRY_COMPARE(shown(), qsizetype(40));
        QCOMPARE(legend->markers().constFirst()->label(), "1985");
    }

    void partialToggleHidesIncompleteMonthsFromTheChartOnly()
    {
        PageFixture fixture(houseDays);
        YearComparisonPage page(*fixture.store, *fixture.meter, {}, nullptr, lastDay);
        auto* toggle = page.findChild<QCheckBox*>("yearComparisonPartial");
        QVERIFY(toggle->isChecked());

        toggle->click();
        // The second argument is the default for a missing entry. As it is true, reading false
        // shows that the click was stored.
        QCOMPARE(ObservedSettings::shared().flag(YearComparisonPage::partialKey, true), false);
        // The partial February drops out of the three points. The table keeps it, as the check of
        // its cell below shows.
        QCOMPARE(page.points().size(), 2);
        QCOMPARE(subtitle(&page), "PV Haus je Monat · 2023–2024 · nur vollständige Monate");
        QCOMPARE(cell(&page, "yearCell.2023.2"), "14 (14/28)");

        // A new page starts from the stored setting.
        YearComparisonPage again(*fixture.store, *fixture.meter, {}, nullptr, lastDay);
        QVERIFY(!again.findChild<QCheckBox*>("yearComparisonPartial")->isChecked());
    }

    void onlyIncompleteMonthsWithoutPartialsShowNothing()
    {
        // Stored before the page is built, because the page takes the switch's state from the
        // settings when it is constructed.
        ObservedSettings::shared().setValue(YearComparisonPage::partialKey, false);
        PageFixture fixture(run(QDate(2023, 2, 1), QDate(2023, 2, 14), 1.0));
        YearComparisonPage page(*fixture.store, *fixture.meter, {}, nullptr, lastDay);
        // The page is never shown, so isVisible() would be false in any case. isVisibleTo asks
        // whether the label would appear if the page did.
        QVERIFY(page.findChild<QLabel*>("yearComparisonEmpty")->isVisibleTo(&page));
        QCOMPARE(cell(&page, "yearComparisonEmpty"), "Keine Monatswerte vorhanden.");
        QVERIFY(!page.findChild<QGroupBox*>("yearComparisonTable")->isVisibleTo(&page));
    }

    void unknownStoredMetricReadsAsHouse()
    {
        ObservedSettings::shared().setValue(YearComparisonPage::metricKey, "Unsinn");
        PageFixture fixture(houseDays);
        YearComparisonPage page(*fixture.store, *fixture.meter, {}, nullptr, lastDay);
        QCOMPARE(page.shownMetric(), YearComparisonMetric::house);
        QCOMPARE(page.findChild<QComboBox*>("yearComparisonMetric")->currentText(), "PV Haus");
        QCOMPARE(page.findChild<ChartTools*>()->title(), "Jahresvergleich · PV Haus");
    }

    // A month's balance is the reading on the next month's first day less the one on its own:
    // January 1100 - 1000 = 100, February 1050 - 1100 = -50, together 50 over two months. March
    // lacks a reading on 1 April and stays a dash.
    void saldoFromReadingsOnFirstDays()
    {
        // The reading of 15 December puts 2023 among the years but cannot bound a month, as it is
        // not on a first day.
        const QList<MeterReading> readings{{"2023-12-15", 500, {}, false},
                                           {"2024-01-01", 1000, {}, false},
                                           {"2024-02-01", 1100, {}, false},
                                           {"2024-03-01", 1050, {}, false}};
        PageFixture fixture(houseDays, readings);
        YearComparisonPage page(*fixture.store, *fixture.meter, {}, nullptr,
                                [] { return QDate(2024, 3, 10); });
        auto* picker = page.findChild<QComboBox*>("yearComparisonMetric");
        picker->setCurrentIndex(3);
        // setCurrentIndex does not emit activated, which Qt sends only when a user chooses an
        // entry, so the test emits it for the page to react.
        emit picker->activated(3);

        QCOMPARE(ObservedSettings::shared().value(YearComparisonPage::metricKey).toString(),
                 "Netzsaldo (Zähler)");
        QCOMPARE(page.findChild<ChartTools*>()->title(), "Jahresvergleich · Netzsaldo (Zähler)");
        // December has no reading on its 1st: a column of dashes, still in the legend.
        QCOMPARE(cell(&page, "yearCell.2023.12"), "—");
        // A year without a complete month shows a dash and a count of 0, so it cannot be mistaken
        // for a balance of zero.
        QCOMPARE(cell(&page, "yearTotal.2023"), "— (0)");
        QCOMPARE(cell(&page, "yearCell.2024.1"), "100");
        QCOMPARE(cell(&page, "yearCell.2024.2"), "-50");
        QCOMPARE(cell(&page, "yearCell.2024.3"), "—");
        QCOMPARE(cell(&page, "yearTotal.2024"), "50 (2)");
        // The first 34 characters end with the first year, which shows that 2023 counts towards
        // the span although it has no values.
        QCOMPARE(subtitle(&page).left(34), "Netzsaldo (Zähler) je Monat · 2023");
        QTRY_VERIFY(page.findChild<QChartView*>("yearComparisonChart")->chart()->legend()->markers().size() >=
                    2);

        page.resize(1000, 900);
        // The page is not shown in this test, so the content is sized by hand: as wide as the
        // viewport and as high as it asks for. The picture then holds the whole page rather than
        // one screenful.
        page.widget()->resize(page.viewport()->width(), page.widget()->sizeHint().height());
        saveScreenshot(page.widget(), "year-comparison-saldo.png");
    }

    void screenshots()
    {
        PageFixture fixture(houseDays);
        YearComparisonPage page(*fixture.store, *fixture.meter, {}, nullptr, lastDay);
        page.resize(1000, 900);
        page.widget()->resize(page.viewport()->width(), page.widget()->sizeHint().height());
        saveScreenshot(page.widget(), "year-comparison.png");
    }
};

ENLUMO_TEST(YearComparisonPageTest)
#include "tst_YearComparisonPage.moc"
