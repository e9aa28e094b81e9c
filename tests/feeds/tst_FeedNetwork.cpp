#include "core/NetworkError.h"
#include "feeds/FeedNetwork.h"
#include "support/Await.h"
#include "support/LocalHttpPeer.h"
#include "support/TestRegistry.h"

#include <QLibraryInfo>
#include <QSslError>
#include <QStringList>
#include <QTest>
#include <QTranslator>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The outcome of a request: the HTTP status, or the text it failed with.
QCoro::Task<QString> outcome(FeedNetwork& network, QUrl url)
{
    try {
        const FeedNetwork::Answer answer = co_await network.get(url);
        co_return QString::number(answer.status.value_or(0));
    } catch (const AppError& error) {
        co_return error.message();
    }
}

QStringList outcomes(FeedNetwork& network, const QList<QUrl>& urls)
{
    std::vector<QCoro::Task<QString>> running;
    for (const QUrl& url : urls)
        running.push_back(outcome(network, url));
    auto all = [&running]() -> QCoro::Task<QStringList> {
        QStringList texts;
        for (QCoro::Task<QString>& task : running)
            texts.append(co_await task);
        co_return texts;
    };
    return TestSupport::wait(all());
}

} // namespace

// Run inside a network namespace of its own: no name server answers there,
// so the lookup of every host name fails at once and nothing leaves the machine.
// Qt's German texts are loaded as in the application.
class FeedNetworkTest : public QObject
{
    Q_OBJECT

    QTranslator m_german;

private slots:
    void initTestCase()
    {
        QVERIFY(m_german.load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"),
                              QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
        QCoreApplication::installTranslator(&m_german);
    }

    // One German sentence: never Qt's text, which repeats its own clause and
    // ends in the TLS library's English and code.
    void tlsFailuresInOneGermanSentence_data()
    {
        QTest::addColumn<int>("misfit");
        QTest::addColumn<QString>("reason");
        QTest::newRow("plain HTTP") << int(LocalHttpPeer::Misfit::plainHttp)
                                    << QStringLiteral("Der Server antwortet nicht über TLS");
        QTest::newRow("hang-up")
            << int(LocalHttpPeer::Misfit::hangUp)
            << QStringLiteral("Der Server hat die Verbindung beim Aufbau der Verschlüsselung getrennt");
        QTest::newRow("untrusted certificate")
            << int(LocalHttpPeer::Misfit::none) << QSslError(QSslError::SelfSignedCertificate).errorString();
    }
    void tlsFailuresInOneGermanSentence()
    {
        QFETCH(int, misfit);
        QFETCH(QString, reason);
        LocalHttpPeer peer(LocalHttpPeer::Options{.misfit = LocalHttpPeer::Misfit(misfit)});
        peer.serve("/house", 200, "{}");
        FeedNetwork network;
        QString message;
        try {
            TestSupport::wait(network.get(peer.url(QStringLiteral("/house"))));
        } catch (const NetworkError& error) {
            message = error.message();
        }
        QCOMPARE(message,
                 QStringLiteral("Eine sichere Verbindung zum Server konnte nicht hergestellt werden: ") +
                     reason + QLatin1Char('.'));
    }

    void requestsToAHostNotFoundAllEndWithIt()
    {
        // The start-up's feeds: several requests at once to one host. Qt now
        // and then left one of them waiting for the whole time-out.
        const QList<QUrl> feeds{QUrl("https://energie.invalid/fronius.json"),
                                QUrl("https://energie.invalid/aps_data.json"),
                                QUrl("https://energie.invalid/tesla/tesla_charger.json"),
                                QUrl("https://energie.invalid/tesla/tesla_charger_history.json")};
        for (int round = 0; round < 40; ++round) {
            FeedNetwork network;
            network.setTimeout(15s);
            QCOMPARE(outcomes(network, feeds), QStringList(feeds.size(), "Der Server wurde nicht gefunden."));
        }
    }

    void aHostNotFoundLeavesOtherHostsAlone()
    {
        LocalHttpPeer peer;
        peer.serve("/slow.json", 200, "{}", 300);
        FeedNetwork network;
        network.setSslConfiguration(peer.clientConfiguration());
        network.setTimeout(15s);
        QCOMPARE(
            outcomes(network, {peer.url("/slow.json"), QUrl("https://energie.invalid/a.json"),
                               QUrl("https://energie.invalid/b.json")}),
            QStringList({"200", "Der Server wurde nicht gefunden.", "Der Server wurde nicht gefunden."}));
    }
};

ENLUMO_TEST(FeedNetworkTest)
#include "tst_FeedNetwork.moc"
