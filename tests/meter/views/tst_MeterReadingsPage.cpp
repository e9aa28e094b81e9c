/*
 * Drives the meter readings page through its own controls, looked up by object name, and checks
 * the result in the table, the labels, the chart and the reading file on disk. Apart from the case
 * of an unreadable file, every test builds a Fixture, which writes the files first, then the
 * stores on them, and creates the page only in open(). Changes go from a click through the page
 * into the store and the file, and what finishes on a later turn of the event loop is awaited with
 * the QTRY macros. Expected texts are German, with a decimal comma and a dot between thousands.
 */
#include "core/Dates.h"
#include "meter/BillingStore.h"
#include "meter/MeterFile.h"
#include "meter/MeterMath.h"
#include "meter/MeterStore.h"
#include "meter/views/MeterChart.h"
#include "meter/views/MeterChartPanel.h"
#include "meter/views/MeterChartSettings.h"
#include "meter/views/MeterReadingEditor.h"
#include "meter/views/MeterReadingsPage.h"
#include "meter/views/OfficialReadingSheet.h"
#include "platform/AtomicFile.h"
#include "platform/ChartSettings.h"
#include "platform/Paths.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "ui/CSVDocument.h"
#include "ui/views/ChartTools.h"
#include "ui/views/Icons.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <memory>

namespace {

// Computed from the current instant on each call, so the keys move with the calendar: daysAgo(0)
// is today's key and daysAgo(7) the one a week before it.
QString daysAgo(qint64 days)
{
    return Dates::key(Dates::day(QDateTime::currentDateTimeUtc()).addDays(-days));
}

// Takes the meter flag before the note, while MeterReading itself is filled with the note before
// the flag. A note therefore needs the flag spelled out, as in reading(day, 140, false, "text").
MeterReading reading(const QString& day, double value, bool newMeter = false, const QString& note = {})
{
    return MeterReading{day, value, note, newMeter};
}

// The page over stores that read these files, as the application builds it.
struct Fixture
{
    // The data directory and both files have to exist before the stores are constructed. Without
    // starts the billing file is still written, holding an empty list.
    explicit Fixture(const QList<MeterReading>& readings, const QList<MeterReading>& starts = {})
    {
        QDir().mkpath(Paths::dataDirectory());
        AtomicFile::write(MeterStore::defaultFilePath(), MeterFile{1, readings}.encoded());
        AtomicFile::write(BillingStore::defaultFilePath(), MeterFile{1, starts}.encoded());
        meter = std::make_unique<MeterStore>();
        billing = std::make_unique<BillingStore>();
    }

    // Separate from the constructor so that a test can still act on the stores first or hand in a
    // quick entry. A second call replaces the page.
    MeterReadingsPage& open(MeterReadingsPage::QuickEntry quickEntry = {})
    {
        page = std::make_unique<MeterReadingsPage>(*meter, *billing, std::move(quickEntry));
        page->resize(1100, 900);
        page->show();
        return *page;
    }

    // Searches the whole tree below the page for a child with this name that is also a T, so
    // QWidget finds a control of whatever class. Callers use the result at once, and the warning
    // is then the log line that names the control not found.
    template <typename T> T* find(const char* name) const
    {
        T* found = page->findChild<T*>(name);
        if (!found)
            qWarning("no control %s", name);
        return found;
    }

    // Goes through QAbstractButton, which covers push buttons, tool buttons and check boxes alike.
    // Qt ignores click() on a disabled button, so a test that depends on the state checks
    // isEnabled() itself.
    void click(const char* name) const { find<QAbstractButton>(name)->click(); }

    // Reads and decodes the file anew on each call, so it proves what was saved and not just what
    // the store holds in memory.
    QList<MeterReading> onDisk() const
    {
        return MeterFile::decode(AtomicFile::read(MeterStore::defaultFilePath())).readings;
    }

    // Texts from top to bottom as displayed. Each row needs an item in the column asked for, also
    // where the cell is blank.
    QStringList column(int index) const
    {
        auto* table = find<QTableWidget>("meterTable");
        QStringList cells;
        for (int row = 0; row < table->rowCount(); ++row)
            cells.append(table->item(row, index)->text());
        return cells;
    }

