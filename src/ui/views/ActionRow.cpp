/*
 * Builds a row from a switch and whatever buttons and busy sign are added later, each placed
 * behind the last. Clicks and toggles go straight to the callbacks passed in, with the row as
 * context, so the connections end with it.
 */
#include "ActionRow.h"

#include "SourcePage.h"
#include "Style.h"

#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>

ActionRow::ActionRow(const QString& page, const QString& caption, std::function<void(bool)> switched,
                     QWidget* parent)
    : AdaptiveRow(parent), m_page(page),
      m_switch(Style::toggle(caption, page + QStringLiteral("Automatic"), this))
{
    addWidget(m_switch);
    connect(m_switch, &QCheckBox::toggled, this, std::move(switched));
}

void ActionRow::showSwitch(bool on)
{
    // Without the blocker setChecked would emit toggled, and the stored state would return to its
    // store as if the user had switched.
    const QSignalBlocker quiet(m_switch);
    m_switch->setChecked(on);
}

QPushButton* ActionRow::addButton(const QString& title, const QString& role, std::function<void()> clicked)
{
    QPushButton* button = Style::button(title, m_page + role, this);
    addWidget(button);
    connect(button, &QPushButton::clicked, this, std::move(clicked));
    return button;
}

QProgressBar* ActionRow::addBusy()
{
    m_busy = SourcePage::busy(m_page + QStringLiteral("Busy"), this);
    addWidget(m_busy);
    return m_busy;
}
