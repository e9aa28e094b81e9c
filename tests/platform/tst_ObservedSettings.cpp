/*
 * Exercises the shared settings object and the chart settings built on it. Writes go through to
 * the INI file, and a changed signal follows only when the stored value really changes. Typed
 * reads take a fallback for values that are absent or of the wrong kind. watch() ties a reaction
 * to a set of keys and to the life of a context object.
 */
#include "platform/ChartSettings.h"
#include "platform/ObservedSettings.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QTest>

class ObservedSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test, so every one starts with an empty home although shared() hands out
    // the same object throughout the process.
    void init() { TestSupport::useFreshHome(); }

    void changesAreAnnouncedOnceAndStored()
    {
        ObservedSettings& settings = ObservedSettings::shared();
        QSignalSpy changed(&settings, &ObservedSettings::changed);

        settings.setValue("overview.chart.height", 300.0);
        // An int after a double must not count as a change, so the comparison cannot depend on the
        // type of the variant.
        settings.setValue("overview.chart.height", 300); // the same value as the file keeps it
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toString(), QString("overview.chart.height"));

        // Another handle on the file sees the value: it reached the disk.
        QSettings file(Paths::settingsFile(), QSettings::IniFormat);
        QCOMPARE(file.value("overview.chart.height").toDouble(), 300.0);

        settings.remove("overview.chart.height");
        // The key is already gone, so this removal is silent: one signal for the write and one for
        // the first removal make two.
        settings.remove("overview.chart.height");
        QCOMPARE(changed.count(), 2);
        QVERIFY(!settings.contains("overview.chart.height"));
    }

    void typedReadsFallBackOnAbsentOrForeignValues()
    {
        ObservedSettings& settings = ObservedSettings::shared();
        QCOMPARE(settings.number("charts.lineWidth.v1", 2.0), 2.0);
        QCOMPARE(settings.flag("overview.chart.grid", true), true);

        {
            // The inner block ends this handle before the reads below; QSettings writes pending
            // changes out when it is destroyed.
            auto file = Settings::open(); // written by hand or an older version
            file->setValue("charts.lineWidth.v1", "breit");
            file->setValue("overview.chart.grid", "vielleicht");
            file->setValue("overview.chart.points", true);
            file->setValue("charts.barWidth.v1", 1.5);
        }
        // "breit" is no number, so the read yields the fallback 2.0 rather than the 0 of a failed
        // conversion.
        QCOMPARE(settings.number("charts.lineWidth.v1", 2.0), 2.0);
        QCOMPARE(settings.flag("overview.chart.grid", true), true);
        QCOMPARE(settings.flag("overview.chart.points", false), true);
        QCOMPARE(settings.number("charts.barWidth.v1", 0.7), 1.5); // out of the slider's range, kept
    }

    void watchReactsToItsKeysWhileTheContextLives()
    {
        int reactions = 0;
        auto context = std::make_unique<QObject>();
        ObservedSettings::shared().watch(context.get(), ChartSettings::keys(), [&] { ++reactions; });

        ChartSettings::setBarWidth(0.5);
        ObservedSettings::shared().setValue("overview.chart.points", true); // not watched
        // Only the bar width is among the watched keys, so two writes give one reaction.
        QCOMPARE(reactions, 1);

        // Destroying the context ends the watch. The next write uses a new value, 0.6, because
        // repeating 0.5 would be silent anyway and prove nothing.
        context.reset();
        ChartSettings::setBarWidth(0.6);
        QCOMPARE(reactions, 1);
    }

    void chartSettingsDefaultsForeignPresentationAndReset()
    {
        QCOMPARE(ChartSettings::presentation(), QString("Linie"));
        QCOMPARE(ChartSettings::lineWidth(), 2.0);
        QCOMPARE(ChartSettings::barWidth(), 0.7);
        QVERIFY(!ChartSettings::drawsBars());

        ChartSettings::setPresentation("Balken");
        QVERIFY(ChartSettings::drawsBars());
        // A name other than the two known here is stored unchanged but draws no bars.
        ChartSettings::setPresentation("Flächen");
        QCOMPARE(ChartSettings::presentation(), QString("Flächen")); // kept as stored
        QVERIFY(!ChartSettings::drawsBars());

        ChartSettings::setLineWidth(6);
        ChartSettings::setBarWidth(0.15);
        // Created after the setters, so it counts the signals of reset() alone. All three settings
        // differ from their defaults at this point, "Flächen", 6 and 0.15, which gives exactly
        // three changes.
        QSignalSpy changed(&ObservedSettings::shared(), &ObservedSettings::changed);
        ChartSettings::reset();
        QCOMPARE(changed.count(), 3);
        QCOMPARE(ChartSettings::presentation(), QString("Linie"));
        QCOMPARE(ChartSettings::lineWidth(), 2.0);
        QCOMPARE(ChartSettings::barWidth(), 0.7);
    }
};

ENLUMO_TEST(ObservedSettingsTest)
#include "tst_ObservedSettings.moc"
