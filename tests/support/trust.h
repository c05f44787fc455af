#pragma once

#include <QList>
#include <QSslCertificate>

// How a test makes the catalog client trust the test authority of `test_pki()`: the list it hands
// the client as extra authorities. On Linux that is the authority itself. Wine's PFXImportCertStore
// cannot read the key-less PKCS #12 into which Qt's Schannel backend packs extra authorities, so on
// Windows the authority joins the current user's root store for the life of the process (the
// test prefix's, as a user would trust it) and the list is empty: the system's roots are asked.
namespace test_support {

QList<QSslCertificate> trusted_authorities();

}  // namespace test_support
