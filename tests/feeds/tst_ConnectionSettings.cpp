#include "core/DataError.h"
#include "core/JsonError.h"
#include "core/MeterError.h"
#include "feeds/ConnectionPreferences.h"
#include "feeds/ConnectionSettings.h"
#include "feeds/Source.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class ConnectionSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { ConnectionPreferences::install(ConnectionSettings()); }

    void defaultsCoverTheEightKeys()
    {
        const auto defaults = ConnectionSettings::defaults();
        QCOMPARE(defaults.keys(), (QStringList{"cociter", "fusion", "homeConnect", "house", "pulsar",
                                               "studio", "tesla", "teslaHistory"}));
        for (Source source : Source::allCases())
            QCOMPARE(defaults.value(source.rawValue()), source.defaultURL());
        QCOMPARE(defaults.value("homeConnect").toString(),
                 QStringLiteral("https://%1/hc.json").arg(feedHost()));
        QCOMPARE(defaults.value("fusion").path(), QStringLiteral("/forecast/data/dashboard.json"));
        QCOMPARE(defaults.value("cociter").path(), QStringLiteral("/cociter.json"));
    }

    void validation_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("valid");
        QTest::newRow("port, path and query") << "house"
                                              << "https://h.example:8443/a/b/c.json?q=1&r=2" << true;
        QTest::newRow("retired feed") << "pulsar"
                                      << "https://h.example/p.json" << true;
        QTest::newRow("at sign in the path") << "fusion"
                                             << "https://h.example/~anna/a@b.json" << true;
        QTest::newRow("percent-encoded path") << "cociter"
                                              << "https://h.example/a%20b.json" << true;
        QTest::newRow("unknown key") << "weather"
                                     << "https://h.example/w.json" << false;
        QTest::newRow("capital scheme") << "house"
                                        << "HTTPS://h.example/x.json" << false;
        QTest::newRow("plain http") << "house"
                                    << "http://h.example/x.json" << false;
        QTest::newRow("empty host") << "house"
                                    << "https:///x.json" << false;
        QTest::newRow("port without host") << "house"
                                           << "https://:8443/x.json" << false;
        QTest::newRow("user") << "house"
                              << "https://anna@h.example/x.json" << false;
        QTest::newRow("empty user") << "house"
                                    << "https://@h.example/x.json" << false;
        QTest::newRow("user and password") << "house"
                                           << "https://anna:geheim@h.example/x.json" << false;
        QTest::newRow("fragment") << "house"
                                  << "https://h.example/x.json#top" << false;
        QTest::newRow("empty fragment") << "house"
                                        << "https://h.example/x.json#" << false;
        QTest::newRow("empty") << "house"
                               << "" << false;
        QTest::newRow("space") << "house"
                               << "https://h.example/a b.json" << false;
        QTest::newRow("leading space") << "house"
                                       << " https://h.example/x.json" << false;
        QTest::newRow("umlaut in host") << "house"
                                        << "https://bücher.example/x.json" << false;
        QTest::newRow("broken percent escape") << "house"
                                               << "https://h.example/a%zz.json" << false;
        QTest::newRow("no scheme") << "house"
                                   << "h.example/x.json" << false;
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
            ConnectionPreferences::install(settings);
            // What was installed is used as written, query included.
            QCOMPARE(ConnectionPreferences::url(key, QUrl("https://fallback.example/")), QUrl(address));
            return;
        }
        try {
            ConnectionPreferences::install(settings);
            QFAIL("accepted");
        } catch (const MeterError& error) {
            QCOMPARE(error.message(),
                     QStringLiteral("Datenquelle %1: gültige HTTPS-Adresse ohne Zugangsdaten erforderlich.")
                         .arg(key));
        }
        // A refused install leaves the settings in force as they were.
        QCOMPARE(ConnectionPreferences::current(), ConnectionSettings());
    }

    void urlFallsBackWithoutOverride()
    {
        const QUrl fallback(QStringLiteral("https://fallback.example/fronius.json"));
        QCOMPARE(ConnectionPreferences::url("house", fallback), fallback);
        ConnectionSettings settings;
        settings.urls.insert("house", "https://pv.example/f.json");
        ConnectionPreferences::install(settings);
        QCOMPARE(ConnectionPreferences::url("house", fallback), QUrl("https://pv.example/f.json"));
        QCOMPARE(ConnectionPreferences::url("studio", fallback), fallback);
    }

    void appleTVLengthsCountCharacters()
    {
        ConnectionSettings settings;
        // An e with a combining acute: one character, two UTF-16 units, three UTF-8 bytes.
        settings.appleTVName = QString::fromUtf8("e\u0301").repeated(100);
        settings.appleTVAddress = QString::fromUtf8("👨‍👩‍👧").repeated(200);
        QCOMPARE(settings.validated(), settings);
        settings.appleTVName += QLatin1Char('x');
        QVERIFY_THROWS_EXCEPTION(MeterError, settings.validated());
        settings.appleTVName.chop(1);
        settings.appleTVAddress += QLatin1Char('x');
        try {
            settings.validated();
            QFAIL("accepted");
        } catch (const MeterError& error) {
            QCOMPARE(error.message(), QStringLiteral("Apple-TV-Angaben sind zu lang."));
        }
    }

    void fileFormRoundTripsAndRequiresEveryKey()
    {
        ConnectionSettings settings;
        settings.urls.insert(QStringLiteral("tesla"), QStringLiteral("https://t.example/t.json"));
        settings.appleTVName = QStringLiteral("Wohnzimmer \"oben\"");
        settings.appleTVAddress = QString::fromUtf8("Küche\n\\ 192.168.1.20\t\x01 👨‍👩‍👧");
        QCOMPARE(ConnectionSettings::fromJson(settings.toJson()), settings);
        // Compact, fields in declaration order rather than sorted.
        QCOMPARE(ConnectionSettings().toJson(),
                 "{\"urls\":{},\"appleTVName\":\"Wohnzimmer\",\"appleTVAddress\":\"" +
                     ConnectionSettings().appleTVAddress.toUtf8() + "\"}");
        // Keys the file does not know are ignored.
        QCOMPARE(ConnectionSettings::fromJson(R"({"urls":{},"appleTVName":"a","appleTVAddress":"b","x":1})")
                     .appleTVAddress,
                 QStringLiteral("b"));

        QVERIFY_THROWS_EXCEPTION(DataError,
                                 ConnectionSettings::fromJson(R"({"urls":{},"appleTVName":"Wohnzimmer"})"));
        QVERIFY_THROWS_EXCEPTION(
            DataError,
            ConnectionSettings::fromJson(R"({"urls":{"house":1},"appleTVName":"a","appleTVAddress":"b"})"));
        QVERIFY_THROWS_EXCEPTION(
            DataError, ConnectionSettings::fromJson(R"({"urls":[],"appleTVName":"a","appleTVAddress":"b"})"));
        QVERIFY_THROWS_EXCEPTION(DataError, ConnectionSettings::fromJson("[]"));
        QVERIFY_THROWS_EXCEPTION(JsonError, ConnectionSettings::fromJson("{"));
    }

    void saveKeepsThePreviousVersion()
    {
        QTemporaryDir folder;
        const QString directory = folder.filePath("Enlumo"); // created by the first save
        const QString file = directory + "/connections.json";
        const QString backup = directory + "/connections.backup.json";

        ConnectionSettings first;
        first.urls.insert("house", "https://a.example/f.json");
        first.save(directory);
        QCOMPARE(contents(file), first.toJson());
        QVERIFY(!QFileInfo::exists(backup));

        ConnectionSettings second = first;
        second.appleTVName = QStringLiteral("Küche");
        second.save(directory);
        QCOMPARE(contents(file), second.toJson());
        QCOMPARE(contents(backup), first.toJson());
    }

    void launchInstallsTheFile_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("file");
        QTest::addColumn<QString>("reason"); // empty: installed
        QTest::addColumn<QString>("houseAddress");

        using Bytes = std::optional<QByteArray>;
        const QString standard = Source(Source::house).defaultURL().toString();
        QTest::newRow("no file") << Bytes() << QString() << standard;
        QTest::newRow("valid file") << Bytes("{\"urls\":{\"house\":\"https://pv.example:8443/"
                                             "f.json?k=1\"},\"appleTVName\":\"a\",\"appleTVAddress\":\"b\"}")
                                    << QString() << "https://pv.example:8443/f.json?k=1";
        QTest::newRow("not JSON") << Bytes("{\"urls\":") << "Die Daten sind kein gültiges JSON" << standard;
        QTest::newRow("without appleTVAddress")
            << Bytes("{\"urls\":{\"house\":\"https://pv.example/f.json\"},\"appleTVName\":\"a\"}")
            << "Das Feld „appleTVAddress“" << standard;
        QTest::newRow("plain http")
            << Bytes("{\"urls\":{\"house\":\"http://pv.example/"
                     "f.json\"},\"appleTVName\":\"a\",\"appleTVAddress\":\"b\"}")
            << "Datenquelle house: gültige HTTPS-Adresse ohne Zugangsdaten erforderlich." << standard;
        QTest::newRow("unknown key")
            << Bytes("{\"urls\":{\"weather\":\"https://w.example/"
                     "\"},\"appleTVName\":\"a\",\"appleTVAddress\":\"b\"}")
            << "Datenquelle weather: gültige HTTPS-Adresse ohne Zugangsdaten erforderlich." << standard;
    }
    void launchInstallsTheFile()
    {
        QFETCH(std::optional<QByteArray>, file);
        QFETCH(QString, reason);
        QFETCH(QString, houseAddress);
        QTemporaryDir folder;
        if (file) {
            QFile out(folder.filePath("connections.json"));
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(*file);
        }

        const QString appended = ConnectionPreferences::installFromFile(folder.path());
        if (reason.isEmpty()) {
            QCOMPARE(appended, QString());
        } else {
            QVERIFY2(appended.startsWith(
                         QStringLiteral(" Verbindungsangaben konnten nicht geladen werden: ") + reason),
                     qPrintable(appended));
            QCOMPARE(ConnectionPreferences::current(), ConnectionSettings());
        }
        QCOMPARE(ConnectionPreferences::url(Source::house).toString(), houseAddress);
        if (file)
            QCOMPARE(QFile(folder.filePath("connections.json")).size(), qint64(file->size()));
    }

    void launchReportsAnUnreadableFile()
    {
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkdir("connections.json"));
        const QString appended = ConnectionPreferences::installFromFile(folder.path());
        QVERIFY2(appended.startsWith(QStringLiteral(" Verbindungsangaben konnten nicht geladen werden: ")),
                 qPrintable(appended));
        QCOMPARE(ConnectionPreferences::current(), ConnectionSettings());
    }
};

ENLUMO_TEST(ConnectionSettingsTest)
#include "tst_ConnectionSettings.moc"
