/*
 * Builds a page for contracts, index values, month weights and payments, and keeps it in step with
 * one SupplyStore. The constructor lays out the fixed widgets once and connects the store's
 * signals; the show methods then refill the parts that change. Edits of the settings make a round
 * trip: a handler copies the store's configuration, changes the copy and passes it to setConfig,
 * and configChanged leads back to showConfig. Because that can happen on each key, contract forms
 * and weight rows are recreated only when their list of ids or months changes, and otherwise
 * updated in place. Contract forms that start closed are built one by one from a timer.
 */
#include "SupplyView.h"

#include "ContractEditor.h"
#include "SupplyProposal.h"
#include "core/Dates.h"
#include "core/Household.h"
#include "core/NumberText.h"
#include "supply/SupplyNumber.h"
#include "supply/SupplyStore.h"
#include "ui/views/FlowLayout.h"
#include "ui/views/Icons.h"
#include "ui/views/Style.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

using Style::named;
using Style::TextStyle;

namespace {

const QLocale german(QLocale::German, QLocale::Germany);

// Starts from the font that Style::label has given the label and changes nothing but the weight,
// so the size of the text style stays. The font is a copy and has to be set again to take effect.
QLabel* boldLabel(const QString& text, TextStyle style, QWidget* parent)
{
    QLabel* label = Style::label(text, style, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// Only an address whose text names the scheme "https" exactly: QUrl would
// lower-case "HTTPS".
bool isHttpsAddress(const QString& text)
{
    // The comparison is case-sensitive and runs on the raw text, before QUrl can normalise the
    // scheme.
    if (!text.startsWith(QLatin1String("https:")))
        return false;
    // A valid URL may still lack a host: "https:karte" parses as a scheme and a path, so the host
    // is tested as well.
    const QUrl address(text, QUrl::StrictMode);
    return address.isValid() && !address.host().isEmpty();
}

// Used both when a group is created and when showContracts refreshes its title, so the two texts
// cannot drift apart.
QString contractTitle(const SupplyContract& contract)
{
    return contract.supplier + QStringLiteral(" · ") + contract.from + QStringLiteral(" – ") +
           contract.until + (contract.active ? QStringLiteral(" · aktiv") : QStringLiteral(" · Entwurf"));
}

} // namespace

// Keeps a reference to the store, which therefore has to outlive the page. The payments callable
// is called once, with this page as parent, and its widget takes its place in the column. The
// order of the addWidget calls is the order on the page; parts without content yet get an empty
// holder widget that keeps their place.
SupplyView::SupplyView(SupplyStore& supply, const Section& payments, QWidget* parent)
    : QWidget(parent), m_supply(supply)
{
    setObjectName(QStringLiteral("supplyPage"));
    // A day key such as 2025-03-14 cut to seven characters gives 2025-03, the form the month field
    // asks for. This has to come before buildIndexSeries, which copies m_month into that field.
    m_month = Dates::key(QDateTime::currentDateTimeUtc()).left(7);
    setAccessibleName(QStringLiteral("Lieferantenverträge & Zahlungen"));
    // A section of the page that shows it: that page scrolls.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    QWidget* body = this;

    column->addWidget(
        named(boldLabel(QStringLiteral("Lieferantenverträge & Zahlungen"), TextStyle::title2, body),
              QStringLiteral("supplyTitle")));
    column->addWidget(Style::label(
        QStringLiteral(
            "Alle Beträge in Euro, außer Indexformel/Deckel in ct/kWh. Gültig ab einschließlich, bis "
            "ausschließlich. Nur Haus trägt kVA-Pauschalen; Atelier ist kostenlos. Entwürfe erst nach "
            "Prüfung aktivieren."),
        TextStyle::callout, body));
    column->addWidget(buildActions(body));

    m_automatic =
        Style::toggle(QStringLiteral("COCITER täglich abrufen · nur neue abgeschlossene BELIX-Monate "
                                     "automatisch übernehmen"),
                      QStringLiteral("supplyAutomatic"), body);
    // toggled also fires when code changes the box, so a state that the store already has is not
    // written back.
    connect(m_automatic, &QCheckBox::toggled, this, [this](bool on) {
        if (m_supply.config().automatic == on)
            return;
        // The whole configuration is copied, changed in one place and handed back, so the
        // contracts, weights and other settings pass through as they were. The other edit handlers
        // of this page work in the same way.
        SupplyConfig config = m_supply.config();
        config.automatic = on;
        m_supply.setConfig(config);
    });
    column->addWidget(m_automatic);

    QGroupBox* latest =
        Style::group(QStringLiteral("Zuletzt veröffentlichter BELIX"), QStringLiteral("supplyLatest"), body);
    // The index's lines are drawn anew in a widget of their own, so that a
    // reader meets them before the fixed note below them.
    m_latest = named(new QWidget(latest), QStringLiteral("supplyLatestLines"));
    m_latestColumn = new QVBoxLayout(m_latest);
    m_latestColumn->setContentsMargins(0, 0, 0, 0);
    m_latestColumn->setSpacing(8);
    latest->layout()->addWidget(m_latest);
    latest->layout()->addWidget(Style::label(
        QStringLiteral(
            "Automatisch über den täglichen COCITER-Collector. Bei Abruffehlern bleiben die lokalen Werte "
            "erhalten; neuer Versuch nach fünf Minuten."),
        TextStyle::caption, latest));
    column->addWidget(latest);

    m_hint = named(Style::label(QString(), TextStyle::body, body), QStringLiteral("supplyHint"));
    m_hint->setTextFormat(Qt::RichText);
    {
        const QIcon icon = Icons::symbol(QStringLiteral("info.circle"));
        // Icon and text share one row widget. showConfig hides both at once through the label's
        // parent, so the label has to stay a direct child of this row.
        auto* hintRow = new QWidget(body);
        hintRow->setObjectName(QStringLiteral("supplyHintRow"));
        auto* row = new QHBoxLayout(hintRow);
        row->setContentsMargins(0, 0, 0, 0);
        auto* symbol = new QLabel(hintRow);
        symbol->setPixmap(icon.pixmap(16, 16));
        row->addWidget(symbol);
        m_hint->setParent(hintRow);
        m_hint->setTextFormat(Qt::PlainText);
        m_hint->setText(QStringLiteral(
            "Nächster Schritt: Vertrag unten prüfen, Haus-kVA ergänzen, aktivieren und speichern."));
        Style::setTextColor(m_hint, Style::orange());
        row->addWidget(m_hint, 1);
        column->addWidget(hintRow);
    }

    m_busy = named(Style::busyRow(QStringLiteral("COCITER-Daten werden abgerufen …"), body),
                   QStringLiteral("supplyBusy"));
    column->addWidget(m_busy);
    m_message =
        named(Style::secondaryLabel(QString(), TextStyle::body, body), QStringLiteral("supplyMessage"));
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_message);

    // Empty until showPending fills it; the same method hides the whole widget while the store has
    // no fetched feed.
    m_pending = named(new QWidget(body), QStringLiteral("supplyPending"));
    m_pendingColumn = new QVBoxLayout(m_pending);
    m_pendingColumn->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_pending);

