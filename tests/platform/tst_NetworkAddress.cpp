/*
 * Runs isLocalIPv4() over a table of accepted and refused texts. It covers both the address ranges
 * and the strict dotted notation.
 */
#include "platform/NetworkAddress.h"
#include "support/TestRegistry.h"

#include <QTest>

class NetworkAddressTest : public QObject
{
    Q_OBJECT

private slots:
    void localIPv4_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("local");
        for (const char* ok : {"192.168.0.1", "10.255.255.255", "172.16.0.0", "172.31.255.255", "169.254.1.1",
                               "192.168.1.255", "10.0.0.0", "10.0.0.1"})
            QTest::newRow(ok) << QString::fromLatin1(ok) << true;
        // Neighbours just outside the ranges, then loopback and public addresses, then malformed
        // text. Leading zeros are refused even where the value would fit, as in 192.168.1.01. The
        // empty text gets a row name of its own.
        for (const char* no : {"172.15.0.1",    "172.32.0.1",
                               "192.169.0.1",   "169.253.0.1",
                               "127.0.0.1",     "8.8.8.8",
                               "0.0.0.0",       "192.168.1.01",
                               "10.00.0.1",     "010.0.0.1",
                               "192.168.1",     "192.168.1.1.1",
                               "192.168.1.256", "192.168.1.+1",
                               "192.168.1.-1",  "192.168.1.1 ",
                               " 192.168.1.1",  "10..0.1",
                               "10.0.0.",       "",
                               "nas.local",     "::ffff:192.168.1.1",
                               "fe80::1",       "192.168.1.1000"})
            QTest::newRow(no[0] ? no : "empty") << QString::fromLatin1(no) << false;
        // These are digits to Unicode but not ASCII, so a check built on QChar::isDigit() would
        // let them pass.
        QTest::newRow("full-width digits") << QString::fromUtf8("１９２.168.1.1") << false;
    }
    void localIPv4()
    {
        QFETCH(QString, text);
        QFETCH(bool, local);
        QCOMPARE(NetworkAddress::isLocalIPv4(text), local);
    }
};

ENLUMO_TEST(NetworkAddressTest)
#include "tst_NetworkAddress.moc"
