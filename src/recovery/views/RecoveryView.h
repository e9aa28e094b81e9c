#pragma once

#include <QPointer>
#include <QScrollArea>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QWidget;
class RecoveryStore;

// The page "Sichern & Wiederherstellen": the external backup's folder,
// interval and rotation, and the preparation of a restore. The store does
// the work; the page binds three settings and shows the store's state.
class RecoveryView : public QScrollArea
{
    Q_OBJECT

public:
    explicit RecoveryView(RecoveryStore& store, QWidget* parent = nullptr);

    // The interval choices in their order: title and hours.
    static const QList<std::pair<QString, int>>& intervals();

private:
    void refresh();
    void chooseFolder();
    void chooseFile();

    RecoveryStore& m_store;
    QLabel* m_folder;
    QPushButton* m_backupNow;
    QCheckBox* m_automatic;
    QComboBox* m_interval;
    QCheckBox* m_rotate;
    QLabel* m_lastSuccess;
    QPushButton* m_chooseFile;
    QWidget* m_confirmation;
    QLabel* m_created;
    QVBoxLayout* m_warningLines;
    QCheckBox* m_confirmed;
    QLineEdit* m_word;
    QPushButton* m_queue;
    QProgressBar* m_progress;
    QLabel* m_message;
    QPointer<QFileDialog> m_dialog;
};
