/*
 * Checks InsightMath: the house balance between two meter readings, the choice of a main measuring
 * point per consumer, the length of a period in calendar months and the cost of an energy amount.
 * Small builders make the input, so a case spells out only what differs from the ordinary. The
 * balance and selection tests go through their cases inside one function, while the month and cost
 * tests take theirs from a _data() function that Qt Test calls first.
 */
#include "core/Dates.h"
#include "insights/InsightMath.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <algorithm>
#include <functional>

namespace {

// Takes wall-clock time in the zone of Dates::timeZone(), so two neighbouring midnights can lie 23
// or 25 hours apart. The month tests depend on that.
QDateTime brussels(int year, int month, int day, int hour = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, 0), Dates::timeZone());
}

// day must be a text that Dates::parse accepts, as the result is dereferenced at once. An empty
// house or studio is a missing value, not 0.
EnergyRow row(const QString& day, std::optional<double> house, std::optional<double> studio)
{
    EnergyRow result;
    result.date = *Dates::parse(day);
    result.house = house;
    result.studio = studio;
    result.days = 1;
    return result;
}

MeterReading reading(const QString& day, double value, bool newMeter = false)
{
    return MeterReading{day, value, QString(), newMeter};
}

DeviceProfile profile(const QString& id, const QString& consumer, bool primary = true, bool retired = false)
{
    DeviceProfile result(id, id);
    result.consumer = consumer;
    result.primary = primary;
    result.retired = retired;
    return result;
}

QStringList ids(const QList<DeviceProfile>& profiles)
{
    QStringList result;
    for (const DeviceProfile& p : profiles)
        result << p.id;
    std::sort(result.begin(), result.end());
    return result;
}

QString text(const HouseBalance& balance)
{
    const auto value = [](std::optional<double> v) {
        return v ? QString::number(*v) : QStringLiteral("none");
    };
    return QStringLiteral("(%1, %2, %3)")
        .arg(value(balance.generation), value(balance.consumption))
        .arg(balance.missing);
}

// One edit of the common input and the balance it must lead to. change runs when both boundary
// readings are already in the list, so it only adds or removes what is special. An empty
// commissioned means that no commissioning day is known.
struct BalanceCase
{
    const char* name;
    QString start;
    QString end;
    std::function<void(QList<EnergyRow>&, QList<MeterReading>&)> change;
    std::optional<QString> commissioned;
    HouseBalance expected;
};

} // namespace

