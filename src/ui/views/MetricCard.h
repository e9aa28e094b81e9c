#pragma once

#include <QColor>
#include <QFrame>
#include <QString>
#include <optional>

class QLabel;

// A figure with its title, unit and a short note on a rounded card, stretched
// across its row; an unknown figure reads "—".
class MetricCard : public QFrame
{
    Q_OBJECT

public:
    MetricCard(const QString& title, std::optional<double> value, const QString& note, const QColor& color,
               const QString& unit = QStringLiteral("kWh"), QWidget* parent = nullptr);

    QString valueText() const;

private:
    QLabel* m_value;
};
