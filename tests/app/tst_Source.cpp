#include "app/ConnectionPreferences.h"
#include "app/ConnectionSettings.h"
#include "app/DataError.h"
#include "app/JsonError.h"
#include "app/MeterError.h"
#include "app/Source.h"
#include "support/TestRegistry.h"

#include <QTest>

class SourceTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { ConnectionPreferences::install(ConnectionSettings()); }

    void casesInOrderWithTheirVocabulary()
    {
        const auto& cases = Source::allCases();
        QStringList raws, titles, urls;
        for (Source source : cases) {
            raws << source.rawValue();
            titles << source.title();
            urls << source.defaultURL().toString();
            QCOMPARE(Source::fromRawValue(source.rawValue()), std::optional<Source>(source));
        }
        QCOMPARE(raws, (QStringList{"house", "studio", "pulsar", "tesla", "teslaHistory"}));
        QCOMPARE(titles, (QStringList{"PV Haus", "PV Atelier", "Pulsar Plus", "Tesla Momentaufnahme",
                                      "Tesla Ladehistorie"}));
        QCOMPARE(urls.first(), QStringLiteral("https://%1/fronius.json").arg(feedHost()));
        QCOMPARE(urls.last(), QStringLiteral("https://%1/tesla/tesla_charger_history.json").arg(feedHost()));
    }

    void rawValueIsCaseSensitive()
    {
        QVERIFY(!Source::fromRawValue(u"Tesla"));
        QVERIFY(!Source::fromRawValue(u"teslahistory"));
        QVERIFY(!Source::fromRawValue(u""));
    }

    void onlyTheWallboxIsRetired()
    {
        for (Source source : Source::allCases())
            QCOMPARE(source.isRetired(), source == Source::pulsar);
        QCOMPARE(Source(Source::pulsar).retirementNote(),
                 std::optional<QString>(QStringLiteral("Defekt und außer Betrieb. Automatische Abrufe sind "
                                                       "deaktiviert; vorhandene Ladehistorie bleibt erhalten.")));
        QVERIFY(!Source(Source::tesla).retirementNote());
    }

    void overrideAppliesToItsFeedOnly()
    {
        ConnectionSettings settings;
        settings.urls.insert(QStringLiteral("studio"), QStringLiteral("https://pv.example.test:8443/aps.json?x=1"));
        ConnectionPreferences::install(settings);
        QCOMPARE(Source(Source::studio).url(), QUrl(QStringLiteral("https://pv.example.test:8443/aps.json?x=1")));
        QCOMPARE(Source(Source::house).url(), Source(Source::house).defaultURL());
    }

    void defaultsCoverTheEightKeys()
    {
        const auto defaults = ConnectionSettings::defaults();
        QCOMPARE(defaults.keys(), (QStringList{"cociter", "fusion", "homeConnect", "house", "pulsar", "studio",
                                               "tesla", "teslaHistory"}));
        QCOMPARE(defaults.value("homeConnect").path(), QStringLiteral("/hc.json"));
        QCOMPARE(defaults.value("fusion").path(), QStringLiteral("/forecast/data/dashboard.json"));
    }

    void validation_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("valid");
        QTest::newRow("port, path and query") << "house" << "https://h.example:8443/a/b/c.json?q=1&r=2" << true;
        QTest::newRow("retired feed") << "pulsar" << "https://h.example/p.json" << true;
        QTest::newRow("unknown key") << "weather" << "https://h.example/w.json" << false;
        QTest::newRow("capital scheme") << "house" << "HTTPS://h.example/x.json" << false;
        QTest::newRow("plain http") << "house" << "http://h.example/x.json" << false;
        QTest::newRow("empty host") << "house" << "https:///x.json" << false;
        QTest::newRow("user") << "house" << "https://anna@h.example/x.json" << false;
        QTest::newRow("user and password") << "house" << "https://anna:geheim@h.example/x.json" << false;
        QTest::newRow("fragment") << "house" << "https://h.example/x.json#top" << false;
        QTest::newRow("empty") << "house" << "" << false;
        QTest::newRow("space") << "house" << "https://h.example/a b.json" << false;
        QTest::newRow("no scheme") << "house" << "h.example/x.json" << false;
    }
    void validation()
    {
        QFETCH(QString, key);
        QFETCH(QString, address);
        QFETCH(bool, valid);
        ConnectionSettings settings;
        settings.urls.insert(key, address);
        if (valid) {
            QCOMPARE(settings.validated(), settings);
            return;
        }
        try {
            ConnectionPreferences::install(settings);
            QFAIL("accepted");
        } catch (const MeterError& error) {
            QCOMPARE(error.message(),
                     QStringLiteral("Datenquelle %1: gültige HTTPS-Adresse ohne Zugangsdaten erforderlich.").arg(key));
        }
        // A refused install leaves the settings in force as they were.
        QCOMPARE(ConnectionPreferences::current(), ConnectionSettings());
    }

    void appleTVLengthsCountCharacters()
    {
        ConnectionSettings settings;
        settings.appleTVName = QString(100, QChar(0x00E4)); // 200 bytes in UTF-8
        settings.appleTVAddress = QString::fromUtf8("👨‍👩‍👧").repeated(200);
        QCOMPARE(settings.validated(), settings);
        settings.appleTVName += QLatin1Char('x');
        QVERIFY_THROWS_EXCEPTION(MeterError, settings.validated());
        settings.appleTVName.chop(1);
        settings.appleTVAddress += QLatin1Char('x');
        QVERIFY_THROWS_EXCEPTION(MeterError, settings.validated());
    }

    void fileFormRoundTripsAndRequiresEveryKey()
    {
        ConnectionSettings settings;
        settings.urls.insert(QStringLiteral("tesla"), QStringLiteral("https://t.example/t.json"));
        QCOMPARE(ConnectionSettings::fromJson(settings.toJson()), settings);
        QVERIFY(!settings.toJson().contains('\n'));

        QVERIFY_THROWS_EXCEPTION(DataError,
                                 ConnectionSettings::fromJson(R"({"urls":{},"appleTVName":"Wohnzimmer"})"));
        QVERIFY_THROWS_EXCEPTION(
            DataError, ConnectionSettings::fromJson(R"({"urls":{"house":1},"appleTVName":"a","appleTVAddress":"b"})"));
        QVERIFY_THROWS_EXCEPTION(DataError, ConnectionSettings::fromJson("[]"));
        QVERIFY_THROWS_EXCEPTION(JsonError, ConnectionSettings::fromJson("{"));
    }
};

ENLUMO_TEST(SourceTest)
#include "tst_Source.moc"
