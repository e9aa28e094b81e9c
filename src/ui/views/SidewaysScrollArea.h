#pragma once

#include <QScrollArea>

// A scroll area that scrolls sideways only and is as tall as what it holds,
// with room for its scroll bar while that shows: a wide table within a page
// that itself scrolls down. Its content is resized to the area's width.
class SidewaysScrollArea : public QScrollArea
{
    Q_OBJECT

public:
    explicit SidewaysScrollArea(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
