/*
 * Checks how start times for an appliance are picked from forecast power samples. Samples are
 * keyed by Brussels wall clock text; find takes them with a run length in hours and a clock, keeps
 * starts from now on whose whole run is covered, and puts the highest energy first. Small helpers
 * build the forecast, the expected instants and a clock that stands still.
 */
#include "planning/StartSlots.h"
#include "support/TestRegistry.h"

#include <QTest>

namespace {

const QTimeZone brussels("Europe/Brussels");

// The map sorts by its text key, so the samples may be given in any order; a repeated key keeps
// the last value.
SolarForecast samples(const QList<std::pair<QString, double>>& watts)
{
    SolarForecast forecast;
    for (const auto& [stamp, w] : watts)
        forecast.watts.insert(stamp, w);
    return forecast;
}

QDateTime local(const QString& text)
{
    QDateTime time = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Keeps the digits of the wall clock and changes just the zone they are read in, so the result
    // does not depend on the zone of the machine.
    time.setTimeZone(brussels);
    return time;
}

StartSlots::Clock at(const QString& text)
{
    return [now = local(text)] { return now; };
}

} // namespace

class StartSlotsTest : public QObject
{
    Q_OBJECT

private slots:
    void onlyACoveredRunIsOffered()
    {
        const SolarForecast forecast = samples(
            {{"2026-06-01 10:00:00", 0}, {"2026-06-01 11:00:00", 1000}, {"2026-06-01 12:00:00", 2000}});
        const auto found = StartSlots::find(forecast, brussels, 2, at("2026-06-01 09:30:00"));
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0].start, local("2026-06-01 10:00:00"));
        // Power runs in a straight line between samples: (0 + 1000) / 2 + (1000 + 2000) / 2 = 2000
        // Wh. A start at 11:00 would need power until 13:00 and is left out.
        QCOMPARE(found[0].kWh, 2.0);
    }

    void gapsUpTo5400SecondsAreBridged_data()
    {
        QTest::addColumn<QString>("second");
        QTest::addColumn<int>("count");
        // From 10:00 to 11:30 is exactly 5400 s, the longest gap still bridged; one second more
        // and the run from 10:00 is no longer covered.
        QTest::newRow("5400 s") << "2026-06-01 11:30:00" << 1;
        QTest::newRow("5401 s") << "2026-06-01 11:30:01" << 0;
    }
    void gapsUpTo5400SecondsAreBridged()
    {
        QFETCH(QString, second);
        QFETCH(int, count);
        const SolarForecast forecast = samples({{"2026-06-01 10:00:00", 500}, {second, 500}});
        // A run of one hour inside the gap.
        QCOMPARE(StartSlots::find(forecast, brussels, 1, at("2026-06-01 08:00:00")).size(), count);
    }

    void runsEndAtTheLastSampleAndStartFromNow()
    {
        const SolarForecast forecast = samples(
            {{"2026-06-01 08:00:00", 100}, {"2026-06-01 09:00:00", 100}, {"2026-06-01 10:00:00", 100}});
        // 09:00 runs to the last sample; 10:00 would end after it; 08:00 is past.
        const auto found = StartSlots::find(forecast, brussels, 1, at("2026-06-01 08:00:01"));
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0].start, local("2026-06-01 09:00:00"));
    }

    void equalEnergyKeepsTheEarlierStartFirst()
    {
        const SolarForecast forecast = samples({{"2026-06-01 09:00:00", 300},
                                                {"2026-06-01 10:00:00", 300},
                                                {"2026-06-01 11:00:00", 300},
                                                {"2026-06-01 12:00:00", 900},
                                                {"2026-06-01 13:00:00", 900}});
        const auto found = StartSlots::find(forecast, brussels, 1, at("2026-06-01 07:00:00"));
        // The starts give 300, 300, 600 and 900 Wh. 13:00 is the last sample and has no hour after
        // it.
        QCOMPARE(found.size(), 4);
        QCOMPARE(found[0].start, local("2026-06-01 12:00:00"));
        QCOMPARE(found[1].start, local("2026-06-01 11:00:00"));
        QCOMPARE(found[2].start, local("2026-06-01 09:00:00"));
        QCOMPARE(found[3].start, local("2026-06-01 10:00:00"));
    }

    void otherKeysAndShortEstimatesGiveNothing()
    {
        // Neither the T between date and time nor the German order of the date is a key that
        // counts, so no sample remains.
        QVERIFY(StartSlots::find(samples({{"2026-06-01T10:00:00", 1}, {"01.06.2026 11:00", 1}}), brussels, 1,
                                 at("2026-06-01 07:00:00"))
                    .isEmpty());
        QList<std::pair<QString, double>> day;
        for (int hour = 8; hour <= 14; ++hour)
            day.append({QStringLiteral("2026-06-01 %1:00:00").arg(hour, 2, 10, QLatin1Char('0')), 1000});
        QVERIFY(StartSlots::find(samples(day), brussels, 8, at("2026-06-01 07:00:00")).isEmpty());
        // Samples from 08:00 to 14:00 span six hours: eight don't fit, and six fit in one place,
        // from 08:00.
        QCOMPARE(StartSlots::find(samples(day), brussels, 6, at("2026-06-01 07:00:00")).size(), 1);
    }
};

ENLUMO_TEST(StartSlotsTest)
#include "tst_StartSlots.moc"
