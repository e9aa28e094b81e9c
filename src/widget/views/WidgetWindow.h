#pragma once

#include "widget/Placements.h"

#include <QPoint>
#include <QWidget>

class QMenu;
class WidgetView;

// One placed widget: a small frameless window of its size that the user
// drags into place. A click opens the application; the context menu adds a
// widget or removes this one.
class WidgetWindow : public QWidget
{
    Q_OBJECT

public:
    WidgetWindow(const Placement& placement, QWidget* parent = nullptr);

    Placement placement() const;
    WidgetView* view() const { return m_view; }
    // The context menu as it opens, for tests.
    QMenu* buildMenu();

signals:
    void tapped();
    void moved();
    void addRequested(const QString& kind, WidgetFamily family);
    void removeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    Placement m_placement;
    WidgetView* m_view;
    QPoint m_grab;
    bool m_pressed = false;
    bool m_dragged = false;
};
