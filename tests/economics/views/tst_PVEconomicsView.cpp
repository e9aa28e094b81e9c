/*
 * Drives the economics page and its parts with real widgets and checks what a user would read,
 * from displayed texts to chart labels and stored values. Page tests go through the Page struct:
 * fixture stores feed a view with a movable clock, an edit changes a store, a run starts, and the
 * test polls until the new result is displayed. Panel and chart tests skip the stores and hand in
 * results made by result() or gapped(). Updates in place are checked against a widget freshly
 * built for the same values. Chart presentation is global state, so it is reset before each test.
 */
#include "EconomicsFixture.h"
#include "economics/views/PVEconomicsView.h"
#include "economics/views/PVPlantBlock.h"
#include "economics/views/PVResultChart.h"
#include "economics/views/PVResultPanel.h"
#include "platform/ChartSettings.h"
#include "support/TestRegistry.h"
#include "support/WidgetTexts.h"
#include "ui/EnergyPalette.h"
#include "ui/views/ChartTools.h"

#include <QAbstractButton>
#include <QAreaSeries>
#include <QCategoryAxis>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>
#include <QValueAxis>
#include <ctime>
#include <functional>

namespace {

// Processor time of the calling thread: what the GUI thread itself spends,
// whatever else keeps a loaded machine busy.
double threadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // Seconds and nanoseconds are joined into milliseconds: 2 s and 5,000,000 ns give 2005.
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

const QString invalidPlant = "Investition, Datum, laufende Kosten oder Nutzungsanteil ungültig.";

// The day must parse, because the result is dereferenced unchecked. The hours are added as elapsed
// seconds from local midnight, so on a day with a clock change they differ from the wall clock by
// an hour.
QDateTime brussels(const QString& day, int hour = 12)
{
    return Dates::startOfDay(*Dates::parse(day)).addSecs(hour * 3600);
}

// Widgets added to a shown page are shown by a queued call.
bool shows(QWidget* root, const QString& part)
{
    QCoreApplication::processEvents();
    return showsText(root, part);
}

// Finds a named descendant of the wanted type. A missing one is logged and returned as null, so a
// test that dereferences the result has its name in the log before it crashes, and tests that
// expect absence can negate the call.
template <typename W = QWidget> W* child(QWidget* root, const QString& name)
{
    W* widget = root->findChild<W*>(name);
    if (!widget)
        qWarning("no %s", qPrintable(name));
    return widget;
}

// The member order matters: the view works on the fixture's stores and the spy listens to the
// view's calculation. Members are destroyed in reverse, so the spy goes first, then the view, and
// the stores last.
struct Page
{
    EconomicsFixture fixture;
    // Shared with the clock function given to the view, so assigning through this pointer moves
    // the page's time after construction.
    std::shared_ptr<QDateTime> now = std::make_shared<QDateTime>(brussels("2024-04-15"));
    std::unique_ptr<PVEconomicsView> view;
    std::unique_ptr<QSignalSpy> ended;

