/*
 * Covers the plain data side of Matter: nodes and endpoints as JSON, values read from device
 * reports, unit conversion, freshness and the CSV export. Records go through toJson() and
 * ExactJson::write and come back through ExactJson::parse and fromJson(), with syntax errors
 * raised by the parser and wrong shapes by fromJson(). Exact 64-bit identifiers are the recurring
 * concern, since ordinary JSON numbers held as doubles would change them. Missing or unusable
 * measurements must come out as nothing, not as zero.
 */
#include "core/DataError.h"
#include "core/ExactJson.h"
#include "core/JsonError.h"
#include "platform/matter/MatterTLV.h"
#include "sources/matter/MatterEndpoint.h"
#include "sources/matter/MatterMeasurements.h"
#include "sources/matter/MatterNode.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <cmath>
#include <limits>

namespace {

// The quarter second is there to show that times keep their fraction in JSON. Counted in seconds
// from the start of 2001 this is 794045700.25, which a double holds exactly.
const QDateTime moment(QDate(2026, 3, 1), QTime(8, 15, 0, 250), Qt::UTC);

// Builds one structure member. No tag makes an anonymous field, and no data leaves a null pointer,
// which stands for a field that is present but empty.
MatterDataValue::Field field(std::optional<std::uint64_t> tag, std::optional<MatterDataValue> data)
{
    return {tag, data ? std::make_shared<const MatterDataValue>(*data) : nullptr};
}

} // namespace

class MatterRecordsTest : public QObject
{
    Q_OBJECT

private slots:
    void exactIdentifiersRoundTrip()
    {
        // Beyond 2^53 a double would change these; the largest valid ones and 2^64 − 1.
        for (const std::uint64_t id :
             {std::uint64_t(0x00FFFFFFEFFFFFFFull), std::uint64_t(0xFFFFFFEFFFFFFFFFull),
              std::numeric_limits<std::uint64_t>::max(), std::uint64_t(9007199254740993ull)}) {
            const MatterNode node{id, QStringLiteral("Zähler/Keller"), moment};
            const QByteArray bytes = ExactJson::write(node.toJson());
            // Looks for the digits in the text itself, so an error made alike in writing and
            // reading cannot cancel out.
            QVERIFY(bytes.contains(QByteArray::number(quint64(id))));
            QCOMPARE(MatterNode::fromJson(ExactJson::parse(bytes)), node);
        }
        const QByteArray fromFile = R"({"added":794000000.5,"id":72057593769492479,"name":"Steckdose"})";
        QCOMPARE(MatterNode::fromJson(ExactJson::parse(fromFile)).id, 72057593769492479ull);
    }

    void writerIsCompactSortedAndEscapesSlashes()
    {
        const MatterNode node{12, QStringLiteral("a/b"),
                              QDateTime(QDate(2001, 1, 1), QTime(0, 0, 10), Qt::UTC)};
        // Ten seconds after the start of 2001 is written as 10.0, which shows the reference point
        // of "added". The time keeps its decimal point even when whole, while the id has none.
        QCOMPARE(ExactJson::write(node.toJson()), QByteArray(R"({"added":10.0,"id":12,"name":"a\/b"})"));
    }

    void readerRefusesWrongShapes_data()
    {
        // Each text is valid JSON, so the refusal concerns its content. 18446744073709551616 is
        // 2^64, one more than the largest id, and must not wrap round to 0.
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("missing name") << QByteArray(R"({"added":1,"id":1})");
        QTest::newRow("id as text") << QByteArray(R"({"added":1,"id":"1","name":"x"})");
        QTest::newRow("negative id") << QByteArray(R"({"added":1,"id":-1,"name":"x"})");
        QTest::newRow("fractional id") << QByteArray(R"({"added":1,"id":1.5,"name":"x"})");
        QTest::newRow("id beyond 64 bits")
            << QByteArray(R"({"added":1,"id":18446744073709551616,"name":"x"})");
        QTest::newRow("added as text") << QByteArray(R"({"added":"1","id":1,"name":"x"})");
        QTest::newRow("array") << QByteArray(R"([1])");
    }
    void readerRefusesWrongShapes()
    {
        QFETCH(QByteArray, json);
        QVERIFY_THROWS_EXCEPTION(DataError, MatterNode::fromJson(ExactJson::parse(json)));
    }

    void parserRefusesTrailingBytes()
    {
        // A complete value followed by anything but white space is an error, and so is an empty
        // text.
        QVERIFY_THROWS_EXCEPTION(JsonError, ExactJson::parse(R"({"id":1} x)"));
        QVERIFY_THROWS_EXCEPTION(JsonError, ExactJson::parse(""));
    }

    void endpointRoundTripsWithAndWithoutValues()
    {
        MatterEndpoint bare{4660, 1, {29, 144, 145}};
        QCOMPARE(bare.status, QStringLiteral("Attribute werden geprüft"));
        QCOMPARE(bare.id(), QStringLiteral("4660:1"));
        const QByteArray bareBytes = ExactJson::write(bare.toJson());
        // Absent measurements are left out of the object altogether, not written as null.
        QVERIFY(!bareBytes.contains("watts") && !bareBytes.contains("KWh"));
        QCOMPARE(MatterEndpoint::fromJson(ExactJson::parse(bareBytes)), bare);

        MatterEndpoint full = bare;
        full.nodeID = 18446744004990074879ull;
        full.endpoint = 65535;
        // The three values differ in number and time, so fields swapped on the way through JSON
        // would break the comparison below.
        full.watts = MatterValue{-1234.5, moment};
        full.importedKWh = MatterValue{2.5, moment.addSecs(1)};
        full.exportedKWh = MatterValue{0.001, moment.addSecs(2)};
        full.status = QStringLiteral("Verbunden · aktuelle Berichte");
        QCOMPARE(full.id(), QStringLiteral("18446744004990074879:65535"));
        QCOMPARE(MatterEndpoint::fromJson(ExactJson::parse(ExactJson::write(full.toJson()))), full);

        // An endpoint number has 16 bits: 65535 passes above, 65536 is one too many and must not
        // be cut down to 0.
        QVERIFY_THROWS_EXCEPTION(
            DataError, MatterEndpoint::fromJson(
                           ExactJson::parse(R"({"clusters":[],"endpoint":65536,"nodeID":1,"status":""})")));
        // A bare number is refused as a measurement, because a value without its time of receipt
        // could not be judged for freshness.
        QVERIFY_THROWS_EXCEPTION(DataError,
                                 MatterEndpoint::fromJson(ExactJson::parse(
                                     R"({"clusters":[],"endpoint":1,"nodeID":1,"status":"","watts":1})")));
    }

