/*
 * Saves and loads credentials through ConnectionSecrets and checks the result from outside, with
 * the secret-tool program and a search through the files of the test's home. Saving and loading
 * are asynchronous; TestSupport::wait blocks until they finish and hands on their value or their
 * exception. The first class needs a running Secret Service. The second points the session bus at
 * a path where nothing listens, and expects errors instead of a fallback to some file.
 */
#include "core/ConnectionSecrets.h"
#include "core/DataError.h"
#include "core/Json.h"
#include "core/JsonError.h"
#include "core/MeterError.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>

namespace {

// A credential record the way the device sources keep theirs.
struct Login
{
    QString username;
    QString password;

    QJsonObject toJson() const
    {
        return {{QStringLiteral("username"), username}, {QStringLiteral("password"), password}};
    }
    // Both keys are required: the row "record without password" expects a DataError from here.
    static Login fromJson(const QJsonObject& object)
    {
        return {Json::requireString(object, QStringLiteral("username")),
                Json::requireString(object, QStringLiteral("password"))};
    }
    bool operator==(const Login&) const = default;
};

// Keeps a missing item apart from a stored empty text, and gives a failed comparison something
// readable to print.
QString shown(const std::optional<QString>& value)
{
    return value ? *value : QStringLiteral("<none>");
}

// Runs secret-tool against the same Secret Service and hands back its output.
QByteArray secretTool(const QStringList& arguments, const QByteArray& input = {})
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), arguments);
    // Without the program nothing can be checked from outside, so the whole run is aborted.
    if (!tool.waitForStarted())
        qFatal("secret-tool fehlt (Paket libsecret-tools)");
    tool.write(input);
    // secret-tool store reads the secret from its input until the end, so it would keep waiting if
    // the channel stayed open.
    tool.closeWriteChannel();
    tool.waitForFinished();
    return tool.readAllStandardOutput();
}

// Every file below the folder whose bytes contain the needle.
QStringList filesContaining(const QString& folder, const QByteArray& needle)
{
    QStringList found;
    // Hidden files are included because settings and caches usually lie in folders whose names
    // begin with a dot.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        // The raw bytes are searched, so a secret inside a binary file is found as well.
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle))
            found << file.fileName();
    }
    return found;
}

} // namespace

// Runs against a real, unlocked Secret Service on a private bus.
class ConnectionSecretsTest : public QObject
{
    Q_OBJECT

private slots:
    void tokenRoundTripsAndIsReplacedInPlace()
    {
        using ConnectionSecrets::load;
        using ConnectionSecrets::save;
        const QString service = QStringLiteral("Collector");
        const QString host = QStringLiteral("pi.local");

        TestSupport::wait(save(QStringLiteral("first-token-4711"), service, host));
        QCOMPARE(shown(TestSupport::wait(load<QString>(service, host))), QStringLiteral("first-token-4711"));
        // Service and host together form the key: changing either one finds nothing, and that is
        // an empty result, not an error.
        QCOMPARE(shown(TestSupport::wait(load<QString>(service, QStringLiteral("other.local")))),
                 QStringLiteral("<none>"));
        QCOMPARE(shown(TestSupport::wait(load<QString>(QStringLiteral("Shelly"), host))),
                 QStringLiteral("<none>"));

        // The same service and host again, so this must overwrite the first token and not add a
        // second item.
        TestSupport::wait(save(QStringLiteral("second-token-0815"), service, host));
        QCOMPARE(shown(TestSupport::wait(load<QString>(service, host))), QStringLiteral("second-token-0815"));

        // One item, holding the token as a JSON string.
        const QStringList item = {QStringLiteral("server"), QStringLiteral("be.zq4.Enlumo.Collector"),
                                  QStringLiteral("user"), host};
        // Each item found prints one "secret = " line, so the count is the number of items.
        // Without --all the tool would stop at one and hide a duplicate.
        QCOMPARE(secretTool(QStringList{QStringLiteral("search"), QStringLiteral("--all")} + item)
                     .count("secret = "),
                 1);
        // The quotation marks belong to the stored value, since even a plain token is kept as
        // JSON.
        QCOMPARE(secretTool(QStringList{QStringLiteral("lookup")} + item),
                 QByteArray("\"second-token-0815\""));

        // Not in any file of this process's home either.
        QCOMPARE(filesContaining(TestSupport::sandboxRoot(), "token-4711"), QStringList());
        // The replaced token and the current one are both searched for, by their last part.
        QCOMPARE(filesContaining(TestSupport::sandboxRoot(), "token-0815"), QStringList());
    }

