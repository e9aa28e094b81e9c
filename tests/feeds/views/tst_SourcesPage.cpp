/*
 * Builds source cards, the sources page and the connection editor as real widgets and reads them
 * back through child widgets found by object name, so those names are part of what is checked.
 * Cards take their content from a SourceState, while the page follows the store of a FeedFixture.
 * The editor writes into a temporary folder, so that its file and the backup beside it can be
 * compared byte by byte. A successful save also replaces the process-wide settings in
 * ConnectionPreferences, which is why init() puts the defaults back before each test.
 */
#include "feeds/ConnectionPreferences.h"
#include "feeds/views/ConnectionSettingsEditor.h"
#include "feeds/views/SourcesPage.h"
#include "platform/AtomicFile.h"
#include "support/FeedFixture.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "support/WidgetTexts.h"
#include "ui/EnergyPalette.h"
#include "ui/views/MetricCard.h"
#include "ui/views/Style.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

// A day given twice keeps its last value and raises no count, because the readings are keyed by
// date. Tests that need the line about left-out entries pass the number themselves.
Reading readingOf(std::initializer_list<std::pair<QDate, double>> days, int invalid = 0)
{
    Reading reading;
    for (const auto& [day, kWh] : days)
        reading.daily[day] = kWh;
    reading.invalidCount = invalid;
    return reading;
}

// Needs a card that has a status label: findChild gives null for an unknown name and the result is
// used unchecked.
QString statusOf(const SourceCard& card)
{
    return card.findChild<QLabel*>(QStringLiteral("sourceStatus"))->text();
}

// A file that cannot be opened yields a marker text, so a missing file differs from an empty one.
// Two missing files compare equal, however, so a test for "unchanged" must first make sure the
// file exists.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<fehlt>");
}

// The editor opened, as the user finds it after clicking its title.
struct Editor
{
    // The order of these three members matters: the directory is built from the folder's path and
    // the editor from the directory. They are destroyed in reverse, so the editor is gone before
    // its folder is deleted.
    QTemporaryDir folder;
    // Nothing here creates this subfolder; the first save starts without it.
    QString directory = folder.path() + QStringLiteral("/Enlumo");
    ConnectionSettingsEditor editor{nullptr, directory};

    Editor() { editor.findChild<QToolButton*>(QStringLiteral("connectionEditorToggle"))->click(); }
    // Takes the bare key, such as "house", and gives null for a key without a field.
    QLineEdit* field(const QString& key) const
    {
        return editor.findChild<QLineEdit*>(QStringLiteral("connectionField.") + key);
    }
    // Sends key events instead of calling setText(), because QLineEdit emits textEdited for typing
    // but not for a programmatic change. The Backspace is a step of its own so that an empty text
    // works too: keyClicks() with nothing to type would leave the old address selected but still
    // there.
    void retype(QLineEdit* line, const QString& text)
    {
        line->selectAll();
        QTest::keyClick(line, Qt::Key_Backspace);
        QTest::keyClicks(line, text);
    }
    // The save runs asynchronously. Reading the message before it has finished could return the
    // text of an earlier save.
    QString save()
    {
        TestSupport::wait(editor.save());
        return editor.message();
    }
    QString file() const { return directory + QStringLiteral("/connections.json"); }
    QString backup() const { return directory + QStringLiteral("/connections.backup.json"); }
};

} // namespace

class SourcesPageTest : public QObject
{
    Q_OBJECT

private slots:
    // Without this, addresses saved by one test would still be in force in the next.
    void init() { ConnectionPreferences::install(ConnectionSettings()); }

