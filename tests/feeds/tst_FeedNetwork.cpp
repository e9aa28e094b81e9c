#include "feeds/FeedNetwork.h"
#include "support/Await.h"
#include "support/LocalHttpPeer.h"
#include "support/TestRegistry.h"

#include <QStringList>
#include <QTest>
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
class FeedNetworkTest : public QObject
{
    Q_OBJECT

private slots:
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
