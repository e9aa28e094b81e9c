#include "SnapshotFiles.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "widget/EnergyProvider.h"
#include "widget/HistoryChart.h"
#include "widget/SourcePowerChart.h"
#include "widget/views/MeterBufferWidgetView.h"
#include "widget/views/PVHistoryWidgetView.h"
#include "widget/views/SolarChargingWidgetView.h"
#include "widget/views/SourcePowerWidgetView.h"
#include "widget/views/WidgetEmpty.h"
#include "widget/views/WidgetHeader.h"
#include "widget/views/WidgetPalette.h"
#include "widget/views/WidgetWindow.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QLabel>
#include <QLineSeries>
#include <QPen>
#include <QScatterSeries>
#include <QTest>

Q_DECLARE_METATYPE(EnergyEntry)

namespace {

const QDateTime generated = QDateTime(QDate(2025, 3, 31), QTime(10, 0), Qt::UTC);

// count days ending 2025-03-31, each with Haus 10 + index, Atelier 2, wallbox 5; the last provisional.
QList<PowerDay> history(int count)
{
    QList<PowerDay> days;
    for (int i = 0; i < count; ++i) {
        const QDate day = QDate(2025, 3, 31).addDays(i - count + 1);
        days.append(PowerDay{day.toString(Qt::ISODate), 10.0 + i, 2.0, 5.0, i < count - 1});
    }
    return days;
}

EnergyEntry entryWith(const std::function<void(PowerSnapshot&)>& change)
{
    PowerSnapshot snapshot = SnapshotFiles::full(generated);
    change(snapshot);
    return EnergyEntry{generated, snapshot};
}

QString header(const QWidget* view, bool detail)
{
    const auto* found = view->findChild<WidgetHeader*>();
    return found ? (detail ? found->detail() : found->title()) : QString();
}

QString labelText(const QWidget* view, const char* name)
{
    const auto* label = view->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QString();
}

QString emptyText(const QWidget* view)
{
    const auto* empty = view->findChild<WidgetEmpty*>();
    return empty ? empty->text() : QString();
}

QStringList series(const QList<DayPoint>& points, const QString& name)
{
    QStringList values;
    for (const DayPoint& point : points) {
        if (point.series == name)
            values << point.day.toUTC().toString(QStringLiteral("MM-dd")) + QLatin1Char('=') +
                          QString::number(point.value);
    }
    return values;
}

QStringList axisLabels(QChart* chart)
{
    for (QAbstractAxis* axis : chart->axes(Qt::Horizontal)) {
        if (auto* category = qobject_cast<QCategoryAxis*>(axis))
            return category->categoriesLabels();
    }
    return {};
}

} // namespace

