#include "EconomicsViewFixtures.h"
#include "economics/views/AnnualCOCITERView.h"
#include "economics/views/HistoricalCOCITERView.h"
#include "support/TestRegistry.h"
#include "support/WidgetTexts.h"

#include <QPushButton>
#include <QToolButton>

using namespace EconomicsViews;

namespace {

HistoricalCOCITER::Row card(const QString& month, std::optional<double> price, std::optional<double> index)
{
    HistoricalCOCITER::Row row;
    row.month = month;
    row.source = "https://lieferant.home.arpa/tarifkarten/" + month + ".pdf";
    row.note = "Karte " + month;
    row.price = price;
    row.index = index;
    row.renewableCT = 2.968;
    return row;
}

struct Archive
{
    HistoricalCOCITERView view;
    explicit Archive(const HistoricalCOCITER& history) : view(history)
    {
        view.resize(760, 900);
        view.findChild<QToolButton*>("historicalToggle")->click();
        view.show();
        QCoreApplication::processEvents();
    }
    void choose(const QString& year) { view.findChild<QPushButton*>("historicalYear" + year)->click(); }
    QString missing() const
    {
        auto* label = view.findChild<QLabel*>("historicalMissing");
        return label->isVisibleTo(&view) ? label->text() : QString();
    }
    QStringList texts(const QString& name) const
    {
        QStringList result;
        for (QLabel* label : view.findChildren<QLabel*>(name))
            result << label->text();
        return result;
    }
};

AnnualCOCITER::Contract contract(const QString& start, const QString& end, const QString& source)
{
    AnnualCOCITER::Contract result;
    result.start = start;
    result.end = end;
    result.cardMonth = start.left(7);
    result.source = source;
    result.kind = "Festpreis";
    return result;
}

} // namespace

// The archive and the annual model as the store loads them from the shipped
// start data, and small models for the edges the start data lacks.
class TariffReferenceViewsTest : public QObject
{
    Q_OBJECT

private slots:
    void archiveOfTheStartData()
    {
        StoreFixture fixture;
        QVERIFY(fixture.store->historical());
        const HistoricalCOCITER& history = *fixture.store->historical();
        Archive a(history);
        QCOMPARE(a.view.findChild<QToolButton*>("historicalToggle")->text(),
                 QStringLiteral("Originalarchiv · %1 Monatskarten (nicht die Jahreszuordnung)")
                     .arg(history.rows.size()));
        QCOMPARE(a.view.year(), QStringLiteral("2026"));
        QVERIFY(a.view.findChild<QPushButton*>("historicalYear2026")->isChecked());
        // Shipped up to June: July to October are asked for, November not.
        QCOMPARE(a.missing(), QStringLiteral("Keine Karte im Archiv: 2026-07, 2026-08, 2026-09, 2026-10"));
        QCOMPARE(a.texts("historicalCardMonth").first(), QStringLiteral("2026-01"));
        QCOMPARE(a.texts("historicalCardPrice").first(), QStringLiteral("15,572 ct/kWh"));
        QCOMPARE(a.texts("historicalCardIndex").first(),
                 QStringLiteral("BELIX: 83,98 €/MWh · Erneuerbarenbeitrag: 2,968 ct/kWh"));
        QVERIFY(a.view.findChild<QLabel*>("historicalArchiveLink")->isEnabled());
        QCOMPARE(text(&a.view, "historicalRetrieved"),
                 QStringLiteral("Recherche: 2026-07-15 · Quellen und Prüfsummen sind lokal gespeichert."));
        screenshot(a.view, "tariff-archive.png");

        a.choose("2021");
        QCOMPARE(a.view.year(), QStringLiteral("2021"));
        QCOMPARE(a.missing(), QString());
        QCOMPARE(a.texts("historicalCardMonth").size(), 12);
    }

    void archiveWarningsAndPrices()
    {
        HistoricalCOCITER history;
        history.archive = "https://lieferant.home.arpa/tarifkarten/";
        history.capSource = "kein Link";
        for (int month = 1; month <= 12; ++month) {
            if (month != 5)
                history.rows << card(QStringLiteral("2023-%1").arg(month, 2, 10, QLatin1Char('0')), 0.2, 80);
        }
        for (int month = 1; month <= 10; ++month)
            history.rows << card(QStringLiteral("2026-%1").arg(month, 2, 10, QLatin1Char('0')), 0.123456,
                                 83.98);
        history.rows << card("2026-11", std::nullopt, std::nullopt);
        Archive a(history);

        QCOMPARE(a.missing(), QString());
        QCOMPARE(a.texts("historicalCardMonth").size(), 11); // November shown, never asked for
        QCOMPARE(a.texts("historicalCardPrice").first(), QStringLiteral("12,346 ct/kWh"));
        QCOMPARE(a.texts("historicalCardPrice").last(), QStringLiteral("Noch nicht bewertbar"));
        QCOMPARE(a.texts("historicalCardIndex").size(), 10); // none for the card without index
        QCOMPARE(a.texts("historicalCardNote").last(), QStringLiteral("Karte 2026-11"));
        QCOMPARE(a.texts("historicalCardSource").size(), 11);
        // An address that does not parse shows as inactive text.
        auto* cap = a.view.findChild<QLabel*>("historicalCapLink");
        QVERIFY(!cap->isEnabled());
        QCOMPARE(cap->text(), QStringLiteral("COCITER-Erklärung zum Preisdeckel"));

        a.choose("2023");
        QCOMPARE(a.missing(), QStringLiteral("Keine Karte im Archiv: 2023-05"));
        a.choose("2022");
        QCOMPARE(a.missing(),
                 QStringLiteral("Keine Karte im Archiv: 2022-01, 2022-02, 2022-03, 2022-04, 2022-05, "
                                "2022-06, 2022-07, 2022-08, 2022-09, 2022-10, 2022-11, 2022-12"));
        QVERIFY(a.texts("historicalCardMonth").isEmpty());
    }

