/*
 * Checks the forecast document without disk or network: which values validation refuses and with
 * what message, how strictly JSON is decoded, when a document counts as stale and what a day's
 * summary holds. The cases start from the valid document in ForecastFixtures and change it.
 * Validation reports the first broken rule, so several rows break two rules at once to fix the
 * order. Since the message alone tells the rules apart, it is compared in full.
 */
#include "ForecastFixtures.h"
#include "core/MeterError.h"
#include "forecast/FusionForecast.h"
#include "support/TestRegistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <cmath>
#include <functional>
#include <limits>

using ForecastFixtures::document;

namespace {

const QString format = "Fusion Forecast: unbekanntes Format oder ungültiger Zeitstempel.";
const QString duplicate = "Fusion Forecast: doppelte Tageswerte.";
const QString badDay = "Fusion Forecast: ungültiges Tagesdatum.";
const QString energy = "Fusion Forecast: ungültiger Energiewert.";
const QString band = "Fusion Forecast: vertauschtes Prognoseband.";
const QString daylightShare = "Fusion Forecast: ungültiger Tageslichtanteil.";

using Change = std::function<void(FusionForecast&)>;

// Turns the outcome of validation into a text: empty means accepted. An exception of another type
// is not caught here and ends the test, so it cannot pass for a refusal.
QString refusal(const FusionForecast& value)
{
    try {
        value.validated();
        return {};
    } catch (const MeterError& error) {
        return error.message();
    }
}

// Consecutive dates, so that long lists break no rule but their length; with repeated days the
// 10000-day row would be refused as a duplicate. Starting in 2000, that list ends on 2027-05-18.
QList<FusionForecast::Day> days(int count)
{
    QList<FusionForecast::Day> result;
    const QDate first(2000, 1, 1);
    for (int i = 0; i < count; ++i)
        result.append(ForecastFixtures::day(first.addDays(i)));
    return result;
}

QByteArray bytes(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Tells acceptance from refusal and drops the reason, so each caller has to change one thing in an
// otherwise good document.
bool decodes(const QByteArray& text)
{
    try {
        FusionForecast::decode(text);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

// A test table can hold a std::function once its type is declared to Qt. The macro must stand at
// global scope, hence after the unnamed namespace.
Q_DECLARE_METATYPE(Change)

class FusionForecastTest : public QObject
{
    Q_OBJECT

private slots:
    void rulesInOrder_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<QString>("message");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("valid") << Change([](FusionForecast&) {}) << QString();
        // Versions 1 and 2 are accepted; the rows for 0 and 3 test the values just outside.
        QTest::newRow("version 1") << Change([](FusionForecast& d) { d.schemaVersion = 1; }) << QString();
        QTest::newRow("version 0") << Change([](FusionForecast& d) { d.schemaVersion = 0; }) << format;
        QTest::newRow("version 3") << Change([](FusionForecast& d) { d.schemaVersion = 3; }) << format;
        QTest::newRow("Z") << Change([](FusionForecast& d) { d.generatedAt = "2026-05-01T08:00:00Z"; })
                           << QString();
        QTest::newRow("fraction") << Change([](FusionForecast& d) {
            d.generatedAt = "2026-05-01T08:00:00.250Z";
        }) << QString();
        QTest::newRow("offset") << Change([](FusionForecast& d) {
            d.generatedAt = "2026-05-01T10:00:00+02:00";
        }) << QString();
        // The next row keeps the "T" and drops just the zone, which shows that the missing zone is
        // reason enough for refusal.
        QTest::newRow("blank, no zone")
            << Change([](FusionForecast& d) { d.generatedAt = "2026-05-01 08:00:00"; }) << format;
        QTest::newRow("no zone") << Change([](FusionForecast& d) { d.generatedAt = "2026-05-01T08:00:00"; })
                                 << format;
        // The same instant as in the "offset" row, which passes: the colon in the offset is
        // required.
        QTest::newRow("offset without colon")
            << Change([](FusionForecast& d) { d.generatedAt = "2026-05-01T10:00:00+0200"; }) << format;
        // Well formed, but not a zone in the time zone data.
        QTest::newRow("unknown zone")
            << Change([](FusionForecast& d) { d.timeZone = "Europe/Atlantis"; }) << format;
        // Day keys are compared as text elsewhere, for instance in summary("2026-05-01"), so the
        // unpadded form is refused.
        QTest::newRow("today 2026-5-1")
            << Change([](FusionForecast& d) { d.current.date = "2026-5-1"; }) << format;
        // The limit is inclusive: 31 days pass and 32 do not. For the history it lies at 10000 in
        // the same way.
        QTest::newRow("31 forecast days")
            << Change([](FusionForecast& d) { d.forecast = days(31); }) << QString();
        QTest::newRow("32 forecast days")
            << Change([](FusionForecast& d) { d.forecast = days(32); }) << format;
        QTest::newRow("10000 history days")
            << Change([](FusionForecast& d) { d.history = days(10000); }) << QString();
        QTest::newRow("10001 history days")
            << Change([](FusionForecast& d) { d.history = days(10001); }) << format;
        // A document without any days is valid. The keys must still be there, as
        // decodingIsStrict() shows.
        QTest::newRow("empty lists") << Change([](FusionForecast& d) {
            d.forecast.clear();
            d.history.clear();
        }) << QString();
        QTest::newRow("duplicate forecast day")
            << Change([](FusionForecast& d) { d.forecast.append(d.forecast.first()); }) << duplicate;
        // Duplicates are looked for within one list, so a day may be both forecast and history.
        QTest::newRow("one day in each list")
            << Change([](FusionForecast& d) { d.history.append(d.forecast.first()); }) << QString();
        // The negative value is in the first day and the repeated date comes last. A check going
        // day by day would report the energy first, so the dates of the whole list must be
        // compared before any values.
        QTest::newRow("duplicate before a bad value") << Change([](FusionForecast& d) {
            d.forecast[0].aiKWh = -1;
            d.forecast.append(d.forecast[1]);
        }) << duplicate;
        // Has the right form but is no date in the calendar, so matching the pattern is not
        // enough.
        QTest::newRow("bad day key") << Change([](FusionForecast& d) { d.forecast[1].date = "2026-02-30"; })
                                     << badDay;
        QTest::newRow("negative energy")
            << Change([](FusionForecast& d) { d.forecast[1].gtiKWh = -0.1; }) << energy;
        // Minus zero is not less than zero in floating point, so it counts as zero and passes.
        QTest::newRow("minus zero") << Change([](FusionForecast& d) { d.forecast[1].gtiKWh = -0.0; })
                                    << QString();
        // Every ordered comparison with NaN is false, so a test for "below zero" alone would let
        // it through. Infinity in the next row needs the same check for finite numbers.
        QTest::newRow("NaN") << Change([nan](FusionForecast& d) { d.history[0].actualKWh = nan; }) << energy;
        QTest::newRow("infinite upper")
            << Change([inf](FusionForecast& d) { d.history[0].upper95KWh = inf; }) << energy;
        // A percentage is no energy, and no rule covers it.
        QTest::newRow("cloud cover unchecked")
            << Change([](FusionForecast& d) { d.forecast[0].cloudCoverPercent = -50; }) << QString();
        // 40 lies above the day's upper bound of 35.
        QTest::newRow("swapped day band")
            << Change([](FusionForecast& d) { d.forecast[0].lower95KWh = 40; }) << band;
        // The history day has an unreadable date, yet the energy of the forecast day is reported:
        // the forecast list is finished before the history is looked at.
        QTest::newRow("forecast before history") << Change([](FusionForecast& d) {
            d.history[0].date = "bad";
            d.forecast[0].fusionKWh = -1;
        }) << energy;
        // Both lists come before today's figures, so the duplicate in the history wins over the
        // negative forecast.
        QTest::newRow("days before today") << Change([](FusionForecast& d) {
            d.current.forecastKWh = -1;
            d.history.append(d.history.first());
        }) << duplicate;
        QTest::newRow("today's energy")
            << Change([](FusionForecast& d) { d.current.actualKWh = -2; }) << energy;
        // 37 lies just above today's upper bound of 36.
        QTest::newRow("today's band") << Change([](FusionForecast& d) { d.current.lower95KWh = 37; }) << band;
        QTest::newRow("band before daylight") << Change([](FusionForecast& d) {
            d.current.lower95KWh = 37;
            d.current.daylightProgress = 2;
        }) << band;
        // A full share of 1 is still allowed, while 1.0001 is refused without any tolerance.
        QTest::newRow("daylight 1") << Change([](FusionForecast& d) { d.current.daylightProgress = 1; })
                                    << QString();
        QTest::newRow("daylight above 1")
            << Change([](FusionForecast& d) { d.current.daylightProgress = 1.0001; }) << daylightShare;
        QTest::newRow("daylight below 0")
            << Change([](FusionForecast& d) { d.current.daylightProgress = -0.1; }) << daylightShare;
        // Calibration values fall under the energy rule and share its message.
        QTest::newRow("calibration") << Change([](FusionForecast& d) {
            d.calibration = FusionForecast::Calibration{0.9, -0.1};
        }) << energy;
        // Calibration is checked after today's figures, so the share of 3 is reported and not the
        // -1.
        QTest::newRow("daylight before calibration") << Change([](FusionForecast& d) {
            d.current.daylightProgress = 3;
            d.calibration = FusionForecast::Calibration{-1, std::nullopt};
        }) << daylightShare;
        // An intercept may well be negative, as the fixture's own -0.3 is. These values pass as
        // they are, so code that uses them cannot rely on a range.
        QTest::newRow("site, model and performance unchecked") << Change([](FusionForecast& d) {
            d.site.installedCapacityKWp = -5;
            d.model.intercept = -100;
            d.performance = FusionForecast::Performance{};
            d.performance->fusion = FusionForecast::Metrics{-1, -1, -1, -1};
        }) << QString();
    }
    void rulesInOrder()
    {
        QFETCH(Change, change);
        QFETCH(QString, message);
        // A new document for each row, so no change carries over into the next.
        FusionForecast value = document();
        change(value);
        QCOMPARE(refusal(value), message);
    }

    void decodingIsStrict()
    {
        QJsonObject object = document().toJson();
        QVERIFY(decodes(bytes(object)));

        QJsonObject withNulls = object;
        // QJsonObject hands out nested objects as copies. The site has to be taken out, changed
        // and put back; a change to the temporary alone would be lost.
        QJsonObject site = withNulls["site"].toObject();
        site["inverterLimitKW"] = QJsonValue::Null;
        site["unknown"] = "x";
        withNulls["site"] = site;
        withNulls["calibration"] = QJsonValue::Null;
        withNulls["extra"] = 1;
        const FusionForecast read = FusionForecast::decode(bytes(withNulls));
        // A null in an optional field reads like a missing key and unknown keys are ignored, so
        // the result equals the plain document. Both calls of document() agree because its default
        // time is fixed.
        QCOMPARE(read, document());
        // Nulls and unknown keys are gone from what we write.
        const QJsonObject written = read.toJson();
        QVERIFY(!written.contains("extra"));
        QVERIFY(!written.contains("calibration"));
        QVERIFY(!written["site"].toObject().contains("inverterLimitKW"));
        QVERIFY(!written["site"].toObject().contains("unknown"));

        // Removes the key from a copy, so that `object` stays complete for the next case.
        const auto without = [&](const QString& key) {
            QJsonObject copy = object;
            copy.remove(key);
            return bytes(copy);
        };
        QVERIFY(!decodes(without("forecast")));
        QVERIFY(!decodes(without("history")));
        QVERIFY(!decodes(without("model")));
        // Null is accepted for optional fields above but not for a required one.
        QJsonObject nullRequired = object;
        nullRequired["generatedAt"] = QJsonValue::Null;
        QVERIFY(!decodes(bytes(nullRequired)));
        QJsonObject fraction = object;
        // JSON knows one kind of number. Cutting 2.5 down to 2 would give a valid version, so the
        // fraction itself must be refused.
        fraction["schemaVersion"] = 2.5;
        QVERIFY(!decodes(bytes(fraction)));
        QJsonObject textNumber = object;
        QJsonObject current = textNumber["current"].toObject();
        // Text is not converted to a number, even when it looks like one.
        current["forecastKWh"] = "31";
        textNumber["current"] = current;
        QVERIFY(!decodes(bytes(textNumber)));
        QJsonObject noFinal = object;
        // Taken afresh from the good object. The variable still holds the text number from the
        // case before, which would be refused for that reason alone.
        current = noFinal["current"].toObject();
        current.remove("actualIsFinal");
        noFinal["current"] = current;
        QVERIFY(!decodes(bytes(noFinal)));
        QJsonObject fractionCount = object;
        QJsonObject model = fractionCount["model"].toObject();
        model["trainingSampleCount"] = 4.5;
        fractionCount["model"] = model;
        QVERIFY(!decodes(bytes(fractionCount)));
        // Valid JSON, but an array instead of an object; the next text is not JSON at all.
        QVERIFY(!decodes("[]"));
        QVERIFY(!decodes("{"));
    }

    void readsBackInOrder()
    {
        FusionForecast value = document();
        // 3 May stands before 2 May, so sorting the days on writing or reading would make the
        // comparison fail.
        value.forecast = {ForecastFixtures::day(QDate(2026, 5, 3)), ForecastFixtures::day(QDate(2026, 5, 2))};
        // Present but with default content. It must come back as present, not as missing, and the
        // same goes for the last Metrics below.
        value.calibration = FusionForecast::Calibration{};
        value.performance = FusionForecast::Performance{
            "a", std::nullopt, FusionForecast::Metrics{1, 2, -3, 4}, std::nullopt, FusionForecast::Metrics{}};
        QCOMPARE(FusionForecast::decode(QJsonDocument(value.toJson()).toJson()), value);
    }

    void staleBounds()
    {
        const FusionForecast value = document();
        const QDateTime generated = *value.generatedDate();
        // With the clock later than the document, 3600 seconds are still fresh and 3601 are stale.
        // In the other direction 300 seconds are tolerated, so clocks may differ by five minutes.
        QVERIFY(!value.stale(generated.addSecs(3600)));
        QVERIFY(value.stale(generated.addSecs(3601)));
        QVERIFY(!value.stale(generated.addSecs(-300)));
        QVERIFY(value.stale(generated.addSecs(-301)));
        FusionForecast broken = value;
        // A time that cannot be read counts as stale at any moment.
        broken.generatedAt = "gestern";
        QVERIFY(broken.stale(generated));
    }

    void summaries()
    {
        const FusionForecast value = document();
        // The list holds the forecast days alone; the history day of 30 April is left out.
        QCOMPARE(value.summaryDates(), QStringList({"2026-05-01", "2026-05-02"}));

        // Today's summary is put together from two places: the fusion figure, band and daylight
        // come from `current`, the AI and GTI figures from the forecast day.
        const FusionForecast::Summary today = value.summary("2026-05-01");
        QCOMPARE(today.fusionKWh, std::optional<double>(31.5)); // today's figure, not the day's 30
        QCOMPARE(today.aiKWh, std::optional<double>(29));
        QCOMPARE(today.gtiKWh, std::optional<double>(33));
        QCOMPARE(today.upper95KWh, std::optional<double>(36));
        QCOMPARE(today.daylightProgress, std::optional<double>(0.2));

        const FusionForecast::Summary tomorrow = value.summary("2026-05-02");
        QCOMPARE(tomorrow.fusionKWh, std::optional<double>(12.5));
        // Daylight belongs to today alone. There is no hybrid either, because it needs both
        // figures and this day has an AI value of 11 but no GTI value.
        QVERIFY(!tomorrow.daylightProgress);
        QVERIFY(!tomorrow.hybridKWh());

        const FusionForecast::Summary history = value.summary("2026-04-30");
        // A date found in the history alone gives a summary with nothing but its date, although 28
        // and 27.1 are stored there.
        QCOMPARE(history, FusionForecast::Summary{.date = "2026-04-30"});
        // With no values the maximum is taken as 1 and then raised by 8 percent.
        QCOMPARE(history.chartMaximum(), 1.08);

        // Hybrid weighs 70 to 30: 0.7 * 10 + 0.3 * 20 = 13. The largest value is 20, so the chart
        // reaches 20 * 1.08 = 21.6. The tolerance is there because 0.7 and 0.3 have no exact
        // binary form.
        FusionForecast::Summary mixed{.date = "x", .aiKWh = 10, .gtiKWh = 20};
        QVERIFY(std::abs(*mixed.hybridKWh() - 13) < 1e-12);
        QVERIFY(std::abs(*mixed[FusionForecast::Comparison::hybrid] - 13) < 1e-12);
        QVERIFY(std::abs(mixed.chartMaximum() - 21.6) < 1e-12);
        // 0.4 is below the floor of 1, so the result is 1.08 and not 0.432. The extra parentheses
        // keep the macro from splitting its arguments at the comma inside the braces.
        QCOMPARE((FusionForecast::Summary{.date = "x", .actualKWh = 0.4}).chartMaximum(), 1.08);
        QVERIFY(std::abs((FusionForecast::Summary{.date = "x", .upper95KWh = 10}).chartMaximum() - 10.8) <
                1e-12);
        // The lower bound does not count.
        QCOMPARE((FusionForecast::Summary{.date = "x", .lower95KWh = 50}).chartMaximum(), 1.08);
    }

    void comparisons()
    {
        // Each text must lead back to the comparison it came from. The list then fixes wording and
        // order, and the last check shows that upper and lower case count.
        QStringList raws;
        for (FusionForecast::Comparison comparison : FusionForecast::allComparisons()) {
            raws.append(FusionForecast::rawValue(comparison));
            QCOMPARE(FusionForecast::comparison(raws.last()), std::optional(comparison));
        }
        QCOMPARE(raws, QStringList({"Fusion", "KI", "GTI", "Hybrid 70/30", "Gemessen"}));
        QVERIFY(!FusionForecast::comparison("fusion"));
    }
};

ENLUMO_TEST(FusionForecastTest)
#include "tst_FusionForecast.moc"
