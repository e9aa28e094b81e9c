/*
 * Checks the dashboard's tiles as a user sees them: the texts in view, the fonts and cuts chosen
 * for long figures, the painted colours and the geometry after layout. Where geometry counts, a
 * test builds the widget, sizes and shows it and waits for the window to be exposed, since sizes
 * read earlier need not be final. Later changes are polled with the QTRY macros where the layout
 * settles in the event loop. Two tests take their cases from a _data function that fills the table
 * their QFETCH lines read.
 */
#include "dashboard/views/DashboardBadge.h"
#include "dashboard/views/DashboardFittedLabel.h"
#include "dashboard/views/DashboardMetric.h"
#include "dashboard/views/DashboardPanel.h"
#include "dashboard/views/DashboardPowerNode.h"
#include "dashboard/views/DashboardSolarHero.h"
#include "dashboard/views/DashboardStyle.h"
#include "support/TestRegistry.h"
#include "support/WidgetTexts.h"
#include "ui/views/FlowLayout.h"
#include "ui/views/Icons.h"

#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Whether any opaque pixel of the label's picture has about this colour.
bool drawsColour(const QLabel* label, const QColor& colour)
{
    // A label without a picture yields an empty image, so neither loop runs and the answer is
    // false.
    const QImage image = label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Faint edge pixels are skipped by the alpha bound. The tolerance leaves room for
            // rounding: for a red of 40, values from 33 to 47 count as equal.
            if (pixel.alpha() > 200 && std::abs(pixel.red() - colour.red()) < 8 &&
                std::abs(pixel.green() - colour.green()) < 8 && std::abs(pixel.blue() - colour.blue()) < 8)
                return true;
        }
    }
    return false;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, apart from names with a special
