/*
 * Stores, reads and removes items through MatterKeychain in a real keychain and checks that bytes
 * come back unchanged. Two routes to the same store are compared: read() and write() take an
 * account name as it is, while the storageData methods put "framework/" before their key. What one
 * route writes is read back through the other to pin down that mapping. The items outlive each
 * slot, so the slots share the state of the service and mostly clean up after themselves.
 */
#include "core/ConnectionSecrets.h"
#include "sources/matter/MatterFailure.h"
#include "sources/matter/MatterIdentity.h"
#include "sources/matter/MatterKeychain.h"
#include "support/Await.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <QThread>
#include <qt6keychain/keychain.h>

namespace {

// Not UTF-8: a zero byte, a lone continuation byte and 0xFF.
const QByteArray binary("\x00\x80\xff\x01r\xc3", 6);

} // namespace

// Against a real Secret Service of the test's own (with-secret-service).
class MatterKeychainTest : public QObject
{
    Q_OBJECT

private slots:
    void serviceName()
    {
        QCOMPARE(MatterKeychain::service(), QStringLiteral("be.zq4.Enlumo.Matter.v1"));
        // An empty key is allowed and leaves just the prefix.
        QCOMPARE(MatterKeychain::frameworkAccount(QString()), QStringLiteral("framework/"));
    }

    void absentItemsAreNothing()
    {
        const MatterKeychain keychain;
        // Absence is an empty optional and not an exception. This needs a service without an
        // "identity" item, so the slot has to run before identityRoundTripsThroughTheKeychain,
        // which leaves one behind.
        QVERIFY(!keychain.read(QStringLiteral("identity")));
        QVERIFY(!keychain.storageData(QStringLiteral("never.written")));
        QVERIFY(!keychain.removeStorageData(QStringLiteral("never.written")));
    }

    void frameworkKeysRoundTripBinaryData()
    {
        const MatterKeychain keychain;
        QVERIFY(keychain.setStorageData(QByteArray("first"), QStringLiteral("f/1/k")));
        // Writing to a key already in use replaces its value: "first" must be gone afterwards.
        QVERIFY(keychain.setStorageData(binary, QStringLiteral("f/1/k")));
        QCOMPARE(keychain.storageData(QStringLiteral("f/1/k")), binary);
        // The key reaches the account unchanged, so a direct read finds it.
        QCOMPARE(TestSupport::wait(ConnectionSecrets::loadData(MatterKeychain::serviceName,
                                                               QStringLiteral("framework/f/1/k"))),
                 binary);
        QVERIFY(keychain.removeStorageData(QStringLiteral("f/1/k")));
        QVERIFY(!keychain.storageData(QStringLiteral("f/1/k")));
        // The second removal finds nothing and returns false, so the result tells whether an item
        // was really deleted.
        QVERIFY(!keychain.removeStorageData(QStringLiteral("f/1/k")));
    }

    void emptyKeyIsTheBareAccount()
    {
        const MatterKeychain keychain;
        QVERIFY(keychain.setStorageData(QByteArray("root"), QString()));
        QCOMPARE(keychain.read(QStringLiteral("framework/")), QByteArray("root"));
        QVERIFY(keychain.removeStorageData(QString()));
    }

    void identityRoundTripsThroughTheKeychain()
    {
        const MatterKeychain keychain;
        MatterIdentity identity = MatterIdentity::create();
        identity.fabric = 0xFFFFFFEFFFFFFFFFull;
        keychain.write(QStringLiteral("identity"), identity.encode());
        // The optional is dereferenced unchecked, so this line relies on the write above having
        // stored the item. The fabric is above 2^53 and must survive both the JSON and the
        // keychain.
        QCOMPARE(MatterIdentity::decode(*keychain.read(QStringLiteral("identity"))), identity);
    }

    // The engine works on its own thread; the keychain must answer there too.
    void worksOnAnotherThread()
    {
        // The results are carried out in locals and checked after the thread has ended, because a
        // failing QVERIFY inside the lambda would only return from the lambda.
        bool written = false;
        std::optional<QByteArray> readBack;
        bool removed = false;
        QThread* thread = QThread::create([&] {
            // Built inside the lambda, so the keychain object is created, used and destroyed on
            // the worker thread.
            const MatterKeychain keychain;
            written = keychain.setStorageData(binary, QStringLiteral("thread"));
            readBack = keychain.storageData(QStringLiteral("thread"));
            removed = keychain.removeStorageData(QStringLiteral("thread"));
        });
        thread->start();
        // The GUI thread keeps its event loop running meanwhile, as in the application.
        QTRY_VERIFY_WITH_TIMEOUT(thread->isFinished(), 60000);
        // Reached only once the thread has finished, since deleting a running QThread aborts the
        // program.
        delete thread;
        QVERIFY(written);
        QCOMPARE(readBack, binary);
        QVERIFY(removed);
    }
};

ENLUMO_TEST(MatterKeychainTest)
#include "tst_MatterKeychain.moc"
