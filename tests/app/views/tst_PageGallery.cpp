#include "SidebarRows.h"
#include "WindowFixture.h"
#include "app/Page.h"
#include "app/SupplyLegacy.h"
#include "app/views/ContentView.h"
#include "app/views/MainWindow.h"
#include "app/views/Sidebar.h"
#include "core/Dates.h"
#include "dashboard/views/DashboardFittedLabel.h"
#include "economics/PVInvestmentStore.h"
#include "forecast/PVMonitorStore.h"
#include "insights/InsightsStore.h"
#include "meter/BillingStore.h"
#include "meter/MeterRepository.h"
#include "meter/MeterStore.h"
#include "planning/PlanningStore.h"
#include "platform/Paths.h"
#include "supply/SupplyStore.h"
#include "support/ChartTexts.h"
#include "support/PageChecks.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "support/WidgetTexts.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QTest>
#include <QTreeWidget>
#include <functional>

namespace {

const QString longMessage = QStringLiteral(
    " Verbindungsangaben konnten nicht geladen werden: Die Datei „connections.json“ enthält eine Adresse, "
    "die weder mit https:// beginnt noch einen gültigen Rechnernamen nennt, und wurde deshalb nicht "
    "übernommen; es gelten weiter die eingebauten Adressen aller Datenquellen.");

// Why a shown label does not show all of its text, or nothing.
QString cutOff(const QLabel* label)
{
    if (label->text().isEmpty() || !label->pixmap().isNull())
        return QString();
    // A fitted label shrinks its font before it cuts the text.
    if (const auto* fitted = dynamic_cast<const DashboardFittedLabel*>(label)) {
        if (fitted->shownText() != fitted->text())
            return QStringLiteral("cut to „%1“ at %2 px wide").arg(fitted->shownText()).arg(label->width());
        return QString();
    }
    if (label->wordWrap()) {
        const int needed = label->heightForWidth(label->width());
        if (label->height() + 1 < needed)
            return QStringLiteral("%1 px high, needs %2 at %3 px wide")
                .arg(label->height())
                .arg(needed)
                .arg(label->width());
        return QString();
    }
    const int needed = label->sizeHint().width();
    if (label->width() + 1 < needed)
        return QStringLiteral("%1 px wide, needs %2 on one line").arg(label->width()).arg(needed);
    return QString();
}

QStringList cutLabels(const QWidget* window)
{
    QStringList found;
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(window))
            continue;
        const QString why = cutOff(label);
        if (!why.isEmpty())
            found << QStringLiteral("„%1“ (%2): %3").arg(label->text().left(60), label->objectName(), why);
    }
    return found;
}

// Labels whose name assistive technology reads differs from their text, and
// fields it reads without any name. A combo box is left out: on this desktop
// it is read by its current choice.
QStringList misread(const QWidget* window)
{
    QStringList found;
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(window) || label->text().isEmpty())
            continue;
        const QString shown = displayedText(label);
        const QString read = spokenName(label);
        if (read != shown)
            found << QStringLiteral("„%1“ (%2) is read as „%3“")
                         .arg(shown.left(60), label->objectName(), read.left(60));
    }
    for (QWidget* field : window->findChildren<QWidget*>()) {
        const bool editable = qobject_cast<QLineEdit*>(field) || qobject_cast<QAbstractSpinBox*>(field) ||
                              qobject_cast<QAbstractSlider*>(field);
        // The line edit inside a spin box or combo box is read through its owner.
        const QWidget* owner = field->parentWidget();
        if (!editable || !field->isVisibleTo(window) || qobject_cast<const QAbstractSpinBox*>(owner) ||
            qobject_cast<const QComboBox*>(owner) || field->inherits("QScrollBar"))
            continue;
        if (spokenName(field).isEmpty())
            found << QStringLiteral("field %1 (%2) is read without a name")
                         .arg(QString::fromLatin1(field->metaObject()->className()), field->objectName());
    }
    return found;
}

// Adds faults to those found and tells them at once: a tree with many
// faults may be stopped by its time limit before the end.
void tell(QStringList& found, const QStringList& faults)
{
    for (const QString& fault : faults)
        qWarning("%s", qPrintable(fault));
    found << faults;
}

