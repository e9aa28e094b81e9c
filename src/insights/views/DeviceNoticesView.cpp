/*
 * Shows the store's current notices as a list and offers buttons to check again and to switch
 * notifications on or off. The buttons act on the store or the settings and never touch the list
 * themselves. Results come back through noticesChanged, which rebuilds the list, and
 * messageChanged, which updates the status line. The constructor shows the present state once
 * after connecting, as the signals cover only what happens later.
 */
#include "DeviceNoticesView.h"

#include "insights/InsightsStore.h"
#include "platform/ObservedSettings.h"
#include "ui/views/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

using Style::named;
using Style::TextStyle;

namespace {

const QString explanation = QStringLiteral(
    "Prüfung alle fünf Minuten während Enlumo läuft. Hinweise zu Ausfällen, hoher Leistung, langer Laufzeit, "
    "nächtlicher Grundlast und Wochenanstieg. Schwellen unter Geräte verwalten. Keine Steuerung der Geräte.");

} // namespace

DeviceNoticesView::DeviceNoticesView(InsightsStore& store, QWidget* parent)
    : QScrollArea(parent), m_store(store)
{
    setObjectName(QStringLiteral("deviceNoticesPage"));
    setAccessibleName(QStringLiteral("Verbrauchshinweise"));
    QVBoxLayout* column = Style::scrollPage(this, 16);
    // Widgets are created on the widget that carries the column, so they belong to the scrolled
    // content and not to the scroll area's frame.
    QWidget* body = column->parentWidget();

    QLabel* title = named(Style::label(QStringLiteral("Verbrauchshinweise"), TextStyle::largeTitle, body),
                          "deviceNoticesTitle");
    // The font is copied, changed and set again, because a label's own font can only be read. This
    // keeps the size chosen by the text style.
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);

    auto* buttons = new QWidget(body);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    QPushButton* check = Style::button(QStringLiteral("Jetzt prüfen"), QStringLiteral("checkNow"), buttons);
    QPushButton* enable = Style::button(QStringLiteral("Mitteilungen dieses Rechners aktivieren"),
                                        QStringLiteral("enableNotifications"), buttons);
    QPushButton* disable = Style::button(QStringLiteral("Mitteilungen ausschalten"),
                                         QStringLiteral("disableNotifications"), buttons);
    // At the page's leading edge, under the title like everything else.
    row->addWidget(check);
    row->addWidget(enable);
    row->addWidget(disable);
    row->addStretch(1);
    column->addWidget(buttons);

    column->addWidget(
        named(Style::secondaryLabel(explanation, TextStyle::body, body), "deviceNoticesExplanation"));
    m_message = named(Style::label(QString(), TextStyle::body, body), "deviceNoticesMessage");
    column->addWidget(m_message);

    // Entries live in their own container, so clearing them leaves the buttons and the message in
    // place.
    m_list = new QWidget(body);
    m_list->setObjectName(QStringLiteral("noticeList"));
    m_listColumn = new QVBoxLayout(m_list);
    m_listColumn->setContentsMargins(0, 0, 0, 0);
    m_listColumn->setSpacing(16);
    column->addWidget(m_list);
    // This text also says what an empty list does not prove: devices without data may simply
    // produce no notice.
    m_none = named(Style::label(QStringLiteral("Keine Hinweise anhand der verfügbaren Daten. Das ist kein "
                                               "Nachweis vollständiger Messabdeckung."),
                                TextStyle::body, body),
                   "noNotices");
    column->addWidget(m_none);
    // The stretch takes up spare height, so a short list stays at the top of the page.
    column->addStretch(1);

    // The store's work runs on when the page goes.
    connect(check, &QPushButton::clicked, this,
            [this] { QCoro::connect(m_store.refresh(), &m_store, [] {}); });
    connect(enable, &QPushButton::clicked, this,
            [this] { QCoro::connect(m_store.enableNotifications(), &m_store, [] {}); });
    // Switching off needs no coroutine, unlike switching on: it writes the shared setting and
    // reports through the store's message, which returns to this page by messageChanged.
    connect(disable, &QPushButton::clicked, this, [this] {
        ObservedSettings::shared().setValue(InsightsStore::notificationsKey, false);
        m_store.setMessage(QStringLiteral("Mitteilungen ausgeschaltet."));
    });
    connect(&m_store, &InsightsStore::noticesChanged, this, &DeviceNoticesView::showNotices);
    // The signal carries the new text, so it can go straight to the label without a slot of this
    // class.
    connect(&m_store, &InsightsStore::messageChanged, m_message, &QLabel::setText);

    m_message->setText(m_store.message());
    showNotices();
}

// Rebuilds the whole list in the store's order instead of comparing old and new notices. Nothing
// in an entry can be edited, so no input is lost.
void DeviceNoticesView::showNotices()
{
    while (QLayoutItem* item = m_listColumn->takeAt(0)) {
        // The widget is deleted separately because its layout item does not own it, and before the
        // item, which is the only way to reach it here.
        delete item->widget();
        delete item;
    }
    for (const InsightNotice& notice : m_store.notices()) {
        auto* entry = new QWidget(m_list);
        entry->setObjectName(QStringLiteral("notice"));
        entry->setAccessibleName(notice.title);
        auto* stack = new QVBoxLayout(entry);
        stack->setContentsMargins(0, 0, 0, 0);
        // Title and detail sit closer together than neighbouring notices, 6 against 16, so it
        // stays visible which detail belongs to which title.
        stack->setSpacing(6);
        stack->addWidget(named(Style::label(notice.title, TextStyle::headline, entry), "noticeTitle"));
        QLabel* detail = named(Style::label(notice.detail, TextStyle::body, entry), "noticeDetail");
        // An empty detail still takes its line.
        detail->setMinimumHeight(detail->fontMetrics().height());
        stack->addWidget(detail);
        m_listColumn->addWidget(entry);
    }
    // Depends only on the list being empty, so the hint and notices are never shown together.
    m_none->setVisible(m_store.notices().isEmpty());
}