    m_contracts = named(new QWidget(body), QStringLiteral("supplyContracts"));
    m_contractsColumn = new QVBoxLayout(m_contracts);
    // A timer, not a queued call: the window paints and takes input between two forms.
    m_contractBuilder = new QTimer(this);
    // Single shot, because buildNextContract starts it again itself as long as a form is left.
    // Once all forms are built, the timer rests.
    m_contractBuilder->setSingleShot(true);
    m_contractBuilder->setInterval(1);
    connect(m_contractBuilder, &QTimer::timeout, this, &SupplyView::buildNextContract);
    m_contractsColumn->setContentsMargins(0, 0, 0, 0);
    m_contractsColumn->setSpacing(8);
    column->addWidget(m_contracts);
    // This call and the next create the layouts and fields that showIndexLines and showWeights use
    // without a null test, so both must run before showStore.
    column->addWidget(buildIndexSeries(body));
    column->addWidget(buildWeights(body));
    // Filled by showReview, which also hides it while there is no fetched feed.
    m_review = named(new QWidget(body), QStringLiteral("supplyReviewSection"));
    m_reviewColumn = new QVBoxLayout(m_review);
    m_reviewColumn->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_review);

    auto* divider = new QFrame(body);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    column->addWidget(boldLabel(QStringLiteral("Tatsächlich gezahlte Abschläge"), TextStyle::headline, body));
    column->addWidget(payments(body));

    column->addWidget(Style::label(
        QStringLiteral(
            "Alte Tarife und Kostenpläne bleiben unverändert erhalten und wurden als inaktive Verträge "
            "übernommen. Alte Sammelzahlungen werden nicht zusätzlich gebucht. Die gemeinsame "
            "Kostenberechnung steht unter Hausbilanz & Kosten."),
        TextStyle::caption, body));
    column->addStretch(1);

    // Typing in an editor changes the configuration on every key: that
    // redraws only what shows the configuration.
    connect(&supply, &SupplyStore::configChanged, this, &SupplyView::showConfig);
    // Each of the three signals redraws all four parts, since they overlap in what they read: the
    // latest value needs the indexes and the time of the check, while the pending line and the
    // review combine the indexes with the fetched feed.
    for (auto changed :
         {&SupplyStore::indexesChanged, &SupplyStore::pendingChanged, &SupplyStore::lastCheckedChanged})
        connect(&supply, changed, this, [this] {
            showLatestIndex();
            showPending();
            showIndexLines();
            showReview();
        });
    for (auto changed :
         {&SupplyStore::writableChanged, &SupplyStore::busyChanged, &SupplyStore::messageChanged})
        connect(&supply, changed, this, &SupplyView::showStatus);
    // The constructor may run before the store has loaded, and expandInitially then returns
    // without a choice. This is its second chance, and the moment at which the action row can
    // become usable.
    connect(&supply, &SupplyStore::readyChanged, this, [this] {
        showStatus();
        expandInitially();
    });
    // Comes before showStore on purpose: the chosen id is already in m_expanded when showContracts
    // creates the groups, so that form is built and opened at once instead of waiting for the
    // timer.
    expandInitially();
    showStore();
}