// What `problems` still finds on the window after waiting up to `settle` ms,
// each led by `where`. A page's stores may finish loading after it shows, and
// a block rebuilt then needs a few turns of layout requests before the scroll
// area gives it its height: what counts is the settled page.
QStringList remaining(const QWidget* window, const std::function<QStringList(const QWidget*)>& problems,
                      int settle, const QString& where)
{
    QStringList onPage;
    // Not an error by itself: a page still wrong after the wait is listed.
    (void)QTest::qWaitFor(
        [&] {
            onPage = problems(window);
            return onPage.isEmpty();
        },
        settle);
    for (QString& problem : onPage)
        problem.prepend(where + QStringLiteral(": "));
    return onPage;
}

// Shows each page of the sidebar in turn and lists what `problems` still finds
// on it after waiting up to `settle` ms; `shown` then sees the page.
QStringList onEveryPage(MainWindow& window, const std::function<QStringList(const QWidget*)>& problems,
                        int settle, const std::function<void(Page)>& shown = {})
{
    QStringList found;
    const auto report = [&found](const QStringList& faults) { tell(found, faults); };
    for (Page page : Page::allCases()) {
        window.content()->setPage(page);
        // A new page shows on the next turn of the event loop: checked before
        // that, only the page before it would be looked at.
        if (!QTest::qWaitFor([&] { return window.content()->currentPage()->isVisible(); }, 30000)) {
            report({page.rawValue() + QStringLiteral(": not shown")});
            continue;
        }
        report(remaining(&window, problems, settle, page.rawValue()));
        if (shown)
            shown(page);
    }
    return found;
}

// The stores a launch loads before the user opens a page, as far as they
// read only the data folder.
void loadAsAtLaunch(StoreFixture& f)
{
    EnergyStore& store = f.store;
    TestSupport::wait(store.planning().load());
    TestSupport::wait(store.insights().load());
    TestSupport::wait(store.investments().load());
    TestSupport::wait(store.supply().load(SupplyLegacy::tariffs(store.planning().config().tariffs),
                                          SupplyLegacy::plans(store.insights().config().plans)));
    TestSupport::wait(store.pvMonitor().evaluate(false));
}

// Twelve years of weekly meter readings with an official start every July:
// the long tables (readings, billing periods, scenarios) full.
void writeLongHistory()
{
    const QDate today = Dates::day(QDateTime::currentDateTimeUtc());
    QList<MeterReading> readings;
    QList<MeterReading> starts;
    double counter = 30000;
    for (QDate day = today.addYears(-12).addDays(-1); day < today; day = day.addDays(7)) {
        readings.append({Dates::key(day), counter, QString(), false});
        if (starts.isEmpty() || QDate::fromString(starts.constLast().day, Qt::ISODate).addYears(1) <= day)
            starts.append(readings.constLast());
        counter += day.month() <= 3 || day.month() >= 10 ? 45 : -30;
    }
    QDir().mkpath(Paths::dataDirectory());
    MeterRepository(MeterStore::defaultFilePath()).save(readings);
    MeterRepository(BillingStore::defaultFilePath()).save(starts);
}

// Where the widgets of a window stand, to see when a page stops changing.
QByteArray layoutPrint(const QWidget* window)
{
    QByteArray print;
    for (const QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window))
            continue;
        const QRect place = widget->geometry();
        for (int value : {place.x(), place.y(), place.width(), place.height()})
            print.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    return print;
}

// A page builds its parts over several turns of the event loop and its
// stores answer after it shows: it is looked at once nothing has moved for
// a few turns in a row.
bool settles(const QWidget* window)
{
    QByteArray last;
    int unchanged = 0;
    return QTest::qWaitFor(
        [&] {
            QCoreApplication::sendPostedEvents();
            const QByteArray now = layoutPrint(window);
            unchanged = now == last ? unchanged + 1 : 0;
            last = now;
            return unchanged >= 3;
        },
        30000);
}

