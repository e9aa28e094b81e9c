#pragma once

#include <QScrollArea>
#include <QString>

class InsightsStore;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QWidget;
struct DeviceProfile;

// The page "Geräte verwalten": one card per measuring point of the insights
// settings, in their order, each control editing its profile in the store at
// once; saving writes the settings, re-reading scans the histories.
class DeviceManagementView : public QScrollArea
{
    Q_OBJECT

public:
    explicit DeviceManagementView(InsightsStore& store, QWidget* parent = nullptr);

private:
    void showStore();
    void rebuildCards();
    void showErrors();
    QWidget* card(const DeviceProfile& profile, QWidget* parent);
    // Applies `edit` to the profile with this id, without rebuilding the
    // cards: the field being typed in keeps its focus.
    template <typename F> void editProfile(const QString& id, F edit);

    InsightsStore& m_store;
    QPushButton* m_reread;
    QPushButton* m_save;
    QProgressBar* m_busy;
    QLabel* m_message;
    QWidget* m_cards;
    QVBoxLayout* m_cardColumn;
    QLabel* m_empty;
    QWidget* m_errors;
    QVBoxLayout* m_errorColumn;
    bool m_editing = false;
};
