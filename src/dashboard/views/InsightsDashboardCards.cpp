/*
 * Builds the content of the dashboard's evaluation cards from the stores and, for the same layout
 * ids, a text key that tells whether a card built now would look different from the one on screen.
 * card() and cardKey() branch on the id alike, and an id neither knows falls through to the
 * notices in both, as it does in cardFrame(). For devices, runs and notices the shown texts are
 * first gathered in a plain list, and both widget and key come from that list, so a newly shown
 * field has to enter the list and its key together. No result is kept between calls: each one
 * reads the stores again. The helpers at the top supply the labels, number texts and empty states
 * that the cards share.
 */
#include "InsightsDashboardCards.h"

#include "DashboardBadge.h"
#include "DashboardDeviceHistory.h"
#include "DashboardStyle.h"
#include "InsightsDashboardParts.h"
#include "core/Dates.h"
#include "core/NumberText.h"
#include "feeds/FeedStore.h"
#include "insights/InsightMath.h"
#include "insights/InsightsStore.h"
#include "meter/MeterStore.h"
#include "ui/EnergyPalette.h"
#include "ui/views/Icons.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QVBoxLayout>

using namespace DashboardParts;

namespace {

// Hands the label back so that naming fits inside an addWidget() call.
QLabel* named(QLabel* label, const QString& name)
{
    label->setObjectName(name);
    return label;
}

// Works on a copy of the font, so family and size stay as the label's style set them and only the
// weight changes.
QFont weighted(QFont font, QFont::Weight weight)
{
    font.setWeight(weight);
    return font;
}

// Callers cast layout() back to QVBoxLayout with a static_cast, which is not checked at run time;
// the layout made here has to stay of that type.
QWidget* stack(QWidget* parent, int spacing, const QString& name)
{
    auto* widget = new QWidget(parent);
    widget->setObjectName(name);
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return widget;
}

// Read from the widget's palette on each call, so the grey fits the colours in force when the card
// is built. Inside symbolLabel() a parameter of the same name hides this function.
QColor secondary(const QWidget* widget)
{
    return widget->palette().color(QPalette::PlaceholderText);
}

} // namespace

