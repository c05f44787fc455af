#include "packer/publishing/catalog.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

#include <QIODevice>

#include <algorithm>
#include <memory>
#include <utility>

#include "contract/errors.h"
#include "contract/json.h"
#include "contract/text.h"
#include "packer/packing/core.h"

namespace packer::publishing {

namespace {

// How one exchange (a request with the redirects it was answered with) ended.
enum class End {
    complete,        // a final answer: its whole body or its first MAX_ANSWER_BYTES
    network,         // no connection, TLS, time-out, connection lost, no final status
    malformed,       // the client could not read the answer as HTTP
    leaves_catalog,  // a redirect that CatalogRedirects refused
    keeps_method,    // a POST redirected with 307 or 308
    too_many,        // more than MAX_REDIRECTS redirects
};

struct Answer {
    End end = End::network;
    int status = 0;  // the HTTP status of the last answer; 0 when none came
    QByteArray body;
    QString error;      // the client's own message
    int redirects = 0;  // redirects followed before this end
};

// The POST body as a device that can be read once only. Qt resends a request whose connection
// closed before an answer came; for the submission that could store the package several times.
// Without a way back to the start of the body, Qt ends the request with an error instead.
class OneShotBody : public QIODevice {
public:
    explicit OneShotBody(std::string_view body) : body_(body) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    bool atEnd() const override { return next_ == body_.size() && QIODevice::atEnd(); }
    qint64 bytesAvailable() const override {
        return static_cast<qint64>(body_.size() - next_) + QIODevice::bytesAvailable();
    }

protected:
    qint64 readData(char* data, qint64 max) override {
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(max), body_.size() - next_);
        std::copy_n(body_.data() + next_, n, data);
        next_ += n;
        return static_cast<qint64>(n);
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::string_view body_;
    std::size_t next_ = 0;
};

bool is_protocol_error(QNetworkReply::NetworkError e) {
    return e == QNetworkReply::ProtocolFailure || e == QNetworkReply::ProtocolUnknownError;
}

bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One answer of one request, without following a redirect (`location` is where it points),
// driven by a loop local to the calling thread and ended as a lost connection at `deadline`.
struct Reply {
    Answer answer;
    QUrl location;  // resolved against the request's address; empty unless a redirect
};

Reply _request(QNetworkAccessManager& opener, const QNetworkRequest& request, QIODevice* post_body,
               const QDeadlineTimer& deadline) {
    Reply result;
    Answer& answer = result.answer;
    if (deadline.hasExpired()) return result;
    bool stopped = false;  // we ended the reply ourselves; answer.end says why

    std::unique_ptr<QNetworkReply> reply(post_body ? opener.post(request, post_body) : opener.get(request));
    // Nothing beyond the cap is ever fetched: the socket is read only as far as we read.
    reply->setReadBufferSize(64 * 1024);

    QEventLoop loop;
    QNetworkReply* r = reply.get();
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, r, [&] {
        if (stopped) return;
        stopped = true;
        answer.end = End::network;
        r->abort();
    });
    bound.start(std::max<qint64>(deadline.remainingTime(), 0));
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

    if (!stopped) {
        if (r->error() == QNetworkReply::NoError || r->bytesAvailable() > 0) {
            const auto room = static_cast<qint64>(MAX_ANSWER_BYTES) - answer.body.size();
            if (room > 0) answer.body += r->read(room);
        }
        answer.status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.error = r->errorString();
        if (answer.status >= 300 && answer.status <= 599) {
            // An HTTP error status decides, even when its page was then cut off.
            answer.end = End::complete;
        } else if (r->error() == QNetworkReply::NoError) {
            // Only a final status is an answer; none at all, or an interim one, is not.
            answer.end = answer.status >= 200 ? End::complete : End::network;
        } else {
            answer.end = is_protocol_error(r->error()) ? End::malformed : End::network;
        }
    }
    if (answer.end == End::complete && is_redirect(answer.status)) {
        const QUrl target = r->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        if (target.isValid() && !target.isEmpty()) result.location = request.url().resolved(target);
    }
    return result;
}

// A request and the redirects it is answered with, each hop asked of `redirects`, up to
// MAX_REDIRECTS, all within `limit`. Redirects are followed here rather than by the client: a
// chain is then judged the same on every Qt version, and a second hop cannot end as a bare status.
Answer _exchange(QNetworkAccessManager& opener, const CatalogRedirects& redirects, QNetworkRequest request,
                 QIODevice* post_body, std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (int followed = 0;; ++followed) {
        Reply reply = _request(opener, request, post_body, deadline);
        Answer& answer = reply.answer;
        answer.redirects = followed;
        if (reply.location.isEmpty()) return answer;
        switch (redirects.decide(reply.location, post_body != nullptr, answer.status)) {
        case CatalogRedirects::Decision::follow: break;
        case CatalogRedirects::Decision::leaves_catalog: answer.end = End::leaves_catalog; return answer;
        case CatalogRedirects::Decision::keeps_method: answer.end = End::keeps_method; return answer;
        case CatalogRedirects::Decision::no_redirect: return answer;
        }
        if (followed == MAX_REDIRECTS) {
            answer.end = End::too_many;
            return answer;
        }
        request.setUrl(reply.location);
        if (post_body != nullptr) {
            // A POST answered with 301, 302 or 303 goes on as a GET, without body or content headers.
            post_body = nullptr;
            request.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
            request.setHeader(QNetworkRequest::ContentLengthHeader, QVariant());
            request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, QVariant());
        }
    }
}

