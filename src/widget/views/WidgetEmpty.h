#pragma once

#include <QString>
#include <QWidget>

// What a widget shows without data to draw: the label "Enlumo" and a hint,
// in the top-leading corner.
class WidgetEmpty : public QWidget
{
    Q_OBJECT

public:
    WidgetEmpty(const QString& text, QWidget* parent);

    QString text() const { return m_text; }

private:
    QString m_text;
};
