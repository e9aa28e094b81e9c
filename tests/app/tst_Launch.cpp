#include "app/Launch.h"
#include "core/MeterError.h"
#include "feeds/ConnectionPreferences.h"
#include "platform/Settings.h"
#include "recovery/Recovery.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

const QString restored = QStringLiteral(
    "Sicherung wiederhergestellt. Vorheriger Datenordner bleibt unter Enlumo-before-restore erhalten.");

void writeConnections(const QString& folder, const QByteArray& bytes)
{
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/connections.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class LaunchTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { ConnectionPreferences::install(ConnectionSettings()); }

    void oldChartWidthsMoveOnce()
    {
        TestSupport::useFreshHome();
        Settings::open()->setValue(QStringLiteral("dashboard.chart.lineWidth"), 3);
        Launch::migrateChartSettings();
        auto settings = Settings::open();
        QCOMPARE(settings->value(QStringLiteral("charts.lineWidth.v1")).toInt(), 3);
        QCOMPARE(settings->value(QStringLiteral("dashboard.chart.lineWidth")).toInt(), 3);
        QVERIFY(!settings->contains(QStringLiteral("charts.barWidth.v1")));

        // Once the current key holds a value, the old one is not copied again.
        settings->setValue(QStringLiteral("dashboard.chart.lineWidth"), 5);
        settings->sync();
        Launch::migrateChartSettings();
        QCOMPARE(Settings::open()->value(QStringLiteral("charts.lineWidth.v1")).toInt(), 3);
    }

    void startupMessage_data()
    {
        QTest::addColumn<QString>("restore"); // "", "ok" or "fails"
        QTest::addColumn<QByteArray>("connections");
        QTest::addColumn<QString>("expected");
        const QByteArray valid = ConnectionSettings().toJson();
        QTest::newRow("nothing queued, no file") << "" << QByteArray() << QString();
        QTest::newRow("restore and a valid file") << "ok" << valid << restored;
        QTest::newRow("restore fails")
            << "fails" << valid
            << QStringLiteral("Wiederherstellung fehlgeschlagen: Sicherung nicht lesbar.");
        QTest::newRow("file is no JSON")
            << "" << QByteArray("{kaputt")
            << QStringLiteral(" Verbindungsangaben konnten nicht geladen werden: ");
        QTest::newRow("restore, then a bad file")
            << "ok" << QByteArray("[]")
            << restored + QStringLiteral(" Verbindungsangaben konnten nicht geladen werden: ");
    }
    void startupMessage()
    {
        QFETCH(QString, restore);
        QFETCH(QByteArray, connections);
        QFETCH(QString, expected);
        const QString folder = TestSupport::useFreshHome() + QStringLiteral("/Enlumo");
        if (!connections.isNull())
            writeConnections(folder, connections);
        Launch::RestoreStep step;
        if (restore == QLatin1String("ok"))
            step = [](const QString&) { return std::optional(restored); };
        else if (restore == QLatin1String("fails"))
            step = [](const QString&) -> std::optional<QString> {
                throw MeterError::invalid(QStringLiteral("Sicherung nicht lesbar."));
            };
        const QString message = Launch::applyRestoreAndAddresses(folder, step);
        // A failed file adds the reader's own description behind the fixed words.
        QVERIFY2(message.startsWith(expected), qPrintable(message));
        if (!expected.endsWith(QLatin1String(": ")))
            QCOMPARE(message, expected);
        else
            QVERIFY(message.size() > expected.size());
    }

    void validFileIsInstalled()
    {
        const QString folder = TestSupport::useFreshHome() + QStringLiteral("/Enlumo");
        ConnectionSettings settings;
        settings.urls.insert(QStringLiteral("house"), QStringLiteral("https://feeds.example/haus.json"));
        writeConnections(folder, settings.toJson());
        QCOMPARE(Launch::applyRestoreAndAddresses(folder), QString());
        QCOMPARE(ConnectionPreferences::current(), settings);
    }

    void queuedRestoreComesBeforeTheConnections()
    {
        const QString folder = TestSupport::useFreshHome() + QStringLiteral("/Enlumo");
        ConnectionSettings old;
        old.urls.insert(QStringLiteral("house"), QStringLiteral("https://feeds.example/alt.json"));
        writeConnections(folder, old.toJson());
        ConnectionSettings restoredSettings;
        restoredSettings.urls.insert(QStringLiteral("house"),
                                     QStringLiteral("https://feeds.example/neu.json"));
        const QByteArray meter(R"({"readings":[],"version":1})");
        QJsonObject files;
        for (const auto& [name, bytes] :
             {std::pair{"meter-readings.json", meter}, std::pair{"billing-periods.json", meter},
              std::pair{"connections.json", restoredSettings.toJson()}})
            files.insert(QString::fromLatin1(name), QString::fromLatin1(bytes.toBase64()));
        const QByteArray backup =
            QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("Enlumo-backup-v1")},
                                      {QStringLiteral("created"), QStringLiteral("2026-03-01T10:00:00Z")},
                                      {QStringLiteral("encoding"), QStringLiteral("base64")},
                                      {QStringLiteral("files"), files}})
                .toJson();
        Recovery::queue(backup, folder);
        QCOMPARE(Launch::applyRestoreAndAddresses(folder, Recovery::applyAtLaunch),
                 Recovery::restoredMessage);
        QCOMPARE(ConnectionPreferences::current(), restoredSettings);

        // A refused pending restore is the banner's first words; the start goes on.
        QFile pending(Recovery::pending(folder));
        QVERIFY(pending.open(QIODevice::WriteOnly));
        pending.write("{}");
        pending.close();
        QVERIFY(Launch::applyRestoreAndAddresses(folder, Recovery::applyAtLaunch)
                    .startsWith(QStringLiteral("Wiederherstellung fehlgeschlagen: ")));
    }
};

ENLUMO_TEST(LaunchTest)
#include "tst_Launch.moc"
