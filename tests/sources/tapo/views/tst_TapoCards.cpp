/*
 * Checks which lines a Tapo card shows, when a reading counts as outdated and how the cards spread
 * over the width. The meters reach the cards through a store, and the time comes from a function
 * given to the widget, so a test can move the clock without waiting. The helpers read the finished
 * labels back from the widget tree, and the tests compare them by position.
 */
#include "TapoViewFixture.h"
#include "core/Dates.h"
#include "sources/tapo/views/TapoCards.h"
#include "support/TestRegistry.h"
#include "ui/EnergyPalette.h"
#include "ui/views/CardGrid.h"

#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <QTest>

namespace {

using namespace TapoViewFixture;
using TestSupport::wait;
namespace Netns = TestSupport::Netns;

// Collects the text of the labels that have an object name; unnamed ones are left out. A line that
// a card omits moves the later ones up, so an index has a fixed meaning only as long as the lines
// before it are present.
QStringList texts(const QFrame* card)
{
    QStringList result;
    for (const QLabel* label : card->findChildren<QLabel*>()) {
        if (!label->objectName().isEmpty())
            result.append(label->text());
    }
    return result;
}

// Callers fetch the list anew after a redraw or a resize instead of holding on to card pointers.
QList<QFrame*> cards(const TapoCards& widget)
{
    return widget.findChildren<QFrame*>(QStringLiteral("tapoCard"));
}

QColor colour(const QFrame* card, const char* name)
{
    return card->findChild<QLabel*>(QLatin1String(name))->palette().color(QPalette::WindowText);
}

} // namespace

// The cards over a store whose meters come from its devices file or from a
// real read of a fake plug in the test's network namespace.
class TapoCardsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!Netns::active())
            QFAIL("runs only through tests/support/in-netns");
        // The cards speak German whatever the machine says.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // Takes a real reading and then moves only the clock: 10 s after receipt the card says
    // AKTUELL, after 181 s it is outdated. The store's own status is still "Aktuell" at that
    // point, so the card judges the age by itself and shows both.
    void aFreshMeterAgesPastThreeMinutes()
    {
        FakeTapo fake(Netns::device);
        Fixture f({meter(QString::fromLatin1(FakeTapo::deviceID), fake.host(), QStringLiteral("Alt"))});
        f.typeAccount();
        wait(f.store->refresh());
        const QDateTime received = f.store->devices()[0].received;
        QDateTime now = received.addSecs(10);
        // The clock captures now by reference, so assigning to now later changes the time the
        // widget sees.
        TapoCards widget(*f.store, nullptr, [&now] { return now; });
        QCOMPARE(cards(widget).size(), 1);
        const QStringList fresh = texts(cards(widget)[0]);
        QCOMPARE(fresh.size(), 8);
        QCOMPARE(fresh[0], QStringLiteral("Waschmaschine"));
        QCOMPARE(fresh[1], QStringLiteral("P110 · 10.77.0.3"));
        QCOMPARE(fresh[2], QStringLiteral("12,3 W"));
        QCOMPARE(fresh[3], QStringLiteral("Heute: 1,500 kWh · Monat: 42,000 kWh"));
        QCOMPARE(fresh[4], QStringLiteral("Empfangen: ") + Dates::dateTimeText(received));
        QCOMPARE(fresh[5], QStringLiteral("Gerätezeit: 2026-03-01 10:05:00"));
        QCOMPARE(fresh[6], QStringLiteral("AKTUELL"));
        QCOMPARE(fresh[7], QStringLiteral("Steckdose eingeschaltet"));
        QCOMPARE(colour(cards(widget)[0], "tapoPower"), EnergyPalette::consumption());

        // 180 s pass between two redraws: no change of the store needed.
        now = received.addSecs(181);
        widget.redraw();
        QCOMPARE(texts(cards(widget)[0])[6], QStringLiteral("VERALTET / OFFLINE · Aktuell"));
        QVERIFY(colour(cards(widget)[0], "tapoPower") != EnergyPalette::consumption());
        QCOMPARE(TapoCards::redrawInterval, std::chrono::seconds(15));
    }

    // A missing number leaves its line in place with a dash, but a missing device time or switch
    // state removes the line. From the full 8 lines, the first card therefore keeps 6 and the
    // second, which still has a switch state, keeps 7.
    void absentValuesAndOptionalLines()
    {
        TapoMeter bare = meter("a", "192.168.1.20", "Keller");
        bare.watts.reset();
        bare.todayKWh.reset();
        bare.monthKWh.reset();
        bare.deviceTime.reset();
        bare.isOn.reset();
        TapoMeter off = meter("b", "192.168.1.21", "Trockner");
        off.isOn = false;
        off.deviceTime.reset();
        Fixture f({bare, off});
        // The clock equals the time of receipt, so the age is zero. The cards are marked as
        // outdated all the same, because meters that were only loaded from the file have the
        // status "Lokaler Datenstand".
        TapoCards widget(*f.store, nullptr,
                         [] { return QDateTime(QDate(2026, 3, 1), QTime(9, 5), Qt::UTC); });
        const QStringList first = texts(cards(widget)[0]);
        QCOMPARE(first, (QStringList{"Keller", "P110 · 192.168.1.20", "— W", "Heute: — · Monat: —",
                                     "Empfangen: 1. März 2026, 10:05:00",
                                     "VERALTET / OFFLINE · Lokaler Datenstand"}));
        const QStringList second = texts(cards(widget)[1]);
        QCOMPARE(second.size(), 7);
        QCOMPARE(second[2], QStringLiteral("1.234,5 W"));
        QCOMPARE(second.last(), QStringLiteral("Steckdose ausgeschaltet"));
    }

    void gridFollowsTheWidth()
    {
        Fixture f({meter("a", "192.168.1.20", "A"), meter("b", "192.168.1.21", "B"),
                   meter("c", "192.168.1.22", "C")});
        TapoCards widget(*f.store);
        // 300 is less than the minimum card width of 330. The grid still has to show one column,
        // with cards as narrow as the widget.
        widget.resize(300, 800);
        widget.show();
        QTest::qWait(20);
        QList<QFrame*> shown = cards(widget);
        QCOMPARE(shown.size(), 3);
        for (QFrame* card : shown) {
            QCOMPARE(card->x(), 0);
            QCOMPARE(card->width(), 300);
        }
        QVERIFY(shown[1]->y() >= shown[0]->y() + shown[0]->height() + 16);

        widget.resize(1100, 800);
        QTest::qWait(20);
        shown = cards(widget);
        // Three columns need 3 * 330 + 2 * 16 = 1022 and fit into 1100, so the first and the third
        // card share a row.
        QCOMPARE(shown[0]->y(), shown[2]->y());
        QCOMPARE(shown[1]->x(), shown[0]->width() + 16);
        QVERIFY(shown[0]->width() >= 330);
        QCOMPARE(CardGrid::columns(100, 330, 16), 1);
        QCOMPARE(CardGrid::columns(675, 330, 16), 1);
        // Two columns need 330 + 16 + 330 = 676, so this is the exact limit and 675 still gives
        // one. A width of 100, too small for any column, gives one as well.
        QCOMPARE(CardGrid::columns(676, 330, 16), 2);

        // The cards follow the store's list.
        Fixture none;
        TapoCards empty(*none.store);
        QVERIFY(cards(empty).isEmpty());
    }
};

ENLUMO_TEST(TapoCardsTest)
#include "tst_TapoCards.moc"