class InsightBalanceTest : public QObject
{
    Q_OBJECT

private slots:
    void house()
    {
        const auto none = [](QList<EnergyRow>&, QList<MeterReading>&) {};
        // A missing studio value counts as a gap only from the commissioning day on. Commissioned
        // on the 3rd, one of the three days is missing; on the 10th, none is, and 3 x 5 = 15 from
        // the house remains; with no day given, all three are missing.
        const auto noStudio = [](QList<EnergyRow>& rows, QList<MeterReading>&) {
            for (EnergyRow& r : rows)
                r.studio.reset();
        };
        // The usual result is 3 x (5 + 3) = 24 generated and 1010 - 1000 + 24 = 34 consumed. A gap
        // withdraws both sums and leaves just the number of days affected. An expected {} is a
        // balance at its defaults, for periods without a day in them and for a new meter after the
        // start day up to and including the end day.
        const std::vector<BalanceCase> cases{
            {"same day", "2026-03-01", "2026-03-01", none, {}, {}},
            {"end before start", "2026-03-05", "2026-03-01", none, {}, {}},
            {"three whole days", "2026-03-01", "2026-03-04", none, {}, {24.0, 34.0, 0}},
            {"a day missing",
             "2026-03-01",
             "2026-03-04",
             [](QList<EnergyRow>& rows, QList<MeterReading>&) { rows.removeAt(1); },
             {},
             {std::nullopt, std::nullopt, 1}},
            {"a day without house",
             "2026-03-01",
             "2026-03-04",
             [](QList<EnergyRow>& rows, QList<MeterReading>&) { rows[2].house.reset(); },
             {},
             {std::nullopt, std::nullopt, 1}},
            {"new meter on the end day",
             "2026-03-01",
             "2026-03-04",
             [](QList<EnergyRow>&, QList<MeterReading>& r) { r.append(reading("2026-03-04", 0, true)); },
             {},
             {}},
            {"new meter inside",
             "2026-03-01",
             "2026-03-04",
             [](QList<EnergyRow>&, QList<MeterReading>& r) { r.append(reading("2026-03-02", 0, true)); },
             {},
             {}},
            {"new meter on the start day",
             "2026-03-01",
             "2026-03-04",
             [](QList<EnergyRow>&, QList<MeterReading>& r) { r.append(reading("2026-03-01", 0, true)); },
             {},
             {24.0, 34.0, 0}},
            {"new meter after the end day",
             "2026-03-01",
             "2026-03-04",
             [](QList<EnergyRow>&, QList<MeterReading>& r) { r.append(reading("2026-03-05", 0, true)); },
             {},
             {24.0, 34.0, 0}},
            {"commissioned on the third",
             "2026-03-01",
             "2026-03-04",
             noStudio,
             QString("2026-03-03"),
             {std::nullopt, std::nullopt, 1}},
            {"commissioned later",
             "2026-03-01",
             "2026-03-04",
             noStudio,
             QString("2026-03-10"),
             {15.0, 25.0, 0}},
            {"no commissioning day",
             "2026-03-01",
             "2026-03-04",
             noStudio,
             {},
             {std::nullopt, std::nullopt, 3}},
            {"first of two rows counts",
             "2026-03-01",
             "2026-03-04",
             [](QList<EnergyRow>& rows, QList<MeterReading>&) { rows.append(row("2026-03-02", 50, 50)); },
             {},
             {24.0, 34.0, 0}},
            {"second row of a day ignored",
             "2026-03-01",
             "2026-03-04",
             [](QList<EnergyRow>& rows, QList<MeterReading>&) {
                 // The first row of 2 March decides although it is empty. The complete rows behind
                 // it do not fill the gap.
                 rows.insert(1, row("2026-03-02", std::nullopt, std::nullopt));
                 rows.append(row("2026-03-02", 5, 3));
             },
             {},
             {std::nullopt, std::nullopt, 1}},
            // The clocks go forward on 29 March: the day still counts once.
            {"over the spring change",
             "2026-03-28",
             "2026-03-31",
             [](QList<EnergyRow>& rows, QList<MeterReading>&) {
                 // 2 x (1 + 2 + 3) = 12, plus the meter's 10 gives 22. The period lasts 71 hours,
                 // so dividing by 24 and truncating would find two days instead of three.
                 rows = {row("2026-03-28", 1, 1), row("2026-03-29", 2, 2), row("2026-03-30", 3, 3)};
             },
             {},
             {12.0, 22.0, 0}},
        };
        for (const BalanceCase& c : cases) {
            // Built anew for each case, since change edits it in place. The end day is not part of
            // the period, and the 100s on 4 March would show up in the sums if it were counted.
            QList<EnergyRow> rows{row("2026-03-01", 5, 3), row("2026-03-02", 5, 3), row("2026-03-03", 5, 3),
                                  row("2026-03-04", 100, 100)};
            const MeterReading start = reading(c.start, 1000);
            const MeterReading end = reading(c.end, 1010);
            QList<MeterReading> readings{start, end};
            c.change(rows, readings);
            const HouseBalance balance = InsightMath::house(start, end, rows, readings, c.commissioned);
            QVERIFY2(balance == c.expected, qPrintable(QString(c.name) + ": " + text(balance)));
        }
    }

    void selectionCountsOneMainPointPerConsumer()
    {
        using InsightMath::selected;
        // The names are equal once the white space around them is gone. With two main points in
        // one group neither is selected; making one of them not primary leaves the other.
        const DeviceProfile a = profile("Tapo:a", "Waschmaschine");
        const DeviceProfile b = profile("Tapo:b", " Waschmaschine\n");
        QCOMPARE(ids(selected({a, b})), QStringList());
        QCOMPARE(ids(selected({a, profile("Tapo:b", " Waschmaschine\n", false)})), QStringList{"Tapo:a"});
        QCOMPARE(ids(selected({profile("Tapo:r", "Trockner", true, true)})), QStringList());
        // A retired or hidden second point does not exclude the first.
        DeviceProfile hidden = profile("Tapo:h", "Kühlschrank");
        // Being hidden does not drop a device by itself: Tapo:h is in the result, the retired
        // Tapo:r is not.
        hidden.hidden = true;
        QCOMPARE(ids(selected({a, profile("Tapo:r", "Waschmaschine", true, true), hidden})),
                 QStringList({"Tapo:a", "Tapo:h"}));
        // A blank consumer is grouped under the id.
        QCOMPARE(ids(selected({profile("Tapo:1", " \t"), profile("Tapo:2", "Tapo:1")})), QStringList());
        QCOMPARE(ids(selected({profile("Tapo:1", ""), profile("Tapo:2", "Tapo:2")})),
                 QStringList({"Tapo:1", "Tapo:2"}));
        QCOMPARE(InsightMath::consumerGroup(profile("x", "\n Herd \r\n")), "Herd");
        QCOMPARE(InsightMath::consumerGroup(profile("x", "  ")), "x");
    }

