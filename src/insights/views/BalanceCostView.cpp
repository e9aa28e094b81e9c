/*
 * Builds the page's widgets once and refills them from the billing, meter, feed, supply and
 * insights stores. Their change signals lead to inputsChanged(), which queues a single redraw();
 * that finds the period for m_periodID, refills the picker and goes on to showBalance() and
 * showHistory(), or shows the empty state. The history rows are rebuilt on every redraw with a
 * period, the cost card only for another period. saveDate() goes the other way, into the insights
 * settings, whose signal brings the page round again. The date field is filled only when the page
 * appears, so a redraw leaves typed text alone.
 */
#include "BalanceCostView.h"

#include "core/Dates.h"
#include "feeds/FeedStore.h"
#include "insights/InsightMath.h"
#include "insights/InsightsStore.h"
#include "meter/BillingMath.h"
#include "meter/BillingStore.h"
#include "meter/MeterStore.h"
#include "supply/SupplyStore.h"
#include "ui/views/EmptyState.h"
#include "ui/views/FlowLayout.h"
#include "ui/views/Style.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

using Style::named;
using Style::TextStyle;

namespace {

const QString emDash = QStringLiteral("—");

QLabel* text(const QString& content, TextStyle style, const QString& name, QWidget* parent)
{
    return named(Style::label(content, style, parent), name);
}

QLabel* bold(const QString& content, TextStyle style, const QString& name, QWidget* parent)
{
    return named(Style::emphasizedLabel(content, style, parent), name);
}

// Two decimals with a decimal point whatever the locale, as the figures of
// this page have always read.
QString fixed(double value, const char* unit)
{
    // The unit is decoded as UTF-8 because "€" lies outside ASCII. 3.14159 with "kWh" becomes
    // "3.14 kWh".
    return QString::asprintf("%.2f ", value) + QString::fromUtf8(unit);
}

QString kWh(std::optional<double> value)
{
    // Unknown and zero must look different: no value gives the dash, 0 gives "0.00 kWh".
    return value ? fixed(*value, "kWh") : emDash;
}

// A metric tile: the label small, the figure large below it, sharing the
// row's width with the others; returns the figure's label.
QLabel* metricTile(const QString& label, const QString& name, QWidget* parent, QWidget** tile)
{
    // The caller needs two things: the frame, handed out through `tile`, to place in its row, and
    // the returned label to refill later. The object names derive from `name`: "balanceDelta" also
    // yields "balanceDeltaTile" and "balanceDeltaLabel".
    auto* frame = new QFrame(parent);
    frame->setObjectName(name + QStringLiteral("Tile"));
    Style::makeCard(frame, 10);
    frame->setMinimumWidth(180);
    FlowLayout::stretch(frame);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(4);
    column->addWidget(text(label, TextStyle::caption, name + QStringLiteral("Label"), frame));
    QLabel* value = bold(emDash, TextStyle::title2, name, frame);
    column->addWidget(value);
    *tile = frame;
    return value;
}

} // namespace

BalanceCostView::BalanceCostView(Stores stores, StudioCommissioned studioCommissioned, CostCard costCard,
                                 QWidget* parent)
    : QScrollArea(parent), m_stores(stores), m_studioCommissioned(std::move(studioCommissioned)),
      m_costCard(std::move(costCard))
{
    setObjectName(QStringLiteral("balanceCostPage"));
    setAccessibleName(QStringLiteral("Hausbilanz & Kosten"));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Comes before the connections and the first redraw, since both use the widgets created here.
    build();

    connect(&m_stores.billing, &BillingStore::startsChanged, this, &BalanceCostView::inputsChanged);
    connect(&m_stores.meter, &MeterStore::readingsChanged, this, &BalanceCostView::inputsChanged);
    connect(&m_stores.feeds, &FeedStore::rowsChanged, this, &BalanceCostView::inputsChanged);
    connect(&m_stores.supply, &SupplyStore::configChanged, this, &BalanceCostView::inputsChanged);
    connect(&m_stores.supply, &SupplyStore::indexesChanged, this, &BalanceCostView::inputsChanged);
    InsightsStore& insights = m_stores.insights;
    connect(&insights, &InsightsStore::configChanged, this, &BalanceCostView::inputsChanged);
    // Ready and writable do not alter the figures, but they decide whether the date can be saved.
    connect(&insights, &InsightsStore::readyChanged, this, &BalanceCostView::inputsChanged);
    connect(&insights, &InsightsStore::writableChanged, this, &BalanceCostView::inputsChanged);
    // A message changes just this one label, so it is set directly and costs no redraw.
    connect(&insights, &InsightsStore::messageChanged, this,
            [this](const QString& message) { m_message->setText(message); });
    redraw();
}