namespace DashboardParts {

// Joins the fields into one comparable text. Without a separator the parts "1", "23" and "12", "3"
// would both give "123", and a changed card could pass for an unchanged one.
QString key(const QStringList& parts)
{
    // A separator no shown text holds.
    return parts.join(QChar(0x1F));
}

// The tint goes in as ARGB, so a change of transparency alone also changes the key.
QString Figure::key() const
{
    return DashboardParts::key({title, value, detail, icon, tint.name(QColor::HexArgb)});
}

QString LiveFigures::key() const
{
    QStringList parts;
    // Each group is preceded by its size. Otherwise a figure moving from the end of the tiles to
    // the start of the nodes would leave the same sequence of parts and the same key.
    for (const QList<Figure>* group : {&tiles, &nodes}) {
        parts << QString::number(group->size());
        for (const Figure& figure : *group)
            parts << figure.key();
    }
    // The qualification is required: within this member the bare name finds LiveFigures::key() and
    // hides the functions of the namespace.
    return DashboardParts::key(parts);
}

// The leading count gives an empty list the key "0". Power is compared as the rounded text that is
// shown, so a change in watts too small to see does not alter the key.
QString key(const QList<DeviceLine>& lines)
{
    QStringList parts{QString::number(lines.size())};
    for (const DeviceLine& line : lines)
        parts << line.id << line.name << line.status << line.power << QString::number(line.current);
    return key(parts);
}

// The run's id is part of the key although no label shows it, because the row carries it as a
// property: two runs with equal texts still differ.
QString key(const QList<RunLine>& lines)
{
    QStringList parts{QString::number(lines.size())};
    for (const RunLine& line : lines)
        parts << line.id << line.device << line.status << line.energy;
    return key(parts);
}

// Pairs a symbol with a text in one colour. An invalid colour means that the label keeps its own,
// and the symbol then takes the label's text colour so that the two still match.
QWidget* symbolLabel(const QString& symbol, const QString& text, Style::TextStyle style, const QColor& color,
                     QWidget* parent, const QString& name, bool secondary)
{
    auto* widget = new QWidget(parent);
    widget->setObjectName(name);
    widget->setAccessibleName(text);
    auto* row = new QHBoxLayout(widget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    QLabel* label =
        secondary ? Style::secondaryLabel(text, style, widget) : Style::label(text, style, widget);
    label->setObjectName(name + QStringLiteral("Text"));
    if (color.isValid())
        Style::setTextColor(label, color);
    const QColor ink = color.isValid() ? color : label->palette().color(QPalette::WindowText);
    auto* icon = new QLabel(widget);
    icon->setObjectName(name + QStringLiteral("Icon"));
    // The symbol is as high as a line of the label's font and so follows the text style.
    const int size = QFontMetrics(label->font()).height();
    icon->setPixmap(DashboardStyle::symbol(symbol, size, ink));
    icon->setProperty("symbol", symbol);
    // Aligned to the top, so the symbol stays beside the first line when the text runs over
    // several.
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(label, 1);
    return widget;
}

// The unit is left out along with the value: no value gives "—", not "— kWh", while a real zero is
// still shown as a number.
QString number(std::optional<double> value, const QString& unit, int digits)
{
    if (!value)
        return QStringLiteral("—");
    return NumberText::german(*value, digits) + QLatin1Char(' ') + unit;
}

QWidget* empty(const QString& text, const QString& icon, QWidget* parent)
{
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("dashboardEmpty"));
    block->setAccessibleName(text);
    block->setProperty("symbol", icon);
    block->setMinimumHeight(130);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* symbol = new QLabel(block);
    symbol->setObjectName(QStringLiteral("dashboardEmptyIcon"));
    QColor dim = block->palette().color(QPalette::PlaceholderText);
    // Replaces whatever alpha the placeholder colour had; only the symbol is dimmed this way, the
    // message keeps its label colour.
    dim.setAlphaF(0.65);
    symbol->setPixmap(DashboardStyle::symbol(icon, 28, dim));
    column->addWidget(symbol, 0, Qt::AlignLeft);
    QLabel* message = Style::secondaryLabel(text, Style::TextStyle::callout, block);
    message->setObjectName(QStringLiteral("dashboardEmptyText"));
    column->addWidget(message);
    // Takes up the spare height, so symbol and message stay at the top when the card is taller
    // than the minimum.
    column->addStretch(1);
    return block;
}

// Weekday and month are written out, and the day of the month has no leading zero.
QString longDate(const QDateTime& instant)
{
    return Dates::locale().toString(Dates::day(instant), QStringLiteral("dddd, d. MMMM yyyy"));
}

// Symbol and colour for the frame around a card. The ids must match those in card() and cardKey();
// a new card missing here would appear under the bell of the notices.
CardFrame cardFrame(const QString& id)
{
    if (id == QLatin1String("Bilanz"))
        return {QStringLiteral("house.fill"), EnergyPalette::generation()};
    if (id == QLatin1String("Kosten"))
        return {QStringLiteral("eurosign.circle"), EnergyPalette::generation()};
    // Ids with an umlaut need QStringLiteral. QLatin1String would read the two UTF-8 bytes of "ä"
    // as two characters, and the comparison would fail.
    if (id == QStringLiteral("Geräte"))
        return {QStringLiteral("powerplug.fill"), EnergyPalette::consumption()};
    if (id == QLatin1String("Verlauf"))
        return {QStringLiteral("chart.bar.fill"), EnergyPalette::consumption()};
    if (id == QStringLiteral("Vorgänge"))
        return {QStringLiteral("clock.arrow.circlepath"), EnergyPalette::generation()};
    return {QStringLiteral("bell.badge"), EnergyPalette::generation()};
}

} // namespace DashboardParts

// Both links may be empty functions; balance() and costCard() test them before the call.
DashboardCards::DashboardCards(Stores stores, Links links) : m_stores(stores), m_links(std::move(links)) {}

// Builds a new widget on each call. The device card gets the clock's time at this moment, whereas
// the history receives the clock itself and can ask it again later.
QWidget* DashboardCards::card(const QString& id, const std::optional<BillingPeriodSummary>& current,
                              const Clock& clock, QWidget* parent) const
{
    if (id == QLatin1String("Bilanz"))
        return balanceCard(current, parent);
    if (id == QLatin1String("Kosten"))
        return costCard(current, parent);
    if (id == QStringLiteral("Geräte"))
        return devicesCard(clock(), parent);
    if (id == QLatin1String("Verlauf")) {
        const InsightsStore& insights = m_stores.insights;
        return new DashboardDeviceHistory(insights.days(), insights.config().profiles, insights.selectedIDs(),
                                          parent, clock);
    }
    if (id == QStringLiteral("Vorgänge"))
        return runsCard(parent);
    return noticesCard(parent);
}