    // The source travels as an int, which a test table can hold without registering a type, and is
    // turned back into a Source in the test.
    void statusIsDecidedInOrder_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<bool>("hasReading");
        QTest::addColumn<bool>("cached");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QColor>("color");
        const QColor orange = Style::orange();
        // This row has the same flags as the house row below and would be an offline copy by them,
        // so it proves that retirement is decided first. The invalid colour means that no colour
        // is checked.
        QTest::newRow("retired, even with cached data")
            << int(Source::pulsar) << true << true << "AUSSER BETRIEB" << QColor();
        QTest::newRow("offline copy") << int(Source::house) << true << true << "OFFLINE-KOPIE" << orange;
        QTest::newRow("never loaded") << int(Source::studio) << false << false << "AUSSTEHEND" << orange;
        QTest::newRow("loaded") << int(Source::tesla) << true << false << "GELADEN"
                                << EnergyPalette::generation();
    }
    void statusIsDecidedInOrder()
    {
        QFETCH(int, source);
        QFETCH(bool, hasReading);
        QFETCH(bool, cached);
        QFETCH(QString, status);
        QFETCH(QColor, color);
        SourceState state{Source(Source::Value(source))};
        // An empty Reading is enough, since the rows differ in having one or not and never in its
        // content.
        if (hasReading)
            state.reading = Reading();
        state.cached = cached;
        QCOMPARE(SourceCard::statusText(state), status);
        if (color.isValid())
            QCOMPARE(SourceCard::statusColor(state, QPalette()), color);
    }

    void pendingCardShowsAddressAndMessageOnly()
    {
        // Only the source is given: no reading, no fetch time, no message. The text "Noch nicht
        // geladen" therefore comes from the state's defaults or the card, not from the test.
        const SourceCard card{SourceState(Source::house)};
        QCOMPARE(statusOf(card), QStringLiteral("AUSSTEHEND"));
        // The expected address is the one in force after init(), and the label may hold other
        // words around it.
        QVERIFY(card.findChild<QLabel*>(QStringLiteral("sourceAddress"))
                    ->text()
                    .contains(ConnectionPreferences::url(Source::house).toString()));
        QCOMPARE(card.findChild<QLabel*>(QStringLiteral("sourceMessage"))->text(),
                 QStringLiteral("Noch nicht geladen"));
        // A line without content has no label at all, which is why these checks look for a missing
        // child and not for an empty text.
        QVERIFY(!card.findChild<QLabel*>(QStringLiteral("sourceFetched")));
        QVERIFY(!card.findChild<QLabel*>(QStringLiteral("sourceDays")));
    }

    void offlineCopyKeepsItsReadingLines()
    {
        // Two days with values, three entries left out, no fetch time, and the last argument marks
        // the state as cached.
        SourceState state(
            Source::studio, readingOf({{QDate(2026, 3, 1), 2}, {QDate(2026, 3, 9), 3}}, 3), std::nullopt,
            QStringLiteral("Lokaler Datenstand; Abruf fehlgeschlagen: Zeitüberschreitung."), true);
        {
            // The block ends the first card before the state is changed. A second card is then
            // built from the new values.
            const SourceCard card(state);
            QCOMPARE(statusOf(card), QStringLiteral("OFFLINE-KOPIE"));
            QCOMPARE(card.findChild<QLabel*>(QStringLiteral("sourceMessage"))->text(), state.message);
            // The number counts days that have a value, not the length of the span: 1 to 9 March
            // covers nine days but holds two readings.
            QCOMPARE(card.findChild<QLabel*>(QStringLiteral("sourceDays"))->text(),
                     QStringLiteral("2 Tage mit Werten · 2026-03-01 bis 2026-03-09"));
            QCOMPARE(card.findChild<QLabel*>(QStringLiteral("sourceInvalid"))->text(),
                     QStringLiteral("3 ungültige oder doppelte Einträge ausgelassen."));
            // Without a known successful fetch there is no such line.
            QVERIFY(!card.findChild<QLabel*>(QStringLiteral("sourceFetched")));
        }
        // Shown in Brussels time: 00:30 UTC on the day summer time begins is 01:30 there.
        state.fetched = QDateTime(QDate(2026, 3, 29), QTime(0, 30), Qt::UTC);
        // The new reading has the default invalid count of 0, so the line about left-out entries
        // has to disappear.
        state.reading = readingOf({{QDate(2026, 3, 1), 2}});
        const SourceCard card(state);
        QCOMPARE(card.findChild<QLabel*>(QStringLiteral("sourceFetched"))->text(),
                 QStringLiteral("Zuletzt erfolgreich abgerufen: 29. März 2026, 01:30:00"));
        // A single day is written as a range with the same date at both ends, and the word stays
        // "Tage".
        QCOMPARE(card.findChild<QLabel*>(QStringLiteral("sourceDays"))->text(),
                 QStringLiteral("1 Tage mit Werten · 2026-03-01 bis 2026-03-01"));
        QVERIFY(!card.findChild<QLabel*>(QStringLiteral("sourceInvalid")));
    }

    // QString comparison treats null and empty as equal, so either result passes.
    void emptyDailyMapShowsNoRange() { QCOMPARE(SourceCard::dayRangeText(Reading()), QString()); }

    void retiredFeedShowsItsNote()
    {
        // Like the offline copy above, this state has a reading and is cached, yet the retired
        // status has to win. The reading stays in place, so the card must show the note although
        // there is data.
        SourceState state(Source::pulsar, readingOf({{QDate(2024, 5, 1), 7}}), std::nullopt,
                          QStringLiteral("Lokaler Datenstand"), true);
        const SourceCard card(state);
        QCOMPARE(statusOf(card), QStringLiteral("AUSSER BETRIEB"));
        QVERIFY(showsText(&card, *Source(Source::pulsar).retirementNote()));
        QVERIFY(showsText(&card,
                          QStringLiteral("Ladungen werden vollständig dem Datum des Eintrags zugeordnet")));
    }

    // The session value alone is set. The two others show a dash but keep their units, and 12.34
    // becomes "12,3": one decimal place with a decimal comma. The list is compared in child order,
    // so swapping two figures fails as well.
    void teslaCardShowsItsThreeFigures()
    {
        Reading reading;
        reading.session = 12.34;
        // Kept as text, and shown exactly as the source sent it, with its "T" and offset, unlike
        // the fetch time, which is converted and spelled out.
        reading.timestamp = QStringLiteral("2026-10-01T08:15:00+02:00");
        const SourceCard card(SourceState(Source::tesla, reading, std::nullopt, QStringLiteral("Geladen")));
        QStringList values;
        for (const MetricCard* metric : card.findChildren<MetricCard*>())
            values << metric->valueText();
        QCOMPARE(values,
                 QStringList({QStringLiteral("— kW"), QStringLiteral("12,3 kWh"), QStringLiteral("— kWh")}));
        QVERIFY(showsText(&card, QStringLiteral("Zeitstempel der Quelle: 2026-10-01T08:15:00+02:00")));
    }

    // Five cards are expected in a fixed order. The third belongs to the retired feed and keeps
    // its status before and after loading, while the other four turn from pending into offline
    // copies.
    void cardsFollowTheStore()
    {
        FeedFixture f;
        SourcesPage page(f.store, nullptr, f.dataDirectory());
        // Looks the cards up again on each call, so the check holds whether the page updates its
        // cards or replaces them.
        const auto statuses = [&page] {
            QStringList result;
            for (const SourceCard* card : page.findChildren<SourceCard*>())
                result << statusOf(*card);
            return result;
        };
        QCOMPARE(statuses(),
                 QStringList({"AUSSTEHEND", "AUSSTEHEND", "AUSSER BETRIEB", "AUSSTEHEND", "AUSSTEHEND"}));
        QLineEdit* field = page.findChild<QLineEdit*>(QStringLiteral("connectionField.house"));
        // Typed before the data arrives and never saved, so that a refresh which rebuilt or
        // refilled the editor would lose the letter.
        QTest::keyClicks(field, QStringLiteral("x"));
        f.loadStartData();
        QCOMPARE(statuses(), QStringList({"OFFLINE-KOPIE", "OFFLINE-KOPIE", "AUSSER BETRIEB", "OFFLINE-KOPIE",
                                          "OFFLINE-KOPIE"}));
        // The editor keeps what is being typed while the cards change.
        QVERIFY(page.editor()->value().urls.value(QStringLiteral("house")).endsWith(QLatin1Char('x')));
        QVERIFY(showsText(&page, QStringLiteral("Berechnung: Tageswerte der PV-Quellen")));
    }

    void editorShowsEveryKeyInOrder()
    {
        Editor e;
        QStringList keys;
        for (const QLineEdit* line : e.editor.findChildren<QLineEdit*>()) {
            // The editor has other line edits too, such as the Apple TV name. The prefix with its
            // dot is 16 characters long, so mid(16) turns "connectionField.house" into "house".
            if (line->objectName().startsWith(QLatin1String("connectionField.")))
                keys << line->objectName().mid(16);
        }
        // Eight addresses in alphabetical order, more than there are cards: homeConnect and
        // teslaHistory, for example, can be edited here as well.
        QCOMPARE(keys, QStringList({"cociter", "fusion", "homeConnect", "house", "pulsar", "studio", "tesla",
                                    "teslaHistory"}));
        QCOMPARE(e.field("house")->accessibleName(), QStringLiteral("PV Haus Datenadresse"));
        QCOMPARE(e.field("house")->text(), Source(Source::house).defaultURL().toString());
        // The retired source keeps its field for reading, with the address in force and the note,
        // but it cannot be edited.
        QVERIFY(!e.field("pulsar")->isEnabled());
        QCOMPARE(e.field("pulsar")->text(), ConnectionPreferences::url(Source::pulsar).toString());
        QVERIFY(showsText(&e.editor, *Source(Source::pulsar).retirementNote()));
    }

    void savingWritesInstallsAndKeepsThePreviousFile()
    {
        Editor e;
        // Saving without a change writes what was loaded; a first save leaves no copy.
        QCOMPARE(e.save(),
                 QStringLiteral("Gespeichert. Neue Adressen werden beim nächsten Abruf verwendet."));
        // Kept for comparison with the backup after the second save.
        const QByteArray first = contents(e.file());
        // The fields show default addresses, yet the saved file equals empty settings: an
        // untouched default is not stored as an address of the user.
        QCOMPARE(ConnectionSettings::fromJson(first), ConnectionSettings());
        QVERIFY(!QFileInfo::exists(e.backup()));

        // The default typed back in still counts as the user's address.
        e.retype(e.field("house"), Source(Source::house).defaultURL().toString());
        // Just the two fields typed in may turn up in the saved file; the other sources go on
        // using their defaults.
        e.retype(e.field("studio"), QStringLiteral("https://feeds.example/atelier.json"));
        QCOMPARE(e.save(),
                 QStringLiteral("Gespeichert. Neue Adressen werden beim nächsten Abruf verwendet."));
        const ConnectionSettings saved = ConnectionSettings::fromJson(contents(e.file()));
        QCOMPARE(saved.urls.keys(), QStringList({"house", "studio"}));
        // The backup holds the exact bytes that the second save replaced, not a newly encoded
        // version of them.
        QCOMPARE(contents(e.backup()), first);
        // The saved addresses are in force at once, without another load.
        QCOMPARE(ConnectionPreferences::current(), saved);
    }

    // The column holds the full object name, because the Apple TV name has no key under the
    // address prefix. The address messages name the key, so a refusal for the wrong source would
    // show.
    void refusedSettingsWriteNothing_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("emptied address")
            << "connectionField.house"
            << ""
            << "Datenquelle house: gültige HTTPS-Adresse ohne Zugangsdaten erforderlich.";
        QTest::newRow("plain HTTP")
            << "connectionField.fusion"
            << "http://feeds.example/f.json"
            << "Datenquelle fusion: gültige HTTPS-Adresse ohne Zugangsdaten erforderlich.";
        QTest::newRow("name of 101 characters")
            << "appleTVName" << QString(101, QLatin1Char('a')) << "Apple-TV-Angaben sind zu lang.";
    }
    void refusedSettingsWriteNothing()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        Editor e;
        QCOMPARE(e.save(),
                 QStringLiteral("Gespeichert. Neue Adressen werden beim nächsten Abruf verwendet."));
        // The first save creates the file and the second one the backup. Without both, the
        // comparisons below would set one missing file against another and prove nothing.
        e.save();
        const QByteArray file = contents(e.file());
        const QByteArray backup = contents(e.backup());

        e.retype(e.editor.findChild<QLineEdit*>(field), typed);
        QCOMPARE(e.save(), message);
        QCOMPARE(contents(e.file()), file);
        QCOMPARE(contents(e.backup()), backup);
        // Both saves before were made without changes, so the settings in force must still be the
        // defaults; a refused value may not be installed either.
        QCOMPARE(ConnectionPreferences::current(), ConnectionSettings());
    }

    // A plain file stands where the editor needs a folder, so the directory below it cannot be
    // created and the write has to fail.
    void failedWriteInstallsNothing()
    {
        QTemporaryDir folder;
        QFile blocker(folder.filePath(QStringLiteral("blocked")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        ConnectionSettingsEditor editor(nullptr, folder.filePath(QStringLiteral("blocked/Enlumo")));
        // Gives the editor a change, so that settings installed in spite of the failure would
        // differ from the defaults.
        QTest::keyClicks(editor.findChild<QLineEdit*>(QStringLiteral("appleTVName")), QStringLiteral(" 2"));
        TestSupport::wait(editor.save());
        // The reason comes from the system and varies, so the test asks for some message that does
        // not report success.
        QVERIFY(!editor.message().isEmpty());
        QVERIFY(!editor.message().startsWith(QStringLiteral("Gespeichert")));
        QCOMPARE(ConnectionPreferences::current(), ConnectionSettings());
        // A failed save must also leave the waiting state; otherwise the button would stay
        // disabled and nobody could try again.
        QVERIFY(!editor.saving());
        QVERIFY(editor.findChild<QPushButton*>(QStringLiteral("saveConnections"))->isEnabled());
    }
};

ENLUMO_TEST(SourcesPageTest)
#include "tst_SourcesPage.moc"