void BalanceCostView::build()
{
    QVBoxLayout* column = Style::scrollPage(this, 18);
    QWidget* body = column->parentWidget();
    column->addWidget(bold(QStringLiteral("Hausbilanz & Kosten"), TextStyle::largeTitle,
                           QStringLiteral("balanceTitle"), body));

    auto* pickerRow = new QWidget(body);
    auto* pickerLayout = new QHBoxLayout(pickerRow);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->addWidget(new QLabel(QStringLiteral("Ablesezeitraum"), pickerRow));
    m_picker = named(new QComboBox(pickerRow), QStringLiteral("balancePeriod"));
    m_picker->setAccessibleName(QStringLiteral("Ablesezeitraum"));
    m_picker->setMinimumWidth(240);
    pickerLayout->addWidget(m_picker);
    pickerLayout->addStretch();
    column->addWidget(pickerRow);
    // `activated` reports only a choice by the user, not the index that redraw() sets. The id is
    // remembered rather than the row, because rows shift when a period is added.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        m_periodID = m_picker->itemData(index).toString();
        redraw();
    });

    m_empty = named(new EmptyState(QStringLiteral("calendar"), QStringLiteral("Keine Ablesezeiträume"),
                                   QStringLiteral("Zuerst einen offiziellen Ablesezeitraum erfassen."), body),
                    QStringLiteral("balanceEmpty"));
    column->addWidget(m_empty);

    m_content = named(new QWidget(body), QStringLiteral("balanceContent"));
    auto* content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(18);
    column->addWidget(m_content);
    column->addStretch();

    m_headline = text(QString(), TextStyle::headline, QStringLiteral("balanceHeadline"), m_content);
    content->addWidget(m_headline);

    auto* tiles = new AdaptiveRow(m_content);
    tiles->setObjectName(QStringLiteral("balanceTiles"));
    QWidget* tile = nullptr;
    // `tile` is overwritten by each metricTile() call, so every frame has to be added to the row
    // before the next one is made.
    m_generation =
        metricTile(QStringLiteral("PV-Erzeugung"), QStringLiteral("balanceGeneration"), tiles, &tile);
    tiles->addWidget(tile);
    m_delta = metricTile(QStringLiteral("Netzsaldo"), QStringLiteral("balanceDelta"), tiles, &tile);
    tiles->addWidget(tile);
    m_consumption =
        metricTile(QStringLiteral("Hausverbrauch"), QStringLiteral("balanceConsumption"), tiles, &tile);
    tiles->addWidget(tile);
    content->addWidget(tiles);

    content->addWidget(
        text(QStringLiteral(
                 "Hausverbrauch = PV-Erzeugung + Änderung des rückwärtslaufenden Zählers. Tagesdaten werden "
                 "von der Startablesung einschließlich bis zum Tag der Endablesung ausschließlich "
                 "verwendet. Morgendliche Ablesungen werden dabei näherungsweise Tagesgrenzen zugeordnet; "
                 "unterschiedliche Uhrzeiten erzeugen eine Abweichung."),
             TextStyle::callout, QStringLiteral("balanceExplanation"), m_content));
    m_missing = text(QString(), TextStyle::body, QStringLiteral("balanceMissing"), m_content);
    Style::setTextColor(m_missing, Style::orange());
    content->addWidget(m_missing);
    m_negative =
        text(QStringLiteral("Negative Hausbilanz: Zeitgrenzen, Zählerstände und Quellen prüfen. Kein "
                            "plausibler Verbrauchswert."),
             TextStyle::body, QStringLiteral("balanceNegative"), m_content);
    Style::setTextColor(m_negative, Style::orange());
    content->addWidget(m_negative);

    auto* dateRow = new AdaptiveRow(m_content);
    dateRow->setObjectName(QStringLiteral("balanceDateRow"));
    m_commissioning = Style::field(QStringLiteral("Inbetriebnahme Atelier YYYY-MM-DD (optional)"),
                                   QStringLiteral("balanceCommissioning"), dateRow);
    m_commissioning->setMinimumWidth(320);
    dateRow->addWidget(m_commissioning);
    m_saveDate = Style::button(QStringLiteral("Datum speichern"), QStringLiteral("balanceSaveDate"), dateRow);
    dateRow->addWidget(m_saveDate);
    content->addWidget(dateRow);
    connect(m_saveDate, &QPushButton::clicked, this, &BalanceCostView::saveDate);
    m_commissioningNote =
        text(QString(), TextStyle::caption, QStringLiteral("balanceCommissioningNote"), m_content);
    content->addWidget(m_commissioningNote);

    // The holder keeps the card's place in the column: the card can be swapped or absent without
    // moving the widgets around it.
    auto* cardHolder = named(new QWidget(m_content), QStringLiteral("balanceCostCardSlot"));
    m_cardSlot = new QVBoxLayout(cardHolder);
    m_cardSlot->setContentsMargins(0, 0, 0, 0);
    content->addWidget(cardHolder);

    content->addWidget(
        Style::secondaryLabel(QStringLiteral("Verträge, Monatsgewichte und Zahlungen unter Zähler & Kosten → "
                                             "Tarife & Zahlungen bearbeiten."),
                              TextStyle::caption, m_content));
    content->addWidget(bold(QStringLiteral("Historische Ablesezeiträume"), TextStyle::title2,
                            QStringLiteral("balanceHistoryTitle"), m_content));
    // An empty placeholder at first; showHistory() puts a filled widget of the same name in its
    // place.
    m_history = named(new QWidget(m_content), QStringLiteral("balanceHistory"));
    content->addWidget(m_history);

    m_message = text(QString(), TextStyle::body, QStringLiteral("balanceMessage"), m_content);
    content->addWidget(m_message);
}