// The buttons share one parent, so showStatus can switch the whole row with a single call.
QWidget* SupplyView::buildActions(QWidget* parent)
{
    m_actions = named(new QWidget(parent), QStringLiteral("supplyActions"));
    auto* row = new FlowLayout(m_actions);
    QPushButton* save = Style::button(QStringLiteral("Speichern"), QStringLiteral("supplySave"), m_actions);
    // The click only starts the coroutine, and the empty callback ignores its end: what comes of
    // it reaches the page through the store's signals. The context object is the store, not the
    // page. The other asynchronous store calls here follow the same pattern.
    connect(save, &QPushButton::clicked, this, [this] { QCoro::connect(m_supply.save(), &m_supply, [] {}); });
    QPushButton* addTemplate = Style::button(QStringLiteral("COCITER-Vorlage hinzufügen"),
                                             QStringLiteral("supplyAddTemplate"), m_actions);
    // The appended contract makes the id list longer than m_shownContracts, so the next
    // showContracts recreates all groups, with the new one last.
    connect(addTemplate, &QPushButton::clicked, this, [this] {
        SupplyConfig config = m_supply.config();
        config.contracts.append(SupplyContract::cociter());
        m_supply.setConfig(config);
    });
    m_fetch = Style::button(QStringLiteral("COCITER abrufen"), QStringLiteral("supplyFetch"), m_actions);
    connect(m_fetch, &QPushButton::clicked, this,
            [this] { QCoro::connect(m_supply.refresh(true), &m_supply, [] {}); });
    row->addWidget(save);
    row->addWidget(addTemplate);
    row->addWidget(m_fetch);
    return m_actions;
}

// Opens one contract for a start: the first active one, or the first of all when none is active.
// With a draft A and active contracts B and C, B is opened. Nothing happens before the store is
// ready, without contracts, or while m_expanded still holds an id, so a group opened by the user
// is not joined by a second one.
void SupplyView::expandInitially()
{
    if (!m_supply.ready() || !m_expanded.isEmpty())
        return;
    const QList<SupplyContract>& contracts = m_supply.config().contracts;
    if (contracts.isEmpty())
        return;
    const auto active =
        std::find_if(contracts.cbegin(), contracts.cend(), [](const SupplyContract& c) { return c.active; });
    const QUuid id = active != contracts.cend() ? active->id : contracts.first().id;
    // Remembered first, because the groups may not exist yet. In that case the lookup below finds
    // nothing and showContracts opens the group when it creates it.
    m_expanded.insert(id);
    // Toggles and m_shownContracts have the same order, so the position of the id is also the
    // position of its button. Checking the button runs the toggled handler, which builds the form.
    const qsizetype index = m_shownContracts.indexOf(id);
    const QList<QToolButton*> toggles = contractToggles();
    if (index >= 0 && index < toggles.size())
        toggles[index]->setChecked(true);
}

// Fills all parts once at the end of the constructor. Later changes come in through the signals,
// which call just the methods they concern.
void SupplyView::showStore()
{
    showStatus();
    showConfig();
    showLatestIndex();
    showPending();
    showIndexLines();
    showReview();
}

void SupplyView::showStatus()
{
    // Before the load has ended a save would silently do nothing.
    m_actions->setEnabled(m_supply.ready() && m_supply.writable());
    // The button sits inside m_actions, and Qt keeps a child of a disabled parent disabled. So
    // this has an effect only while the row itself is enabled.
    m_fetch->setEnabled(!m_supply.busy());
    m_busy->setVisible(m_supply.busy());
    m_message->setText(m_supply.message());
}

void SupplyView::showConfig()
{
    {
        // Following the store must not look like a click, so the box sends no toggled signal while
        // it is set.
        const QSignalBlocker quiet(m_automatic);
        m_automatic->setChecked(m_supply.config().automatic);
    }
    const QList<SupplyContract>& contracts = m_supply.config().contracts;
    // none_of is true for an empty list, so the hint also shows when there is no contract at all.
    // One active contract is enough to hide it.
    m_hint->parentWidget()->setVisible(
        std::none_of(contracts.cbegin(), contracts.cend(), [](const SupplyContract& c) { return c.active; }));
    showContracts();
    showWeights();
}

