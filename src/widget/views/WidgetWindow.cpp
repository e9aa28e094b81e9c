/*
 * Draws a rounded card around one view and turns mouse input into signals; the window acts on none
 * of them itself except for moving. A press records where the window was grabbed, movement beyond
 * the drag threshold makes it a drag, and the release then reports either a move or a tap. The
 * menu likewise only emits requests, which leaves adding and removing to the receiver.
 */
#include "WidgetWindow.h"

#include "WidgetFactory.h"
#include "WidgetView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

WidgetWindow::WidgetWindow(const Placement& placement, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnBottomHint),
      m_placement(placement)
{
    const WidgetKind* kind = WidgetCatalogue::find(placement.kind);
    setObjectName(QStringLiteral("window-") + placement.kind);
    // A kind the catalogue does not know still gets a name, its raw identifier; its view is then
    // null.
    setAccessibleName(kind ? kind->displayName : placement.kind);
    setAccessibleDescription(kind ? kind->description : QString());
    setWindowTitle(kind ? kind->displayName : placement.kind);
    // Lets the desktop show through at the corners outside the rounded card.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(WidgetCatalogue::size(placement.family));
    move(placement.position);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    m_view = WidgetFactory::make(placement.kind, placement.family, this);
    if (m_view)
        layout->addWidget(m_view);
}

Placement WidgetWindow::placement() const
{
    // m_placement keeps the position from construction; the current one comes from the window, so
    // drags are included.
    Placement placed = m_placement;
    placed.position = pos();
    return placed;
}

QMenu* WidgetWindow::buildMenu()
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("widgetMenu"));
    QMenu* add = menu->addMenu(QStringLiteral("Widget hinzufügen"));
    add->setObjectName(QStringLiteral("addMenu"));
    for (const WidgetKind& kind : WidgetCatalogue::all()) {
        for (WidgetFamily family : kind.families) {
            QAction* action = add->addAction(kind.displayName + QStringLiteral(" (") +
                                             WidgetCatalogue::title(family) + QLatin1Char(')'));
            action->setObjectName(kind.kind + QLatin1Char('-') + WidgetCatalogue::name(family));
            action->setToolTip(kind.description);
            const QString name = kind.kind;
            connect(action, &QAction::triggered, this,
                    [this, name, family] { emit addRequested(name, family); });
        }
    }
    QAction* remove = menu->addAction(QStringLiteral("Widget entfernen"));
    remove->setObjectName(QStringLiteral("remove"));
    connect(remove, &QAction::triggered, this, &WidgetWindow::removeRequested);
    return menu;
}

void WidgetWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // The half-pixel inset keeps the 1-wide outline, which is centred on the path, inside the
    // window.
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    painter.fillPath(card, palette().window());
    painter.setPen(QPen(palette().mid().color(), 1));
    painter.drawPath(card);
}

void WidgetWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressed = true;
    m_dragged = false;
    // The offset of the cursor within the window. Pressed at (130, 110) with the window at (100,
    // 100), it is (30, 10).
    m_grab = event->globalPosition().toPoint() - pos();
}

void WidgetWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed)
        return;
    const QPoint target = event->globalPosition().toPoint() - m_grab;
    // Small jitters of the hand remain a tap. Once a drag has begun the threshold no longer
    // applies, so the window follows every further step.
    if (!m_dragged && (target - pos()).manhattanLength() < QApplication::startDragDistance())
        return;
    m_dragged = true;
    move(target);
}

void WidgetWindow::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing another button during a drag leaves m_pressed set, so the drag goes on.
    if (event->button() != Qt::LeftButton || !m_pressed)
        return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    if (m_dragged)
        emit moved();
    else
        emit tapped();
}

void WidgetWindow::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = buildMenu();
    // popup() returns at once, so the menu has to delete itself; otherwise each opening would
    // leave one more child on the window.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}