QList<BillingPeriodSummary> BalanceCostView::periods() const
{
    // Computed anew on each call and returned by value, so a pointer to a period is good only
    // while the caller keeps the list.
    return BillingMath::periods(m_stores.billing.starts(), m_stores.meter.readings());
}

QString BalanceCostView::chosenPeriod() const
{
    // Falls back like redraw(): an id that no longer exists gives the first period, and no periods
    // give an empty string. m_periodID itself is left as it is, so the choice applies again if
    // that period returns.
    const QList<BillingPeriodSummary> all = periods();
    for (const BillingPeriodSummary& period : all) {
        if (period.id() == m_periodID)
            return period.id();
    }
    return all.isEmpty() ? QString() : all.first().id();
}

void BalanceCostView::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    // Every appearance starts over: the day that applies, the newest period.
    m_commissioning->setText(m_studioCommissioned ? m_studioCommissioned().value_or(QString()) : QString());
    const QList<BillingPeriodSummary> all = periods();
    m_periodID = all.isEmpty() ? QString() : all.first().id();
    redraw();
}

void BalanceCostView::inputsChanged()
{
    // Several signals in one turn of the event loop share one redraw: the first one queues it, the
    // others find the flag set. A redraw is costly, as it recomputes the periods and rebuilds the
    // history.
    if (m_scheduled)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the redraw, so that a change signalled during it queues another one
            // instead of being lost.
            m_scheduled = false;
            redraw();
        },
        Qt::QueuedConnection);
}

