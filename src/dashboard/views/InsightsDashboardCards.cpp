#include "DashboardDeviceHistory.h"
#include "DashboardMetric.h"
#include "DashboardStyle.h"
#include "InsightsDashboard.h"
#include "InsightsDashboardParts.h"
#include "core/Dates.h"
#include "feeds/FeedStore.h"
#include "insights/InsightMath.h"
#include "insights/InsightsStore.h"
#include "meter/MeterStore.h"
#include "ui/EnergyPalette.h"
#include "ui/views/Icons.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QVBoxLayout>

using namespace DashboardParts;

namespace {

QLabel* named(QLabel* label, const QString& name)
{
    label->setObjectName(name);
    return label;
}

QFont weighted(QFont font, QFont::Weight weight)
{
    font.setWeight(weight);
    return font;
}

QWidget* stack(QWidget* parent, int spacing, const QString& name)
{
    auto* widget = new QWidget(parent);
    widget->setObjectName(name);
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return widget;
}

QColor secondary(const QWidget* widget)
{
    return widget->palette().color(QPalette::PlaceholderText);
}

} // namespace

namespace DashboardParts {

QString signature(const QWidget* root)
{
    QString result;
    QList<const QWidget*> widgets{root};
    for (const QWidget* child : root->findChildren<QWidget*>())
        widgets.append(child);
    for (const QWidget* widget : widgets) {
        result +=
            widget->objectName() + QLatin1Char('|') + widget->property("symbol").toString() +
            QLatin1Char('|') +
            QString::number(widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide));
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            result += QLatin1Char('|') + label->text();
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            result += QLatin1Char('|') + button->text() + QString::number(button->isChecked()) +
                      QString::number(button->isEnabled());
        if (const auto* tile = qobject_cast<const DashboardMetric*>(widget))
            result += QLatin1Char('|') + tile->tint().name();
        result += QLatin1Char('\n');
    }
    return result;
}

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
    const int size = QFontMetrics(label->font()).height();
    icon->setPixmap(DashboardStyle::symbol(symbol, size, ink));
    icon->setProperty("symbol", symbol);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(label, 1);
    return widget;
}

QString longDate(const QDateTime& instant)
{
    return Dates::locale().toString(Dates::day(instant), QStringLiteral("dddd, d. MMMM yyyy"));
}

CardFrame cardFrame(const QString& id)
{
    if (id == QLatin1String("Bilanz"))
        return {QStringLiteral("house.fill"), EnergyPalette::generation()};
    if (id == QLatin1String("Kosten"))
        return {QStringLiteral("eurosign.circle"), EnergyPalette::generation()};
    if (id == QStringLiteral("Geräte"))
        return {QStringLiteral("powerplug.fill"), EnergyPalette::consumption()};
    if (id == QLatin1String("Verlauf"))
        return {QStringLiteral("chart.bar.fill"), EnergyPalette::consumption()};
    if (id == QStringLiteral("Vorgänge"))
        return {QStringLiteral("clock.arrow.circlepath"), EnergyPalette::generation()};
    return {QStringLiteral("bell.badge"), EnergyPalette::generation()};
}

} // namespace DashboardParts

QWidget* InsightsDashboard::card(const QString& id, QWidget* parent)
{
    if (id == QLatin1String("Bilanz"))
        return balanceCard(parent);
    if (id == QLatin1String("Kosten"))
        return costCard(parent);
    if (id == QStringLiteral("Geräte"))
        return devicesCard(parent);
    if (id == QLatin1String("Verlauf")) {
        const InsightsStore& insights = m_stores.insights;
        auto* history = new DashboardDeviceHistory(insights.days(), insights.config().profiles,
                                                   insights.selectedIDs(), parent);
        history->setClock(m_clock);
        return history;
    }
    if (id == QStringLiteral("Vorgänge"))
        return runsCard(parent);
    return noticesCard(parent);
}

