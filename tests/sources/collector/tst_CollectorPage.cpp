/*
 * Checks what a collector sends on its way into the history database: single records first, then
 * pages of records, then the import of a page. Records and pages are parsed from JSON and judged
 * by validate, which throws an error whose message names the kind of refusal. The import accepts a
 * page only if it is valid and continues from the stored cursor, and then stores the records by
 * day and moves the cursor. The helpers build valid values, and most refusal cases change one
 * thing in them.
 */
#include "core/DataError.h"
#include "core/HistoryDatabase.h"
#include "core/MeterError.h"
#include "sources/collector/CollectorPage.h"
#include "sources/collector/CollectorPageImport.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QJsonDocument>
#include <QProcess>
#include <QTest>
#include <cmath>
#include <limits>

// QFETCH and addColumn carry these types through Qt's meta type system. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(CollectorRecord)
Q_DECLARE_METATYPE(CollectorPage)

namespace {

// The time is fixed and handed to validate and fresh, so limits can be tested to the exact second.
const QDateTime now = QDateTime::fromMSecsSinceEpoch(1780315200000, Qt::UTC); // 2026-06-01T12:00:00Z
// The letters are in upper case on purpose: the same id in lower case counts as a different
// server.
const QString server = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
// Tests tell refusals apart by these texts alone, so a changed message fails them even if the rule
// still holds.
const QString invalidValue = QStringLiteral("Ungültiger Messwert vom Pi.");
const QString mismatch = QStringLiteral("Shelly-Zuordnung vom Pi stimmt nicht.");
const QString invalidState = QStringLiteral("Ungültiger Synchronisierungsstand vom Pi.");
const QString notContinuous = QStringLiteral("Pi-Verlauf ist nicht fortlaufend.");

// A valid record, 30 seconds old, with power but no counter readings.
CollectorRecord plug(qint64 sequence = 1, QDateTime received = now.addSecs(-30))
{
    CollectorRecord record;
    record.sequence = sequence;
    record.source = QStringLiteral("Tapo");
    record.device = QStringLiteral("plug-7");
    record.name = QStringLiteral("Waschmaschine");
    record.received = received;
    record.watts = 12.5;
    return record;
}

ShellySample sample(const QDateTime& received)
{
    ShellySample value;
    value.device = QStringLiteral("shellypro3em-1");
    value.channel = QStringLiteral("em:0");
    value.received = received;
    value.watts = -850;
    value.forwardKWh = 1200.5;
    value.phases = {{QStringLiteral("A"), -300.0, 231.0, 1.4}};
    value.errors = {QStringLiteral("clock_skew")};
    return value;
}

// A Shelly record and its sample must agree in receive time and measuring point. Both are set from
// the same values here, so a test can break the match by changing one side.
CollectorRecord shellyRecord(qint64 sequence = 1, QDateTime received = now.addSecs(-30))
{
    CollectorRecord record = plug(sequence, received);
    record.source = QStringLiteral("Shelly");
    record.shelly = sample(received);
    record.device = record.shelly->measurementID();
    return record;
}

// Returns the message of the error thrown, or empty text if the call went through. Exceptions that
// are not an AppError are not caught and fail the test.
template <typename F> QString failure(F call)
{
    try {
        call();
    } catch (const AppError& error) {
        return error.message();
    }
    return {};
}

// Builds a page that is consistent in itself: next is the last sequence, or the cursor asked for
// when there are no records.
CollectorPage page(qint64 after, QList<qint64> sequences, bool hasMore = false)
{
    CollectorPage result{server, {}, after, hasMore};
    for (const qint64 sequence : sequences)
        result.records.append(plug(sequence));
    if (!sequences.isEmpty())
        result.next = sequences.back();
    return result;
}

} // namespace