void BalanceCostView::redraw()
{
    const QList<BillingPeriodSummary> all = periods();
    // Points into `all`, which is const and lives to the end of this method, so the pointer holds
    // for the calls below. The first period is the choice when no id matches.
    const BillingPeriodSummary* chosen = all.isEmpty() ? nullptr : &all.first();
    for (const BillingPeriodSummary& period : all) {
        if (period.id() == m_periodID) {
            chosen = &period;
            break;
        }
    }

    {
        // Clearing and refilling changes the current index several times; none of those steps
        // should reach a listener as a selection.
        const QSignalBlocker quiet(m_picker);
        m_picker->clear();
        for (const BillingPeriodSummary& period : all)
            m_picker->addItem(period.start.day + QStringLiteral(" – ") +
                                  (period.end ? period.end->day : QStringLiteral("offen")),
                              period.id());
        // The rows were added in the order of `all`, so the distance from its start is the row:
        // the third period gives 2. With no period, -1 leaves the picker without a selection.
        m_picker->setCurrentIndex(chosen ? int(chosen - all.constData()) : -1);
    }

    m_empty->setVisible(!chosen);
    m_content->setVisible(chosen);
    if (!chosen) {
        // A card belongs to a period, so it goes when there is none. Resetting m_cardPeriod as
        // well leaves no trace of the old period when one appears again.
        if (m_card) {
            m_cardSlot->removeWidget(m_card);
            m_card->setParent(nullptr);
            m_card->deleteLater();
            m_card = nullptr;
            m_cardPeriod.reset();
        }
        return;
    }
    showBalance(*chosen);
    showHistory(all);
    m_message->setText(m_stores.insights.message());
}

void BalanceCostView::showBalance(const BillingPeriodSummary& period)
{
    m_headline->setText(QStringLiteral("Bilanz bis zur letzten Ablesung: ") + period.latest.day);
    // To the latest reading, not the end: the figures of a running period grow.
    const HouseBalance balance =
        InsightMath::house(period.start, period.latest, m_stores.feeds.rows(), m_stores.meter.readings(),
                           m_studioCommissioned ? m_studioCommissioned() : std::nullopt);
    m_generation->setText(kWh(balance.generation));
    m_delta->setText(kWh(period.delta()));
    m_consumption->setText(kWh(balance.consumption));
    // The text is filled in even for 0 days; visibility alone decides whether it is seen.
    m_missing->setText(QString::number(balance.missing) +
                       QStringLiteral(" Tage ohne vollständige PV-Daten: Hausverbrauch bleibt unbekannt."));
    m_missing->setVisible(balance.missing >= 1);
    // By the formula on the page, 3000 kWh generated and a meter 3200 kWh lower give -200 kWh,
    // which is shown together with this warning. An unknown consumption must be ruled out first,
    // before the value is read.
    m_negative->setVisible(balance.consumption && *balance.consumption < 0);

    // A skipped save would leave the day in memory only, looking stored.
    const InsightsStore& insights = m_stores.insights;
    m_saveDate->setEnabled(insights.ready() && insights.writable());
    const std::optional<QString> applying = m_studioCommissioned ? m_studioCommissioned() : std::nullopt;
    // A date saved here is tested first, so the plant data is named as the source only when the
    // settings hold no date of their own.
    if (insights.config().studioCommissioned)
        m_commissioningNote->setText(QStringLiteral(
            "Es gilt das hier gespeicherte Inbetriebnahmedatum. Davor fehlende Atelierwerte werden als 0 "
            "behandelt."));
    else if (applying)
        m_commissioningNote->setText(QStringLiteral("Übernommen aus den geprüften PV-Anlagendaten: ") +
                                     *applying +
                                     QStringLiteral(". Davor fehlende Atelierwerte werden als 0 behandelt."));
    else
        m_commissioningNote->setText(QStringLiteral(
            "Inbetriebnahme fehlt: Datum hier bestätigen oder die Angaben unter "
            "PV-Wirtschaftlichkeit prüfen. Nur davor dürfen fehlende Atelierwerte als 0 gelten."));

    // The card follows its inputs itself; it is made anew only for another period.
    if (m_card && m_cardPeriod == period)
        return;
    if (m_card) {
        // Out of the page at once, deleted once the event that got here is done.
        m_cardSlot->removeWidget(m_card);
        // Hidden before it loses its parent, because a widget without one counts as a window of
        // its own.
        m_card->hide();
        m_card->setParent(nullptr);
        m_card->deleteLater();
        m_card = nullptr;
    }
    // Without a card factory the slot stays empty. Otherwise addWidget() places the card under the
    // holder, which owns it from then on.
    if (m_costCard) {
        m_card = m_costCard(period, m_cardSlot->parentWidget());
        m_cardSlot->addWidget(m_card);
        m_cardPeriod = period;
    }
}