// Opens every page with a click on its sidebar row, the row placed half cut
// off at the bottom of the list where the list scrolls that far, and lists
// what is wrong: a highlighted row other than the page shown, a sidebar that
// changes its width, and what `problems` still finds on the settled page
// after waiting up to `settle` ms; where `narrowed` is given, also once the
// window has been narrowed to it with the page open.
QStringList clickThroughEveryPage(MainWindow& window,
                                  const std::function<QStringList(const QWidget*)>& problems, int settle,
                                  const QSize& narrowed = {})
{
    Sidebar* sidebar = window.content()->sidebar();
    auto* list = sidebar->findChild<QTreeWidget*>(QStringLiteral("navigationList"));
    QStringList found;
    const auto report = [&found](const QStringList& faults) { tell(found, faults); };
    if (!settles(&window))
        report({QStringLiteral("the first page never settles")});
    const int width = sidebar->width();
    report(elidedRows(list));
    for (Page page : Page::allCases()) {
        const QString title = page.rawValue();
        QTreeWidgetItem* row = sidebarRow(list, page);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, placeHalfCut(list, row));
        if (!QTest::qWaitFor(
                [&] {
                    return window.content()->page() == page && window.content()->currentPage()->isVisible();
                },
                30000)) {
            report({title + QStringLiteral(": not shown after a click on its row")});
            continue;
        }
        if (!settles(&window))
            report({title + QStringLiteral(": never settles")});
        const QList<QTreeWidgetItem*> marked = list->selectedItems();
        if (marked != QList<QTreeWidgetItem*>{row} || list->currentItem() != row)
            report(
                {title + QStringLiteral(": shown, but the sidebar highlights „%1“")
                             .arg(marked.isEmpty() ? QStringLiteral("nothing") : marked.first()->text(0))});
        if (sidebar->width() != width)
            report(
                {title +
                 QStringLiteral(": the sidebar is %1 px wide, %2 before").arg(sidebar->width()).arg(width)});
        report(remaining(&window, problems, settle, title));
        if (!narrowed.isValid())
            continue;
        const QSize first = window.size();
        window.resize(narrowed);
        const QString where =
            title + QStringLiteral(" at %1x%2").arg(narrowed.width()).arg(narrowed.height());
        if (!settles(&window))
            report({where + QStringLiteral(": never settles")});
        report(remaining(&window, problems, settle, where));
        window.resize(first);
    }
    return found;
}

// Texts a shown chart draws cut short.
QStringList cutChartTexts(const QWidget* window)
{
    QStringList found;
    for (const QChartView* view : window->findChildren<QChartView*>()) {
        if (!view->isVisibleTo(window))
            continue;
        for (const QString& text : cutTexts(view)) {
            found << QStringLiteral("„%1“ in the chart %2 (%3 px wide)")
                         .arg(text, view->accessibleName())
                         .arg(view->width());
        }
    }
    return found;
}

// What `find` finds in each shown chart (labels drawn past its edge, date
// marks off the day they name), each fault naming its chart.
QStringList inShownCharts(const QWidget* window, QStringList (*find)(const QChartView*))
{
    QStringList found;
    for (const QChartView* view : window->findChildren<QChartView*>()) {
        if (!view->isVisibleTo(window))
            continue;
        for (const QString& fault : find(view))
            found << QStringLiteral("%1 in the chart %2 (%3 px wide)")
                         .arg(fault, view->accessibleName())
                         .arg(view->width());
    }
    return found;
}

QStringList layoutFaults(const QWidget* window)
{
    QStringList found;
    for (const QString& fault : cutChartTexts(window))
        found << QStringLiteral("cut chart text: ") + fault;
    for (const QString& fault : inShownCharts(window, textsOutside))
        found << QStringLiteral("chart text outside: ") + fault;
    for (const QString& fault : inShownCharts(window, misplacedDateMarks))
        found << QStringLiteral("date mark off its day: ") + fault;
    for (const QString& fault : PageChecks::outOfReach(window))
        found << QStringLiteral("out of reach: ") + fault;
    for (const QString& fault : PageChecks::nestedScrolling(window))
        found << QStringLiteral("nested scrolling: ") + fault;
    for (const QString& fault : PageChecks::strayMarkers(window))
        found << QStringLiteral("stray marker: ") + fault;
    for (const QString& fault : PageChecks::readingOrder(window))
        found << QStringLiteral("reading order: ") + fault;
    return found;
}

// The widths the pages' own rules give: the most a form or control of the
// main window may be wide, by object name...
const QHash<QString, int> maximumWidths{
    {QStringLiteral("sidebar"), 300},
    {QStringLiteral("quickHelpBody"), 900},
    {QStringLiteral("meterReadingEditor"), 640},
    {QStringLiteral("officialReadingSheet"), 700},
    {QStringLiteral("reportSaved"), 400},
    {QStringLiteral("summaryDayPicker"), 300},
    {QStringLiteral("shiftedKWh"), 320},
    {QStringLiteral("runHours"), 360},
    {QStringLiteral("dashboardBarWidthSlider"), 220},
    {QStringLiteral("dashboardLineWidthSlider"), 220},
};

