#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>
#include <type_traits>

// Sets a store's own field and emits its signal, only when the value changes.
template <typename Store, typename T>
void setField(Store* store, T& field, const T& value, void (Store::*changed)())
{
    if (field == value)
        return;
    field = value;
    emit(store->*changed)();
}

// The observable state a store publishes while it works: loaded (`ready`),
// an operation running (`busy`), its progress line and its last failure.
// Each setter tells only of a change. A store owns one, forwards the signals
// of the parts it shows under its own names, and keeps its own rules of when
// to set them.
class StoreStatus : public QObject
{
    Q_OBJECT

public:
    template <typename Store> using Signal = std::type_identity_t<void (Store::*)()>;

    // `busy` for the length of one guarded operation, on every way out,
    // unless the store went first.
    class BusyScope
    {
    public:
        explicit BusyScope(StoreStatus& status) : m_status(&status) { status.setBusy(true); }
        ~BusyScope()
        {
            if (m_status)
                m_status->setBusy(false);
        }
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

    private:
        QPointer<StoreStatus> m_status;
    };

    explicit StoreStatus(QString message = {}, QObject* parent = nullptr);

    bool ready() const { return m_ready; }
    bool busy() const { return m_busy; }
    const QString& message() const { return m_message; }
    const std::optional<QString>& error() const { return m_error; }

    void setReady(bool ready) { setField(this, m_ready, ready, &StoreStatus::readyChanged); }
    void setBusy(bool busy) { setField(this, m_busy, busy, &StoreStatus::busyChanged); }
    void setMessage(const QString& text) { setField(this, m_message, text, &StoreStatus::messageChanged); }
    void setError(const std::optional<QString>& text)
    {
        setField(this, m_error, text, &StoreStatus::errorChanged);
    }

    // Emits the store's own signal after each part's; a part the store does
    // not show is passed as nullptr.
    template <typename Store>
    void forward(Store* store, Signal<Store> onReady, Signal<Store> onBusy, Signal<Store> onMessage,
                 Signal<Store> onError)
    {
        const auto tell = [&](void (StoreStatus::*own)(), Signal<Store> theirs) {
            if (theirs)
                connect(this, own, store, theirs);
        };
        tell(&StoreStatus::readyChanged, onReady);
        tell(&StoreStatus::busyChanged, onBusy);
        tell(&StoreStatus::messageChanged, onMessage);
        tell(&StoreStatus::errorChanged, onError);
    }

signals:
    void readyChanged();
    void busyChanged();
    void messageChanged();
    void errorChanged();

private:
    bool m_ready = false;
    bool m_busy = false;
    QString m_message;
    std::optional<QString> m_error;
};
