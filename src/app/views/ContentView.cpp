/*
 * Lays out the main window: a sidebar beside a detail area that holds one page at a time, with
 * status banners below. A sidebar choice, a navigation request from the store or a page's callback
 * leads to setPage, which records the page, saves its title and lets showPage swap the widget.
 * Framed pages get a shared header from buildFrame, the others fill the detail area themselves.
 * The constructor builds no page but already feeds OverviewState from the store, since captions,
 * the CSV button and the export all read from it.
 */
#include "ContentView.h"

#include "Sidebar.h"
#include "app/EnergyStore.h"
#include "app/Navigation.h"
#include "core/BackupStore.h"
#include "core/PersistenceActivity.h"
#include "feeds/FeedStore.h"
#include "meter/BillingStore.h"
#include "meter/MeterStore.h"
#include "overview/DataTable.h"
#include "overview/OverviewState.h"
#include "platform/Settings.h"
#include "ui/CSVDocument.h"
#include "ui/EnergyPalette.h"
#include "ui/views/ErrorText.h"
#include "ui/views/Icons.h"
#include "ui/views/SaveDialog.h"
#include "ui/views/Style.h"
#include "ui/views/WrappedLabel.h"
#include "update/UpdateService.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

using Style::TextStyle;

namespace {

// An empty page equals none of the three, so the overview without a page gets the caption of
// OverviewState, as do the remaining pages.
QString subtitle(std::optional<Page> page, const OverviewState& overview)
{
    if (page == Page::billing)
        return QStringLiteral("Offizielle Ablesung als Startlinie deiner Jahresbilanz");
    if (page == Page::meter)
        return QStringLiteral("Morgens ablesen · lokal speichern · Netzsaldo verfolgen");
    if (page == Page::sources)
        return QStringLiteral("Herkunft, Abdeckung und Aktualität");
    return overview.caption();
}

QProgressBar* busyIndicator(QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    // Equal limits of 0 put Qt's progress bar into its indeterminate state, which shows activity
    // without a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(48, 8);
    return bar;
}

QLabel* banner(const QString& name, const QColor& color, QWidget* parent)
{
    auto* label = new WrappedLabel(QString(), parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignHCenter);
    // Error texts and paths can contain characters that look like markup; a label left on
    // automatic detection could interpret them.
    label->setTextFormat(Qt::PlainText);
    label->setContentsMargins(8, 8, 8, 8);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Style::setTextColor(label, color);
    // Starts hidden and without text; updateBanners fills it and decides whether it shows.
    label->setVisible(false);
    return label;
}

} // namespace