    void freshnessLimits_data()
    {
        // The age is added to the time of receipt to get the "now" of the check, so a negative age
        // means a value stamped in the future. Both limits are inclusive: 180 s back and 5 s ahead
        // still count, half a second more does not.
        QTest::addColumn<int>("ageMs");
        QTest::addColumn<bool>("fresh");
        QTest::newRow("180 s old") << 180000 << true;
        QTest::newRow("180.5 s old") << 180500 << false;
        QTest::newRow("5 s ahead") << -5000 << true;
        QTest::newRow("5.5 s ahead") << -5500 << false;
    }
    void freshnessLimits()
    {
        QFETCH(int, ageMs);
        QFETCH(bool, fresh);
        QCOMPARE((MatterValue{1, moment}.isFresh(moment.addMSecs(ageMs))), fresh);
    }

    void unitConversions()
    {
        // Power is divided by 1000 and energy by 1000000, with the sign kept. Nothing, infinity
        // and NaN all give nothing, so no such number can reach the display or the export.
        QCOMPARE(MatterMeasurements::watts(1500), 1.5);
        QCOMPARE(MatterMeasurements::watts(-2000), -2.0);
        QCOMPARE(MatterMeasurements::kWh(2500000), 2.5);
        QVERIFY(!MatterMeasurements::watts(std::nullopt));
        QVERIFY(!MatterMeasurements::watts(std::numeric_limits<double>::infinity()));
        QVERIFY(!MatterMeasurements::kWh(std::nan("")));
    }

    void numbersAndEnergyFromReports()
    {
        const MatterDataValue unsignedValue = MatterDataValue::unsignedInteger(2300);
        QCOMPARE(MatterTLV::number(&unsignedValue), 2300.0);
        const MatterDataValue negative = MatterDataValue::signedInteger(-2000);
        QCOMPARE(MatterTLV::number(&negative), -2000.0);
        const MatterDataValue floating = MatterDataValue::floatingPoint(2300);
        // The same 2300 is refused as a floating-point value: just the integer kinds count as
        // numbers here. A null pointer is accepted and gives nothing.
        QVERIFY(!MatterTLV::number(&floating));
        QVERIFY(!MatterTLV::number(nullptr));

        const MatterDataValue tagged = MatterDataValue::structure(
            {field(1, MatterDataValue::unsignedInteger(1)),
             field(std::nullopt, MatterDataValue::unsignedInteger(7)),
             field(2, MatterDataValue::unsignedInteger(2)), field(0, MatterDataValue::unsignedInteger(42000)),
             field(0, MatterDataValue::unsignedInteger(1))});
        // Energy is the first field with tag 0. Here that is the fourth, 42000: tags 1 and 2 and
        // the untagged 7 are passed over, and the later duplicate with 1 does not replace it.
        QCOMPARE(MatterTLV::energy(&tagged), 42000.0);
        const MatterDataValue noZero =
            MatterDataValue::structure({field(1, MatterDataValue::unsignedInteger(1))});
        QVERIFY(!MatterTLV::energy(&noZero));
        // A tag 0 without data counts as no energy, just like a missing tag 0 or a value that is
        // no structure.
        const MatterDataValue emptyZero = MatterDataValue::structure({field(0, std::nullopt)});
        QVERIFY(!MatterTLV::energy(&emptyZero));
        QVERIFY(!MatterTLV::energy(&unsignedValue));
    }

    void csvExport()
    {
        const QString header = QStringLiteral(
            "Node;Endpoint;W;W empfangen;Bezug kWh;Bezug empfangen;Einspeisung kWh;Einspeisung empfangen\n");
        QCOMPARE(MatterMeasurements::csv({}), header);
        // The row has seven semicolons for eight columns, so unknown values keep their place. Line
        // breaks stand between rows only, and the last row ends without one.
        QCOMPARE(MatterMeasurements::csv({MatterEndpoint{12345, 1, {}}}),
                 header + QStringLiteral("12345;1;;;;;;"));

        MatterEndpoint measured{72057593769492479ull, 2, {144}};
        measured.watts = MatterValue{-1.5, moment};
        measured.exportedKWh = MatterValue{1234.0000004, moment};
        // Numbers get six decimals, which rounds 1234.0000004 to 1234.000000, and times lose their
        // 250 ms. The two empty fields between them are the import that was never measured.
        QCOMPARE(MatterMeasurements::csv({measured, MatterEndpoint{1, 1, {}}}),
                 header + QStringLiteral("72057593769492479;2;-1.500000;2026-03-01T08:15:00Z;;;1234.000000;"
                                         "2026-03-01T08:15:00Z\n1;1;;;;;;"));
    }
};

ENLUMO_TEST(MatterRecordsTest)
#include "tst_MatterRecords.moc"