// Clears the lines and draws them anew, since their number varies: without a stored value there is
// one line, otherwise the check time and the link appear only when there is something to show.
void SupplyView::showLatestIndex()
{
    Style::clearLater(m_latestColumn);
    QWidget* box = m_latest;
    const std::optional<SupplyIndex> latest = m_supply.latestIndex();
    if (!latest) {
        m_latestColumn->addWidget(
            named(Style::label(QStringLiteral("Noch kein veröffentlichter BELIX gespeichert."),
                               TextStyle::body, box),
                  QStringLiteral("supplyLatestNone")));
        return;
    }
    QLabel* value = named(boldLabel(latest->month + QStringLiteral(": ") +
                                        german.toString(latest->value, 'f', 2) + QStringLiteral(" €/MWh"),
                                    TextStyle::title2, box),
                          QStringLiteral("supplyLatestValue"));
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_latestColumn->addWidget(value);
    // Computed afresh on each redraw. m_month is no substitute, because it follows what is typed
    // into the month field of the series.
    const QString month = Dates::key(QDateTime::currentDateTimeUtc()).left(7);
    m_latestColumn->addWidget(
        Style::label(QStringLiteral("Für ") + month +
                         QStringLiteral(" liegt noch kein abgeschlossener Monatswert vor. Der "
                                        "laufende Monat wird nicht geschätzt."),
                     TextStyle::callout, box));
    // The condition tests whether the optional holds a time. Before the first check it is empty
    // and the line is left out.
    if (const std::optional<QDateTime>& checked = m_supply.lastChecked())
        m_latestColumn->addWidget(named(
            Style::label(QStringLiteral("Online geprüft: ") +
                             german.toString(Dates::inZone(*checked), QStringLiteral("d. MMM yyyy, HH:mm")),
                         TextStyle::caption, box),
            QStringLiteral("supplyLatestChecked")));
    m_latestColumn->addWidget(
        named(Style::secondaryLabel(QStringLiteral("Quellabruf des Werts: ") + latest->retrieved,
                                    TextStyle::caption, box),
              QStringLiteral("supplyLatestRetrieved")));
    // The source can be free text typed into the form of buildIndexSeries, such as a note. It
    // becomes a link only when it is an https address.
    if (isHttpsAddress(latest->source)) {
        auto* link = named(new QLabel(QStringLiteral("<a href=\"#\">Originalquelle bei COCITER</a>"), box),
                           QStringLiteral("supplyLatestSource"));
        link->setAccessibleName(QStringLiteral("Originalquelle bei COCITER"));
        const QUrl address(latest->source, QUrl::StrictMode);
        // The href in the label is just "#", which makes Qt draw a link and emit linkActivated.
        // The real address is captured by value, as latest ends with this method while the label
        // lives on.
        connect(link, &QLabel::linkActivated, link, [address] { QDesktopServices::openUrl(address); });
        m_latestColumn->addWidget(link);
    }
}

// Shows how much data is at hand and, if the feed brought warnings, a group that lists them.
// Without a feed the old lines are cleared and the widget is hidden.
void SupplyView::showPending()
{
    Style::clearLater(m_pendingColumn);
    const std::optional<CociterFeed>& pending = m_supply.pending();
    m_pending->setVisible(pending.has_value());
    if (!pending)
        return;
    // The two counts have different origins: the months are those in the store's own series, the
    // cards those of the fetched feed.
    m_pendingColumn->addWidget(
        named(Style::label(QStringLiteral("Lokal verfügbar: %1 BELIX-Monate · %2 Tarifkarten")
                               .arg(m_supply.indexes().size())
                               .arg(pending->cards.size()),
                           TextStyle::callout, m_pending),
              QStringLiteral("supplyAvailable")));
    if (pending->warnings.isEmpty())
        return;
    auto* content = new QWidget(m_pending);
    auto* lines = new QVBoxLayout(content);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->addWidget(
        Style::label(QStringLiteral("Aktuelle Daten wurden geladen. Einzelne ältere Karten konnten nicht "
                                    "gelesen werden; veröffentlichte BELIX-Werte bleiben erhalten."),
                     TextStyle::caption, content));
    for (const QString& warning : pending->warnings) {
        QLabel* line = Style::secondaryLabel(warning, TextStyle::caption, content);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        lines->addWidget(line);
    }
    m_pendingColumn->addWidget(Style::disclosureGroup(
        QStringLiteral("Quellenhinweise & technische Details (%1)").arg(pending->warnings.size()),
        QStringLiteral("supplyWarnings"), content, m_pending));
}

