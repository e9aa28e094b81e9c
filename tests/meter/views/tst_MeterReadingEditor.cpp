/*
 * Tests the panel for entering and editing a meter reading. Each test builds a store over a file
 * written beforehand and opens an editor on it, either with std::nullopt for a new reading or with
 * a stored one to edit. Day, value, note and the meter change are set through the child widgets,
 * after which the status line, the save button or the stored result is checked. Saving goes
 * through the store and ends later in the event loop, where the callback reports success or the
 * error label a refusal.
 */
#include "core/Dates.h"
#include "meter/MeterFile.h"
#include "meter/MeterStore.h"
#include "meter/views/MeterReadingEditor.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

namespace {

QString daysAgo(qint64 days)
{
    return Dates::key(Dates::day(QDateTime::currentDateTimeUtc()).addDays(-days));
}

// A store over a meter file holding these readings.
std::unique_ptr<MeterStore> storeWith(const QList<MeterReading>& readings)
{
    QDir().mkpath(Paths::dataDirectory());
    AtomicFile::write(MeterStore::defaultFilePath(), MeterFile{1, readings}.encoded());
    return std::make_unique<MeterStore>();
}

// The tests rely on the order and the gaps: index 1 is the reading they edit, and there are free
// days between the entries. Its four decimals are one more than the editor displays, which the
// tests on rounding need.
QList<MeterReading> fixture()
{
    return {MeterReading{daysAgo(10), 85900, "alt", false}, MeterReading{daysAgo(5), 85932.1234, "", false},
            MeterReading{daysAgo(2), 85940, "", false}};
}

} // namespace