class CollectorRecordTest : public QObject
{
    Q_OBJECT

private slots:
    void validation_data()
    {
        QTest::addColumn<CollectorRecord>("record");
        QTest::addColumn<QString>("message");
        // The record is taken by value, so each row changes its own copy and breaks just the rule
        // it is named after.
        const auto with = [](auto change, CollectorRecord record = plug()) {
            change(record);
            return record;
        };
        QTest::newRow("valid") << plug() << "";
        QTest::newRow("no values at all") << with([](auto& r) { r.watts.reset(); }) << "";
        // Power may be negative, while the counters further down may not.
        QTest::newRow("negative power") << with([](auto& r) { r.watts = -1500; }) << "";
        QTest::newRow("unknown source") << with([](auto& r) { r.source = "Zigbee"; }) << invalidValue;
        QTest::newRow("source in lower case") << with([](auto& r) { r.source = "matter"; }) << invalidValue;
        QTest::newRow("device of 256") << with([](auto& r) { r.device = QString(256, 'd'); }) << "";
        QTest::newRow("device of 257") << with([](auto& r) { r.device = QString(257, 'd'); }) << invalidValue;
        // This character takes four bytes in UTF-8 and two units in a QString, so 256 of them have
        // a size() of 512. They pass, which means that the limit counts characters and not size().
        QTest::newRow("256 characters of four bytes")
            << with([](auto& r) { r.device = QString::fromUtf8("\xF0\x9F\x94\x8C").repeated(256); }) << "";
        // The letter and its combining accent form one character. With 257 of them the text is too
        // long whether characters or code points are counted.
        QTest::newRow("257 characters of two code points")
            << with([](auto& r) { r.device = QStringLiteral("e\u0301").repeated(257); }) << invalidValue;
        QTest::newRow("empty device") << with([](auto& r) { r.device.clear(); }) << invalidValue;
        QTest::newRow("name of 512") << with([](auto& r) { r.name = QString(512, 'n'); }) << "";
        QTest::newRow("name of 513") << with([](auto& r) { r.name = QString(513, 'n'); }) << invalidValue;
        QTest::newRow("empty name") << with([](auto& r) { r.name.clear(); }) << invalidValue;
        QTest::newRow("sequence 0") << with([](auto& r) { r.sequence = 0; }) << invalidValue;
        // The lower bound is inclusive: 946684800 is the first second of 2000 in UTC, and one
        // second less is refused.
        QTest::newRow("at 2000-01-01")
            << with([](auto& r) { r.received = QDateTime::fromSecsSinceEpoch(946684800, Qt::UTC); }) << "";
        QTest::newRow("before 2000") << with([](auto& r) {
            r.received = QDateTime::fromSecsSinceEpoch(946684799, Qt::UTC);
        }) << invalidValue;
        // A receive time may lie up to 300 seconds in the future, the limit included.
        QTest::newRow("300 s ahead") << with([](auto& r) { r.received = now.addSecs(300); }) << "";
        QTest::newRow("301 s ahead") << with([](auto& r) { r.received = now.addSecs(301); }) << invalidValue;
        // Every ordered comparison with NaN is false, so a range check alone would let it through.
        // The value has to be tested for being finite.
        QTest::newRow("NaN power") << with([](auto& r) {
            r.watts = std::numeric_limits<double>::quiet_NaN();
        }) << invalidValue;
        QTest::newRow("infinite counter")
            << with([](auto& r) { r.returnedKWh = std::numeric_limits<double>::infinity(); }) << invalidValue;
        QTest::newRow("negative forward counter")
            << with([](auto& r) { r.forwardKWh = -0.001; }) << invalidValue;
        QTest::newRow("negative returned counter")
            << with([](auto& r) { r.returnedKWh = -1; }) << invalidValue;
        // The sample is optional on a Shelly record but not allowed on a record of another source,
        // as two rows further down show.
        QTest::newRow("Shelly without sample") << with([](auto& r) { r.source = "Shelly"; }) << "";
        QTest::newRow("Shelly with its sample") << shellyRecord() << "";
        QTest::newRow("sample on a Tapo record")
            << with([](auto& r) { r.source = "Tapo"; }, shellyRecord()) << mismatch;
        QTest::newRow("sample one millisecond apart")
            << with([](auto& r) { r.shelly->received = r.received.addMSecs(1); }, shellyRecord()) << mismatch;
        // The channel is part of the sample's measuring point, so the record's device no longer
        // matches it.
        QTest::newRow("sample of another channel")
            << with([](auto& r) { r.shelly->channel = "em:1"; }, shellyRecord()) << mismatch;
        // The sample still matches its record here, so the refusal comes from the sample's own
        // check and carries a different message.
        QTest::newRow("sample with negative counter")
            << with([](auto& r) { r.shelly->forwardKWh = -0.001; }, shellyRecord())
            << "Ungültige Shelly-Messwerte.";
        QTest::newRow("sample with infinite voltage")
            << with([](auto& r) { r.shelly->phases[0].voltage = std::numeric_limits<double>::infinity(); },
                    shellyRecord())
            << "Ungültige Shelly-Messwerte.";
    }
    void validation()
    {
        QFETCH(CollectorRecord, record);
        QFETCH(QString, message);
        // Valid rows expect empty text, which is what failure returns when nothing was thrown.
        QCOMPARE(failure([&] { record.validate(now); }), message);
    }

