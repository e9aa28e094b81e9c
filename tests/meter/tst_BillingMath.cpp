/*
 * Checks the arithmetic of billing periods, built from official start readings and daily meter
 * readings. Tables of rows feed BillingMath, and the results are compared as short texts or lists
 * of days, so a failure shows the whole outcome at once. The helpers at the top produce those
 * texts. Throughout, delta is the latest value minus the start value, and buffer is its opposite.
 * The confirmation of a new start gets its current time passed in, which keeps the result
 * independent of the real date.
 */
#include "MeterFixtures.h"
#include "core/MeterError.h"
#include "meter/BillingMath.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <cmath>

using MeterFixtures::reading;
using Readings = QList<MeterReading>;

namespace {

// The sign comes from signbit and the digits from the absolute value, so -40 gives "-40".
// Comparing doubles directly would let a negative zero pass, because -0.0 == 0.0.
QString number(const std::optional<double>& value)
{
    if (!value)
        return QStringLiteral("none");
    // The sign of a zero shows: -0 prints as "-0".
    return (std::signbit(*value) ? QStringLiteral("-") : QString()) + QString::number(std::fabs(*value));
}

// "start..end latest=day:value delta buffer [interrupted]", one line per period.
QStringList summaries(const QList<BillingPeriodSummary>& periods)
{
    QStringList lines;
    for (const BillingPeriodSummary& p : periods) {
        // A running period has no end, so its text reads "2024-03-01.." with nothing after the
        // dots. An interrupted one shows "none" for delta and buffer.
        lines.append(QStringLiteral("%1..%2 latest=%3:%4 delta=%5 buffer=%6%7")
                         .arg(p.id(), p.end ? p.end->day : QString(), p.latest.day,
                              QString::number(p.latest.value), number(p.delta()), number(p.buffer()),
                              p.interrupted ? QStringLiteral(" interrupted") : QString()));
    }
    return lines;
}

QStringList pointDays(const QList<BillingPoint>& points)
{
    QStringList days;
    for (const BillingPoint& point : points)
        days.append(point.id());
    return days;
}

} // namespace

