/*
 * Turns a page value into the widget that shows it and hands each widget the stores and callbacks
 * it needs out of the page context. Planning pages are sorted out first and share one view that
 * picks its section by a text key; the other pages are built in a switch, with a placeholder as
 * the last resort. An empty page value counts as the overview throughout. The widgets share state
 * through the stores, which the callbacks hold by reference, so the stores must outlive the pages.
 * Where a page depends on a store it does not get itself, the signal is wired up here.
 */
#include "PageFactory.h"

#include "QuickHelpPage.h"
#include "app/EnergyStore.h"
#include "core/BackupStore.h"
#include "dashboard/views/InsightsDashboard.h"
#include "dashboard/views/SupplyCostCard.h"
#include "economics/PVInvestmentStore.h"
#include "economics/views/PVEconomicsView.h"
#include "feeds/FeedStore.h"
#include "feeds/views/LivePage.h"
#include "feeds/views/SourcesPage.h"
#include "forecast/views/FusionForecastView.h"
#include "forecast/views/PVMonitorView.h"
#include "insights/InsightsStore.h"
#include "insights/views/BalanceCostView.h"
#include "insights/views/DeviceAnalysisView.h"
#include "insights/views/DeviceManagementView.h"
#include "insights/views/DeviceNoticesView.h"
#include "meter/views/BillingPage.h"
#include "meter/views/MeterReadingsPage.h"
#include "meter/views/YearComparisonPage.h"
#include "overview/views/DataTablePage.h"
#include "overview/views/OverviewFilterBar.h"
#include "overview/views/OverviewPage.h"
#include "planning/PlanningStore.h"
#include "planning/views/ActivityView.h"
#include "planning/views/AdvancePaymentsEditor.h"
#include "planning/views/ForecastView.h"
#include "planning/views/HealthView.h"
#include "planning/views/MonthlyView.h"
#include "planning/views/PlanningView.h"
#include "planning/views/ReconciliationView.h"
#include "planning/views/SeasonalView.h"
#include "planning/views/SurplusRulesView.h"
#include "recovery/views/BackupCheckView.h"
#include "recovery/views/QualityView.h"
#include "recovery/views/RecoveryView.h"
#include "reports/views/EvaluationsPage.h"
#include "services/views/ServicesPage.h"
#include "services/views/ThreadPage.h"
#include "sources/collector/views/CollectorView.h"
#include "sources/dirigera/DirigeraImport.h"
#include "sources/dirigera/DirigeraStore.h"
#include "sources/dirigera/views/DirigeraView.h"
#include "sources/matter/MatterStore.h"
#include "sources/matter/views/MatterCards.h"
#include "sources/matter/views/MatterView.h"
#include "sources/shelly/views/ShellyView.h"
#include "sources/tapo/TapoStore.h"
#include "sources/tapo/views/TapoCards.h"
#include "sources/tapo/views/TapoView.h"
#include "sources/tuya/TuyaStore.h"
#include "sources/tuya/views/TuyaCards.h"
#include "sources/tuya/views/TuyaView.h"
#include "supply/SupplyNumber.h"
#include "supply/SupplyStore.h"
#include "supply/TariffMath.h"
#include "supply/views/SupplyView.h"
#include "ui/views/Style.h"
#include "update/views/SoftwareUpdateView.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

// The planning pages and the section key each passes.
std::optional<QString> planningSection(Page page)
{
    // The keys must match those inserted in planningSections letter for letter, as they are the
    // only link between a page and its section. Page::seasonal, for example, gives "PV &
    // Jahresprognose", which leads to the SeasonalView.
    switch (Page::Value(page)) {
    case Page::planning:
        return QStringLiteral("Betrieb");
    case Page::health:
        return QStringLiteral("Diagnose");
    case Page::reconciliation:
        return QStringLiteral("Bilanzvergleich");
    case Page::tariffs:
        return QStringLiteral("Tarife & Zahlungen");
    case Page::seasonal:
        return QStringLiteral("PV & Jahresprognose");
    case Page::forecast:
        return QStringLiteral("PV-Planung");
    case Page::activities:
        return QStringLiteral("Vorgänge");
    case Page::monthly:
        return QStringLiteral("Monatsberichte");
    case Page::surplus:
        return QStringLiteral("Überschussregeln");
    default:
        // Empty means the page is not a planning page, and build goes on to its own switch.
        return std::nullopt;
    }
}

