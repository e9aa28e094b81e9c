/*
 * Checks the Dates functions against fixed tables: parsing day texts and internet date-times,
 * forming day keys, finding the start of a day and showing short date-times. Each table method
 * with the _data suffix feeds the test slot of the same name, which fetches one row per run. The
 * expected instants are written in UTC, so the one-hour winter and two-hour summer offsets of
 * Brussels show up in the numbers. Several tests go there and back, from text to day to instant to
 * key, so that the functions must agree with each other as well as with the table.
 */
#include "core/Dates.h"
#include "support/TestRegistry.h"

#include <QTest>

class DatesTest : public QObject
{
    Q_OBJECT

private slots:
    // An empty midnightUtc column means that only parsing and the key are compared for that row,
    // not the start of the day.
    void parseAcceptsRealDays_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QString>("midnightUtc");
        // Midnight in winter is one hour ahead of UTC, so 29 February begins at 23:00Z on the
        // 28th.
        QTest::newRow("leap day") << "2024-02-29" << QDate(2024, 2, 29) << "2024-02-28T23:00:00.000Z";
        // The clocks change some hours after midnight, so the day of the change still begins with
        // the old offset: 23:00Z here, and 22:00Z only from the next day on.
        QTest::newRow("summer time starts")
            << "2024-03-31" << QDate(2024, 3, 31) << "2024-03-30T23:00:00.000Z";
        QTest::newRow("first summer day") << "2024-04-01" << QDate(2024, 4, 1) << "2024-03-31T22:00:00.000Z";
        // The same in reverse: 27 October still begins at summer offset, 22:00Z, and 28 October at
        // 23:00Z.
        QTest::newRow("summer time ends")
            << "2024-10-27" << QDate(2024, 10, 27) << "2024-10-26T22:00:00.000Z";
        QTest::newRow("first winter day")
            << "2024-10-28" << QDate(2024, 10, 28) << "2024-10-27T23:00:00.000Z";
        QTest::newRow("30 April") << "2025-04-30" << QDate(2025, 4, 30) << "2025-04-29T22:00:00.000Z";
        QTest::newRow("31 December") << "2025-12-31" << QDate(2025, 12, 31) << "2025-12-30T23:00:00.000Z";
        // Years below 1000 must keep their leading zeros in the key, since the key is compared
        // with the four-digit text.
        QTest::newRow("year 1") << "0001-01-01" << QDate(1, 1, 1) << "";
        QTest::newRow("year 999") << "0999-06-15" << QDate(999, 6, 15) << "";
    }
    void parseAcceptsRealDays()
    {
        QFETCH(QString, text);
        QFETCH(QDate, day);
        QFETCH(QString, midnightUtc);
        const auto parsed = Dates::parse(text);
        // QVERIFY leaves the method when it fails, so the dereferences below have a value to work
        // on.
        QVERIFY(parsed);
        QCOMPARE(*parsed, day);
        QCOMPARE(Dates::key(*parsed), text);
        if (!midnightUtc.isEmpty()) {
            QCOMPARE(Dates::internetDateTime(Dates::startOfDay(*parsed)), midnightUtc);
            // And back: the key of local midnight is the same day.
            QCOMPARE(Dates::key(Dates::startOfDay(*parsed)), text);
        }
    }

    void parseRefuses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("30 February") << "2024-02-30";
        QTest::newRow("29 February, no leap year") << "2023-02-29";
        QTest::newRow("31 April") << "2024-04-31";
        QTest::newRow("month 13") << "2024-13-01";
        QTest::newRow("month 00") << "2024-00-10";
        QTest::newRow("day 00") << "2024-01-00";
        QTest::newRow("day 32") << "2024-01-32";
        QTest::newRow("year 0000") << "0000-01-01";
        // Nine characters here and eleven in the next row; many of the other rows have exactly
        // ten, so a length check alone would let them through.
        QTest::newRow("short pieces") << "2024-2-29";
        QTest::newRow("eleven characters") << "2024-02-290";
        QTest::newRow("slashes") << "2024/02/29";
        // Ten characters with the dashes in the right places; only the space where a digit belongs
        // gives it away, as with the sign further down.
        QTest::newRow("leading space") << " 2024-02-2";
        QTest::newRow("trailing space") << "2024-02-2 ";
        QTest::newRow("sign") << "+024-02-29";
        // These count as digits in Unicode and each takes one UTF-16 unit, so the text has the
        // right length and shape. Only a check for ASCII digits refuses it.
        QTest::newRow("full-width digits") << QString::fromUtf8("２０２４-０２-２９");
        QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("٢٠٢٤-٠٢-٢٩");
        QTest::newRow("extra dash") << "2024--02-29";
        QTest::newRow("empty") << "";
        QTest::newRow("time of day") << "2024-02-29T00:00";
    }
    void parseRefuses()
    {
        QFETCH(QString, text);
        QVERIFY(!Dates::parse(text));
    }

    void keyOfAnInstantIsItsBrusselsDay_data()
    {
        QTest::addColumn<QDateTime>("instant");
        QTest::addColumn<QString>("key");
        QTest::newRow("late evening UTC, after the spring change")
            << QDateTime(QDate(2024, 3, 30), QTime(23, 30), Qt::UTC) << "2024-03-31";
        // At the summer offset 22:00Z is exactly 00:00 on 2 July; the next row is one second
        // earlier and still belongs to 1 July.
        QTest::newRow("late evening UTC in summer")
            << QDateTime(QDate(2024, 7, 1), QTime(22, 0), Qt::UTC) << "2024-07-02";
        QTest::newRow("just before local midnight in summer")
            << QDateTime(QDate(2024, 7, 1), QTime(21, 59, 59), Qt::UTC) << "2024-07-01";
        // 00:30Z is 02:30 summer time, half an hour before the clocks go back at 01:00Z.
        QTest::newRow("autumn change night")
            << QDateTime(QDate(2024, 10, 27), QTime(0, 30), Qt::UTC) << "2024-10-27";
        // 23:00Z plus one hour is midnight, so day, month and year all move on.
        QTest::newRow("new year") << QDateTime(QDate(2024, 12, 31), QTime(23, 0), Qt::UTC) << "2025-01-01";
    }
    void keyOfAnInstantIsItsBrusselsDay()
    {
        QFETCH(QDateTime, instant);
        QFETCH(QString, key);
        QCOMPARE(Dates::key(instant), key);
    }

    // Three whole years, 1096 days with the leap day of 2024, take in each clock change between
    // them.
    void everyDayOfSeveralYearsRoundTrips()
    {
        for (QDate day(2023, 1, 1); day <= QDate(2025, 12, 31); day = day.addDays(1)) {
            const QString key = Dates::key(day);
            // Comparing optionals makes a refused key a plain mismatch instead of a dereferenced
            // empty value.
            QCOMPARE(Dates::parse(key), std::optional<QDate>(day));
            QCOMPARE(Dates::key(Dates::startOfDay(day)), key);
            // The clocks in Brussels change later in the night, so 00:00 exists on each of these
            // days.
            QCOMPARE(Dates::startOfDay(day).toTimeZone(Dates::timeZone()).time(), QTime(0, 0));
        }
    }

    void internetDateTimes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("utc"); // empty: refused
        QTest::newRow("zulu") << "2024-05-01T10:00:00Z"
                              << "2024-05-01T10:00:00.000Z";
        QTest::newRow("fraction") << "2024-05-01T10:00:00.123Z"
                                  << "2024-05-01T10:00:00.123Z";
        // The output carries three decimals, so the digits past the milliseconds are lost.
        QTest::newRow("long fraction") << "2024-05-01T10:00:00.123456Z"
                                       << "2024-05-01T10:00:00.123Z";
        QTest::newRow("offset") << "2024-05-01T12:00:00+02:00"
                                << "2024-05-01T10:00:00.000Z";
        // A negative offset is added to reach UTC: 05:30 plus 4:30 is 10:00.
        QTest::newRow("negative offset") << "2024-05-01T05:30:00-04:30"
                                         << "2024-05-01T10:00:00.000Z";
        // Without a zone the text names no definite instant, so it is refused instead of being
        // read as local time.
        QTest::newRow("no zone") << "2024-05-01T10:00:00"
                                 << "";
        QTest::newRow("space separator") << "2024-05-01 10:00:00Z"
                                         << "";
        QTest::newRow("empty fraction") << "2024-05-01T10:00:00.Z"
                                        << "";
        // ISO 8601 knows 24:00 as the end of a day, but it is not accepted here.
        QTest::newRow("hour 24") << "2024-05-01T24:00:00Z"
                                 << "";
        QTest::newRow("bad day") << "2024-02-30T10:00:00Z"
                                 << "";
        QTest::newRow("trailing text") << "2024-05-01T10:00:00Zx"
                                       << "";
        QTest::newRow("short offset") << "2024-05-01T10:00:00+02"
                                      << "";
        QTest::newRow("first moment of year 1") << "0001-01-01T00:00:00Z"
                                                << "0001-01-01T00:00:00.000Z";
        // In UTC this is 23:59:59 on the day before year 1 begins. The text is in range and the
        // instant is not, so the range has to be checked after the offset is applied.
        QTest::newRow("offset back before year 1") << "0001-01-01T00:59:59+01:00"
                                                   << "";
        // The opposite end: 23:30 plus one hour is 00:30 in year 10000, which four digits cannot
        // hold.
        QTest::newRow("offset on past year 9999") << "9999-12-31T23:30:00-01:00"
                                                  << "";
    }
    void internetDateTimes()
    {
        QFETCH(QString, text);
        QFETCH(QString, utc);
        const auto parsed = Dates::parseInternetDateTime(text);
        if (utc.isEmpty()) {
            QVERIFY(!parsed);
        } else {
            QVERIFY(parsed);
            QCOMPARE(Dates::internetDateTime(*parsed), utc);
        }
    }

    // Brussels wall-clock time, whatever the machine's zone; the repeated
    // hour of the autumn change shows twice.
    void shortDateTimes()
    {
        // 00:30Z is 02:30 at the summer offset; an hour later, 01:30Z is 02:30 again at the winter
        // offset.
        const QDateTime summer(QDate(2026, 10, 25), QTime(0, 30), Qt::UTC);
        QCOMPARE(Dates::shortDateTime(summer), "25.10.2026, 02:30");
        QCOMPARE(Dates::shortDateTime(summer.addSecs(3600)), "25.10.2026, 02:30");
        // The date moves on with the local time, and the 59 seconds are cut off, not rounded up to
        // 00:28.
        QCOMPARE(Dates::shortDateTime(QDateTime(QDate(2026, 12, 14), QTime(23, 27, 59), Qt::UTC)),
                 "15.12.2026, 00:27");
    }

    void calendarIsGermanInBrussels()
    {
        QCOMPARE(Dates::timeZone().id(), QByteArray("Europe/Brussels"));
        QCOMPARE(Dates::locale().name(), QStringLiteral("de_DE"));
    }
};

// The class is declared in a source file, so the moc output included below is needed to link its
// Q_OBJECT parts.
ENLUMO_TEST(DatesTest)
#include "tst_Dates.moc"
