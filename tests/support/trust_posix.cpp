/*
 * Reads the test authority from its certificate file; an unreadable file gives an empty list.
 */
#include "support/trust.h"

#include <QString>

#include "support/catalog_double.h"

namespace test_support {

QList<QSslCertificate> trusted_authorities() {
    return QSslCertificate::fromPath(QString::fromStdString(test_pki().ca.string()));
}

}  // namespace test_support
