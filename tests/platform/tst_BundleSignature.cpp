/*
 * Signs throwaway application bundles with P-256 keys made in the process, spoils them one way at
 * a time and checks what verification then accepts or throws. A bundle is laid out in a fresh
 * home, signed, changed and only then verified, because signing records the state that the later
 * checks compare against. One key pair, made on first use, is shared by signing and verifying, so
 * a key mismatch arises only where a test makes a second pair. The manifest reader is also fed
 * handwritten JSON directly, with no bundle or signature around it.
 */
#include "platform/AtomicFile.h"
#include "platform/BundleSignature.h"
#include "support/BundleFixture.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace {

// Both halves of one key as PEM text, the form sign() and verify() take, so no OpenSSL object has
// to outlive makeKeyPair().
struct KeyPair
{
    QByteArray privatePem;
    QByteArray publicPem;
};

// BIO_get_mem_data only points into the buffer the BIO owns, so the bytes are copied here, before
// the caller frees the BIO. The length goes along because that buffer has no terminating null.
QByteArray bioBytes(BIO* bio)
{
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return QByteArray(data, static_cast<qsizetype>(length));
}

// Only this layer's own tests make key pairs; everything else signs with the
// build tree's development key.
KeyPair makeKeyPair()
{
    // The two null pointers choose OpenSSL's default library context and properties; the curve
    // name is the extra argument that the key type "EC" calls for.
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    BIO* privateBio = BIO_new(BIO_s_mem());
    BIO* publicBio = BIO_new(BIO_s_mem());
    // With a null cipher the private key is written unencrypted, so sign() can read it without a
    // passphrase.
    PEM_write_bio_PrivateKey(privateBio, key, nullptr, nullptr, 0, nullptr, nullptr);
    PEM_write_bio_PUBKEY(publicBio, key);
    KeyPair pair{bioBytes(privateBio), bioBytes(publicBio)};
    BIO_free(privateBio);
    BIO_free(publicBio);
    EVP_PKEY_free(key);
    return pair;
}

// Made on the first call and kept for the whole process. Calling makeKeyPair() once for signing
// and once for verifying would give two unrelated keys.
const KeyPair& ours()
{
    static const KeyPair pair = makeKeyPair();
    return pair;
}

// Makes the file one byte longer, which changes its digest but not its mode. QVERIFY returns only
// from this helper: if the file can't be opened the test is marked as failed, yet the caller
// carries on.
void appendByte(const QString& path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    file.write("x");
}

// Starting point of the tampering tests: a complete bundle whose signature is valid and includes
// the helper entry. Signing has to come after the layout, since the manifest lists the files
// present at that moment.
QString signedBundle()
{
    const QString folder = TestSupport::useFreshHome() + QStringLiteral("/Enlumo");
    TestSupport::layOutBundle(folder);
    BundleSignature::sign(folder, ours().privatePem, QStringLiteral("be.zq4.Enlumo"), BundleSignature::team,
                          TestSupport::helperEntry());
    return folder;
}

} // namespace

// A slot ending in _data fills the table for the slot of the same name without the ending; Qt Test
// then runs that one once per row.
class BundleSignatureTest : public QObject
{
    Q_OBJECT

private slots:
    void signedBundlePassesAndListsEveryFile()
    {
        const QString folder = signedBundle();
        const BundleSignature::Manifest manifest = BundleSignature::verify(folder, ours().publicPem);
        QCOMPARE(manifest.identifier, QStringLiteral("be.zq4.Enlumo"));
        QCOMPARE(manifest.team, QStringLiteral("K3VQX8RT2N"));
        // There is a helper to dereference because signedBundle() signs with an entry; signing
        // with std::nullopt leaves it out.
        QCOMPARE(manifest.helper->identifier, QStringLiteral("be.zq4.EnlumoUpdater"));
        QStringList paths;
        for (const auto& file : manifest.files)
            paths << file.path;
        QCOMPARE(paths, (QStringList{"Info.json", "bin/enlumo", "bin/enlumo-updater",
                                     "share/applications/enlumo.desktop"}));
        // Index 1 is bin/enlumo in the order just compared. The octal 0755 is 7*64 + 5*8 + 5 = 493
        // in decimal, the way JSON has to write the number.
        QCOMPARE(manifest.files[1].mode, 0755);

        // The manifest is compact and reads back as written.
        const QByteArray bytes = AtomicFile::read(folder + QStringLiteral("/Signature/manifest.json"));
        QVERIFY(!bytes.contains('\n'));
        QCOMPARE(BundleSignature::decodeManifest(bytes), manifest);
    }

