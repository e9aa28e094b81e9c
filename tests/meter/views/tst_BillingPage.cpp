/*
 * Drives a BillingPage over two real stores, one for daily meter readings and one for official
 * period starts, and checks what a user would read or click. Stores writes both files into a
 * temporary folder and then opens them; widgets are found by object name and mostly judged without
 * showing the page. A period runs from one start to the next, and its buffer is the start value
 * minus the latest one, so net export gives a positive buffer. Confirming and taking back a start
 * must leave page, store and file in agreement. The last tests cover chart ranges, drawn labels
 * and screenshots.
 */
#include "core/Dates.h"
#include "meter/BillingMath.h"
#include "meter/BillingStore.h"
#include "meter/MeterRepository.h"
#include "meter/MeterStore.h"
#include "meter/views/BillingChart.h"
#include "meter/views/BillingHistoryTable.h"
#include "meter/views/BillingPage.h"
#include "meter/views/BillingText.h"
#include "platform/AtomicFile.h"
#include "platform/ChartSettings.h"
#include "support/ChartTexts.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "ui/EnergyPalette.h"

#include <QCategoryAxis>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using Readings = QList<MeterReading>;

namespace {

// The note comes last here because few callers give one; MeterReading itself takes the note before
// the new-meter flag.
MeterReading reading(const QString& day, double value, bool newMeter = false, const QString& note = {})
{
    return MeterReading{day, value, note, newMeter};
}

// Three periods: one interrupted by a meter change, one closed with net
// import, and the running one, whose start the user confirmed.
const Readings fixtureStarts{reading("2023-03-01", 1200, false, "Jahresablesung"),
                             reading("2024-03-01", 1000, false, "Jahresablesung"),
                             reading("2025-03-01", 1050, false, BillingMath::confirmedNote())};
// On 2024-03-01 the daily value is 1003 against the official 1000, which brings up the note on the
// start day; on 2025-03-01 both are 1050, which does not. The 5 on 2023-09-01 is the first value
// of a new meter.
const Readings fixtureReadings{reading("2023-06-01", 1100), reading("2023-09-01", 5, true),
                               reading("2024-03-01", 1003), reading("2024-06-01", 960),
                               reading("2025-03-01", 1050), reading("2025-04-01", 1020)};

// Both stores over files of their own; text in place of a list makes that file unreadable.
struct Stores
{
    // Has to be declared first: the paths below are built from it, and since members are destroyed
    // in reverse order the folder outlives both stores.
    QTemporaryDir folder;
    QString meterPath = folder.path() + "/meter-readings.json";
    QString billingPath = folder.path() + "/billing-periods.json";
    std::unique_ptr<MeterStore> meter;
    std::unique_ptr<BillingStore> billing;

    Stores(const Readings& readings, const Readings& starts, bool brokenMeter = false,
           bool brokenBilling = false)
    {
        // The files must be on disk before the stores are made, as missingOrUnreadableStores()
        // expects loadError() to be set without any further call.
        write(meterPath, readings, brokenMeter);
        write(billingPath, starts, brokenBilling);
        meter = std::make_unique<MeterStore>(MeterRepository(meterPath), ":/none");
        billing = std::make_unique<BillingStore>(MeterRepository(billingPath), ":/none");
    }

