#pragma once

#include "app/Page.h"

#include <QString>
#include <functional>
#include <optional>

class EnergyStore;
class OverviewState;
class QWidget;
struct BillingPeriodSummary;

// What a page is built with: the root store and the window's page actions.
struct PageContext
{
    EnergyStore& store;
    // The window's period filter with the rows it prepared.
    OverviewState& overview;
    // Shows another page.
    std::function<void(Page)> select;
    // Opens the meter page with the entry of today's reading.
    std::function<void()> meterEntry;
    // The data folder the address editor writes to; the application's when empty.
    QString dataDirectory;
};

namespace PageFactory {

// The pages that sit in the window's frame with header and source warning;
// no page shows the overview in it.
bool usesFrame(std::optional<Page> page);

// A new view of the page (for a framed page: its content below the header).
// Pages whose subsystem has not landed yet show a placeholder with their title.
QWidget* build(std::optional<Page> page, const PageContext& context, QWidget* parent);

// The period filter above the overview and the table; none for other pages.
QWidget* buildFilters(std::optional<Page> page, const PageContext& context, QWidget* parent);

// The supply cost card of one billing period over the root store's stores,
// for the insights pages to place: detailed on the balance page, compact on
// the dashboard. It follows every input of its own.
QWidget* supplyCostCard(EnergyStore& store, const BillingPeriodSummary& period, bool detailed,
                        QWidget* parent);

} // namespace PageFactory

// A page that is not built yet: its title and a short note.
QWidget* makePlaceholderPage(const QString& title, QWidget* parent, bool framed = false);
