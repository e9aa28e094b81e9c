/*
 * Draws the dashboard's widgets into PNG files in a folder beside the test program, for a person
 * to look at. Each test builds widgets from fixed texts and data and passes them to one helper,
 * which shows, grabs and saves them. The pictures are not compared with earlier ones; a test fails
 * only if a window does not appear, a file cannot be saved or a picture is nearly uniform. The
 * chart settings are shared by all tests, so a test that changes them resets them afterwards.
 */
#include "core/Dates.h"
#include "dashboard/views/DashboardChartControls.h"
#include "dashboard/views/DashboardDeviceHistory.h"
#include "dashboard/views/DashboardHistoryChart.h"
#include "dashboard/views/DashboardMetric.h"
#include "dashboard/views/DashboardPanel.h"
#include "dashboard/views/DashboardPowerNode.h"
#include "dashboard/views/DashboardSolarHero.h"
#include "platform/ChartSettings.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "ui/EnergyPalette.h"
#include "ui/views/Icons.h"

#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QTest>

namespace {

QString folder()
{
    return QCoreApplication::applicationDirPath() + "/screenshots";
}

// Renders the widget at its height for the width and checks the picture is
// not blank.
void render(QWidget* widget, int width, const QString& name)
{
    // The frame lives on the stack and becomes the widget's parent, so it deletes the widget on
    // return. Callers pass a new widget each time and must not touch it afterwards.
    QWidget frame;
    frame.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&frame);
    layout->setContentsMargins(16, 16, 16, 16);
    widget->setParent(&frame);
    layout->addWidget(widget);
    // Wrapping texts need more height at a smaller width, so the height is asked for the given
    // width if the layout supports that. The size hint below is the lower limit.
    const int height = frame.hasHeightForWidth() ? frame.heightForWidth(width) : frame.sizeHint().height();
    frame.resize(width, std::max(height, frame.sizeHint().height()));
    frame.show();
    // A failing QVERIFY leaves this function only; the calling test goes on with its next picture.
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    // Keeps the event loop running a moment longer, so pending layout and paint events are handled
    // before the grab.
    QTest::qWait(20);
    const QImage image = frame.grab().toImage();
    QVERIFY(QDir().mkpath(folder()));
    QVERIFY(image.save(folder() + "/" + name));
    // Samples every fourth pixel in both directions and compares it with the top left one, which
    // lies in the 16 pixel margin and so shows plain background. A 900 by 400 image gives 225 x
    // 100 = 22500 samples, of which more than 50 must differ.
    int differing = 0;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            differing += image.pixel(x, y) != first ? 1 : 0;
    QVERIFY2(differing > 50, qPrintable(name));
}

// Thirty days from 10 March to 8 April with each kind of gap the chart has to draw: a missing
// value in one series and a day without a point. The result has 29 points.
QList<DashboardChartPoint> month()
{
    QList<DashboardChartPoint> points;
    const QDate first(2026, 3, 10);
    for (int i = 0; i < 30; ++i) {
        const QDate day = first.addDays(i);
        // A wave on a slow rise. Its lowest value is about 3.8 at i = 14, so no bar or line falls
        // below zero.
        const double sun = 6 + 5 * std::sin(i / 3.0) + i * 0.2;
        std::optional<double> house = sun * 1.6, studio = sun, wallbox;
        // A charge on every fourth day only, the first on 11 March with 7.5 + 1 = 8.5; the other
        // days have no value.
        if (i % 4 == 1)
            wallbox = 7.5 + (i % 3);
        if (i == 8 || i == 9)
            house.reset(); // a gap of two days
        if (i == 17)
            studio.reset();
        // Here i = 22 is 1 April.
        if (i == 22)
            continue; // a day without a point
        points.append({Dates::startOfDay(day), house, studio, wallbox});
    }
    return points;
}

// Covers 22 to 28 October without the 24th. The first device has a value on the six remaining
// days, the second on the 22nd, 26th and 28th only.
QList<DeviceDay> deviceWeek()
{
    QList<DeviceDay> days;
    const QDate today(2026, 10, 28);
    for (int back = 6; back >= 0; --back) {
        if (back == 4)
            continue;
        const QString key = Dates::key(today.addDays(-back));
        // The last number is a full day's 86400 seconds for past days and half of that for today,
        // which fits the noon that deviceCard sets as its clock.
        days.append({"Tapo:1", key, 1.1 + back * 0.3, back ? 86400.0 : 43200.0});
        if (back % 2 == 0)
            days.append({"Tuya:7", key, 0.4, 30000});
    }
    return days;
}

// Returns a card without a parent; render takes it over, directly or inside a panel.
DashboardDeviceHistory* deviceCard(const QSet<QString>& selected)
{
    auto* card = new DashboardDeviceHistory(
        deviceWeek(), {DeviceProfile("Tapo:1", "Waschmaschine"), DeviceProfile("Tuya:7", "Kühlschrank")},
        selected);
    // Pins the card to the last day of deviceWeek, so the picture does not depend on the date of
    // the run.
    card->setClock([] { return QDateTime(QDate(2026, 10, 28), QTime(12, 0), Dates::timeZone()); });
    return card;
}

} // namespace

class DashboardGalleryTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Icons::useDesktopTheme();
        // One home serves the whole class, so settings changed by one test would still hold in the
        // next.
        TestSupport::useFreshHome();
    }

    void tiles()
    {
        auto* grid = new QWidget;
        auto* layout = new QGridLayout(grid);
        layout->setSpacing(14);
        layout->addWidget(new DashboardMetric("PV heute", "23,4 kWh",
                                              "PV Haus und PV Atelier seit Mitternacht", "sun.max",
                                              EnergyPalette::generation()),
                          0, 0);
        layout->addWidget(
            new DashboardMetric("Wallboxen", "7,5 kWh", "", "bolt.car", EnergyPalette::wallbox()), 0, 1);
        layout->addWidget(
            new DashboardMetric("Netzbezug", "123.456.789,0 kWh",
                                "Ein sehr langer Wert schrumpft erst und wird dann gekürzt; eine "
                                "lange Erläuterung bricht um.",
                                "bolt.fill", EnergyPalette::consumption()),
            0, 2);
        auto* nodes = new QWidget;
        auto* row = new QHBoxLayout(nodes);
        row->addWidget(new DashboardPowerNode("PV", "4,2 kW", "Haus 2,8 kW · Atelier 1,4 kW", "sun.max.fill",
                                              EnergyPalette::generation()));
        row->addWidget(new DashboardPowerNode("Haus", "1,1 kW", "Verbrauch", "house.fill", Qt::darkGray));
        row->addWidget(new DashboardPowerNode("Netz", "−3,1 kW",
                                              "Einspeisung ins Netz, eine lange Zeile, die nach der zweiten "
                                              "Zeile abgeschnitten wird, damit die Kachel ruhig bleibt.",
                                              "bolt.fill", EnergyPalette::consumption()));
        layout->addWidget(new DashboardPanel("Energiefluss", "Jetzt, alle 60 Sekunden", "bolt.circle", nodes),
                          1, 0, 1, 3);
        // Shows a panel with an empty subtitle, over two of the three columns.
        layout->addWidget(new DashboardPanel(
                              "Ohne Untertitel", "", "cloud.sun",
                              new DashboardMetric("Morgen", "18 kWh", "Prognose", "cloud.sun", Qt::darkCyan)),
                          2, 0, 1, 2);
        render(grid, 900, "dashboard-tiles.png");
    }

    void solarHero()
    {
        render(new DashboardSolarHero("23,4 kWh", "15,1 kWh", "8,3 kWh", "Seit Mitternacht · beide Anlagen"),
               900, "dashboard-solar.png");
        // Built anew for the narrow width, because the first render has already deleted its
        // widget.
        render(new DashboardSolarHero("23,4 kWh", "15,1 kWh", "8,3 kWh", "Seit Mitternacht · beide Anlagen"),
               380, "dashboard-solar-narrow.png");
    }

    void historyChart()
    {
        ChartSettings::reset();
        auto* lines = new DashboardHistoryChart(month());
        // Three hours into 21 March, so the selection is not exactly on a point's midnight. That
        // day has both PV values but no charge.
        lines->setSelected(Dates::startOfDay(QDate(2026, 3, 21)).addSecs(3 * 3600));
        render(new DashboardPanel("Sonne und Ladungen", "Letzte 30 Tage", "chart.bar.xaxis", lines), 900,
               "dashboard-history-lines.png");

        ChartSettings::setPresentation("Balken");
        // The first ten days end on 19 March and so include the two days without a house value.
        render(new DashboardHistoryChart(month().mid(0, 10)), 900, "dashboard-history-bars.png");
        ChartSettings::reset();
        render(new DashboardHistoryChart({}), 700, "dashboard-history-empty.png");
    }

    void chartControls()
    {
        auto* controls = new DashboardChartControls;
        // The controls start closed; without this the picture would show no more than the header.
        controls->setExpanded(true);
        render(controls, 800, "dashboard-chart-controls.png");
        ChartSettings::setPresentation("Balken");
        auto* bars = new DashboardChartControls;
        bars->setExpanded(true);
        render(bars, 500, "dashboard-chart-controls-bars.png");
        ChartSettings::reset();
    }

    void deviceHistory()
    {
        // One selected id, Matter:3, has neither days nor a profile, so the card is drawn with a
        // selection it has no data for.
        render(new DashboardPanel("Geräte", "Ausgewählte Messpunkte", "powerplug",
                                  deviceCard({"Tapo:1", "Tuya:7", "Matter:3"})),
               800, "dashboard-device-history.png");
        ChartSettings::setPresentation("Balken");
        render(deviceCard({"Tapo:1"}), 700, "dashboard-device-history-bars.png");
        ChartSettings::reset();
        // With nothing selected the card still receives the week's data.
        render(deviceCard({}), 600, "dashboard-device-history-none.png");
    }
};

ENLUMO_TEST(DashboardGalleryTest)
#include "tst_DashboardGallery.moc"