    // Compares the day key kept under Qt::UserRole in the first column, because the cell's text is
    // a localized date. A day that the filter hides matches no row and leaves the selection as it
    // was.
    void select(const QString& day) const
    {
        auto* table = find<QTableWidget>("meterTable");
        for (int row = 0; row < table->rowCount(); ++row)
            if (table->item(row, 0)->data(Qt::UserRole).toString() == day)
                table->selectRow(row);
    }

    // The year is looked up as item data, with 0 for the entry that shows all years. findData
    // gives -1 for a year not on offer, which leaves the picker without a current entry.
    void chooseYear(int year) const
    {
        auto* picker = find<QComboBox>("meterYear");
        picker->setCurrentIndex(picker->findData(year));
    }

    // Follows page->rows(), which runs oldest first, the reverse of the table that column() reads.
    QStringList shownDays() const
    {
        QStringList days;
        for (const MeterInterval& interval : page->rows())
            days.append(interval.reading.day);
        return days;
    }

    // Members are destroyed in reverse order, so the page goes before the two stores it was built
    // on. Keep it declared last.
    std::unique_ptr<MeterStore> meter;
    std::unique_ptr<BillingStore> billing;
    std::unique_ptr<MeterReadingsPage> page;
};

// Three weeks of readings before today, with a meter change and notes.
QList<MeterReading> recentReadings()
{
    // Five readings give four intervals of 7, 4, 3 and 4 days. The counter rises by 50.25, then
    // falls by 17.75 without a meter change, then starts again at 120.1234 on a new meter and
    // rises by 19.8766.
    return {reading(daysAgo(21), 85800), reading(daysAgo(14), 85850.25, false, "Urlaub"),
            reading(daysAgo(10), 85832.5), reading(daysAgo(7), 120.1234, true),
            reading(daysAgo(3), 140, false, "vor der Reise")};
}

// Writes into a folder beside the test program. A failing QVERIFY marks the test as failed but
// returns only from this helper, so the caller goes on with its next step.
void saveScreenshot(QWidget* widget, const QString& name)
{
    // Charts lay out their axes on the next turns of the event loop.
    QTest::qWait(100);
    const QString folder = QCoreApplication::applicationDirPath() + "/screenshots";
    QDir().mkpath(folder);
    QVERIFY(widget->grab().save(folder + "/" + name));
}

} // namespace

class MeterReadingsPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Icons::useDesktopTheme(); }
    // Qt Test calls this before every test function and every data row, so neither files nor chart
    // settings carry over from one to the next.
    void init() { TestSupport::useFreshHome(); }

    // One reading list goes through all the steps: 5 readings, 6 after recording today's, 6 after
    // the correction, 5 after the deletion and 6 again after undo. Each step relies on the state
    // the one before it left.
    void recordEditDeleteAndUndoThroughTheControls()
    {
        Fixture f(recentReadings());
        MeterReadingsPage& page = f.open();
        // The last three weeks may reach back into the previous year, so the year filter is lifted
        // to keep all the readings selectable.
        f.chooseYear(0);
        QCOMPARE(f.find<QPushButton>("meterTodayButton")->text(), QString("Heutigen Stand erfassen"));
        QVERIFY(!f.find<QPushButton>("meterUndo")->isEnabled());

        // Today's reading.
        f.click("meterTodayButton");
        QVERIFY(page.editor());
        QCOMPARE(f.find<QLabel>("meterEditorTitle")->text(), QString("Zählerstand erfassen"));
        f.find<QLineEdit>("meterEditorValue")->setText("145,5");
        // The change is counted from the latest earlier reading, 140 three days ago: 145.5 - 140 =
        // 5.5.
        QCOMPARE(page.editor()->statusText(), "Änderung seit " + daysAgo(3) + ": 5,5 kWh · Netto-Netzbezug");
        f.click("meterEditorSave");
        QTRY_VERIFY(!page.editor());
        QCOMPARE(f.onDisk().constLast(), reading(daysAgo(0), 145.5));
        QCOMPARE(f.find<QPushButton>("meterTodayButton")->text(), QString("Heutigen Stand bearbeiten"));
        QVERIFY(!f.find<QLabel>("meterTodayNote")->isHidden());
        QCOMPARE(f.find<QLabel>("meterLatestValue")->text(), QString("145,5 kWh"));
        QCOMPARE(f.find<QLabel>("meterCount")->text(), QString("6 gespeicherte Ablesungen"));

        // Correct an older one, chosen in the table.
        QVERIFY(!f.find<QPushButton>("meterEdit")->isEnabled());
        f.select(daysAgo(10));
        QVERIFY(f.find<QPushButton>("meterEdit")->isEnabled());
        f.click("meterEdit");
        QCOMPARE(f.find<QLabel>("meterEditorTitle")->text(), QString("Zählerstand bearbeiten"));
        // The editor shows the value without a dot between thousands, whereas the table writes the
        // same reading as 85.832,5.
        QCOMPARE(f.find<QLineEdit>("meterEditorValue")->text(), QString("85832,5"));
        // The dot typed here separates thousands, so the value saved is 85840 and not 85.84.
        f.find<QLineEdit>("meterEditorValue")->setText("85.840");
        f.click("meterEditorSave");
        QTRY_VERIFY(!page.editor());
        // The file is ordered by day, so after those of 21 and 14 days ago this reading is at
        // index 2.
        QCOMPARE(f.onDisk()[2], reading(daysAgo(10), 85840));

        // Delete it after the confirmation, then take the deletion back.
        f.select(daysAgo(10));
        f.click("meterDelete");
        QVERIFY(!f.find<QWidget>("meterDeleteBox")->isHidden());
        QCOMPARE(f.find<QLabel>("meterDeleteText")->text(),
                 "Zählerstand vom " + Dates::locale().toString(*Dates::parse(daysAgo(10)), "d. MMM yyyy") +
                     " wirklich löschen? Die letzte Änderung kann rückgängig gemacht werden.");
        f.click("meterDeleteConfirm");
        QVERIFY(f.find<QWidget>("meterDeleteBox")->isHidden());
        // The confirmation hides its box at once, but the reading leaves the store on a later turn
        // of the event loop, hence the wait before the file is looked at.
        QTRY_COMPARE(f.meter->readings().size(), 5);
        QCOMPARE(f.onDisk().size(), 5);
        QVERIFY(!f.find<QPushButton>("meterEdit")->isEnabled()); // the selection went with it
        QVERIFY(f.find<QPushButton>("meterUndo")->isEnabled());
        f.click("meterUndo");
        QTRY_COMPARE(f.meter->readings().size(), 6);
        // Undo brings back the corrected value 85840, not the 85832.5 from before the edit: one
        // step is taken back, the deletion.
        QCOMPARE(f.onDisk()[2], reading(daysAgo(10), 85840));

        // Cancelling the confirmation deletes nothing.
        f.select(daysAgo(21));
        f.click("meterDelete");
        f.click("meterDeleteCancel");
        QVERIFY(f.find<QWidget>("meterDeleteBox")->isHidden());
        QCOMPARE(f.meter->readings().size(), 6);
    }

    // Each row pairs a reading with the one before it: 140 - 120.1234 = 19.8766, shown as 19,877,
    // then 85832.5 - 85850.25 = -17.75 and 85850.25 - 85800 = 50.25. A falling counter without a
    // meter change is thus a negative balance and not an error.
    void tableListsIntervalsNewestFirst()
    {
        Fixture f(recentReadings());
        f.open();
        f.chooseYear(0);
        const auto date = [](qint64 days) {
            return Dates::locale().toString(*Dates::parse(daysAgo(days)), "d. MMM yyyy");
        };
        QCOMPARE(f.column(0), (QStringList{date(3), date(7), date(10), date(14), date(21)}));
        // Numbers are rounded to three decimals and drop trailing zeros, so 120.1234 becomes
        // 120,123 and 140 has no decimal part.
        QCOMPARE(f.column(1), (QStringList{"140", "120,123", "85.832,5", "85.850,25", "85.800"}));
        QCOMPARE(f.column(2), (QStringList{date(7), date(10), date(14), date(21), "—"}));
        // Calendar days between the dates of columns 0 and 2, for example 7 - 3 = 4 in the first
        // row. The days count across the meter change too, where the balance does not.
        QCOMPARE(f.column(3), (QStringList{"4", "3", "4", "7", "—"}));
        // Across the meter change and before the first reading there is no balance.
        QCOMPARE(f.column(4), (QStringList{"19,877", "—", "-17,75", "50,25", "—"}));
        QCOMPARE(f.column(5), (QStringList{"vor der Reise", "Zählerwechsel · ", "", "Urlaub", ""}));
        QCOMPARE(f.find<QLabel>("meterFooter")->text(),
                 QString("5 Ablesungen angezeigt · Import: PV.ods, erstes Blatt „Daten“, Spalten A/B · "
                         "Änderungen werden automatisch lokal gespeichert."));
    }

    // The table is at least 300 high and tall enough for all its rows: the
    // page is the one that scrolls down to them, also in a narrow window
    // where the table scrolls sideways.
    void theTableShowsEveryRow_data()
    {
        QTest::addColumn<int>("readings");
        QTest::addColumn<int>("width");
        QTest::newRow("a few") << 3 << 1100;
        QTest::newRow("a year of weeks") << 52 << 1100;
        QTest::newRow("narrow") << 52 << 560;
    }
    void theTableShowsEveryRow()
    {
        QFETCH(int, readings);
        QFETCH(int, width);
        QList<MeterReading> weekly;
        // Counting down puts the oldest reading first: with 52 readings i runs from 51, which is
        // 357 days ago, to 0, which is today.
        for (int i = readings - 1; i >= 0; --i)
            weekly.append(reading(daysAgo(7 * i), 1000 + 10 * i));
        Fixture f(weekly);
        f.open();
        f.chooseYear(0);
        f.page->resize(width, 700);
        // The scroll bars and the table's height are settled only once the window is laid out, so
        // the checks wait for it to be exposed.
        QVERIFY(QTest::qWaitForWindowExposed(f.page.get()));
        auto* table = f.find<QTableWidget>("meterTable");
        QCOMPARE(table->rowCount(), readings);
        QTRY_COMPARE(table->verticalScrollBar()->maximum(), 0);
        QVERIFY(table->height() >= 300);
        // Both sides must agree: the table leaves its minimum height of 300 exactly when its rows
        // together need more than that.
        QCOMPARE(table->height() > 300, table->verticalHeader()->length() > 300);
        // Holds at either width: the sideways bar is there exactly when some part of the columns
        // lies outside the view.
        QCOMPARE(table->horizontalScrollBar()->isVisible(), table->horizontalScrollBar()->maximum() > 0);
    }

    void datesAreBrusselsDaysWhateverTheMachinesZone()
    {
        Fixture f({reading("2024-02-29", 100), reading("2024-03-01", 104)});
        f.open();
        f.chooseYear(0);
        QCOMPARE(f.column(0), (QStringList{"1. März 2024", "29. Feb. 2024"}));
        QCOMPARE(f.find<QLabel>("meterLatestDay")->text(), QString("Letzte Ablesung: 1. März 2024"));
        // The readout names the reading nearest to the picked instant.
        emit f.page->chart()->inspected(Dates::startOfDay(QDate(2024, 3, 1)).addSecs(-3600));
        // The start of 1 March less 3600 s is 23:00 on 29 February. That instant lies on the
        // earlier day but is one hour from the start of 1 March, so the later reading is named,
        // with 104 - 100 = 4 kWh.
        QCOMPARE(f.find<QLabel>("meterReadout")->text(),
                 QString("1. März 2024 · Netzsaldo: 4 kWh · Intervall ab 29. Feb. 2024"));
    }

    void yearFilterGoesByTheLaterReadingAndTheRangeReplacesIt()
    {
        Fixture f({reading("2024-12-29", 100), reading("2024-12-31", 102), reading("2025-01-02", 105),
                   reading("2025-01-05", 103)});
        MeterReadingsPage& page = f.open();
        const int thisYear = Dates::day(QDateTime::currentDateTimeUtc()).year();
        // The current year is on offer even though no reading of the fixture needs to fall into
        // it.
        QVERIFY(page.years().contains(thisYear));
        QVERIFY(page.years().contains(2024) && page.years().contains(2025));
        QCOMPARE(f.find<QComboBox>("meterYear")->itemText(0), QString("Alle Jahre"));
        // Neither 2024 nor 2025 is the year the page opens on, so no rows are shown and there is
        // nothing to export.
        QVERIFY(page.rows().isEmpty());
        QVERIFY(!f.find<QPushButton>("meterCsvExport")->isEnabled());

        f.chooseYear(2025);
        QCOMPARE(f.shownDays(), (QStringList{"2025-01-02", "2025-01-05"}));
        // The filter picks intervals by their later reading and leaves the earlier one attached,
        // so the first row of 2025 still refers back to 31 December 2024.
        QCOMPARE(page.rows().first().previous->day, QString("2024-12-31"));
        f.chooseYear(2024);
        QCOMPARE(f.shownDays(), (QStringList{"2024-12-29", "2024-12-31"}));

        MeterChartPanel* range = page.chartPanel();
        range->setCustomRange(true);
        QVERIFY(!f.find<QComboBox>("meterYear")->isEnabled());
        // Both ends of the range belong to it, so a range from a day to the same day shows that
        // day's reading.
        range->setRange(QDate(2025, 1, 2), QDate(2025, 1, 2));
        QCOMPARE(f.shownDays(), QStringList{"2025-01-02"});
        range->setRange(QDate(2024, 12, 31), QDate(2025, 1, 5));
        QCOMPARE(f.shownDays(), (QStringList{"2024-12-31", "2025-01-02", "2025-01-05"}));
        // A range that starts after it ends gives no rows, disables the export and shows the
        // warning. It is not turned round.
        range->setRange(QDate(2025, 1, 3), QDate(2025, 1, 2));
        QVERIFY(page.rows().isEmpty());
        QVERIFY(!f.find<QPushButton>("meterCsvExport")->isEnabled());
        QVERIFY(!f.find<QLabel>("meterRangeWarning")->isHidden());

        range->setCustomRange(false);
        QVERIFY(f.find<QComboBox>("meterYear")->isEnabled());
        // Switching the range off returns to the year chosen before it, 2024, and not to all
        // years.
        QCOMPARE(f.shownDays(), (QStringList{"2024-12-29", "2024-12-31"}));
    }

    // The selection is held by day and not by table row. The day stays selected while the table
    // shows only 2025, and the editor opens on the reading from 2024.
    void aSelectionHiddenByTheFilterStillActs()
    {
        Fixture f({reading("2024-12-31", 102), reading("2025-01-02", 105)});
        f.open();
        f.chooseYear(0);
        f.select("2024-12-31");
        f.chooseYear(2025);
        QVERIFY(f.find<QPushButton>("meterEdit")->isEnabled());
        f.click("meterEdit");
        QCOMPARE(f.page->editor()->existing()->day, QString("2024-12-31"));
    }

    void csvHoldsTheFilteredRowsOldestFirst()
    {
        Fixture f({reading("2024-12-31", 102), reading("2025-01-02", 105), reading("2025-01-05", 103.5)});
        MeterReadingsPage& page = f.open();
        f.chooseYear(2025);
        f.click("meterCsvExport");
        QFileDialog* dialog = page.exportDialog();
        QVERIFY(dialog);
        QVERIFY(dialog->selectedFiles().first().endsWith("Enlumo-Zaehlerstaende.csv"));
        const QString path = QDir(Paths::dataDirectory()).filePath("export.csv");
        // The signal is emitted by hand in place of a user picking a file, and the reject that
        // follows only closes the dialog. The export is already on its way by then.
        emit dialog->fileSelected(path);
        QMetaObject::invokeMethod(dialog, "reject");
        QTRY_VERIFY(QFileInfo::exists(path));
        const QByteArray expected =
            QByteArray("\xEF\xBB\xBF") +
            QString(
                "Ablesedatum;Zählerstand (kWh);Vorherige Ablesung;Kalendertage;Netzsaldo im Intervall (kWh);"
                "Neuer Zähler;Notiz\n")
                .toUtf8();
        const QByteArray bytes = AtomicFile::read(path);
        QVERIFY(bytes.startsWith(expected));
        QCOMPARE(bytes, (CSVDocument{MeterMath::csv(page.rows())}.bytes()));
        const QList<QByteArray> lines = bytes.split('\n');
        // A header and two rows split into three parts, which also shows that the file does not
        // end with a newline: that would add an empty fourth.
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[1].startsWith("2025-01-02;"));
        QVERIFY(lines[2].startsWith("2025-01-05;"));
    }

    void aFailedExportIsShownAsTheStoresMessage()
    {
        Fixture f({reading("2024-12-31", 102), reading("2025-01-02", 105)});
        MeterReadingsPage& page = f.open();
        f.chooseYear(0);
        f.click("meterCsvExport");
        // Linux lets no one create folders under /proc, not even root, so this write fails
        // whatever rights the tests run with.
        emit page.exportDialog()->fileSelected("/proc/enlumo-kein-ordner/x.csv");
        QMetaObject::invokeMethod(page.exportDialog(), "reject");
        QTRY_VERIFY(!f.find<QWidget>("meterStoreMessage")->isHidden());
        QVERIFY(!f.find<QLabel>("meterStoreError")->text().isEmpty());
        f.click("meterDismissError");
        QVERIFY(f.find<QWidget>("meterStoreMessage")->isHidden());
        // Dismissing the message clears the error in the store too, not only the box on the page.
        QVERIFY(!f.meter->error());
    }

    void quickEntryOpensTodaysReadingOrANewOne()
    {
        bool requested = true;
        // The first function tells whether a request is pending and the second marks it as
        // handled. Both work on the same local flag, so the test can see when the page has
        // consumed the request.
        MeterReadingsPage::QuickEntry entry{[&] { return requested; }, [&] { requested = false; }};
        {
            Fixture f({reading(daysAgo(1), 100)});
            f.open(entry);
            QVERIFY(!requested);
            QVERIFY(f.page->editor());
            // Only yesterday has a reading, so the editor opens for a new one and has no existing
            // reading.
            QVERIFY(!f.page->editor()->existing());
        }
        // init() ran once for this test function, so the second fixture asks for a fresh home
        // itself. The block above has ended by then, and its page and stores are gone.
        TestSupport::useFreshHome();
        Fixture f({reading(daysAgo(1), 100), reading(daysAgo(0), 101)});
        f.open(entry);
        // The flag is still false from the first page, so opening alone brings up no editor.
        QVERIFY(!f.page->editor());
        // A request while the page is shown.
        requested = true;
        f.page->openQuickEntry();
        QVERIFY(!requested);
        QCOMPARE(f.page->editor()->existing()->day, daysAgo(0));
    }

    // Two panels are stacked here, and each cancel closes one: the first leads back from the
    // editor to the official panel, the second ends that panel as well.
    void theOfficialPanelReturnsWhenTheEditorAboveItCloses()
    {
        Fixture f({reading(daysAgo(0), 101)});
        MeterReadingsPage& page = f.open();
        f.click("meterOfficial");
        QVERIFY(page.officialSheet());
        f.click("meterOtherDay");
        QVERIFY(page.editor());
        f.click("meterEditorCancel");
        QTRY_VERIFY(page.officialSheet());
        f.click("officialCancel");
        QTRY_VERIFY(!page.officialSheet());
    }

    // On a wide window the inline panels stand at the page's leading edge, no
    // wider than their rules allow, every control and line inside them whole.
    void theInlinePanelsKeepTheirWidth_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("panel");
        QTest::addColumn<int>("maximum");
        QTest::newRow("reading editor") << "meterOtherDay"
                                        << "meterReadingEditor" << 640;
        QTest::newRow("official reading") << "meterOfficial"
                                          << "officialReadingSheet" << 700;
    }
    void theInlinePanelsKeepTheirWidth()
    {
        QFETCH(QString, button);
        QFETCH(QString, panel);
        QFETCH(int, maximum);
        Fixture f(recentReadings());
        MeterReadingsPage& page = f.open();
        // Wider than either maximum, so it is the panel's own limit that decides its width and not
        // the space available.
        page.resize(1400, 900);
        f.click(qPrintable(button));
        QWidget* shown = page.findChild<QWidget*>(panel);
        QVERIFY(shown);
        // Not an error by itself: the comparison below tells the width it kept.
        (void)QTest::qWaitFor([&] { return shown->width() == maximum; }, 5000);
        QCOMPARE(shown->width(), maximum);
        QWidget* content = page.widget();
        // Both positions are mapped to the page's content widget, since the two widgets may have
        // different parents and their own x() values could not be compared.
        QCOMPARE(shown->mapTo(content, QPoint()).x(),
                 f.find<QWidget>("meterExplanation")->mapTo(content, QPoint()).x());
        for (QWidget* control : shown->findChildren<QWidget*>()) {
            // findChildren goes through all levels, so each control is mapped into the panel's
            // coordinates first. Controls hidden inside the panel have no meaningful geometry and
            // are passed over.
            if (control->isVisibleTo(shown))
                QVERIFY2(shown->rect().contains(QRect(control->mapTo(shown, QPoint()), control->size())),
                         qPrintable(control->objectName()));
        }
        // As high as its lines need at that width, not at the page's.
        for (QLabel* label : shown->findChildren<QLabel*>()) {
            // A wrapped label needs more lines the narrower it is, so its height is compared with
            // what its actual width asks for, with one pixel of tolerance for rounding.
            if (label->isVisibleTo(shown) && label->wordWrap())
                QVERIFY2(label->height() + 1 >= label->heightForWidth(label->width()),
                         qPrintable(label->text()));
        }
    }

    // Does without the Fixture because the file must hold text that does not decode. The page is
    // never shown, so the checks use isHidden(), which reflects an explicit hide, while
    // isVisible() would be false for every widget.
    void anUnreadableFileShowsThePlaceholderOnly()
    {
        QDir().mkpath(Paths::dataDirectory());
        AtomicFile::write(MeterStore::defaultFilePath(), "[1, 2");
        MeterStore meter;
        BillingStore billing;
        MeterReadingsPage page(meter, billing);
        QVERIFY(!page.findChild<QWidget*>("meterLoadFailed")->isHidden());
        QCOMPARE(page.findChild<QLabel*>("meterLoadError")->text(), *meter.loadError());
        QVERIFY(page.findChild<QWidget*>("meterMain")->isHidden());
    }

    void modeAndPresentationChangeTheChartAndItsCaption()
    {
        Fixture f(recentReadings());
        MeterReadingsPage& page = f.open();
        f.chooseYear(0);
        QCOMPARE(page.chartTools()->title(), QString("Netzsaldo"));
        f.click("meterModeCounter");
        QCOMPARE(MeterChartSettings::mode(), QString("Zählerstand"));
        QCOMPARE(page.chartTools()->title(), QString("Zählerstand"));
        QVERIFY(page.chartTools()->isVisible() && page.chart()->isVisible());
        QVERIFY(f.find<QLabel>("meterChartCaption")->text().startsWith("Originale Ablesewerte."));
        // The counter view plots each reading, five in all. The net view below has three points:
        // four intervals less the one across the meter change.
        QCOMPARE(page.chart()->points().size(), 5);
        f.click("meterModeNet");
        f.find<QComboBox>("meterStyle")->setCurrentText("Balken");
        QCOMPARE(ChartSettings::presentation(), QString("Balken"));
        QVERIFY(f.find<QLabel>("meterChartCaption")->text().startsWith("Jeder Balken umfasst"));
        QCOMPARE(page.chart()->points().size(), 3);
    }

    void screenshots()
    {
        Fixture f(recentReadings(), {reading(daysAgo(21), 85800)});
        MeterReadingsPage& page = f.open();
        f.chooseYear(0);
        // Gives the content its full preferred height so that the picture also holds what would
        // lie below the viewport. It is repeated before each later picture, since the controls
        // used in between change that height.
        page.widget()->resize(page.viewport()->width(), page.widget()->sizeHint().height());
        saveScreenshot(page.widget(), "meter-readings.png");
        f.click("meterModeCounter");
        f.click("meterSettingsToggle");
        page.widget()->resize(page.viewport()->width(), page.widget()->sizeHint().height());
        saveScreenshot(page.widget(), "meter-readings-counter.png");
        f.click("meterModeNet");
        ChartSettings::setPresentation(ChartSettings::bars);
        f.click("meterTodayButton");
        f.find<QLineEdit>("meterEditorValue")->setText("138,25");
        page.widget()->resize(page.viewport()->width(), page.widget()->sizeHint().height());
        saveScreenshot(page.widget(), "meter-readings-editor.png");
        f.click("meterEditorCancel");
        f.click("meterOfficial");
        QTRY_VERIFY(page.officialSheet());
        page.widget()->resize(page.viewport()->width(), page.widget()->sizeHint().height());
        saveScreenshot(page.widget(), "meter-readings-official.png");
    }
};

// The generated file is included below the class because a Q_OBJECT class defined in a .cpp file
// is not visible to a separately compiled moc file.
ENLUMO_TEST(MeterReadingsPageTest)
#include "tst_MeterReadingsPage.moc"