    void monthsFraction_data()
    {
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        QTest::addColumn<double>("months");
        // Each month is weighed by its own length: 17 of January's 31 days and 14 of February's 28
        // give about 0.548 + 0.5 = 1.048.
        QTest::newRow("mid January to mid February")
            << brussels(2026, 1, 15) << brussels(2026, 2, 15) << 17.0 / 31 + 14.0 / 28;
        QTest::newRow("two whole months") << brussels(2026, 1, 1) << brussels(2026, 3, 1) << 2.0;
        QTest::newRow("March, an hour short") << brussels(2026, 3, 1) << brussels(2026, 4, 1) << 1.0;
        QTest::newRow("October, an hour long") << brussels(2026, 10, 1) << brussels(2026, 11, 1) << 1.0;
        // Parts of a month go by elapsed hours: March has 31 x 24 - 1 = 743, of which this Sunday
        // takes 23. October has 745 and its long Sunday 25.
        QTest::newRow("the short Sunday") << brussels(2026, 3, 29) << brussels(2026, 3, 30) << 23.0 / 743;
        QTest::newRow("the long Sunday") << brussels(2026, 10, 25) << brussels(2026, 10, 26) << 25.0 / 745;
        QTest::newRow("a whole year") << brussels(2026, 1, 1) << brussels(2027, 1, 1) << 12.0;
        QTest::newRow("equal") << brussels(2026, 1, 15) << brussels(2026, 1, 15) << 0.0;
        QTest::newRow("backwards") << brussels(2026, 2, 15) << brussels(2026, 1, 15) << 0.0;
    }
    void monthsFraction()
    {
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        QFETCH(double, months);
        const double result = InsightMath::monthsFraction(from, to);
        QVERIFY2(qAbs(result - months) < 1e-12, qPrintable(QString::number(result, 'g', 17)));
        // Whole months add exact ones.
        if (months == std::round(months))
            QCOMPARE(result, months);
    }

    void cost_data()
    {
        QTest::addColumn<double>("delta");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<double>("price");
        QTest::addColumn<QDateTime>("end");
        QTest::addColumn<double>("expected"); // NaN: none
        const QDateTime march = brussels(2026, 3, 1);
        // The column holds plain doubles, so NaN marks a case without a result. It has to be
        // tested with std::isnan, as NaN does not even equal itself.
        const double none = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("drawn") << 100.0 << true << 0.30 << march << 50.0;
        // Energy fed in is paid at the plan's 0.08: -50 x 0.08 plus two months at 10 gives 16.
        // Energy drawn costs the price: 100 x 0.30 + 20 = 50.
        QTest::newRow("fed in") << -50.0 << true << 0.30 << march << 16.0;
        QTest::newRow("disabled") << 100.0 << false << 0.30 << march << none;
        QTest::newRow("no time") << 100.0 << true << 0.30 << brussels(2026, 1, 1) << none;
        QTest::newRow("negative price") << 100.0 << true << -0.30 << march << none;
        // -0.0 is not below zero, so it passes as a price of 0 and the 20 for two months remain.
        QTest::newRow("price -0") << 100.0 << true << -0.0 << march << 20.0;
        QTest::newRow("infinite delta")
            << std::numeric_limits<double>::infinity() << true << 0.30 << march << none;
    }
    void cost()
    {
        QFETCH(double, delta);
        QFETCH(bool, enabled);
        QFETCH(double, price);
        QFETCH(QDateTime, end);
        QFETCH(double, expected);
        CostPlan plan{enabled, price, 0.08, 10, 99, 99, "ignored"};
        const std::optional<double> result = InsightMath::cost(delta, brussels(2026, 1, 1), end, plan);
        if (std::isnan(expected)) {
            QVERIFY(!result);
        } else {
            QVERIFY(result);
            QVERIFY2(qAbs(*result - expected) < 1e-9, qPrintable(QString::number(*result, 'g', 17)));
        }
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in a .cpp, and moc's code
// must be compiled where the class is visible.
ENLUMO_TEST(InsightBalanceTest)
#include "tst_InsightBalance.moc"
