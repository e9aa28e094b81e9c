/*
 * Tests the dialog that turns today's meter reading into the start of a new billing period. Each
 * test writes a meter file and a billing file, opens both stores on them and builds the sheet over
 * the stores. The tests then drive the sheet through its child widgets, found by object name: tick
 * the three boxes, open the final question with the review button, confirm. Saving finishes later
 * in the event loop, so outcomes are awaited, and success is seen through the callback given to
 * the sheet.
 */
#include "core/Dates.h"
#include "meter/BillingStore.h"
#include "meter/MeterFile.h"
#include "meter/MeterStore.h"
#include "meter/views/OfficialReadingSheet.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <memory>

namespace {

// Days are counted back from the current day because the sheet deals with today's reading; fixed
// dates would stop matching. The editor's tests define the same function, and the unnamed
// namespaces keep the two apart at link time.
QString daysAgo(qint64 days)
{
    return Dates::key(Dates::day(QDateTime::currentDateTimeUtc()).addDays(-days));
}

MeterReading reading(const QString& day, double value, const QString& note = {})
{
    return MeterReading{day, value, note, false};
}

// The sheet takes both stores by reference, so a Stores object has to outlive it. The tests
// declare it before the sheet, which means it is destroyed after it.
struct Stores
{
    std::unique_ptr<MeterStore> meter;
    std::unique_ptr<BillingStore> billing;
};

// The files have to be written before the stores are constructed, as the stores are given no data
// other than what lies at their default paths. The directory is created first because the home is
// fresh. Both files use the same MeterFile format, the billing one holding the starts of the
// periods.
Stores storesWith(const QList<MeterReading>& readings, const QList<MeterReading>& starts)
{
    QDir().mkpath(Paths::dataDirectory());
    AtomicFile::write(MeterStore::defaultFilePath(), MeterFile{1, readings}.encoded());
    AtomicFile::write(BillingStore::defaultFilePath(), MeterFile{1, starts}.encoded());
    return Stores{std::make_unique<MeterStore>(), std::make_unique<BillingStore>()};
}

// The tests never show the sheet itself, so isVisible() would be false for every child. isHidden()
// tells whether the widget itself was hidden. A name that matches no widget gives false as well.
bool shown(const OfficialReadingSheet& sheet, const char* name)
{
    const auto* widget = sheet.findChild<QWidget*>(name);
    return widget && !widget->isHidden();
}

// The label has to exist, as the pointer is used directly. It may be hidden: its text is returned
// either way.
QString text(const OfficialReadingSheet& sheet, const char* name)
{
    return sheet.findChild<QLabel*>(name)->text();
}

// With all boxes ticked, a button that is still disabled must have another cause, such as a
// missing reading or a duplicate start.
void tickAll(OfficialReadingSheet& sheet)
{
    for (const char* name : {"officialCheckOfficial", "officialCheckValue", "officialCheckPeriod"})
        sheet.findChild<QCheckBox*>(name)->setChecked(true);
}

QPushButton* review(const OfficialReadingSheet& sheet)
{
    return sheet.findChild<QPushButton*>("officialReview");
}

} // namespace

class MeterOfficialReadingSheetTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { TestSupport::useFreshHome(); }

    void aMissingReadingBlocksTheConfirmation()
    {
        // The only reading is from yesterday, so there is none that today's start could use.
        Stores stores = storesWith({reading(daysAgo(1), 85900)}, {});
        OfficialReadingSheet sheet(*stores.meter, *stores.billing, {});
        tickAll(sheet);
        QVERIFY(shown(sheet, "officialMissing"));
        QVERIFY(!shown(sheet, "officialReading"));
        QVERIFY(!review(sheet)->isEnabled());
        // No start yet: no previous period and no warning.
        QVERIFY(!shown(sheet, "officialPreviousPeriod"));
        QVERIFY(!shown(sheet, "officialRecent"));
    }

    void recentStartsAreWarnedAndATodaysStartBlocksBothButtons_data()
    {
        QTest::addColumn<qint64>("startDaysAgo");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<bool>("duplicate");
        // The two rows of 299 and 300 days enclose the limit: the warning ends once 300 full days
        // have passed.
        QTest::newRow("299 days") << qint64(299)
                                  << "Achtung: Die letzte offizielle Ablesung liegt erst 299 Tage "
                                     "zurück. Prüfe, ob heute wirklich der neue Abrechnungstermin ist."
                                  << false;
        QTest::newRow("300 days") << qint64(300) << QString() << false;
        // A start of today counts as recent too, so the warning and the duplicate notice appear
        // together.
        QTest::newRow("today") << qint64(0)
                               << "Achtung: Die letzte offizielle Ablesung liegt erst 0 Tage zurück. "
                                  "Prüfe, ob heute wirklich der neue Abrechnungstermin ist."
                               << true;
    }

    void recentStartsAreWarnedAndATodaysStartBlocksBothButtons()
    {
        QFETCH(qint64, startDaysAgo);
        QFETCH(QString, warning);
        QFETCH(bool, duplicate);
        const QString start = daysAgo(startDaysAgo);
        QList<MeterReading> readings{reading(daysAgo(0), 85932.5)};
        // For a start of today, the reading already in the list serves as the start; prepending
        // would put two readings on one day. Otherwise the older one goes in front, which keeps
        // the list in date order and makes first() the start in both cases.
        if (startDaysAgo > 0)
            readings.prepend(reading(start, 80000));
        Stores stores = storesWith(readings, {readings.first()});
        OfficialReadingSheet sheet(*stores.meter, *stores.billing, {});
        QCOMPARE(text(sheet, "officialReading"), QString("Offizieller Startstand: 85.932,5 kWh"));
        QCOMPARE(text(sheet, "officialPreviousPeriod"),
                 "Bisheriger Zeitraum ab " + start +
                     ": wird heute abgeschlossen und bleibt im Archiv sichtbar.");
        // A hidden warning is compared as empty text, so one column covers both whether it shows
        // and what it says.
        QCOMPARE(shown(sheet, "officialRecent") ? text(sheet, "officialRecent") : QString(), warning);
        QCOMPARE(shown(sheet, "officialDuplicate"), duplicate);
        tickAll(sheet);
        QCOMPARE(review(sheet)->isEnabled(), !duplicate);
        // The confirm button is checked without opening the final question, since its enabled
        // state can be read while it is hidden.
        QCOMPARE(sheet.findChild<QPushButton*>("officialConfirm")->isEnabled(), !duplicate);
    }

    void confirmingStartsTheNewPeriodAndCloses()
    {
        Stores stores = storesWith({reading(daysAgo(400), 80000), reading(daysAgo(0), 85932.5)},
                                   {reading(daysAgo(400), 80000)});
        bool closed = false;
        // The callback writes to closed by reference, so the flag is declared before the sheet and
        // outlives it.
        OfficialReadingSheet sheet(*stores.meter, *stores.billing, [&] { closed = true; });
        tickAll(sheet);
        QVERIFY(!shown(sheet, "officialFinalQuestion"));
        review(sheet)->click();
        QVERIFY(shown(sheet, "officialFinalQuestion"));
        QCOMPARE(text(sheet, "officialFinalText"),
                 "Ab " + daysAgo(0) + " mit 85.932,5 kWh. Der vorige Zeitraum wird abgeschlossen.");
        // Going back has to leave the ticks alone, otherwise the second review click would find a
        // disabled button.
        sheet.findChild<QPushButton*>("officialBack")->click();
        QVERIFY(!shown(sheet, "officialFinalQuestion"));
        review(sheet)->click();
        sheet.findChild<QPushButton*>("officialConfirm")->click();
        // This has to follow the click directly. Once the event loop runs, as in the wait below,
        // the save can finish and the state while saving is gone.
        QVERIFY(!sheet.findChild<QWidget*>("officialCheckOfficial")->isEnabled()); // disabled while saving
        QTRY_VERIFY(closed);
        QCOMPARE(stores.billing->starts().size(), 2);
        QCOMPARE(stores.billing->starts().constLast().day, daysAgo(0));
        // The file is read back and decoded on its own, so the check does not rest on the list the
        // store keeps in memory.
        const auto onDisk = MeterFile::decode(AtomicFile::read(BillingStore::defaultFilePath())).readings;
        QCOMPARE(onDisk.constLast().value, 85932.5);
    }

    void aChangedReadingUnticksTheValueAndClosesTheFinalQuestion()
    {
        Stores stores = storesWith({reading(daysAgo(0), 85932.5)}, {});
        OfficialReadingSheet sheet(*stores.meter, *stores.billing, {});
        tickAll(sheet);
        review(sheet)->click();
        QVERIFY(shown(sheet, "officialFinalQuestion"));
        // The value changes from 85932.5 to 85933 while the final question is open. The user
        // confirmed the old number, so only that tick is withdrawn; the one for the official
        // reading stays.
        TestSupport::wait(stores.meter->save(reading(daysAgo(0), 85933), daysAgo(0)));
        QVERIFY(!shown(sheet, "officialFinalQuestion"));
        QVERIFY(!sheet.findChild<QCheckBox*>("officialCheckValue")->isChecked());
        QVERIFY(sheet.findChild<QCheckBox*>("officialCheckOfficial")->isChecked());
        QCOMPARE(text(sheet, "officialReading"), QString("Offizieller Startstand: 85.933 kWh"));
        // A note changes nothing the user checked.
        sheet.findChild<QCheckBox*>("officialCheckValue")->setChecked(true);
        // The same value is saved again with a note, so the sheet has to tell a changed value from
        // a mere change in the store.
        TestSupport::wait(stores.meter->save(reading(daysAgo(0), 85933, "Notiz"), daysAgo(0)));
        QVERIFY(sheet.findChild<QCheckBox*>("officialCheckValue")->isChecked());
    }

    void aSheetOpenedYesterdayIsRefusedAndWritesNothing()
    {
        Stores stores = storesWith({reading(daysAgo(1), 85900)}, {});
        const QByteArray before = AtomicFile::read(BillingStore::defaultFilePath());
        bool closed = false;
        // The last argument sets the day the sheet works with to yesterday. A reading exists for
        // that day, so the sheet can be confirmed and the refusal comes only when saving.
        OfficialReadingSheet sheet(
            *stores.meter, *stores.billing, [&] { closed = true; }, nullptr, daysAgo(1));
        tickAll(sheet);
        review(sheet)->click();
        sheet.findChild<QPushButton*>("officialConfirm")->click();
        QTRY_VERIFY(shown(sheet, "officialError"));
        QCOMPARE(text(sheet, "officialError"),
                 QString("Datum oder Zählerstand wurde inzwischen geändert. Bitte "
                         "Dialog schließen und erneut prüfen."));
        QVERIFY(!closed);
        QVERIFY(!shown(sheet, "officialFinalQuestion"));
        // The ticks survive the refusal; only the final question closes.
        QVERIFY(sheet.findChild<QCheckBox*>("officialCheckPeriod")->isChecked());
        QCOMPARE(AtomicFile::read(BillingStore::defaultFilePath()), before);
    }
};

ENLUMO_TEST(MeterOfficialReadingSheetTest)
#include "tst_MeterOfficialReadingSheet.moc"
