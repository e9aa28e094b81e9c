#pragma once

#include <QFont>
#include <QLabel>
#include <array>

// A label whose text wraps and that is always as high as its text needs at
// the width it was given: also where a layout hands it a width of its own
// choosing (an alignment, a flow of cards) without asking for the height.
class WrappedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit WrappedLabel(const QString& text = QString(), QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
    // Layouts ask the same widths many times while they settle; shaping the
    // text anew for each is most of a page's layout time.
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Measured
    {
        int width = -1;
        int height = 0;
    };
    // What the heights were measured for; any change measures afresh.
    mutable QString m_measuredText;
    mutable QFont m_measuredFont;
    mutable QMargins m_measuredMargins;
    mutable std::array<int, 3> m_measuredFrame{-1, -1, -1};
    mutable std::array<Measured, 8> m_measured;
    mutable std::size_t m_next = 0;
};
