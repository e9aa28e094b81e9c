#include "app/Page.h"
#include "overview/Period.h"
#include "support/TestRegistry.h"
#include "ui/EnergyText.h"

#include <QSet>
#include <QTest>

Q_DECLARE_METATYPE(std::optional<double>)

class PageTest : public QObject
{
    Q_OBJECT

private slots:
    void sidebarGroups()
    {
        QStringList sidebar;
        for (const Page::Group& group : Page::groups()) {
            QStringList rows;
            for (Page page : group.pages)
                rows << page.rawValue() + "=" + page.symbol();
            sidebar << group.title + ": " + rows.join(", ");
        }
        const QStringList expected{
            "Im Blick: Mein Dashboard=square.grid.2x2, Aktuell=bolt.circle, Überblick=chart.bar.xaxis, "
            "Verbrauchshinweise=bell",
            "Zähler & Kosten: Zählerstände=gauge.with.needle, Ablesezeiträume=calendar.badge.clock, Tarife & "
            "Zahlungen=creditcard, Hausbilanz & Kosten=eurosign.circle, "
            "PV-Wirtschaftlichkeit=chart.line.uptrend.xyaxis",
            "Auswertungen: Auswertungen=doc.text.magnifyingglass, Jahresvergleich=calendar.badge.clock, "
            "Monatsberichte=doc.text, Geräteauswertungen=chart.xyaxis.line, Vorgänge=clock.arrow.circlepath, "
            "Bilanzvergleich=equal.square, Datentabelle=tablecells",
            "Planung: Fusion Forecast=cloud.sun, PV-Überwachung=waveform.path.ecg, PV-Startplanung=sun.max, "
            "Erzeugung & Zählerszenarien=chart.line.uptrend.xyaxis, Überschussregeln=bolt.badge.clock",
            "Geräte & Verbindungen: Geräte verwalten=slider.horizontal.3, Pi-Erfassung & MQTT=server.rack, "
            "Shelly-Messgeräte=bolt.horizontal.circle, Tapo-Messgeräte=powerplug, Tuya / Smart "
            "Life=powerplug.fill, Matter=network, Thread=point.3.connected.trianglepath.dotted, IKEA "
            "DIRIGERA=house.lodge, Schnittstellen & Widget=antenna.radiowaves.left.and.right",
            "Einstellungen & Wartung: Hilfe & Einrichtung=questionmark.circle, Betrieb & "
            "Erinnerungen=calendar.badge.checkmark, Datenquellen=externaldrive.connected.to.line.below, "
            "Datenprüfung=checkmark.shield, Systemdiagnose=stethoscope, Sichern & "
            "Wiederherstellen=externaldrive, "
            "Sicherung prüfen=externaldrive.badge.checkmark, Software-Update=arrow.down.circle",
        };
        QCOMPARE(sidebar, expected);
    }

    void everyPageStandsInExactlyOneGroup()
    {
        QList<Page> grouped;
        for (const Page::Group& group : Page::groups())
            grouped += group.pages;
        QSet<QString> titles;
        for (Page page : Page::allCases()) {
            QCOMPARE(grouped.count(page), 1);
            titles.insert(page.rawValue());
            QCOMPARE(Page::fromRawValue(page.rawValue()), std::optional<Page>(page));
        }
        QCOMPARE(qsizetype(titles.size()), qsizetype(Page::allCases().size())); // titles are identities
        QCOMPARE(Page::allCases().front(), Page(Page::collector));
        QCOMPARE(Page::allCases().back(), Page(Page::tapo));
    }

    void titlesMatchExactly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("page"); // -1: none
        QTest::newRow("Überblick") << "Überblick" << int(Page::overview);
        QTest::newRow("group title of its own page") << "Auswertungen" << int(Page::reports);
        QTest::newRow("lower case") << "überblick" << -1;
        QTest::newRow("decomposed umlaut") << QString("U\u0308berblick") << -1;
        QTest::newRow("former title") << "Jahresprognose" << -1;
        QTest::newRow("trailing space") << "Matter " << -1;
        QTest::newRow("navigation words") << "search" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void titlesMatchExactly()
    {
        QFETCH(QString, text);
        QFETCH(int, page);
        const auto found = Page::fromRawValue(text);
        QCOMPARE(found ? int(Page::Value(*found)) : -1, page);
    }

    void periods_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("period"); // -1: none
        QTest::newRow("Gesamt") << "Gesamt" << int(Period::all);
        QTest::newRow("Jahr") << "Jahr" << int(Period::year);
        QTest::newRow("Monat") << "Monat" << int(Period::month);
        QTest::newRow("Individuell") << "Individuell" << int(Period::custom);
        QTest::newRow("lower case") << "individuell" << -1;
        QTest::newRow("case name") << "custom" << -1;
    }
    void periods()
    {
        QFETCH(QString, text);
        QFETCH(int, period);
        const auto found = Period::fromRawValue(text);
        QCOMPARE(found ? int(Period::Value(*found)) : -1, period);
        if (found)
            QCOMPARE(found->rawValue(), text);
    }

    void energyText_data()
    {
        QTest::addColumn<std::optional<double>>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("unknown") << std::optional<double>() << "—";
        QTest::newRow("zero is no dash") << std::optional<double>(0.0) << "0,0";
        QTest::newRow("grouping and rounding") << std::optional<double>(1234.56) << "1.234,6";
        QTest::newRow("millions") << std::optional<double>(1234567.0) << "1.234.567,0";
        QTest::newRow("negative") << std::optional<double>(-2.54) << "-2,5";
    }
    void energyText()
    {
        QFETCH(std::optional<double>, value);
        QFETCH(QString, text);
        QCOMPARE(energy(value), text);
    }
};

ENLUMO_TEST(PageTest)
#include "tst_Page.moc"