QWidget* InsightsDashboard::balanceCard(QWidget* parent)
{
    const std::optional<BillingPeriodSummary> current = period();
    if (!current)
        return empty(QStringLiteral("Noch keine Ableseperiode"), QStringLiteral("gauge.with.needle"), parent);
    const HouseBalance balance =
        InsightMath::house(current->start, current->latest, m_stores.feeds.rows(), m_stores.meter.readings(),
                           m_links.studioCommissioned ? m_links.studioCommissioned() : std::nullopt);
    QWidget* widget = stack(parent, 12, QStringLiteral("dashboardBalance"));
    auto* column = static_cast<QVBoxLayout*>(widget->layout());
    QLabel* value = named(new QLabel(number(balance.consumption, QStringLiteral("kWh"), 1), widget),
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
    if (!balance.consumption) {
        QLabel* warning = Style::label(
            QStringLiteral("Für eine vollständige Bilanz fehlen Messwerte oder die Anlagenzuordnung."),
            Style::TextStyle::caption, widget);
        Style::setTextColor(warning, Style::orange());
        column->addWidget(named(warning, QStringLiteral("dashboardBalanceWarning")));
    }
    return widget;
}

QWidget* InsightsDashboard::costCard(QWidget* parent)
{
    const std::optional<BillingPeriodSummary> current = period();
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

QWidget* InsightsDashboard::devicesCard(QWidget* parent)
{
    bool any = false;
    for (const DeviceProfile& profile : m_stores.insights.config().profiles)
        any = any || (!profile.hidden && !profile.retired);
    if (!any)
        return empty(QStringLiteral("Noch keine Messgeräte eingerichtet"), QStringLiteral("powerplug.fill"),
                     parent);
    auto* holder = new QWidget(parent);
    holder->setObjectName(QStringLiteral("dashboardDevices"));
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    m_deviceRows = deviceRows(now(), holder);
    column->addWidget(m_deviceRows);
    return holder;
}

void InsightsDashboard::tickDevices()
{
    if (!m_deviceRows)
        return;
    QWidget* holder = m_deviceRows->parentWidget();
    QWidget* fresh = deviceRows(now(), holder);
    if (signature(fresh) == signature(m_deviceRows)) {
        delete fresh;
        return;
    }
    holder->layout()->replaceWidget(m_deviceRows, fresh);
    m_deviceRows->hide();
    m_deviceRows->setParent(nullptr);
    m_deviceRows->deleteLater();
    m_deviceRows = fresh;
}

QWidget* InsightsDashboard::deviceRows(const QDateTime& at, QWidget* parent)
{
    const InsightsStore& insights = m_stores.insights;
    // The store keeps the newest sample of each device; no scan of all samples.
    QHash<QString, const DeviceSample*> newest;
    for (const DeviceSample& sample : insights.latest())
        newest.insert(sample.device, &sample);

    QWidget* widget = stack(parent, 16, QStringLiteral("dashboardDeviceRows"));
    auto* column = static_cast<QVBoxLayout*>(widget->layout());
    for (const DeviceProfile& profile : insights.config().profiles) {
        if (profile.hidden || profile.retired)
            continue;
        const DeviceSample* latest = newest.value(profile.id);
        double age = 0;
        if (latest)
            age = double(latest->date.msecsTo(at)) / 1000.0;
        const bool current = latest && age >= 0 && age <= latest->maxGap;
        const QColor tint = current ? EnergyPalette::consumption() : secondary(widget);

        auto* row = new QWidget(widget);
        row->setObjectName(QStringLiteral("dashboardDevice"));
        row->setProperty("device", profile.id);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        auto* icon = new QLabel(row);
        icon->setFixedSize(30, 30);
        icon->setAlignment(Qt::AlignCenter);
        icon->setPixmap(DashboardStyle::symbol(QStringLiteral("powerplug.fill"), 16, tint));
        QColor wash = row->palette().color(QPalette::WindowText);
        wash.setAlphaF(0.04);
        icon->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 8px;").arg(wash.name(QColor::HexArgb)));
        line->addWidget(icon, 0, Qt::AlignVCenter);

        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        QLabel* name = named(Style::label(profile.name, Style::TextStyle::callout, row),
                             QStringLiteral("dashboardDeviceName"));
        name->setFont(weighted(name->font(), QFont::Medium));
        texts->addWidget(name);
        const QString status = current ? QStringLiteral("Aktueller Messpunkt")
                               : latest
                                   ? QStringLiteral("Letzter Stand: ") + Dates::dateTimeMinutes(latest->date)
                                   : QStringLiteral("Keine Messung");
        texts->addWidget(named(Style::secondaryLabel(status, Style::TextStyle::caption, row),
                               QStringLiteral("dashboardDeviceStatus")));
        line->addLayout(texts, 1);

        QLabel* watts = named(new QLabel(number(current ? std::optional<double>(latest->watts) : std::nullopt,
                                                QStringLiteral("W"), 0),
                                         row),
                              QStringLiteral("dashboardDevicePower"));
        watts->setFont(weighted(watts->font(), QFont::DemiBold));
        Style::setTextColor(watts, tint);
        line->addWidget(watts, 0, Qt::AlignVCenter);
        row->setAccessibleName(profile.name + QStringLiteral(", ") + status + QStringLiteral(", ") +
                               watts->text());
        column->addWidget(row);
    }
    return widget;
}

QWidget* InsightsDashboard::runsCard(QWidget* parent)
{
    const InsightsStore& insights = m_stores.insights;
    const QSet<QString> selected = insights.selectedIDs();
    QList<const DeviceRun*> shown;
    for (const DeviceRun& run : insights.runs()) {
        if (shown.size() == 4)
            break;
        if (selected.contains(run.device))
            shown.append(&run);
    }
    if (shown.isEmpty())
        return empty(QStringLiteral("Noch keine Betriebsvorgänge erkannt"), QStringLiteral("clock"), parent);

    QWidget* widget = stack(parent, 14, QStringLiteral("dashboardRuns"));
    auto* column = static_cast<QVBoxLayout*>(widget->layout());
    for (const DeviceRun* run : shown) {
        QString device = run->device;
        for (const DeviceProfile& profile : insights.config().profiles) {
            if (profile.id == run->device) {
                device = profile.name;
                break;
            }
        }
        auto* row = new QWidget(widget);
        row->setObjectName(QStringLiteral("dashboardRun"));
        row->setProperty("run", run->id());
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto* dot = new QLabel(row);
        dot->setFixedSize(7, 7);
        dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;")
                               .arg(EnergyPalette::consumption().name(QColor::HexRgb)));
        line->addWidget(dot, 0, Qt::AlignTop);
        line->setAlignment(dot, Qt::AlignTop);
        dot->setContentsMargins(0, 5, 0, 0);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        QLabel* name =
            named(Style::label(device, Style::TextStyle::callout, row), QStringLiteral("dashboardRunDevice"));
        name->setFont(weighted(name->font(), QFont::Medium));
        texts->addWidget(name);
        texts->addWidget(named(
            Style::secondaryLabel(run->status + QStringLiteral(" · ") + Dates::dateTimeMinutes(run->start),
                                  Style::TextStyle::caption, row),
            QStringLiteral("dashboardRunStatus")));
        line->addLayout(texts, 1);
        QLabel* energy =
            named(Style::label(number(run->kWh, QStringLiteral("kWh"), 1), Style::TextStyle::callout, row),
                  QStringLiteral("dashboardRunEnergy"));
        energy->setWordWrap(false);
        line->addWidget(energy, 0, Qt::AlignTop);
        column->addWidget(row);
    }
    return widget;
}

QWidget* InsightsDashboard::noticesCard(QWidget* parent)
{
    const QList<InsightNotice>& notices = m_stores.insights.notices();
    if (notices.isEmpty())
        return empty(QStringLiteral("Keine Verbrauchshinweise für die vorhandenen Messwerte"),
                     QStringLiteral("checkmark.shield"), parent);
    QWidget* widget = stack(parent, 12, QStringLiteral("dashboardNotices"));
    for (qsizetype i = 0; i < std::min<qsizetype>(4, notices.size()); ++i)
        widget->layout()->addWidget(symbolLabel(QStringLiteral("exclamationmark.circle"), notices[i].title,
                                                Style::TextStyle::callout, Style::orange(), widget,
                                                QStringLiteral("dashboardNotice")));
    return widget;
}