    void recordIsAJsonObjectUnderTheFullService()
    {
        // The quotation mark needs escaping in JSON and the "ö" takes two bytes in UTF-8, so
        // errors in either step would change the password.
        const Login login{QStringLiteral("admin"), QStringLiteral("pa\"ss wört")};
        const QString host = QStringLiteral("192.168.1.50");
        TestSupport::wait(ConnectionSecrets::save(login, QStringLiteral("Shelly"), host));

        const QByteArray stored =
            secretTool({QStringLiteral("lookup"), QStringLiteral("server"),
                        QStringLiteral("be.zq4.Enlumo.Shelly"), QStringLiteral("user"), host});
        // Compared as parsed objects, so the order of the keys and the spacing do not matter.
        QCOMPARE(QJsonDocument::fromJson(stored).object(), login.toJson());
        const std::optional<Login> loaded =
            TestSupport::wait(ConnectionSecrets::load<Login>(QStringLiteral("Shelly"), host));
        // QVERIFY leaves the function on failure, so the next line never reads an empty optional.
        QVERIFY(loaded);
        QVERIFY(*loaded == login);
    }

    void valueOfAnotherShapeFailsWithTheDecodersError_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("asRecord");
        QTest::addColumn<QString>("error");
        // Text that is not one complete JSON value gives a JsonError. Valid JSON of the wrong
        // kind, or with a key missing, gives a DataError.
        QTest::newRow("bare text as token") << QByteArray("token") << false << "JsonError";
        QTest::newRow("two values as token") << QByteArray("\"a\",\"b\"") << false << "JsonError";
        QTest::newRow("object as token") << QByteArray("{\"username\":\"a\"}") << false << "DataError";
        QTest::newRow("string as record") << QByteArray("\"token\"") << true << "DataError";
        QTest::newRow("record without password") << QByteArray("{\"username\":\"a\"}") << true << "DataError";
    }
    void valueOfAnotherShapeFailsWithTheDecodersError()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, asRecord);
        QFETCH(QString, error);
        // The row's name serves as the account, so each row has an item of its own and cannot read
        // one left by another.
        const QString account = QString::fromUtf8(QTest::currentDataTag());
        // Written by another program, the way a damaged item would look.
        secretTool({QStringLiteral("store"), QStringLiteral("--label=fremd"), QStringLiteral("server"),
                    QStringLiteral("be.zq4.Enlumo.Odd"), QStringLiteral("user"), account,
                    QStringLiteral("type"), QStringLiteral("plaintext")},
                   stored);

        // Stays empty if nothing is thrown, which then fails the comparison with the expected
        // name.
        QString thrown;
        QString message;
        try {
            // The type to decode is a template argument, so the row's flag has to choose between
            // two calls.
            if (asRecord)
                TestSupport::wait(ConnectionSecrets::load<Login>(QStringLiteral("Odd"), account));
            else
                TestSupport::wait(ConnectionSecrets::load<QString>(QStringLiteral("Odd"), account));
        } catch (const JsonError& e) {
            thrown = QStringLiteral("JsonError");
            message = e.message();
        } catch (const DataError& e) {
            thrown = QStringLiteral("DataError");
            message = e.message();
        } catch (const MeterError& e) {
            thrown = QStringLiteral("MeterError");
            message = e.message();
        }
        QCOMPARE(thrown, error);
        // "Schlüsselbund" begins the messages about the keychain itself. Here the keychain
        // answered and only its content was wrong, so the decoder's message must come through
        // unchanged.
        QVERIFY2(!message.startsWith(QStringLiteral("Schlüsselbund")), qPrintable(message));
    }
};

// No Secret Service answers: nothing may end up anywhere else.
class ConnectionSecretsUnavailableTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The variable holds for the whole process and is not set back, so whatever connects to
        // the session bus later in this process gets this address too.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + TestSupport::sandboxRoot().toUtf8() + "/no-bus");
    }

    void savingFailsAndWritesNothing()
    {
        const QString home = TestSupport::useFreshHome();
        // 7 is the library's code for any other failure; an unreachable bus is one.
        QString message;
        // If saving succeeded, the message would stay empty and the comparison below would fail.
        try {
            TestSupport::wait(ConnectionSecrets::save(QStringLiteral("never-stored-4711"),
                                                      QStringLiteral("Collector"),
                                                      QStringLiteral("pi.local")));
        } catch (const MeterError& e) {
            message = e.message();
        }
        QCOMPARE(message, QStringLiteral("Schlüsselbund konnte nicht speichern (7)."));

        // The home is fresh, so a single file of any kind means that something was written. The
        // message names the first one found.
        QDirIterator files(home, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        QVERIFY2(!files.hasNext(), qPrintable(files.hasNext() ? files.next() : QString()));
        QCOMPARE(filesContaining(TestSupport::sandboxRoot(), "never-stored-4711"), QStringList());

        // An unreachable keychain is not an empty one.
        message.clear();
        // Loading has to throw here. An empty result would look like a host without a stored
        // token, and a caller could not tell the two apart.
        try {
            TestSupport::wait(
                ConnectionSecrets::load<QString>(QStringLiteral("Collector"), QStringLiteral("pi.local")));
        } catch (const MeterError& e) {
            message = e.message();
        }
        QCOMPARE(message, QStringLiteral("Schlüsselbund nicht lesbar (7)."));
    }
};

ENLUMO_TEST(ConnectionSecretsTest)
ENLUMO_TEST(ConnectionSecretsUnavailableTest)
#include "tst_ConnectionSecrets.moc"
