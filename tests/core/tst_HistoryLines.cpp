/*
 * Checks the text form of a history day: one JSON array per line, each line one batch closed by a
 * line feed. The tests climb from raw bytes (splitting, refusing, canonical form) through typed
 * records and their instants to appending on disk, at the end from two threads at once. Plug
 * stands in as the record that the HistoryLines templates convert, while failure and contents turn
 * a thrown error and a file into values to compare. Tests that touch the disk take a new home
 * folder before they build their path.
 */
#include "core/DataError.h"
#include "core/HistoryLines.h"
#include "core/Json.h"
#include "core/JsonError.h"
#include "core/MeterError.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <thread>

namespace {

// The record needs toJson for writing, fromJson for reading back and the defaulted comparison so
// that QCOMPARE can match whole lists.
struct Plug
{
    QString id;
    QDateTime at;
    QJsonObject toJson() const
    {
        return {{QStringLiteral("id"), id}, {QStringLiteral("at"), HistoryLines::encodeInstant(at)}};
    }
    static Plug fromJson(const QJsonObject& object)
    {
        // Braced initialisers run left to right, so the id is checked before the instant. Either
        // call throws DataError for an unusable field, and no half-filled Plug comes back.
        return {Json::requireString(object, QStringLiteral("id")),
                HistoryLines::requireInstant(object, QStringLiteral("at"))};
    }
    bool operator==(const Plug&) const = default;
};

// Returns the message of a thrown AppError and an empty string when nothing was thrown, so only a
// non-empty expected text proves a refusal. Exceptions of other types pass through.
template <typename F> QString failure(F call)
{
    try {
        call();
    } catch (const AppError& error) {
        return error.message();
    }
    return {};
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    // The placeholder keeps a file that cannot be opened apart from one that is empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class HistoryLinesTest : public QObject
{
    Q_OBJECT

private slots:
    void splitsLines_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::newRow("empty") << QByteArray() << QList<QByteArray>{};
        // Blank lines yield no batch, so a lone line feed gives the same result as no data,
        // whereas "[]" counts as a batch.
        QTest::newRow("one line feed") << QByteArray("\n") << QList<QByteArray>{};
        QTest::newRow("empty line between") << QByteArray("[1]\n\n[2]\n") << QList<QByteArray>{"[1]", "[2]"};
        QTest::newRow("empty array") << QByteArray("[]\n") << QList<QByteArray>{"[]"};
        // Splitting returns the bytes untouched: spaces, key order and the escaped slash all
        // survive.
        QTest::newRow("kept as written") << QByteArray("[ {\"b\":1, \"a\":\"x\\/y\"} ]\n")
                                         << QList<QByteArray>{"[ {\"b\":1, \"a\":\"x\\/y\"} ]"};
    }
    void splitsLines()
    {
        QFETCH(QByteArray, data);
        QFETCH(QList<QByteArray>, lines);
        QCOMPARE(HistoryLines::batches(data), lines);
    }

    void refusesBrokenDays_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("message");
        // Both lines are valid arrays; the missing final line feed alone makes the day unreadable.
        QTest::newRow("last line unfinished")
            << QByteArray("[1]\n[2]") << "Unvollständige letzte Historienzeile.";
        QTest::newRow("object") << QByteArray("[1]\n{\"a\":1}\n")
                                << "Historienzeile ist kein Messwert-Array.";
        // An empty message marks the rows that must end in JsonError, where the parser's own
        // wording is not compared.
        QTest::newRow("bare number") << QByteArray("7\n") << "";
        QTest::newRow("no JSON") << QByteArray("[1,\n") << "";
    }
    void refusesBrokenDays()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, message);
        if (message.isEmpty())
            QVERIFY_THROWS_EXCEPTION(JsonError, HistoryLines::batches(data));
        else
            QCOMPARE(failure([&] { HistoryLines::batches(data); }), message);
    }

    void canonicalFormSortsKeysAndLeavesSlashes()
    {
        const auto batches =
            HistoryLines::parsedBatches("[ {\"b\":1,\"a\":\"x\\/y\",\"c\":{\"z\":true,\"y\":null}} ]\n");
        // Parsing turns the escaped slash into a plain one, and writing leaves it plain. Keys are
        // sorted in the nested object too.
        QCOMPARE(HistoryLines::canonical(batches.first().records),
                 QByteArray(R"([{"a":"x/y","b":1,"c":{"y":null,"z":true}}])"));
    }

    void decodesEveryRecordOrNone()
    {
        // 2026-01-01T00:00:00.25Z, counted from 2001.
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(1767225600250, Qt::UTC);
        // In seconds this is 1767225600.25 - 978307200 = 788918400.25, the value expected in the
        // text below.
        const Plug first{QStringLiteral("a"), at};
        const Plug second{QStringLiteral("b"), at.addSecs(60)};
        // line() already ends with a line feed, so the added one leaves a blank line in the
        // middle. Decoding must skip it and take no record from the closing "[]".
        const QByteArray day =
            HistoryLines::line(QList<Plug>{first, second}) + "\n" + HistoryLines::line(QList<Plug>{});
        QCOMPARE(day, QByteArray(R"([{"at":788918400.25,"id":"a"},{"at":788918460.25,"id":"b"}])"
                                 "\n\n[]\n"));
        QCOMPARE(HistoryLines::decode<Plug>(day), (QList<Plug>{first, second}));
        QVERIFY(HistoryLines::decode<Plug>({}).isEmpty());

        // The two good records before the one without an id must not be returned on their own.
        QVERIFY_THROWS_EXCEPTION(DataError, HistoryLines::decode<Plug>(day + "[{\"at\":1}]\n"));
        // This passes as a line because it is an array; it fails because its element is not an
        // object.
        QVERIFY_THROWS_EXCEPTION(DataError, HistoryLines::decode<Plug>("[3]\n"));
    }

    void instantsInBothEpochs()
    {
        // 978307200 seconds after 1970 is the start of 2001, so this instant is 0.5 in the default
        // epoch and 978307200.5 in the Unix one.
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(978307200500, Qt::UTC);
        QCOMPARE(HistoryLines::encodeInstant(at).toDouble(), 0.5);
        QCOMPARE(HistoryLines::encodeInstant(at, HistoryLines::Epoch::Unix1970).toDouble(), 978307200.5);
        const QJsonObject object{{QStringLiteral("t"), 978307200.5}};
        QCOMPARE(HistoryLines::requireInstant(object, QStringLiteral("t"), HistoryLines::Epoch::Unix1970),
                 at);
        QVERIFY_THROWS_EXCEPTION(DataError, HistoryLines::requireInstant({{QStringLiteral("t"), "0"}}, "t"));
        // A finite number, but far beyond the 64-bit milliseconds a QDateTime can count.
        QVERIFY_THROWS_EXCEPTION(DataError,
                                 HistoryLines::requireInstant({{QStringLiteral("t"), 1e300}}, "t"));
    }

    void appendsToAPlainFile()
    {
        const QString folder = TestSupport::useFreshHome() + QStringLiteral("/Tapo");
        const QString file = folder + QStringLiteral("/history-2026-01-01.jsonl");
        // An empty list must leave no trace, which can only be seen before the first real append
        // creates the folder.
        HistoryLines::append(QList<Plug>{}, file);
        QVERIFY(!QFileInfo::exists(folder));

        const Plug plug{QStringLiteral("a"), QDateTime::fromMSecsSinceEpoch(978307201000, Qt::UTC)};
        HistoryLines::append(QList<Plug>{plug}, file);
        // The same record again becomes a second line; a plain file does not drop duplicates.
        HistoryLines::append(QList<Plug>{plug}, file);
        QCOMPARE(contents(file), QByteArray("[{\"at\":1,\"id\":\"a\"}]\n[{\"at\":1,\"id\":\"a\"}]\n"));

        const QString broken = folder + QStringLiteral("/history-2026-01-02.jsonl");
        QFile out(broken);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("[1]");
        out.close();
        // Appending behind an unfinished line would join two batches into one, so it is refused
        // and the bytes stay as they were. The message carries the file name without its folder.
        QCOMPARE(failure([&] { HistoryLines::append(QList<Plug>{plug}, broken); }),
                 QStringLiteral("Unvollständige letzte Historienzeile: history-2026-01-02.jsonl"));
        QCOMPARE(contents(broken), QByteArray("[1]"));
    }

    void writersAtOnceNeverInterleave()
    {
        const QString file = TestSupport::useFreshHome() + QStringLiteral("/Tuya/history-2026-01-01.jsonl");
        // Lines far above the size of one atomic pipe write.
        const QJsonArray big{QString(200000, QLatin1Char('x'))};
        const QJsonArray other{QString(200000, QLatin1Char('y'))};
        // The path is captured by reference, so both threads must be joined before the function
        // ends. Nothing is caught here: an append that throws would terminate the whole process.
        auto writer = [&](const QJsonArray& records) {
            for (int i = 0; i < 20; ++i)
                HistoryLines::appendLine(HistoryLines::line(records), file);
        };
        std::thread first(writer, big);
        std::thread second(writer, other);
        first.join();
        second.join();
        const QList<QByteArray> lines = HistoryLines::batches(contents(file));
        // Two writers with 20 lines each. A lost line changes the count, and a mixed one matches
        // neither pattern below, where chopped(1) removes the line feed that batches() leaves out.
        QCOMPARE(lines.size(), 40);
        for (const QByteArray& line : lines)
            QVERIFY(line == HistoryLines::line(big).chopped(1) ||
                    line == HistoryLines::line(other).chopped(1));
    }
};

ENLUMO_TEST(HistoryLinesTest)
#include "tst_HistoryLines.moc"
