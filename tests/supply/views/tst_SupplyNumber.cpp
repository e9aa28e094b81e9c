/*
 * Checks the text supplyNumber gives for an optional amount. Each row of texts_data holds the
 * number, whether it is present and the expected text; texts rebuilds the optional from the first
 * two.
 */
#include "supply/views/SupplyNumber.h"
#include "support/TestRegistry.h"

#include <QTest>

class SupplyNumberTest : public QObject
{
    Q_OBJECT

private slots:
    void texts_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("text");
        // The 0.0 only fills the column: with present false, texts passes std::nullopt.
        QTest::newRow("none") << 0.0 << false << "offen";
        // 3 is padded to two decimals, while 0.123456 rounds to five.
        QTest::newRow("whole") << 3.0 << true << "3,00";
        QTest::newRow("three digits") << 0.125 << true << "0,125";
        QTest::newRow("five digits") << 0.123456 << true << "0,12346";
        QTest::newRow("grouping") << 12345.5 << true << "12.345,50";
        QTest::newRow("negative") << -0.3 << true << "-0,30";
    }
    void texts()
    {
        QFETCH(double, value);
        QFETCH(bool, present);
        QFETCH(QString, text);
        QCOMPARE(supplyNumber(present ? std::optional<double>(value) : std::nullopt), text);
    }
};

ENLUMO_TEST(SupplyNumberTest)
#include "tst_SupplyNumber.moc"
