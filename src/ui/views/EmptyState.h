#pragma once

#include <QFrame>
#include <QString>

class QLabel;

// What a page or card shows while it has nothing to show: a symbol, a title
// and a text below it, centred. The text may change; the rest stays.
class EmptyState : public QFrame
{
    Q_OBJECT

public:
    EmptyState(const QString& symbol, const QString& title, const QString& text, QWidget* parent);

    QLabel* textLabel() const { return m_text; }
    void setText(const QString& text);

private:
    QLabel* m_text;
};