// m_context refers to *m_overview, so m_overview has to stay declared before it in the header. Its
// callbacks use m_sidebar and m_detailLayout, which are set in the body below, so they must not be
// called before the constructor has finished.
ContentView::ContentView(EnergyStore& store, QWidget* parent, const QString& dataDirectory)
    : QWidget(parent), m_store(store), m_overview(new OverviewState(QDateTime::currentDateTime(), this)),
      m_context{store, *m_overview, [this](Page page) { setPage(page); },
                [this] {
                    // The flag first, so the meter page finds it set when it is built.
                    m_store.setQuickMeterEntry(true);
                    // With the meter page already selected, setPage builds nothing new, and the
                    // flag set above is then all that carries the request.
                    setPage(Page::meter);
                },
                dataDirectory}
{
    setObjectName(QStringLiteral("contentView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    m_sidebar = new Sidebar(split);
    auto* detail = new QWidget(split);
    detail->setObjectName(QStringLiteral("detailArea"));
    m_detailLayout = new QVBoxLayout(detail);
    m_detailLayout->setContentsMargins(0, 0, 0, 0);
    split->addWidget(m_sidebar);
    split->addWidget(detail);
    split->setStretchFactor(0, 0);
    // With factor 0 for the sidebar and 1 for the detail area, width gained by the window goes to
    // the page.
    split->setStretchFactor(1, 1);
    // The two sizes add up to 1380: an ideal sidebar width of 240 would leave 1140 for the page.
    // QSplitter scales them to the width it really has.
    split->setSizes({m_sidebar->idealWidth(), 1380 - m_sidebar->idealWidth()});
    column->addWidget(split, 1);

    // Banners along the bottom, in this order.
    auto* banners = new QWidget(this);
    banners->setObjectName(QStringLiteral("banners"));
    auto* bannerColumn = new QVBoxLayout(banners);
    bannerColumn->setContentsMargins(0, 0, 0, 0);
    bannerColumn->setSpacing(6);
    m_savingBanner = new QWidget(banners);
    m_savingBanner->setObjectName(QStringLiteral("savingBanner"));
    auto* savingRow = new QHBoxLayout(m_savingBanner);
    savingRow->setContentsMargins(8, 8, 8, 8);
    savingRow->addWidget(busyIndicator(m_savingBanner));
    savingRow->addWidget(new QLabel(
        QStringLiteral("Änderungen werden gespeichert – Enlumo bitte geöffnet lassen."), m_savingBanner));
    savingRow->addStretch();
    m_savingBanner->setVisible(false);
    m_exportErrorBanner = banner(QStringLiteral("exportErrorBanner"), EnergyPalette::error(), banners);
    m_locationBanner = banner(QStringLiteral("locationBanner"), Style::bannerOrange(), banners);
    m_startupBanner = banner(QStringLiteral("startupBanner"), Style::bannerOrange(), banners);
    bannerColumn->addWidget(m_savingBanner, 0, Qt::AlignHCenter);
    // The text banners span the window and centre their lines, so a long
    // message wraps at the window's width.
    for (QLabel* line : {m_exportErrorBanner, m_locationBanner, m_startupBanner})
        bannerColumn->addWidget(line);
    column->addWidget(banners);

    connect(m_sidebar, &Sidebar::pageChosen, this, [this](Page page) { setPage(page); });
    connect(&store, &EnergyStore::navigationRequestChanged, this,
            [this](const std::optional<QString>& request) { handleNavigationRequest(request); });
    connect(&store, &EnergyStore::startupMessageChanged, this, [this] { updateBanners(); });
    connect(&PersistenceActivity::shared(), &PersistenceActivity::countChanged, this,
            [this] { updateBanners(); });
    connect(m_overview, &OverviewState::exportErrorChanged, this, [this] { updateBanners(); });
    // Meter changes ask for one deferred local backup.
    connect(&store.meter(), &MeterStore::readingsChanged, &store.backups(), &BackupStore::scheduleBackup);
    connect(&store.billing(), &BillingStore::startsChanged, &store.backups(), &BackupStore::scheduleBackup);
    // Every new computation of the rows prepares the overview's rows again.
    m_overview->setRows(store.rows(), store.revision());
    // The store raises the revision after computing the rows, so at this signal both values belong
    // together. The direct call above covers rows that were there before the connection.
    connect(&store, &EnergyStore::revisionChanged, m_overview,
            [this] { m_overview->setRows(m_store.rows(), m_store.revision()); });

    // The first page is built once the window is on screen (or when asked for).
    m_sidebar->setPage(m_page);
    // A startup message or a running save may predate the connections above and would otherwise
    // send no signal here.
    updateBanners();
}

// Members are destroyed before the QWidget base: m_retired first deletes replaced pages still
// waiting for their timer, while m_overview, a child of this widget, still exists.
ContentView::~ContentView() = default;

void ContentView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    appear();
}

// Runs at each show event, not just the first, so its steps must bear repetition: the location
// notice is guarded by a flag, and setPage does nothing much for a page already selected.
void ContentView::appear()
{
    // Read once, when the window is first shown.
    if (!m_locationRead) {
        m_locationRead = true;
        m_appLocationMessage = UpdateService::shared().locationNotice();
    }
    updateBanners();
    const QString lastPage =
        Settings::open()->value(Navigation::lastPageKey, QStringLiteral("Mein Dashboard")).toString();
    // m_page starts as the dashboard. If that is also the restored page, setPage returns early,
    // m_current stays null and the timer below builds the page. Another restored page is built
    // right here.
    setPage(Navigation::restoredPage(lastPage));
    // A timer, so the window maps before its first page is built.
    if (!m_current)
        QTimer::singleShot(1, this, [this] { currentPage(); });
}

// The timer in appear comes through here too, so whichever call is first builds the page and later
// ones find m_current set.
QWidget* ContentView::currentPage() const
{
    // Building the first page is what asking for it means; it changes no state a caller sees.
    if (!m_current)
        const_cast<ContentView*>(this)->showPage();
    return m_current;
}

void ContentView::setPage(std::optional<Page> page)
{
    if (page == m_page) {
        // The sidebar's selection may differ although the page has not changed, so it is put back
        // without rebuilding the page.
        m_sidebar->setPage(m_page);
        return;
    }
    // Set before the sidebar is told and before showPage, which reads m_page to choose what to
    // build.
    m_page = page;
    // No page leaves the saved title alone, so the next show event restores the last real page.
    if (page) {
        auto settings = Settings::open();
        settings->setValue(Navigation::lastPageKey, page->rawValue());
        settings->sync();
    }
    m_sidebar->setPage(page);
    showPage();
}

void ContentView::showPage()
{
    if (m_current) {
        m_detailLayout->removeWidget(m_current);
        m_current->hide();
        // Taking a large page apart costs as much as building one: it goes
        // once the new page has been laid out and painted, not in the same
        // turn. Out of the window, its widgets leave no paint bookkeeping
        // behind that each deletion would have to search.
        // Under a window that is never shown, the page still counts as hidden
        // to those that ask whether it is on screen.
        m_current->setParent(m_retired.get());
        // The page itself is the timer's context: if m_retired deletes it sooner, the pending call
        // is dropped.
        QTimer::singleShot(retiredPageDelay, m_current, &QObject::deleteLater);
    }
    // Both ways parent the result to the detail area. A framed page calls PageFactory::build as
    // well, but from within buildFrame, with the frame as parent.
    m_current = PageFactory::usesFrame(m_page)
                    ? buildFrame(m_page)
                    : PageFactory::build(m_page, m_context, m_detailLayout->parentWidget());
    // Built in this turn, laid out and painted in the next: a large page
    // then keeps the window responsive between the two.
    m_current->hide();
    m_detailLayout->addWidget(m_current);
    // If another page is chosen before this fires, the call still reaches the replaced page, which
    // lives on for 150 ms. Its parent m_retired is hidden, so it does not appear on screen.
    QTimer::singleShot(1, m_current, &QWidget::show);
}

// Builds header, optional filters, optional warning and content from top to bottom, then ties
// their state to the store and the overview. The caller puts the returned frame into the layout.
QWidget* ContentView::buildFrame(std::optional<Page> page)
{
    auto* frame = new QWidget(m_detailLayout->parentWidget());
    frame->setObjectName(QStringLiteral("pageFrame"));
    frame->setAutoFillBackground(true);
    frame->setBackgroundRole(QPalette::Window);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    const bool meterPage = page == Page::meter || page == Page::billing;
    // An empty page differs from Page::sources and so counts as filtered: the plain overview gets
    // filters, CSV button and warning. The sources page gets the warning alone, meter and billing
    // none of the three.
    const bool withFilters = !meterPage && page != Page::sources;

    // Header.
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    QLabel* title =
        Style::label(page ? page->rawValue() : QStringLiteral("Überblick"), TextStyle::largeTitle, frame);
    title->setObjectName(QStringLiteral("pageTitle"));
    QLabel* caption = Style::secondaryLabel(subtitle(page, *m_overview), TextStyle::body, frame);
    caption->setObjectName(QStringLiteral("pageSubtitle"));
    titles->addWidget(title);
    titles->addWidget(caption);
    header->addLayout(titles, 1);
    QProgressBar* loading = busyIndicator(frame);
    loading->setObjectName(QStringLiteral("loadingIndicator"));
    header->addWidget(loading, 0, Qt::AlignVCenter);
    auto* refresh = new QPushButton(Icons::symbol(QStringLiteral("arrow.clockwise")),
                                    QStringLiteral("Aktualisieren"), frame);
    refresh->setObjectName(QStringLiteral("refreshButton"));
    header->addWidget(refresh, 0, Qt::AlignVCenter);
    // Nothing is left to do at completion, because loadingChanged and statesChanged already update
    // the header through follow.
    connect(refresh, &QPushButton::clicked, this, [this] { QCoro::connect(m_store.refresh(), this, [] {}); });
    QPushButton* csv = nullptr;
    if (withFilters) {
        csv = new QPushButton(Icons::symbol(QStringLiteral("square.and.arrow.up")), QStringLiteral("CSV"),
                              frame);
        csv->setObjectName(QStringLiteral("csvButton"));
        header->addWidget(csv, 0, Qt::AlignVCenter);
        connect(csv, &QPushButton::clicked, this, [this] { requestExport(); });
    }
    column->addLayout(header);

    if (withFilters) {
        // The factory may return null for a page without filters; no row is added then.
        if (QWidget* filters = PageFactory::buildFilters(page, m_context, frame))
            column->addWidget(filters);
    }

    // The source warning.
    QWidget* warning = nullptr;
    if (!meterPage) {
        warning = new QWidget(frame);
        warning->setObjectName(QStringLiteral("sourceWarning"));
        auto* warningRow = new QHBoxLayout(warning);
        warningRow->setContentsMargins(0, 0, 0, 0);
        auto* warningIcon = new QLabel(warning);
        warningIcon->setPixmap(Icons::symbol(QStringLiteral("wifi.exclamationmark")).pixmap(16, 16));
        QLabel* warningText = Style::label(
            QStringLiteral("Mindestens eine Quelle ist nicht aktuell verfügbar. Details unter Datenquellen."),
            TextStyle::callout, warning);
        warningText->setObjectName(QStringLiteral("sourceWarningText"));
        Style::setTextColor(warningText, Style::orange());
        warningRow->addWidget(warningIcon);
        warningRow->addWidget(warningText, 1);
        column->addWidget(warning);
    }

    QWidget* content = PageFactory::build(page, m_context, frame);
    // A name the page gave itself is kept; the generic one is for pages without a name.
    content->setObjectName(content->objectName().isEmpty() ? QStringLiteral("pageContent")
                                                           : content->objectName());
    column->addWidget(content, 1);

    // Follow the store and the prepared rows for as long as the frame lives.
    const auto follow = [this, page, caption, loading, refresh, csv, warning] {
        caption->setText(subtitle(page, *m_overview));
        loading->setVisible(m_store.loading());
        refresh->setEnabled(!m_store.loading());
        if (csv)
            csv->setEnabled(!m_overview->filtered().isEmpty());
        if (warning)
            warning->setVisible(showsSourceWarning(m_store.states(), m_store.loading()));
    };
    // With the frame as context, Qt drops these connections when it is destroyed, which matters
    // because follow holds plain pointers to the frame's children.
    connect(&m_store, &EnergyStore::loadingChanged, frame, follow);
    connect(&m_store, &EnergyStore::statesChanged, frame, follow);
    connect(m_overview, &OverviewState::prepared, frame, follow);
    // Signals report changes only, so the first state of caption, buttons, indicator and warning
    // has to be set by hand.
    follow();
    return frame;
}

bool ContentView::showsSourceWarning(const QList<SourceState>& states, bool loading)
{
    for (const SourceState& state : states) {
        if (state.source.isRetired())
            continue;
        // Cached data warns even during a refresh. A feed with neither cache nor reading stays
        // quiet while loading is true, and warns once loading is false and the reading is still
        // missing.
        if (state.cached || (!state.reading && !loading))
            return true;
    }
    return false;
}

// Clearing the request at the end changes the store's value and brings the signal back here with
// none. That second pass matches no branch and sets none again, which the store ignores as equal,
// so it stops there. An unknown title is dropped the same way.
void ContentView::handleNavigationRequest(const std::optional<QString>& request)
{
    if (request == QLatin1String("search")) {
        m_sidebar->focusSearch();
    } else if (request == QLatin1String("export")) {
        // Also without rows: the file then holds the header line alone.
        setPage(Page::table);
        requestExport();
    } else if (request) {
        if (const std::optional<Page> page = Page::fromRawValue(*request))
            setPage(*page);
    }
    // Each request is carried out once, so the same one can be sent again.
    m_store.setNavigationRequest(std::nullopt);
}

std::optional<QString> ContentView::exportError() const
{
    return m_overview->exportError();
}

void ContentView::requestExport()
{
    // m_exportDialog is a QPointer and turns null when the dialog is destroyed, so this holds off
    // a second dialog for as long as the first exists.
    if (m_exportDialog)
        return;
    // A new export starts without the last one's failure.
    m_overview->setExportError(std::nullopt);
    // The proposed name uses the resolution at opening, while exportTo reads the buckets when a
    // path arrives; a change in between shows in the contents but not in the name.
    m_exportDialog = SaveDialog::open(
        this, QStringLiteral("Tabelle exportieren"), QStringLiteral("csvExportDialog"),
        QString::fromLatin1(CSVDocument::fileSuffix), QStringLiteral("CSV-Dateien (*.csv)"),
        DataTable::fileName(m_overview->resolution()), [this](const QString& path) { exportTo(path); });
}

void ContentView::exportTo(const QString& path)
{
    // The whole CSV is made here as a value, so the disk job works on its own copy and does not
    // touch the overview.
    const CSVDocument document{DataTable::csv(m_overview->buckets(), m_overview->resolution())};
    QPointer<ContentView> self(this);
    // The lambda captures nothing and takes all it needs as parameters: those are copied into the
    // coroutine's frame, whereas captures would be gone with the lambda object when exportTo
    // returns.
    auto writing = [](ContentView* view, QPointer<ContentView> guard, CSVDocument document,
                      QString path) -> QCoro::Task<void> {
        std::optional<QString> failure;
        try {
            // QCoro starts a task at once, so view is still valid here. After the wait the widget
            // may have been deleted, and from then on only guard may be used.
            co_await view->m_disk.run([document, path] { document.save(path); });
        } catch (const std::exception& error) {
            failure = errorText(error);
        }
        // Setting the error emits exportErrorChanged, which brings up the banner. Success reports
        // nothing; requestExport has already cleared the previous failure.
        if (guard && failure)
            guard->m_overview->setExportError(failure);
    };
    QCoro::connect(writing(this, self, document, path), this, [] {});
}

// Derives each banner from current state instead of from the signal that called it, so the signals
// may arrive in any order and a repeated call does no harm.
void ContentView::updateBanners()
{
    // Counts rather than flags: with two saves running, the banner stays when one ends and goes
    // when the count reaches 0.
    m_savingBanner->setVisible(PersistenceActivity::count() > 0);
    const std::optional<QString> exportFailure = m_overview->exportError();
    m_exportErrorBanner->setVisible(exportFailure.has_value());
    m_exportErrorBanner->setText(QStringLiteral("Export fehlgeschlagen: ") +
                                 exportFailure.value_or(QString()));
    m_locationBanner->setVisible(m_appLocationMessage.has_value());
    m_locationBanner->setText(m_appLocationMessage.value_or(QString()));
    m_startupBanner->setVisible(!m_store.startupMessage().isEmpty());
    m_startupBanner->setText(m_store.startupMessage());
}
