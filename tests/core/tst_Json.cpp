/*
 * Pins down which JSON values the Json helpers accept and how they refuse the rest. Bytes that the
 * reader cannot turn into a document end in JsonError, while a document of the wrong shape or a
 * field of the wrong type ends in DataError. The lenient readers, number and optionalString, give
 * no value for an absent key instead of throwing.
 */
#include "core/DataError.h"
#include "core/Json.h"
#include "core/JsonError.h"
#include "support/TestRegistry.h"

#include <QTest>

class JsonTest : public QObject
{
    Q_OBJECT

private slots:
    void numberRule_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<double>("number");
        QTest::newRow("integer") << QByteArray("12") << true << 12.0;
        QTest::newRow("fraction") << QByteArray("12.5") << true << 12.5;
        QTest::newRow("zero") << QByteArray("0") << true << 0.0;
        QTest::newRow("exponent") << QByteArray("1.5e3") << true << 1500.0;
        // Zero is accepted and anything below it is not, so the range is closed at zero.
        QTest::newRow("negative") << QByteArray("-0.1") << false << 0.0;
        QTest::newRow("text that spells a number") << QByteArray("\"12.5\"") << false << 0.0;
        QTest::newRow("true") << QByteArray("true") << false << 0.0;
        QTest::newRow("false") << QByteArray("false") << false << 0.0;
        QTest::newRow("null") << QByteArray("null") << false << 0.0;
        QTest::newRow("object") << QByteArray("{}") << false << 0.0;
        // Too large for a double. The row passes whether the reader throws or number() gives no
        // value.
        QTest::newRow("overflow") << QByteArray("1e999") << false << 0.0;
    }
    void numberRule()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, accepted);
        QFETCH(double, number);
        // parseObject wants an object at the top, so each value is wrapped under one key.
        const QByteArray document = "{\"v\":" + value + "}";
        QJsonObject object;
        try {
            object = Json::parseObject(document, QStringLiteral("x"));
        } catch (const JsonError&) {
            // Returning here is right only for refused rows; an accepted value has to get as far
            // as Json::number.
            QVERIFY(!accepted); // the reader itself may refuse an out-of-range number
            return;
        }
        const auto result = Json::number(object, QStringLiteral("v"));
        // Presence is compared first, because the result may be dereferenced only when it holds a
        // value.
        QCOMPARE(bool(result), accepted);
        if (accepted)
            QCOMPARE(*result, number);
        QVERIFY(!Json::number(object, QStringLiteral("missing")));
    }

    void readerErrors_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("truncated") << QByteArray("{\"a\":");
        // A bare number or string counts as unreadable, unlike an array at the top, which is a
        // DataError.
        QTest::newRow("scalar") << QByteArray("42");
        QTest::newRow("string") << QByteArray("\"text\"");
        QTest::newRow("garbage") << QByteArray("\xff\xfe<html>");
    }
    void readerErrors()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY_THROWS_EXCEPTION(JsonError, Json::parseObject(bytes, QStringLiteral("x")));
    }

    void arrayAtTheTopIsASchemaError()
    {
        try {
            // The second argument is the text that the DataError carries when the top level is no
            // object. QFAIL leaves the test function, so a missing exception cannot pass
            // unnoticed.
            Json::parseObject("[1]", QStringLiteral("JSON-Objekt fehlt."));
            QFAIL("accepted");
        } catch (const DataError& error) {
            QCOMPARE(error.message(), QStringLiteral("JSON-Objekt fehlt."));
        }
    }

    void requiredFieldsNameTheKey()
    {
        // The value of "i" is 2^53 + 1, which a double cannot hold; it would come back as
        // 9007199254740992. The exact match therefore shows that integers are not read through a
        // double.
        const QJsonObject object =
            Json::parseObject(R"({"s":"x","n":1,"b":true,"i":9007199254740993,"f":1.5})", {});
        QCOMPARE(Json::requireString(object, QStringLiteral("s")), QStringLiteral("x"));
        QCOMPARE(Json::requireInteger(object, QStringLiteral("i")), Q_INT64_C(9007199254740993));
        QVERIFY_THROWS_EXCEPTION(DataError, Json::requireInteger(object, QStringLiteral("f")));
        // The number 1 is not taken for true.
        QVERIFY_THROWS_EXCEPTION(DataError, Json::requireBool(object, QStringLiteral("n")));
        try {
            Json::requireString(object, QStringLiteral("missing"));
            QFAIL("accepted");
        } catch (const DataError& error) {
            QVERIFY(error.message().contains(QStringLiteral("„missing“")));
        }
        QVERIFY(!Json::optionalString(object, QStringLiteral("missing")));
        // Optional covers absence only: a key that is present with another type still throws.
        QVERIFY_THROWS_EXCEPTION(DataError, Json::optionalString(object, QStringLiteral("n")));
    }

    void onlyTheBooleanTrueIsTrue()
    {
        QVERIFY(Json::isTrue(QJsonValue(true)));
        QVERIFY(!Json::isTrue(QJsonValue(1)));
        QVERIFY(!Json::isTrue(QJsonValue(QStringLiteral("true"))));
        // A default QJsonValue is null.
        QVERIFY(!Json::isTrue(QJsonValue()));
    }
};

ENLUMO_TEST(JsonTest)
#include "tst_Json.moc"