// Strict UTF-8; a page that is not raises ShapeError naming the first bad byte.
std::string _decode(const QByteArray& body) {
    std::string bytes(body.constData(), static_cast<std::size_t>(body.size()));
    if (auto fault = contract::text::utf8_fault(bytes)) throw contract::errors::ShapeError(*fault);
    return bytes;
}

bool is_success(int status) { return status >= 200 && status <= 299; }

// The form page's token; every failure says that nothing was sent.
std::string _form_token(const Answer& form, const std::string& catalog) {
    switch (form.end) {
    case End::leaves_catalog: throw contract::errors::UserError(std::string(REDIRECT_REFUSED));
    case End::malformed: throw contract::errors::IoError(form.error.toStdString());
    case End::network:
    case End::keeps_method:
    case End::too_many: throw contract::errors::UserError(std::string(FORM_UNAVAILABLE));
    case End::complete: break;
    }
    if (!is_success(form.status)) throw contract::errors::UserError(std::string(FORM_UNAVAILABLE));
    FormParser form_page(catalog);
    form_page.feed(_decode(form.body));
    if (form_page.csrf.empty()) throw contract::errors::UserError(std::string(FORM_CHANGED));
    return form_page.csrf;
}

// The management link from the answer to the POST. Only the answer to the POST itself can refuse
// it; once a redirect was followed, nothing but a confirmed page is an outcome, so every other end
// of the chain reads as a submission that may be stored.
std::string _management_link(const Answer& answer, const std::string& catalog) {
    const bool direct = answer.redirects == 0;
    switch (answer.end) {
    case End::leaves_catalog: throw SubmissionMayBeStored(std::string(REDIRECT_REFUSED));
    case End::keeps_method: throw contract::errors::UserError(refused_message(answer.status));
    case End::network:
    case End::malformed:
    case End::too_many: throw SubmissionMayBeStored(std::string(NO_CLEAR_ANSWER));
    case End::complete: break;
    }
    if (!is_success(answer.status)) {
        if (direct) throw contract::errors::UserError(refused_message(answer.status));
        throw SubmissionMayBeStored(std::string(NO_CLEAR_ANSWER));
    }
    // An answer that cannot be read may still follow a stored submission.
    const std::string page(answer.body.constData(), static_cast<std::size_t>(answer.body.size()));
    if (!contract::text::is_utf8(page)) throw SubmissionMayBeStored(std::string(NO_CLEAR_ANSWER));
    FormParser result(catalog);
    result.feed(page);
    if (result.manage.empty()) {
        throw SubmissionMayBeStored(std::string(NOT_CONFIRMED) +
                                    first_characters(one_line(result.pieces), MAX_ANSWER_CHARACTERS));
    }
    return result.manage;
}

}  // namespace

std::string refused_message(int status) {
    return "Katalog lehnt die Anfrage ab (HTTP " + std::to_string(status) + "). Einreichung im Browser prüfen.";
}

CatalogRedirects::CatalogRedirects(const QUrl& catalog) : authority_(catalog.authority()) {}

CatalogRedirects::Decision CatalogRedirects::decide(const QUrl& target, bool post, int status) const {
    // The HTTP client also follows 305 (and would send a POST again as a GET); it is no redirect.
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) {
        return Decision::no_redirect;
    }
    if (target.scheme() != QLatin1String("https") || target.authority() != authority_) {
        return Decision::leaves_catalog;
    }
    if (post && (status == 307 || status == 308)) return Decision::keeps_method;
    return Decision::follow;
}

Catalog::Catalog(CatalogSettings settings) : settings_(std::move(settings)) {}

std::string Catalog::form_address(const packing::core::Kind& kind) const {
    return settings_.address + "/register/" + std::string(kind.name) + "?lang=de";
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
    const auto manifest_text = [&](const char* key) { return packing::core::required_text(package.manifest, key); };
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

    const QUrl catalog = QUrl(QString::fromStdString(settings_.address), QUrl::StrictMode);
    const CatalogRedirects redirects(catalog);
    const QUrl address(QString::fromStdString(form_address(package.kind)), QUrl::StrictMode);

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!settings_.extra_authorities.isEmpty()) tls.addCaCertificates(settings_.extra_authorities);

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
    const Answer form = _exchange(opener, redirects, request(settings_.form_timeout), nullptr, settings_.request_limit);
    const std::string csrf = _form_token(form, settings_.address);

    const MultipartBody parts = multipart(form_fields(package, metadata, csrf), package);
    OneShotBody body(parts.body);
    QNetworkRequest post = request(settings_.post_timeout);
    post.setHeader(QNetworkRequest::ContentTypeHeader,
                   QByteArray::fromStdString("multipart/form-data; boundary=" + parts.boundary));
    post.setHeader(QNetworkRequest::ContentLengthHeader, static_cast<qulonglong>(parts.body.size()));
    post.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);

    // The POST goes out on a connection of its own: one that the catalog closed while the form page
    // was read would fail it, and by then a failure can no longer say that nothing was stored.
    opener.clearConnectionCache();

    // From here on the package may have been stored.
    const Answer answer = _exchange(opener, redirects, post, &body, settings_.request_limit);
    return _management_link(answer, settings_.address);
}

}  // namespace packer::publishing
