/*
 * Feeds JSON bodies to ShellyParser and checks the identification and the samples it makes of
 * them. Info::decode reads the answer that names the device, gen1Samples reads the status of
 * first-generation devices and samples reads that of later ones; both of these take the device id
 * and the time of receipt from the caller. The tests pin units, channel order and the difference
 * between a value that is absent and a body that is refused. failure() reduces exceptions to a
 * text, and of() makes optional numbers comparable.
 */
#include "core/DataError.h"
#include "core/JsonError.h"
#include "core/MeterError.h"
#include "sources/shelly/ShellyParser.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <limits>

namespace {

// Handed to the parser as the device id and expected back in the samples; the body does not supply
// it.
const QString device = QStringLiteral("shelly-test");
// The "sys"."unixtime" of the Pro 3EM fixture.
const QDateTime fixtureTime = QDateTime::fromSecsSinceEpoch(1772366400, Qt::UTC);
// Both texts mean that the body was readable but held no usable channel. Bodies of the wrong shape
// give other errors.
const QString gen1Empty = QStringLiteral("Dieses Gen1-Gerät meldet keine Leistungsmessung.");
const QString nothingSupported =
    QStringLiteral("Das Shelly-Gerät meldet keine unterstützte Energiemessung. "
                   "Unterstützt: Pro 3EM und Gen2+-Messkanäle EM, EM1, Switch/PM1.");

using Phases = QList<ShellyPhase>;
using Values = QList<std::optional<double>>;

// MeterError is told apart by its message, the other two by their type name alone. An empty result
// means that parsing succeeded.
QString failure(const std::function<void()>& parse)
{
    try {
        parse();
    } catch (const MeterError& error) {
        return error.message();
    } catch (const JsonError&) {
        return QStringLiteral("JsonError");
    } catch (const DataError&) {
        return QStringLiteral("DataError");
    }
    return {};
}

// A value that must be there, for a fuzzy comparison; NaN when absent.
double of(const std::optional<double>& value)
{
    // NaN equals no number, so a missing value fails the comparison with an expected number
    // instead of being read from an empty optional.
    return value.value_or(std::numeric_limits<double>::quiet_NaN());
}

// Compared as a list, the channels show order, number and names in one check.
QStringList channels(const QList<ShellySample>& samples)
{
    QStringList result;
    for (const ShellySample& sample : samples)
        result.append(sample.channel);
    return result;
}

// Builds the smallest body with a clock and one channel: withUnixtime(7) gives
// {"sys":{"unixtime":7},"em1:0":{"act_power":5,"errors":[]}}. The errors argument is raw JSON, so
// a row can also pass a list with elements of the wrong type.
QByteArray withUnixtime(qint64 unixtime, const QByteArray& errors = "[]")
{
    return "{\"sys\":{\"unixtime\":" + QByteArray::number(unixtime) +
           "},\"em1:0\":{\"act_power\":5,\"errors\":" + errors + "}}";
}

} // namespace