// Has to cover what card() would show for the same id. Only the device branch depends on the time
// passed in: a reading can become outdated without any new data arriving.
QString DashboardCards::cardKey(const QString& id, const std::optional<BillingPeriodSummary>& current,
                                const QDateTime& at) const
{
    if (id == QLatin1String("Bilanz")) {
        if (!current)
            return {};
        const HouseBalance shown = balance(*current);
        // Consumption enters as the rounded text on the card. A move from 12.34 to 12.31 kWh
        // leaves the key alone, since both are shown with the same single decimal.
        return key({number(shown.consumption, QStringLiteral("kWh"), 1), current->start.day,
                    current->latest.day, QString::number(bool(shown.consumption))});
    }
    if (id == QLatin1String("Kosten")) {
        // The cost card follows its own inputs; it is built anew only for another period.
        if (!current)
            return {};
        // Seventeen significant digits tell any two different doubles apart, so even the smallest
        // correction of the latest reading counts as a change here. The last part separates the
        // real cost card from the message that stands in when no link is set.
        return key({current->start.day, current->latest.day, QString::number(current->latest.value, 'g', 17),
                    current->end ? current->end->day : QString(), QString::number(current->interrupted),
                    QString::number(bool(m_links.costCard))});
    }
    if (id == QStringLiteral("Geräte"))
        return key(deviceLines(at));
    if (id == QLatin1String("Verlauf"))
        return {}; // the history follows its inputs itself
    if (id == QStringLiteral("Vorgänge"))
        return key(runLines());
    const QStringList titles = noticeTitles();
    // With the count in front, having no notices gives the key "0".
    return key(QStringList{QString::number(titles.size())} + titles);
}

// Called by both cardKey() and balanceCard(), so the key and the shown value follow from the same
// calculation. Without the link the commissioning day is passed on as unknown.
HouseBalance DashboardCards::balance(const BillingPeriodSummary& current) const
{
    return InsightMath::house(current.start, current.latest, m_stores.feeds.rows(), m_stores.meter.readings(),
                              m_links.studioCommissioned ? m_links.studioCommissioned() : std::nullopt);
}

QWidget* DashboardCards::balanceCard(const std::optional<BillingPeriodSummary>& current,
                                     QWidget* parent) const
{
    if (!current)
        return empty(QStringLiteral("Noch keine Ableseperiode"), QStringLiteral("gauge.with.needle"), parent);
    const HouseBalance shown = balance(*current);
    QWidget* widget = stack(parent, 12, QStringLiteral("dashboardBalance"));
    auto* column = static_cast<QVBoxLayout*>(widget->layout());
    QLabel* value = named(new QLabel(number(shown.consumption, QStringLiteral("kWh"), 1), widget),
                          QStringLiteral("dashboardBalanceValue"));
    value->setFont(DashboardStyle::font(widget, 30, QFont::DemiBold));
    Style::setTextColor(value, EnergyPalette::consumption());
    column->addWidget(value);
    column->addWidget(named(
        Style::label(QStringLiteral("Hausverbrauch im Ablesezeitraum"), Style::TextStyle::callout, widget),
        QStringLiteral("dashboardBalanceCaption")));
    column->addWidget(
        named(Style::secondaryLabel(current->start.day + QStringLiteral(" – ") + current->latest.day,
                                    Style::TextStyle::caption, widget),
              QStringLiteral("dashboardBalancePeriod")));
    // The large label already reads "—" in this case; the extra line tells the user why.
    if (!shown.consumption) {
        QLabel* warning = Style::label(
            QStringLiteral("Für eine vollständige Bilanz fehlen Messwerte oder die Anlagenzuordnung."),
            Style::TextStyle::caption, widget);
        Style::setTextColor(warning, Style::orange());
        column->addWidget(named(warning, QStringLiteral("dashboardBalanceWarning")));
    }
    return widget;
}

// The period is checked first because the link takes a summary, not an optional. The widget the
// link returns is handed on as it is.
QWidget* DashboardCards::costCard(const std::optional<BillingPeriodSummary>& current, QWidget* parent) const
{
    if (!current)
        return empty(QStringLiteral("Ablesezeitraum und Lieferantenvertrag einrichten"),
                     QStringLiteral("eurosign.circle"), parent);
    if (m_links.costCard)
        return m_links.costCard(*current, parent);
    // Without a cost card to place the slot says so rather than staying blank.
    QLabel* missing = Style::secondaryLabel(QStringLiteral("Die Kostenübersicht ist noch nicht verfügbar."),
                                            Style::TextStyle::callout, parent);
    missing->setObjectName(QStringLiteral("dashboardCostMissing"));
    return missing;
}

