#pragma once

#include "feeds/ConnectionSettings.h"
#include "platform/SerialExecutor.h"

#include <QHash>
#include <QWidget>
#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// Where the user changes the feed addresses and the Apple TV note. A save
// validates, writes "connections.json" (its previous bytes kept as the
// backup copy) and then puts the settings in force. Starts from the settings
// in force when it is built.
class ConnectionSettingsEditor : public QWidget
{
    Q_OBJECT

public:
    // directory: the data folder the file goes to (the application's by default).
    explicit ConnectionSettingsEditor(QWidget* parent = nullptr, QString directory = QString());

    const ConnectionSettings& value() const { return m_value; }
    QString message() const;
    bool saving() const { return m_saving; }

    // What the button starts; the result arrives in message().
    QCoro::Task<void> save();

signals:
    void savingChanged(bool saving);

private:
    void setSaving(bool saving);
    void setMessage(const QString& message);

    QString m_directory;
    ConnectionSettings m_value;
    bool m_saving = false;
    QToolButton* m_toggle;
    QWidget* m_content;
    QPushButton* m_saveButton;
    QLabel* m_message;
    SerialExecutor m_disk;
};
