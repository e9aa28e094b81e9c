/*
 * Pins down the text helpers of the widgets: a day key is turned into the instant of midnight in
 * Brussels and into a short German day, and an energy value into German text with one decimal.
 * Both are table tests, run under an American default locale so that a helper leaning on the
 * default would give itself away.
 */
#include "support/TestRegistry.h"
#include "widget/WidgetDates.h"
#include "widget/WidgetNumbers.h"

#include <QLocale>
#include <QTest>

// Days are Brussels days and numbers German, whatever the machine's zone
// (the suite runs this under several) and the desktop's locale.
class WidgetDatesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // The default locale belongs to the whole process and outlives this class, so German is set
    // again at the end.
    void cleanupTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }

    void dayKeysAreBrusselsMidnights_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("utc");
        QTest::addColumn<QString>("shortText");
        // Brussels is one hour ahead of UTC in winter, so its midnight is 23:00 UTC on the day
        // before; in the summer row it is two hours ahead, hence 22:00.
        QTest::newRow("winter") << "2025-03-14"
                                << "2025-03-13T23:00:00Z"
                                << "14. März";
        QTest::newRow("summer") << "2025-07-01"
                                << "2025-06-30T22:00:00Z"
                                << "1. Juli";
        // The clocks change at 02:00 on this day, so its midnight still has the winter offset.
        QTest::newRow("spring forward") << "2025-03-30"
                                        << "2025-03-29T23:00:00Z"
                                        << "30. März";
        QTest::newRow("new year") << "2026-01-01"
                                  << "2025-12-31T23:00:00Z"
                                  << "1. Jan.";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
        QTest::newRow("a word") << "kaputt"
                                << ""
                                << "kaputt";
        // The day does not roll over into March: there is no date, and shortDay() hands the key
        // back unchanged.
        QTest::newRow("no such day") << "2025-02-30"
                                     << ""
                                     << "2025-02-30";
        // Month and day need two digits each, so this key is refused although its meaning is
        // plain.
        QTest::newRow("not strict") << "2025-3-4"
                                    << ""
                                    << "2025-3-4";
    }

    void dayKeysAreBrusselsMidnights()
    {
        QFETCH(QString, key);
        QFETCH(QString, utc);
        QFETCH(QString, shortText);
        const std::optional<QDateTime> date = WidgetDates::date(key);
        // An empty utc column stands for "no date expected".
        if (utc.isEmpty()) {
            QVERIFY(!date);
        } else {
            // QVERIFY leaves the function on failure, so the optional is not dereferenced while
            // empty.
            QVERIFY(date);
            QCOMPARE(date->toUTC().toString(Qt::ISODate), utc);
        }
        QCOMPARE(WidgetDates::shortDay(key), shortText);
    }

    void kwhIsGermanWithOneDigit_data()
    {
        QTest::addColumn<std::optional<double>>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << std::optional<double>() << "—";
        // A measured zero keeps its digit and unit, which sets it apart from the bare dash of a
        // missing value.
        QTest::newRow("zero") << std::optional<double>(0) << "0,0 kWh";
        QTest::newRow("grouped") << std::optional<double>(1234.56) << "1.234,6 kWh";
        QTest::newRow("negative") << std::optional<double>(-3.24) << "-3,2 kWh";
        // The second decimal rounds the first: 12.36 becomes 12,4 and not 12,3.
        QTest::newRow("rounded up") << std::optional<double>(12.36) << "12,4 kWh";
    }

    void kwhIsGermanWithOneDigit()
    {
        QFETCH(std::optional<double>, value);
        QFETCH(QString, text);
        QCOMPARE(kwh(value), text);
    }
};

ENLUMO_TEST(WidgetDatesTest)
#include "tst_WidgetDates.moc"