    static void write(const QString& path, const Readings& list, bool broken)
    {
        // A broken file ignores the list. It exists but does not parse as JSON, which is a
        // different case from a readable file with an empty list.
        if (broken)
            AtomicFile::write(path, "kein JSON", AtomicFile::Backup::None);
        else
            MeterRepository(path).save(list);
    }
};

QString text(const QWidget* root, const char* name)
{
    // Searches all levels below root. A missing label gives a text with its name, so the
    // comparison fails with a readable message instead of a crash.
    const auto* label = root->findChild<QLabel*>(name);
    return label ? label->text() : QStringLiteral("<fehlt: %1>").arg(name);
}

bool shown(const QWidget* root, const char* name)
{
    // isVisibleTo() asks whether the widget would be visible if root were, so a test need not show
    // the page. A name that is not found counts as not shown.
    const auto* widget = root->findChild<QWidget*>(name);
    return widget && widget->isVisibleTo(root);
}

// "title: value" of a card, or "-" when the card is hidden.
QString card(const QWidget* root, const char* name)
{
    // The cards use the same two label names, so the search for title and value starts at the card
    // and not at the page. The card itself has to exist, even when hidden.
    const auto* widget = root->findChild<QWidget*>(name);
    if (!widget->isVisibleTo(root))
        return "-";
    return text(widget, "billingCardTitle") + ": " + text(widget, "billingCardValue");
}

QStringList cards(const QWidget* root)
{
    return {card(root, "billingStartCard"), card(root, "billingLatestCard"), card(root, "billingBufferCard")};
}

QStringList pickerEntries(const BillingPage& page)
{
    auto* picker = page.findChild<QComboBox*>("billingPeriodPicker");
    QStringList entries;
    for (int i = 0; i < picker->count(); ++i)
        entries << picker->itemText(i);
    return entries;
}

QStringList row(const QTableWidget* table, int r)
{
    QStringList cells;
    // Needs an item in every column, also where the cell shows only a dash.
    for (int c = 0; c < table->columnCount(); ++c)
        cells << table->item(r, c)->text();
    return cells;
}

QColor color(const QTableWidget* table, int r, int c)
{
    return table->item(r, c)->foreground().color();
}

void saveScreenshot(QWidget* widget, const QString& name)
{
    QTest::qWait(50); // charts lay themselves out from the event loop
    const QString folder = QCoreApplication::applicationDirPath() + "/screenshots";
    QDir().mkpath(folder);
    // A failing QVERIFY leaves only this helper: the test is marked as failed, but the caller runs
    // on.
    QVERIFY(widget->grab().save(folder + "/" + name));
}

} // namespace

class BillingPageTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row.
    // chartsFollowTheSharedPresentation() expects lines at its start, while it and screenshots()
    // switch to bars, so that setting must not carry over between tests.
    void init() { TestSupport::useFreshHome(); }

    void showsTheNewestPeriodFirst()
    {
        Stores stores(fixtureReadings, fixtureStarts);
        BillingPage page(*stores.meter, *stores.billing);

        // Under TZ=America/New_York a Brussels midnight must not slip to the day before.
        QCOMPARE(pickerEntries(page), (QStringList{"Ab 1. März 2025", "Ab 1. März 2024", "Ab 1. März 2023"}));
        QCOMPARE(text(&page, "billingHeading"), "1. März 2025 – laufend");
        // The latest reading is 1020 on 1 April, so the buffer is 1050 − 1020 = 30.
        QCOMPARE(cards(&page),
                 (QStringList{"Offizieller Startstand: 1.050 kWh", "Stand am 1. Apr. 2025: 1.020 kWh",
                              "Puffer zur Startlinie: 30 kWh"}));
        // No reading in this period starts a new meter, and the daily value of 1 March 2025 equals
        // the official 1050, so neither warning applies.
        QVERIFY(!shown(&page, "billingMeterChange"));
        QVERIFY(!shown(&page, "billingStartDayNote"));
        QVERIFY(!shown(&page, "billingPlaceholder"));
        QVERIFY(!shown(&page, "billingLoadError"));
        QVERIFY(shown(&page, "billingHistoryPanel"));
        // Offered because the newest start carries confirmedNote().
        QVERIFY(shown(&page, "billingRemoveLatest"));
        QVERIFY(page.findChild<QPushButton*>("billingConfirmToday")->isEnabled());
    }

    void olderPeriodsArePickedFromTableAndPicker()
    {
        Stores stores(fixtureReadings, fixtureStarts);
        BillingPage page(*stores.meter, *stores.billing);
        auto* table = page.findChild<QTableWidget*>("billingHistory");

        // visualItemRect() gives viewport coordinates, so the click goes to the viewport and not
        // to the table itself. Row 1 is the second newest period.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->visualItemRect(table->item(1, 3)).center());
        QCOMPARE(page.selected(), std::optional<QString>("2024-03-01"));
        QCOMPARE(text(&page, "billingHeading"), "1. März 2024 – 1. März 2025");
        // Measured from the official 1000, not from the daily 1003: 1000 − 1050 = −50, where the
        // daily value would give −47.
        QCOMPARE(cards(&page),
                 (QStringList{"Offizieller Startstand: 1.000 kWh", "Stand am 1. März 2025: 1.050 kWh",
                              "Puffer zur Startlinie: -50 kWh"}));
        QVERIFY(shown(&page, "billingStartDayNote"));
        QCOMPARE(text(&page, "billingStartDayNote"), "Der tägliche Stand am Startdatum (1.003 kWh) weicht "
                                                     "vom offiziellen Referenzstand (1.000 kWh) ab. "
                                                     "Die offizielle Startlinie bleibt unverändert.");
        QCOMPARE(page.findChild<QComboBox*>("billingPeriodPicker")->currentText(), "Ab 1. März 2024");

        // The picker, on the interrupted period: it ends before the meter change.
        auto* picker = page.findChild<QComboBox*>("billingPeriodPicker");
        // setCurrentIndex() does not emit activated(), which Qt reserves for a choice by the user,
        // so the signal is emitted by hand.
        picker->setCurrentIndex(2);
        emit picker->activated(2);
        QCOMPARE(text(&page, "billingHeading"), "1. März 2023 – 1. März 2024");
        QVERIFY(shown(&page, "billingMeterChange"));
        // The last reading before the change of 1 September counts: 1200 − 1100 = 100. The new
        // meter's 5 must not enter, as it would give 1195.
        QCOMPARE(cards(&page),
                 (QStringList{"Offizieller Startstand: 1.200 kWh", "Stand am 1. Juni 2023: 1.100 kWh",
                              "Puffer zur Startlinie: 100 kWh"}));
        // Table and picker stay in step both ways: a pick in the picker also selects the row.
        QCOMPARE(table->selectedItems().value(0)->row(), 2);

        // A pick that names no start shows the newest period.
        page.select(QStringLiteral("1999-01-01"));
        QCOMPARE(text(&page, "billingHeading"), "1. März 2025 – laufend");
    }

    void historyRowsAreSignedAndColoured()
    {
        Stores stores(fixtureReadings, fixtureStarts);
        BillingPage page(*stores.meter, *stores.billing);
        const auto* table = page.findChild<QTableWidget*>("billingHistory");
        const QColor green = EnergyPalette::generation(), red = EnergyPalette::consumption();

        QCOMPARE(table->rowCount(), 3);
        // Columns 5 and 6 hold the same amount with opposite signs, 1020 − 1050 = −30 and 1050 −
        // 1020 = 30, so they have to share one colour.
        QCOMPARE(row(table, 0), (QStringList{"1. März 2025", "laufend", "1.050", "1.020", "1. Apr. 2025",
                                             "-30", "30", "Laufend"}));
        QCOMPARE(color(table, 0, 5), green);
        QCOMPARE(color(table, 0, 6), green);
        QCOMPARE(row(table, 1), (QStringList{"1. März 2024", "1. März 2025", "1.000", "1.050", "1. März 2025",
                                             "50", "-50", "Abgeschlossen"}));
        QCOMPARE(color(table, 1, 5), red);
        QCOMPARE(color(table, 1, 6), red);
        // For an interrupted period the table shows dashes in both amount columns, although the
        // card gives the 100 kWh reached before the change.
        QCOMPARE(row(table, 2), (QStringList{"1. März 2023", "1. März 2024", "1.200", "1.100", "1. Juni 2023",
                                             "—", "—", "Zählerwechsel"}));
        QVERIFY(color(table, 2, 5) != green && color(table, 2, 5) != red);
        QCOMPARE(table->height(), 3 * 30 + 48);
    }

    // Every period shows: the page scrolls, the table does not.
    void heightFollowsThePeriods()
    {
        // 30 pixels for each row plus 48, with no upper limit in these cases: 11 × 30 + 48 = 378
        // and 40 × 30 + 48 = 1248.
        QCOMPARE(BillingHistoryTable::heightFor(1), 78);
        QCOMPARE(BillingHistoryTable::heightFor(11), 378);
        QCOMPARE(BillingHistoryTable::heightFor(12), 408);
        QCOMPARE(BillingHistoryTable::heightFor(40), 1248);
    }

    void signedColoursTreatZeroAsFavourable_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("positiveIsBuffer");
        QTest::addColumn<bool>("green");
        // positiveIsBuffer tells which sign is favourable: with true, zero and above are green,
        // with false, zero and below. Minus zero compares equal to zero and has to be green both
        // ways.
        QTest::newRow("zero difference") << 0.0 << false << true;
        QTest::newRow("negative zero buffer") << -0.0 << true << true;
        QTest::newRow("negative zero difference") << -0.0 << false << true;
        QTest::newRow("import") << 0.001 << false << false;
        QTest::newRow("export") << -3.0 << false << true;
        QTest::newRow("buffer below the line") << -0.001 << true << false;
    }

    void signedColoursTreatZeroAsFavourable()
    {
        QFETCH(double, value);
        QFETCH(bool, positiveIsBuffer);
        QFETCH(bool, green);
        QCOMPARE(BillingText::signedColor(value, positiveIsBuffer),
                 green ? EnergyPalette::generation() : EnergyPalette::consumption());
    }

    void newPeriodWithoutReadingsShowsZeroBuffer()
    {
        // A start whose latest value equals it: difference 0 and a negative-zero buffer, both "0" in green.
        Stores stores({}, {reading("2024-03-01", 1000)});
        BillingPage page(*stores.meter, *stores.billing);
        QCOMPARE(text(&page, "billingHeading"), "1. März 2024 – laufend");
        QCOMPARE(cards(&page),
                 (QStringList{"Offizieller Startstand: 1.000 kWh", "Stand am 1. März 2024: 1.000 kWh",
                              "Puffer zur Startlinie: 0 kWh"}));
        const auto* table = page.findChild<QTableWidget*>("billingHistory");
        QCOMPARE(table->item(0, 5)->text(), "0");
        QCOMPARE(table->item(0, 6)->text(), "0");
        QCOMPARE(color(table, 0, 6), EnergyPalette::generation());
        QVERIFY(!shown(&page, "billingRemoveLatest")); // not confirmed in the application
    }

    void missingOrUnreadableStores_data()
    {
        QTest::addColumn<Readings>("starts");
        QTest::addColumn<bool>("brokenMeter");
        QTest::addColumn<bool>("brokenBilling");
        QTest::addColumn<QString>("loadError");
        QTest::addColumn<bool>("placeholder");
        QTest::addColumn<bool>("period");

        QTest::newRow("no start") << Readings() << false << false << QString() << true << false;
        // An unreadable file is not the same as having no periods: the error shows, and the
        // placeholder of the row above does not.
        QTest::newRow("billing file unreadable")
            << Readings() << false << true << "Abrechnungszeiträume konnten nicht geladen werden." << false
            << false;
        // The periods come from the billing file, so the page still shows them when only the meter
        // file fails.
        QTest::newRow("meter file unreadable")
            << fixtureStarts << true << false << "Zählerstände" << false << true;
    }

    void missingOrUnreadableStores()
    {
        QFETCH(Readings, starts);
        QFETCH(bool, brokenMeter);
        QFETCH(bool, brokenBilling);
        QFETCH(QString, loadError);
        QFETCH(bool, placeholder);
        QFETCH(bool, period);

        Stores stores(fixtureReadings, starts, brokenMeter, brokenBilling);
        BillingPage page(*stores.meter, *stores.billing);
        QCOMPARE(shown(&page, "billingLoadError"), !loadError.isEmpty());
        if (!loadError.isEmpty()) {
            // The page has to repeat the store's message word for word; the column holds just a
            // piece of it, enough to tell which data could not be read.
            const QString expected =
                brokenBilling ? *stores.billing->loadError() : *stores.meter->loadError();
            QCOMPARE(text(&page, "billingLoadError"), expected);
            QVERIFY2(expected.contains(loadError), qPrintable(expected));
        }
        // One unreadable store of the two is enough to block a new confirmation. Taking a start
        // back, checked below, depends on the billing file alone.
        QCOMPARE(page.findChild<QPushButton*>("billingConfirmToday")->isEnabled(), loadError.isEmpty());
        QCOMPARE(shown(&page, "billingPlaceholder"), placeholder);
        QCOMPARE(shown(&page, "billingPeriod"), period);
        QCOMPARE(shown(&page, "billingHistoryPanel"), !starts.isEmpty());
        QCOMPARE(shown(&page, "billingRemoveLatest"), !starts.isEmpty() && !brokenBilling);
        if (starts.isEmpty())
            QVERIFY(pickerEntries(page).isEmpty());
    }

    void warningsOfTheShownPeriod_data()
    {
        QTest::addColumn<Readings>("readings");
        QTest::addColumn<bool>("meterChange");
        QTest::addColumn<QString>("note");

        // The shown period runs from 2024-03-01 to 2025-03-01. A meter change counts after the
        // start day and up to the end day, which is included; a new meter on the start day is the
        // one the period begins with.
        QTest::newRow("meter change on the end day")
            << Readings{reading("2025-03-01", 3, true)} << true << QString();
        QTest::newRow("meter change the day after the end")
            << Readings{reading("2025-03-02", 3, true)} << false << QString();
        QTest::newRow("meter change on the start day")
            << Readings{reading("2024-03-01", 1000, true)} << false << QString();
        QTest::newRow("daily value equals the official one")
            << Readings{reading("2024-03-01", 1000)} << false << QString();
        // There is no tolerance: a difference of 0.001 kWh brings up the note, and the text keeps
        // three decimals so that the two values differ visibly.
        QTest::newRow("daily value a little off") << Readings{reading("2024-03-01", 1000.001)} << false
                                                  << "(1.000,001 kWh) weicht vom offiziellen "
                                                     "Referenzstand (1.000 kWh) ab";
    }

    void warningsOfTheShownPeriod()
    {
        QFETCH(Readings, readings);
        QFETCH(bool, meterChange);
        QFETCH(QString, note);

        Stores stores(readings, {reading("2024-03-01", 1000), reading("2025-03-01", 1100)});
        BillingPage page(*stores.meter, *stores.billing);
        // Without this pick the page would show the newest period, the one from 2025-03-01, and
        // the limits above would not apply.
        page.select(QStringLiteral("2024-03-01"));
        QCOMPARE(shown(&page, "billingMeterChange"), meterChange);
        QCOMPARE(shown(&page, "billingStartDayNote"), !note.isEmpty());
        if (!note.isEmpty())
            QVERIFY2(text(&page, "billingStartDayNote").contains(note),
                     qPrintable(text(&page, "billingStartDayNote")));
    }

    void takingBackReopensTheNewestPeriod()
    {
        Stores stores(fixtureReadings, fixtureStarts);
        BillingPage page(*stores.meter, *stores.billing);
        // An older period is shown, yet the button takes back the newest start.
        page.select(QStringLiteral("2023-03-01"));

        // This click only opens the box; nothing is removed until billingRemoveConfirm is clicked.
        page.findChild<QPushButton*>("billingRemoveLatest")->click();
        QVERIFY(shown(&page, "billingRemoveBox"));
        page.findChild<QPushButton*>("billingRemoveCancel")->click();
        QVERIFY(!shown(&page, "billingRemoveBox"));

        // The file cannot be replaced: the box stays open with the reason.
        const QByteArray before = AtomicFile::read(stores.billingPath);
        // A directory under the file's name makes the save fail. The bytes read above are put back
        // for the second attempt.
        QVERIFY(QFile::remove(stores.billingPath));
        QVERIFY(QDir().mkdir(stores.billingPath));
        page.findChild<QPushButton*>("billingRemoveLatest")->click();
        page.findChild<QPushButton*>("billingRemoveConfirm")->click();
        QTRY_VERIFY(page.error().has_value());
        QVERIFY(shown(&page, "billingError"));
        QCOMPARE(text(&page, "billingError"), *page.error());
        QVERIFY(shown(&page, "billingRemoveBox"));
        // After a failed save the store still has to hold all three starts, or page and disk would
        // disagree.
        QCOMPARE(stores.billing->starts(), fixtureStarts);

        // The next attempt starts without the old message and succeeds.
        QVERIFY(QDir().rmdir(stores.billingPath));
        AtomicFile::write(stores.billingPath, before, AtomicFile::Backup::None);
        page.findChild<QPushButton*>("billingRemoveConfirm")->click();
        // Checked without waiting, because the click itself has to clear the old message. The same
        // check after the box has closed covers the outcome of the attempt.
        QVERIFY(!page.error());
        QVERIFY(!shown(&page, "billingError"));
        QTRY_VERIFY(!shown(&page, "billingRemoveBox"));
        QVERIFY(!page.error());

        QCOMPARE(stores.billing->starts(), fixtureStarts.first(2));
        // A new repository reads the file, so this compares what is on disk and not the store's
        // list in memory.
        QCOMPARE(MeterRepository(stores.billingPath).load({}), fixtureStarts.first(2));
        QCOMPARE(page.selected(), std::optional<QString>("2024-03-01"));
        QCOMPARE(text(&page, "billingHeading"), "1. März 2024 – laufend");
        QCOMPARE(pickerEntries(page), (QStringList{"Ab 1. März 2024", "Ab 1. März 2023"}));
        // The newest start is now one with the note "Jahresablesung", not confirmed in the
        // application, so it is not offered for removal.
        QVERIFY(!shown(&page, "billingRemoveLatest"));
    }

    void confirmingTodayThroughTheSheetAndTakingItBack()
    {
        const QString today = Dates::key(QDateTime::currentDateTimeUtc());
        // first(2) leaves out the start of 2025, so the confirmation of today becomes the third
        // and newest start.
        Stores stores(fixtureReadings + Readings{reading(today, 1111)}, fixtureStarts.first(2));
        BillingPage page(*stores.meter, *stores.billing);
        page.select(QStringLiteral("2023-03-01"));

        page.findChild<QPushButton*>("billingConfirmToday")->click();
        QVERIFY(page.confirming());
        QWidget* sheet = page.findChild<QWidget*>("officialReadingSheet");
        QVERIFY(sheet && sheet->isVisibleTo(&page));
        // The sheet is worked through in a fixed order: three ticks, then the review, then the
        // confirmation.
        for (const char* box : {"officialCheckOfficial", "officialCheckValue", "officialCheckPeriod"})
            sheet->findChild<QCheckBox*>(box)->click();
        sheet->findChild<QPushButton*>("officialReview")->click();
        sheet->findChild<QPushButton*>("officialConfirm")->click();

        // The new official reading closes the sheet and brings its running period up.
        QTRY_VERIFY(!page.confirming());
        // findChild() also finds hidden widgets, so this waits until the sheet has left the page
        // and is not merely closed.
        QTRY_VERIFY(!page.findChild<QWidget*>("officialReadingSheet"));
        QCOMPARE(stores.billing->starts().size(), 3);
        QCOMPARE(page.selected(), std::optional(today));
        QCOMPARE(text(&page, "billingHeading"), BillingText::date(today) + " – laufend");
        QCOMPARE(MeterRepository(stores.billingPath).load({}).constLast().day, today);

        // A start confirmed through the sheet can be taken back at once, which returns both file
        // and heading to the two older periods.
        page.findChild<QPushButton*>("billingRemoveLatest")->click();
        page.findChild<QPushButton*>("billingRemoveConfirm")->click();
        QTRY_VERIFY(!page.removing());
        QCOMPARE(MeterRepository(stores.billingPath).load({}), fixtureStarts.first(2));
        QCOMPARE(text(&page, "billingHeading"), "1. März 2024 – laufend");
    }

    void counterRange_data()
    {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<bool>("bars");
        QTest::addColumn<double>("lower");
        QTest::addColumn<double>("upper");
        // The margin is a tenth of the span but at least 10: a span of 500 gives 50, while a span
        // of 50 would give 5 and gets 10. Bars stretch the range to zero and get no margin beyond
        // it, so −100 and −50 give −110 to 0.
        QTest::newRow("only the start") << QList<double>{1000} << false << 990.0 << 1010.0;
        QTest::newRow("lines take a tenth of the span")
            << QList<double>{1000, 1200, 1500} << false << 950.0 << 1550.0;
        QTest::newRow("bars stand on zero") << QList<double>{1000, 1200, 1500} << true << 0.0 << 1550.0;
        QTest::newRow("small span keeps 10 kWh") << QList<double>{1000, 1050} << false << 990.0 << 1060.0;
        QTest::newRow("bars below zero") << QList<double>{-100, -50} << true << -110.0 << 0.0;
    }

    void counterRange()
    {
        QFETCH(QList<double>, values);
        QFETCH(bool, bars);
        QFETCH(double, lower);
        QFETCH(double, upper);
        // The days become 2024-03-01, 2024-03-02 and so on, padded to two digits to form valid
        // keys; this works for up to 31 values.
        QList<BillingPoint> points;
        for (qsizetype i = 0; i < values.size(); ++i)
            points.append(
                BillingPoint{reading(QStringLiteral("2024-03-%1").arg(i + 1, 2, 10, QChar('0')), values[i]),
                             values.first()});
        QCOMPARE(BillingChart::counterDomain(values.first(), points, bars),
                 (BillingChart::Range{lower, upper}));
    }

    void chartsFollowTheSharedPresentation()
    {
        Stores stores(fixtureReadings, fixtureStarts);
        BillingPage page(*stores.meter, *stores.billing);
        const auto charts = page.findChildren<BillingChart*>();
        QCOMPARE(charts.size(), 2);
        for (const BillingChart* chart : charts)
            QVERIFY(!chart->drawsBars());
        // The running period has 1050 and 1020. A tenth of their span is only 3, so the minimum
        // margin of 10 goes on each side.
        QCOMPARE(charts[0]->range(), (BillingChart::Range{1010, 1060}));

        // The charts exist already, so the change has to reach them without a new page or a new
        // pick.
        ChartSettings::setPresentation(ChartSettings::bars);
        for (const BillingChart* chart : charts)
            QVERIFY(chart->drawsBars());
        QCOMPARE(charts[0]->range(), (BillingChart::Range{0, 1060}));
        QVERIFY(charts[0]->accessibleDescription().contains("1.020"));
    }

    void valueAxisTitlesAreDrawnWhole()
    {
        Stores stores(fixtureReadings, fixtureStarts);
        BillingPage page(*stores.meter, *stores.billing);
        // The titles are read as drawn, so this test needs a real size and a shown page; the QTRY
        // checks wait for the layout.
        page.resize(1100, 900);
        page.show();
        // As drawn, where Qt Charts would cut a title that does not fit short.
        auto* counter = page.findChild<BillingChart*>("billingCounterChart");
        auto* buffer = page.findChild<BillingChart*>("billingBufferChart");
        QTRY_VERIFY(drawnTexts(counter).contains("Zählerstand · kWh"));
        QTRY_VERIFY2(drawnTexts(buffer).contains("Startstand − aktueller Stand · kWh"),
                     qPrintable(drawnTexts(buffer).join(" | ")));
    }

    // Lines mark the first days of months, whatever days the readings fall
    // on, and their outer labels lie inside the chart.
    void linesMarkTheFirstDaysOfMonths_data()
    {
        QTest::addColumn<Readings>("readings");
        QTest::addColumn<int>("width");
        Readings monthly;
        for (int month = 3; month <= 10; ++month)
            monthly.append(reading(QDate(2026, month, 1).toString(Qt::ISODate), 46760.0 - month * 90));
        monthly.append(reading("2026-10-25", 46000));
        // Weekly steps from 1 March fall on the 8th, 15th, 22nd and 29th and then on 5 April, so
        // marks placed on the readings would miss the first days of months. The last step is 13
        // December.
        Readings weekly;
        for (QDate day(2026, 3, 1); day <= QDate(2026, 12, 18); day = day.addDays(7))
            weekly.append(reading(day.toString(Qt::ISODate), 46760.0 - day.dayOfYear()));
        QTest::newRow("monthly, 1000 px") << monthly << 1000;
        QTest::newRow("monthly, 624 px") << monthly << 624;
        QTest::newRow("weekly, 1000 px") << weekly << 1000;
        QTest::newRow("weekly, 624 px") << weekly << 624;
    }
    void linesMarkTheFirstDaysOfMonths()
    {
        QFETCH(Readings, readings);
        QFETCH(int, width);
        for (BillingChart::Kind kind : {BillingChart::Kind::counter, BillingChart::Kind::buffer}) {
            BillingChart chart(kind);
            // Without an end day the period is a running one, and its first reading doubles as the
            // official start.
            chart.setPeriod(readings.first().value,
                            BillingMath::points(readings.first(), std::nullopt, readings));
            chart.resize(width, chart.height());
            chart.show();
            QVERIFY(QTest::qWaitForWindowExposed(&chart));
            // The three lists are joined so that a failing comparison prints what they hold; the
            // text has to be empty once the layout has settled.
            QTRY_COMPARE((misplacedDateMarks(&chart) + cutTexts(&chart) + textsOutside(&chart)).join("; "),
                         QString());
            auto* x = qobject_cast<QCategoryAxis*>(chart.chart()->axes(Qt::Horizontal).first());
            // Without a minimum the loop below would also pass on an axis that has no labels at
            // all.
            QVERIFY(x->categoriesLabels().size() >= 3);
            for (const QString& label : x->categoriesLabels())
                QVERIFY2(namedDay(label, QDate(2026, 6, 1))->day() == 1, qPrintable(label));
        }
    }

    void invalidDayKeysAreNamed()
    {
        // The key has the right form, but February has no 30th; the text then repeats the key
        // rather than shifting to another day.
        QCOMPARE(BillingText::date("2024-02-30"), "Ungültiges Datum: 2024-02-30");
        QCOMPARE(BillingText::date("2024-03-01"), "1. März 2024");
    }

    void screenshots()
    {
        Stores stores(fixtureReadings, fixtureStarts);
        BillingPage page(*stores.meter, *stores.billing);
        page.resize(1100, 900);
        // The page scrolls, so its inner widget is sized to the whole content: the viewport's
        // width and the height its size hint asks for. The picture is then not limited to the part
        // in view.
        page.widget()->resize(page.viewport()->width(), page.widget()->sizeHint().height());
        saveScreenshot(page.widget(), "billing.png");
        page.select(QStringLiteral("2023-03-01"));
        ChartSettings::setPresentation(ChartSettings::bars);
        page.findChild<QPushButton*>("billingRemoveLatest")->click();
        // The other period and the opened box change the content, so the size hint is asked again
        // before the second picture.
        page.widget()->resize(page.viewport()->width(), page.widget()->sizeHint().height());
        saveScreenshot(page.widget(), "billing-interrupted-bars.png");
    }
};

// The class has Q_OBJECT inside a .cpp file, so the moc output is included after the class
// definition; without it the meta-object would be missing at link time.
ENLUMO_TEST(BillingPageTest)
#include "tst_BillingPage.moc"
