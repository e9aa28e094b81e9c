/*
 * Lays out one planning page: a heading, a divider, and a scroll area with the section's widget
 * and the store's status text under it. The section name passed in takes two paths: heading()
 * turns it into the visible title, while sectionKey() reduces it to the key that picks the
 * content. The content comes from OperationSettings, from a builder the caller handed in, or from
 * a placeholder, tried in that order. showMessage() runs once at construction and again whenever
 * the store reports a changed message.
 */
#include "PlanningView.h"

#include "OperationSettings.h"
#include "planning/PlanningStore.h"
#include "ui/views/Style.h"

#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Not listed in keys(): sectionKey() answers with it for its own name as well as for an unknown
// one.
const QString surplusKey = QStringLiteral("Überschussregeln");

// A section that has not landed yet: its title and a short note.
QWidget* placeholder(const QString& title, QWidget* parent)
{
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("planningPlaceholder"));
    box->setAccessibleName(title);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    QLabel* note = Style::secondaryLabel(QStringLiteral("Dieser Bereich folgt in einer späteren Version."),
                                         Style::TextStyle::body, box);
    note->setObjectName(QStringLiteral("placeholderNote"));
    column->addWidget(note);
    return box;
}

} // namespace

const QStringList& PlanningView::keys()
{
    static const QStringList list{QStringLiteral("Betrieb"),
                                  QStringLiteral("Diagnose"),
                                  QStringLiteral("Bilanzvergleich"),
                                  QStringLiteral("Tarife & Zahlungen"),
                                  QStringLiteral("PV & Jahresprognose"),
                                  QStringLiteral("PV-Planung"),
                                  QStringLiteral("Vorgänge"),
                                  QStringLiteral("Monatsberichte")};
    return list;
}

// The match is exact, case included: "Betrieb" stays itself, "betrieb" falls through to the
// surplus rules.
QString PlanningView::sectionKey(const QString& section)
{
    return keys().contains(section) ? section : surplusKey;
}

// Only titles that differ from their key are in the table; other names come back unchanged.
// "Diagnose" becomes "Systemdiagnose", "Vorgänge" stays "Vorgänge".
QString PlanningView::heading(const QString& section)
{
    static const QHash<QString, QString> renamed{
        {QStringLiteral("Betrieb"), QStringLiteral("Betrieb & Erinnerungen")},
        {QStringLiteral("PV-Planung"), QStringLiteral("PV-Startplanung")},
        {QStringLiteral("PV & Jahresprognose"), QStringLiteral("Erzeugung & Zählerszenarien")},
        {QStringLiteral("Diagnose"), QStringLiteral("Systemdiagnose")},
    };
    return renamed.value(section, section);
}

PlanningView::PlanningView(PlanningStore& store, const QString& section, const Sections& sections,
                           QWidget* parent)
    : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("planningView"));
    const QString title = heading(section);
    setAccessibleName(title);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);

    QLabel* headline = Style::label(title, Style::TextStyle::largeTitle, this);
    QFont bold = headline->font();
    bold.setBold(true);
    headline->setFont(bold);
    headline->setObjectName(QStringLiteral("planningHeading"));
    headline->setAccessibleName(title);
    column->addWidget(headline);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("planningScroll"));
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QVBoxLayout* body = Style::scrollPage(scroll, 18, QMargins(0, 8, 0, 8));
    QWidget* bodyWidget = body->parentWidget();
    // The stretch gives the scroll area the spare height, so the heading and divider stay in place
    // while the section scrolls.
    column->addWidget(scroll, 1);

    const QString key = sectionKey(section);
    QWidget* content = nullptr;
    // Tested before the map, so a builder registered under this key is not called. For the other
    // keys value() returns an empty function when nothing is registered, and that tests as false.
    if (key == QStringLiteral("Betrieb"))
        content = new OperationSettings(store, bodyWidget);
    else if (const Section build = sections.value(key))
        content = build(bodyWidget);
    // Reached without a builder and also when a builder returns null, so the layout below is given
    // a real widget either way.
    if (!content)
        content = placeholder(heading(key), bodyWidget);
    body->addWidget(content);

    m_message = Style::label(QString(), Style::TextStyle::callout, bodyWidget);
    m_message->setObjectName(QStringLiteral("planningMessage"));
    // Plain text shows markup characters in a message literally instead of interpreting them.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    body->addWidget(m_message);
    body->addStretch();

    connect(&store, &PlanningStore::messageChanged, this, &PlanningView::showMessage);
    // Picks up a message the store already held before this page connected.
    showMessage();
}

void PlanningView::showMessage()
{
    const QString& text = m_store.message();
    m_message->setText(text);
    // A hidden label takes no room in the layout, so an empty message leaves no gap.
    m_message->setVisible(!text.isEmpty());
}