// The sections that need more than the planning store, or another domain's
// page: the supply page, the supply store's marginal price for the start
// planning, and the stores the monthly reports read.
PlanningView::Sections planningSections(const PageContext& context)
{
    // The builders are only stored here and run later, when a section is wanted. They therefore
    // capture the stores and never the context, which may be gone by then. "Betrieb" is the one
    // key of planningSection without a builder here.
    PlanningView::Sections sections;
    PlanningStore& planning = context.store.planning();
    SupplyStore& supply = context.store.supply();
    // The supply view gets the payments editor as a factory, so the supply side needs no planning
    // store of its own; the editor's parent is the widget the view passes in.
    sections.insert(QStringLiteral("Tarife & Zahlungen"), [&supply, &planning](QWidget* parent) {
        return new SupplyView(
            supply, [&planning](QWidget* section) { return new AdvancePaymentsEditor(planning, section); },
            parent);
    });
    // Reads the tariff and the indexes anew on every call, so a price asked for after a change
    // already follows the new data. A caller that keeps a result has to ask again, which is what
    // pricesChanged is for.
    const auto marginal = [&supply](const QString& day) {
        return TariffMath::marginal(day, supply.config(), supply.indexes());
    };
    // The price depends on both the tariff and the indexes, so either signal calls back. The page
    // is the connection's context object: Qt drops both connections when the page is destroyed,
    // and the callback cannot reach a dead page.
    const auto pricesChanged = [&supply](QObject* page, std::function<void()> changed) {
        QObject::connect(&supply, &SupplyStore::configChanged, page, changed);
        QObject::connect(&supply, &SupplyStore::indexesChanged, page, changed);
    };
    // marginal and pricesChanged are captured by value because they are locals of this function
    // and would be gone when the section is built.
    sections.insert(QStringLiteral("PV-Planung"), [&planning, marginal, pricesChanged](QWidget* parent) {
        return new ForecastView(planning, {marginal, supplyNumber, pricesChanged}, parent);
    });
    EnergyStore& store = context.store;
    sections.insert(QStringLiteral("PV & Jahresprognose"), [&store](QWidget* parent) {
        return new SeasonalView(store.feeds(), store.meter(), store.billing(), store.planning(), parent);
    });
    sections.insert(QStringLiteral("Vorgänge"), [&store, marginal, pricesChanged](QWidget* parent) {
        return new ActivityView(store.planning(), store.insights(), {marginal, pricesChanged}, parent);
    });
    // Also the section of every key the planning page does not know.
    sections.insert(QStringLiteral("Überschussregeln"), [&store](QWidget* parent) {
        return new SurplusRulesView(store.planning(), store.insights(), parent);
    });
    sections.insert(QStringLiteral("Diagnose"), [&store](QWidget* parent) {
        // The struct is put together when the section is built, not when the map is. The refresh
        // callback hands back the store's task, so the view can follow the refresh to its end.
        const HealthView::Stores stores{store.feeds(),  store.live(),     store.tapo(),    store.tuya(),
                                        store.matter(), store.dirigera(), store.insights()};
        return new HealthView(
            stores, [&store] { return store.refresh(); }, parent);
    });
    sections.insert(QStringLiteral("Bilanzvergleich"), [&store](QWidget* parent) {
        // The commissioning day is passed as a function rather than a value, so the view can ask
        // again after the settings have changed.
        return new ReconciliationView(
            store.feeds(), store.meter(), store.insights(),
            [&store] { return store.balanceStudioCommissioned(); }, parent);
    });
    // Captured by value below, since this local ends with the function while the builder lives on
    // in the map.
    const PlanningStore::ReportSources reporting{context.store.feeds(), context.store.meter(), supply,
                                                 context.store.insights()};
    sections.insert(QStringLiteral("Monatsberichte"), [&planning, reporting](QWidget* parent) {
        return new MonthlyView(planning, reporting, parent);
    });
    return sections;
}

} // namespace