// Recreates the groups only when the ids or their order change. While someone types a supplier
// name into contract A of the list A, B, the ids stay the same and just the titles are updated. If
// C is added, all three groups are created anew.
void SupplyView::showContracts()
{
    const QList<SupplyContract>& contracts = m_supply.config().contracts;
    QList<QUuid> ids;
    for (const SupplyContract& contract : contracts)
        ids.append(contract.id);
    if (ids != m_shownContracts) {
        m_shownContracts = ids;
        Style::clearLater(m_contractsColumn);
        for (const SupplyContract& contract : contracts) {
            auto* editor = new ContractEditor(m_supply, contract.id, m_contracts);
            QWidget* group = Style::disclosureGroup(contractTitle(contract), QStringLiteral("supplyContract"),
                                                    editor, m_contracts);
            // All contract buttons bear the same object name, so the search has to start at this
            // group and not at the page.
            auto* toggle = group->findChild<QToolButton*>(QStringLiteral("supplyContract"));
            const QUuid id = contract.id;
            // The button is checked before the handler below is connected, so the handler does not
            // run here and the form has to be built directly.
            if (m_expanded.contains(id)) {
                editor->build();
                toggle->setChecked(true);
            }
            // An opened group must not wait for its turn with the timer, so its form is built now.
            // build() is called at each opening, also for a form that exists already, and
            // therefore has to bear repeated calls. The id is a copy, since the configuration can
            // be replaced while the button lives.
            connect(toggle, &QToolButton::toggled, this, [this, id, editor](bool open) {
                if (open) {
                    editor->build();
                    m_expanded.insert(id);
                } else {
                    m_expanded.remove(id);
                }
            });
            m_contractsColumn->addWidget(group);
        }
        // The forms of closed groups are left to the timer, which is not started when nothing is
        // left to build.
        if (!contractsBuilt())
            m_contractBuilder->start();
    }
    // Titles follow the edits in place, so the editor keeps the focus.
    const QList<QToolButton*> toggles = contractToggles();
    // Pairs buttons and contracts by position. This holds because the groups were added in the
    // order of the contracts and are recreated when that order changes; the double bound covers
    // lists of unequal length.
    for (qsizetype i = 0; i < toggles.size() && i < contracts.size(); ++i) {
        toggles[i]->setText(Style::shownText(contractTitle(contracts[i])));
        toggles[i]->setAccessibleName(contractTitle(contracts[i]));
    }
}

// True also when there are no forms, so an empty contract list never starts the timer.
bool SupplyView::contractsBuilt() const
{
    const QList<ContractEditor*> editors = m_contracts->findChildren<ContractEditor*>();
    return std::all_of(editors.cbegin(), editors.cend(), [](const ContractEditor* e) { return e->built(); });
}

// Builds at most one form per timeout and then starts the timer again if another is missing. When
// the page first shows three contracts of which one is open, two timeouts build the other two, and
// the second leaves the timer stopped. Forms that the user has opened in the meantime count as
// built and are passed over.
void SupplyView::buildNextContract()
{
    for (ContractEditor* editor : m_contracts->findChildren<ContractEditor*>()) {
        if (!editor->built()) {
            editor->build();
            break;
        }
    }
    if (!contractsBuilt())
        m_contractBuilder->start();
}

// Reads the buttons in layout order, which the callers rely on to match them with contracts by
// index. Each group has to hold its button as a direct child, because the callers use the entries
// without a null test.
QList<QToolButton*> SupplyView::contractToggles() const
{
    QList<QToolButton*> result;
    for (int i = 0; i < m_contractsColumn->count(); ++i) {
        if (QWidget* group = m_contractsColumn->itemAt(i)->widget())
            result.append(
                group->findChild<QToolButton*>(QStringLiteral("supplyContract"), Qt::FindDirectChildrenOnly));
    }
    return result;
}

// The entry fields write into m_month, m_indexValue and m_indexSource as the user types, and the
// button reads these members, not the fields. They are set here once; later redraws touch only the
// lines below.
QWidget* SupplyView::buildIndexSeries(QWidget* parent)
{
    auto* content = new QWidget(parent);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto* entry = new QWidget(content);
    auto* row = new FlowLayout(entry);
    QLineEdit* month = Style::field(QStringLiteral("YYYY-MM"), QStringLiteral("supplyIndexMonth"), entry);
    month->setText(m_month);
    // textEdited reports typing but not setText, so values that the code puts into a field do not
    // come back here as edits.
    connect(month, &QLineEdit::textEdited, this, [this](const QString& text) { m_month = text; });
    QLineEdit* value = Style::field(QStringLiteral("€/MWh"), QStringLiteral("supplyIndexValue"), entry);
    // The shortest form that reads back to the same number: 85.4 gives "85,4" without trailing
    // zeros.
    value->setText(german.toString(m_indexValue, 'f', QLocale::FloatingPointShortest));
    // Text that is no number keeps the last valid value.
    connect(value, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (const std::optional<double> number = NumberText::fromGerman(text))
            m_indexValue = *number;
    });
    QLineEdit* source = Style::field(QStringLiteral("Quelle"), QStringLiteral("supplyIndexSource"), entry);
    source->setText(m_indexSource);
    connect(source, &QLineEdit::textEdited, this, [this](const QString& text) { m_indexSource = text; });
    QPushButton* enter =
        Style::button(QStringLiteral("Monat eintragen"), QStringLiteral("supplyIndexEnter"), entry);
    connect(enter, &QPushButton::clicked, this, [this] {
        // The final false marks the value as entered by hand, which showIndexLines prints as
        // "manuell". Today's day key goes in as the day of retrieval.
        const SupplyIndex index{m_month, m_indexValue, m_indexSource,
                                Dates::key(QDateTime::currentDateTimeUtc()), false};
        QCoro::connect(m_supply.acceptIndex(index), &m_supply, [] {});
    });
    // The casts give the list one common element type; from QLineEdit and QPushButton pointers the
    // compiler could not deduce it.
    for (QWidget* widget : {static_cast<QWidget*>(month), static_cast<QWidget*>(value),
                            static_cast<QWidget*>(source), static_cast<QWidget*>(enter)})
        row->addWidget(widget);
    column->addWidget(entry);
    // The lines have a widget of their own, so a redraw can clear them without touching the entry
    // fields and a half-typed value.
    m_indexLines = named(new QWidget(content), QStringLiteral("supplyIndexLines"));
    m_indexLinesColumn = new QVBoxLayout(m_indexLines);
    m_indexLinesColumn->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_indexLines);
    return Style::disclosureGroup(QStringLiteral("BELIX-Monatsreihe · €/MWh"),
                                  QStringLiteral("supplyIndexSeries"), content, parent);
}

