#pragma once

#include "feeds/SourceState.h"

#include <QFrame>
#include <QScrollArea>
#include <QString>

class ConnectionSettingsEditor;
class FeedStore;
class QVBoxLayout;

// One feed's card: its status, address, message, last fetch and what its
// reading holds.
class SourceCard : public QFrame
{
    Q_OBJECT

public:
    explicit SourceCard(const SourceState& state, QWidget* parent = nullptr);

    // "AUSSER BETRIEB", "OFFLINE-KOPIE", "AUSSTEHEND" or "GELADEN", decided in that order.
    static QString statusText(const SourceState& state);
    static QColor statusColor(const SourceState& state, const QPalette& palette);
    // "Zuletzt erfolgreich abgerufen: " and the time in Brussels.
    static QString fetchedText(const QDateTime& fetched);
    // "12 Tage mit Werten · 2024-05-01 bis 2024-05-31", or empty without days.
    static QString dayRangeText(const Reading& reading);
};

// The page "Datenquellen": the address editor, one card per feed in store
// order and the note on how the figures are calculated. The cards follow
// every change of the store's states; the editor keeps what is being edited.
class SourcesPage : public QScrollArea
{
    Q_OBJECT

public:
    explicit SourcesPage(FeedStore& store, QWidget* parent = nullptr,
                         const QString& dataDirectory = QString());

    ConnectionSettingsEditor* editor() const { return m_editor; }

private:
    void showStates();

    FeedStore& m_store;
    ConnectionSettingsEditor* m_editor;
    QVBoxLayout* m_cards;
};