    void derivedValues()
    {
        CollectorRecord record = plug(1, QDateTime::fromMSecsSinceEpoch(1780315200250, Qt::UTC));
        QCOMPARE(record.measurementID(), QStringLiteral("Tapo:plug-7"));
        // The id ends in the receive time in seconds since 1970, without trailing zeros: 250 ms
        // gives .25. A whole second keeps one digit, as .0.
        QCOMPARE(record.id(), QStringLiteral("Tapo:plug-7:1780315200.25"));
        record.received = now;
        QCOMPARE(record.id(), QStringLiteral("Tapo:plug-7:1780315200.0"));
        record.source = QStringLiteral("Matter");
        record.device = QStringLiteral("12");
        // A Matter device gets the prefix Pi-Matter, while a Tapo device goes by its plain source
        // name.
        QCOMPARE(record.measurementID(), QStringLiteral("Pi-Matter:12"));
    }

    void freshness_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("age");
        QTest::addColumn<bool>("fresh");
        // The permitted age depends on the source: 180 seconds for Tapo and 900 for Feed, both
        // inclusive, while Tuya is still fresh at 600.
        QTest::newRow("Tapo 180 s old") << "Tapo" << 180 << true;
        QTest::newRow("Tapo 181 s old") << "Tapo" << 181 << false;
        QTest::newRow("Tapo 600 s old") << "Tapo" << 600 << false;
        QTest::newRow("Tuya 600 s old") << "Tuya" << 600 << true;
        QTest::newRow("Feed 900 s old") << "Feed" << 900 << true;
        QTest::newRow("Feed 901 s old") << "Feed" << 901 << false;
        QTest::newRow("300 s ahead") << "Tapo" << -300 << true;
        // The allowance for the future is 300 seconds whatever the source, so the longer age limit
        // of Tuya does not help here.
        QTest::newRow("301 s ahead") << "Tuya" << -301 << false;
    }
    void freshness()
    {
        QFETCH(QString, source);
        QFETCH(int, age);
        QFETCH(bool, fresh);
        // A negative age puts the receive time after now.
        CollectorRecord record = plug(1, now.addSecs(-age));
        record.source = source;
        QCOMPARE(record.fresh(now), fresh);
    }

    void jsonInBothDateForms()
    {
        const CollectorRecord record =
            shellyRecord(7, QDateTime::fromMSecsSinceEpoch(1780315200250, Qt::UTC));
        const QJsonObject day = record.toJson();
        // By default dates count from 2001-01-01 UTC, which is 978307200 seconds after 1970:
        // 1780315200.25 - 978307200 = 802008000.25. The nested sample follows the same form.
        QCOMPARE(day.value("received").toDouble(), 802008000.25);
        QCOMPARE(day.value("shelly").toObject().value("received").toDouble(), 802008000.25);
        // A value that is not set is left out of the JSON and not written as null.
        QVERIFY(!day.contains("forwardKWh"));
        QCOMPARE(CollectorRecord::fromJson(day), record);
        // The epoch is not recorded in the JSON, so reading must name the same one as writing or
        // the date shifts by 31 years.
        const QJsonObject api = record.toJson(HistoryLines::Epoch::Unix1970);
        QCOMPARE(api.value("received").toDouble(), 1780315200.25);
        QCOMPARE(CollectorRecord::fromJson(api, HistoryLines::Epoch::Unix1970), record);

        // As the collector sends it: nulls are absent, unknown keys ignored.
        const QJsonObject sent =
            QJsonDocument::fromJson(R"({"sequence": 3, "source": "Feed", "device": "house",
            "name": "Haus", "received": 1780315200.5, "watts": null, "forwardKWh": 4.5, "shelly": null,
            "extra": true})")
                .object();
        const CollectorRecord read = CollectorRecord::fromJson(sent, HistoryLines::Epoch::Unix1970);
        QCOMPARE(read.received, QDateTime::fromMSecsSinceEpoch(1780315200500, Qt::UTC));
        QVERIFY(!read.watts && !read.shelly);
        QCOMPARE(read.forwardKWh, 4.5);
        // These five keys are required. The others may be null or absent, as the record just read
        // shows.
        for (const char* key : {"sequence", "source", "device", "name", "received"}) {
            QJsonObject missing = sent;
            missing.remove(QLatin1String(key));
            QVERIFY_THROWS_EXCEPTION(DataError, CollectorRecord::fromJson(missing));
        }
        QJsonObject fractional = sent;
        // A fractional sequence is refused and not cut down to 3.
        fractional.insert("sequence", 3.5);
        QVERIFY_THROWS_EXCEPTION(DataError, CollectorRecord::fromJson(fractional));
    }
};

