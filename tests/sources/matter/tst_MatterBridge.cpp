#include "platform/AppError.h"
#include "platform/matter/MatterBridge.h"
#include "platform/matter/MatterSetupCode.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The pairing codes a user types or scans, and the backend process spoken to
// in JSON lines.
class MatterBridgeTest : public QObject
{
    Q_OBJECT

private slots:
    void setupCodes_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<uint>("passcode");
        QTest::addColumn<uint>("discriminator");
        QTest::addColumn<bool>("shortDiscriminator");
        // The framework's test device: passcode 20202021, discriminator 3840.
        QTest::newRow("manual") << "34970112332" << true << 20202021u << 3840u << true;
        QTest::newRow("manual with dashes") << "3497-011-2332" << true << 20202021u << 3840u << true;
        QTest::newRow("qr") << "MT:-24J0AFN00KA0648G00" << true << 20202021u << 3840u << false;
        QTest::newRow("manual wrong check digit") << "34970112333" << false << 0u << 0u << false;
        QTest::newRow("manual too short") << "3497011233" << false << 0u << 0u << false;
        QTest::newRow("manual letters") << "3497011233x" << false << 0u << 0u << false;
        QTest::newRow("qr bad character") << "MT:-24J0AFN00KA0648G0a" << false << 0u << 0u << false;
        QTest::newRow("qr truncated") << "MT:-24J0AFN00KA064" << false << 0u << 0u << false;
        QTest::newRow("empty") << "" << false << 0u << 0u << false;
    }

    void setupCodes()
    {
        QFETCH(QString, code);
        QFETCH(bool, valid);
        const std::optional<MatterSetupPayload> payload = MatterSetupCode::parse(code);
        QCOMPARE(payload.has_value(), valid);
        if (!valid)
            return;
        QFETCH(uint, passcode);
        QFETCH(uint, discriminator);
        QFETCH(bool, shortDiscriminator);
        QCOMPARE(payload->passcode, passcode);
        QCOMPARE(payload->shortDiscriminator, shortDiscriminator);
        QCOMPARE(payload->discriminator, shortDiscriminator ? (discriminator & 0xF00) : discriminator);
        QCOMPARE(payload->code, code);
    }

    void forbiddenPasscodesAreRefused()
    {
        // 11111111 with discriminator 0: first digit 0, chunks built by hand.
        const std::uint32_t passcode = 11111111;
        const QString body = QStringLiteral("0%1%2")
                                 .arg(passcode & 0x3FFF, 5, 10, QChar(u'0'))
                                 .arg(passcode >> 14, 4, 10, QChar(u'0'));
        for (int check = 0; check < 10; ++check)
            QVERIFY(!MatterSetupCode::parse(body + QString::number(check)));
    }

    void bridgeAnswersEachRequestOnce()
    {
        if (const std::optional<QString> reason = MatterBridge::unavailableReason())
            QSKIP(qPrintable(QStringLiteral("Matter backend not installed: ") + *reason));
        MatterBridge bridge;
        bridge.start();
        const QJsonValue hello = bridge.call(QStringLiteral("hello"), {}, std::chrono::seconds(60));
        QCOMPARE(hello.toObject().value(QStringLiteral("matter")).toString(), QStringLiteral("0.18.2"));

        QString failure;
        try {
            bridge.call(QStringLiteral("nonsense"), {});
        } catch (const AppError& error) {
            failure = error.message();
        }
        QCOMPARE(failure, QStringLiteral("unknown method \"nonsense\""));

        // Queued requests are answered later, each once, on this thread.
        int answers = 0;
        std::optional<QString> lastError;
        bridge.request(QStringLiteral("hello"), {}, [&](auto result, auto error) {
            ++answers;
            QVERIFY(result && !error);
        });
        bridge.request(QStringLiteral("nonsense"), {}, [&](auto, auto error) {
            ++answers;
            lastError = error;
        });
        QTRY_COMPARE_WITH_TIMEOUT(answers, 2, 60000);
        QVERIFY(lastError);

        // A stop still answers what is open, once, and never counts as a death.
        QSignalSpy died(&bridge, &MatterBridge::died);
        int late = 0;
        bridge.request(QStringLiteral("hello"), {}, [&](auto, auto) { ++late; });
        bridge.stop();
        QTRY_COMPARE_WITH_TIMEOUT(late, 1, 10000);
        QCOMPARE(died.count(), 0);
        QVERIFY(!bridge.running());
        QCOMPARE(late, 1);
        QVERIFY_THROWS_EXCEPTION(AppError, bridge.call(QStringLiteral("hello"), {}));
    }

    void deathFailsOpenRequests()
    {
        if (MatterBridge::unavailableReason())
            QSKIP("Node.js not installed");
        // A backend that ends on its first request, as a crash would.
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("node_modules/@matter/main")));
        QFile packages(folder.filePath(QStringLiteral("node_modules/@matter/main/package.json")));
        QVERIFY(packages.open(QIODevice::WriteOnly));
        QFile script(folder.filePath(QStringLiteral("bridge.mjs")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("process.stdin.once('data', () => process.exit(3));\n");
        script.close();
        MatterBridge bridge({QString(), script.fileName()});
        bridge.start();
        QSignalSpy died(&bridge, &MatterBridge::died);
        std::optional<QString> error;
        bridge.request(QStringLiteral("hello"), {}, [&](auto, auto failure) { error = failure; });
        QTRY_VERIFY_WITH_TIMEOUT(error.has_value(), 30000);
        QCOMPARE(*error, QStringLiteral("Der Matter-Dienst hat sich beendet (Code 3)."));
        QTRY_COMPARE_WITH_TIMEOUT(died.count(), 1, 30000);
        QVERIFY(!bridge.running());
    }

    void missingNodeIsReported()
    {
        MatterBridge::Options options;
        options.node = QStringLiteral("/nonexistent/node");
        options.script = MatterBridge::installedScript();
        MatterBridge bridge(options);
        QVERIFY_THROWS_EXCEPTION(AppError, bridge.start());
        QVERIFY(!bridge.running());
    }
};

ENLUMO_TEST(MatterBridgeTest)
#include "tst_MatterBridge.moc"
