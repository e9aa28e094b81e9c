#pragma once

#include "PersistenceActivity.h"

#include <QPointer>

// One accepted write of a store: `saving` is set and the write is counted in
// PersistenceActivity for the scope's lifetime, on every path out of it.
template <typename Store> class SavingScope
{
public:
    explicit SavingScope(Store* store) : m_store(store) { store->setSaving(true); }
    ~SavingScope()
    {
        if (m_store)
            m_store->setSaving(false);
    }
    SavingScope(const SavingScope&) = delete;
    SavingScope& operator=(const SavingScope&) = delete;

private:
    QPointer<Store> m_store;
    PersistenceActivity::Scope m_activity;
};
