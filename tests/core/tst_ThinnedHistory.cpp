#include "core/HistoryDatabase.h"
#include "core/HistoryLines.h"
#include "core/Json.h"
#include "core/ThinnedHistory.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QTest>

namespace {

struct Plug
{
    QString id;
    QDateTime received;
    QJsonObject toJson() const
    {
        return {{QStringLiteral("id"), id},
                {QStringLiteral("received"), HistoryLines::encodeInstant(received)}};
    }
    static Plug fromJson(const QJsonObject& object)
    {
        return {Json::requireString(object, QStringLiteral("id")),
                HistoryLines::requireInstant(object, QStringLiteral("received"))};
    }
    bool operator==(const Plug&) const = default;
};

// 2026-03-10 11:00 in Brussels.
const QDateTime noon(QDate(2026, 3, 10), QTime(10, 0), Qt::UTC);

} // namespace

// One sample per device and minute, as the collection loop's ticks deliver them.
class ThinnedHistoryTest : public QObject
{
    Q_OBJECT

    QString m_root;

    void record(ThinnedHistory& history, const QList<Plug>& samples) const
    {
        history.record(
            samples, noon, [](const Plug& plug) { return plug.id; },
            [](const Plug& plug) { return plug.received; });
    }
    QList<Plug> written() const
    {
        return HistoryLines::decode<Plug>(
            HistoryDatabase(m_root).read(QStringLiteral("Tapo/history-2026-03-10.jsonl")));
    }

private slots:
    void init() { m_root = TestSupport::useFreshHome() + QStringLiteral("/data"); }

    void aSampleAfterTheLastWrittenOne_data()
    {
        QTest::addColumn<qint64>("afterMs");
        QTest::addColumn<bool>("written");
        QTest::newRow("a minute") << qint64(60000) << true;
        // The next tick's read, its answer a little quicker than the last one.
        QTest::newRow("a few milliseconds short of a minute") << qint64(59948) << true;
        // The loop's timer keeps whole seconds only.
        QTest::newRow("a second short of a minute") << qint64(59000) << true;
        QTest::newRow("the tolerance's edge") << qint64(55000) << true;
        // A second read within one minute, such as the page's own refresh.
        QTest::newRow("just inside the minute") << qint64(54999) << false;
        QTest::newRow("half a minute") << qint64(30000) << false;
        QTest::newRow("the same instant") << qint64(0) << false;
        QTest::newRow("older") << qint64(-1000) << false;
    }
    void aSampleAfterTheLastWrittenOne()
    {
        QFETCH(qint64, afterMs);
        QFETCH(bool, written);
        ThinnedHistory history(m_root + QStringLiteral("/Tapo"));
        const Plug first{QStringLiteral("a"), noon};
        const Plug next{QStringLiteral("a"), noon.addMSecs(afterMs)};
        record(history, {first});
        record(history, {next});
        QCOMPARE(this->written(), written ? (QList<Plug>{first, next}) : QList<Plug>{first});
    }

    // Reads of four ticks, 59.948 s, 60.002 s and 60.002 s apart: one batch each.
    void everyTickOfTheLoopIsWritten()
    {
        ThinnedHistory history(m_root + QStringLiteral("/Tapo"));
        QDateTime at = noon;
        QList<Plug> expected;
        for (const qint64 gapMs : {qint64(0), qint64(59948), qint64(60002), qint64(60002)}) {
            at = at.addMSecs(gapMs);
            expected.append(Plug{QStringLiteral("a"), at});
            record(history, {expected.last()});
            QCOMPARE(written(), expected);
        }
        // A device never written is due at once; one just written is not.
        const Plug other{QStringLiteral("b"), at.addSecs(10)};
        record(history, {Plug{QStringLiteral("a"), at.addSecs(10)}, other});
        QCOMPARE(written(), expected + QList<Plug>{other});
    }
};

ENLUMO_TEST(ThinnedHistoryTest)
#include "tst_ThinnedHistory.moc"
