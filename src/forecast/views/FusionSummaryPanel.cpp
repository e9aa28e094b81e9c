/*
 * Shows one forecast day with a picker above it. The constructor builds the widgets, then
 * present() fills them, and setFeed() and pick() end in the same present(), so picker, content and
 * subtitle are all set from one date() result. Because present() uses the content and its tools
 * without checking them, both must exist before its first call.
 */
#include "FusionSummaryPanel.h"

#include "FusionSummaryContent.h"
#include "ui/views/ChartTools.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QString subtitle(const QString& day, const FusionForecast& feed)
{
    return QStringLiteral("Modellvergleich · ") + day + QStringLiteral(" · Datenstand: ") + feed.generatedAt;
}

} // namespace

FusionSummaryPanel::FusionSummaryPanel(const FusionForecast& feed, QWidget* parent)
    : QWidget(parent), m_feed(feed)
{
    setObjectName(QStringLiteral("fusionSummaryPanel"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::StyledPanel);
    outer->addWidget(frame);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(14);

    auto* row = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("Vergleichstag"), frame);
    row->addWidget(label);
    m_picker = new QComboBox(frame);
    m_picker->setObjectName(QStringLiteral("summaryDayPicker"));
    m_picker->setAccessibleName(QStringLiteral("Vergleichstag"));
    // The label's own width is taken off, so label and picker together stay within 300 pixels,
    // layout spacing aside.
    m_picker->setMaximumWidth(300 - label->sizeHint().width());
    label->setBuddy(m_picker);
    row->addWidget(m_picker);
    row->addStretch();
    column->addLayout(row);
    // activated fires for a user's choice only, so clearing and refilling the picker in present()
    // does not come back into pick().
    connect(m_picker, &QComboBox::activated, this, &FusionSummaryPanel::pick);

    m_content = new FusionSummaryContent(m_feed, date());
    m_tools = new ChartTools(m_content, QStringLiteral("Fusion Forecast · Prognose-Zusammenfassung"),
                             subtitle(date(), m_feed), frame);
    m_tools->setObjectName(QStringLiteral("summaryTools"));
    column->addWidget(m_tools);
    present();
}

void FusionSummaryPanel::setFeed(const FusionForecast& feed)
{
    m_feed = feed;
    present();
}

QString FusionSummaryPanel::date() const
{
    if (m_selectedDay && m_feed.summaryDates().contains(*m_selectedDay))
        return *m_selectedDay;
    return m_feed.current.date;
}

void FusionSummaryPanel::pick(int index)
{
    const QString key = m_picker->itemData(index).toString();
    // An index without item data yields an empty string, and the earlier choice then stays.
    if (key.isEmpty())
        return;
    m_selectedDay = key;
    present();
}

void FusionSummaryPanel::present()
{
    const QString day = date();
    m_picker->clear();
    const QStringList days = m_feed.summaryDates();
    for (const QString& key : days)
        m_picker->addItem(FusionSummaryContent::dayText(key, false), key);
    // If the day is not among the listed ones, indexOf gives -1 and the picker shows no selection.
    m_picker->setCurrentIndex(int(days.indexOf(day)));
    m_content->setDay(m_feed, day);
    m_tools->setSubtitle(subtitle(day, m_feed));
}