QWidget* makePlaceholderPage(const QString& title, QWidget* parent, bool framed)
{
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("placeholderPage"));
    page->setAccessibleName(title);
    auto* column = new QVBoxLayout(page);
    // In the frame the header already carries the title and the margins.
    const int margin = framed ? 0 : 24;
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(8);
    // Without the frame the page has to show its own title; inside it a second one would appear
    // below the header's.
    if (!framed)
        column->addWidget(Style::label(title, Style::TextStyle::largeTitle, page));
    QLabel* note = Style::secondaryLabel(QStringLiteral("Dieser Bereich folgt in einer späteren Version."),
                                         Style::TextStyle::body, page);
    note->setObjectName(QStringLiteral("placeholderNote"));
    column->addWidget(note);
    // Takes up the spare height, so title and note stay at the top instead of spreading over the
    // page.
    column->addStretch();
    return page;
}

namespace {

// The live page's Matter section: shown only while the store has endpoints.
QWidget* matterSection(MatterStore& matter, QWidget* parent)
{
    auto* section = new QWidget(parent);
    section->setObjectName(QStringLiteral("matterLiveSection"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    QLabel* title =
        Style::label(QStringLiteral("Matter · einzelne Messpunkte"), Style::TextStyle::title2, section);
    // QWidget::font() gives read-only access, so the font is copied, changed and set back. This
    // keeps the size the title2 style chose.
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setObjectName(QStringLiteral("matterLiveTitle"));
    column->addWidget(title);
    column->addWidget(new MatterCards(matter, section));
    QLabel* note = Style::secondaryLabel(QStringLiteral("Separate Messbereiche; nicht in den obigen Summen "
                                                        "enthalten. Kopplung und Details unter Matter."),
                                         Style::TextStyle::caption, section);
    note->setObjectName(QStringLiteral("matterLiveNote"));
    note->setWordWrap(true);
    column->addWidget(note);
    // The section is the context object of the connection, so the lambda never runs on a deleted
    // section. The section has to have a parent: setVisible(true) on a widget without one would
    // open it as a separate window.
    const auto follow = [section, &matter] { section->setVisible(!matter.endpoints().isEmpty()); };
    QObject::connect(&matter, &MatterStore::endpointsChanged, section, follow);
    // The signal reports only later changes, so the present state is applied once by hand. Without
    // this an empty store would still show the title and note.
    follow();
    return section;
}

} // namespace

namespace PageFactory {

bool usesFrame(std::optional<Page> page)
{
    // No page is shown as the overview in build, which has the frame, so the answer must be the
    // same here.
    if (!page)
        return true;
    // A page listed here leaves title and margins to the frame. The list has to agree with what
    // build makes: a page that draws its own header would show two.
    switch (Page::Value(*page)) {
    case Page::overview:
    case Page::table:
    case Page::sources:
    case Page::meter:
    case Page::billing:
        return true;
    default:
        return false;
    }
}

QWidget* build(std::optional<Page> page, const PageContext& context, QWidget* parent)
{
    // From here on an empty value and Page::overview are the same, except that usesFrame below
    // still gets the original value.
    const Page shown = page.value_or(Page::overview);
    // Comes before the switch, so the nine planning pages never reach it; a case added for one of
    // them below would have no effect. The map of builders is made anew for each planning page.
    if (const std::optional<QString> section = planningSection(shown))
        return new PlanningView(context.store.planning(), *section, planningSections(context), parent);
    switch (Page::Value(shown)) {
    case Page::help:
        return new QuickHelpPage(context.select, context.meterEntry, parent);
    case Page::overview:
        return new OverviewPage(context.store.feeds(), context.overview, parent);
    case Page::table:
        return new DataTablePage(context.overview, parent);
    case Page::sources:
        return new SourcesPage(context.store.feeds(), parent, context.dataDirectory);
    case Page::meter: {
        // A local reference to the store, so the lambdas capture the store itself and not the
        // context, which need not outlive this call.
        EnergyStore& store = context.store;
        // The two callbacks let the page read the quick entry request and clear it. They cover a
        // request made before the page existed; the connection below covers one made while it is
        // already open.
        auto* meter = new MeterReadingsPage(
            store.meter(), store.billing(),
            {[&store] { return store.quickMeterEntry(); }, [&store] { store.setQuickMeterEntry(false); }},
            parent);
        // A page on its way out (hidden, deleted later) must not take the request.
        QObject::connect(&store, &EnergyStore::quickMeterEntryChanged, meter, [meter] {
            // Asks whether the page would be visible once its window is, not whether it is on
            // screen now. The tray menu sets the flag before it opens the window, so a plain
            // isVisible() would miss the request while the window is hidden.
            if (meter->isVisibleTo(meter->window()))
                meter->openQuickEntry();
        });
        return meter;
    }
    case Page::billing:
        return new BillingPage(context.store.meter(), context.store.billing(), parent);
    case Page::yearComparison: {
        EnergyStore& store = context.store;
        return new YearComparisonPage(
            store.feeds(), store.meter(), [&store] { return store.balanceStudioCommissioned(); }, parent);
    }
    case Page::live: {
        auto* live = new LivePage(context.store.live(), parent);
        TapoStore& tapo = context.store.tapo();
        // The section comes as the cards plus a test for whether there is anything to show. The
        // test depends on the device list, so each change of that list triggers a redraw. Tuya
        // below works the same way.
        live->setTapoSection({new TapoCards(tapo), [&tapo] { return !tapo.devices().isEmpty(); }});
        QObject::connect(&tapo, &TapoStore::devicesChanged, live, &LivePage::redraw);
        TuyaStore& tuya = context.store.tuya();
        live->setTuyaSection({new TuyaCards(tuya), [&tuya] { return !tuya.devices().isEmpty(); }});
        QObject::connect(&tuya, &TuyaStore::devicesChanged, live, &LivePage::redraw);
        // Needs no redraw connection, because this section follows its store and shows or hides
        // itself.
        live->deviceSections()->addWidget(matterSection(context.store.matter(), live));
        return live;
    }
    case Page::reports:
        return new EvaluationsPage(context.store.feeds(), context.store.reports(), context.store.meter(),
                                   context.store.backups(), parent);
    case Page::services:
        // The callback is copied into the lambda, since the click comes long after this call and
        // the context may be gone by then. The thread page below does the same.
        return new ServicesPage(
            context.store.services(), [select = context.select] { select(Page::thread); }, parent);
    case Page::thread:
        return new ThreadPage(
            context.store.services(), context.store.matter().status(),
            [select = context.select] { select(Page::matter); }, parent);
    case Page::matter:
        return new MatterView(context.store.matter(), parent);
    case Page::collector: {
        // Shelly is passed as the store itself, the other sources as functions. Their connections
        // are thus read when the collector view asks, not when the page is built.
        CollectorDeviceStores devices{&context.store.shelly()};
        devices.tapo = [&tapo = context.store.tapo()] { return tapo.collectorConnections(); };
        devices.tuya = [&tuya = context.store.tuya()] { return tuya.collectorConnections(); };
        DirigeraStore& hub = context.store.dirigera();
        // Unlike the two above, this one returns nothing: it passes the caller's list on by
        // reference, for offer to work on in place.
        devices.dirigera = [&hub](CollectorImport::Connections& known) { DirigeraImport::offer(hub, known); };
        return new CollectorView(context.store.collector(), devices, parent);
    }
    case Page::updates:
        return new SoftwareUpdateView(parent);
    case Page::quality:
        return new QualityView(context.store.feeds(), context.store.meter(), parent);
    case Page::recovery:
        return new RecoveryView(context.store.recovery(), parent);
    case Page::backupCheck:
        return new BackupCheckView(parent);
    case Page::shelly:
        return new ShellyView(context.store.shelly(), parent);
    case Page::tapo:
        return new TapoView(context.store.tapo(), parent);
    case Page::tuya:
        return new TuyaView(context.store.tuya(), parent);
    case Page::dirigera:
        return new DirigeraView(context.store.dirigera(), parent);
    case Page::dashboard: {
        EnergyStore& store = context.store;
        InsightsDashboard::Links links;
        links.meterEntry = [&store] {
            // The flag first, so the meter page finds it set when it opens.
            store.setQuickMeterEntry(true);
            // The same page name as in the window's menu command and the tray menu; a change to it
            // has to be made in all of them.
            store.setNavigationRequest(QStringLiteral("Zählerstände"));
        };
        links.navigate = [&store](const QString& page) { store.setNavigationRequest(page); };
        links.refreshFeeds = [&store] { return store.refresh(); };
        links.studioCommissioned = [&store] { return store.balanceStudioCommissioned(); };
        links.costCard = [&store](const BillingPeriodSummary& period, QWidget* parent) {
            // The short form of the card; the balance page asks for the detailed one with true.
            // Both go through supplyCostCard, so both get the same update connections.
            return supplyCostCard(store, period, false, parent);
        };
        return new InsightsDashboard(
            {store.feeds(), store.live(), store.meter(), store.billing(), store.shelly(), store.insights()},
            std::move(links), parent);
    }
    case Page::fusion:
        return new FusionForecastView(context.store.fusion(), parent);
    case Page::pvMonitor:
        return new PVMonitorView(context.store.pvMonitor(), context.store.fusion(), context.store.insights(),
                                 parent);
    case Page::devices:
        return new DeviceManagementView(context.store.insights(), parent);
    case Page::deviceAnalysis:
        return new DeviceAnalysisView(context.store.insights(), parent);
    case Page::notices:
        return new DeviceNoticesView(context.store.insights(), parent);
    case Page::economics: {
        EnergyStore& store = context.store;
        return new PVEconomicsView(
            {store.feeds(), store.meter(), store.billing(), store.supply(), store.investments()}, parent);
    }
    case Page::balanceCost: {
        EnergyStore& store = context.store;
        // Kept in a variable, unlike most pages here, because the connection below needs the
        // finished view as its receiver.
        auto* page = new BalanceCostView(
            {store.feeds(), store.meter(), store.billing(), store.supply(), store.insights()},
            [&store] { return store.balanceStudioCommissioned(); },
            [&store](const BillingPeriodSummary& period, QWidget* parent) {
                return supplyCostCard(store, period, true, parent);
            },
            parent);
        // The commissioning day may come from the PV plants.
        QObject::connect(&store.investments(), &PVInvestmentStore::plantsChanged, page,
                         &BalanceCostView::inputsChanged);
        return page;
    }
    // Every page with a frame has its own case above, so a page that ends up here gets the
    // placeholder with its own title and a margin of 24. Asking usesFrame keeps this right if a
    // framed page is ever added without a case.
    default:
        // Later pages plug in above this line.
        return makePlaceholderPage(shown.rawValue(), parent, usesFrame(page));
    }
}

// Returns null for a page without filters, so the caller has to check before placing the bar. An
// empty page gets the bar, as it shows the overview.
QWidget* buildFilters(std::optional<Page> page, const PageContext& context, QWidget* parent)
{
    if (page && page != Page::overview && page != Page::table)
        return nullptr;
    // The bar works on the same overview object that build passes to the overview and table pages,
    // which is how a filter choice can reach them.
    return new OverviewFilterBar(context.overview, parent);
}

QWidget* supplyCostCard(EnergyStore& store, const BillingPeriodSummary& period, bool detailed,
                        QWidget* parent)
{
    // The card belongs to the parent it is given. Its commissioning day is a function, so after
    // inputsChanged the card can fetch the new day instead of keeping the one from its creation.
    auto* card = new SupplyCostCard({store.supply(), store.meter(), store.planning(), store.feeds(),
                                     [&store] { return store.balanceStudioCommissioned(); }},
                                    period, detailed, parent);
    // The commissioning day comes from the insights settings or the PV plants.
    QObject::connect(&store.insights(), &InsightsStore::configChanged, card, &SupplyCostCard::inputsChanged);
    // The insights and investment stores are not among the card's inputs, so it could not notice
    // these changes itself. Both connections end with the card.
    QObject::connect(&store.investments(), &PVInvestmentStore::plantsChanged, card,
                     &SupplyCostCard::inputsChanged);
    return card;
}

} // namespace PageFactory
