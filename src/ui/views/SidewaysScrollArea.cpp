#include "SidewaysScrollArea.h"

#include <QEvent>
#include <QScrollBar>

SidewaysScrollArea::SidewaysScrollArea(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Not Fixed: a layout caps a fixed height at the size hint's, which is
    // the height without the scroll bar at the content's own width.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The content is set later and changes; the area follows its height.
    viewport()->installEventFilter(this);
}

QSize SidewaysScrollArea::sizeHint() const
{
    const QWidget* content = widget();
    const int wide = content ? content->sizeHint().width() + 2 * frameWidth() : 0;
    return {wide, heightForWidth(wide)};
}

QSize SidewaysScrollArea::minimumSizeHint() const
{
    // At its lowest where it is wide enough to need no scroll bar; a layout
    // asks heightForWidth for the height at the width it gives.
    return {QScrollArea::minimumSizeHint().width(), heightForWidth(QWIDGETSIZE_MAX)};
}

int SidewaysScrollArea::heightForWidth(int width) const
{
    const QWidget* content = widget();
    if (!content)
        return 2 * frameWidth();
    const QSize needed = content->minimumSizeHint().expandedTo(content->minimumSize());
    const int tall = std::max(needed.height(), content->sizeHint().height());
    const bool sideways = needed.width() > width - 2 * frameWidth();
    return tall + 2 * frameWidth() + (sideways ? horizontalScrollBar()->sizeHint().height() : 0);
}

bool SidewaysScrollArea::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ChildAdded && watched == viewport())
        static_cast<QChildEvent*>(event)->child()->installEventFilter(this);
    else if (event->type() == QEvent::LayoutRequest && (watched == widget() || watched == viewport()))
        // The content's layout changed, or its own size limits did.
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}
