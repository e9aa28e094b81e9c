/*
 * Checks the plain Shelly records without a device: what validate() refuses, how samples are
 * identified, aged and split into runs, and how JSON separates a missing value from zero. Test
 * functions with a _data twin run once for each row it adds. Rows start from the valid records of
 * device() and sample() and change just what the case is about, so a refusal can be traced to that
 * change. failure() turns a thrown MeterError into its message, which is compared as a whole.
 */
#include "core/MeterError.h"
#include "sources/shelly/ShellyDevice.h"
#include "sources/shelly/ShellyHistory.h"
#include "sources/shelly/ShellySamples.h"
#include "support/TestRegistry.h"

#include <QJsonDocument>
#include <QTest>
#include <cmath>
#include <functional>
#include <limits>

namespace {

const QString invalidDevice =
    QStringLiteral("Ungültige Shelly-Messstelle. Bitte lokale IPv4-Adresse und Namen prüfen.");
const QString invalidSample = QStringLiteral("Ungültige Shelly-Messwerte.");
const QDateTime base = QDateTime::fromString(QStringLiteral("2026-03-01T12:00:00Z"), Qt::ISODate);

// Starts from a record that passes validation and lets the caller alter it. The default argument
// is an empty std::function, and calling one throws std::bad_function_call, hence the test before
// the call.
ShellyDevice device(const std::function<void(ShellyDevice&)>& change = {})
{
    ShellyDevice value{QStringLiteral("shellypro3em-a0b1c2"), QStringLiteral("192.168.1.40"),
                       QStringLiteral("Hausanschluss"), QStringLiteral("SPEM-003CEBEU"), true};
    if (change)
        change(value);
    return value;
}

ShellySample sample(const std::function<void(ShellySample&)>& change = {})
{
    ShellySample value;
    value.device = QStringLiteral("shellyplug-s-a1");
    value.channel = QStringLiteral("meters:0");
    value.received = base;
    if (change)
        change(value);
    return value;
}

// Places a sample relative to base, in milliseconds: 0.2 becomes 200 ms after 12:00:00. Passing
// std::nullopt for watts gives a sample with no power reading, which is not the same as 0 W.
ShellySample at(double seconds, std::optional<double> watts = 100.0)
{
    return sample([&](ShellySample& s) {
        s.received = base.addMSecs(qint64(seconds * 1000));
        s.watts = watts;
    });
}

// Returns the message of a MeterError, or a default QString if the action finishes. Exceptions of
// unrelated types are not caught here.
QString failure(const std::function<void()>& action)
{
    try {
        action();
    } catch (const MeterError& error) {
        return error.message();
    }
    return {};
}

} // namespace

class ShellyRecordsTest : public QObject
{
    Q_OBJECT

private slots:
    void deviceValidation_data()
    {
        QTest::addColumn<ShellyDevice>("value");
        QTest::addColumn<QString>("error");
        const QString longest(120, QLatin1Char('x'));
        // 120 user-perceived characters in 240 UTF-16 units.
        QString combined;
        for (int i = 0; i < 120; ++i)
            combined += QStringLiteral("e\u0301");
        QTest::newRow("ordinary") << device() << "";
        QTest::newRow("id and name of 120") << device([&](auto& d) { d.id = d.name = longest; }) << "";
        // A limit of 120 UTF-16 units would refuse this name, because each e is followed by a
        // combining accent and so takes two units.
        QTest::newRow("name of 120 combined characters") << device([&](auto& d) { d.name = combined; }) << "";
        QTest::newRow("empty model") << device([](auto& d) { d.model.clear(); }) << "";
        QTest::newRow("link-local host") << device([](auto& d) { d.host = "169.254.3.9"; }) << "";
        QTest::newRow("id of 121") << device([&](auto& d) { d.id = longest + 'x'; }) << invalidDevice;
        QTest::newRow("name of 121") << device([&](auto& d) { d.name = combined + 'x'; }) << invalidDevice;
        QTest::newRow("empty id") << device([](auto& d) { d.id.clear(); }) << invalidDevice;
        QTest::newRow("empty name") << device([](auto& d) { d.name.clear(); }) << invalidDevice;
        QTest::newRow("leading zero") << device([](auto& d) { d.host = "192.168.01.40"; }) << invalidDevice;
        QTest::newRow("public host") << device([](auto& d) { d.host = "8.8.8.8"; }) << invalidDevice;
        QTest::newRow("outside 172.16/12") << device([](auto& d) { d.host = "172.32.0.1"; }) << invalidDevice;
        QTest::newRow("host name") << device([](auto& d) { d.host = "shelly.local"; }) << invalidDevice;
    }

