#pragma once

#include "DashboardStyle.h"

#include <QColor>
#include <QFrame>
#include <QString>

class QLabel;

// A titled card around any content: a tinted symbol, the title and an
// optional subtitle above the caller's widget, on a softly shadowed card.
class DashboardPanel : public QFrame
{
    Q_OBJECT

public:
    DashboardPanel(const QString& title, const QString& subtitle, const QString& icon, QWidget* content,
                   const QColor& tint = DashboardStyle::green(), QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }
    QLabel* iconLabel() const { return m_icon; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF cardRect() const;

    QWidget* m_content;
    QLabel* m_icon;
};