// Makes one line for each profile that is neither hidden nor retired, in the order of the
// configuration. A device without a sample still gets its line, with "Keine Messung" and no power.
QList<DeviceLine> DashboardCards::deviceLines(const QDateTime& at) const
{
    const InsightsStore& insights = m_stores.insights;
    // The store keeps the newest sample of each device; no scan of all samples.
    QHash<QString, const DeviceSample*> newest;
    // The hash holds addresses, not copies, so the samples must stay in place until the lines are
    // built. If a device came twice, the later entry would win.
    for (const DeviceSample& sample : insights.latest())
        newest.insert(sample.device, &sample);
    QList<DeviceLine> lines;
    for (const DeviceProfile& profile : insights.config().profiles) {
        if (profile.hidden || profile.retired)
            continue;
        // Gives a null pointer for a device without a sample, which the tests below rely on.
        const DeviceSample* latest = newest.value(profile.id);
        double age = 0;
        if (latest)
            age = double(latest->date.msecsTo(at)) / 1000.0;
        // Age and maxGap are compared in seconds, with the limit included. With a maxGap of 90, a
        // sample 90.0 s old is current and one 90.5 s old is not. A sample dated after the given
        // time has a negative age and is not current either.
        const bool current = latest && age >= 0 && age <= latest->maxGap;
        const QString status = current ? QStringLiteral("Aktueller Messpunkt")
                               : latest
                                   ? QStringLiteral("Letzter Stand: ") + Dates::dateTimeMinutes(latest->date)
                                   : QStringLiteral("Keine Messung");
        // Watts are passed on only while current; an outdated device shows "—", so an old reading
        // cannot be taken for the present power.
        lines.append(
            {profile.id, profile.name, status,
             number(current ? std::optional<double>(latest->watts) : std::nullopt, QStringLiteral("W"), 0),
             current});
    }
    return lines;
}

QWidget* DashboardCards::devicesCard(const QDateTime& at, QWidget* parent) const
{
    const QList<DeviceLine> lines = deviceLines(at);
    // This also applies when profiles exist but each of them is hidden or retired.
    if (lines.isEmpty())
        return empty(QStringLiteral("Noch keine Messgeräte eingerichtet"), QStringLiteral("powerplug.fill"),
                     parent);
    auto* holder = new QWidget(parent);
    holder->setObjectName(QStringLiteral("dashboardDevices"));
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(deviceRows(lines, holder));
    return holder;
}

// Draws only what the lines contain and reads no store, so the rows match the key made from the
// same lines.
QWidget* DashboardCards::deviceRows(const QList<DeviceLine>& lines, QWidget* parent) const
{
    QWidget* widget = stack(parent, 16, QStringLiteral("dashboardDeviceRows"));
    auto* column = static_cast<QVBoxLayout*>(widget->layout());
    for (const DeviceLine& device : lines) {
        // Symbol and power share this colour, so an outdated device turns grey in both places.
        const QColor tint = device.current ? EnergyPalette::consumption() : secondary(widget);

        auto* row = new QWidget(widget);
        row->setObjectName(QStringLiteral("dashboardDevice"));
        row->setProperty("device", device.id);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        // Four percent of the text colour, which gives a faint backing on light and dark palettes
        // alike.
        QColor wash = row->palette().color(QPalette::WindowText);
        wash.setAlphaF(0.04);
        auto* icon = new DashboardBadge(wash, 8, row);
        icon->setFixedSize(30, 30);
        icon->setAlignment(Qt::AlignCenter);
        icon->setPixmap(DashboardStyle::symbol(QStringLiteral("powerplug.fill"), 16, tint));
        line->addWidget(icon, 0, Qt::AlignVCenter);

        // Created without a parent; addLayout() below hands it over to the row's layout.
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        QLabel* name = named(Style::label(device.name, Style::TextStyle::callout, row),
                             QStringLiteral("dashboardDeviceName"));
        name->setFont(weighted(name->font(), QFont::Medium));
        texts->addWidget(name);
        texts->addWidget(named(Style::secondaryLabel(device.status, Style::TextStyle::caption, row),
                               QStringLiteral("dashboardDeviceStatus")));
        line->addLayout(texts, 1);

        QLabel* watts = named(new QLabel(device.power, row), QStringLiteral("dashboardDevicePower"));
        watts->setFont(weighted(watts->font(), QFont::DemiBold));
        Style::setTextColor(watts, tint);
        line->addWidget(watts, 0, Qt::AlignVCenter);
        // Joins the separate labels into one text, so a screen reader can announce the row as a
        // whole.
        row->setAccessibleName(device.name + QStringLiteral(", ") + device.status + QStringLiteral(", ") +
                               device.power);
        column->addWidget(row);
    }
    return widget;
}

