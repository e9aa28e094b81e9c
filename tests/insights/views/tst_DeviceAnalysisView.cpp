/*
 * Checks the device analysis page: which days and runs a period takes in, how days are gathered
 * into buckets, the comparison with the period before, costs, saved evaluations and exports. Most
 * tests begin with fiveRuns(), which writes a washing machine's readings to disk and lets the
 * store turn them into days and runs. The page is then built on that store and driven through its
 * setters or its widgets. Expected sums are taken from the store's own days, so the tests check
 * the selection and the wording rather than the energy calculation.
 */
#include "InsightViewFixture.h"
#include "insights/views/DeviceAnalysisView.h"
#include "platform/AtomicFile.h"
#include "platform/ChartSettings.h"
#include "support/ChartTexts.h"
#include "support/TestRegistry.h"
#include "ui/EnergyPalette.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <cmath>
#include <limits>

namespace {

// A local time, so that midnight and the change of day fall where the page's calendar has them.
QDateTime brussels(int y, int m, int d, int h = 0, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), Dates::timeZone());
}

// One-minute readings at `watts` from `from` up to `to`, then a quarter of an
// hour at 0 W that ends the run; each reading in the day batch of its day.
void burst(const InsightViewFixture& f, const QDateTime& from, const QDateTime& to, double watts)
{
    // Collects the readings by local day, so that each file is written once. The burst from 23:30
    // to 00:20 is split into 30 readings for the first day and 36 for the next, 15 of them at 0 W.
    QMap<QString, QList<TapoMeter>> byDay;
    auto add = [&](const QDateTime& at, double w) {
        TapoMeter meter;
        meter.id = QStringLiteral("w");
        meter.host = QStringLiteral("192.168.1.20");
        meter.name = QStringLiteral("Waschmaschine");
        meter.model = QStringLiteral("P110");
        meter.watts = w;
        // The time is stored in UTC, while the key below uses the local day. Just after midnight
        // the two can name different dates.
        meter.received = at.toUTC();
        meter.status = TapoMeter::currentStatus;
        byDay[Dates::key(at)].append(meter);
    };
    for (QDateTime at = from; at <= to; at = at.addSecs(60))
        add(at, watts);
    for (int i = 1; i <= 15; ++i)
        add(to.addSecs(60 * i), 0);
    for (auto it = byDay.cbegin(); it != byDay.cend(); ++it)
        HistoryDatabase(f.root).append(it.value(),
                                       QStringLiteral("Tapo/history-") + it.key() + QStringLiteral(".jsonl"));
}

QStringList keys(const QList<DeviceDay>& days)
{
    QStringList result;
    for (const DeviceDay& day : days)
        result << day.day;
    return result;
}

// Adds up the days from `from` up to but without `before`. The keys are year-month-day with
// padding, so comparing them as text gives the order of the dates. It doesn't look at the device,
// which is fine here as only one has readings.
double sum(const QList<DeviceDay>& days, const QString& from, const QString& before)
{
    double kWh = 0;
    for (const DeviceDay& day : days) {
        if (day.day >= from && day.day < before)
            kWh += day.kWh;
    }
    return kWh;
}

// The comparison line as the page should word it: energy with three decimals and hours with one,
// both in the app's locale. The seconds are turned into hours here, so 5400 would read as 1.5 with
// the locale's decimal sign.
QString comparisonOf(double kWh, double seconds)
{
    return QStringLiteral("Gleich langer Vorzeitraum: ") + Dates::locale().toString(kWh, 'f', 3) +
           QStringLiteral(" kWh bei ") + Dates::locale().toString(seconds / 3600, 'f', 1) +
           QStringLiteral(" Messstunden. Nur bei ähnlicher Abdeckung vergleichen.");
}

} // namespace

class DeviceAnalysisViewTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<InsightViewFixture> f;

    // The washing machine's five runs, analysed by the store.
    void fiveRuns(const QString& color = QStringLiteral("Blau"))
    {
        f = std::make_unique<InsightViewFixture>();
        f->clock = brussels(2026, 3, 15, 12);
        InsightsConfig config;
        DeviceProfile profile(QStringLiteral("Tapo:w"), QStringLiteral("Waschmaschine"));
        profile.color = color;
        config.profiles.append(profile);
        DeviceProfile other(QStringLiteral("Tapo:x"), QStringLiteral("Herd"));
        // A second profile without readings, so the device list has more than one entry while the
        // days and runs belong to the washing machine.
        config.profiles.append(other);
        AtomicFile::write(f->settingsFile(), config.encoded());
        burst(*f, brussels(2025, 12, 20, 12), brussels(2025, 12, 20, 13), 600);
        burst(*f, brussels(2026, 1, 10, 12), brussels(2026, 1, 10, 13), 600);
        // Crosses midnight and the turn of the month: one run, but energy on two days, 28 February
        // and 1 March.
        burst(*f, brussels(2026, 2, 28, 23, 30), brussels(2026, 3, 1, 0, 20), 1200);
        burst(*f, brussels(2026, 3, 5, 10), brussels(2026, 3, 5, 11), 600);
        // Starts exactly at midnight, the first moment after a period that ends on 10 March, and
        // so tests the upper bound.
        burst(*f, brussels(2026, 3, 11, 0), brussels(2026, 3, 11, 0, 30), 600);
        TestSupport::wait(f->store->load());
        // Five bursts have to give five runs. The one across midnight must not count twice,
        // although its readings are in two files.
        QCOMPARE(f->store->runs().size(), 5);
    }