    void deviceValidation()
    {
        QFETCH(ShellyDevice, value);
        QFETCH(QString, error);
        QCOMPARE(failure([&] { value.validate(); }), error);
    }

    void sampleValidation_data()
    {
        QTest::addColumn<ShellySample>("value");
        QTest::addColumn<QString>("error");
        const double infinity = std::numeric_limits<double>::infinity();
        QTest::newRow("nothing measured") << sample() << "";
        // Power and current carry a sign, so -850 W is a valid reading. The energy counters below
        // must not be negative, not even by 0.001 kWh.
        QTest::newRow("negative power") << sample([](auto& s) { s.watts = -850; }) << "";
        QTest::newRow("negative phase power") << sample([](auto& s) {
            s.phases = {ShellyPhase{"A", -12, 230, -0.5}};
        }) << "";
        QTest::newRow("negative forward") << sample([](auto& s) { s.forwardKWh = -0.001; }) << invalidSample;
        QTest::newRow("negative returned") << sample([](auto& s) { s.returnedKWh = -1; }) << invalidSample;
        QTest::newRow("infinite voltage") << sample([&](auto& s) {
            s.phases = {ShellyPhase{"A", 1, infinity, 1}};
        }) << invalidSample;
        // Ordered comparisons with NaN are false, so a check such as value < 0 would let it
        // through; it has to be refused explicitly.
        QTest::newRow("NaN power") << sample([](auto& s) { s.watts = std::nan(""); }) << invalidSample;
        QTest::newRow("no device") << sample([](auto& s) { s.device.clear(); }) << invalidSample;
        QTest::newRow("no channel") << sample([](auto& s) { s.channel.clear(); }) << invalidSample;
        QTest::newRow("no time") << sample([](auto& s) { s.received = QDateTime(); }) << invalidSample;
    }

    void sampleValidation()
    {
        QFETCH(ShellySample, value);
        QFETCH(QString, error);
        QCOMPARE(failure([&] { value.validate(); }), error);
    }

    void freshness_data()
    {
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<bool>("fresh");
        // Age is the clock minus the time of the sample, and both ends of the range count as
        // fresh: from -5000 ms, a sample slightly ahead of the clock, up to 180000 ms. The rows
        // one millisecond further out pin these limits.
        QTest::newRow("180 s old") << qint64(180000) << true;
        QTest::newRow("180.001 s old") << qint64(180001) << false;
        QTest::newRow("5 s ahead") << qint64(-5000) << true;
        QTest::newRow("5.001 s ahead") << qint64(-5001) << false;
        QTest::newRow("now") << qint64(0) << true;
    }

    void freshness()
    {
        QFETCH(qint64, ageMs);
        QFETCH(bool, fresh);
        QCOMPARE(ShellySamples::fresh(sample(), base.addMSecs(ageMs)), fresh);
    }

    void identityUsesWholeSeconds()
    {
        // 200 ms and 900 ms fall in the same second, so both ids end in 12:00:00Z. Two readings of
        // a channel within one second therefore cannot be told apart by id; measurementID() leaves
        // the time out altogether.
        const ShellySample early = at(0.2);
        const ShellySample late = at(0.9);
        QCOMPARE(ShellySamples::id(early), QStringLiteral("shellyplug-s-a1/meters:0/2026-03-01T12:00:00Z"));
        QCOMPARE(ShellySamples::id(late), ShellySamples::id(early));
        QCOMPARE(early.measurementID(), QStringLiteral("shellyplug-s-a1/meters:0"));
    }

