#pragma once

#include <QFont>
#include <QLabel>

// One line of text that first shrinks its font down to a share of its size
// to fit the width and only then is cut with an ellipsis.
class DashboardFittedLabel : public QLabel
{
public:
    DashboardFittedLabel(const QString& text, double minimumScale, QWidget* parent = nullptr);

    // The font and text as drawn in the current width.
    QFont shownFont() const;
    QString shownText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Measuring the text is most of a paint: it is measured again only for
    // another text, font or width.
    void fit() const;

    double m_minimumScale;
    mutable QString m_fittedText;
    mutable QFont m_fittedFont;
    mutable int m_fittedWidth = -1;
    mutable QFont m_shownFont;
    mutable QString m_shownText;
};
