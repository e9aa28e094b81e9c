#pragma once

#include <QWidget>
#include <optional>

class PlanningStore;
class QLineEdit;

// The ratings row of one PV array: DC rating and optional AC inverter limit,
// written into the planning configuration in memory. Checks no range: the
// configuration's validation does that when the owning page saves.
class PlantRatingsEditor : public QWidget
{
    Q_OBJECT

public:
    // index: the array's place in the configuration.
    PlantRatingsEditor(PlanningStore& store, qsizetype index, QWidget* parent = nullptr);

    // The locale's text with 0 to 3 fraction digits, and its reading back.
    static QString ratingText(double value);
    static std::optional<double> readRating(const QString& text);

private:
    void showRatings();
    void editKWp(const QString& text);
    void editLimit(const QString& text);

    PlanningStore& m_store;
    qsizetype m_index;
    QLineEdit* m_kWp = nullptr;
    QLineEdit* m_limit = nullptr;
};
