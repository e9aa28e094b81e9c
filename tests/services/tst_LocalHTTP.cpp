/*
 * Calls the comparison and the response builder directly, without a server or socket. The
 * comparison runs from a data table, while the other two cases hand a complete request, a token
 * and a body to the builder and look at the raw bytes that come back.
 */
#include "services/LocalHTTP.h"
#include "support/TestRegistry.h"

#include <QTest>

// The request table runs against the listener (tst_PowerHTTPServer.cpp);
// here only what a socket cannot show.
class LocalHTTPTest : public QObject
{
    Q_OBJECT

private slots:
    void tokenMatches_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("matches");
        QTest::newRow("two empty texts") << ""
                                         << "" << true;
        QTest::newRow("equal") << "Bearer abc="
                               << "Bearer abc=" << true;
        QTest::newRow("one more trailing space") << "abc"
                                                 << "abc " << false;
        // Equal over the whole length of the shorter text, so a comparison that stops there would
        // wrongly match.
        QTest::newRow("prefix") << "Bearer ab"
                                << "Bearer abc" << false;
        QTest::newRow("case differs") << "Bearer ABC"
                                      << "Bearer abc" << false;
        QTest::newRow("last character differs") << "Bearer abd"
                                                << "Bearer abc" << false;
        // Canonically equivalent but not the same bytes.
        QTest::newRow("composed and decomposed umlaut")
            << QString::fromUtf8("\xC3\xBC") << QString::fromUtf8("u\xCC\x88") << false;
    }
    void tokenMatches()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, matches);
        QCOMPARE(LocalHTTP::tokenMatches(a, b), matches);
        // The same pair the other way round, so the result cannot depend on which side is longer.
        QCOMPARE(LocalHTTP::tokenMatches(b, a), matches);
    }

    void emptyTokenRefusesEvenAnEmptyBearer()
    {
        // The configured token and the one sent are both empty, which still must not count as a
        // match. The refusal also replaces the given body by an empty object.
        const QByteArray response = LocalHTTP::response(
            "GET /v1/snapshot HTTP/1.1\r\nAuthorization: Bearer \r\n\r\n", QString(), "{\"a\":1}");
        QVERIFY(response.startsWith("HTTP/1.1 401 Unauthorized\r\n"));
        QVERIFY(response.endsWith("\r\n\r\n{}"));
    }

    void bodyIsReturnedUnchanged()
    {
        // Bytes that are not text pass through as they are.
        const QByteArray body("{\"x\":\"\xff\x00\"}", 9);
        // The body above needs its explicit length: built from the pointer alone, a QByteArray
        // would end at the zero byte. Content-Length must count all 9 bytes.
        const QByteArray response =
            LocalHTTP::response("GET /v1/snapshot HTTP/1.1\r\nAuthorization: Bearer t\r\n\r\n", "t", body);
        QCOMPARE(response, "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
                           "Content-Length: 9\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" +
                               body);
    }
};

ENLUMO_TEST(LocalHTTPTest)
#include "tst_LocalHTTP.moc"
