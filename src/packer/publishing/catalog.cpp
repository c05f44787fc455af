#include "packer/publishing/catalog.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QUrl>

#include <memory>
#include <utility>

#include "contract/errors.h"
#include "contract/json.h"
#include "contract/text.h"

namespace packer::publishing {

namespace {

// How one request ended.
enum class End {
    complete,        // the whole answer, or its first MAX_ANSWER_BYTES
    network,         // no connection, TLS, time-out, connection lost
    malformed,       // the client could not read the answer as HTTP
    leaves_catalog,  // a redirect that CatalogRedirects refused
    keeps_method,    // a POST redirected with 307 or 308
};

struct Answer {
    End end = End::network;
    int status = 0;  // the HTTP status of the last answer; 0 when none came
    QByteArray body;
    QString error;   // the client's own message
};

bool is_protocol_error(QNetworkReply::NetworkError e) {
    return e == QNetworkReply::ProtocolFailure || e == QNetworkReply::ProtocolUnknownError;
}

// One request, with its redirects, driven by a loop local to the calling thread.
Answer _exchange(QNetworkAccessManager& opener, const CatalogRedirects& redirects, QNetworkRequest request,
                 const QByteArray* post_body) {
    Answer answer;
    bool stopped = false;  // we ended the reply ourselves; answer.end says why
    bool posting = post_body != nullptr;

    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(MAX_REDIRECTS);
    std::unique_ptr<QNetworkReply> reply(posting ? opener.post(request, *post_body) : opener.get(request));
    // Nothing beyond the cap is ever fetched: the socket is read only as far as we read.
    reply->setReadBufferSize(64 * 1024);

    QEventLoop loop;
    QNetworkReply* r = reply.get();
    QObject::connect(r, &QNetworkReply::redirected, r, [&](const QUrl& target) {
        const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        switch (redirects.decide(target, posting, status)) {
        case CatalogRedirects::Decision::follow:
            if (status != 307 && status != 308) posting = false;
            emit r->redirectAllowed();
            return;
        case CatalogRedirects::Decision::leaves_catalog:
            answer.end = End::leaves_catalog;
            break;
        case CatalogRedirects::Decision::keeps_method:
            answer.end = End::keeps_method;
            answer.status = status;
            break;
        }
        stopped = true;
        r->abort();
    });
    QObject::connect(r, &QNetworkReply::readyRead, r, [&] {
        if (stopped) return;
        const auto room = static_cast<qint64>(MAX_ANSWER_BYTES) - answer.body.size();
        answer.body += r->read(room);
        if (answer.body.size() >= static_cast<qsizetype>(MAX_ANSWER_BYTES)) {
            stopped = true;
            answer.end = End::complete;
            answer.status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            r->abort();
        }
    });
    QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!r->isFinished()) loop.exec();
    if (stopped) return answer;

    if (r->error() == QNetworkReply::NoError || r->bytesAvailable() > 0) {
        const auto room = static_cast<qint64>(MAX_ANSWER_BYTES) - answer.body.size();
        if (room > 0) answer.body += r->read(room);
    }
    answer.status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.error = r->errorString();
    if (answer.status != 0 && (answer.status < 200 || answer.status > 299)) {
        // An HTTP error status decides, even when its page was then cut off.
        answer.end = End::complete;
    } else if (r->error() == QNetworkReply::NoError) {
        answer.end = End::complete;
    } else if (is_protocol_error(r->error())) {
        answer.end = End::malformed;
    } else {
        answer.end = End::network;
    }
    return answer;
}

// Strict UTF-8; a page that is not raises the contract decoder's own failure.
std::string _decode(const QByteArray& body) {
    std::string bytes(body.constData(), static_cast<std::size_t>(body.size()));
    if (!text::is_utf8(bytes)) json::decode(bytes);  // fails at its UTF-8 check, with its message
    return bytes;
}

bool is_success(int status) { return status >= 200 && status <= 299; }

}  // namespace

std::string refused_message(int status) {
    return "Katalog lehnt die Anfrage ab (HTTP " + std::to_string(status) + "). Einreichung im Browser prüfen.";
}

CatalogRedirects::CatalogRedirects(const QUrl& catalog) : authority_(catalog.authority()) {}

CatalogRedirects::Decision CatalogRedirects::decide(const QUrl& target, bool post, int status) const {
    if (target.scheme() != QLatin1String("https") || target.authority() != authority_) {
        return Decision::leaves_catalog;
    }
    if (post && (status == 307 || status == 308)) return Decision::keeps_method;
    return Decision::follow;
}

Catalog::Catalog(std::string catalog, std::chrono::milliseconds form_timeout, std::chrono::milliseconds post_timeout,
                 QList<QSslCertificate> extra_authorities)
    : catalog_(std::move(catalog)),
      form_timeout_(form_timeout),
      post_timeout_(post_timeout),
      extra_authorities_(std::move(extra_authorities)) {}

