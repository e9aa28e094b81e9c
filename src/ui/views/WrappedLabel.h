#pragma once

#include <QLabel>

// A label whose text wraps and that is always as high as its text needs at
// the width it was given: also where a layout hands it a width of its own
// choosing (an alignment, a flow of cards) without asking for the height.
class WrappedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit WrappedLabel(const QString& text = QString(), QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
};
