/*
 * Downloads the trusted root certificates from a local ledger and checks requests, limits, failure
 * texts and the stored form. MatterTrust::download() first walks the pages of the root list and
 * then fetches each listed certificate, so the slots inspect both the result and the requests the
 * peer has recorded. The ledger address and the TLS settings are global, and init() restores them
 * before every slot, which lets a slot replace them freely. Failures are compared by their exact
 * text, since that tells at which stage a download stopped. The last two slots need no network and
 * cover PEM parsing and the trust file.
 */
#include "feeds/FeedNetwork.h"
#include "platform/Settings.h"
#include "sources/matter/MatterFailure.h"
#include "sources/matter/MatterTrust.h"
#include "support/Await.h"
#include "support/FakeLedger.h"
#include "support/TestRegistry.h"
#include "support/TlsIdentity.h"

#include <QSet>
#include <QTest>

namespace {

// Runs a download to its end and turns the outcome into text, so one comparison covers every case.
// A different exception, or none at all, also becomes text and shows up in the report instead of
// ending the slot.
QString failureOf(QCoro::Task<MatterTrust> task)
{
    try {
        TestSupport::wait(std::move(task));
    } catch (const MatterFailure& failure) {
        return failure.message();
    } catch (const std::exception& other) {
        return QStringLiteral("other: ") + QString::fromUtf8(other.what());
    }
    return QStringLiteral("(no failure)");
}

// For comparisons where the order does not matter. A set drops duplicates, so the callers check
// the number of certificates separately.
QSet<QByteArray> setOf(const QList<QByteArray>& list)
{
    return QSet<QByteArray>(list.begin(), list.end());
}

} // namespace

// Against a local HTTPS ledger with certificates made at test time.
class MatterTrustTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeLedger> ledger;