// ...and the rows of figures whose every tile stretches to the width there is.
const QStringList stretchedRows{
    QStringLiteral("balanceTiles"),        QStringLiteral("overviewTiles"), QStringLiteral("teslaMetrics"),
    QStringLiteral("dashboardPowerNodes"), QStringLiteral("liveTotals"),
};

// Those of them that the start data with a long history always shows, opened
// forms included: a check of a widget never shown would hold by itself.
const QStringList alwaysShown{
    QStringLiteral("sidebar"),
    QStringLiteral("quickHelpBody"),
    QStringLiteral("meterReadingEditor"),
    QStringLiteral("officialReadingSheet"),
    QStringLiteral("balanceTiles"),
    QStringLiteral("overviewTiles"),
    QStringLiteral("teslaMetrics"),
    QStringLiteral("dashboardPowerNodes"),
    QStringLiteral("liveTotals"),
    QStringLiteral("reportSaved"),
    QStringLiteral("shiftedKWh"),
    QStringLiteral("dashboardLineWidthSlider"),
};

// A form or panel that a page shows only on demand: the button that opens it
// and the one that closes it again.
struct Opener
{
    QString page;
    QString open;
    QString form;
    QString close;
};

const QList<Opener> openers{
    {QStringLiteral("Zählerstände"), QStringLiteral("meterTodayButton"), QStringLiteral("meterReadingEditor"),
     QStringLiteral("meterEditorCancel")},
    {QStringLiteral("Zählerstände"), QStringLiteral("meterOfficial"), QStringLiteral("officialReadingSheet"),
     QStringLiteral("officialCancel")},
    {QStringLiteral("Ablesezeiträume"), QStringLiteral("billingConfirmToday"),
     QStringLiteral("officialReadingSheet"), QStringLiteral("officialCancel")},
    {QStringLiteral("Mein Dashboard"), QStringLiteral("dashboardChartControlsDisclosure"),
     QStringLiteral("dashboardLineWidthSlider"), QStringLiteral("dashboardChartControlsDisclosure")},
};

QStringList widthFaults(const QWidget* window)
{
    QStringList found;
    for (const QString& fault : PageChecks::tooWide(window, maximumWidths))
        found << QStringLiteral("too wide: ") + fault;
    for (const QString& fault : PageChecks::unfilled(window, stretchedRows))
        found << QStringLiteral("row not filled: ") + fault;
    return found;
}

// The shown widget of that name; a panel closed a moment ago may linger hidden.
template <typename W> W* shownChild(const QWidget* window, const QString& name)
{
    for (W* widget : window->findChildren<W*>(name)) {
        if (widget->isVisible())
            return widget;
    }
    return nullptr;
}

// Notes which widgets of the width rules the window shows now.
void noteShown(const QWidget* window, QSet<QString>& seen)
{
    QStringList names = maximumWidths.keys();
    names << stretchedRows;
    for (const QString& name : std::as_const(names)) {
        if (shownChild<QWidget>(window, name))
            seen.insert(name);
    }
}

// Opens the form, checks the page with it and closes it again.
QStringList withFormOpen(MainWindow& window, const Opener& opener, QSet<QString>& seen)
{
    const QString where = opener.page + QStringLiteral(" with ") + opener.form;
    auto* open = shownChild<QAbstractButton>(&window, opener.open);
    if (!open)
        return {where + QStringLiteral(": no button ") + opener.open};
    QTest::mouseClick(open, Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return shownChild<QWidget>(&window, opener.form); }, 10000))
        return {where + QStringLiteral(": not opened by ") + opener.open};
    QStringList found;
    if (!settles(&window))
        found << where + QStringLiteral(": never settles");
    noteShown(&window, seen);
    // With it open, the page holds what every page is checked for too.
    found << remaining(&window, widthFaults, 3000, where);
    found << remaining(&window, layoutFaults, 3000, where);
    if (auto* close = shownChild<QAbstractButton>(&window, opener.close))
        QTest::mouseClick(close, Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return !shownChild<QWidget>(&window, opener.form); }, 10000))
        found << where + QStringLiteral(": not closed by ") + opener.close;
    return found;
}

} // namespace

