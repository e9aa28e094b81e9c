/*
 * Runs TapoMeterRules::read over the network against FakeTapo and checks both the methods the fake
 * recorded and the meter or error text that results. A single fake lives as long as the class;
 * before each test function or row, init restores its answers and empties its records, so cases
 * change answers freely. The tests need the network namespace, since the fake uses an address from
 * there.
 */
#include "sources/tapo/TapoError.h"
#include "sources/tapo/TapoMeterRules.h"
#include "support/Await.h"
#include "support/FakeTapo.h"
#include "support/NetnsAddresses.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <memory>

namespace {

using TestSupport::wait;
namespace Netns = TestSupport::Netns;

const TapoAccount account{FakeTapo::defaultUsername, FakeTapo::defaultPassword};

// Waits for the read to finish and returns the error text, or an empty string on success. The
// meter itself is dropped, so cases that need it call read directly.
QString failure(const QString& host)
{
    try {
        wait(TapoMeterRules::read(host, account));
    } catch (const AppError& error) {
        return error.message();
    }
    return {};
}

} // namespace

// The device read against a fake plug in the test's network namespace: which
// methods it sends, and what it makes of the answers.
class TapoReadTest : public QObject
{
    Q_OBJECT

    // One device for the whole class, as the process keeps its session.
    std::unique_ptr<FakeTapo> m_fake;

private slots:
    void initTestCase()
    {
        // A failure here makes Qt Test skip the test functions, so none of them runs without the
        // fake.
        if (!Netns::active())
            QFAIL("runs only through tests/support/in-netns");
        m_fake = std::make_unique<FakeTapo>(Netns::device);
    }
    void init()
    {
        m_fake->resetAnswers();
        m_fake->clearRecords();
    }
    void cleanupTestCase() { m_fake.reset(); }

    void methodsPerEnergyVersion_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("energyPower");
        QTest::addColumn<bool>("meterPower");
        QTest::addColumn<QStringList>("methods");
        QTest::addColumn<double>("watts");
        const QStringList base{"get_device_info", "component_nego", "get_energy_usage"};
        // Version 1 does not ask for get_emeter_data, so the meterPower column has no effect on
        // these two rows.
        QTest::newRow("version 1 with power") << 1 << true << true << base << 12.345;
        QTest::newRow("version 1 without power")
            << 1 << false << true << (base + QStringList{"get_current_power"}) << 12.3;
        // Version 2 asks the meter even though the energy answer already holds a power, and the
        // meter's 23.456 W wins over 12.345 W.
        QTest::newRow("version 2 with meter power")
            << 2 << true << true << (base + QStringList{"get_emeter_data"}) << 23.456;
        QTest::newRow("version 2, meter power only")
            << 2 << false << true << (base + QStringList{"get_emeter_data"}) << 23.456;
        // With both earlier sources lacking a power, get_current_power is asked last and gives
        // 12.3 W.
        QTest::newRow("version 2 without any power")
            << 2 << false << false << (base + QStringList{"get_emeter_data", "get_current_power"}) << 12.3;
    }
    void methodsPerEnergyVersion()
    {
        QFETCH(int, version);
        QFETCH(bool, energyPower);
        QFETCH(bool, meterPower);
        m_fake->setEnergyVersion(version);
        if (!energyPower) {
            QJsonObject energy = m_fake->result("get_energy_usage");
            energy.remove("current_power");
            m_fake->setResult("get_energy_usage", energy);
        }
        // The method still succeeds but carries no power, which is a different case from a method
        // that fails.
        if (!meterPower)
            m_fake->setResult("get_emeter_data", QJsonObject{{"voltage_mv", 230100}});
        const TapoMeter meter = wait(TapoMeterRules::read(m_fake->host(), account));
        QTEST(m_fake->methods(), "methods");
        QTEST(*meter.watts, "watts");
        QCOMPARE(meter.host, m_fake->host());
        QCOMPARE(meter.id, QString::fromLatin1(FakeTapo::deviceID));
        QCOMPARE(meter.name, QStringLiteral("Waschmaschine"));
        QCOMPARE(meter.todayKWh, 1.5);
        QCOMPARE(meter.status, QStringLiteral("Aktuell"));
        QVERIFY(qAbs(meter.received.secsTo(QDateTime::currentDateTimeUtc())) < 5);
    }

    void otherFamiliesEndAfterTheFirstMethod()
    {
        m_fake->setInfo("type", "SMART.IPCAMERA");
        QCOMPARE(failure(m_fake->host()),
                 QStringLiteral("Geräteklasse ausgeschlossen: nur Messsteckdosen und messende Schalter."));
        // The family is judged before the next request, so an excluded device receives nothing
        // beyond get_device_info.
        QCOMPARE(m_fake->methods(), QStringList{"get_device_info"});
        m_fake->setInfo("type", "smart.taposwitch");
        QCOMPARE(failure(m_fake->host()), QString());
    }

    void withoutEnergyComponentNothingIsRead()
    {
        // An empty optional stands for no energy component; the read then ends before any energy
        // method is sent.
        m_fake->setEnergyVersion(std::nullopt);
        QCOMPARE(failure(m_fake->host()),
                 QStringLiteral("Keine Energiemessung vorhanden; Gerät wird nicht aufgenommen."));
        QCOMPARE(m_fake->methods(), (QStringList{"get_device_info", "component_nego"}));
    }

    void failingEnergyMethodsAreDropped()
    {
        m_fake->setEnergyVersion(2);
        // An empty optional makes the fake fail this method. Such failures are tolerated: the
        // counters stay absent, and the power comes from get_current_power.
        m_fake->setResult("get_energy_usage", std::nullopt);
        m_fake->setResult("get_emeter_data", std::nullopt);
        const TapoMeter meter = wait(TapoMeterRules::read(m_fake->host(), account));
        QCOMPARE(meter.watts, 12.3);
        QCOMPARE(meter.todayKWh, std::nullopt);

        // Now all three energy methods fail and no value is left, which turns the tolerated
        // failures into an error.
        m_fake->setResult("get_current_power", std::nullopt);
        QCOMPARE(failure(m_fake->host()),
                 QStringLiteral("Gerät meldet Energiemessung, liefert aber keinen lesbaren Messwert."));
        QCOMPARE(m_fake->complaints(), QStringList());
    }

    void failuresOfTheFirstMethodsPassUnchanged()
    {
        // Unlike the energy methods, a failing component_nego ends the read, and the device's
        // refusal reaches the caller with its own text.
        m_fake->setResult("component_nego", std::nullopt);
        QCOMPARE(failure(m_fake->host()), QStringLiteral("Tapo hat die Leseanfrage abgelehnt."));
        // The read has its own text for a public address, other than the one decode gives for the
        // same fault.
        QCOMPARE(failure(QStringLiteral("8.8.8.8")),
                 QStringLiteral("Eine lokale IPv4-Adresse ist erforderlich."));
    }
};

ENLUMO_TEST(TapoReadTest)
#include "tst_TapoRead.moc"
