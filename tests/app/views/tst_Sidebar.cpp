/*
 * Drives the Sidebar through its own calls and through simulated clicks and keys, then reads the
 * result from its tree "navigationList", whose top-level items are groups and whose children are
 * pages. Collapsed groups are checked a second time in the settings, where they are one string of
 * titles joined by "|". Because init() gives each test a fresh home, a group closed in one test is
 * open again in the next. Where a test needs the window's part, it connects pageChosen back to
 * setPage. Tests that use row positions show the sidebar first, since positions need a finished
 * layout.
 */
#include "SidebarRows.h"
#include "app/Navigation.h"
#include "app/views/Sidebar.h"
#include "platform/Settings.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// Without Qt::MatchRecursive only top-level items are searched, so a page is never returned. An
// unknown title gives null, and the callers use the result at once, so they must pass a title that
// exists.
QTreeWidgetItem* groupItem(Sidebar& sidebar, const QString& title)
{
    auto* list = sidebar.findChild<QTreeWidget*>(QStringLiteral("navigationList"));
    const auto found = list->findItems(title, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.first();
}

// The visible page titles per visible group, as the user sees them.
QMap<QString, QStringList> shown(Sidebar& sidebar)
{
    // The map sorts by group title, so comparisons ignore the order of the groups but not the
    // order of the pages within one.
    QMap<QString, QStringList> result;
    auto* list = sidebar.findChild<QTreeWidget*>(QStringLiteral("navigationList"));
    for (int g = 0; g < list->topLevelItemCount(); ++g) {
        QTreeWidgetItem* group = list->topLevelItem(g);
        if (group->isHidden())
            continue;
        QStringList pages;
        for (int p = 0; p < group->childCount(); ++p) {
            // isHidden() is the item's own flag and does not depend on its parent being open, so
            // the pages of a collapsed group count as shown.
            if (!group->child(p)->isHidden())
                pages << group->child(p)->text(0);
        }
        result.insert(group->text(0), pages);
    }
    return result;
}

// Reads the setting rather than the sidebar, so a test sees what a later start would find. A
// missing entry gives an empty string.
QString stored()
{
    return Settings::open()->value(Navigation::collapsedGroupsKey).toString();
}

} // namespace

class SidebarTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { TestSupport::useFreshHome(); }

    void containmentIgnoresCaseAndDiacritics_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("found");
        // Letters are compared without their marks: "Zähler" is found by "zahler".
        QTest::newRow("umlaut without dots") << "Zähler & Kosten"
                                             << "zahler" << true;
        QTest::newRow("capitals") << "Überblick"
                                  << "ÜBER" << true;
        // The search text has to be folded as well as the title. If only the title became
        // "gerate", a search for "geräte" would find nothing.
        QTest::newRow("accent in the search") << "Geräte verwalten"
                                              << "gerÄte" << true;
        QTest::newRow("not contained") << "Matter"
                                       << "tapo" << false;
    }
    void containmentIgnoresCaseAndDiacritics()
    {
        QFETCH(QString, text);
        QFETCH(QString, search);
        QFETCH(bool, found);
        QCOMPARE(Navigation::contains(text, search), found);
    }

    void searchShowsMatchingGroupsAndPages()
    {
        Sidebar sidebar;
        // With no search all six groups show; the same number has to come back once the search is
        // cleared.
        QCOMPARE(shown(sidebar).size(), 6);
        sidebar.setSearch(QStringLiteral("zahler"));
        QMap<QString, QStringList> expected;
        // The group's title matches, so all five of its pages show.
        expected.insert(QStringLiteral("Zähler & Kosten"),
                        {QStringLiteral("Zählerstände"), QStringLiteral("Ablesezeiträume"),
                         QStringLiteral("Tarife & Zahlungen"), QStringLiteral("Hausbilanz & Kosten"),
                         QStringLiteral("PV-Wirtschaftlichkeit")});
        // This group's own title does not match, so only its page containing "Zähler" remains.
        expected.insert(QStringLiteral("Planung"), {QStringLiteral("Erzeugung & Zählerszenarien")});
        QCOMPARE(shown(sidebar), expected);
        // The sidebar is never shown in this test, so isVisible() would be false for every child.
        // isHidden() tells what the sidebar itself has set.
        QVERIFY(sidebar.findChild<QLabel*>(QStringLiteral("noMatch"))->isHidden());
        QVERIFY(!sidebar.findChild<QToolButton*>(QStringLiteral("clearSearch"))->isHidden());

        // No group or page title contains this word, so the list empties and the label for no
        // match takes its place.
        sidebar.setSearch(QStringLiteral("Kernfusion"));
        QVERIFY(shown(sidebar).isEmpty());
        QVERIFY(!sidebar.findChild<QLabel*>(QStringLiteral("noMatch"))->isHidden());

        // The button has to empty the search text itself, not just bring the rows back.
        QTest::mouseClick(sidebar.findChild<QToolButton*>(QStringLiteral("clearSearch")), Qt::LeftButton);
        QCOMPARE(sidebar.search(), QString());
        QCOMPARE(shown(sidebar).size(), 6);
        QVERIFY(sidebar.findChild<QLabel*>(QStringLiteral("noMatch"))->isHidden());
    }

    void collapsedGroupsAreStoredSortedAndSurviveARestart()
    {
        {
            // The inner block destroys the first sidebar before the second is built, so the second
            // can only learn the closed groups from the settings.
            Sidebar sidebar;
            sidebar.setExpanded(QStringLiteral("Planung"), false);
            sidebar.setExpanded(QStringLiteral("Auswertungen"), false);
            // "Planung" was closed first but is stored second: the titles are sorted, not kept in
            // the order of closing.
            QCOMPARE(stored(), QStringLiteral("Auswertungen|Planung"));
            QVERIFY(!groupItem(sidebar, QStringLiteral("Planung"))->isExpanded());
        }
        Sidebar restarted;
        QVERIFY(!groupItem(restarted, QStringLiteral("Planung"))->isExpanded());
        QVERIFY(!groupItem(restarted, QStringLiteral("Auswertungen"))->isExpanded());
        // A group the setting does not name starts open.
        QVERIFY(groupItem(restarted, QStringLiteral("Im Blick"))->isExpanded());
    }

    void openingAndClosingRewriteTheStoredSet()
    {
        // Written before the sidebar is built, because the constructor takes the state from here.
        // The titles are deliberately unsorted, so reading must not depend on their order.
        Settings::open()->setValue(Navigation::collapsedGroupsKey, QStringLiteral("Planung|Im Blick"));
        Sidebar sidebar;
        QVERIFY(!sidebar.isExpanded(QStringLiteral("Planung")));
        QVERIFY(!sidebar.isExpanded(QStringLiteral("Im Blick")));
        // A click on the group's row opens it.
        auto* list = sidebar.findChild<QTreeWidget*>(QStringLiteral("navigationList"));
        QTreeWidgetItem* planning = groupItem(sidebar, QStringLiteral("Planung"));
        sidebar.resize(260, 900);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        // visualItemRect() gives viewport coordinates, so the click goes to the viewport and not
        // to the list around it.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(planning).center());
        // Opening removes just this title: "Planung|Im Blick" becomes "Im Blick".
        QCOMPARE(stored(), QStringLiteral("Im Blick"));
        QVERIFY(planning->isExpanded());
        sidebar.setExpanded(QStringLiteral("Zähler & Kosten"), false);
        QCOMPARE(stored(), QStringLiteral("Im Blick|Zähler & Kosten"));
    }

    void searchOpensEveryGroupWithoutForgettingTheStoredState()
    {
        Settings::open()->setValue(Navigation::collapsedGroupsKey, QStringLiteral("Planung"));
        Sidebar sidebar;
        // The letter occurs in "Auswertungen" and in a page below "Planung", so both groups stay
        // in the list during the search.
        sidebar.setSearch(QStringLiteral("e"));
        QVERIFY(groupItem(sidebar, QStringLiteral("Planung"))->isExpanded());
        // Closing a group during the search is stored, while the group stays open.
        sidebar.setExpanded(QStringLiteral("Auswertungen"), false);
        QCOMPARE(stored(), QStringLiteral("Auswertungen|Planung"));
        QVERIFY(groupItem(sidebar, QStringLiteral("Auswertungen"))->isExpanded());

        // Ending the search applies the stored set again: "Planung" from before it, and
        // "Auswertungen", which was closed while it ran.
        sidebar.setSearch(QString());
        QVERIFY(!groupItem(sidebar, QStringLiteral("Planung"))->isExpanded());
        QVERIFY(!groupItem(sidebar, QStringLiteral("Auswertungen"))->isExpanded());
        QVERIFY(groupItem(sidebar, QStringLiteral("Im Blick"))->isExpanded());
    }

    void choosingARowAnnouncesItsPage()
    {
        Sidebar sidebar;
        QList<Page> chosen;
        connect(&sidebar, &Sidebar::pageChosen, this, [&](Page page) { chosen << page; });
        auto* list = sidebar.findChild<QTreeWidget*>(QStringLiteral("navigationList"));
        // Pages are children, so the recursive flag is needed to find one. first() requires a
        // match.
        QTreeWidgetItem* row =
            list->findItems(QStringLiteral("Datenquellen"), Qt::MatchExactly | Qt::MatchRecursive).first();
        // Changing the current item is enough to announce the page, without a click, and it does
        // so exactly once.
        list->setCurrentItem(row);
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.first(), Page(Page::sources));
        // Selecting by hand (the window restoring a page) announces nothing.
        sidebar.setPage(Page::meter);
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(list->currentItem()->text(0), QStringLiteral("Zählerstände"));
    }

    // A click on any row, one half cut off at the bottom of the list
    // included, chooses its page, and that row is the one highlighted while
    // the window shows the page (which marks it in the list in turn).
    void aClickedRowStaysTheHighlightedOne()
    {
        Sidebar sidebar;
        // Plays the window's part: the chosen page comes straight back as the page to mark.
        connect(&sidebar, &Sidebar::pageChosen, &sidebar, [&sidebar](Page page) { sidebar.setPage(page); });
        sidebar.resize(235, 520);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        auto* list = sidebar.findChild<QTreeWidget*>(QStringLiteral("navigationList"));
        // A precondition of the test: unless the rows overflow the 520 pixel height, none of them
        // can be cut off at the bottom.
        QVERIFY(list->verticalScrollBar()->maximum() > 0);
        QStringList wrong;
        for (Page page : Page::allCases()) {
            QTreeWidgetItem* row = sidebarRow(list, page);
            // The arguments are evaluated before the click is sent, so the row is already in its
            // place when the mouse event arrives.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, placeHalfCut(list, row));
            const QList<QTreeWidgetItem*> marked = list->selectedItems();
            // Page, selection and current item are separate states and can drift apart, so all
            // three must name the clicked row. Mismatches are collected, so one run reports every
            // wrong row.
            if (sidebar.page() != page || marked != QList<QTreeWidgetItem*>{row} ||
                list->currentItem() != row)
                wrong << QStringLiteral("%1: chosen %2, highlighted %3")
                             .arg(page.rawValue(),
                                  sidebar.page() ? sidebar.page()->rawValue() : QStringLiteral("none"),
                                  marked.isEmpty() ? QStringLiteral("nothing") : marked.first()->text(0));
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
    }

    // A page chosen before the window shows is scrolled to once the list has
    // its height: the first page leaves the list at its top, its group's
    // title in view; one at the bottom comes into view whole.
    void aPageChosenBeforeTheShowIsInViewAfterIt_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("atTop");
        QTest::newRow("first page") << "Mein Dashboard" << true;
        QTest::newRow("last page") << "Systemdiagnose" << false;
    }
    void aPageChosenBeforeTheShowIsInViewAfterIt()
    {
        QFETCH(QString, page);
        QFETCH(bool, atTop);
        Sidebar sidebar;
        // Set before the size and the show, when the list does not have its final height yet. A
        // scroll position worked out now would not fit later.
        sidebar.setPage(Navigation::restoredPage(page));
        sidebar.resize(235, 520);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        auto* list = sidebar.findChild<QTreeWidget*>(QStringLiteral("navigationList"));
        QVERIFY(list->verticalScrollBar()->maximum() > 0);
        QTreeWidgetItem* row = list->currentItem();
        QCOMPARE(row->text(0), page);
        // The whole row must lie inside the viewport; a row cut at the edge fails.
        QVERIFY(list->viewport()->rect().contains(list->visualItemRect(row)));
        // A visible first row is not enough, because the group's title sits above it and could be
        // scrolled out. Only position 0 shows both.
        if (atTop)
            QCOMPARE(list->verticalScrollBar()->value(), 0);
    }

    // The keys move over a group's title on their way to the next group's
    // pages; the page shown stays highlighted meanwhile.
    void theKeysOnAGroupTitleKeepThePageHighlighted()
    {
        Sidebar sidebar;
        connect(&sidebar, &Sidebar::pageChosen, &sidebar, [&sidebar](Page page) { sidebar.setPage(page); });
        sidebar.setPage(Navigation::restoredPage(QStringLiteral("Verbrauchshinweise")));
        sidebar.resize(235, 520);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        auto* list = sidebar.findChild<QTreeWidget*>(QStringLiteral("navigationList"));
        list->setFocus();
        // "Verbrauchshinweise" is the last page of its group, so one step down lands on the next
        // group's title.
        QTest::keyClick(list, Qt::Key_Down);
        // Here the current item and the selection differ on purpose: the keys stand on the title,
        // while the page shown keeps the highlight.
        QCOMPARE(list->currentItem(), groupItem(sidebar, QStringLiteral("Zähler & Kosten")));
        QCOMPARE(sidebar.page()->rawValue(), QStringLiteral("Verbrauchshinweise"));
        QCOMPARE(list->selectedItems().size(), 1);
        QCOMPARE(list->selectedItems().first()->text(0), QStringLiteral("Verbrauchshinweise"));
        // The second step reaches the group's first page, which is chosen like a clicked one, and
        // the highlight follows.
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(sidebar.page()->rawValue(), QStringLiteral("Zählerstände"));
        QCOMPARE(list->selectedItems().size(), 1);
        QCOMPARE(list->selectedItems().first()->text(0), QStringLiteral("Zählerstände"));
    }

    // At the width the window gives the sidebar at first every page title
    // shows whole beside its symbol, with the list's scroll bar showing.
    void everyTitleFitsAtTheFirstWidth()
    {
        Sidebar sidebar;
        sidebar.resize(sidebar.idealWidth(), 520);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        auto* list = sidebar.findChild<QTreeWidget*>(QStringLiteral("navigationList"));
        // The low height forces the scroll bar, which takes width from the rows. Without it the
        // titles would be measured with more room than they have in use.
        QVERIFY(list->verticalScrollBar()->isVisible());
        const QStringList elided = elidedRows(list);
        QVERIFY2(elided.isEmpty(), qPrintable(elided.join(QStringLiteral("; "))));
        // The width depends on the titles, so only a range is fixed: at least 235 and at most 300
        // pixels.
        QVERIFY(sidebar.idealWidth() >= 235);
        QVERIFY(sidebar.idealWidth() <= 300);
    }

    void restoredPage_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("opened");
        // A page stored under a title it no longer has still opens, under its present title.
        QTest::newRow("former title") << "Jahresprognose"
                                      << "Erzeugung & Zählerszenarien";
        QTest::newRow("a page") << "Überblick"
                                << "Überblick";
        // Unlike the search, this lookup is exact: "überblick" is not "Überblick" and falls back
        // to the dashboard, as an unknown title does.
        QTest::newRow("other letter case") << "überblick"
                                           << "Mein Dashboard";
        QTest::newRow("no page") << "Irgendwas"
                                 << "Mein Dashboard";
    }
    void restoredPage()
    {
        QFETCH(QString, stored);
        QFETCH(QString, opened);
        QCOMPARE(Navigation::restoredPage(stored).rawValue(), opened);
    }
};

ENLUMO_TEST(SidebarTest)
#include "tst_Sidebar.moc"