// Draws the series in the store's order and with four decimals, so 85.456 reads "85,4560" here but
// "85,46" in the box for the latest value.
void SupplyView::showIndexLines()
{
    Style::clearLater(m_indexLinesColumn);
    for (const SupplyIndex& index : m_supply.indexes()) {
        QLabel* line = named(
            Style::label(index.month + QStringLiteral(": ") + german.toString(index.value, 'f', 4) +
                             QStringLiteral(" €/MWh · ") +
                             (index.automatic ? QStringLiteral("automatisch") : QStringLiteral("manuell")) +
                             QStringLiteral(" · ") + index.source + QStringLiteral(" · ") + index.retrieved,
                         TextStyle::caption, m_indexLines),
            QStringLiteral("supplyIndexLine"));
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_indexLinesColumn->addWidget(line);
    }
}

// Sets up the fields for the profile source, a new month weight and the threshold. Profile source
// and threshold go into the configuration while they are typed; month and weight wait in
// m_weightMonth and m_weight until the button is clicked. The rows of existing weights are left to
// showWeights.
QWidget* SupplyView::buildWeights(QWidget* parent)
{
    auto* content = new QWidget(parent);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(Style::label(
        QStringLiteral(
            "Belgien verwendet für Eintarif RLP0N statt alter Haushalts-SLP. Gewichte müssen für das "
            "konkrete Jahr/Netz vorliegen. Teilmonate werden innerhalb des Monats taggleich verteilt; das "
            "bleibt eine Näherung. Eigene Tagesablesungen zeigen daneben ein alternatives Szenario mit "
            "saisonalen negativen Anteilen."),
        TextStyle::caption, content));
    m_profileSource = Style::field(QStringLiteral("Quelle und Profilbezeichnung"),
                                   QStringLiteral("supplyProfileSource"), content);
    connect(m_profileSource, &QLineEdit::textEdited, this, [this](const QString& text) {
        SupplyConfig config = m_supply.config();
        config.profileSource = text;
        m_supply.setConfig(config);
    });
    column->addWidget(m_profileSource);

    auto* entry = new QWidget(content);
    auto* row = new FlowLayout(entry);
    QLineEdit* month = Style::field(QStringLiteral("YYYY-MM"), QStringLiteral("supplyWeightMonth"), entry);
    month->setText(m_weightMonth);
    connect(month, &QLineEdit::textEdited, this, [this](const QString& text) { m_weightMonth = text; });
    QLineEdit* weight =
        Style::field(QStringLiteral("Monatsgewicht"), QStringLiteral("supplyWeightValue"), entry);
    weight->setText(german.toString(m_weight, 'f', QLocale::FloatingPointShortest));
    connect(weight, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (const std::optional<double> number = NumberText::fromGerman(text))
            m_weight = *number;
    });
    QPushButton* set =
        Style::button(QStringLiteral("Gewicht setzen"), QStringLiteral("supplyWeightSet"), entry);
    connect(set, &QPushButton::clicked, this, [this] {
        SupplyConfig config = m_supply.config();
        // insert replaces the value of a month that is already there, so setting 2025-01 twice
        // leaves one entry with the second weight.
        config.weights.insert(m_weightMonth, m_weight);
        m_supply.setConfig(config);
    });
    for (QWidget* widget :
         {static_cast<QWidget*>(month), static_cast<QWidget*>(weight), static_cast<QWidget*>(set)})
        row->addWidget(widget);
    column->addWidget(entry);

    m_weightRows = named(new QWidget(content), QStringLiteral("supplyWeightRows"));
    m_weightRowsColumn = new QVBoxLayout(m_weightRows);
    m_weightRowsColumn->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_weightRows);

    auto* link = named(new QLabel(QStringLiteral("<a href=\"#\">Offizielle Synergrid-Profile</a>"), content),
                       QStringLiteral("supplySynergridLink"));
    link->setAccessibleName(QStringLiteral("Offizielle Synergrid-Profile"));
    connect(link, &QLabel::linkActivated, link, [] {
        QDesktopServices::openUrl(QUrl(Household::synergridHost +
                                       QStringLiteral("/fr/centre-de-documentation/statistiques-et-donnees/"
                                                      "profils-slp-spp-rlp")));
    });
    column->addWidget(link);

    auto* thresholdRow = new QWidget(content);
    auto* threshold = new FlowLayout(thresholdRow);
    // Created before the label although it stands after it in the row, because fieldLabel needs
    // the field.
    m_nearZero = Style::field(QStringLiteral("Schwelle"), QStringLiteral("supplyNearZero"), thresholdRow);
    threshold->addWidget(
        Style::fieldLabel(QStringLiteral("Saldo-Kennzahl erst ab kWh"), m_nearZero, thresholdRow));
    connect(m_nearZero, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Text that is no number leaves the stored threshold alone. The field is then put right at
        // the next configuration change, by showWeights.
        if (const std::optional<double> number = NumberText::fromGerman(text)) {
            SupplyConfig config = m_supply.config();
            config.nearZero = *number;
            m_supply.setConfig(config);
        }
    });
    threshold->addWidget(m_nearZero);
    column->addWidget(thresholdRow);
    return Style::disclosureGroup(QStringLiteral("Monatsverteilung · RLP-Gewichte bearbeiten"),
                                  QStringLiteral("supplyWeights"), content, parent);
}

