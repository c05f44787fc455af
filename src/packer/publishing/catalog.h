#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include <QList>
#include <QString>
#include <QSslCertificate>

#include "contract/errors.h"
#include "packer/publishing/catalog_form.h"
#include "packer/publishing/config.h"
#include "packer/publishing/multipart.h"
#include "packer/publishing/package.h"

class QUrl;

// Submits a package snapshot with its registration data to the package catalog over HTTPS, as the
// catalog's own registration form does. It never sends anywhere but the catalog, never sends twice,
// and after the POST has started it never claims that nothing was stored.
namespace packer::publishing {

// Each wait for the form page (connecting, every wait for data) and for the POST's answer.
inline constexpr std::chrono::milliseconds CATALOG_FORM_TIMEOUT{std::chrono::seconds(30)};
inline constexpr std::chrono::milliseconds CATALOG_POST_TIMEOUT{std::chrono::seconds(45)};
// Each request as a whole, redirects included. A catalog that sends a byte now and then would
// otherwise keep the dialog busy for ever. The largest exchange (a 2 MB package up, 500000 bytes
// down) takes under five minutes even at 64 kbit/s, so only such a catalog reaches this bound.
inline constexpr std::chrono::milliseconds CATALOG_REQUEST_LIMIT{std::chrono::minutes(10)};

// Bytes of each answer that are read; the rest is never fetched.
inline constexpr std::size_t MAX_ANSWER_BYTES = 500000;
// Characters of the answer text in the not-confirmed message.
inline constexpr std::size_t MAX_ANSWER_CHARACTERS = 1200;
// Redirects followed per request, each one checked; a longer chain ends the request as a failure:
// before the POST as an unavailable form, after it as a submission that may be stored.
inline constexpr int MAX_REDIRECTS = 10;

inline constexpr std::string_view FORM_UNAVAILABLE =
    "Registrierungsformular konnte nicht geladen werden. Verbindung prüfen.";
inline constexpr std::string_view FORM_CHANGED =
    "Katalogformular hat sich geändert oder ist nicht verfügbar. Registrierung im Browser öffnen.";
inline constexpr std::string_view REDIRECT_REFUSED = "Katalog leitet auf eine andere Adresse um. Einreichung prüfen.";
inline constexpr std::string_view NO_CLEAR_ANSWER =
    "Keine eindeutige Antwort nach dem Senden. NICHT erneut einreichen; zuerst im Katalog prüfen, ob die Version "
    "gespeichert wurde.";
inline constexpr std::string_view NOT_CONFIRMED = "Einreichung nicht bestätigt. Katalogantwort: ";

// "Katalog lehnt die Anfrage ab (HTTP {code}). Einreichung im Browser prüfen."
std::string refused_message(int status);

// A failure after the POST has started, when the catalog may have stored the submission; the
// dialog then refuses a second one. Shown like any other UserError.
struct SubmissionMayBeStored : contract::errors::UserError {
    using contract::errors::UserError::UserError;
};

// The redirect policy of the catalog client, asked before every redirect is followed.
class CatalogRedirects {
public:
    enum class Decision {
        follow,          // the standard handling goes on (a POST answered with 301-303 becomes a GET)
        leaves_catalog,  // another scheme than https, or another host or port: refused
        keeps_method,    // a POST answered with 307 or 308: not followed, counts as that HTTP status
        no_redirect,     // a 3xx other than 301, 302, 303, 307 and 308: an HTTP error status
    };

    explicit CatalogRedirects(const QUrl& catalog);

    Decision decide(const QUrl& target, bool post, int status) const;

private:
    QString authority_;
};

// Where the catalog is and how long each step may take. The product uses the defaults; tests point
// it at a loopback double.
struct CatalogSettings {
    // The base address, scheme and host (and port), no trailing slash.
    std::string address{CATALOG};
    std::chrono::milliseconds form_timeout{CATALOG_FORM_TIMEOUT};
    std::chrono::milliseconds post_timeout{CATALOG_POST_TIMEOUT};
    // The bound of CATALOG_REQUEST_LIMIT, for each request.
    std::chrono::milliseconds request_limit{CATALOG_REQUEST_LIMIT};
    // Certificate authorities trusted in place of the system's (for tests against a loopback
    // catalog); certificate verification itself is always on.
    QList<QSslCertificate> extra_authorities;
};

// One submission. submit() blocks and may run on a thread without an event loop of its own (the
// publish worker): its network objects are made on the calling thread and driven by a local loop.
class Catalog {
public:
    explicit Catalog(CatalogSettings settings = {});

    // The management link of the stored submission. Raises contract::errors::UserError with the sentences
    // above or a registration rule's; SubmissionMayBeStored once the POST has started and its
    // outcome is unclear (NO_CLEAR_ANSWER, NOT_CONFIRMED, or a redirect away from the catalog;
    // once the POST was redirected, every end but a 2xx page read whole is unclear);
    // contract::errors::IoError with the HTTP client's message for a malformed form page;
    // contract::errors::ShapeError naming the first bad byte of a form page that is not UTF-8.
    std::string submit(const Package& package, const Metadata& metadata);

    // The fields of the form, in the order they are sent.
    Fields form_fields(const Package& package, const Metadata& metadata, std::string_view csrf) const;

    // CATALOG + "/register/" + the kind's name + "?lang=de"
    std::string form_address(const packing::core::Kind& kind) const;

private:
    CatalogSettings settings_;
};

}  // namespace packer::publishing
