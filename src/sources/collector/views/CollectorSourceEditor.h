#pragma once

#include "sources/collector/CollectorSource.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

class CollectorStore;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;

// The collapsible form "Messstelle hinzufügen oder bearbeiten": shows the
// fields the chosen kind needs, fills three defaults when saving and hands
// the source to the store. Everything else is checked by the collector.
// Values typed for another kind stay in the source and are saved with it.
class CollectorSourceEditor : public QWidget
{
    Q_OBJECT

public:
    explicit CollectorSourceEditor(CollectorStore& store, QWidget* parent = nullptr);

    const CollectorSource& editing() const { return m_editing; }
    const QString& deviceIDs() const { return m_deviceIDs; }
    bool expanded() const;

    // "Bearbeiten": a copy of the source, same id, so saving replaces it.
    void load(const CollectorSource& source);
    // "Neues Formular": a new default source with a new id.
    void reset();
    // Fills the defaults into the form's source and starts saving it.
    void save();

    // "devices" from the typed text: split at every comma, empty pieces
    // dropped, then blanks and tabs trimmed.
    static QStringList splitDeviceIDs(const QString& text);

private:
    QLineEdit* textField(const QString& placeholder, const QString& name,
                         std::optional<QString> CollectorSource::*field, QWidget* parent);
    void showSource();
    void showRows();
    void showControls();

    CollectorStore& m_store;
    CollectorSource m_editing;
    QString m_deviceIDs;
    QList<std::pair<QLineEdit*, std::optional<QString> CollectorSource::*>> m_fields;

    QToolButton* m_toggle;
    QWidget* m_form;
    QLineEdit* m_name;
    QComboBox* m_kind;
    QLineEdit* m_host;
    QLineEdit* m_url;
    QComboBox* m_feed;
    QLineEdit* m_username;
    QLineEdit* m_password;
    QLineEdit* m_devices;
    QLineEdit* m_token;
    QLineEdit* m_fingerprint;
    QLineEdit* m_tlsName;
    QWidget* m_jsonRow;
    QLineEdit* m_scale;
    QLabel* m_matterNote;
    QSpinBox* m_interval;
    QCheckBox* m_enabled;
    QPushButton* m_saveButton;
    QPushButton* m_resetButton;
};