    // The archive starts closed; its cards are made when it is opened, for
    // the year chosen by then, and the missing months are named before.
    void archiveCardsMadeWhenOpened()
    {
        HistoricalCOCITER history;
        for (int month = 1; month <= 12; ++month) {
            if (month != 5)
                history.rows << card(QStringLiteral("2023-%1").arg(month, 2, 10, QLatin1Char('0')), 0.2, 80);
        }
        history.rows << card("2026-01", 0.1, 80);
        HistoricalCOCITERView view(history);
        view.resize(760, 900);
        view.show();
        QCoreApplication::processEvents();
        QVERIFY(view.findChildren<QWidget*>("historicalCard").isEmpty());
        view.setYear("2023");
        QVERIFY(view.findChildren<QWidget*>("historicalCard").isEmpty());
        QCOMPARE(view.findChild<QLabel*>("historicalMissing")->text(),
                 QStringLiteral("Keine Karte im Archiv: 2023-05"));

        view.findChild<QToolButton*>("historicalToggle")->click();
        QCOMPARE(view.findChildren<QWidget*>("historicalCard").size(), qsizetype(11));
        for (QWidget* card : view.findChildren<QWidget*>("historicalCard"))
            QVERIFY(card->isVisible());
        // Closed and opened again: the same cards.
        const QList<QWidget*> cards = view.findChildren<QWidget*>("historicalCard");
        view.findChild<QToolButton*>("historicalToggle")->click();
        view.findChild<QToolButton*>("historicalToggle")->click();
        QCOMPARE(view.findChildren<QWidget*>("historicalCard"), cards);
        view.findChild<QPushButton*>("historicalYear2026")->click();
        QCoreApplication::processEvents();
        QCOMPARE(view.findChildren<QWidget*>("historicalCard").size(), qsizetype(1));
    }

    void annualModelOfTheStartData()
    {
        StoreFixture fixture;
        QVERIFY(fixture.store->annual());
        AnnualCOCITERView view(*fixture.store->annual());
        QCOMPARE(view.title(), QStringLiteral("Vertragsverlauf · zunächst zwei Jahre, danach jährlich"));
        QStringList lastDays;
        for (QLabel* label : view.findChildren<QLabel*>("annualLastDay"))
            lastDays << label->text();
        QCOMPARE(lastDays.first(), QStringLiteral("2021-07-31"));
        QCOMPARE(lastDays.size(), fixture.store->annual()->contracts.size());
        QVERIFY(view.findChild<QLabel*>("annualRenewalLink")->isEnabled());
        QVERIFY(showsText(&view, QStringLiteral("Nur die Modellrechnung wird umgestellt.")));
        view.resize(760, 600);
        screenshot(view, "annual-model.png");
    }

    void lastDayOfAPeriod_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("shown");
        QTest::newRow("first of August") << "2024-08-01"
                                         << "2024-07-31";
        QTest::newRow("leap-year first of March") << "2024-03-01"
                                                  << "2024-02-29";
        QTest::newRow("first of January") << "2025-01-01"
                                          << "2024-12-31";
        QTest::newRow("not a day") << "2023-02-30"
                                   << "2023-02-30";
        QTest::newRow("not a key") << "offen"
                                   << "offen";
    }

    void lastDayOfAPeriod()
    {
        QFETCH(QString, end);
        QFETCH(QString, shown);
        AnnualCOCITER model;
        model.contracts << contract("2023-08-01", end, "https://lieferant.home.arpa/k.pdf");
        AnnualCOCITERView view(model);
        QCOMPARE(text(&view, "annualLastDay"), shown);
        QCOMPARE(text(&view, "annualStart"), QStringLiteral("2023-08-01"));
    }

    void modelWithoutPeriodsShowsTheHeaderRow()
    {
        AnnualCOCITER model;
        model.renewalSource = "ftp://lieferant.home.arpa/";
        AnnualCOCITERView view(model);
        QStringList headers;
        for (QLabel* label : view.findChildren<QLabel*>("annualHeader"))
            headers << label->text();
        QCOMPARE(headers, (QStringList{"Von", "Bis einschließlich", "Zugeordnete Karte", "Vertragsart"}));
        QVERIFY(!view.findChild<QLabel*>("annualStart"));
        QVERIFY(!view.findChild<QLabel*>("annualRenewalLink")->isEnabled());
    }
};

ENLUMO_TEST(TariffReferenceViewsTest)
#include "tst_TariffReferenceViews.moc"
