#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

// The application's settings file with a change signal: QSettings tells no
// one when a key changes, but every open chart and settings panel must follow
// a change made anywhere else at once. Lives on the GUI thread; all writes
// that others must notice go through here.
class ObservedSettings : public QObject
{
    Q_OBJECT

public:
    // The one instance of the process.
    static ObservedSettings& shared();

    bool contains(const QString& key) const;
    // The stored value, or `fallback` when the key has none.
    QVariant value(const QString& key, const QVariant& fallback = {}) const;
    // The stored number, or `fallback` when the key is absent or not a number.
    double number(const QString& key, double fallback) const;
    // The stored flag, or `fallback` when the key is absent or not a flag.
    bool flag(const QString& key, bool fallback) const;

    // Stores the value and emits changed(key) unless it was already stored.
    void setValue(const QString& key, const QVariant& value);
    // Removes the key and emits changed(key) when it had a value.
    void remove(const QString& key);

    // Calls `reaction` on every change of one of `keys` until `context` dies.
    template <typename F> QMetaObject::Connection watch(QObject* context, QStringList keys, F reaction)
    {
        return connect(this, &ObservedSettings::changed, context,
                       [keys = std::move(keys), reaction = std::move(reaction)](const QString& key) {
                           if (keys.contains(key))
                               reaction();
                       });
    }

signals:
    void changed(const QString& key);

private:
    ObservedSettings() = default;
};