// Every page of the sidebar at the window's default size and at its smallest,
// with long texts where they can be long: no label shows less than its text,
// and each is read as it shows.
class PageGalleryTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { TestSupport::useFreshHome(); }

    void everyLabelShowsAllOfItsText_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("default") << QSize(1380, 940);
        QTest::newRow("smallest") << QSize(900, 600);
    }
    void everyLabelShowsAllOfItsText()
    {
        QFETCH(QSize, size);
        StoreFixture f;
        f.loadStartData();
        f.store.setStartupMessage(longMessage);
        MainWindow window(f.store);
        window.resize(size);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString folder =
            QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots/gallery");
        QDir().mkpath(folder);

        const QStringList problems = onEveryPage(window, cutLabels, 10000, [&](Page page) {
            window.grab().save(folder + QStringLiteral("/%1x%2-%3.png")
                                            .arg(size.width())
                                            .arg(size.height())
                                            .arg(int(Page::Value(page)), 2, 10, QLatin1Char('0')));
        });
        QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("%1 labels cut off").arg(problems.size())));
    }

    // A screen reader reads each label as the text it shows, and no field
    // without a name.
    void everyLabelIsReadAsItShows()
    {
        StoreFixture f;
        f.loadStartData();
        f.store.setStartupMessage(longMessage);
        MainWindow window(f.store);
        window.resize(1380, 940);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // A name follows its text at once: the short wait only lets late
        // loading stores fill the page.
        const QStringList problems = onEveryPage(window, misread, 1000);
        QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("%1 controls misread").arg(problems.size())));
    }

    // Every page reached by a click on its sidebar row, at the two sizes a
    // window mostly has, opened at either and narrowed: the row clicked is the one highlighted, the sidebar
    // keeps its width, nothing a box or scroll area holds is out of reach,
    // no scroll area scrolls inside one that scrolls the same way, no text
    // draws a marker it should not, and a reader meets each column's labels
    // in the order the screen shows them.
    void everyPageShowsWhatItHolds_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("narrowed");
        QTest::addColumn<bool>("longHistory");
        // A page laid out wide is looked at again once the window narrows.
        QTest::newRow("1400x900, then 1024x640") << QSize(1400, 900) << QSize(1024, 640) << false;
        QTest::newRow("1024x640") << QSize(1024, 640) << QSize() << false;
        QTest::newRow("1400x900, then 1024x640, long history")
            << QSize(1400, 900) << QSize(1024, 640) << true;
        QTest::newRow("1024x640, long history") << QSize(1024, 640) << QSize() << true;
    }
    void everyPageShowsWhatItHolds()
    {
        QFETCH(QSize, size);
        QFETCH(QSize, narrowed);
        QFETCH(bool, longHistory);
        if (longHistory)
            writeLongHistory();
        StoreFixture f;
        f.loadStartData();
        loadAsAtLaunch(f);
        MainWindow window(f.store);
        window.resize(size);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QStringList problems = clickThroughEveryPage(window, layoutFaults, 3000, narrowed);
        QVERIFY2(problems.isEmpty(),
                 qPrintable(QStringLiteral("%1 faults on the pages").arg(problems.size())));
    }

    // No form or control wider than its rules allow, the forms a page opens
    // on demand opened, and rows of figures whose tiles share the whole width.
    void everyWidthRuleHolds_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1400x900") << QSize(1400, 900);
        QTest::newRow("1024x640") << QSize(1024, 640);
    }
    void everyWidthRuleHolds()
    {
        QFETCH(QSize, size);
        writeLongHistory(); // official periods, for the balance's figures
        StoreFixture f;
        f.loadStartData();
        loadAsAtLaunch(f);
        MainWindow window(f.store);
        window.resize(size);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QStringList found;
        const auto report = [&found](const QStringList& faults) { tell(found, faults); };
        QSet<QString> seen;
        for (Page page : Page::allCases()) {
            const QString title = page.rawValue();
            window.content()->setPage(page);
            if (!QTest::qWaitFor([&] { return window.content()->currentPage()->isVisible(); }, 30000)) {
                report({title + QStringLiteral(": not shown")});
                continue;
            }
            if (!settles(&window))
                report({title + QStringLiteral(": never settles")});
            noteShown(&window, seen);
            report(remaining(&window, widthFaults, 3000, title));
            for (const Opener& opener : openers) {
                if (opener.page == title)
                    report(withFormOpen(window, opener, seen));
            }
        }
        for (const QString& name : alwaysShown) {
            if (!seen.contains(name))
                report({name + QStringLiteral(": never shown, so never checked")});
        }
        QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("%1 width faults").arg(found.size())));
    }
};

ENLUMO_TEST(PageGalleryTest)
#include "tst_PageGallery.moc"
