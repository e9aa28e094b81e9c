#pragma once

#include "planning/SolarInput.h"

#include <QWidget>

class QLabel;
class QLineEdit;

// A titled field for one number of the planning pages: a decimal point or
// comma, a closed range and, where asked, whole numbers only. Only an
// acceptable text changes the value; while the text is not acceptable a red
// hint names the range. A value set from elsewhere replaces the text only
// while the user is not editing it.
class SolarNumberField : public QWidget
{
    Q_OBJECT

public:
    SolarNumberField(const QString& title, double value, SolarInput::Range range, bool integer,
                     QWidget* parent = nullptr);

    const QString& title() const { return m_title; }
    double value() const { return m_value; }
    // A change from elsewhere; the text follows unless the user is editing.
    void setValue(double value);
    bool acceptable() const { return m_acceptable; }
    QLineEdit* edit() const { return m_edit; }

    // The text shown for a value: truncated plain digits for whole numbers,
    // else the shortest round-trip decimal with a point and a fraction.
    static QString display(double value, bool integer);

signals:
    // The user's text gave a new number.
    void valueEdited(double value);
    // After every check of the text: whether it is acceptable.
    void validity(bool acceptable);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void check(const QString& text);

    QString m_title;
    double m_value;
    SolarInput::Range m_range;
    bool m_integer;
    bool m_editing = false;
    bool m_acceptable = false;
    QLineEdit* m_edit = nullptr;
    QLabel* m_hint = nullptr;
};
