#pragma once

#include "ui/views/SourcePage.h"

#include <QDateTime>
#include <QScrollArea>
#include <QString>

class ActionRow;
class CsvExport;
class EmptyState;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class TuyaCards;
class TuyaHistoryView;
class TuyaStore;

// The page "Tuya / Smart Life": the cloud project's credentials with their
// keychain save, adding a socket by its id, the five-minute switch, the
// manual refresh, the CSV export, the store's status and error lines, the
// sockets' cards and the statistics box. It shows and edits the store and
// calls its operations; it keeps only the last export's failure, and starts
// nothing when it is shown.
class TuyaView : public QScrollArea
{
    Q_OBJECT

public:
    // clock gives "now" for the cards, the box and the export's proposed name.
    explicit TuyaView(TuyaStore& store, QWidget* parent = nullptr, SourcePage::Clock clock = {});

    TuyaCards* cards() const { return m_cards; }
    TuyaHistoryView* history() const { return m_history; }
    QFileDialog* exportDialog() const;

private:
    QWidget* buildAccount(QWidget* parent);
    QWidget* buildDevice(QWidget* parent);
    void showStore();
    void setExportError(const QString& error);

    TuyaStore& m_store;
    SourcePage::Clock m_clock;

    QGroupBox* m_account;
    QLineEdit* m_clientID;
    QLineEdit* m_secret;
    QPushButton* m_saveAccount;
    QLineEdit* m_deviceID;
    QPushButton* m_add;
    ActionRow* m_actions;
    QLabel* m_message;
    QLabel* m_error;
    QLabel* m_exportError;
    EmptyState* m_empty;
    TuyaCards* m_cards;
    TuyaHistoryView* m_history;
    CsvExport* m_csv;
};