    // refusals() finds the change by its text, so a misspelt one would leave the bundle intact and
    // the row would fail as accepted. An empty message marks a row whose bundle must pass.
    void refusals_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("checks");
        QTest::addColumn<QString>("message");
        const int all = BundleSignature::Valid | BundleSignature::Strict | BundleSignature::Deep;
        const QString failed = QStringLiteral("Codesignaturprüfung fehlgeschlagen: ");
        QTest::newRow("changed byte") << "byte" << all << failed + "bin/enlumo wurde verändert.";
        // refusals() leaves read and write for the owner alone, hence 0600; 0644 is the mode
        // recorded at signing.
        QTest::newRow("changed mode")
            << "mode" << all << failed + "Info.json hat die Rechte 0600 statt 0644.";
        QTest::newRow("removed file")
            << "remove" << all << failed + "share/applications/enlumo.desktop fehlt.";
        QTest::newRow("added file") << "add" << all << failed + "notes.txt ist nicht im Manifest aufgeführt.";
        // Neither this link nor notes.txt is in the manifest, yet a link is reported as a link and
        // not as an unlisted file.
        QTest::newRow("added link") << "link" << all << failed + "bin/enlumo-link ist ein symbolischer Link.";
        // The renamed original, Info.real, is an unlisted file as well, but the fault of the
        // listed path is the one reported.
        QTest::newRow("listed file is now a link")
            << "replace by link" << all << failed + "Info.json ist keine gewöhnliche Datei.";
        QTest::newRow("edited manifest")
            << "manifest" << all << failed + "Signature/manifest.sig passt nicht zum Manifest.";
        // The same sentence as for an edited manifest: a signature that doesn't match can't tell
        // whether the key or the text is the wrong one.
        QTest::newRow("another key") << "other key" << all
                                     << failed + "Signature/manifest.sig passt nicht zum Manifest.";
        QTest::newRow("missing helper entry")
            << "no helper" << all << failed + "der Eintrag des Update-Helfers fehlt im Manifest.";
        QTest::newRow("helper changed")
            << "helper byte" << all << failed + "bin/enlumo-updater wurde verändert.";
        QTest::newRow("unsigned") << "unsigned" << all << "Codesignatur konnte nicht gelesen werden (2).";
        // Without strict, an added file passes; without deep, a missing helper entry does.
        QTest::newRow("added file, valid only") << "add" << int(BundleSignature::Valid) << "";
        QTest::newRow("no helper, not deep")
            << "no helper" << int(BundleSignature::Valid | BundleSignature::Strict) << "";
    }
    void refusals()
    {
        QFETCH(QString, change);
        QFETCH(int, checks);
        QFETCH(QString, message);
        const QString folder = signedBundle();
        const QString manifest = folder + QStringLiteral("/Signature/manifest.json");
        // At most one branch runs. "other key" and "no helper" sign again over untouched files, so
        // only the key or the helper entry differs; the rest change the folder after signing.
        if (change == "byte")
            appendByte(folder + "/bin/enlumo");
        else if (change == "helper byte")
            appendByte(folder + "/bin/enlumo-updater");
        else if (change == "mode")
            QFile::setPermissions(folder + "/Info.json", QFile::ReadOwner | QFile::WriteOwner);
        else if (change == "remove")
            QFile::remove(folder + "/share/applications/enlumo.desktop");
        else if (change == "add")
            TestSupport::writeBundleFile(folder + "/notes.txt", "x", QFile::ReadOwner);
        else if (change == "link")
            QFile::link(QStringLiteral("enlumo"), folder + "/bin/enlumo-link");
        else if (change == "replace by link") {
            // The original is moved aside, so the relative link leads to the very same bytes. A
            // digest alone would still match; only the file type gives the change away.
            QFile::rename(folder + "/Info.json", folder + "/Info.real");
            QFile::link(QStringLiteral("Info.real"), folder + "/Info.json");
        } else if (change == "manifest") {
            QByteArray bytes = AtomicFile::read(manifest);
            // Covers a mode written as octal text or as a number: 493 is 0755 and 511 is 0777. The
            // edited mode no longer fits the file on disk either, so the expected message also
            // shows that the signature is judged first.
            bytes.replace("0755", "0777").replace("\"mode\":493", "\"mode\":511");
            AtomicFile::write(manifest, bytes);
        } else if (change == "other key")
            BundleSignature::sign(folder, makeKeyPair().privatePem, QStringLiteral("be.zq4.Enlumo"),
                                  BundleSignature::team, TestSupport::helperEntry());
        else if (change == "no helper")
            BundleSignature::sign(folder, ours().privatePem, QStringLiteral("be.zq4.Enlumo"),
                                  BundleSignature::team, std::nullopt);
        else if (change == "unsigned")
            QDir(folder + "/Signature").removeRecursively();

        // verify() refuses by throwing, so a row that must pass needs no assertion: an exception
        // leaving the slot fails it.
        if (message.isEmpty()) {
            BundleSignature::verify(folder, ours().publicPem, checks);
            return;
        }
        try {
            BundleSignature::verify(folder, ours().publicPem, checks);
            QFAIL("the bundle was accepted");
        } catch (const BundleSignature::SignatureError& error) {
            QCOMPARE(error.message(), message);
        }
    }

    // The bundle is properly signed, so the key is the only reason to refuse. Even the weakest set
    // of checks must not pass without a usable one.
    void withoutTrustedKeyEveryCheckRefuses()
    {
        const QString folder = signedBundle();
        for (const QByteArray& key : {QByteArray(), QByteArray("not a key")}) {
            // The cast gives all three elements the type int, which the flags joined with |
            // already have; a braced list of mixed types can't be deduced.
            for (const int checks :
                 {int(BundleSignature::Valid), BundleSignature::Valid | BundleSignature::Strict,
                  BundleSignature::Valid | BundleSignature::Strict | BundleSignature::Deep}) {
                try {
                    BundleSignature::verify(folder, key, checks);
                    QFAIL("checked without a key");
                } catch (const BundleSignature::SignatureError& error) {
                    QCOMPARE(error.kind(), BundleSignature::SignatureError::Kind::NoTrustedKey);
                    QCOMPARE(error.message(),
                             QStringLiteral("Prüfschlüssel für Signaturen nicht verfügbar."));
                }
            }
        }
    }

    // checkRequirement() is given no team to compare with. A foreign team is handed back and not
    // refused, so judging it is left to the caller.
    void requirementReportsTheTeamItNames()
    {
        const QString folder = TestSupport::useFreshHome() + QStringLiteral("/Enlumo");
        TestSupport::layOutBundle(folder);
        TestSupport::signForDevelopment(folder, QStringLiteral("be.zq4.Enlumo"),
                                        QStringLiteral("OTHERTEAM1"));
        QCOMPARE(BundleSignature::checkRequirement(folder).team, QStringLiteral("OTHERTEAM1"));
        // Signing the same folder again replaces the first signature. Without a team the result is
        // an empty optional, not an empty string.
        TestSupport::signForDevelopment(folder, QStringLiteral("be.zq4.Enlumo"), std::nullopt);
        QCOMPARE(BundleSignature::checkRequirement(folder).team, std::nullopt);
    }

    void manifestReaderIsStrict_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // A SHA-256 digest is 32 bytes, so 64 hex digits. Only its form matters here, as no file
        // is hashed.
        const QByteArray digest(64, 'a');
        // The mode is inserted without quotes, so the caller picks its JSON type: 420 (octal 0644)
        // is a number, "\"420\"" a string.
        auto entry = [&](const QByteArray& path, const QByteArray& mode, const QByteArray& sha) {
            return "{\"path\":\"" + path + "\",\"mode\":" + mode + ",\"sha256\":\"" + sha + "\"}";
        };
        QTest::newRow("no object") << QByteArray("[]");
        QTest::newRow("no files") << QByteArray("{\"team\":\"K3VQX8RT2N\"}");
        // Joined to the bundle folder, such a path would name a file outside it.
        QTest::newRow("parent component") << "{\"files\":[" + entry("../x", "420", digest) + "]}";
        QTest::newRow("absolute path") << "{\"files\":[" + entry("/etc/x", "420", digest) + "]}";
        // A manifest can't hold its own digest, since writing the digest in would change the bytes
        // it was taken from.
        QTest::newRow("signature file listed")
            << "{\"files\":[" + entry("Signature/manifest.json", "420", digest) + "]}";
        QTest::newRow("63 digits") << "{\"files\":[" + entry("x", "420", QByteArray(63, 'a')) + "]}";
        QTest::newRow("upper case digits") << "{\"files\":[" + entry("x", "420", QByteArray(64, 'A')) + "]}";
        QTest::newRow("mode as text") << "{\"files\":[" + entry("x", "\"420\"", digest) + "]}";
        // 4096 is octal 10000, one more than the twelve permission bits can hold (07777 = 4095).
        QTest::newRow("mode too large") << "{\"files\":[" + entry("x", "4096", digest) + "]}";
        QTest::newRow("unsorted") << "{\"files\":[" + entry("b", "420", digest) + "," +
                                         entry("a", "420", digest) + "]}";
        // Equal neighbours are refused too, so the paths must strictly rise and no file can have
        // two entries.
        QTest::newRow("twice") << "{\"files\":[" + entry("a", "420", digest) + "," +
                                      entry("a", "420", digest) + "]}";
        QTest::newRow("helper without path")
            << QByteArray("{\"files\":[],\"helper\":{\"identifier\":\"x\"}}");
    }
    void manifestReaderIsStrict()
    {
        QFETCH(QByteArray, bytes);
        // The reader gets nothing but the bytes, so the refusal comes from the rules for the
        // manifest's form, not from a signature or a file on disk.
        QVERIFY_THROWS_EXCEPTION(BundleSignature::SignatureError, BundleSignature::decodeManifest(bytes));
    }
};

ENLUMO_TEST(BundleSignatureTest)
#include "tst_BundleSignature.moc"