std::string Catalog::form_address(std::string_view kind) const {
    return catalog_ + "/register/" + std::string(kind) + "?lang=de";
}

Fields Catalog::form_fields(const Package& package, const Metadata& metadata, std::string_view csrf) const {
    static constexpr std::string_view from_metadata[] = {
        "email", "minimum", "download", "description", "license_url", "new_functions", "new_functions_description"};
    const bool minimum_unknown = metadata.flag("minimum_unknown");
    Fields fields;
    for (const auto& [key, value] : metadata.entries()) {
        if (std::find(std::begin(from_metadata), std::end(from_metadata), key) == std::end(from_metadata)) continue;
        if (key == "minimum" && minimum_unknown) {
            fields.emplace_back(key, "");
        } else {
            fields.emplace_back(key, metadata.text(key));
        }
    }
    const auto manifest_text = [&](const char* key) { return package.manifest.at(key).get<std::string>(); };
    fields.emplace_back("name", manifest_text("name"));
    fields.emplace_back("package_id", manifest_text("id"));
    fields.emplace_back("version", manifest_text("version"));
    fields.emplace_back("license", manifest_text("license"));
    fields.emplace_back("github", std::string(GITHUB_ORIGIN) + "/" + repository_name(metadata.text("github")));
    fields.emplace_back("csrf", std::string(csrf));
    fields.emplace_back("processing", "1");
    fields.emplace_back("rights", "1");
    fields.emplace_back("author_display", "none");
    fields.emplace_back("company_address", "");
    if (minimum_unknown) fields.emplace_back("minimum_unknown", "1");
    return fields;
}

std::string Catalog::submit(const Package& package, const Metadata& metadata) {
    validate_registration(package, metadata);

    const QUrl catalog = QUrl(QString::fromStdString(catalog_), QUrl::StrictMode);
    const CatalogRedirects redirects(catalog);
    const QUrl address(QString::fromStdString(form_address(package.kind)), QUrl::StrictMode);

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!extra_authorities_.isEmpty()) tls.addCaCertificates(extra_authorities_);

    // Made here, on the calling thread, which need not run an event loop of its own; the cookie
    // jar lives exactly as long as this one submission.
    QNetworkAccessManager opener;
    opener.setCookieJar(new QNetworkCookieJar(&opener));

    const auto request = [&](std::chrono::milliseconds timeout) {
        QNetworkRequest r(address);
        r.setSslConfiguration(tls);
        r.setTransferTimeout(static_cast<int>(timeout.count()));
        return r;
    };

    // The form page. Nothing has been sent yet, so every failure here says so.
    const Answer form = _exchange(opener, redirects, request(form_timeout_), nullptr);
    switch (form.end) {
    case End::leaves_catalog:
        throw errors::UserError(std::string(REDIRECT_REFUSED));
    case End::malformed:
        throw errors::IoError(form.error.toStdString());
    case End::network:
    case End::keeps_method:
        throw errors::UserError(std::string(FORM_UNAVAILABLE));
    case End::complete:
        break;
    }
    if (!is_success(form.status)) throw errors::UserError(std::string(FORM_UNAVAILABLE));
    FormParser form_page(catalog_);
    form_page.feed(_decode(form.body));
    if (form_page.csrf.empty()) throw errors::UserError(std::string(FORM_CHANGED));

    const MultipartBody parts = multipart(form_fields(package, metadata, form_page.csrf), package);
    const QByteArray body = QByteArray::fromRawData(parts.body.data(), static_cast<qsizetype>(parts.body.size()));
    QNetworkRequest post = request(post_timeout_);
    post.setHeader(QNetworkRequest::ContentTypeHeader,
                   QByteArray::fromStdString("multipart/form-data; boundary=" + parts.boundary));

    // From here on the package may have been stored: a lost or unreadable answer never reads as
    // "nothing happened".
    const Answer answer = _exchange(opener, redirects, post, &body);
    switch (answer.end) {
    case End::leaves_catalog:
        throw errors::UserError(std::string(REDIRECT_REFUSED));
    case End::keeps_method:
        throw errors::UserError(refused_message(answer.status));
    case End::network:
    case End::malformed:
        throw errors::UserError(std::string(NO_CLEAR_ANSWER));
    case End::complete:
        break;
    }
    if (!is_success(answer.status)) throw errors::UserError(refused_message(answer.status));
    FormParser result(catalog_);
    result.feed(_decode(answer.body));
    if (result.manage.empty()) {
        throw errors::UserError(std::string(NOT_CONFIRMED) +
                                first_characters(one_line(result.text), MAX_ANSWER_CHARACTERS));
    }
    return result.manage;
}

}  // namespace packer::publishing