// Takes the first four runs of selected devices in the order the store returns them, so that order
// decides which ones appear.
QList<RunLine> DashboardCards::runLines() const
{
    const InsightsStore& insights = m_stores.insights;
    const QSet<QString> selected = insights.selectedIDs();
    QList<RunLine> lines;
    for (const DeviceRun& run : insights.runs()) {
        // Counts the lines kept, not the runs visited. Of six runs where only the second belongs
        // to an unselected device, the first, third, fourth and fifth are shown.
        if (lines.size() == 4)
            break;
        if (!selected.contains(run.device))
            continue;
        // The id stands in as the name if no profile matches, so a run whose profile is gone is
        // still listed.
        QString device = run.device;
        for (const DeviceProfile& profile : insights.config().profiles) {
            if (profile.id == run.device) {
                device = profile.name;
                break;
            }
        }
        lines.append({run.id(), device,
                      run.status + QStringLiteral(" · ") + Dates::dateTimeMinutes(run.start),
                      number(run.kWh, QStringLiteral("kWh"), 1)});
    }
    return lines;
}

QWidget* DashboardCards::runsCard(QWidget* parent) const
{
    const QList<RunLine> lines = runLines();
    if (lines.isEmpty())
        return empty(QStringLiteral("Noch keine Betriebsvorgänge erkannt"), QStringLiteral("clock"), parent);

    QWidget* widget = stack(parent, 14, QStringLiteral("dashboardRuns"));
    auto* column = static_cast<QVBoxLayout*>(widget->layout());
    for (const RunLine& run : lines) {
        auto* row = new QWidget(widget);
        row->setObjectName(QStringLiteral("dashboardRun"));
        row->setProperty("run", run.id);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto* dot = new DashboardBadge(EnergyPalette::consumption(), 3, row);
        dot->setFixedSize(7, 7);
        line->addWidget(dot, 0, Qt::AlignTop);
        line->setAlignment(dot, Qt::AlignTop);
        dot->setContentsMargins(0, 5, 0, 0);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        QLabel* name = named(Style::label(run.device, Style::TextStyle::callout, row),
                             QStringLiteral("dashboardRunDevice"));
        name->setFont(weighted(name->font(), QFont::Medium));
        texts->addWidget(name);
        texts->addWidget(named(Style::secondaryLabel(run.status, Style::TextStyle::caption, row),
                               QStringLiteral("dashboardRunStatus")));
        line->addLayout(texts, 1);
        QLabel* energy = named(Style::label(run.energy, Style::TextStyle::callout, row),
                               QStringLiteral("dashboardRunEnergy"));
        // Keeps number and unit on one line; the text column beside it has the stretch and gives
        // way instead.
        energy->setWordWrap(false);
        line->addWidget(energy, 0, Qt::AlignTop);
        column->addWidget(row);
    }
    return widget;
}

// At most four titles, in the store's order. Card and key both use this list, so a fifth notice
// neither appears nor causes a rebuild.
QStringList DashboardCards::noticeTitles() const
{
    QStringList titles;
    for (const InsightNotice& notice : m_stores.insights.notices()) {
        if (titles.size() == 4)
            break;
        titles << notice.title;
    }
    return titles;
}

QWidget* DashboardCards::noticesCard(QWidget* parent) const
{
    const QStringList titles = noticeTitles();
    if (titles.isEmpty())
        return empty(QStringLiteral("Keine Verbrauchshinweise für die vorhandenen Messwerte"),
                     QStringLiteral("checkmark.shield"), parent);
    QWidget* widget = stack(parent, 12, QStringLiteral("dashboardNotices"));
    // Adding through the base layout is enough here, so this card needs no cast to QVBoxLayout.
    for (const QString& title : titles)
        widget->layout()->addWidget(symbolLabel(QStringLiteral("exclamationmark.circle"), title,
                                                Style::TextStyle::callout, Style::orange(), widget,
                                                QStringLiteral("dashboardNotice")));
    return widget;
}
