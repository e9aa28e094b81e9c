/*
 * Checks the meter arithmetic in memory, without a file or a store. Table-driven slots come in
 * pairs: Qt Test fills a table from the slot ending in _data, then runs the slot of the same name
 * once per row, with QFETCH picking the columns by name. Refused input shows in two ways: the
 * parser gives an empty optional, while validation and upsert throw a MeterError whose text is
 * compared word for word. The CSV checks take their input from the interval builder, so a change
 * there reaches both.
 */
#include "MeterFixtures.h"
#include "core/MeterError.h"
#include "meter/MeterMath.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <cmath>
#include <limits>

using MeterFixtures::reading;
using Readings = QList<MeterReading>;

class MeterMathTest : public QObject
{
    Q_OBJECT

private slots:
    // Points group thousands, a comma starts the decimals and outer white space is dropped, so "
    // 12.345,6 \n" becomes 12345.6. A lone point followed by three digits is still grouping:
    // "1.234" is 1234.
    void parseValueAcceptsGermanNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("thousands point and decimal, blanks and line break") << " 12.345,6 \n" << 12345.6;
        QTest::newRow("plain digits and three decimals") << "12345,678" << 12345.678;
        QTest::newRow("two thousands points") << "1.234.567" << 1234567.0;
        QTest::newRow("one thousands point is not a decimal point") << "1.234" << 1234.0;
        QTest::newRow("zero") << "0" << 0.0;
        QTest::newRow("leading zeros") << "007,5" << 7.5;
        QTest::newRow("tab and no-break space around") << QStringLiteral("\t4711,1\u00a0") << 4711.1;
    }
    void parseValueAcceptsGermanNumbers()
    {
        QFETCH(QString, text);
        QFETCH(double, value);
        const auto parsed = MeterMath::parseValue(text);
        // QVERIFY returns from the slot on failure, so an empty optional is not dereferenced
        // below.
        QVERIFY(parsed);
        // QCOMPARE allows doubles a small relative tolerance, so 4711.1 need not match bit for
        // bit. Relative to zero there is no slack, so "0" has to give exactly zero.
        QCOMPARE(*parsed, value);
    }

    void parseValueRefuses_data()
    {
        QTest::addColumn<QString>("text");
        // Grouping needs one to three digits before the first point. The same digits with a comma,
        // "12345,678", are in the accepting table.
        QTest::newRow("decimal point") << "12345.678";
        QTest::newRow("four decimals") << "12,3456";
        QTest::newRow("sign") << "-5";
        QTest::newRow("plus sign") << "+5";
        QTest::newRow("inner blank") << "1 234";
        QTest::newRow("no integer digits") << ",5";
        QTest::newRow("comma without decimals") << "12,";
        QTest::newRow("group of two") << "1.23";
        QTest::newRow("group of four") << "1.2345";
        QTest::newRow("four digits before a point") << "1234.567";
        QTest::newRow("empty") << "";
        QTest::newRow("blanks only") << "   ";
        QTest::newRow("letters") << "12a";
        QTest::newRow("exponent") << "1e5";
        // These count as decimal digits in Unicode, so a Unicode-aware digit test would let them
        // through; the parser has to insist on ASCII.
        QTest::newRow("full-width digits") << QStringLiteral("\uff11\uff12");
        // The text is well formed, but 400 nines exceed the largest double, about 1.8e308. The
        // form of the text is not enough; the converted number must be finite too.
        QTest::newRow("overflows to infinity") << QString(400, QLatin1Char('9'));
    }
    void parseValueRefuses()
    {
        QFETCH(QString, text);
        QCOMPARE(MeterMath::parseValue(text), std::nullopt);
    }

    void validateSortsStably()
    {
        // No readings is a valid state and gives an empty list instead of an exception.
        QCOMPARE(MeterMath::validate({}), Readings{});
        const Readings newestFirst{reading("2024-03-01", 30), reading("2024-02-01", 20),
                                   reading("2024-01-01", 10)};
        // The extra parentheses keep the commas inside the braces from being read as further macro
        // arguments.
        QCOMPARE(MeterFixtures::days(MeterMath::validate(newestFirst)),
                 (QList<QString>{"2024-01-01", "2024-02-01", "2024-03-01"}));
        // Negative zero counts as zero.
        QCOMPARE(MeterMath::validate({reading("2024-01-01", -0.0)}).size(), 1);
    }

    void validateRefuses_data()
    {
        QTest::addColumn<Readings>("readings");
        QTest::addColumn<QString>("message");
        // The message quotes the key as it was given, so a malformed day such as 2024-2-3 appears
        // unpadded.
        const QString invalid = QStringLiteral("Ungültiger Zählerstand oder ungültiges Datum: %1.");
        const QString duplicate = QStringLiteral(
            "Für %1 existiert bereits ein Zählerstand. Bitte den bestehenden Eintrag bearbeiten.");
        // Right in form but not in the calendar, so a check of the pattern alone would pass it.
        QTest::newRow("30 February") << Readings{reading("2024-02-30", 1)} << invalid.arg("2024-02-30");
        QTest::newRow("short key") << Readings{reading("2024-2-3", 1)} << invalid.arg("2024-2-3");
        QTest::newRow("negative value") << Readings{reading("2024-01-01", -0.5)} << invalid.arg("2024-01-01");
        // NaN compares false with everything, so a test for values below zero does not catch it.
        QTest::newRow("not a number")
            << Readings{reading("2024-01-01", std::nan(""))} << invalid.arg("2024-01-01");
        QTest::newRow("infinite") << Readings{reading("2024-01-01", std::numeric_limits<double>::infinity())}
                                  << invalid.arg("2024-01-01");
        // The two equal days are not neighbours in the input; comparing adjacent entries before
        // sorting would miss them.
        QTest::newRow("same day twice")
            << Readings{reading("2024-01-01", 1), reading("2024-01-02", 2), reading("2024-01-01", 3)}
            << duplicate.arg("2024-01-01");
        // Once sorted, the duplicate on 1 January would come before the negative value on 5
        // January. Expecting the latter fixes the scan to the caller's order.
        QTest::newRow("first offender in list order decides")
            << Readings{reading("2024-01-05", -1), reading("2024-01-01", 1), reading("2024-01-01", 2)}
            << invalid.arg("2024-01-05");
        // The duplicate is at index 1 and the impossible month at index 2. Both checks must
        // therefore run entry by entry; a first pass over all dates would report 2024-13-01.
        QTest::newRow("duplicate before a later bad day")
            << Readings{reading("2024-01-01", 1), reading("2024-01-01", 2), reading("2024-13-01", 3)}
            << duplicate.arg("2024-01-01");
    }
    void validateRefuses()
    {
        QFETCH(Readings, readings);
        QFETCH(QString, message);
        try {
            MeterMath::validate(readings);
            QFAIL("accepted");
        } catch (const MeterError& error) {
            QCOMPARE(error.message(), message);
        }
    }

    void upsert_data()
    {
        QTest::addColumn<MeterReading>("entry");
        QTest::addColumn<std::optional<QString>>("replacing");
        QTest::addColumn<QList<QString>>("days"); // the result, or empty when it fails
        QTest::addColumn<QString>("message");
        const Readings existing{reading("2024-05-01", 100), reading("2024-05-02", 101)};
        // An empty optional means adding; a day in it names the entry to be replaced.
        const std::optional<QString> adding;
        const QString duplicate = QStringLiteral(
            "Für %1 existiert bereits ein Zählerstand. Bitte den bestehenden Eintrag bearbeiten.");
        const QString future = QStringLiteral("Ein Ablesedatum in der Zukunft ist nicht möglich.");
        // Today is 2024-05-10 in Brussels.
        QTest::newRow("add today") << reading("2024-05-10", 110) << adding
                                   << QList<QString>{"2024-05-01", "2024-05-02", "2024-05-10"} << "";
        QTest::newRow("add tomorrow") << reading("2024-05-11", 110) << adding << QList<QString>{} << future;
        // As text, 2024-5-11 sorts after 2024-05-10 because 5 follows 0. The future message must
        // win, so that check comes before the one for the key's form.
        QTest::newRow("future wins over a bad key")
            << reading("2024-5-11", 110) << adding << QList<QString>{} << future;
        QTest::newRow("add a day that has one")
            << reading("2024-05-02", 1) << adding << QList<QString>{} << duplicate.arg("2024-05-02");
        // The target day belongs to another entry, which an edit must not overwrite.
        QTest::newRow("edit onto an existing day")
            << reading("2024-05-02", 1) << std::optional<QString>("2024-05-01") << QList<QString>{}
            << duplicate.arg("2024-05-02");
        QTest::newRow("edit onto a free day")
            << reading("2024-05-03", 1) << std::optional<QString>("2024-05-01")
            << QList<QString>{"2024-05-02", "2024-05-03"} << "";
        // The replaced entry must not count as a duplicate of itself when the day stays the same.
        QTest::newRow("edit in place") << reading("2024-05-01", 99) << std::optional<QString>("2024-05-01")
                                       << QList<QString>{"2024-05-01", "2024-05-02"} << "";
        // Nothing is stored under 2024-04-30. Treating this as an addition would bring back an
        // entry that was removed in the meantime.
        QTest::newRow("edited entry gone")
            << reading("2024-05-04", 1) << std::optional<QString>("2024-04-30") << QList<QString>{}
            << "Der zu bearbeitende Eintrag wurde nicht gefunden.";
        QTest::newRow("invalid value") << reading("2024-05-04", -1) << adding << QList<QString>{}
                                       << "Ungültiger Zählerstand oder ungültiges Datum: 2024-05-04.";
    }
    void upsert()
    {
        QFETCH(MeterReading, entry);
        QFETCH(std::optional<QString>, replacing);
        QFETCH(QList<QString>, days);
        QFETCH(QString, message);
        const Readings existing{reading("2024-05-01", 100), reading("2024-05-02", 101)};
        // 22:30 UTC is already the next day in Brussels (and still the same one in New York).
        const QDateTime today(QDate(2024, 5, 9), QTime(22, 30), Qt::UTC);
        // Each row fails in either direction: a success where a message is expected stops at the
        // QVERIFY2, and an exception where none is expected has its text compared with an empty
        // one.
        try {
            const Readings result = MeterMath::upsert(entry, replacing, existing, today);
            QVERIFY2(message.isEmpty(), "accepted");
            QCOMPARE(MeterFixtures::days(result), days);
            // The day list cannot show an edit in place, where both days stay and just the value
            // goes from 100 to 99.
            QVERIFY(result.contains(entry));
        } catch (const MeterError& error) {
            QCOMPARE(error.message(), message);
        }
    }

    void intervals()
    {
        QCOMPARE(MeterMath::intervals({}).size(), 0);

        // The oldest reading gets an interval too, but with nothing before it. Its difference and
        // day count are empty, not zero.
        const auto single = MeterMath::intervals({reading("2024-01-01", 5)});
        QCOMPARE(single.size(), 1);
        QCOMPARE(single[0].previous, std::nullopt);
        QCOMPARE(single[0].delta(), std::nullopt);
        QCOMPARE(single[0].days(), std::nullopt);

        // Unsorted input; the spring change of 2024 falls in the second
        // interval and the autumn change in the last; a new meter on 2024-04-15.
        const auto list =
            MeterMath::intervals({reading("2024-10-30", 120.5), reading("2024-03-01", 1000),
                                  reading("2024-04-15", 100, true), reading("2024-03-30", 997.5)});
        QCOMPARE(list.size(), 4);
        QCOMPARE(list[0].id(), QStringLiteral("2024-03-01"));
        QCOMPARE(list[1].previous->day, QStringLiteral("2024-03-01"));
        // 997.5 - 1000 = -2.5. A falling counter is a valid result, not an error.
        QCOMPARE(list[1].delta(), -2.5);
        // The clock change makes this span one hour shorter than 16 full days, so dividing elapsed
        // time by 24 hours and truncating would give 15.
        QCOMPARE(list[2].days(), 16); // across the change to summer time
        // 100 on the new meter has no relation to 997.5 on the old one, so there is no difference,
        // while the previous reading and the day count remain.
        QCOMPARE(list[2].delta(), std::nullopt);
        QCOMPARE(list[2].previous->day, QStringLiteral("2024-03-30"));
        QCOMPARE(list[3].days(), 198); // across the change back
        // 120.5 - 100: the new-meter mark affects the interval that ends at it, not the one that
        // starts there.
        QCOMPARE(list[3].delta(), 20.5);

        // Equal counters give a zero that carries no sign, even from -0.
        const auto flat = MeterMath::intervals({reading("2024-01-01", 0), reading("2024-01-02", -0.0)});
        // -0.0 - 0 is -0.0, which compares equal to 0, so the sign bit has to be tested directly.
        QVERIFY(!std::signbit(*flat[1].delta()));
    }

    void csvText()
    {
        QCOMPARE(MeterMath::csv({}),
                 QStringLiteral("Ablesedatum;Zählerstand (kWh);Vorherige Ablesung;Kalendertage;"
                                "Netzsaldo im Intervall (kWh);Neuer Zähler;Notiz\n"));

        const auto intervals = MeterMath::intervals({
            reading("2024-03-01", 12348.1, false, QStringLiteral("Zähler \"alt\"; Keller")),
            reading("2024-03-04", 12345.6),
            reading("2024-03-05", 1234567.25, false, QStringLiteral("\"")),
            reading("2024-04-01", 3.25, true, QStringLiteral("Tausch")),
            reading("2024-04-02", 3.25),
        });
        // Numbers have three decimals, a comma and no grouping. Notes are quoted even when empty,
        // and inner quotes are doubled, so a note of one quote becomes four. The first row leaves
        // three fields empty; the new-meter row leaves out the difference but keeps its 27 days.
        // Line breaks separate the rows, so the last has none, although a header alone ends with
        // one.
        const QString expected = QStringLiteral(
            "Ablesedatum;Zählerstand (kWh);Vorherige Ablesung;Kalendertage;Netzsaldo im Intervall (kWh);"
            "Neuer Zähler;Notiz\n"
            "2024-03-01;12348,100;;;;Nein;\"Zähler \"\"alt\"\"; Keller\"\n"
            "2024-03-04;12345,600;2024-03-01;3;-2,500;Nein;\"\"\n"
            "2024-03-05;1234567,250;2024-03-04;1;1222221,650;Nein;\"\"\"\"\n"
            "2024-04-01;3,250;2024-03-05;27;;Ja;\"Tausch\"\n"
            "2024-04-02;3,250;2024-04-01;1;0,000;Nein;\"\"");
        QCOMPARE(MeterMath::csv(intervals), expected);
        // The caller's order is kept.
        QVERIFY(MeterMath::csv({intervals[1], intervals[0]}).contains(QStringLiteral("\n2024-03-04;")));
    }

    // The difference is -0.0 - 0.0004 = -0.0004, which is below zero yet rounds to 0,000. Removing
    // the sign before rounding is not enough.
    void csvNeverWritesNegativeZero()
    {
        const auto intervals =
            MeterMath::intervals({reading("2024-01-01", 0.0004), reading("2024-01-02", -0.0)});
        const QString text = MeterMath::csv(intervals);
        QVERIFY2(!text.contains(QStringLiteral("-0,000")), qPrintable(text));
        QVERIFY(text.endsWith(QStringLiteral("2024-01-02;0,000;2024-01-01;1;0,000;Nein;\"\"")));
    }
};

// The class is declared in a .cpp file, so its meta-object code has to be included below, after
// the definition.
ENLUMO_TEST(MeterMathTest)
#include "tst_MeterMath.moc"
