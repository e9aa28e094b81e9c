#include "app/Launch.h"
#include "core/MeterError.h"
#include "feeds/ConnectionPreferences.h"
#include "platform/Settings.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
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
};

ENLUMO_TEST(LaunchTest)
#include "tst_Launch.moc"