class BillingMathTest : public QObject
{
    Q_OBJECT

private slots:
    // Starts come in either order and meter changes are appended behind later readings, so periods
    // has to go by the days and not by list positions.
    void periods_data()
    {
        QTest::addColumn<Readings>("starts");
        QTest::addColumn<Readings>("readings");
        QTest::addColumn<QStringList>("expected");

        // The official 1000 differs from the daily 1003 of the same day, so the expected text
        // shows which of the two was used.
        const MeterReading start2023 = reading("2023-03-01", 1200, false, "Jahresablesung");
        const MeterReading start2024 = reading("2024-03-01", 1000, false, "Jahresablesung");
        const Readings daily{reading("2023-06-01", 1100), reading("2024-03-01", 1003),
                             reading("2024-04-01", 990), reading("2024-06-01", 960)};

        QTest::newRow("no starts") << Readings{} << daily << QStringList{};
        QTest::newRow("running period")
            << Readings{start2024} << daily
            << QStringList{"2024-03-01.. latest=2024-06-01:960 delta=-40 buffer=40"};
        // The only daily reading lies before the start and does not count, so the start itself is
        // the latest reading.
        QTest::newRow("no reading after the start: zero without a sign")
            << Readings{start2024} << Readings{reading("2024-02-01", 1010)}
            << QStringList{"2024-03-01.. latest=2024-03-01:1000 delta=0 buffer=0"};
        // The older period ends where the newer one starts: 1000 - 1200 = -200. The daily 1003
        // would give -197.
        QTest::newRow("closed period ends with the official value, newest first")
            << Readings{start2024, start2023} << daily
            << QStringList{"2024-03-01.. latest=2024-06-01:960 delta=-40 buffer=40",
                           "2023-03-01..2024-03-01 latest=2024-03-01:1000 delta=-200 buffer=200"};
        // The change in September cuts the older period short: its latest reading is June's 1100,
        // and the official end is not used. The newer period begins after the change and keeps its
        // numbers.
        QTest::newRow("meter change inside the older period")
            << Readings{start2023, start2024} << daily + Readings{reading("2023-09-01", 5, true)}
            << QStringList{
                   "2024-03-01.. latest=2024-06-01:960 delta=-40 buffer=40",
                   "2023-03-01..2024-03-01 latest=2023-06-01:1100 delta=none buffer=none interrupted"};
        // A change on the boundary day interrupts the older period only. The newer one counts from
        // the official 1000, so 990 - 1000 = -10 still holds.
        QTest::newRow("meter change on the later start's day")
            << Readings{start2023, start2024}
            << Readings{reading("2023-06-01", 1100), reading("2024-03-01", 1000, true),
                        reading("2024-04-01", 990)}
            << QStringList{
                   "2024-03-01.. latest=2024-04-01:990 delta=-10 buffer=10",
                   "2023-03-01..2024-03-01 latest=2023-06-01:1100 delta=none buffer=none interrupted"};
        // A change on a period's own first day does not interrupt it. The value may also rise,
        // which makes the buffer negative.
        QTest::newRow("meter change on the only start's day")
            << Readings{start2024} << Readings{reading("2024-03-01", 1000, true), reading("2024-04-01", 1010)}
            << QStringList{"2024-03-01.. latest=2024-04-01:1010 delta=10 buffer=-10"};
        // June's 960 comes after the change and is passed over, leaving April's 990 as the latest.
        // The closed period before it is unaffected.
        QTest::newRow("running period interrupted")
            << Readings{start2023, start2024} << daily + Readings{reading("2024-05-01", 3, true)}
            << QStringList{"2024-03-01.. latest=2024-04-01:990 delta=none buffer=none interrupted",
                           "2023-03-01..2024-03-01 latest=2024-03-01:1000 delta=-200 buffer=200"};
    }
    void periods()
    {
        QFETCH(Readings, starts);
        QFETCH(Readings, readings);
        QFETCH(QStringList, expected);
        QCOMPARE(summaries(BillingMath::periods(starts, readings)), expected);
    }

    void points_data()
    {
        QTest::addColumn<Readings>("readings");
        QTest::addColumn<QStringList>("days");
        const Readings daily{reading("2024-06-01", 960), reading("2023-03-01", 1201),
                             reading("2023-06-01", 1100), reading("2024-03-01", 1003)};
        // The daily 1201 and 1003 fall on the start and end days and must not add second points.
        // The reading of June 2024 lies past the end and drops out.
        QTest::newRow("closed period: official end, not the daily reading of that day")
            << daily << QStringList{"2023-03-01", "2023-06-01", "2024-03-01"};
        QTest::newRow("stops before a meter change, without the end")
            << daily + Readings{reading("2023-09-01", 5, true), reading("2023-10-01", 9)}
            << QStringList{"2023-03-01", "2023-06-01"};
        QTest::newRow("meter change on the end day leaves out the end")
            << Readings{reading("2023-06-01", 1100), reading("2024-03-01", 4, true)}
            << QStringList{"2023-03-01", "2023-06-01"};
    }
    void points()
    {
        QFETCH(Readings, readings);
        QFETCH(QStringList, days);
        const MeterReading start = reading("2023-03-01", 1200);
        const MeterReading end = reading("2024-03-01", 1000);
        const QList<BillingPoint> points = BillingMath::points(start, end, readings);
        QCOMPARE(pointDays(points), days);
        // The list of days cannot tell the official 1200 from a daily 1201 on the same day, so the
        // reading itself is compared too.
        QCOMPARE(points.first().reading, start);
        for (const BillingPoint& point : points)
            QCOMPARE(point.baseline, 1200.0);
        // Rows cut short by a meter change expect no end point; otherwise the last point must hold
        // the official 1000.
        if (days.last() == end.day)
            QCOMPARE(points.last().reading, end);
    }

