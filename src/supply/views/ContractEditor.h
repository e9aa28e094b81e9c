#pragma once

#include <QList>
#include <QUuid>
#include <QWidget>
#include <functional>

class QLineEdit;
class QToolButton;
class QVBoxLayout;
class SupplyStore;
struct SupplyComponent;
struct SupplyContract;

// The form of one supply contract inside the supply store's configuration:
// every edit changes the contract there at once. It checks and saves
// nothing; the store does when the page saves. Its component list is
// rebuilt only when components are added or removed, so the focus stays
// where the user types.
class ContractEditor : public QWidget
{
    Q_OBJECT

public:
    // Builds nothing yet: a page of many contracts builds their forms one
    // at a time, or at once where one is opened.
    ContractEditor(SupplyStore& store, QUuid contract, QWidget* parent = nullptr);

    bool built() const { return m_components != nullptr; }
    void build();

private:
    struct ComponentRows
    {
        QUuid id;
        QToolButton* title;
        QWidget* formula;
        QWidget* quota;
        QWidget* tier;
    };

    const SupplyContract* contract() const;
    void change(const std::function<void(SupplyContract&)>& edit);
    void changeComponent(const QUuid& id, const std::function<void(SupplyComponent&)>& edit);
    QWidget* buildComponent(const SupplyComponent& component, QWidget* parent);
    void showComponents();

    SupplyStore& m_store;
    QUuid m_id;
    QVBoxLayout* m_components = nullptr;
    QList<QUuid> m_shown;
    QList<ComponentRows> m_rows;
};