class CollectorPageTest : public QObject
{
    Q_OBJECT

private slots:
    void validation_data()
    {
        QTest::addColumn<CollectorPage>("page");
        QTest::addColumn<qint64>("after");
        QTest::addColumn<QString>("message");
        // Sequences only have to rise, so the jump from 502 to 510 is accepted.
        QTest::newRow("records with gaps") << page(500, {501, 502, 510}) << qint64(500) << "";
        QTest::newRow("empty") << page(500, {}) << qint64(500) << "";
        // An empty page leaves next at the cursor, so a client told that there is more would
        // repeat the same request.
        QTest::newRow("empty claiming more") << page(500, {}, true) << qint64(500) << invalidState;
        QTest::newRow("empty, next below cursor") << page(499, {}) << qint64(500) << invalidState;
        // With next at 502 and the last record at 501, the following request would skip record
        // 502.
        QTest::newRow("next past the last record") << [] {
            auto p = page(500, {501});
            p.next = 502;
            return p;
        }() << qint64(500) << invalidState;
        // The record lies below the cursor too, but the wrong next is what gets reported.
        QTest::newRow("next below cursor") << page(500, {501}) << qint64(600) << invalidState;
        QTest::newRow("server in other case") << [] {
            auto p = page(500, {});
            p.serverID = server.toLower();
            return p;
        }() << qint64(500) << invalidState;
        // QUuid can parse the form with braces, so comparing parsed ids would accept it. The text
        // itself has to match.
        QTest::newRow("server in braces") << [] {
            auto p = page(500, {});
            p.serverID = "{" + server + "}";
            return p;
        }() << qint64(500) << invalidState;
        // The cursor names the last record already received, so the first new one must lie
        // strictly above it.
        QTest::newRow("first record at the cursor") << page(500, {500, 501}) << qint64(500) << notContinuous;
        QTest::newRow("repeated sequence") << page(500, {501, 501}) << qint64(500) << notContinuous;
        // The error sits in the last of three records, so validation may not stop after the first.
        QTest::newRow("third record without name") << [] {
            auto p = page(500, {501, 502, 503});
            p.records[2].name.clear();
            return p;
        }() << qint64(500) << invalidValue;
        QList<qint64> many;
        for (qint64 sequence = 1; sequence <= 1001; ++sequence)
            many.append(sequence);
        // Refused on its size before any record is looked at.
        QTest::newRow("1001 records") << [&] {
            auto p = page(0, many);
            // A record without a name would give the message for invalid values. Getting the other
            // message shows that the size is checked first.
            p.records[0].name.clear();
            return p;
        }() << qint64(0) << invalidState;
    }
    void validation()
    {
        QFETCH(CollectorPage, page);
        QFETCH(qint64, after);
        QFETCH(QString, message);
        QCOMPARE(failure([&] { page.validate(after, server, now); }), message);
    }

