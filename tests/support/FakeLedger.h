#pragma once

#include "LocalHttpPeer.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The compliance ledger's REST service on 127.0.0.1: root lists in pages and
// one PEM certificate per reference, all made at test time.
class FakeLedger
{
public:
    struct Root
    {
        QString subject;
        QString subjectKeyID;
        QByteArray pem; // empty: the certificate answer has no "certs"
        QByteArray der;
    };

    FakeLedger();

    // Roots with fresh certificates; subjects hold "+", "/" and "=" like the
    // ledger's base64 subjects.
    void addRoots(int count);
    void addRoot(Root root);
    // Entries per list page; a page with more to come names the next key.
    void setPageSize(int size) { m_pageSize = size; }
    // Every list page names a next key, so paging never ends by itself.
    void setEndlessPaging(bool endless) { m_endless = endless; }
    // Later roots of each six are answered sooner, so that answers of one
    // batch arrive out of list order.
    void setStaggered(bool staggered) { m_staggered = staggered; }
    // Every answer to 127.0.0.1 is a redirect to the same path on "localhost".
    void setRedirectToOtherHost(bool redirect) { m_redirect = redirect; }

    QList<Root> roots() const { return m_roots; }
    LocalHttpPeer& peer() { return m_peer; }
    // The base address for the setting "matter.ledger".
    QString base() const;
    // The certificate requests' targets, in the order they arrived.
    QList<QByteArray> certificateTargets() const;

    static QByteArray encode(const QString& text);

private:
    LocalHttpPeer::Response answer(const LocalHttpPeer::Request& request);

    LocalHttpPeer m_peer;
    QList<Root> m_roots;
    int m_pageSize = 1000;
    bool m_endless = false;
    bool m_redirect = false;
    bool m_staggered = false;
};