class ShellyParserTest : public QObject
{
    Q_OBJECT

private slots:
    void identification_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("model");
        QTest::addColumn<qint64>("gen");
        QTest::addColumn<QString>("error");
        // A null name is allowed and counts as no name.
        QTest::newRow("later generation")
            << QByteArray(R"({"id":"shellypro3em-a8032abe54dc","model":"SPEM-003CEBEU","gen":2,"name":null,)"
                          R"("app":"Pro3EM","auth_en":true})")
            << "shellypro3em-a8032abe54dc"
            << "SPEM-003CEBEU" << qint64(2) << "";
        // Type and MAC are joined by a hyphen and put in lower case: SHPLG-S and C45BBE6A12F0
        // become shplg-s-c45bbe6a12f0. The type serves as the model in its original case, and a
        // missing gen means 1.
        QTest::newRow("first generation: id from type and MAC")
            << QByteArray(R"({"type":"SHPLG-S","mac":"C45BBE6A12F0","auth":false,"fw":"1.14.0"})")
            << "shplg-s-c45bbe6a12f0"
            << "SHPLG-S" << qint64(1) << "";
        // The columns for id, model and gen are fillers in the failing rows; the test returns
        // before it reads them.
        QTest::newRow("model without id or MAC") << QByteArray(R"({"model":"SNSW-001P16EU","gen":2})") << ""
                                                 << "" << qint64(0) << "DataError";
        QTest::newRow("neither model nor type") << QByteArray(R"({"id":"x","gen":2})") << ""
                                                << "" << qint64(0) << "DataError";
        // Types are strict: "2" is not taken as the number 2, nor 1 as true in the next row.
        QTest::newRow("gen as text") << QByteArray(R"({"id":"x","model":"m","gen":"2"})") << ""
                                     << "" << qint64(0) << "DataError";
        QTest::newRow("auth_en as number") << QByteArray(R"({"id":"x","model":"m","auth_en":1})") << ""
                                           << "" << qint64(0) << "DataError";
        QTest::newRow("a list") << QByteArray("[]") << ""
                                << "" << qint64(0) << "DataError";
        QTest::newRow("no JSON") << QByteArray("<html>") << ""
                                 << "" << qint64(0) << "JsonError";
    }

    void identification()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, id);
        QFETCH(QString, model);
        QFETCH(qint64, gen);
        QFETCH(QString, error);
        QCOMPARE(failure([&] { ShellyParser::Info::decode(body); }), error);
        // Nothing can be decoded from a refused body. For the others decode() runs a second time
        // to get at the fields.
        if (!error.isEmpty())
            return;
        const ShellyParser::Info info = ShellyParser::Info::decode(body);
        QCOMPARE(info.id, id);
        QCOMPARE(info.model, model);
        QCOMPARE(info.gen, gen);
    }

    void gen1EnergyMetersInWattHours()
    {
        // Three meters: one complete, one that declares itself invalid, and one without is_valid
        // whose numbers have the wrong type or sign.
        const QByteArray body = R"({"emeters":[
            {"power":-120.5,"voltage":231.2,"current":0.6,"total":6000,"total_returned":1500,"is_valid":true},
            {"power":80,"voltage":230,"total":9000,"is_valid":false},
            {"power":"12","total":-1,"total_returned":true}]})";
        const QList<ShellySample> samples = ShellyParser::gen1Samples(body, device, fixtureTime);
        QCOMPARE(channels(samples), (QStringList{"emeters:0", "emeters:1", "emeters:2"}));
        for (const ShellySample& sample : samples) {
            QCOMPARE(sample.device, device);
            QCOMPARE(sample.received, fixtureTime);
        }

        // Energy is given in watt-hours and divided by 1000, so 6000 becomes 6.0 kWh. Negative
        // power is kept as it is. The channel counts from 0 but the phase name from 1, so
        // emeters:0 has phase "1".
        QCOMPARE(of(samples[0].watts), -120.5);
        QCOMPARE(of(samples[0].forwardKWh), 6.0);
        QCOMPARE(of(samples[0].returnedKWh), 1.5);
        QCOMPARE(samples[0].phases, (Phases{ShellyPhase{"1", -120.5, 231.2, 0.6}}));
        QVERIFY(samples[0].errors.isEmpty());

        // An invalid reading shows no value at all, whatever it carried.
        QVERIFY(!samples[1].watts);
        QVERIFY(!samples[1].forwardKWh);
        QCOMPARE(samples[1].phases, (Phases{ShellyPhase{"2", {}, {}, {}}}));
        // The sample is kept although it is empty, so that the channel stays visible together with
        // the reason.
        QCOMPARE(samples[1].errors, QStringList{"invalid_measurement"});

        // Unusable numbers stay absent, a negative counter too.
        QVERIFY(!samples[2].watts);
        QVERIFY(!samples[2].forwardKWh);
        QVERIFY(!samples[2].returnedKWh);
    }

    void gen1PlugInWattMinutes()
    {
        const QList<ShellySample> samples = ShellyParser::gen1Samples(
            TestSupport::fixture(QStringLiteral("sources/shelly/fixtures/plug-status.json")), device,
            fixtureTime);
        QCOMPARE(channels(samples), QStringList{"meters:0"});
        QCOMPARE(of(samples[0].watts), 42.37);
        // Plugs count in watt-minutes, so the divisor is 60 times 1000: 6000 watt-minutes are 0.1
        // kWh, while 6000 from an energy meter are 6 kWh.
        QCOMPARE(of(samples[0].forwardKWh), 0.1);
        QVERIFY(!samples[0].returnedKWh);
        QCOMPARE(samples[0].phases, (Phases{ShellyPhase{"1", 42.37, {}, {}}}));

        // Both arrays are used, and emeters come first although the body lists them second.
        const QByteArray both = R"({"meters":[{"power":1}],"emeters":[{"power":2}]})";
        QCOMPARE(channels(ShellyParser::gen1Samples(both, device, fixtureTime)),
                 (QStringList{"emeters:0", "meters:0"}));
    }

    // None of these may turn into 42, 1 or 0: a false zero would look like a real measurement.
    void gen1PowerThatIsNoNumber_data()
    {
        QTest::addColumn<QByteArray>("power");
        QTest::newRow("text") << QByteArray("\"42\"");
        QTest::newRow("true") << QByteArray("true");
        QTest::newRow("null") << QByteArray("null");
    }

    void gen1PowerThatIsNoNumber()
    {
        QFETCH(QByteArray, power);
        const QList<ShellySample> samples =
            ShellyParser::gen1Samples("{\"meters\":[{\"power\":" + power + "}]}", device, fixtureTime);
        QVERIFY(!samples[0].watts);
        // The phase repeats the channel's power, so it has to stay empty too.
        QVERIFY(!samples[0].phases[0].watts);
    }

    void gen1Failures_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("both empty") << QByteArray(R"({"emeters":[],"meters":[]})") << gen1Empty;
        QTest::newRow("both missing") << QByteArray(R"({"relays":[{"ison":true}]})") << gen1Empty;
        // The valid first element is not rescued: the array is dropped whole, which leaves no
        // measurement at all.
        QTest::newRow("one element that is no object disqualifies the array")
            << QByteArray(R"({"meters":[{"power":1},3]})") << gen1Empty;
        // A body that is valid JSON but no object gets its own message; a truncated one below
        // fails earlier, as JSON.
        QTest::newRow("a list") << QByteArray(R"([{"meters":[]}])") << "Ungültige Shelly-Gen1-Antwort.";
        QTest::newRow("no JSON") << QByteArray("{\"meters\":") << "JsonError";
    }

    void gen1Failures()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        QCOMPARE(failure([&] { ShellyParser::gen1Samples(body, device, fixtureTime); }), error);
    }

    void pro3emWithItsDataObject()
    {
        const QList<ShellySample> samples = ShellyParser::samples(
            TestSupport::fixture(QStringLiteral("sources/shelly/fixtures/pro3em-status.json")), device,
            fixtureTime);
        QCOMPARE(channels(samples), QStringList{"em:0"});
        const ShellySample& em = samples[0];
        // Agrees with the phases checked below: 951.2 - 948.1 + 944.7 = 947.8. Phase B counts
        // negative here, so the signs must survive.
        QCOMPARE(of(em.watts), 947.8);
        QCOMPARE(of(em.forwardKWh), 8.17645);
        QCOMPARE(of(em.returnedKWh), 0.4012);
        // The missing voltage of phase C stays empty and does not affect its other values.
        QCOMPARE(em.phases,
                 (Phases{ShellyPhase{"A", 951.2, 236.1, 4.029}, ShellyPhase{"B", -948.1, 236.2, 4.02},
                         ShellyPhase{"C", 944.7, {}, 3.99}}));
        // From the channel and its data object, each once, sorted.
        QCOMPARE(em.errors, (QStringList{"out_of_range", "phase_sequence"}));
    }

    void channelsInKeyOrder()
    {
        // The keys are out of order on purpose, and the energy of em1 channels sits in separate
        // em1data objects that must be matched by number.
        const QByteArray body = R"({
            "em1:1":{"act_power":-3.5,"voltage":229.9,"current":0.1},
            "em1:0":{"act_power":250,"voltage":230.1,"current":1.1},
            "em1data:0":{"total_act_energy":1500.5,"total_act_ret_energy":-2},
            "em1data:1":{"total_act_energy":10,"total_act_ret_energy":20},
            "em:10":{"total_act_power":1},
            "em:2":{"total_act_power":2},
            "switch:0":{"output":true,"temperature":{"tC":40}},
            "pm1:0":{"aenergy":{"total":2000},"ret_aenergy":{"total":500},"voltage":231},
            "switch:1":{"apower":null},
            "input:0":{"state":false},
            "sys":{"uptime":5}})";
        const QList<ShellySample> samples = ShellyParser::samples(body, device, fixtureTime);
        // Code-point order: "em1:" before "em:", "em:10" before "em:2"; a switch
        // without power or energy is no channel.
        QCOMPARE(channels(samples), (QStringList{"em1:0", "em1:1", "em:10", "em:2", "pm1:0", "switch:1"}));
        QCOMPARE(samples[0].phases, (Phases{ShellyPhase{"Kanal 0", 250, 230.1, 1.1}}));
        // 1500.5 Wh from em1data:0. The returned energy beside it is negative and therefore
        // absent.
        QCOMPARE(of(samples[0].forwardKWh), 1.5005);
        QVERIFY(!samples[0].returnedKWh);
        QCOMPARE(samples[1].phases, (Phases{ShellyPhase{"Kanal 1", -3.5, 229.9, 0.1}}));
        // 20 Wh from em1data:1, which shows that the two data objects are not mixed up.
        QCOMPARE(of(samples[1].returnedKWh), 0.02);
        // The body gives em:10 a total but no phase values; its three phases are listed all the
        // same.
        QCOMPARE(samples[2].phases.size(), 3);
        QVERIFY(!samples[4].watts);
        // This channel carries its energy within itself, under aenergy and ret_aenergy, and has no
        // power. Energy alone is enough to be a channel.
        QCOMPARE(of(samples[4].forwardKWh), 2.0);
        QCOMPARE(of(samples[4].returnedKWh), 0.5);
        QCOMPARE(samples[4].phases, (Phases{ShellyPhase{"Kanal 0", {}, 231, {}}}));
        QVERIFY(!samples[5].watts);
    }

    void clockSkew_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("errors");
        // The device clock is compared with the time of receipt passed in, not with the system
        // clock, so the rows give the same result on any day.
        const qint64 now = fixtureTime.toSecsSinceEpoch();
        QTest::newRow("301 s behind") << withUnixtime(now - 301) << QStringList{"clock_skew"};
        QTest::newRow("301 s ahead") << withUnixtime(now + 301) << QStringList{"clock_skew"};
        // Exactly 300 s is still accepted; the error begins beyond that, in either direction.
        QTest::newRow("300 s away") << withUnixtime(now - 300) << QStringList{};
        // The device's own clock_skew and the parser's are merged into one entry.
        QTest::newRow("already reported") << withUnixtime(now + 400, R"(["clock_skew","out_of_range"])")
                                          << QStringList{"clock_skew", "out_of_range"};
        // One element that is no text discards the list, including the valid "out_of_range" before
        // it.
        QTest::newRow("errors that are no texts are ignored")
            << withUnixtime(now, R"(["out_of_range",7])") << QStringList{};
        // Without a device clock there is nothing to compare, and its absence is not reported as
        // an error.
        QTest::newRow("no clock") << QByteArray(R"({"em1:0":{"act_power":5}})") << QStringList{};
    }

    void clockSkew()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, errors);
        QCOMPARE(ShellyParser::samples(body, device, fixtureTime).value(0).errors, errors);
    }

    void laterGenerationFailures_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("deviceID");
        QTest::addColumn<QString>("error");
        // The emdata object has energy, but it belongs to a channel em:0 that is not there and
        // does not count as one itself.
        QTest::newRow("switch without power or energy")
            << QByteArray(R"({"switch:0":{"output":false},"emdata:0":{"total_act":1}})") << device
            << nothingSupported;
        QTest::newRow("only other components")
            << QByteArray(R"({"sys":{},"wifi":{},"cover:0":{}})") << device << nothingSupported;
        QTest::newRow("a list") << QByteArray("[]") << device << "Ungültige Shelly-Antwort.";
        QTest::newRow("no JSON") << QByteArray("{") << device << "JsonError";
        // The body is the one accepted in the "no clock" row above. The empty device id alone
        // makes the finished sample invalid, which shows that samples are checked after parsing.
        QTest::newRow("a sample that fails validation")
            << QByteArray(R"({"em1:0":{"act_power":5}})") << QString() << "Ungültige Shelly-Messwerte.";
    }

    void laterGenerationFailures()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, deviceID);
        QFETCH(QString, error);
        QCOMPARE(failure([&] { ShellyParser::samples(body, deviceID, fixtureTime); }), error);
    }
};

ENLUMO_TEST(ShellyParserTest)
#include "tst_ShellyParser.moc"