    void pointBuffer()
    {
        QCOMPARE((BillingPoint{reading("2024-04-01", 990.5), 1000}).buffer(), 9.5);
        // In floating point, -0.0 - 0.0 is -0.0, so a bare subtraction would fail here.
        QVERIFY(!std::signbit((BillingPoint{reading("2024-04-01", 0), -0.0}).buffer()));
        // The running period ends with the newest daily reading.
        const auto running = BillingMath::points(reading("2024-03-01", 1000), std::nullopt,
                                                 {reading("2024-06-01", 960), reading("2024-04-01", 990)});
        QCOMPARE(pointDays(running), (QStringList{"2024-03-01", "2024-04-01", "2024-06-01"}));
    }

    void startToday_data()
    {
        QTest::addColumn<Readings>("readings");
        QTest::addColumn<Readings>("starts");
        QTest::addColumn<QStringList>("days"); // the result, or empty when it fails
        QTest::addColumn<QString>("message");
        const QString missing = QStringLiteral("Bitte zuerst den heutigen Zählerstand erfassen und prüfen.");
        const QString existing = QStringLiteral(
            "Für heute existiert bereits eine offizielle Ablesung oder ein späterer Zeitraum.");
        const MeterReading today = reading("2024-05-10", 4711.5, false, "heute");
        const Readings older{reading("2024-03-01", 4800), reading("2023-03-01", 5200)};

        // The older starts go in newest first and must come out oldest first.
        QTest::newRow("appended last, sorted") << Readings{reading("2024-05-09", 4712), today} << older
                                               << QStringList{"2023-03-01", "2024-03-01", "2024-05-10"} << "";
        QTest::newRow("no reading today")
            << Readings{reading("2024-05-09", 4712)} << older << QStringList{} << missing;
        // Both reasons to refuse apply here, and the missing reading takes precedence.
        QTest::newRow("no reading today, but a start today")
            << Readings{reading("2024-05-09", 4712)} << Readings{reading("2024-05-10", 4711)} << QStringList{}
            << missing;
        QTest::newRow("start today") << Readings{today} << older + Readings{reading("2024-05-10", 4711)}
                                     << QStringList{} << existing;
        QTest::newRow("later start") << Readings{today} << Readings{reading("2024-06-01", 4000)}
                                     << QStringList{} << existing;
        // 2023-02-30 is no calendar day. One bad stored start stops the confirmation, although
        // today's reading is fine.
        QTest::newRow("stored start invalid")
            << Readings{today} << Readings{reading("2023-02-30", 1)} << QStringList{}
            << "Ungültiger Zählerstand oder ungültiges Datum: 2023-02-30.";
    }
    void startToday()
    {
        QFETCH(Readings, readings);
        QFETCH(Readings, starts);
        QFETCH(QStringList, days);
        QFETCH(QString, message);
        // 22:30 UTC on the 9th is already the 10th in Brussels.
        const QDateTime now(QDate(2024, 5, 9), QTime(22, 30), Qt::UTC);
        // Accepted and refused rows share this path. A refused row that throws nothing fails at
        // the message check; an accepted row that throws fails in the handler, because its
        // expected message is empty.
        try {
            const Readings result = BillingMath::startToday(readings, starts, now);
            QVERIFY2(message.isEmpty(), "accepted");
            QCOMPARE(MeterFixtures::days(result), days);
            // The value is taken from today's reading, while its note "heute" gives way to the
            // confirmation note.
            QCOMPARE(result.last(),
                     (MeterReading{"2024-05-10", 4711.5, "Offizielle Ablesung · manuell bestätigt", false}));
            QCOMPARE(result.last().note, BillingMath::confirmedNote());
        } catch (const MeterError& error) {
            QCOMPARE(error.message(), message);
        }
    }
};

ENLUMO_TEST(BillingMathTest)
#include "tst_BillingMath.moc"