// role such as initTestCase and the _data functions. Each test builds its own widgets, so none
// relies on what an earlier one left.
class DashboardTilesTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test, so the widgets below are built after the icon theme is
    // chosen.
    void initTestCase() { Icons::useDesktopTheme(); }

    void panelShowsTitleSubtitleAndContent()
    {
        auto* body = new QLabel("Inhalt");
        DashboardPanel panel("Energiefluss", "Heute, live", "bolt.circle", body);
        QCOMPARE(visibleTexts(&panel), (QStringList{"Energiefluss", "Heute, live", "Inhalt"}));
        QCOMPARE(panel.content(), body);
        // The body is created with new and not deleted here: as a child of the panel it is
        // destroyed with it.
        QCOMPARE(body->parentWidget(), &panel);

        // Without a subtitle only the title line, the symbol centred beside it.
        DashboardPanel bare("Energiefluss", "", "bolt.circle", nullptr);
        bare.resize(400, 120);
        bare.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bare));
        QVERIFY(!bare.findChild<QLabel*>("dashboardPanelSubtitle"));
        const QLabel* title = bare.findChild<QLabel*>("dashboardPanelTitle");
        QCOMPARE(bare.iconLabel()->geometry().center().y(), title->geometry().center().y());
    }

    void panelTintsItsSymbol()
    {
        DashboardPanel green("A", "", "bolt.circle", nullptr);
        QVERIFY(drawsColour(green.iconLabel(), DashboardStyle::green()));
        const QColor blue(40, 90, 220);
        DashboardPanel tinted("A", "", "bolt.circle", nullptr, blue);
        QVERIFY(drawsColour(tinted.iconLabel(), blue));
        // Rules out that the default green is still drawn somewhere beside the given tint.
        QVERIFY(!drawsColour(tinted.iconLabel(), DashboardStyle::green()));
    }

    void metricReadsAsOneSentence()
    {
        DashboardMetric metric("Heute erzeugt", "12,3 kWh", "PV Haus und Atelier", "sun.max", Qt::darkGreen);
        QCOMPARE(metric.accessibleName(), "Heute erzeugt, 12,3 kWh, PV Haus und Atelier");
        QCOMPARE(visibleTexts(&metric), (QStringList{"Heute erzeugt", "12,3 kWh", "PV Haus und Atelier"}));
        QCOMPARE(metric.tint(), QColor(Qt::darkGreen));
    }

    // A figure first shrinks to 0.7 (metric) or 0.6 (power node) of its size,
    // then is cut on its one line.
    void longFiguresShrinkThenAreCut_data()
    {
        QTest::addColumn<QString>("tile");
        QTest::addColumn<int>("smallest");
        // int() cuts the fraction: 29 * 0.7 = 20.3 gives 20, 23 * 0.6 = 13.8 gives 13, and 50 *
        // 0.6 gives 30. A changed font size or shrink limit has to be repeated here.
        QTest::newRow("metric") << "metric" << int(29 * 0.7);
        QTest::newRow("power node") << "node" << int(23 * 0.6);
        QTest::newRow("solar total") << "hero" << int(50 * 0.6);
    }
    void longFiguresShrinkThenAreCut()
    {
        QFETCH(QString, tile);
        QFETCH(int, smallest);
        const QString shortValue = "4 kW";
        const QString longValue = "123.456.789.012.345.678,9 kWh";
        // Returns the tile to size and show together with the label that holds its figure. The
        // tile has no parent, so the caller must take ownership.
        auto make = [&](const QString& value) -> std::pair<QWidget*, DashboardFittedLabel*> {
            if (tile == "metric") {
                auto* metric = new DashboardMetric("Titel", value, "", "sun.max", Qt::red);
                return {metric, metric->valueLabel()};
            }
            if (tile == "node") {
                auto* node = new DashboardPowerNode("Titel", value, "", "sun.max", Qt::red);
                return {node, node->valueLabel()};
            }
            auto* hero = new DashboardSolarHero(value, "1", "2", "");
            return {hero, hero->energyLabel()};
        };
        for (const QString& value : {shortValue, longValue}) {
            auto [widget, label] = make(value);
            // Takes ownership before the first QVERIFY, which returns from the test when it fails
            // and would otherwise leak the tile.
            std::unique_ptr<QWidget> owner(widget);
            widget->resize(tile == "hero" ? 320 : 200, widget->sizeHint().height());
            widget->show();
            QVERIFY(QTest::qWaitForWindowExposed(widget));
            // font() keeps the full size the label starts from, while shownFont() tells the size
            // in use after fitting.
            const int size = label->font().pixelSize();
            if (value == shortValue) {
                QCOMPARE(label->shownFont().pixelSize(), size);
                QCOMPARE(label->shownText(), value);
            } else {
                QCOMPARE(label->shownFont().pixelSize(), smallest);
                // 0x2026 is the ellipsis. The length check after it shows that characters were
                // dropped and not just a mark added.
                QVERIFY(label->shownText().endsWith(QChar(0x2026)));
                QVERIFY(label->shownText().size() < value.size());
            }
            // Cutting affects what is shown; text() still returns the whole figure.
            QCOMPARE(label->text(), value);
        }
    }

    // A figure is fitted again when its text or its room changes.
    void aFigureFollowsItsTextAndWidth()
    {
        const QString longValue = "123.456.789.012.345.678,9 kWh";
        DashboardMetric metric("Titel", longValue, "", "sun.max", Qt::red);
        metric.resize(200, metric.sizeHint().height());
        metric.show();
        QVERIFY(QTest::qWaitForWindowExposed(&metric));
        DashboardFittedLabel* label = metric.valueLabel();
        const int size = label->font().pixelSize();
        QVERIFY(label->shownText().endsWith(QChar(0x2026)));
        // The label fits itself within setText: the next lines read the result before the event
        // loop has run again.
        label->setText("4 kW");
        QCOMPARE(label->shownFont().pixelSize(), size);
        QCOMPARE(label->shownText(), QStringLiteral("4 kW"));
        label->setText(longValue);
        QCOMPARE(label->shownFont().pixelSize(), int(29 * 0.7));
        metric.resize(1200, metric.height());
        // The label gets its new width through the tile's layout, so the result is polled. Once
        // the whole text fits, the font must be back at full size too.
        QTRY_COMPARE(label->shownText(), longValue);
        QCOMPARE(label->shownFont().pixelSize(), size);
    }

    // The symbols sit on a rounded tint of their own, painted in the tint.
    void badgeIsARoundedTint_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<double>("radius");
        // With radius 10 a 34 px square keeps straight edges. Radius 28 is half of 56, which
        // leaves no straight edge and makes a circle.
        QTest::newRow("rounded square") << 34 << 10.0;
        QTest::newRow("circle") << 56 << 28.0;
    }
    void badgeIsARoundedTint()
    {
        QFETCH(int, size);
        QFETCH(double, radius);
        const QColor tint(200, 30, 30);
        DashboardBadge badge(tint, radius);
        badge.setFixedSize(size, size);
        const QImage image = badge.grab().toImage();
        QCOMPARE(image.pixelColor(size / 2, size / 2), tint);
        // The middle of the top edge belongs to both shapes, the corners to neither. In the circle
        // this point lies about 27 px from the centre, inside the radius of 28, and a corner about
        // 39 px.
        QCOMPARE(image.pixelColor(size / 2, 1), tint);
        QVERIFY(image.pixelColor(0, 0) != tint);
        QVERIFY(image.pixelColor(size - 1, size - 1) != tint);
    }

    void metricDetailKeepsItsHeightAndWraps()
    {
        DashboardMetric empty("Titel", "1", "", "sun.max", Qt::red);
        DashboardMetric longer("Titel", "1",
                               "Eine lange Erläuterung, die in einer schmalen Kachel über mehrere Zeilen "
                               "umbrechen muss, statt abgeschnitten zu werden.",
                               "sun.max", Qt::red);
        for (DashboardMetric* metric : {&empty, &longer}) {
            // Wrapped text makes the height depend on the width, so the height is asked for at the
            // very width that is set.
            metric->resize(220, metric->heightForWidth(220));
            metric->show();
            QVERIFY(QTest::qWaitForWindowExposed(metric));
        }
        QVERIFY(empty.detailLabel()->height() >= 28);
        // The metric shows its detail in full, here more than two lines, unlike the power node,
        // which stops at two.
        QVERIFY(longer.detailLabel()->height() >
                2 * QFontMetrics(longer.detailLabel()->font()).lineSpacing());
        QVERIFY(longer.height() > empty.height());
    }

    void powerNodeCutsItsDetailAfterTwoLines()
    {
        DashboardPowerNode node("Netz", "1,2 kW", QString("Bezug aus dem Netz ").repeated(8), "bolt.fill",
                                Qt::blue);
        node.resize(150, 300);
        node.show();
        QVERIFY(QTest::qWaitForWindowExposed(&node));
        QCOMPARE(visibleTexts(&node).mid(0, 2), (QStringList{"Netz", "1,2 kW"}));
        const QLabel* detail = node.detailLabel();
        // heightForWidth() is what the whole text would need. Without this check a detail that
        // just fills two lines would pass the next one with nothing cut.
        QVERIFY(detail->heightForWidth(detail->width()) > detail->height());
        QCOMPARE(detail->height(), 2 * QFontMetrics(detail->font()).lineSpacing());
    }

    void solarHeroTextsAndNarrowLayout()
    {
        DashboardSolarHero hero("23,4 kWh", "15,1 kWh", "8,3 kWh", "Seit Mitternacht, beide Anlagen");
        QCOMPARE(visibleTexts(&hero),
                 (QStringList{"DEINE SONNENENERGIE HEUTE", "23,4 kWh", "Seit Mitternacht, beide Anlagen",
                              "PV Haus", "15,1 kWh", "PV Atelier", "8,3 kWh"}));
        QStringList rows;
        for (const QWidget* row : hero.findChildren<QWidget*>("dashboardSolarSource"))
            rows << row->accessibleName();
        QCOMPARE(rows, (QStringList{"PV Haus, 15,1 kWh", "PV Atelier, 8,3 kWh"}));

        hero.resize(900, 210);
        hero.show();
        QVERIFY(QTest::qWaitForWindowExposed(&hero));
        // Side by side means that the plants start right of the total and that their top lies
        // above its bottom; the second check excludes a diagonal arrangement.
        QTRY_VERIFY(hero.plantColumn()->x() > hero.totalColumn()->geometry().right());
        QVERIFY(hero.plantColumn()->y() < hero.totalColumn()->geometry().bottom());

        // Narrow: the plants move below the total, still 220 wide.
        hero.resize(330, hero.heightForWidth(330));
        QTRY_VERIFY(hero.plantColumn()->y() >= hero.totalColumn()->geometry().bottom());
        QCOMPARE(hero.plantColumn()->width(), 220);
        // 210 is the minimum height, which the stacked columns must exceed.
        QVERIFY(hero.height() > 210);

        DashboardSolarHero empty("", "", "", "");
        QCOMPARE(empty.minimumHeight(), 210);
        QCOMPARE(visibleTexts(&empty), (QStringList{"DEINE SONNENENERGIE HEUTE", "PV Haus", "PV Atelier"}));
    }
};

// The class has Q_OBJECT inside a .cpp file, so the moc output is included below, after the full
// class definition; without it the link fails.
ENLUMO_TEST(DashboardTilesTest)
#include "tst_DashboardTiles.moc"