void BalanceCostView::showHistory(const QList<BillingPeriodSummary>& periods)
{
    auto* history = named(new QWidget(m_history->parentWidget()), QStringLiteral("balanceHistory"));
    auto* rows = new QVBoxLayout(history);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    const QList<MeterReading>& readings = m_stores.meter.readings();
    for (const BillingPeriodSummary& period : periods) {
        auto* row = named(new QWidget(history), QStringLiteral("balancePeriodRow"));
        // All rows share one object name; the period's id tells them apart.
        row->setAccessibleName(period.id());
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        // Wrapping is switched off so that each cell stays on one line, and the stretch between
        // the cells takes up the spare width.
        const auto cell = [row](const QString& content, const QString& name) {
            QLabel* label = text(content, TextStyle::body, name, row);
            label->setWordWrap(false);
            return label;
        };
        line->addWidget(cell(period.start.day, QStringLiteral("balanceRowStart")));
        // A running period has no end yet, so the row shows the day of its latest reading, while
        // the picker calls the same period "offen".
        line->addWidget(cell(QStringLiteral("bis ") + (period.end ? period.end->day : period.latest.day),
                             QStringLiteral("balanceRowEnd")));
        line->addStretch(1);
        // A period without a usable difference is marked as a meter change here, while the tile
        // above shows only the dash for it.
        const std::optional<double> delta = period.delta();
        line->addWidget(cell(delta ? fixed(*delta, "kWh") : QStringLiteral("Zählerwechsel"),
                             QStringLiteral("balanceRowDelta")));
        const CompletedSupplyReport report = m_stores.supply.completed(period, readings);
        const std::optional<double> total = report.result.total();
        // The day in `through` is exclusive, hence "bis vor": a total of 812.5 reads "812.50 € ·
        // bis vor" and then that day. Without a total the cell holds only the dash, whatever
        // `through` says.
        line->addWidget(
            cell(total ? fixed(*total, "€") + QStringLiteral(" · bis vor ") + report.through.value_or(emDash)
                       : emDash,
                 QStringLiteral("balanceRowCost")));
        rows->addWidget(row);
    }
    Style::replaceLater(m_history, history);
    // Must follow the swap: the next redraw takes m_history as the widget to replace and its
    // parent as the place for the new one.
    m_history = history;
}

void BalanceCostView::saveDate()
{
    InsightsStore& insights = m_stores.insights;
    const QString day = m_commissioning->text();
    // Empty text is allowed and removes the stored date. Anything else has to parse as a day; if
    // it does not, the settings stay untouched and the typed text remains for correction.
    if (!day.isEmpty() && !Dates::parse(day)) {
        insights.setMessage(QStringLiteral("Ungültiges Inbetriebnahmedatum"));
        return;
    }
    // Works on a copy of the whole settings, so the profiles and other edits in memory are carried
    // along unchanged.
    InsightsConfig config = insights.config();
    config.studioCommissioned = day.isEmpty() ? std::nullopt : std::optional<QString>(day);
    // Has to come before save(), which writes what the store holds. The signal it emits only
    // queues a redraw, so the page is not rebuilt in the middle of this method.
    insights.setConfig(config);
    // Nothing is left to do on completion: save() reports success or failure as the store's
    // message, which reaches the label through messageChanged.
    QCoro::connect(insights.save(), &insights, [] {});
}