    void warningTexts_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("phase_sequence") << "phase_sequence"
                                        << "Phasenfolge auffällig (phase_sequence). Messzuordnung durch eine "
                                           "Elektrofachkraft prüfen lassen.";
        QTest::newRow("invalid_measurement")
            << "invalid_measurement"
            << "Gerät meldet eine ungültige Messung; Werte werden nicht als Null interpretiert.";
        QTest::newRow("out_of_range") << "out_of_range"
                                      << "Messwert außerhalb des Gerätebereichs.";
        QTest::newRow("clock_skew")
            << "clock_skew"
            << "Geräteuhr weicht ab. Der Verlauf verwendet den lokalen Abrufzeitpunkt.";
        // Codes are matched by exact case. A code without a text of its own is shown unchanged
        // behind a general prefix, so the user still sees what was reported.
        QTest::newRow("capitals are another code") << "PHASE_SEQUENCE"
                                                   << "Gerätemeldung: PHASE_SEQUENCE";
        QTest::newRow("unknown") << "overtemp"
                                 << "Gerätemeldung: overtemp";
    }

    void warningTexts()
    {
        QFETCH(QString, code);
        QFETCH(QString, text);
        QCOMPARE(ShellySamples::warning(code), text);
    }

    void segments_data()
    {
        QTest::addColumn<QList<ShellySample>>("input");
        QTest::addColumn<QList<double>>("times");
        QTest::addColumn<QList<int>>("segments");
        QTest::newRow("empty") << QList<ShellySample>{} << QList<double>{} << QList<int>{};
        // The gaps are 60, 180 and 181 s. The limit itself still joins, so the new run starts at
        // 421.
        QTest::newRow("gap of exactly 180 s stays in the run")
            << QList<ShellySample>{at(0), at(60), at(240), at(421)} << QList<double>{0, 60, 240, 421}
            << QList<int>{1, 1, 1, 2};
        // The sample at 5 s yields no point, yet it ends the run: 0 and 10 lie only 10 s apart and
        // still get segments 1 and 2.
        QTest::newRow("a sample without watts breaks the run")
            << QList<ShellySample>{at(0), at(5, std::nullopt), at(10)} << QList<double>{0, 10}
            << QList<int>{1, 2};
        // In the order 0, 100, 400 the gaps are 100 and 300 s, which gives 1, 1, 2.
        QTest::newRow("unsorted input is sorted first") << QList<ShellySample>{at(400), at(0), at(100)}
                                                        << QList<double>{0, 100, 400} << QList<int>{1, 1, 2};
    }

    void segments()
    {
        QFETCH(QList<ShellySample>, input);
        QFETCH(QList<double>, times);
        QFETCH(QList<int>, segments);
        const QList<ShellyHistory::Point> points = ShellyHistory::segmented(input);
        // A failed QCOMPARE returns from the function, so a wrong count never leads to reading
        // past the end of the expected lists.
        QCOMPARE(points.size(), times.size());
        for (qsizetype i = 0; i < points.size(); ++i) {
            QCOMPARE(base.msecsTo(points[i].sample.received), qint64(times[i] * 1000));
            QCOMPARE(points[i].segment, segments[i]);
        }
    }

    void jsonKeepsAbsentApartFromZero()
    {
        const QJsonObject written = sample([](auto& s) { s.forwardKWh = 0; }).toJson();
        QVERIFY(!written.contains(QStringLiteral("watts")));
        QCOMPARE(written.value(QStringLiteral("forwardKWh")).toDouble(-1), 0.0);

        QJsonObject withNull = written;
        withNull.insert(QStringLiteral("watts"), QJsonValue::Null);
        QVERIFY(!ShellySample::fromJson(withNull).watts);

        const ShellyDevice original = device([](auto& d) { d.enabled = false; });
        QCOMPARE(ShellyDevice::fromJson(original.toJson()), original);
        // The flag has no default on reading: without its key the record is rejected with an
        // exception.
        QJsonObject incomplete = original.toJson();
        incomplete.remove(QStringLiteral("enabled"));
        QVERIFY_THROWS_EXCEPTION(AppError, ShellyDevice::fromJson(incomplete));
    }
};

ENLUMO_TEST(ShellyRecordsTest)
#include "tst_ShellyRecords.moc"
