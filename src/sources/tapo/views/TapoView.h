#pragma once

#include "ui/views/SourcePage.h"

#include <QDateTime>
#include <QScrollArea>
#include <QString>

class ActionRow;
class CsvExport;
class EmptyState;
class QFileDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QWidget;
class TapoCards;
class TapoStore;

// The page "Tapo-Messgeräte": the local account with its keychain save, the
// network search and the check of one address, the background switch, the
// manual refresh, the CSV export, the store's progress and error lines and
// the meters' cards. It shows and edits the store and calls its operations;
// it keeps only the typed address and the last export's outcome, and starts
// nothing when it is shown.
class TapoView : public QScrollArea
{
    Q_OBJECT

public:
    // clock gives "now" for the cards and the export's proposed name.
    explicit TapoView(TapoStore& store, QWidget* parent = nullptr, SourcePage::Clock clock = {});

    TapoCards* cards() const { return m_cards; }
    QFileDialog* exportDialog() const;
    const QString& exportMessage() const { return m_exportMessage; }

private:
    QWidget* buildAccount(QWidget* parent);
    QWidget* buildSearch(QWidget* parent);
    void showStore();
    void showControls();
    void setExportMessage(const QString& message);

    TapoStore& m_store;
    SourcePage::Clock m_clock;

    QWidget* m_accountRow;
    QLineEdit* m_username;
    QLineEdit* m_password;
    QPushButton* m_saveAccount;
    QPushButton* m_search;
    QLineEdit* m_host;
    QPushButton* m_check;
    QProgressBar* m_busy;
    QPushButton* m_cancel;
    QLabel* m_message;
    QLabel* m_error;
    ActionRow* m_actions;
    EmptyState* m_empty;
    TapoCards* m_cards;
    QLabel* m_exportLine;
    QString m_exportMessage;
    CsvExport* m_csv;
};