// Runs on each configuration change, including those caused by typing in these very fields, so it
// must not disturb a field that already agrees with the store.
void SupplyView::showWeights()
{
    const SupplyConfig& config = m_supply.config();
    // Fields are set only when their value differs, so typing is left alone.
    if (m_profileSource->text() != config.profileSource)
        m_profileSource->setText(config.profileSource);
    // Compares numbers, not text. If "0,50" is typed, the store holds 0.5 and the field stays as
    // it is; compared as text it would be rewritten to "0,5" under the cursor. Text that is no
    // number yields an empty optional, which differs from any stored value, so the stored number
    // is put back.
    if (NumberText::fromGerman(m_nearZero->text()) != std::optional<double>(config.nearZero))
        m_nearZero->setText(german.toString(config.nearZero, 'f', QLocale::FloatingPointShortest));
    const QStringList keys = config.weights.keys(); // QMap: ascending text order
    // New rows are needed only when a month is added or removed. A changed weight keeps the keys
    // equal, so the field being typed in survives and the loop at the end takes care of the
    // values.
    if (keys != m_shownWeights) {
        m_shownWeights = keys;
        Style::clearLater(m_weightRowsColumn);
        for (const QString& key : keys) {
            auto* line = named(new QWidget(m_weightRows), QStringLiteral("supplyWeightRow"));
            auto* row = new FlowLayout(line);
            row->addWidget(named(new QLabel(key, line), QStringLiteral("supplyWeightKey")));
            QLineEdit* field = Style::field(QStringLiteral("Gewicht"), QStringLiteral("supplyWeight"), line);
            // Ties the field to its month, so that the loop below can find the right weight
            // without relying on the order of the rows.
            field->setProperty("weightKey", key);
            // The key is captured by value, as the list it comes from ends with this method. Since
            // the month exists already, insert overwrites its weight and the rows are kept.
            connect(field, &QLineEdit::textEdited, this, [this, key](const QString& text) {
                if (const std::optional<double> number = NumberText::fromGerman(text)) {
                    SupplyConfig changed = m_supply.config();
                    changed.weights.insert(key, *number);
                    m_supply.setConfig(changed);
                }
            });
            row->addWidget(field);
            QPushButton* remove =
                Style::button(QStringLiteral("Entfernen"), QStringLiteral("supplyWeightRemove"), line);
            // Without this key the list of months differs from m_shownWeights, so the next
            // showWeights draws the rows anew without it.
            connect(remove, &QPushButton::clicked, this, [this, key] {
                SupplyConfig changed = m_supply.config();
                changed.weights.remove(key);
                m_supply.setConfig(changed);
            });
            row->addWidget(remove);
            m_weightRowsColumn->addWidget(line);
        }
    }
    // Covers rows just created, whose fields are still empty, as well as older ones whose weight
    // was changed elsewhere, for example by "Gewicht setzen" for a month that has a row.
    for (QLineEdit* field : m_weightRows->findChildren<QLineEdit*>(QStringLiteral("supplyWeight"))) {
        const double weight = config.weights.value(field->property("weightKey").toString(), 0.0);
        if (NumberText::fromGerman(field->text()) != std::optional<double>(weight))
            field->setText(german.toString(weight, 'f', QLocale::FloatingPointShortest));
    }
}