// The editors are never shown. Their state is read from the child widgets and from accessors such
// as duplicate() and statusText().
class MeterReadingEditorTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { TestSupport::useFreshHome(); }

    void duplicateDayIsWarnedAndCannotBeSaved()
    {
        auto store = storeWith(fixture());
        // A new reading on a day that already has one.
        MeterReadingEditor fresh(*store, std::nullopt, {});
        // daysAgo returns a valid key, so the parsed optional can be dereferenced without a check.
        fresh.findChild<QDateEdit*>("meterEditorDay")->setDate(*Dates::parse(daysAgo(5)));
        fresh.findChild<QLineEdit*>("meterEditorValue")->setText("85935");
        QVERIFY(fresh.duplicate());
        QVERIFY(fresh.statusText().startsWith("Für dieses Datum existiert bereits ein Eintrag."));
        QVERIFY(!fresh.findChild<QPushButton*>("meterEditorSave")->isEnabled());

        // An edit keeps its own day without warning, and warns when moved onto another.
        MeterReadingEditor edit(*store, store->readings()[1], {});
        QVERIFY(!edit.duplicate());
        QVERIFY(edit.findChild<QPushButton*>("meterEditorSave")->isEnabled());
        edit.findChild<QDateEdit*>("meterEditorDay")->setDate(*Dates::parse(daysAgo(2)));
        QVERIFY(edit.duplicate());
        QVERIFY(!edit.findChild<QPushButton*>("meterEditorSave")->isEnabled());
    }

    void statusLineShowsTheChangeAgainstThePreviousReading_data()
    {
        QTest::addColumn<qint64>("daysBack");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("newMeter");
        QTest::addColumn<QString>("status");
        // 85950.5 - 85940 = 10.5, measured against the latest earlier reading, two days ago.
        QTest::newRow("import") << qint64(1) << "85.950,5" << false
                                << QString("Änderung seit %1: 10,5 kWh · Netto-Netzbezug").arg(daysAgo(2));
        QTest::newRow("zero is import")
            << qint64(1) << "85940" << false
            << QString("Änderung seit %1: 0 kWh · Netto-Netzbezug").arg(daysAgo(2));
        // Three days back lies between two readings, and the earlier one counts: 85930 -
        // 85932.1234 = -2.1234, shown with three decimals.
        QTest::newRow("export")
            << qint64(3) << "85930" << false
            << QString("Änderung seit %1: -2,123 kWh · Netto-Einspeisung").arg(daysAgo(5));
        // In German notation the point groups thousands, and a group of one digit does not fit.
        // The text is refused rather than read as 859325.
        QTest::newRow("point is no decimal mark") << qint64(1) << "85932.5" << false << QString();
        // 12 is far below the old counter, but with the box ticked no difference is formed, so it
        // does not show as a huge export.
        QTest::newRow("meter change") << qint64(1) << "12" << true
                                      << "Beim Zählerwechsel wird keine Differenz zum alten Zähler gebildet.";
        // Nothing lies before this day, so there is no difference to show. The value is valid all
        // the same and can be saved.
        QTest::newRow("first of all") << qint64(20) << "85000" << false << QString();
    }

    void statusLineShowsTheChangeAgainstThePreviousReading()
    {
        QFETCH(qint64, daysBack);
        QFETCH(QString, value);
        QFETCH(bool, newMeter);
        QFETCH(QString, status);
        auto store = storeWith(fixture());
        MeterReadingEditor editor(*store, std::nullopt, {});
        editor.findChild<QDateEdit*>("meterEditorDay")->setDate(*Dates::parse(daysAgo(daysBack)));
        editor.findChild<QLineEdit*>("meterEditorValue")->setText(value);
        editor.findChild<QCheckBox*>("meterEditorNewMeter")->setChecked(newMeter);
        QCOMPARE(editor.statusText(), status);
        // An empty status does not mean that saving is blocked: the first reading of all has one
        // too. Only this one text fails to parse, so another unreadable value in the data has to
        // be added here.
        const bool parses = value != "85932.5";
        QCOMPARE(editor.findChild<QPushButton*>("meterEditorSave")->isEnabled(), parses);
    }

    void editingOnlyTheNoteKeepsEveryStoredDigit()
    {
        auto store = storeWith(fixture());
        bool closed = false;
        MeterReadingEditor editor(*store, store->readings()[1], [&] { closed = true; });
        // The field shows 85932.1234 rounded to three decimals. If saving read the field back
        // although nobody touched it, the last digit would be lost.
        QCOMPARE(editor.findChild<QLineEdit*>("meterEditorValue")->text(), QString("85932,123"));
        editor.findChild<QLineEdit*>("meterEditorNote")->setText("nur Notiz");
        editor.findChild<QPushButton*>("meterEditorSave")->click();
        QTRY_VERIFY(closed);
        QCOMPARE(store->readings()[1].value, 85932.1234);
        QCOMPARE(store->readings()[1].note, QString("nur Notiz"));
        const QList<MeterReading> onDisk =
            MeterFile::decode(AtomicFile::read(MeterStore::defaultFilePath())).readings;
        QCOMPARE(onDisk[1].value, 85932.1234);

        // A typed value is what is stored.
        MeterReadingEditor retyped(*store, store->readings()[1], [] {});
        // Once the text is edited it replaces the stored number. No flag is needed here, as the
        // retry waits for the value in the store itself.
        retyped.findChild<QLineEdit*>("meterEditorValue")->setText("85932,5");
        retyped.findChild<QPushButton*>("meterEditorSave")->click();
        QTRY_COMPARE(store->readings()[1].value, 85932.5);
    }

    void aRefusedSaveKeepsThePanelOpenWithTheStoresMessage()
    {
        QDir().mkpath(Paths::dataDirectory());
        // The content is not valid JSON, so the store starts with a load error. It then has to
        // refuse saving, since writing would replace a file it could not read.
        AtomicFile::write(MeterStore::defaultFilePath(), "{ kaputt");
        const QByteArray before = AtomicFile::read(MeterStore::defaultFilePath());
        MeterStore store;
        QVERIFY(store.loadError());
        bool closed = false;
        MeterReadingEditor editor(store, std::nullopt, [&] { closed = true; });
        editor.findChild<QLineEdit*>("meterEditorValue")->setText("85.932,5");
        editor.findChild<QPushButton*>("meterEditorSave")->click();
        auto* error = editor.findChild<QLabel*>("meterEditorError");
        // The label starts out hidden and appears only when the refusal comes back from the store,
        // hence the wait.
        QTRY_VERIFY(!error->isHidden());
        QCOMPARE(error->text(), *store.loadError());
        QVERIFY(!closed);
        // The input stays exactly as typed, with its grouping point, so the user loses nothing.
        QCOMPARE(editor.findChild<QLineEdit*>("meterEditorValue")->text(), QString("85.932,5"));
        QCOMPARE(AtomicFile::read(MeterStore::defaultFilePath()), before);
    }

    void theDatePickerEndsToday()
    {
        auto store = storeWith({});
        MeterReadingEditor editor(*store, std::nullopt, {});
        auto* day = editor.findChild<QDateEdit*>("meterEditorDay");
        QCOMPARE(Dates::key(day->maximumDate()), daysAgo(0));
        // A date past the maximum does not get through even when set from code; the editor stays
        // on today.
        day->setDate(day->maximumDate().addDays(1));
        QCOMPARE(Dates::key(editor.day()), daysAgo(0));
    }
};

ENLUMO_TEST(MeterReadingEditorTest)
#include "tst_MeterReadingEditor.moc"