private slots:
    void init()
    {
        // A new ledger for each slot, so roots, page size and recorded requests do not carry over.
        ledger = std::make_unique<FakeLedger>();
        Settings::open()->setValue(MatterTrust::ledgerSetting, ledger->base());
        FeedNetwork::shared().setSslConfiguration(ledger->peer().clientConfiguration());
    }

    void defaultLedger()
    {
        // Without the setting the public ledger applies. Just the address is read here and nothing
        // is requested.
        Settings::open()->remove(MatterTrust::ledgerSetting);
        QCOMPARE(MatterTrust::ledger(), QUrl(QStringLiteral("https://on.dcl.csa-iot.org")));
    }

    void onePageWithThreeRoots()
    {
        ledger->addRoots(3);
        const MatterTrust trust = TestSupport::wait(MatterTrust::download());
        QCOMPARE(trust.certificates.size(), 3);
        QList<QByteArray> expected;
        for (const FakeLedger::Root& root : ledger->roots())
            expected.append(root.der);
        QCOMPARE(setOf(trust.certificates), setOf(expected));
        // The time of the list comes from the real clock, so a minute of tolerance is allowed.
        QVERIFY(qAbs(trust.fetched.secsTo(QDateTime::currentDateTimeUtc())) < 60);
    }

    void requestTargetsAreEncodedApart()
    {
        // This subject has characters with a meaning in URLs. Its slash must become %2F, or it
        // would split the path into one segment too many, while ~ may stay and ä becomes its two
        // UTF-8 bytes, %C3%A4.
        ledger->addRoot({QStringLiteral("MFIx+Ck/a=b c~ä"), QStringLiteral("97:E4:69"), {}, {}});
        ledger->addRoots(1);
        // The entry has no certificate text, so the whole download fails. One good root beside it
        // does not lead to a partial list.
        QCOMPARE(failureOf(MatterTrust::download()), QStringLiteral("CSA-Zertifikat fehlt."));
        QVERIFY(ledger->certificateTargets().contains(
            QByteArray("/dcl/pki/certificates/MFIx%2BCk%2Fa%3Db%20c~%C3%A4/97%3AE4%3A69")));
    }

    void pagingFollowsTheNextKey()
    {
        // Five roots in pages of two make three requests, with 2, 2 and 1 entries.
        ledger->setPageSize(2);
        ledger->addRoots(5);
        const MatterTrust trust = TestSupport::wait(MatterTrust::download());
        QCOMPARE(trust.certificates.size(), 5);
        QList<QByteArray> pages;
        for (const LocalHttpPeer::Request& request : ledger->peer().requests())
            if (request.path == "/dcl/pki/root-certificates")
                pages.append(request.target);
        // The first page is asked for without a key. The + in later keys has to be encoded as %2B,
        // because a plain + in a query is often read as a space.
        QCOMPARE(pages, (QList<QByteArray>{"/dcl/pki/root-certificates",
                                           "/dcl/pki/root-certificates?pagination.key=page%2B%2F-1",
                                           "/dcl/pki/root-certificates?pagination.key=page%2B%2F-2"}));
    }

    void twentyPagesAtMost()
    {
        ledger->addRoots(1);
        ledger->setEndlessPaging(true);
        // A list that has not ended after 20 pages counts as a failure. Returning what was
        // collected so far would pass off a partial list as a whole one.
        QCOMPARE(failureOf(MatterTrust::download()), QStringLiteral("CSA-Zertifikatsliste unvollständig."));
        int pages = 0;
        for (const LocalHttpPeer::Request& request : ledger->peer().requests())
            pages += request.path == "/dcl/pki/root-certificates";
        QCOMPARE(pages, 20);
    }

    void listEndsAndLimits_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("failure");
        const QByteArray entry = R"({"subject":"S","subjectKeyId":"K"})";
        // This entry is left out of the list, so nothing remains and the outcome is the same as
        // for an empty list.
        QTest::newRow("only the skipped root")
            << QByteArray(R"({"approvedRootCertificates":{"certs":[{"subject":"S","subjectKeyId":)"
                          R"("97:E4:69:D0:C5:04:14:C2:6F:C7:01:F7:7E:94:77:39:09:8D:F6:A5"}]}})")
            << QStringLiteral("CSA-Zertifikatsliste unvollständig.");
        QTest::newRow("no entries") << QByteArray(R"({"approvedRootCertificates":{"certs":[]}})")
                                    << QStringLiteral("CSA-Zertifikatsliste unvollständig.");
        // One entry stands here and the loop adds 999 more, so the row has exactly 1000, a number
        // that is already refused.
        QByteArray thousand = R"({"approvedRootCertificates":{"certs":[)" + entry;
        for (int i = 1; i < 1000; ++i)
            thousand += ',' + entry;
        QTest::newRow("1000 entries")
            << thousand + "]}}" << QStringLiteral("CSA-Zertifikatsliste unvollständig.");
        QTest::newRow("certs not objects") << QByteArray(R"({"approvedRootCertificates":{"certs":[1]}})")
                                           << QStringLiteral("Unbekanntes CSA-Zertifikatsformat.");
        QTest::newRow("no list") << QByteArray(R"({"other":{}})")
                                 << QStringLiteral("Unbekanntes CSA-Zertifikatsformat.");
        QTest::newRow("entry without key id")
            << QByteArray(R"({"approvedRootCertificates":{"certs":[{"subject":"S"}]}})")
            << QStringLiteral("Unvollständiger CSA-Zertifikatseintrag.");
        QTest::newRow("top level not an object")
            << QByteArray(R"([1])") << QStringLiteral("CSA-Zertifikate konnten nicht geladen werden.");
        // An empty or non-text next key ends the paging; the one page's entry is then fetched.
        QTest::newRow("empty next key") << QByteArray(R"({"approvedRootCertificates":{"certs":[)" + entry +
                                                      R"(]},"pagination":{"next_key":""}})")
                                        << QStringLiteral("CSA-Zertifikate konnten nicht geladen werden.");
        QTest::newRow("next key not text") << QByteArray(R"({"approvedRootCertificates":{"certs":[)" + entry +
                                                         R"(]},"pagination":{"next_key":7}})")
                                           << QStringLiteral("CSA-Zertifikate konnten nicht geladen werden.");
    }
    void listEndsAndLimits()
    {
        QFETCH(QByteArray, page);
        QFETCH(QString, failure);
        // Takes the place of the ledger from init(). It has an address and TLS settings of its
        // own, so both must be switched before the download.
        LocalHttpPeer peer;
        peer.serve("/dcl/pki/root-certificates", 200, page);
        Settings::open()->setValue(MatterTrust::ledgerSetting, peer.url(QStringLiteral("/")).toString());
        FeedNetwork::shared().setSslConfiguration(peer.clientConfiguration());
        QCOMPARE(failureOf(MatterTrust::download()), failure);
        int lists = 0;
        for (const LocalHttpPeer::Request& request : peer.requests())
            lists += request.path == "/dcl/pki/root-certificates";
        // In no row may a second page be requested. For the two next-key rows this is the real
        // proof, as their failure text comes from the certificate that the peer does not serve.
        QCOMPARE(lists, 1);
    }

    void thirteenReferencesInBatchesOfSix()
    {
        // Thirteen is two full batches of six and one left over.
        ledger->addRoots(13);
        ledger->setStaggered(true);
        const MatterTrust trust = TestSupport::wait(MatterTrust::download());
        QCOMPARE(trust.certificates.size(), 13);
        const QList<FakeLedger::Root> roots = ledger->roots();
        // The DER bytes of a run of roots in ledger order, as a set.
        const auto ders = [&](qsizetype from, qsizetype count) {
            QList<QByteArray> list;
            for (qsizetype i = from; i < from + count; ++i)
                list.append(roots[i].der);
            return setOf(list);
        };
        // Inside a batch the answers may come in any order, so each slice of six is compared as a
        // set. A root from the second batch among the first six would still be noticed.
        QCOMPARE(setOf(trust.certificates.mid(0, 6)), ders(0, 6));
        QCOMPARE(setOf(trust.certificates.mid(6, 6)), ders(6, 6));
        // The last batch holds a single root, so its place is certain.
        QCOMPARE(trust.certificates.at(12), roots[12].der);
    }

    void redirectToAnotherHostFails()
    {
        ledger->addRoots(1);
        // The list has a valid root, so the redirect is the one reason for the failure.
        ledger->setRedirectToOtherHost(true);
        QCOMPARE(failureOf(MatterTrust::download()),
                 QStringLiteral("CSA-Zertifikate konnten nicht geladen werden."));
    }

    void oversizedAnswerFails()
    {
        LocalHttpPeer peer;
        // White space before {} is valid JSON, so at 10000002 bytes just the size is wrong. Had
        // the body been parsed, the failure would be the one for an unknown format, as in the "no
        // list" row.
        peer.serve("/dcl/pki/root-certificates", 200, QByteArray(10000000, ' ') + "{}");
        Settings::open()->setValue(MatterTrust::ledgerSetting, peer.url(QStringLiteral("/")).toString());
        FeedNetwork::shared().setSslConfiguration(peer.clientConfiguration());
        QCOMPARE(failureOf(MatterTrust::download()),
                 QStringLiteral("CSA-Zertifikate konnten nicht geladen werden."));
    }

    void pemTexts()
    {
        const TlsIdentity identity = TlsIdentity::generate();
        const QByteArray der = identity.certificate.toDer();
        const QString pem = QString::fromLatin1(identity.certificate.toPem());
        // Blank lines and spaces around the PEM block are ignored, and the result is the same DER
        // that Qt gives for the certificate.
        QCOMPARE(MatterTrust::certificateDER(QStringLiteral("\n\n  ") + pem + QStringLiteral("\r\n\n")), der);

        // Returns the text of the failure, or an empty string when the input was accepted, which
        // then matches none of the expected texts.
        const auto failure = [](const QString& text) {
            try {
                MatterTrust::certificateDER(text);
            } catch (const MatterFailure& failure) {
                return failure.message();
            }
            return QString();
        };
        // The first three inputs have their BEGIN and END lines, so the content is what gets
        // refused: two certificates at once, three zero bytes that are no certificate, and
        // characters outside base64. The last two lack a marker and get the other text.
        QCOMPARE(failure(pem + pem), QStringLiteral("Ungültiges CSA-Zertifikat."));
        QCOMPARE(failure(QStringLiteral("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----")),
                 QStringLiteral("Ungültiges CSA-Zertifikat."));
        QCOMPARE(failure(QStringLiteral("-----BEGIN CERTIFICATE-----\n!!\n-----END CERTIFICATE-----")),
                 QStringLiteral("Ungültiges CSA-Zertifikat."));
        QCOMPARE(failure(QString::fromLatin1(der.toBase64())),
                 QStringLiteral("Ungültiges CSA-PEM-Zertifikat."));
        // The PEM text ends in a line break, so its last section is empty and the one before is
        // the END line. Keeping sections 0 to -3 drops both.
        QCOMPARE(failure(pem.section(u'\n', 0, -3)), QStringLiteral("Ungültiges CSA-PEM-Zertifikat."));
    }

    void trustFileRoundTrips()
    {
        const MatterTrust trust{QDateTime(QDate(2026, 3, 1), QTime(8, 0, 0, 125), Qt::UTC),
                                {QByteArray("\x30\x01\xff", 3), QByteArray("second")}};
        const QByteArray bytes = trust.encode();
        // The bytes 30 01 FF are MAH/ in base64, and the writer escapes the slash. They were
        // chosen to show this, and the key order puts "certificates" first.
        QVERIFY(bytes.startsWith(R"({"certificates":["MAH\/",)"));
        QCOMPARE(MatterTrust::decode(bytes), trust);
        // A list without its time is refused, since its age could not be determined. The second
        // text has the time but a number in place of a certificate.
        QVERIFY_THROWS_EXCEPTION(std::exception, MatterTrust::decode(R"({"certificates":[]})"));
        QVERIFY_THROWS_EXCEPTION(std::exception, MatterTrust::decode(R"({"certificates":[1],"fetched":1})"));
    }
};

ENLUMO_TEST(MatterTrustTest)
#include "tst_MatterTrust.moc"
