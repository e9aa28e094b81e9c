/*
 * Checks the two-entry timeline that feeds the energy widget against snapshot files written into a
 * fresh home. The clock is pinned to m_now, so entry dates and the reload date are compared to the
 * second. The tests cover a missing file, files that fail to decode, a sparse but valid file and a
 * full one, and read the result through timeline(), snapshot() or placeholder().
 */
#include "SnapshotFiles.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "widget/EnergyProvider.h"

#include <QTest>

// The provider reads the file anew each time and keeps a snapshot only when
// the whole file decodes.
class EnergyProviderTest : public QObject
{
    Q_OBJECT

    QDateTime m_now = SnapshotFiles::at("2025-03-14T12:00:00Z");
    // Gives a new provider on every call, so nothing can carry over from one read to the next
    // within a test.
    EnergyProvider provider() const
    {
        return EnergyProvider([this] { return m_now; });
    }

private slots:
    // Qt Test runs this before every test function and every data row, so a file written by one
    // row is gone for the next.
    void init() { TestSupport::useFreshHome(); }

    void withoutAFileBothEntriesAreEmpty()
    {
        const EnergyProvider::Timeline timeline = provider().timeline();
        QCOMPARE(timeline.entries.size(), 2);
        // Even with nothing to show, the timeline keeps its shape: entries at 12:00:00 and
        // 12:03:00, next read at 12:15:00.
        QCOMPARE(timeline.entries[0].date, m_now);
        QCOMPARE(timeline.entries[1].date, m_now.addSecs(180));
        QCOMPARE(timeline.reloadAfter, m_now.addSecs(900));
        QVERIFY(!timeline.entries[0].snapshot);
        QVERIFY(!timeline.entries[1].snapshot);
        QVERIFY(!provider().snapshot().snapshot);
    }

    void aFileThatFailsIsDroppedWhole_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = SnapshotFiles::full(m_now).toJson();
        QTest::newRow("not JSON") << QByteArray("{\"generated\":");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("an array") << QByteArray("[]");
        // The replacements need the exact spelling that toJson() writes, with no space after a
        // colon. A pattern that is not found changes nothing, the document stays good and the row
        // fails. QByteArray(good) is a copy, because replace() works in place.
        QTest::newRow("generated missing") << QByteArray(good).replace("\"generated\"", "\"made\"");
        QTest::newRow("generated not a date")
            << QByteArray(good).replace("2025-03-14T12:00:00Z", "14.03.2025 12:00");
        QTest::newRow("generated with a fraction")
            << QByteArray(good).replace("2025-03-14T12:00:00Z", "2025-03-14T12:00:00.000Z");
        QTest::newRow("generated without a zone")
            << QByteArray(good).replace("2025-03-14T12:00:00Z", "2025-03-14T12:00:00");
        QTest::newRow("sources missing") << QByteArray(good).replace("\"sources\"", "\"quellen\"");
        // The number 1 does not pass for true; a wrong type in one source drops the whole file.
        QTest::newRow("a source of the wrong type")
            << QByteArray(good).replace("\"current\":true", "\"current\":1");
        QTest::newRow("todayComplete a text")
            << QByteArray(good).replace("\"todayComplete\":false", "\"todayComplete\":\"nein\"");
    }

    void aFileThatFailsIsDroppedWhole()
    {
        QFETCH(QByteArray, bytes);
        SnapshotFiles::writeBytes(bytes);
        const EnergyProvider::Timeline timeline = provider().timeline();
        QVERIFY(!timeline.entries[0].snapshot);
        QVERIFY(!timeline.entries[1].snapshot);
        // A bad file does not stop the schedule: the next read is still due after 900 s.
        QCOMPARE(timeline.reloadAfter, m_now.addSecs(900));
    }

    void unknownKeysAndMissingOptionalsAreFine()
    {
        PowerSnapshot partial;
        partial.generated = m_now;
        partial.day = QStringLiteral("2025-03-14");
        QByteArray bytes = partial.toJson();
        // Position 1 is just behind the opening brace, so the text becomes {"neu":{"x":[1,2]},
        // followed by the keys that were there.
        bytes.insert(1, "\"neu\":{\"x\":[1,2]},");
        SnapshotFiles::writeBytes(bytes);
        const EnergyEntry entry = provider().snapshot();
        QVERIFY(entry.snapshot);
        QCOMPARE(*entry.snapshot, partial);
        QVERIFY(!entry.snapshot->history);
        QVERIFY(!entry.snapshot->pvWatts);
    }

    void thePlaceholderNeverCarriesASnapshot()
    {
        // A readable file is in place, so the empty placeholder cannot be put down to missing
        // data; the last check proves that the same file does decode.
        SnapshotFiles::write(SnapshotFiles::full(m_now));
        const EnergyEntry placeholder = provider().placeholder();
        QVERIFY(!placeholder.snapshot);
        QCOMPARE(placeholder.date, m_now);
        QVERIFY(provider().snapshot().snapshot);
    }

    // Generated 60 s before the read, PV 2 min old: fresh at the read, stale
    // 180 s later, because 60 + 180 is not under 180.
    void freshnessOnBothEntries()
    {
        PowerSnapshot snapshot = SnapshotFiles::full(m_now.addSecs(-60));
        snapshot.pvMeasured = m_now.addSecs(-120);
        SnapshotFiles::write(snapshot);
        const EnergyProvider::Timeline timeline = provider().timeline();
        QCOMPARE(*timeline.entries[0].snapshot, snapshot);
        QCOMPARE(*timeline.entries[1].snapshot, snapshot);
        // Both entries hold the same snapshot, so the differing answers come from the date handed
        // to fresh() alone.
        QVERIFY(timeline.entries[0].snapshot->fresh(timeline.entries[0].date));
        QVERIFY(!timeline.entries[1].snapshot->fresh(timeline.entries[1].date));
    }
};

ENLUMO_TEST(EnergyProviderTest)
#include "tst_EnergyProvider.moc"
