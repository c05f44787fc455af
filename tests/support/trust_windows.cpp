/*
 * Adds the test authority to the current user's root store on the first call and returns an empty
 * list. A static object holds the entry: its constructor adds the certificate and its destructor
 * deletes it when the process ends normally. Each opens the store anew and commits the change
 * before closing it.
 */
#include "support/trust.h"

#include <windows.h>
#include <wincrypt.h>

#include <stdexcept>
#include <utility>

#include <QByteArray>
#include <QString>

#include "support/catalog_double.h"

namespace test_support {

namespace {

HCERTSTORE open_user_roots() {
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"ROOT");
    if (!store) throw std::runtime_error("cannot open the user's root store");
    return store;
}

// A system store writes its registry entries when told to or when its last reference goes, which
// under Wine may be never.
void close_committed(HCERTSTORE store) {
    CertControlStore(store, 0, CERT_STORE_CTRL_COMMIT, nullptr);
    CertCloseStore(store, 0);
}

// The authority in the user's root store, removed again when the process ends.
class RootEntry {
public:
    explicit RootEntry(QByteArray der) : der_(std::move(der)) {
        HCERTSTORE store = open_user_roots();
        // Replacing lets the call succeed when an earlier run left the same certificate behind.
        const BOOL added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, bytes(), size(),
                                                            CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
        close_committed(store);
        if (!added) throw std::runtime_error("cannot add the test authority to the user's root store");
    }
    ~RootEntry() {
        // Opened directly because open_user_roots throws, and an exception leaving a destructor
        // ends the process.
        HCERTSTORE store =
            CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"ROOT");
        if (!store) return;
        // The search compares against a certificate context, so one is built from the kept bytes.
        if (PCCERT_CONTEXT wanted = CertCreateCertificateContext(X509_ASN_ENCODING, bytes(), size())) {
            if (PCCERT_CONTEXT found =
                    CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted, nullptr)) {
                CertDeleteCertificateFromStore(found);  // frees `found` as well
            }
            CertFreeCertificateContext(wanted);
        }
        close_committed(store);
    }
    RootEntry(const RootEntry&) = delete;
    RootEntry& operator=(const RootEntry&) = delete;

private:
    const BYTE* bytes() const { return reinterpret_cast<const BYTE*>(der_.constData()); }
    DWORD size() const { return static_cast<DWORD>(der_.size()); }

    // Kept for the object's whole life, since the destructor needs the same bytes to find the
    // entry.
    QByteArray der_;
};

}  // namespace

QList<QSslCertificate> trusted_authorities() {
    const QList<QSslCertificate> authority =
        QSslCertificate::fromPath(QString::fromStdWString(test_pki().ca.wstring()));
    if (authority.size() != 1) throw std::runtime_error("cannot read the test authority");
    // Built once, however often this is called; if the constructor throws, the next call tries
    // again.
    static const RootEntry entry(authority.front().toDer());
    return {};
}

}  // namespace test_support