    void serverMustBeAUuidAndTheExpectedOne()
    {
        CollectorPage wrong = page(0, {});
        wrong.serverID = QStringLiteral("collector-1");
        // Page and expectation agree here, so only the form of the id can be what is refused.
        QCOMPARE(failure([&] { wrong.validate(0, wrong.serverID, now); }), invalidState);
        // Here both ids are well formed and the comparison alone refuses the page.
        QCOMPARE(failure([&] { page(0, {}).validate(0, "00000000-0000-0000-0000-000000000000", now); }),
                 invalidState);
        QCOMPARE(failure([&] { page(0, {}).validate(0, server.toLower(), now); }), invalidState);
    }

    void jsonAsTheCollectorSendsIt()
    {
        const CollectorPage sent = page(500, {501, 502}, true);
        QCOMPARE(CollectorPage::fromJson(sent.toJson()), sent);
        QJsonObject object = sent.toJson();
        // Pages write dates as seconds since 1970, unlike the default form that records use for
        // day files.
        QCOMPARE(object.value("records").toArray().first().toObject().value("received").toDouble(),
                 double(now.addSecs(-30).toSecsSinceEpoch()));
        // The key is required: a missing hasMore must not be read as false, or a client would stop
        // before the last page.
        object.remove("hasMore");
        QVERIFY_THROWS_EXCEPTION(DataError, CollectorPage::fromJson(object));
    }
};

class CollectorPageImportTest : public QObject
{
    Q_OBJECT

    QString root;

    // Runs the sqlite3 command line program, which must be found on the path, to change the
    // database from outside the class under test. If it fails or takes over 30 seconds, the whole
    // test run is aborted.
    static QString sqlite(const QString& database, const QString& sql)
    {
        QProcess process;
        process.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), database, sql});
        if (!process.waitForFinished(30000) || process.exitCode() != 0)
            qFatal("sqlite3 failed: %s", process.readAllStandardError().constData());
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    // Each entry is shown with its revision, so comparing two lists reveals rewritten days as well
    // as new ones.
    QStringList paths(HistoryDatabase& database)
    {
        QStringList result;
        for (const auto& entry : database.entries())
            result << entry.path + QLatin1Char('=') + QString::number(entry.revision);
        return result;
    }