    explicit Page(const EconomicsFixture::Files& files, bool load = true) : fixture(files)
    {
        // Without loading, the page starts over stores that are not ready, and the test can load
        // them one at a time.
        if (load)
            fixture.load();
        EconomicsFixture& f = fixture;
        view = std::make_unique<PVEconomicsView>(
            PVEconomicsStores{*f.feeds, *f.meter, *f.billing, *f.supply, *f.investments}, nullptr,
            [now = now] { return *now; });
        // Attached before the page is shown, so that the end of the very first run is already
        // counted.
        ended = std::make_unique<QSignalSpy>(&view->calculation(), &PVEconomicsCalculation::runEnded);
        view->resize(1000, 2400);
    }
    // Shows the page and waits for its first run.
    void show()
    {
        // A short run may end inside show() already.
        const qsizetype before = ended->size();
        view->show();
        // By default a timeout here records the failure and leaves only this helper; the calling
        // test goes on with its next line.
        QTRY_VERIFY_WITH_TIMEOUT(ended->size() > before, 20000);
        // Lets the queued show calls for widgets added by the run take effect before the test
        // looks at them.
        QCoreApplication::processEvents();
    }
    // Waits for a run that ends after this call, so call it right after the edit, before events
    // are processed. A run that was dropped as outdated also reports its end, which is why tests
    // that need the newest result poll for it afterwards.
    void waitForRun()
    {
        const qsizetype before = ended->size();
        QTRY_VERIFY_WITH_TIMEOUT(ended->size() > before, 20000);
    }
    // An index past the last block gives null instead of an assertion.
    PVPlantBlock* block(int i) const { return view->plantBlocks().value(i); }
};

// Two plants that are valued on the contracts path at a fallback price, beside a meter that ran
// back from 100 to 94 within ten days. Tests change single fields of this set to reach other
// cases.
EconomicsFixture::Files twoPlants()
{
    EconomicsFixture::Files files;
    files.starts = {EconomicsFixture::reading("2024-03-01", 100),
                    EconomicsFixture::reading("2024-03-11", 94)};
    files.plants = {EconomicsFixture::plant("house", "2024-03-01", true),
                    EconomicsFixture::plant("studio", "2024-03-01", true)};
    return files;
}

// Builds a result by hand with numbers that are easy to add up. Day i earns i + 1, costs 0.1 and
// has the balance -100 + 2(i + 1), so three points give an income of 6, costs of 0.30 and a last
// balance of -94.
PVResult result(int points, int missing, int assumed)
{
    PVResult r;
    for (int i = 0; i < points; ++i) {
        // Starting on the last day of 2023 puts the first point alone in its year, so even short
        // results have two year sums: three points give 1 for 2023 and 5 for 2024.
        const QString day = Dates::key(QDate(2023, 12, 31).addDays(i));
        r.points.append({day, double(i + 1), 0.1, -100.0 + 2 * (i + 1)});
    }
    // Missing days only lower the count; their points stay in the list. With three points and
    // three missing days nothing counts as valued although three incomes are present.
    r.valuedDays = points - missing;
    r.missingDays = missing;
    r.missingTariffDays = missing;
    r.assumedDays = assumed;
    r.knownEnergy = 12.34;
    if (missing > 0) {
        // One gap is entered whatever the number of missing days; gapped() replaces it where the
        // number of periods matters.
        r.gaps = {{"2024-01-02", "2024-01-02", 1, "Kein Vertragspreis"}};
        r.unvaluedEnergy = 2.06;
    }
    return r;
}

// Holds one text with its place in the view, so that cut and misplaced texts can be told apart
// from whole ones.
struct DrawnText
{
    QString text;
    QRect rect; // in the chart view's coordinates
    bool vertical = false;
};

// The texts a chart view draws: axis labels and titles as they stand after
// Qt Charts has fitted (or cut) them.
QList<DrawnText> drawnTexts(const QChartView* view)
{
    QList<DrawnText> texts;
    for (const QGraphicsItem* item : view->scene()->items()) {
        // Graphics items are not QObjects, so qobject_cast cannot be used here. Lines, grids and
        // other shapes fail the cast and are skipped.
        const auto* text = dynamic_cast<const QGraphicsTextItem*>(item);
        // Scene coordinates are mapped to the view because the later check compares with the
        // viewport. A rotated text counts as vertical, which is how the y title is told from the
        // tick labels.
        if (text && text->isVisible() && !text->toPlainText().isEmpty())
            texts.append({text->toPlainText(), view->mapFromScene(text->sceneBoundingRect()).boundingRect(),
                          text->rotation() != 0});
    }
    return texts;
}

// Returns an empty list when the horizontal axis is absent or of another type, so a comparison
// fails with a readable difference instead of a crash.
QStringList xLabels(QChartView* view)
{
    auto* axis = qobject_cast<QCategoryAxis*>(view->chart()->axes(Qt::Horizontal).value(0));
    return axis ? axis->categoriesLabels() : QStringList();
}

// What of a chart's texts is cut or outside the view, or that its y title
// does not read `title`; empty when all is drawn whole.
QString cutTexts(const QChartView* view, const QString& title)
{
    // Collects every complaint rather than stopping at the first, so comparing the joined text
    // with an empty string prints all the cut labels and their positions at once.
    QStringList cut;
    bool titled = false;
    for (const DrawnText& text : drawnTexts(view)) {
        // Two signs of trouble are caught: a text reaching outside the viewport, and a text
        // shortened with three dots or with the single ellipsis character.
        if (!view->viewport()->rect().contains(text.rect) || text.text.contains("...") ||
            text.text.contains(u'…'))
            cut << QString("%1 at %2..%3 of %4")
                       .arg(text.text)
                       .arg(text.rect.left())
                       .arg(text.rect.right())
                       .arg(view->viewport()->width());
        // Only a vertical text with exactly the wanted wording counts, so a shortened title is
        // reported twice, as cut and as missing.
        titled = titled || (text.vertical && text.text == title);
    }
    if (!titled)
        cut << "no y title " + title;
    return cut.join("; ");
}

// The texts and toggles a panel shows, in the order they stand, each with
// its name: what a panel updated in place must show like a new one.
QStringList laidOut(const QWidget* root)
{
    // Walks the layouts instead of using findChildren, because the order on screen follows the
    // layout while child order follows creation. A widget inserted late into an updated panel
    // would otherwise be listed in a different place than in a new one.
    QStringList texts;
    // A std::function held by reference lets the lambda call itself for nested layouts.
    std::function<void(const QLayout*)> walk = [&](const QLayout* layout) {
        // A widget without a layout passes null here, which ends the recursion.
        for (int i = 0; layout && i < layout->count(); ++i) {
            QLayoutItem* item = layout->itemAt(i);
            QWidget* widget = item->widget();
            // An item without a widget is a nested layout or a spacer; for a spacer layout() is
            // null and the walk returns at once.
            if (!widget) {
                walk(item->layout());
                continue;
            }
            // Visibility is asked relative to the root, so panels that were never put on screen
            // can be compared too. A hidden widget is skipped with everything inside it.
            if (!widget->isVisibleTo(root))
                continue;
            if (auto* label = qobject_cast<QLabel*>(widget)) {
                // A label that carries only an icon is listed by its name with an empty text, so a
                // lost icon still makes a difference.
                if (!label->text().isEmpty() || !label->pixmap().isNull())
                    texts << label->objectName() + ": " + label->text();
            } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                texts << button->objectName() + ": " + button->text();
            } else if (auto* chart = qobject_cast<PVResultChart*>(widget)) {
                // The chart draws its values itself, so its accessible description stands in for
                // its content.
                texts << chart->objectName() + ": " + chart->accessibleDescription();
            }
            walk(widget->layout());
        }
    };
    walk(root->layout());
    return texts;
}

// A result with a chosen number of one-day gaps on every second day from 1 January 2024: two gaps
// fall on the 1st and the 3rd. Their reasons are numbered from 0, so order and count can be read
// from the texts.
PVResult gapped(int points, int gaps)
{
    PVResult r = result(points, gaps, 0);
    r.gaps.clear();
    for (int i = 0; i < gaps; ++i) {
        const QString day = Dates::key(QDate(2024, 1, 1).addDays(2 * i));
        r.gaps.append({day, day, 1, QString("Grund %1").arg(i)});
    }
    return r;
}

} // namespace