// Draws the fetched feed for checking: first its cards with their components, then the index
// values that contradict the local series. It is rebuilt whole each time, so the one thing carried
// over is whether the group was open.
void SupplyView::showReview()
{
    // Has to be read before the clearing below removes the button. Without a group, as on the
    // first call, m_reviewOpen keeps its value, so the state also outlasts a time without a feed.
    if (auto* toggle = m_review->findChild<QToolButton*>(QStringLiteral("supplyReview")))
        m_reviewOpen = toggle->isChecked();
    Style::clearLater(m_reviewColumn);
    const std::optional<CociterFeed>& pending = m_supply.pending();
    m_review->setVisible(pending.has_value());
    if (!pending)
        return;
    auto* content = new QWidget(m_review);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(Style::label(
        QStringLiteral(
            "Bestehende Vertragsformeln bleiben an ihren Abschlussmonat gebunden. Neue Karten werden nur "
            "als inaktive Entwürfe übernommen. Netz- und Steuersätze mit bestätigtem Wirksamkeitsdatum "
            "einzeln übernehmen."),
        TextStyle::caption, content));
    for (const SupplyContract& card : pending->cards) {
        auto* cardColumn = named(new QWidget(content), QStringLiteral("supplyReviewCard"));
        auto* lines = new QVBoxLayout(cardColumn);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->addWidget(boldLabel(card.supplier + QStringLiteral(" · Karte ") + card.cardMonth,
                                   TextStyle::body, cardColumn));
        // The proposal takes component and month by value, so it does not depend on the feed
        // staying in the store.
        for (const SupplyComponent& component : card.components)
            lines->addWidget(new SupplyProposal(m_supply, component, card.cardMonth, cardColumn));
        QPushButton* import = Style::button(QStringLiteral("Karte als Entwurf übernehmen"),
                                            QStringLiteral("supplyReviewImport"), cardColumn);
        // Captures the whole card, not a reference: the feed may have been replaced by a later one
        // when the button is clicked.
        connect(import, &QPushButton::clicked, this,
                [this, card] { QCoro::connect(m_supply.importCard(card), &m_supply, [] {}); });
        lines->addWidget(import);
        column->addWidget(cardColumn);
    }
    // Months the feed values otherwise than the series, derived anew each time.
    const QList<SupplyIndex>& local = m_supply.indexes();
    for (const SupplyIndex& fed : pending->indexes) {
        // Looks for an entry of the same month with another value. With 80 stored for 2025-01, a
        // fed 81.5 gives a correction line and a fed 80 gives none. A month that the series lacks
        // gives none either, as there is nothing to correct.
        const auto differing = std::find_if(local.cbegin(), local.cend(), [&](const SupplyIndex& entry) {
            return entry.month == fed.month && entry.value != fed.value;
        });
        if (differing == local.cend())
            continue;
        const auto first = std::find_if(local.cbegin(), local.cend(),
                                        [&](const SupplyIndex& entry) { return entry.month == fed.month; });
        auto* line = named(new QWidget(content), QStringLiteral("supplyCorrection"));
        auto* row = new FlowLayout(line);
        // The values were compared exactly, so tiny differences count. With two decimals 85.456
        // and 85.457 would both read "85,46"; the six asked for here keep such a difference
        // visible in the fed value.
        row->addWidget(named(new QLabel(QStringLiteral("BELIX ") + fed.month + QStringLiteral(": ") +
                                            supplyNumber(first->value) + QStringLiteral(" → ") +
                                            NumberText::fixed(fed.value, 6),
                                        line),
                             QStringLiteral("supplyCorrectionText")));
        QPushButton* accept = Style::button(QStringLiteral("Indexkorrektur bestätigen"),
                                            QStringLiteral("supplyCorrectionAccept"), line);
        // Passes on a copy of the fed entry. When the series has taken the value and
        // indexesChanged fires, showReview runs again, finds no difference for this month and
        // leaves the line out.
        connect(accept, &QPushButton::clicked, this,
                [this, fed] { QCoro::connect(m_supply.acceptIndex(fed), &m_supply, [] {}); });
        row->addWidget(accept);
        column->addWidget(line);
    }
    QWidget* group = Style::disclosureGroup(QStringLiteral("Import prüfen · ") + pending->generated,
                                            QStringLiteral("supplyReview"), content, m_review);
    // The new group gets the state read at the top, so a redraw during a check does not close it
    // under the reader.
    if (m_reviewOpen)
        group->findChild<QToolButton*>(QStringLiteral("supplyReview"))->setChecked(true);
    m_reviewColumn->addWidget(group);
}
