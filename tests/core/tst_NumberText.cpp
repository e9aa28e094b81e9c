/*
 * Checks how numbers become text: plain fixed digits with a point or a comma, byte counts, and
 * German text with grouped thousands, also as euro amounts. The table rows concentrate on
 * rounding, above all on exact halves and on values that merely look like halves. Where the C
 * locale could leak in, the test first switches the process-wide LC_NUMERIC to one whose
 * separators differ from the expected ones.
 */
#include "core/NumberText.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <clocale>

class NumberTextTest : public QObject
{
    Q_OBJECT

private slots:
    // printf's rounding of the exact binary value, with a point or a comma.
    void fixed_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("digits");
        QTest::addColumn<QString>("point");
        QTest::newRow("watts") << 3512.4 << 0 << "3512";
        // 0.125 is exact in binary, so this is a true tie and goes to the even digit 2.
        QTest::newRow("exact half to even") << 0.125 << 2 << "0.12";
        // The nearest double to 2.675 lies slightly below it, so there is no tie and it rounds
        // down.
        QTest::newRow("just below half") << 2.675 << 2 << "2.67";
        QTest::newRow("kWh") << 12.4 << 2 << "12.40";
        QTest::newRow("negative zero") << -0.0 << 0 << "-0";
        QTest::newRow("negative") << -2.5 << 3 << "-2.500";
        QTest::newRow("no grouping") << 1234567.891 << 1 << "1234567.9";
    }
    void fixed()
    {
        QFETCH(double, value);
        QFETCH(int, digits);
        QFETCH(QString, point);
        // The C library's own locale must not matter.
        std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
        QCOMPARE(NumberText::fixedC(value, digits), point);
        // The comma form is derived from the point form, which works because neither of them
        // groups digits.
        QCOMPARE(NumberText::fixed(value, digits), QString(point).replace('.', ','));
        std::setlocale(LC_NUMERIC, "C");
    }

    void byteCount_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << qint64(0) << "0 Bytes";
        QTest::newRow("one") << qint64(1) << "1 Byte";
        QTest::newRow("below a kilobyte") << qint64(999) << "999 Bytes";
        // Units are powers of 1000: 12345 / 1000 = 12.345, shown without decimals. Megabytes get
        // up to one decimal and gigabytes up to two.
        QTest::newRow("kilobytes") << qint64(12345) << "12 KB";
        QTest::newRow("megabytes") << qint64(1234567) << "1,2 MB";
        // A decimal that would be zero is dropped, so this is not "100,0 MB".
        QTest::newRow("whole megabytes") << qint64(100000000) << "100 MB";
        QTest::newRow("gigabytes") << qint64(3450000000) << "3,45 GB";
        // This is 512 * 1024 * 1024, yet it reads 536,9 because the divisor is 1000000.
        QTest::newRow("limit") << qint64(536870912) << "536,9 MB";
    }
    void byteCount()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(NumberText::byteCount(bytes), text);
    }

    // Pages' numbers: exact halves to even, German grouping and comma.
    void german_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("digits");
        QTest::addColumn<QString>("text");
        QTest::newRow("half to even down") << 2.5 << 0 << "2";
        QTest::newRow("half to even up") << 3.5 << 0 << "4";
        QTest::newRow("fraction half") << 0.25 << 1 << "0,2";
        QTest::newRow("negative half") << -2.5 << 0 << "-2";
        // An exact tie between -0.7 and -0.8; the even digit 8 wins, here away from zero.
        QTest::newRow("negative half up") << -0.75 << 1 << "-0,8";
        QTest::newRow("below a half") << 2.675 << 2 << "2,67";
        QTest::newRow("thousands") << 1234.56 << 1 << "1.234,6";
        QTest::newRow("millions") << -1234567.0 << 0 << "-1.234.567";
        QTest::newRow("three digits") << 999.94 << 1 << "999,9";
        // Rounding comes before grouping: 999.96 becomes 1000.0 and only then needs a separator.
        QTest::newRow("rounds into a group") << 999.96 << 1 << "1.000,0";
        QTest::newRow("small") << 0.0 << 2 << "0,00";
    }
    void german()
    {
        QFETCH(double, value);
        QFETCH(int, digits);
        QFETCH(QString, text);
        std::setlocale(LC_NUMERIC, "en_US.UTF-8");
        QCOMPARE(NumberText::german(value, digits), text);
        std::setlocale(LC_NUMERIC, "C");
    }

    void euro()
    {
        // The amount and the sign are joined by a no-break space, so they cannot be split across
        // lines.
        QCOMPARE(NumberText::euro(1234.5), QStringLiteral("1.234,50\u00A0€"));
        QCOMPARE(NumberText::euro(-0.5), QStringLiteral("-0,50\u00A0€"));
        // Cents follow the same half-to-even rule.
        QCOMPARE(NumberText::euro(0.125), QStringLiteral("0,12\u00A0€"));
    }
};

ENLUMO_TEST(NumberTextTest)
#include "tst_NumberText.moc"