// Qt Test runs the slots in the order they are declared, with initTestCase() once at the start and
// init() before each test.
class PVEconomicsViewTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Raises the thread limit to at least four and keeps a larger one: 2 becomes 4, 8 stays 8.
        QThreadPool::globalInstance()->setMaxThreadCount(
            std::max(4, QThreadPool::globalInstance()->maxThreadCount()));
    }
    // Some tests switch the presentation and leave it so; without the reset the next test would
    // begin with their bars or lines.
    void init() { ChartSettings::reset(); }

    void pageShowsBothPlants()
    {
        Page page(twoPlants());
        page.show();
        QWidget* view = page.view.get();
        QCOMPARE(page.view->plantBlocks().size(), qsizetype(2));
        QCOMPARE(page.block(0)->title(), QString("PV Haus"));
        QCOMPARE(page.block(1)->title(), QString("PV Atelier"));
        // The page's clock stands at 15 April 2024, so the last completed month ends on 31 March.
        QVERIFY(shows(view, "Stand: 2024-03-31 · Ende des Vormonats"));
        QVERIFY(shows(view, "Bestätigter Beginn 01.08.2020 und tatsächliche Verlängerungsdaten"));
        // Passes when the whole sentence is found on the page, or when the checkbox of the first
        // plant carries the shorter wording.
        QVERIFY(shows(view, "COCITER-Vertragsmodell ab August 2020 verwenden · nur Energieanteil") ||
                child<QCheckBox>(page.block(0), "pvComparison")->text().contains("ab August 2020 verwenden"));
        // Both plants valued on the contracts path, at the fallback price.
        QVERIFY(page.view->calculation().results().contains("house"));
        QVERIFY(page.block(0)->findChild<PVResultPanel*>());
        // Commissioned on 1 March and valued up to 31 March, both included, gives 31 days.
        QVERIFY(shows(page.block(0), "31 Tage mit deinem Ersatzpreis bewertet · Modellrechnung"));
        // The shipped references are absent here: the store says so in orange.
        QVERIFY(shows(view, "Historische Tarifquelle: "));
        // The slot and the error line exist all the time and are merely hidden when they have
        // nothing to say, so visibility is checked and not absence.
        QVERIFY(!child(view, "pvAnnualSlot")->isVisibleTo(view));
        QVERIFY(!child(view, "pvError")->isVisibleTo(view));
    }

    void noPlants()
    {
        Page page(twoPlants());
        page.show();
        // The list is emptied while blocks and results are on the page, so both have to be taken
        // away again. No plants is valid input: the run ends without results and without an error.
        page.fixture.investments->setPlants({});
        page.waitForRun();
        QVERIFY(page.view->plantBlocks().isEmpty());
        QVERIFY(page.view->calculation().results().isEmpty());
        QVERIFY(page.view->calculation().error().isEmpty());
    }

    void dayChange()
    {
        Page page(twoPlants());
        page.show();
        const qsizetype runs = page.ended->size();
        *page.now = brussels("2024-04-29");
        // 29 April still has 31 March as the last completed month end, so the refresh must not
        // lead to another run.
        page.view->calculation().refreshReportingEnd();
        QCoreApplication::processEvents();
        QCOMPARE(page.ended->size(), runs);

        *page.now = Dates::startOfDay(QDate(2024, 5, 1)).addSecs(60);
        // One minute into May in Brussels, April is complete. The reporting end moves to 30 April
        // and the changed inputs start a run without any edit.
        page.view->calculation().refreshReportingEnd();
        page.waitForRun();
        QVERIFY(shows(page.view.get(), "Stand: 2024-04-30 · Ende des Vormonats"));
        // April has no rows: the valuation now ends with open days.
        QVERIFY(shows(page.block(0), "Bisher bewerteter Teilertrag: "));
    }

    void invalidCommissioningDay()
    {
        Page page(twoPlants());
        page.show();
        // The pointer is kept to prove later that the very same field is still there; a rebuilt
        // block would hold another one.
        QLineEdit* commissioned = child<QLineEdit>(page.block(1), "pvCommissioned");
        commissioned->setFocus();
        commissioned->selectAll();
        // The first key replaces the selected text and the rest is appended.
        QTest::keyClicks(commissioned, "2024-02-30");
        page.waitForRun();
        // The run waited for may belong to a half-typed date or be outdated, so the message is
        // polled for.
        QTRY_VERIFY(shows(page.view.get(), invalidPlant));
        // One invalid plant fails the run as a whole, so the panel of the valid plant disappears
        // as well.
        QVERIFY(!page.view->findChild<PVResultPanel*>());
        // The block was not rebuilt: the field kept its focus.
        QCOMPARE(page.block(1)->findChild<QLineEdit*>("pvCommissioned"), commissioned);
        // The store takes the text as it was typed, valid or not; the date is judged by the run.
        QCOMPARE(page.fixture.investments->plants()[1].commissioned, QString("2024-02-30"));

        commissioned->selectAll();
        QTest::keyClicks(commissioned, "2024-03-01");
        // Once the date is valid again, both panels have to come back, not just that of the edited
        // plant.
        QTRY_VERIFY_WITH_TIMEOUT(page.view->findChildren<PVResultPanel*>().size() == 2, 20000);
        QVERIFY(!child(page.view.get(), "pvError")->isVisibleTo(page.view.get()));
    }

    void resultHints()
    {
        // Two reasons for having no result, each with its own hint: the first plant is not
        // activated, and the second starts on 2 April, after the reporting end of 31 March.
        EconomicsFixture::Files files = twoPlants();
        files.plants[0].configured = false;
        files.plants[1].commissioned = "2024-04-02";
        Page page(files);
        page.show();
        QVERIFY(shows(page.block(0), "Bitte Angaben prüfen und Berechnung aktivieren."));
        QVERIFY(shows(page.block(1), "Für diese Anlage liegt noch kein abgeschlossener Betriebsmonat vor."));

        // Commissioned on the reporting end without a result: nothing.
        QList<PVInvestment> plants = page.fixture.investments->plants();
        // The boundary case: a plant starting on the reporting end itself is not later than it, so
        // the hint about a missing month does not apply.
        plants[1].commissioned = "2024-03-31";
        // Back on the default path, the plant has no annual model to be priced by, so the run
        // leaves it out of the results.
        plants[1].historicalEnergyComparison.reset();
        page.fixture.investments->setPlants(plants);
        page.waitForRun();
        QVERIFY(!page.view->calculation().results().contains("studio"));
        QVERIFY(!child(page.block(1), "pvResultHint"));
    }

    void togglesAndFallbackPrice()
    {
        EconomicsFixture::Files files = twoPlants();
        // This plant has neither switch set nor a fallback price, unlike the one it replaces.
        files.plants[0] = EconomicsFixture::plant("house", "2024-03-01");
        Page page(files);
        page.show();
        PVPlantBlock* block = page.block(0);
        QWidget* view = page.view.get();
        auto* comparison = child<QCheckBox>(block, "pvComparison");
        auto* ferraris = child<QCheckBox>(block, "pvFerraris");
        // Absent values read as on.
        QVERIFY(comparison->isChecked());
        QVERIFY(ferraris->isChecked());
        // The price controls belong to the contracts path and stay hidden while the comparison is
        // on; the click below swaps them with the model caption.
        QVERIFY(!child(block, "pvFallbackToggle")->isVisibleTo(view));
        QVERIFY(child(block, "pvModelCaption")->isVisibleTo(view));

        comparison->click();
        // Checked right after the click without waiting: the store is written at once, and just
        // the valuation comes later.
        QCOMPARE(page.fixture.investments->plants()[0].historicalEnergyComparison,
                 std::optional<bool>(false));
        QVERIFY(child(block, "pvFallbackToggle")->isVisibleTo(view));
        QVERIFY(child(block, "pvNoContract")->isVisibleTo(view));
        QVERIFY(!child(block, "pvModelCaption")->isVisibleTo(view));
        page.waitForRun();
        // Without a contract or a fallback price the plant still gets a result, but none of its
        // days is valued.
        QCOMPARE(page.view->calculation().results()["house"].valuedDays, 0);

        child<QToolButton>(block, "pvFallbackToggle")->click();
        auto* price = child<QLineEdit>(block, "pvFallbackPrice");
        auto* remove = child<QPushButton>(block, "pvRemoveFallback");
        // The remove button is offered only while a price is stored.
        QVERIFY(!remove->isVisibleTo(view));
        price->setFocus();
        // The field reads a decimal comma, so the three keys end at 0.3. Each key is an edit of
        // its own, hence the polling for the 31 valued days below.
        QTest::keyClicks(price, "0,3");
        QCOMPARE(page.fixture.investments->plants()[0].fallbackPrice, std::optional<double>(0.3));
        QVERIFY(remove->isVisibleTo(view));
        page.waitForRun();
        QTRY_COMPARE(page.view->calculation().results()["house"].valuedDays, 31);

        remove->click();
        QVERIFY(!page.fixture.investments->plants()[0].fallbackPrice);
        // Removing the price has to clear the field too, or it would display a price that is no
        // longer stored.
        QVERIFY(price->text().isEmpty());
        QVERIFY(!remove->isVisibleTo(view));

        // Emptying the field clears it too.
        QTest::keyClicks(price, "0,2");
        QVERIFY(page.fixture.investments->plants()[0].fallbackPrice);
        price->selectAll();
        QTest::keyClick(price, Qt::Key_Backspace);
        // An empty field means no price at all, which differs from a price of zero.
        QVERIFY(!page.fixture.investments->plants()[0].fallbackPrice);

        ferraris->click();
        QCOMPARE(page.fixture.investments->plants()[0].ferrarisCorrection, std::optional<bool>(false));

        // The number fields and the slider write the plant in place.
        auto* investment = child<QLineEdit>(block, "pvInvestment");
        QCOMPARE(investment->text(), QString("100"));
        investment->setFocus();
        investment->selectAll();
        // German notation: the dot groups thousands and the comma starts the decimals, so this
        // reads as 12500.5.
        QTest::keyClicks(investment, "12.500,5");
        QCOMPARE(page.fixture.investments->plants()[0].investment, 12500.5);
        // Writing the plant leads back to the page through the store; the focus survives only if
        // the block is updated and not rebuilt.
        QVERIFY(investment->hasFocus());
        // The slider counts in ten-thousandths, so 2500 is stored as 0.25 and displayed as 25 %.
        child<QSlider>(block, "pvSelfUse")->setValue(2500);
        QCOMPARE(page.fixture.investments->plants()[0].selfUse, 0.25);
        QCOMPARE(child<QLabel>(block, "pvSelfUseText")->text(), QString("25 %"));
    }

    void saveButtonRules()
    {
        // Nothing is loaded yet: saving has to wait for the investments, while recalculating is
        // allowed from the start.
        Page page(twoPlants(), false);
        auto* save = child<QPushButton>(page.view.get(), "pvSave");
        auto* recalculate = child<QPushButton>(page.view.get(), "pvRecalculate");
        QVERIFY(!save->isEnabled());
        QVERIFY(recalculate->isEnabled());
        page.view->show();
        // The supply store turning ready starts a run though nothing else changed.
        QTRY_VERIFY_WITH_TIMEOUT(!page.ended->isEmpty(), 20000);
        // The count is taken before the load, so a run that ends while the load is still being
        // awaited is not missed.
        const qsizetype runs = page.ended->size();
        TestSupport::wait(page.fixture.supply->load({}, {}));
        QVERIFY(page.fixture.supply->ready());
        QTRY_VERIFY_WITH_TIMEOUT(page.ended->size() > runs, 20000);
        TestSupport::wait(page.fixture.investments->load());
        // Loading the investments is what enables the button; the supply store being ready was not
        // enough.
        QVERIFY(save->isEnabled());

        save->click();
        page.waitForRun();
        // The message is polled for separately, since the end of a run does not prove that the
        // save has reported yet.
        QTRY_COMPARE(page.fixture.investments->message(), QString("Investitionen und Annahmen gespeichert."));
        QVERIFY(shows(page.view.get(), "Investitionen und Annahmen gespeichert."));
        // Counted before the click, so that a very short run is noticed as well.
        const qsizetype before = page.ended->size();
        recalculate->click();
        QTRY_VERIFY_WITH_TIMEOUT(page.ended->size() > before, 20000);
    }

    void saveDisabledWhileNotWritable()
    {
        EconomicsFixture::Files files = twoPlants();
        EconomicsFixture::put(TestSupport::sandboxRoot() + "/unused", "");
        Page page(files, false);
        // The broken file is put in place after the stores exist but before they load, so the load
        // itself meets it. The store then counts as not writable: saving is off, and recalculating
        // stays possible.
        EconomicsFixture::put(page.fixture.data + "/" + PVInvestmentStore::personalFile, "not json");
        TestSupport::wait(page.fixture.investments->load());
        QVERIFY(!page.fixture.investments->writable());
        QVERIFY(!child<QPushButton>(page.view.get(), "pvSave")->isEnabled());
        QVERIFY(child<QPushButton>(page.view.get(), "pvRecalculate")->isEnabled());
    }

    void panelViews()
    {
        // The two plants differ in the comparison switch, which decides whether assumed days are
        // described as modelled contracts or as the user's own fallback price.
        PVInvestment house("house", "2023-12-31");
        PVInvestment studio("studio", "2023-12-31");
        studio.historicalEnergyComparison = false;

        // No valued day: coverage, cost and the empty view, no income, no chart.
        {
            // All three days are missing, so none is valued, and the panel must not present the
            // incomes still in the points as a yield.
            PVResult r = result(3, 3, 0);
            PVResultPanel panel(r, house);
            QVERIFY(shows(&panel, "Erfasste Erzeugung: 12,3 kWh · 0 von 3 Tagen bewertet"));
            QVERIFY(shows(
                &panel,
                "Kein verwendbarer Preis: 3 Tage · Erzeugung fehlt: 0 Tage (Überschneidungen möglich)."));
            QVERIFY(shows(&panel, "Ertrag und Amortisation noch nicht berechenbar"));
            // The colon matters: the title of the empty view contains the word as well, but every
            // income line has it followed by a colon.
            QVERIFY(!shows(&panel, "Ertrag: "));
            QVERIFY(!panel.findChild<PVResultChart*>());
        }
        // Complete and assumed.
        {
            // Complete and wholly assumed, so the income of 1 + 2 + 3 = 6 is called modelled. The
            // same sum without assumed days is called valued in the next case.
            PVResult r = result(3, 0, 3);
            r.payback = "2024-01-02";
            PVResultPanel panel(r, house);
            QVERIFY(shows(&panel, "Modellierter Ertrag: 6,00\u00A0€"));
            QCOMPARE(
                child<QLabel>(&panel, "pvAssumedText")->text(),
                QString(
                    "3 Tage mit angenommenen COCITER-Verträgen (Energieanteil) bewertet · Modellrechnung"));
            QVERIFY(!child<QLabel>(&panel, "pvAssumedIcon")->pixmap().isNull());
            QVERIFY(shows(&panel, "Nach Investition und laufenden Kosten: -94,00\u00A0€"));
            QVERIFY(shows(&panel, "Amortisationsschwelle im Modell erstmals erreicht: 2024-01-02"));
            QVERIFY(shows(&panel, "Laufende Kosten im Zeitraum: 0,30\u00A0€"));
            QVERIFY(!child(&panel, "pvFerrarisReduction"));
            auto* tools = panel.findChild<ChartTools*>();
            QCOMPARE(tools->title(), QString("PV-Amortisation · Haus"));
            auto* chart = panel.findChild<PVResultChart*>();
            QCOMPARE(chart->kind(), PVResultChart::Kind::balance);
            QCOMPARE(chart->height(), 220);
            QVERIFY(!chart->drawsBars());
            QVERIFY(chart->accessibleName().contains("PV-Amortisationsverlauf"));
            // The payback day is drawn as a series of its own, which is found by its name because
            // its place among the series is not fixed here.
            bool rule = false;
            for (QAbstractSeries* series : chart->chart()->series())
                rule = rule || series->name() == "Amortisation";
            QVERIFY(rule);
        }
        // Not assumed; open Ferraris correction hides the payback day; a deduction.
        {
            PVResult r = result(3, 0, 0);
            r.payback = "2024-01-02";
            // A payback day is set on purpose: while the correction is open the panel must
            // withhold it and say that the date is unknown.
            r.ferrarisUnresolved = true;
            r.ferrarisReduction = 1.5;
            PVResultPanel panel(r, house);
            QVERIFY(shows(&panel, "Bewerteter Ertrag: 6,00\u00A0€"));
            QVERIFY(!child(&panel, "pvAssumed"));
            QVERIFY(shows(&panel, "Amortisationsdatum wegen offener Ferraris-Korrektur unbekannt."));
            QVERIFY(shows(&panel, "Ferraris-Korrektur wegen unvollständiger Ablesezeiträume offen."));
            QVERIFY(shows(&panel, "Abzug wegen unvergütetem Ferraris-Überschuss: 1,50\u00A0€"));
        }
        // No payback day.
        {
            // Without a payback day the panel says that the investment is not covered yet, instead
            // of leaving the line out.
            PVResultPanel panel(result(3, 0, 0), house);
            QVERIFY(shows(&panel, "Investition im ausgewerteten Modellzeitraum noch nicht gedeckt."));
        }
        // One missing day: the partial view with running totals and years, in bars.
        {
            // Set before the panel is built, so the chart starts in bars.
            ChartSettings::setPresentation(ChartSettings::bars);
            // A single missing day is enough for the partial view. Balance and payback are then
            // left out, even though the result carries a payback day.
            PVResult r = result(3, 1, 2);
            r.payback = "2024-01-01";
            PVResultPanel panel(r, studio);
            QVERIFY(shows(&panel, "Bisher bewerteter Teilertrag: 6,00\u00A0€"));
            QVERIFY(!child(&panel, "pvBalance"));
            QVERIFY(!child(&panel, "pvPayback"));
            QVERIFY(shows(&panel, "2 Tage mit deinem Ersatzpreis bewertet · Modellrechnung"));
            QVERIFY(
                shows(&panel,
                      "Noch unbewertete Erzeugung: 2,1 kWh. Fehlende Preise bedeuten nicht 0 € Ersparnis."));
            // The list starts closed; its entries can be read only after this click.
            child<QToolButton>(&panel, "pvGapsToggle")->click();
            QVERIFY(shows(&panel, "2024-01-02 bis 2024-01-02 · 1 Tage (einschließlich)"));
            QCOMPARE(child<QToolButton>(&panel, "pvGapsToggle")->text(),
                     QString("Fehlende Tage im Detail (1 Zeiträume)"));
            child<QToolButton>(&panel, "pvYearsToggle")->click();
            QStringList years;
            for (QLabel* line : panel.findChildren<QLabel*>("pvYearLine"))
                years << line->text();
            QCOMPARE(years, QStringList({"2023: 1,00\u00A0€ · nur bewertete Tage",
                                         "2024: 5,00\u00A0€ · nur bewertete Tage"}));
            auto* chart = panel.findChild<PVResultChart*>();
            QCOMPARE(chart->kind(), PVResultChart::Kind::runningTotal);
            QCOMPARE(chart->height(), 180);
            QVERIFY(chart->drawsBars());
            QCOMPARE(panel.findChild<ChartTools*>()->title(), QString("PV-Teilertrag · Atelier"));
            // Bars are drawn as one filled area, so the first series has another type than the
            // line drawn after the switch below.
            auto* area = qobject_cast<QAreaSeries*>(chart->chart()->series().value(0));
            QVERIFY(area);
            QCOMPARE(area->color(), EnergyPalette::studio());
            // Any other presentation draws lines.
            ChartSettings::setPresentation("Fläche");
            // The chart already on the panel follows the setting at once, without a new result
            // being set.
            QVERIFY(!chart->drawsBars());
            auto* line = qobject_cast<QLineSeries*>(chart->chart()->series().value(0));
            QVERIFY(line);
            QCOMPARE(line->pen().color(), EnergyPalette::studio());
            QCOMPARE(line->count(), 3);
            // The partial chart draws running totals: 1, 3 and 6, not the single incomes.
            QCOMPARE(line->at(2).y(), 6.0);
        }
    }

    // Another result is shown in the widgets already there, and the panel
    // then reads as one built for that result: the same texts, parts and
    // chart description in the same order. The chart is kept while its kind
    // stays and redrawn with the new values.
    void panelUpdatesInPlace()
    {
        PVInvestment house("house", "2023-12-31");
        PVResult first = result(3, 0, 3);
        first.payback = "2024-01-02";
        PVResultPanel panel(first, house);
        QLabel* coverage = child<QLabel>(&panel, "pvCoverage");
        auto* chart = panel.findChild<PVResultChart*>();
        auto* tools = panel.findChild<ChartTools*>();
        QVERIFY(chart && tools);

        // The order makes each step change something different: complete to complete, then to
        // partial, then to empty, then back to complete. Widgets thus have to appear, disappear
        // and return within one panel.
        QList<PVResult> shown;
        // Other numbers, no assumption, an open Ferraris correction and a deduction.
        PVResult second = result(3, 0, 0);
        // Moves the last balance from -94 to 250, so old values left in the chart would be
        // noticed.
        second.points[2].balance = 250;
        second.ferrarisUnresolved = true;
        second.ferrarisReduction = 1.5;
        shown << second;
        // Open days: the partial view, its chart of another kind and the year list.
        shown << gapped(4, 2);
        // Nothing valued: no chart at all.
        shown << result(3, 3, 0);
        // Complete again.
        shown << first;
        for (const PVResult& next : shown) {
            panel.setResult(next, house);
            QCoreApplication::processEvents();
            // The reference is built for the same result and plant and has no history, so a
            // difference can only come from what the updated panel kept or lost.
            const PVResultPanel fresh(next, house);
            QCOMPARE(laidOut(&panel), laidOut(&fresh));
            // Equal texts could also come from a rebuilt panel; the same pointer proves that the
            // widget was reused.
            QCOMPARE(child<QLabel>(&panel, "pvCoverage"), coverage);
            QCOMPARE(panel.findChildren<PVResultChart*>().size(),
                     fresh.findChildren<PVResultChart*>().size());
            QCOMPARE(panel.findChildren<ChartTools*>().size(), fresh.findChildren<ChartTools*>().size());
            // Presence is compared by name as well, because laidOut() skips hidden widgets and
            // would not notice a part that was left behind.
            for (const char* name : {"pvMissing", "pvGapsToggle", "pvUnvalued", "pvAssumed",
                                     "pvFerrarisReduction", "pvFerrarisOpen", "pvEmptyTitle", "pvIncome",
                                     "pvBalance", "pvPayback", "pvPartialIncome", "pvYearsToggle"})
                QCOMPARE(bool(panel.findChild<QWidget*>(name)), bool(fresh.findChild<QWidget*>(name)));
        }
        // From one complete result to the next the chart stays, with the new values.
        panel.setResult(shown[0], house);
        // Fetched again because the chart from the start did not outlast the loop: one of the
        // results has no chart at all.
        chart = panel.findChild<PVResultChart*>();
        tools = panel.findChild<ChartTools*>();
        panel.setResult(first, house);
        QCOMPARE(panel.findChild<PVResultChart*>(), chart);
        QCOMPARE(panel.findChild<ChartTools*>(), tools);
        auto* line = qobject_cast<QLineSeries*>(chart->chart()->series().value(0));
        QVERIFY(line);
        // The third value must be back at -94 after the 250 of the result before.
        QCOMPARE(line->at(2).y(), first.points[2].balance);
        QCOMPARE(tools->title(), QString("PV-Amortisation · Haus"));
    }

    // The periods of the gap list and the year lines are made when their
    // list is opened, and follow a new result while it is open.
    void listsFilledWhenOpened()
    {
        PVInvestment studio("studio", "2023-12-31");
        studio.historicalEnergyComparison = false;
        // Six days with three one-day gaps, and both lists still closed.
        PVResultPanel panel(gapped(6, 3), studio);
        QVERIFY(panel.findChildren<QWidget*>("pvGap").isEmpty());
        QVERIFY(panel.findChildren<QLabel*>("pvYearLine").isEmpty());
        // The number of periods is on the button before any entry has been made.
        QCOMPARE(child<QToolButton>(&panel, "pvGapsToggle")->text(),
                 QString("Fehlende Tage im Detail (3 Zeiträume)"));

        child<QToolButton>(&panel, "pvGapsToggle")->click();
        QCOMPARE(panel.findChildren<QWidget*>("pvGap").size(), qsizetype(3));
        QStringList reasons;
        for (QLabel* reason : panel.findChildren<QLabel*>("pvGapReason"))
            reasons << reason->text();
        QCOMPARE(reasons, QStringList({"Grund 0", "Grund 1", "Grund 2"}));

        // Fewer periods while open: the list shrinks in place.
        panel.setResult(gapped(6, 1), studio);
        QCoreApplication::processEvents();
        // The widgets themselves are counted, so an entry left over from the longer list would be
        // found even if it were hidden.
        QCOMPARE(panel.findChildren<QWidget*>("pvGap").size(), qsizetype(1));
        QCOMPARE(child<QToolButton>(&panel, "pvGapsToggle")->text(),
                 QString("Fehlende Tage im Detail (1 Zeiträume)"));
        QVERIFY(shows(&panel, "2024-01-01 bis 2024-01-01 · 1 Tage (einschließlich)"));
        // More again.
        panel.setResult(gapped(6, 4), studio);
        QCoreApplication::processEvents();
        QCOMPARE(panel.findChildren<QWidget*>("pvGap").size(), qsizetype(4));
        QVERIFY(shows(&panel, "Grund 3"));

        child<QToolButton>(&panel, "pvYearsToggle")->click();
        QStringList years;
        for (QLabel* line : panel.findChildren<QLabel*>("pvYearLine"))
            years << line->text();
        // Six points earn 1 to 6: the first lies in 2023, the others add up to 2 + 3 + 4 + 5 + 6 =
        // 20.
        QCOMPARE(years, QStringList({"2023: 1,00\u00A0€ · nur bewertete Tage",
                                     "2024: 20,00\u00A0€ · nur bewertete Tage"}));
        PVResult later = gapped(6, 1);
        // Moves each day one year on and leaves the incomes alone, so the open list must display
        // the same sums under new years.
        for (PVReturn& point : later.points)
            point.day.replace(0, 4, point.day.left(4) == "2023" ? "2024" : "2025");
        panel.setResult(later, studio);
        QCoreApplication::processEvents();
        years.clear();
        for (QLabel* line : panel.findChildren<QLabel*>("pvYearLine"))
            years << line->text();
        QCOMPARE(years, QStringList({"2024: 1,00\u00A0€ · nur bewertete Tage",
                                     "2025: 20,00\u00A0€ · nur bewertete Tage"}));
    }

    // A chart given new values over the same days keeps its series and axes
    // and ends as a chart built for those values; other days build it anew.
    void chartRedrawnInPlace()
    {
        // Forty days, from 31 December 2023 to 8 February 2024.
        PVResult r = result(40, 0, 0);
        PVResultChart chart(PVResultChart::Kind::balance, r.points, EnergyPalette::house());
        QAbstractSeries* series = chart.chart()->series().value(0);
        QAbstractAxis* x = chart.chart()->axes(Qt::Horizontal).value(0);
        // Changes size and sign: balances from -98 to -20 become 548 to 1094. The old y range
        // would not contain any of them, so the axis has to be rescaled in place.
        for (PVReturn& point : r.points)
            point.balance = point.balance * 7 + 1234;
        chart.setPoints(r.points);
        QCOMPARE(chart.chart()->series().value(0), series);
        QCOMPARE(chart.chart()->axes(Qt::Horizontal).value(0), x);
        const PVResultChart fresh(PVResultChart::Kind::balance, r.points, EnergyPalette::house());
        auto* y = qobject_cast<QValueAxis*>(chart.chart()->axes(Qt::Vertical).value(0));
        auto* freshY = qobject_cast<QValueAxis*>(fresh.chart()->axes(Qt::Vertical).value(0));
        // Range and tick count are compared with a new chart, since an axis that merely grew to
        // fit could end with other limits.
        QCOMPARE(y->min(), freshY->min());
        QCOMPARE(y->max(), freshY->max());
        QCOMPARE(y->tickCount(), freshY->tickCount());
        QCOMPARE(static_cast<QLineSeries*>(series)->points(),
                 static_cast<QLineSeries*>(fresh.chart()->series().value(0))->points());
        QCOMPARE(chart.accessibleDescription(), fresh.accessibleDescription());

        // In bars too.
        ChartSettings::setPresentation(ChartSettings::bars);
        // Switching to bars replaces the series, so the pointer is fetched again before checking
        // that new values keep it.
        series = chart.chart()->series().value(0);
        // Pushes all balances below zero, from 548 and 1094 to -2452 and -1906, so the bars change
        // sides.
        for (PVReturn& point : r.points)
            point.balance -= 3000;
        chart.setPoints(r.points);
        QCOMPARE(chart.chart()->series().value(0), series);
        const PVResultChart freshBars(PVResultChart::Kind::balance, r.points, EnergyPalette::house());
        auto* area = qobject_cast<QAreaSeries*>(series);
        auto* freshArea = qobject_cast<QAreaSeries*>(freshBars.chart()->series().value(0));
        QVERIFY(area && freshArea);
        // Both edges of the area are compared, because a bar is described by its top and its
        // bottom.
        QCOMPARE(area->upperSeries()->points(), freshArea->upperSeries()->points());
        QCOMPARE(area->lowerSeries()->points(), freshArea->lowerSeries()->points());

        // A day more: the axes are made for the new span.
        ChartSettings::setPresentation(ChartSettings::lines);
        // The day after the last one. The span is no longer the same, so reuse is not expected
        // here, just the same labels and description as a new chart.
        r.points.append({"2024-02-09", 1, 0.1, 5});
        chart.setPoints(r.points);
        const PVResultChart longer(PVResultChart::Kind::balance, r.points, EnergyPalette::house());
        QCOMPARE(xLabels(&chart), xLabels(const_cast<PVResultChart*>(&longer)));
        QCOMPARE(chart.accessibleDescription(), longer.accessibleDescription());
    }

    // On the page a block keeps its panel and chart from run to run.
    void blockKeepsItsPanel()
    {
        Page page(twoPlants());
        page.show();
        QTRY_VERIFY(page.block(0)->findChild<PVResultChart*>());
        auto* panel = page.block(0)->findChild<PVResultPanel*>();
        auto* chart = page.block(0)->findChild<PVResultChart*>();
        auto* investment = child<QLineEdit>(page.block(0), "pvInvestment");
        investment->setFocus();
        investment->selectAll();
        QTest::keyClicks(investment, "12345");
        // The minus sign, 12 and the thousands dot fit only the finished number; the half-typed
        // 1234 would give a balance near -1.200. The check therefore waits for the result of the
        // last key.
        QTRY_VERIFY(shows(page.block(0), "Nach Investition und laufenden Kosten: -12."));
        QCOMPARE(page.block(0)->findChild<PVResultPanel*>(), panel);
        QCOMPARE(page.block(0)->findChild<PVResultChart*>(), chart);
        // Guards against a second panel being added beside the one that was kept.
        QCOMPARE(page.block(0)->findChildren<PVResultPanel*>().size(), qsizetype(1));

        // Without a result the panel goes and the hint stands there alone.
        QCheckBox* configured = child<QCheckBox>(page.block(0), "pvConfigured");
        configured->click();
        QTRY_VERIFY(!page.block(0)->findChild<PVResultPanel*>());
        QVERIFY(shows(page.block(0), "Bitte Angaben prüfen und Berechnung aktivieren."));
        configured->click();
        QTRY_VERIFY(page.block(0)->findChild<PVResultPanel*>());
        // The panel returning is not enough; the hint has to leave with it.
        QTRY_VERIFY(!child(page.block(0), "pvResultHint"));
    }

    // In a 1400 px wide window both charts draw their y titles whole and
    // every x label inside the chart, the last one standing on the right
    // edge, and their marks name days without hours.
    void chartLabelsAtWindowWidth()
    {
        EconomicsFixture::Files files = twoPlants();
        // Marks a week apart from the 3rd put the last one on the 31st.
        files.plants[1].commissioned = "2024-03-03";
        // Leaves the second plant with a partial result, so the two blocks display the two kinds
        // of chart.
        files.studioGap = 4;
        Page page(files);
        page.view->resize(1400, 2400);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(page.view.get()));
        // Each block draws its result in a turn of its own.
        QTRY_VERIFY(page.block(0)->findChild<PVResultChart*>() && page.block(1)->findChild<PVResultChart*>());
        auto* balance = page.block(0)->findChild<PVResultChart*>();
        auto* running = page.block(1)->findChild<PVResultChart*>();
        QCOMPARE(running->kind(), PVResultChart::Kind::runningTotal);
        // The layout needs a few turns to reach the window's width, and labels are fitted to the
        // width, so they are read only afterwards.
        QTRY_VERIFY(running->width() > 1300);

        // Seven-day steps from the 3rd end exactly on the 31st, the hardest place for a label to
        // fit. From the 1st, the last mark is the 29th.
        QCOMPARE(xLabels(running), QStringList({"3.3.", "10.3.", "17.3.", "24.3.", "31.3."}));
        QCOMPARE(xLabels(balance), QStringList({"1.3.", "8.3.", "15.3.", "22.3.", "29.3."}));
        // Polled because the texts may still be cut for a moment while the chart is being laid
        // out.
        QTRY_COMPARE(cutTexts(running, "Bewerteter Ertrag €"), QString());
        QTRY_COMPARE(cutTexts(balance, "Saldo €"), QString());
        // Still whole when the chart is redrawn in bars.
        ChartSettings::setPresentation(ChartSettings::bars);
        QVERIFY(running->drawsBars());
        QTRY_COMPARE(cutTexts(running, "Bewerteter Ertrag €"), QString());
    }

    // Days are marked at their Brussels midnights, labelled as dates; longer
    // spans step by months or years.
    void calendarMarks_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<int>("days");
        QTest::addColumn<QStringList>("labels");
        // Thirty days are marked weekly from the first day.
        QTest::newRow("a month") << "2023-11-01" << 30
                                 << QStringList{"1.11.", "8.11.", "15.11.", "22.11.", "29.11."};
        // The span crosses into another year, so the labels carry the year. The 22nd day is 10
        // January, which places a mark on the very last day.
        QTest::newRow("over a new year")
            << "2023-12-20" << 22 << QStringList{"20.12.2023", "27.12.2023", "3.1.2024", "10.1.2024"};
        // The clocks change on 31 March, between the second and the third mark. Steps of a fixed
        // 48 hours would leave the later marks an hour away from midnight.
        QTest::newRow("a week with the clock change")
            << "2024-03-28" << 7 << QStringList{"28.3.", "30.3.", "1.4.", "3.4."};
        // Marks stand on half-years and not on the first day: the data begins in March 2022, so
        // the first mark is July.
        QTest::newRow("two years") << "2022-03-01" << 731
                                   << QStringList{"Juli 2022", "Jan. 2023", "Juli 2023", "Jan. 2024"};
        // Ends in March 2024, so every second year from 2014 has its January inside the span.
        QTest::newRow("a decade") << "2014-01-01" << 3743
                                  << QStringList{"2014", "2016", "2018", "2020", "2022", "2024"};
    }

    void calendarMarks()
    {
        QFETCH(QString, first);
        QFETCH(int, days);
        QFETCH(QStringList, labels);
        // An empty result to be filled with the days of the row; each day earns 1, since only the
        // days matter here.
        PVResult r = result(0, 0, 0);
        for (int i = 0; i < days; ++i)
            r.points.append({Dates::key(Dates::parse(first)->addDays(i)), 1, 0, 0});
        PVResultChart chart(PVResultChart::Kind::runningTotal, PVResultPanel::cumulative(r.points),
                            EnergyPalette::house());
        QCOMPARE(xLabels(&chart), labels);
        auto* axis = qobject_cast<QCategoryAxis*>(chart.chart()->axes(Qt::Horizontal).value(0));
        for (const QString& label : labels) {
            // The axis stores milliseconds. The instant is turned into its calendar day and back
            // into that day's start, which gives the same instant only if the mark is a local
            // midnight.
            const QDateTime mark = QDateTime::fromMSecsSinceEpoch(qint64(axis->endValue(label)), Qt::UTC);
            QCOMPARE(mark, Dates::startOfDay(Dates::day(mark)));
        }
    }

    void cumulative()
    {
        // Incomes of 1, 2 and 3 become 1, 3 and 6. Day and balance are passed on unchanged, and an
        // empty list stays empty.
        const QList<PVReturn> points = {
            {"2023-12-31", 1, 0.5, -9}, {"2024-01-01", 2, 0.5, -7}, {"2024-01-02", 3, 0.5, -4}};
        const QList<PVReturn> running = PVResultPanel::cumulative(points);
        QCOMPARE(running.size(), qsizetype(3));
        QCOMPARE(running[0].income, 1.0);
        QCOMPARE(running[1].income, 3.0);
        QCOMPARE(running[2].income, 6.0);
        QCOMPARE(running[2].balance, -4.0);
        QCOMPARE(running[2].day, QString("2024-01-02"));
        QVERIFY(PVResultPanel::cumulative({}).isEmpty());
    }

    void renderCompleteAndPartial()
    {
        EconomicsFixture::Files files = twoPlants();
        // Makes the second block partial, so that one picture contains both views.
        files.studioGap = 4;
        Page page(files);
        page.show();
        QVERIFY(shows(page.block(0), "Nach Investition und laufenden Kosten: "));
        QVERIFY(shows(page.block(1), "Bisher bewerteter Teilertrag: "));
        QVERIFY(QTest::qWaitForWindowExposed(page.view.get()));
        const QString folder = QCoreApplication::applicationDirPath() + "/screenshots";
        QDir().mkpath(folder);
        QWidget* body = page.view->widget();
        // The content is enlarged to the height it asks for, so the picture holds the whole page
        // and not just the part a window would display.
        body->resize(1000, body->sizeHint().height());
        QVERIFY(body->grab().save(folder + "/pv-economics-page.png"));
    }

    // Typing in a plant field over ten years of rows: the edit, the key and
    // the copy of the inputs are all the GUI thread does per keystroke; the
    // valuation runs elsewhere.
    void typingStaysResponsive()
    {
        EconomicsFixture::Files files = twoPlants();
        files.firstDay = "2014-01-01";
        // With 3653 days the rows reach from 1 January 2014 to 1 January 2024. Both plants start
        // with them, so each run has to value the full span twice.
        files.days = 3653;
        files.plants[0].commissioned = "2014-01-01";
        files.plants[1].commissioned = "2014-01-01";
        Page page(files);
        page.show();
        // The first drawing of the page is no part of typing.
        QVERIFY(QTest::qWaitForWindowExposed(page.view.get()));
        QTRY_VERIFY_WITH_TIMEOUT(page.view->findChildren<PVResultPanel*>().size() == 2, 20000);
        // Forces a full drawing now, so that its cost does not fall on the first key.
        page.view->grab();
        auto* investment = child<QLineEdit>(page.block(0), "pvInvestment");
        investment->setFocus();
        investment->selectAll();
        double longest = 0;
        for (const QChar digit : QString("1234567890")) {
            const double begin = threadMilliseconds();
            QTest::keyClick(investment, digit.toLatin1());
            // The clock is read before the events are processed, so only the handling of the key
            // itself is measured. Results that arrive and are drawn between two keys do not count.
            const double typed = threadMilliseconds();
            QCoreApplication::processEvents();
            longest = std::max(longest, typed - begin);
        }
        // The slowest key decides, not the average, and the measured time is printed on failure.
        QVERIFY2(longest < 50, qPrintable(QString::number(longest, 'f', 1) + " ms"));
        // All ten digits must have reached the store in order, which shows that the quick handling
        // dropped none.
        QCOMPARE(page.fixture.investments->plants()[0].investment, 1234567890.0);
        // More than 3000 points can only come from the ten-year span. value() gives an empty
        // result while there is none yet, so the condition can be polled.
        QTRY_VERIFY_WITH_TIMEOUT(page.view->calculation().results().value("house").points.size() > 3000,
                                 30000);
    }
};

// Registers the class with the test runner. Its Q_OBJECT stands in a source file, so the moc file
// has to be included after the class.
ENLUMO_TEST(PVEconomicsViewTest)
#include "tst_PVEconomicsView.moc"