private slots:
    void init() { root = TestSupport::useFreshHome() + QStringLiteral("/Enlumo"); }

    void importsRecordsIntoTheirBrusselsDaysAndMovesTheCursor()
    {
        HistoryDatabase database(root);
        // A server that has not been seen before starts at cursor 0.
        QCOMPARE(database.cursor(server), 0);
        // One record just before Brussels midnight, the next just after it.
        const CollectorRecord late = plug(1, QDateTime::fromMSecsSinceEpoch(1748728799900, Qt::UTC));
        // The two times lie 100 ms before and after 22:00 UTC on 31 May, which is midnight in
        // Brussels in summer. By UTC both would fall on 31 May, so the split proves that the local
        // day is used.
        const CollectorRecord early = shellyRecord(2, QDateTime::fromMSecsSinceEpoch(1748728800100, Qt::UTC));
        const CollectorPage first{server, {late, early}, 2, false};

        CollectorPageImport::importPage(database, first, 0, server);
        QCOMPARE(database.cursor(server), 2);
        // The Shelly record is stored twice, whole under Collector and as its bare sample under
        // Shelly. The Tapo record goes under Collector alone.
        const QStringList stored{"Collector/history-2025-05-31.jsonl=1",
                                 "Collector/history-2025-06-01.jsonl=1", "Shelly/history-2025-06-01.jsonl=1"};
        QCOMPARE(paths(database), stored);
        QCOMPARE(HistoryLines::decode<CollectorRecord>(database.read("Collector/history-2025-05-31.jsonl")),
                 QList<CollectorRecord>{late});
        QCOMPARE(HistoryLines::decode<CollectorRecord>(database.read("Collector/history-2025-06-01.jsonl")),
                 QList<CollectorRecord>{early});
        QCOMPARE(HistoryLines::decode<ShellySample>(database.read("Shelly/history-2025-06-01.jsonl")),
                 QList<ShellySample>{*early.shelly});

        // The same page again: the cursor has moved on.
        QCOMPARE(failure([&] { CollectorPageImport::importPage(database, first, 0, server); }),
                 QStringLiteral("Synchronisierung wurde zwischenzeitlich fortgesetzt."));
        // After a lost answer the page comes again and adds nothing twice.
        sqlite(root + "/history.sqlite3", "UPDATE history_sync SET cursor=0");
        // With the cursor back at 0 the page is accepted again. The revisions stay at 1 because
        // its records are already stored, and the cursor returns to 2.
        CollectorPageImport::importPage(database, first, 0, server);
        QCOMPARE(paths(database), stored);
        QCOMPARE(database.cursor(server), 2);

        // An empty page leaves the cursor where it is, as often as it comes.
        for (int i = 0; i < 2; ++i)
            CollectorPageImport::importPage(database, CollectorPage{server, {}, 2, false}, 2, server);
        QCOMPARE(database.cursor(server), 2);
        QCOMPARE(paths(database), stored);
    }

    void aRefusedPageStoresNothing()
    {
        HistoryDatabase database(root);
        CollectorPageImport::importPage(database, page(0, {600}), 0, server);
        QCOMPARE(database.cursor(server), 600);
        // The state after one good page, against which all refusals below are measured.
        const QStringList before = paths(database);

        // Requested after 500 while the cursor stands at 600.
        QCOMPARE(failure([&] { CollectorPageImport::importPage(database, page(500, {501}), 500, server); }),
                 QStringLiteral("Synchronisierung wurde zwischenzeitlich fortgesetzt."));
        CollectorPage broken = page(600, {601, 602, 603});
        broken.records[2].name.clear();
        // The first record moves to another day, so storing it before the third one is checked
        // would leave an extra day file behind.
        broken.records[0].received = broken.records[0].received.addDays(-3);
        QCOMPARE(failure([&] { CollectorPageImport::importPage(database, broken, 600, server); }),
                 invalidValue);
        QCOMPARE(failure([&] { CollectorPageImport::importPage(database, page(600, {601}), 600, "other"); }),
                 invalidState);
        // After three refusals neither a day nor the cursor has changed: a page is taken whole or
        // not at all.
        QCOMPARE(paths(database), before);
        QCOMPARE(database.cursor(server), 600);
    }
};

// The three classes share one moc file, which is included after the last of them.
ENLUMO_TEST(CollectorRecordTest)
ENLUMO_TEST(CollectorPageTest)
ENLUMO_TEST(CollectorPageImportTest)
#include "tst_CollectorPage.moc"