private slots:
    // Follows the page from its opening state to a chosen device and period, and then to a period
    // turned upside down.
    void defaultsAndPeriodFilters()
    {
        fiveRuns();
        DeviceAnalysisView page(*f->store);
        // The period on opening is the last month, counted back from the clock: 15 February to 15
        // March.
        QCOMPARE(page.from(), QDate(2026, 2, 15));
        QCOMPARE(page.to(), QDate(2026, 3, 15));
        // No device: nothing to save or export.
        QVERIFY(page.visibleDays().isEmpty());
        QVERIFY(!page.findChild<QPushButton*>(QStringLiteral("analysisSave"))->isEnabled());
        QVERIFY(!page.findChild<QPushButton*>(QStringLiteral("analysisExport"))->isEnabled());
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("analysisSummary"))->text(),
                 QStringLiteral("0,000 kWh beobachtet · 0,0 Messstunden"));

        auto* device = page.findChild<QComboBox*>(QStringLiteral("analysisDevice"));
        QCOMPARE(device->itemText(0), QStringLiteral("Auswählen"));
        // The separator stays with an empty room.
        QCOMPARE(device->itemText(1), QStringLiteral("Waschmaschine · "));
        // The index is set and the signal sent by hand, as QComboBox sends activated only when a
        // user makes the choice.
        device->setCurrentIndex(1);
        emit device->activated(1);
        QCOMPARE(page.selected(), QStringLiteral("Tapo:w"));

        page.setPeriod(QDate(2026, 3, 1), QDate(2026, 3, 10));
        QCOMPARE(keys(page.visibleDays()), (QStringList{"2026-03-01", "2026-03-05"}));
        // The run from the evening before is in, the one from midnight after the last day is not.
        const QList<DeviceRun> runs = page.visibleRuns();
        // A run counts if it reaches into the period, even if it began before it. The newest run
        // comes first in the list.
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs.last().start, brussels(2026, 2, 28, 23, 30));
        QCOMPARE(runs.first().start, brussels(2026, 3, 5, 10));
        QCOMPARE(page.findChildren<QWidget*>(QStringLiteral("analysisRun")).size(), 2);
        QVERIFY(page.findChild<QPushButton*>(QStringLiteral("analysisSave"))->isEnabled());
        QCOMPARE(page.report().device, QStringLiteral("Waschmaschine"));
        page.resize(1100, 1400);
        saveScreenshot(&page, QStringLiteral("device-analysis.png"));

        // From after to: no days, and the day before from is compared.
        page.setPeriod(QDate(2026, 3, 6), QDate(2026, 3, 5));
        QVERIFY(page.visibleDays().isEmpty());
        QVERIFY(page.visibleRuns().isEmpty());
        QVERIFY(!page.findChild<QPushButton*>(QStringLiteral("analysisSave"))->isEnabled());
        double seconds = 0;
        for (const DeviceDay& day : f->store->days())
            if (day.day == u"2026-03-05")
                seconds = day.seconds;
        // With the ends swapped the comparison still has a length of one day, so it is 5 March,
        // the day before from. The expected energy takes that day in and leaves out 6 March.
        QCOMPARE(page.comparison(), comparisonOf(sum(f->store->days(), "2026-03-05", "2026-03-06"), seconds));
    }

    void withoutADeviceTheChartIsEmpty_data()
    {
        QTest::addColumn<QString>("presentation");
        QTest::newRow("lines") << ChartSettings::lines;
        QTest::newRow("bars") << ChartSettings::bars;
    }
    // Without a device there are no categories. The axis has to show neither grid nor line, and no
    // placeholder dash may be drawn in place of a label, while the axis title stays.
    void withoutADeviceTheChartIsEmpty()
    {
        QFETCH(QString, presentation);
        fiveRuns();
        // Set before the page is built, so that its chart starts out in the wanted form.
        ChartSettings::setPresentation(presentation);
        DeviceAnalysisView page(*f->store);
        page.resize(1100, 1400);
        page.show();
        auto* view = page.findChild<QChartView*>(QStringLiteral("analysisChart"));
        QCOMPARE(qobject_cast<QBarSeries*>(view->chart()->series().value(0)) != nullptr,
                 presentation == ChartSettings::bars);
        auto* x = qobject_cast<QBarCategoryAxis*>(view->chart()->axes(Qt::Horizontal).value(0));
        QVERIFY(x);
        QCOMPARE(x->count(), 0);
        QVERIFY(!x->isGridLineVisible() && !x->isLineVisible());
        // The chart draws its texts only after events have run, so the title is waited for. Once
        // it is there, the missing dash says something.
        QTRY_VERIFY(drawnTexts(view).contains(QStringLiteral("Zeitraum")));
        QVERIFY2(!drawnTexts(view).contains(QStringLiteral("–")), qPrintable(drawnTexts(view).join(" | ")));
    }

    void comparisonLength_data()
    {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<QString>("previousFrom");
        QTest::newRow("one day") << QDate(2026, 3, 6) << QDate(2026, 3, 6) << "2026-03-05";
        // The period before has the same number of days and ends the day before from: 29 to 31
        // January are 3 days, February has 28, together 31.
        QTest::newRow("31 days") << QDate(2026, 3, 1) << QDate(2026, 3, 31) << "2026-01-29";
    }
    void comparisonLength()
    {
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(QString, previousFrom);
        fiveRuns();
        DeviceAnalysisView page(*f->store);
        page.setSelected(QStringLiteral("Tapo:w"));
        page.setPeriod(from, to);
        double kWh = 0, seconds = 0;
        for (const DeviceDay& day : f->store->days()) {
            // Takes the days from previousFrom up to but without from, the same span the page
            // should use, and only those of the chosen device.
            if (day.device == u"Tapo:w" && day.day >= previousFrom && day.day < Dates::key(from)) {
                kWh += day.kWh;
                seconds += day.seconds;
            }
        }
        // Keeps the comparison from passing with nothing on either side.
        QVERIFY(kWh > 0);
        QCOMPARE(page.comparison(), comparisonOf(kWh, seconds));
        QVERIFY(page.findChild<QLabel*>(QStringLiteral("analysisComparison"))->isVisibleTo(&page));
    }

    void bucketsAtEachResolution_data()
    {
        QTest::addColumn<int>("resolution");
        QTest::addColumn<QStringList>("expected");
        // The run across midnight gives two days here. The one on 11 March is missing because the
        // period ends on the 10th.
        QTest::newRow("Tag") << int(Resolution::day)
                             << QStringList{"2025-12-20", "2026-01-10", "2026-02-28", "2026-03-01",
                                            "2026-03-05"};
        QTest::newRow("Monat") << int(Resolution::month)
                               << QStringList{"2025-12-01", "2026-01-01", "2026-02-01", "2026-03-01"};
        // Each bucket carries the first day of its span, even where that lies before the period:
        // 20 December falls into the quarter that began on 1 October.
        QTest::newRow("Quartal") << int(Resolution::quarter) << QStringList{"2025-10-01", "2026-01-01"};
        // Winter across the turn of the year.
        QTest::newRow("Jahreszeit") << int(Resolution::season) << QStringList{"2025-12-01", "2026-03-01"};
        QTest::newRow("Jahr") << int(Resolution::year) << QStringList{"2025-01-01", "2026-01-01"};
    }
    void bucketsAtEachResolution()
    {
        QFETCH(int, resolution);
        QFETCH(QStringList, expected);
        fiveRuns();
        DeviceAnalysisView page(*f->store);
        page.setSelected(QStringLiteral("Tapo:w"));
        page.setPeriod(QDate(2025, 12, 1), QDate(2026, 3, 10));
        auto* picker = page.findChild<QComboBox*>(QStringLiteral("analysisResolution"));
        // The enum value doubles as the index, so the entries of the picker have to stand in the
        // order of Resolution.
        picker->setCurrentIndex(resolution);
        emit picker->activated(resolution);
        const QList<DeviceDay> buckets = page.buckets();
        QCOMPARE(keys(buckets), expected);
        double total = 0, expectedTotal = 0;
        for (const DeviceDay& bucket : buckets)
            total += bucket.kWh;
        for (const DeviceDay& day : page.visibleDays())
            expectedTotal += day.kWh;
        // Gathering must neither lose nor double any energy. The tolerance is there because the
        // sums are added up in a different order.
        QVERIFY(std::abs(total - expectedTotal) < 1e-9);
    }

    void costLine_data()
    {
        QTest::addColumn<double>("price");
        QTest::addColumn<bool>("shown");
        // A price of 0 is a valid price and shows a cost of 0. A negative or infinite one is
        // treated as if none were set.
        QTest::newRow("0") << 0.0 << true;
        QTest::newRow("0.35") << 0.35 << true;
        QTest::newRow("negative") << -0.1 << false;
        QTest::newRow("not finite") << std::numeric_limits<double>::infinity() << false;
    }
    // The cost line appears once a usable price is set, and the report carries the price under the
    // same condition. Turning the price off takes it out of the report, whatever the number is.
    void costLine()
    {
        QFETCH(double, price);
        QFETCH(bool, shown);
        fiveRuns();
        DeviceAnalysisView page(*f->store);
        page.setSelected(QStringLiteral("Tapo:w"));
        page.setPeriod(QDate(2026, 3, 1), QDate(2026, 3, 10));
        auto* cost = page.findChild<QLabel*>(QStringLiteral("analysisCost"));
        QVERIFY(!cost->isVisibleTo(&page));
        page.setPrice(true, price);
        QCOMPARE(cost->isVisibleTo(&page), shown);
        QCOMPARE(page.report().price.has_value(), shown);
        if (shown) {
            double kWh = 0;
            for (const DeviceDay& day : page.visibleDays())
                kWh += day.kWh;
            QCOMPARE(cost->text(), QStringLiteral("Verbrauchskosten für beobachtete Energie: ") +
                                       Dates::locale().toCurrencyString(price * kWh, QStringLiteral("€"), 2) +
                                       QStringLiteral(" · ohne Grundpreis"));
        }
        page.setPrice(false, price);
        QVERIFY(!page.report().price);
    }

    void markColours_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("Rot") << "Rot" << EnergyPalette::error();
        // A name the page doesn't know gets the same colour as "Rot", which is also the colour
        // while no device is chosen.
        QTest::newRow("unknown") << "Grün" << EnergyPalette::error();
        QTest::newRow("Blau") << "Blau" << EnergyPalette::accent();
        QTest::newRow("Violett") << "Violett" << EnergyPalette::purple();
        QTest::newRow("Orange") << "Orange" << EnergyPalette::warning();
    }
    void markColours()
    {
        QFETCH(QString, name);
        QFETCH(QColor, colour);
        InsightViewFixture fixture;
        InsightsConfig config;
        DeviceProfile profile(QStringLiteral("Tapo:w"), QStringLiteral("Waschmaschine"));
        profile.color = name;
        config.profiles.append(profile);
        // Colours come from the profile alone, so the config is set directly and no readings are
        // needed.
        fixture.store->setConfig(config);
        DeviceAnalysisView page(*fixture.store);
        QCOMPARE(page.markColor(), EnergyPalette::error()); // no device
        page.setSelected(QStringLiteral("Tapo:w"));
        QCOMPARE(page.markColor(), colour);
    }

    void presetsFollowTheBrusselsCalendar_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QDate>("from");
        // Still 31 December in UTC.
        QTest::newRow("this year on 1 January")
            << brussels(2027, 1, 1, 0, 30) << "analysisThisYear" << QDate(2027, 1, 1);
        // The same for the month: in summer time 00:30 on 1 April is 22:30 on 31 March in UTC.
        QTest::newRow("this month on the first")
            << brussels(2026, 4, 1, 0, 30) << "analysisThisMonth" << QDate(2026, 4, 1);
        QTest::newRow("this month") << brussels(2026, 4, 17, 23, 30) << "analysisThisMonth"
                                    << QDate(2026, 4, 1);
    }
    // The presets run from the start of the year or month to today. They also drop the saved
    // evaluation, so that the page shows the period just chosen.
    void presetsFollowTheBrusselsCalendar()
    {
        QFETCH(QDateTime, now);
        QFETCH(QString, button);
        QFETCH(QDate, from);
        InsightViewFixture fixture;
        fixture.clock = now;
        DeviceAnalysisView page(*fixture.store);
        // Any id will do, as the test only asks whether the button clears it.
        page.setSaved(QUuid::createUuid());
        page.findChild<QPushButton*>(button)->click();
        QCOMPARE(page.from(), from);
        QCOMPARE(page.to(), Dates::day(now));
        QCOMPARE(page.findChild<QDateEdit*>(QStringLiteral("analysisFrom"))->date(), from);
        QVERIFY(!page.saved());
        // Without days of the device "Gesamt" keeps from.
        page.setPeriod(QDate(2020, 5, 5), QDate(2020, 5, 6));
        page.setSaved(QUuid::createUuid());
        page.findChild<QPushButton*>(QStringLiteral("analysisAll"))->click();
        QCOMPARE(page.from(), QDate(2020, 5, 5));
        QCOMPARE(page.to(), Dates::day(now));
        QVERIFY(!page.saved());
    }

    // A saved evaluation is a copy with a period of its own: it keeps its id, its subtitle and its
    // export while the pickers move on, and it shows no comparison.
    void savingTwiceGivesTwoEntriesAndASavedOneKeepsItsPeriod()
    {
        fiveRuns();
        DeviceAnalysisView page(*f->store);
        page.setSelected(QStringLiteral("Tapo:w"));
        page.setPeriod(QDate(2026, 3, 1), QDate(2026, 3, 10));
        auto* save = page.findChild<QPushButton*>(QStringLiteral("analysisSave"));
        save->click();
        QTRY_COMPARE(f->store->reports().size(), 1);
        // Moves the clock by a minute, so that the two evaluations get different times of
        // creation.
        f->clock = f->clock.addSecs(60);
        save->click();
        QTRY_COMPARE(f->store->reports().size(), 2);
        QVERIFY(f->store->reports()[0].id != f->store->reports()[1].id);
        QVERIFY(f->store->reports()[0].created != f->store->reports()[1].created);
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("analysisMessage"))->text(),
                 QStringLiteral("Auswertung dauerhaft gespeichert."));

        auto* savedPicker = page.findChild<QComboBox*>(QStringLiteral("analysisSaved"));
        QCOMPARE(savedPicker->itemText(0), QStringLiteral("Aktuelle Auswahl"));
        QCOMPARE(savedPicker->itemText(1), QStringLiteral("Geräteauswertung · ") +
                                               Dates::shortDateTime(f->store->reports()[0].created));
        // Entry 0 is the current choice, so the saved ones start at 1 and index 2 is the second
        // report in the store.
        savedPicker->setCurrentIndex(2);
        emit savedPicker->activated(2);
        const InsightReport stored = f->store->reports()[1];
        QCOMPARE(page.saved(), std::optional<QUuid>(stored.id));
        // The pickers move; the saved evaluation keeps its own period.
        page.setPeriod(QDate(2026, 3, 7), QDate(2026, 3, 6));
        QCOMPARE(page.report().id, stored.id);
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("analysisChartSubtitle"))->text(),
                 QStringLiteral("Waschmaschine · 2026-03-01 bis 2026-03-10"));
        QVERIFY(!page.findChild<QLabel*>(QStringLiteral("analysisComparison"))->isVisibleTo(&page));
        // From after to: saving is off, exporting the stored evaluation is not.
        QVERIFY(!save->isEnabled());
        QVERIFY(page.findChild<QPushButton*>(QStringLiteral("analysisExport"))->isEnabled());
    }

    void exportsTheBytesOfEachFormat_data()
    {
        // The index is the position in the format picker, so the rows have to follow the order of
        // its entries.
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("format");
        QTest::newRow("CSV") << 0 << "CSV";
        QTest::newRow("JSON") << 1 << "JSON";
        QTest::newRow("HTML") << 2 << "HTML";
    }
    void exportsTheBytesOfEachFormat()
    {
        QFETCH(int, index);
        QFETCH(QString, format);
        fiveRuns();
        DeviceAnalysisView page(*f->store);
        page.setSelected(QStringLiteral("Tapo:w"));
        page.setPeriod(QDate(2026, 3, 1), QDate(2026, 3, 10));
        page.setPrice(true, 0.3);
        page.findChild<QPushButton*>(QStringLiteral("analysisSave"))->click();
        QTRY_COMPARE(f->store->reports().size(), 1);
        // Taken from the store and then selected, so the page exports this very report and the
        // bytes can be compared with it.
        const InsightReport stored = f->store->reports().first();
        page.setSaved(stored.id);

        page.findChild<QComboBox*>(QStringLiteral("analysisFormat"))->setCurrentIndex(index);
        page.findChild<QPushButton*>(QStringLiteral("analysisExport"))->click();
        // The click returns while the dialog is still open. The dialog is looked for under the
        // page's window.
        QFileDialog* open = page.window()->findChild<QFileDialog*>(QStringLiteral("analysisExportDialog"));
        QVERIFY(open);
        const QString suffix = format.toLower();
        QCOMPARE(open->selectedFiles().value(0).section(QLatin1Char('/'), -1),
                 QStringLiteral("Enlumo-Geräteauswertung.") + suffix);
        const QString path = TestSupport::sandboxRoot() + QStringLiteral("/auswertung.") + suffix;
        // Stands in for the user's choice of a file. The dialog is then closed by rejecting it, so
        // that the signal sent here is the one choice it reports.
        emit open->fileSelected(path);
        QMetaObject::invokeMethod(open, "reject");
        // Waits for the file to appear, since the export needn't be finished when the signal
        // returns.
        QTRY_VERIFY(QFile::exists(path));
        QCOMPARE(AtomicFile::read(path), stored.exported(format));
    }
};

// As the class with Q_OBJECT is defined in this .cpp, its moc file has to be included below it.
ENLUMO_TEST(DeviceAnalysisViewTest)
#include "tst_DeviceAnalysisView.moc"