// The four chart widgets over fixture snapshots: what they select, sum and
// label, and how they colour it, read from the charts' own series.
class ChartWidgetsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void init() { TestSupport::useFreshHome(); }

    void historyLengthsAndSums_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<int>("points");
        QTest::addColumn<QStringList>("marks");
        // Haus 10+i and Atelier 2 a day; the shown days alone are summed.
        QTest::newRow("one day") << 1 << int(WidgetFamily::medium) << "PV 1 Tage"
                                 << "Summe 12,0 kWh *" << 2 << QStringList{"31. März"};
        QTest::newRow("three days, medium") << 3 << int(WidgetFamily::medium) << "PV 3 Tage"
                                            << "Summe 39,0 kWh *" << 6 << QStringList{"29. März", "1. Apr."};
        QTest::newRow("31 days, medium")
            << 31 << int(WidgetFamily::medium) << "PV 14 Tage"
            << "Summe 497,0 kWh *" << 28
            << QStringList{"18. März", "21. März", "24. März", "27. März", "30. März"};
        QTest::newRow("31 days, large")
            << 31 << int(WidgetFamily::large) << "PV 30 Tage"
            << "Summe 825,0 kWh *" << 60
            << QStringList{"2. März", "9. März", "16. März", "23. März", "30. März"};
    }

    void historyLengthsAndSums()
    {
        QFETCH(int, length);
        QFETCH(int, family);
        QFETCH(QString, title);
        QFETCH(QString, detail);
        QFETCH(int, points);
        QFETCH(QStringList, marks);
        PVHistoryWidgetView view(WidgetFamily(family), nullptr);
        view.setEntry(entryWith([&](PowerSnapshot& s) { s.history = history(length); }));
        QCOMPARE(header(&view, false), title);
        QCOMPARE(header(&view, true), detail);
        QCOMPARE(view.points().size(), points);
        QCOMPARE(axisLabels(view.chart()), marks);
        QCOMPARE(labelText(&view, "footer"),
                 QStringLiteral("Letzter Tag 31. März: Haus %1,0 kWh · Atelier 2,0 kWh "
                                "· vorläufig")
                     .arg(10 + length - 1));
    }

    void missingAndZeroValuesAndOddKeys()
    {
        QList<PowerDay> days{
            {QStringLiteral("2025-03-28"), 4.2, std::nullopt, std::nullopt, true},
            {QStringLiteral("2025-03-29"), std::nullopt, std::nullopt, std::nullopt, true},
            {QStringLiteral("2025-03-30"), 0.0, 1.5, 0.0, true},
            {QStringLiteral("kaputt"), 3.0, 1.0, 2.0, true},
        };
        PVHistoryWidgetView plants(WidgetFamily::medium, nullptr);
        plants.setEntry(entryWith([&](PowerSnapshot& s) { s.history = days; }));
        // The day that does not parse draws nothing but counts in title, sum and footer.
        QCOMPARE(series(plants.points(), HistoryChart::house), (QStringList{"03-27=4.2", "03-29=0"}));
        QCOMPARE(series(plants.points(), HistoryChart::studio), (QStringList{"03-29=1.5"}));
        QCOMPARE(plants.points().first().id(), QStringLiteral("Haus2025-03-27T23:00:00Z"));
        QCOMPARE(header(&plants, false), QStringLiteral("PV 4 Tage"));
        QCOMPARE(header(&plants, true), QStringLiteral("Summe 9,7 kWh"));
        QCOMPARE(labelText(&plants, "footer"),
                 QStringLiteral("Letzter Tag kaputt: Haus 3,0 kWh · Atelier 1,0 kWh"));

        SolarChargingWidgetView solar(WidgetFamily::medium, nullptr);
        solar.setEntry(entryWith([&](PowerSnapshot& s) { s.history = days; }));
        QCOMPARE(series(solar.points(), HistoryChart::generation), (QStringList{"03-27=4.2", "03-29=1.5"}));
        QCOMPARE(series(solar.points(), HistoryChart::wallbox), (QStringList{"03-29=0"}));
        QCOMPARE(header(&solar, true), QStringLiteral("PV 9,7 kWh · Laden 2,0 kWh"));
        // The day without PV breaks the line into two.
        int generationLines = 0;
        for (QAbstractSeries* drawn : solar.chart()->series()) {
            auto* line = qobject_cast<QLineSeries*>(drawn);
            if (line && drawn->type() == QAbstractSeries::SeriesTypeLine &&
                drawn->name() == HistoryChart::generation) {
                ++generationLines;
                QCOMPARE(line->pen().color(), WidgetPalette::generation());
                QCOMPARE(line->pen().widthF(), 2.0);
            }
        }
        QCOMPARE(generationLines, 2);
    }

    void sumsWithoutValues()
    {
        const QList<PowerDay> days{
            {QStringLiteral("2025-03-30"), std::nullopt, std::nullopt, std::nullopt, true},
            {QStringLiteral("2025-03-31"), std::nullopt, std::nullopt, std::nullopt, false}};
        PVHistoryWidgetView plants(WidgetFamily::medium, nullptr);
        plants.setEntry(entryWith([&](PowerSnapshot& s) { s.history = days; }));
        QCOMPARE(header(&plants, true), QStringLiteral("Summe — *"));
        QCOMPARE(labelText(&plants, "footer"),
                 QStringLiteral("Letzter Tag 31. März: Haus — · Atelier — · vorläufig"));
        QVERIFY(plants.points().isEmpty());
        SolarChargingWidgetView solar(WidgetFamily::large, nullptr);
        solar.setEntry(entryWith([&](PowerSnapshot& s) { s.history = days; }));
        QCOMPARE(header(&solar, true), QStringLiteral("PV 0,0 kWh · Laden 0,0 kWh"));
    }

    void barsStackInThePlantColours()
    {
        PVHistoryWidgetView view(WidgetFamily::medium, nullptr);
        view.setEntry(entryWith([&](PowerSnapshot& s) { s.history = history(2); }));
        const QList<QAbstractSeries*> drawn = view.chart()->series();
        QCOMPARE(drawn.size(), 2);
        auto* house = qobject_cast<QAreaSeries*>(drawn[0]);
        auto* studio = qobject_cast<QAreaSeries*>(drawn[1]);
        QCOMPARE(house->name(), QStringLiteral("Haus"));
        QCOMPARE(house->color(), WidgetPalette::house());
        QCOMPARE(studio->name(), QStringLiteral("Atelier"));
        QCOMPARE(studio->color(), WidgetPalette::studio());
        // Atelier's first bar stands on Haus's first (10 kWh) and reaches 12.
        QCOMPARE(studio->lowerSeries()->at(0).y(), 10.0);
        QCOMPARE(studio->upperSeries()->at(1).y(), 12.0);
    }

    void emptyTexts_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<EnergyEntry>("entry");
        QTest::addColumn<QString>("text");
        const EnergyEntry none{generated, std::nullopt};
        const EnergyEntry full = entryWith([](PowerSnapshot& s) {
            s.history = history(3);
            s.meterTrend = QList<PowerMeterPoint>{{QStringLiteral("2025-03-01"), 0}};
        });
        QTest::newRow("PV, none") << "EnlumoPVHistory" << none
                                  << "Enlumo öffnen, um den PV-Verlauf bereitzustellen.";
        QTest::newRow("PV, empty history")
            << "EnlumoPVHistory" << entryWith([](PowerSnapshot& s) { s.history = QList<PowerDay>(); })
            << "Enlumo öffnen, um den PV-Verlauf bereitzustellen.";
        QTest::newRow("solar, no history") << "EnlumoSolarCharging" << entryWith([](PowerSnapshot&) {})
                                           << "Enlumo öffnen, um Sonne & Ladungen bereitzustellen.";
        QTest::newRow("meter, none") << "EnlumoMeterBuffer" << none
                                     << "Enlumo öffnen, um den Zählerverlauf bereitzustellen.";
        QTest::newRow("meter, no trend although the rest is there")
            << "EnlumoMeterBuffer" << entryWith([](PowerSnapshot& s) { s.history = history(3); })
            << "Enlumo öffnen, um den Zählerverlauf bereitzustellen.";
        QTest::newRow("meter, one point")
            << "EnlumoMeterBuffer" << full << "Noch zu wenige Ablesungen im laufenden Zeitraum.";
        QTest::newRow("sources, none")
            << "EnlumoSourcePower" << none << "Enlumo öffnen, um Messpunkte bereitzustellen.";
        QTest::newRow("sources, empty although the rest is full")
            << "EnlumoSourcePower" << entryWith([](PowerSnapshot& s) {
                   s.history = history(3);
                   s.sources.clear();
               })
            << "Enlumo öffnen, um Messpunkte bereitzustellen.";
    }

    void emptyTexts()
    {
        QFETCH(QString, kind);
        QFETCH(EnergyEntry, entry);
        QFETCH(QString, text);
        const WidgetKind* known = WidgetCatalogue::find(kind);
        WidgetWindow window(Placement{kind, known->families.first(), QPoint()});
        window.view()->setEntry(entry);
        QCOMPARE(emptyText(window.view()), text);
        QVERIFY(!window.view()->findChild<WidgetHeader*>());
    }

    void meterBuffer()
    {
        MeterBufferWidgetView view(WidgetFamily::medium, nullptr);
        view.setEntry(entryWith([](PowerSnapshot& s) {
            s.bufferKWh.reset();
            s.periodStart = QStringLiteral("2025-03-01");
            s.meterDay = QStringLiteral("2025-03-30");
            s.meterTrend = QList<PowerMeterPoint>{{QStringLiteral("2025-03-01"), 0},
                                                  {QStringLiteral("2025-3-9"), 5},
                                                  {QStringLiteral("2025-03-15"), -12.5},
                                                  {QStringLiteral("2025-03-30"), -20}};
        }));
        QCOMPARE(header(&view, false), QStringLiteral("Ablesepuffer"));
        QCOMPARE(header(&view, true), QStringLiteral("—"));
        // Every point counts in the footer, also the one left out of the chart.
        QCOMPARE(view.points().size(), 3);
        QCOMPARE(labelText(&view, "footer"), QStringLiteral("Seit 1. März · 4 Ablesungen · letzte 30. März"));
        const QList<QAbstractSeries*> drawn = view.chart()->series();
        QCOMPARE(drawn.size(), 3);
        auto* zero = qobject_cast<QLineSeries*>(drawn[0]);
        QCOMPARE(zero->name(), QStringLiteral("Null"));
        QCOMPARE(zero->pen().dashPattern(), (QList<qreal>{3, 3}));
        QCOMPARE(zero->pen().widthF(), 1.0);
        QVERIFY(qAbs(zero->pen().color().alphaF() - 0.5) < 0.01);
        auto* area = qobject_cast<QAreaSeries*>(drawn[1]);
        QCOMPARE(area->color().rgb(), WidgetPalette::generation().rgb());
        QVERIFY(qAbs(area->color().alphaF() - 0.15) < 0.01);
        QCOMPARE(area->upperSeries()->at(2).y(), -20.0);
        QCOMPARE(area->lowerSeries()->at(2).y(), 0.0);
        auto* line = qobject_cast<QLineSeries*>(drawn[2]);
        QCOMPARE(line->pen().widthF(), 2.0);
        QCOMPARE(line->count(), 3);
        QVERIFY(axisLabels(view.chart()).size() >= 3 && axisLabels(view.chart()).size() <= 5);

        MeterBufferWidgetView small(WidgetFamily::small, nullptr);
        small.setEntry(entryWith([](PowerSnapshot& s) {
            s.periodStart.reset();
            s.meterDay.reset();
            s.meterTrend =
                QList<PowerMeterPoint>{{QStringLiteral("2025-03-01"), 1}, {QStringLiteral("2025-03-30"), 2}};
        }));
        QCOMPARE(header(&small, true), QStringLiteral("1.234,6 kWh"));
        QCOMPARE(labelText(&small, "footer"), QStringLiteral("Seit — · 2 Ablesungen · letzte —"));
        QVERIFY(axisLabels(small.chart()).size() >= 2 && axisLabels(small.chart()).size() <= 3);
    }

    void sourcesByMagnitude()
    {
        const auto source = [](const char* id, std::optional<double> watts, bool current) {
            return PowerSource{QString::fromLatin1(id), QString::fromLatin1(id).toUpper(), watts,
                               std::nullopt, current};
        };
        SourcePowerWidgetView view(WidgetFamily::medium, nullptr);
        view.setEntry(entryWith([&](PowerSnapshot& s) {
            s.sources = {source("a-none", std::nullopt, true),
                         source("b-plug", 40, false),
                         source("c-pv", -3200, true),
                         source("d-wallbox", 11000, true),
                         source("e-plus", 500, true),
                         source("f-minus", -500, true),
                         source("g-zero", 0, true)};
        }));
        QStringList ids;
        for (const PowerSource& shown : view.sources())
            ids << shown.id;
        QCOMPARE(ids, (QStringList{"d-wallbox", "c-pv", "e-plus", "f-minus", "b-plug", "g-zero"}));
        QCOMPARE(view.annotations(),
                 (QStringList{"11.000 W", "-3.200 W", "500 W", "-500 W", "40 W · alt", "0 W"}));
        QColor grey = WidgetPalette::secondary();
        grey.setAlphaF(0.4);
        QCOMPARE(view.colours(), (QList<QColor>{WidgetPalette::wallbox(), WidgetPalette::generation(),
                                                WidgetPalette::wallbox(), WidgetPalette::generation(), grey,
                                                WidgetPalette::wallbox()}));
        // 12:00 in Brussels.
        QCOMPARE(header(&view, true), QStringLiteral("12:00"));
        QCOMPARE(labelText(&view, "footer"),
                 QStringLiteral("Messpunkte, kein nachgewiesener Stromfluss. Grau: nicht aktuell."));
    }

    void sourceLimitsPerFamily()
    {
        QList<PowerSource> nine;
        for (int i = 1; i <= 9; ++i)
            nine.append(PowerSource{QString::number(i), QStringLiteral("Punkt %1").arg(i), 100.0 * i,
                                    std::nullopt, true});
        QCOMPARE(SourcePowerChart::strongest(nine, WidgetFamily::medium).size(), 6);
        QCOMPARE(SourcePowerChart::strongest(nine, WidgetFamily::medium).first().id, QStringLiteral("9"));
        QCOMPARE(SourcePowerChart::strongest(nine, WidgetFamily::large).size(), 9);

        SourcePowerWidgetView view(WidgetFamily::large, nullptr);
        view.setEntry(entryWith([](PowerSnapshot& s) {
            s.sources = {
                PowerSource{QStringLiteral("x"), QStringLiteral("X"), std::nullopt, std::nullopt, true}};
        }));
        QCOMPARE(header(&view, false), QStringLiteral("Leistung je Quelle"));
        QVERIFY(view.sources().isEmpty());
        QVERIFY(view.chart()->series().isEmpty());
        QVERIFY(!labelText(&view, "footer").isEmpty());
    }

    // Through the real provider, in every size, from full, sparse and empty files.
    void rendersEveryWidget()
    {
        QList<PowerSource> sources;
        for (int i = 0; i < 12; ++i)
            sources.append(PowerSource{QStringLiteral("s%1").arg(i), QStringLiteral("Messpunkt %1").arg(i),
                                       (i % 3 == 0 ? -1 : 1) * 250.0 * (i + 1), std::nullopt, i % 4 != 3});
        PowerSnapshot full = SnapshotFiles::full(generated);
        full.history = history(31);
        full.sources = sources;
        full.periodStart = QStringLiteral("2025-01-01");
        full.meterTrend = QList<PowerMeterPoint>{{QStringLiteral("2025-01-01"), 0},
                                                 {QStringLiteral("2025-02-01"), 35},
                                                 {QStringLiteral("2025-03-01"), 12},
                                                 {QStringLiteral("2025-03-30"), -8}};
        PowerSnapshot sparse = SnapshotFiles::full(generated);
        QList<PowerDay> gaps = history(10);
        gaps[3].house.reset();
        gaps[3].studio.reset();
        gaps[6].wallbox.reset();
        sparse.history = gaps;
        sparse.meterTrend =
            QList<PowerMeterPoint>{{QStringLiteral("2025-03-01"), 2}, {QStringLiteral("2025-03-30"), 4}};
        const QList<std::pair<QString, std::optional<PowerSnapshot>>> files{
            {QStringLiteral("full"), full},
            {QStringLiteral("sparse"), sparse},
            {QStringLiteral("empty"), std::nullopt}};
        for (const auto& [name, snapshot] : files) {
            if (snapshot)
                SnapshotFiles::write(*snapshot);
            else
                SnapshotFiles::writeBytes("{kaputt");
            const EnergyEntry entry = EnergyProvider([] { return generated; }).snapshot();
            QCOMPARE(entry.snapshot.has_value(), snapshot.has_value());
            for (const WidgetKind& kind : WidgetCatalogue::all()) {
                for (WidgetFamily family : kind.families) {
                    WidgetWindow window(Placement{kind.kind, family, QPoint()});
                    window.view()->setEntry(entry);
                    window.show();
                    QVERIFY(QTest::qWaitForWindowExposed(&window));
                    SnapshotFiles::savePng(&window, QStringLiteral("widget-%1-%2-%3.png")
                                                        .arg(kind.kind, WidgetCatalogue::name(family), name));
                }
            }
        }
    }
};

ENLUMO_TEST(ChartWidgetsTest)
#include "tst_ChartWidgets.moc"
