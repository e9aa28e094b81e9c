#pragma once

#include <QList>
#include <QUuid>
#include <QWidget>
#include <functional>

class PVInvestmentStore;
struct PVPersonalTariff;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// The household's own tariff cards: drafts for a contract period of the
// annual model, their values, confirmation and removal. Edits the store's
// card list in place and neither checks nor saves it.
class PersonalPVTariffsEditor : public QWidget
{
    Q_OBJECT

public:
    // Needs the investment store: its `personal()` cards, written through
    // `setPersonal()` at every edit (the store's personalChanged() is the
    // host's cue to revalue), and the contract periods of its `annual()`
    // model (none without one).
    explicit PersonalPVTariffsEditor(PVInvestmentStore& store, QWidget* parent = nullptr);
    ~PersonalPVTariffsEditor() override;

private:
    struct Card;

    void showContracts();
    // Follows the store's list: rows in place while the ids are the same
    // (a field being typed in keeps its text), built anew otherwise.
    void showCards();
    void buildCard(const PVPersonalTariff& card);
    void fill(Card& row, const PVPersonalTariff& card);
    void showTitle();
    void appendDraft();
    void edit(const QUuid& id, const std::function<void(PVPersonalTariff&)>& change);
    void remove(const QUuid& id);

    PVInvestmentStore& m_store;
    QToolButton* m_toggle = nullptr;
    QComboBox* m_period = nullptr;
    QPushButton* m_draft = nullptr;
    QVBoxLayout* m_cardColumn = nullptr;
    QList<Card*> m_cards;
};
