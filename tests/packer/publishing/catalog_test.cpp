/*
 * Runs the catalog client against a scripted HTTPS server and checks both what the caller is told
 * and what the server received. A case gives CatalogDouble a table from request line to answer,
 * calls submit() with the server's address, then compares the returned text and the recorded
 * requests. submit() turns the client's exceptions into strings, so success, refusal and "may be
 * stored" can share one expected column. The POST is the dividing line: a failure before it means
 * nothing was submitted, while a missing or unreadable answer after it must be reported as
 * possibly stored and must not cause a second POST. The package is built once and shared.
 */
#include "packer/publishing/catalog.h"

#include <gtest/gtest.h>

#include <QSslCertificate>
#include <QThread>

#include <fstream>
#include <functional>
#include <memory>

#include "contract/errors.h"
#include "contract/json.h"
#include "contract/text.h"
#include "packer/packing/core.h"
#include "support/catalog_double.h"
#include "support/packages.h"
#include "support/temp_dir.h"
#include "support/trust.h"

namespace {

namespace pub = packer::publishing;
using nlohmann::json;
using std::chrono::milliseconds;
using test_support::CatalogDouble;
using test_support::TempDir;

// Serves both as key in the double's route table and as the form in which methods() reports a
// request, so the query string has to match in both places.
const std::string FORM = "GET /register/widget?lang=de";
const std::string POST = "POST /register/widget?lang=de";
// "/manage/" and 64 lower-case hexadecimal digits, the shape the client accepts as a management
// link. AnswersWithoutARecognisedLink holds the near misses.
const std::string LINK_PATH = "/manage/0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Built on the first call and then shared. Local statics are initialised once even when two
// threads arrive together, which matters because FullExchange calls this from its worker as well
// as from the test thread.
std::shared_ptr<const pub::Package> widget_package() {
    static TempDir dir;
    static std::shared_ptr<const pub::Package> package = [] {
        TempDir source;
        test_support::write_source(source.path(), test_support::widget_manifest());
        const auto built = packer::packing::core::build_package(source.path(), packer::packing::core::WIDGET);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before load_package() reads the file in the next one.
        std::ofstream(dir / "demo.wg", std::ios::binary) << built.body;
        return std::make_shared<const pub::Package>(pub::load_package(dir / "demo.wg"));
    }();
    return package;
}

// A submission that passes the registration rules. With minimum_unknown set, "minimum" still holds
// 0.1.216 here; FullExchange then expects an empty value on the wire, so the client has to drop it
// itself.
pub::Metadata metadata(bool minimum_unknown = false) {
    pub::Metadata m{
        {"github", std::string("https://github.com/owner/repo/")},
        {"download", std::string("https://github.com/owner/repo/releases/download/v1/demo.widgets.wg")},
        {"license_url", std::string("https://example.org/lizenz")},
        {"minimum", std::string("0.1.216")},
        {"email", std::string("autorin@example.org")},
        {"description", std::string("Diagramme für Seiten")},
        {"new_functions", std::string(minimum_unknown ? "unsure" : "no")},
        {"minimum_unknown", minimum_unknown},
        {"new_functions_description", std::string(minimum_unknown ? "Neue Diagrammart" : "")},
        {"processing", true},
        {"rights", true},
    };
    return m;
}

// One scripted answer for the double. Cases add further keys to the returned object, such as
// "stall", "cut" or "trickle", to disturb the delivery.
json page(const std::string& html, int status = 200, json headers = json::array()) {
    return {{"status", status}, {"headers", headers}, {"body", html}};
}

// The token and the cookie both have to come back with the POST. Of the cookie, the client returns
// just "session=s3cr3t", without the attributes.
json form_page(const std::string& token = "tok-123") {
    return page("<!doctype html><form method=post><input type=hidden name=csrf value=\"" + token + "\"></form>", 200,
                {{"Set-Cookie", "session=s3cr3t; Path=/; Secure; HttpOnly"}});
}

// The link is relative, so a successful submit() returns the server's base followed by LINK_PATH.
json stored_page() { return page("<p>Gespeichert.</p><a href=\"" + LINK_PATH + "\">Verwalten</a>"); }

QList<QSslCertificate> trusted() { return test_support::trusted_authorities(); }

// Generous where a case does not test the time-outs: under Wine on a busy machine a first TLS
// handshake has taken over five seconds.
struct Client {
    // Cases fill this struct by position: {base, 5000 ms, 5000 ms, 1500 ms} sets the form, POST
    // and whole-request limits in that order. A new field belongs at the end, or those lists
    // change their meaning.
    std::string base;
    milliseconds form_timeout{15000};
    milliseconds post_timeout{15000};
    // Bounds a request from start to finish, while the two time-outs above bound a single wait. A
    // server that keeps sending a little can outlast those but not this.
    milliseconds request_limit{30000};
};

// What the caller learns when the submission may have been stored.
std::string stored(std::string_view message) { return "may be stored: " + std::string(message); }

// The submission's result, or the text of what it raised, with the kind for the non-user errors.
std::string submit(const Client& c, const pub::Metadata& m = metadata()) {
    // A new client for each call, so no cookie or connection is carried from one submission to the
    // next through the Catalog object.
    pub::Catalog catalog({c.base, c.form_timeout, c.post_timeout, c.request_limit, trusted()});
    try {
        return catalog.submit(*widget_package(), m);
    } catch (const pub::SubmissionMayBeStored& e) {
        // Handlers are tried in order. This one stands ahead of UserError so that no broader
        // handler can take the exception first and lose the "may be stored" prefix.
        return stored(e.what());
    } catch (const contract::errors::UserError& e) {
        return e.what();
    } catch (const contract::errors::IoError& e) {
        // The prefix keeps an input/output error apart from a user message with the same text, so
        // a row that expects the plain message fails if the wrong kind was raised.
        return std::string("IoError: ") + e.what();
    } catch (const contract::errors::ShapeError& e) {
        return std::string("ShapeError: ") + e.what();
    }
}

// Requests in the order the double recorded them. Comparing the whole list also catches a repeated
// or additional request.
std::vector<std::string> methods(const CatalogDouble& server) {
    std::vector<std::string> out;
    for (const auto& r : server.requests())
        out.push_back(r["method"].get<std::string>() + " " + r["path"].get<std::string>());
    return out;
}

// Paths of the POSTs alone. The size tells how often the submission went out, whatever number of
// GETs came before it.
std::vector<std::string> posted(const CatalogDouble& server) {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) {
        if (r["method"] == "POST") out.push_back(r["path"]);
    }
    return out;
}

// A recorded field is a triple of name, value and content type. The last field of that name
// counts, and a missing one gives JSON null, so a comparison with a string fails instead of
// throwing.
json field_value(const json& post, const std::string& name) {
    json found;
    for (const auto& f : post["fields"]) {
        if (f[0] == name) found = f[1];
    }
    return found;
}

// --- the whole exchange ------------------------------------------------------------------------

class FullExchange : public testing::TestWithParam<bool> {};

TEST_P(FullExchange, SendsCookieTokenFieldsAndFileAndReturnsTheLink) {
    // True means the author does not know the minimum version. This empties "minimum", changes the
    // two new_functions fields and adds one field at the end.
    const bool unknown = GetParam();
    CatalogDouble server(json{{FORM, form_page()}, {POST, stored_page()}});
    // The publish worker has no event loop of its own; neither has this thread.
    std::string result;
    std::unique_ptr<QThread> worker(QThread::create([&] { result = submit({server.base()}, metadata(unknown)); }));
    worker->start();
    // Joins the worker, so result can be read below without a race. The lambda holds references to
    // locals of this test, which therefore have to outlive the thread.
    ASSERT_TRUE(worker->wait(30000));

    EXPECT_EQ(result, server.base() + LINK_PATH);
    const auto requests = server.requests();
    // Has to be fatal: requests[1] on the next line exists only if both requests were made.
    ASSERT_EQ(methods(server), (std::vector<std::string>{FORM, POST}));
    const json& post = requests[1];
    EXPECT_EQ(post["cookie"], "session=s3cr3t");
    // rfind with position 0 tests for a prefix. The remainder of the boundary is left open, as
    // nothing here fixes it.
    EXPECT_EQ(post["content_type"].get<std::string>().rfind("multipart/form-data; boundary=studio-", 0), 0u);

    const auto& manifest = widget_package()->manifest;
    // Compared as an ordered list, so a moved, doubled or additional field fails too. The values
    // show what the client changes: the repository address loses its final slash, true becomes
    // "1", and the token comes from the form page. author_display and company_address are not in
    // metadata(), so the client adds them.
    std::vector<std::pair<std::string, std::string>> expected{
        {"download", "https://github.com/owner/repo/releases/download/v1/demo.widgets.wg"},
        {"license_url", "https://example.org/lizenz"},
        {"minimum", unknown ? "" : "0.1.216"},
        {"email", "autorin@example.org"},
        {"description", "Diagramme für Seiten"},
        {"new_functions", unknown ? "unsure" : "no"},
        {"new_functions_description", unknown ? "Neue Diagrammart" : ""},
        {"name", manifest["name"]},
        {"package_id", "demo.widgets"},
        {"version", manifest["version"]},
        {"license", manifest["license"]},
        {"github", "https://github.com/owner/repo"},
        {"csrf", "tok-123"},
        {"processing", "1"},
        {"rights", "1"},
        {"author_display", "none"},
        {"company_address", ""},
    };
    // The flag is sent only when it is set; otherwise the field is absent rather than "0".
    if (unknown) expected.emplace_back("minimum_unknown", "1");
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& f : post["fields"]) {
        got.emplace_back(f[0], f[1]);
        EXPECT_TRUE(f[2].is_null()) << "text part with a Content-Type: " << f[0];
    }
    EXPECT_EQ(got, expected);

    ASSERT_EQ(post["files"].size(), 1u);
    const json& file = post["files"][0];
    EXPECT_EQ(file["name"], "package");
    // The file on disk is called demo.wg. The name sent is the one at the end of the download
    // address instead.
    EXPECT_EQ(file["filename"], "demo.widgets.wg");
    EXPECT_EQ(file["content_type"], "application/zip");
    EXPECT_EQ(file["size"], widget_package()->body.size());
    // Size and digest together show that the binary part went through the multipart encoding
    // unchanged.
    EXPECT_EQ(file["sha256"], widget_package()->sha256());
}

// Bool() runs the exchange with false and with true.
INSTANTIATE_TEST_SUITE_P(MinimumKnownAndUnknown, FullExchange, testing::Bool());

TEST(Catalog, BrokenRegistrationRuleSendsNothing) {
    CatalogDouble server(json{{FORM, form_page()}, {POST, stored_page()}});
    pub::Metadata m = metadata();
    m.set("email", std::string("keine-adresse"));
    // An address without "@" breaks a rule that is checked before the network is used, so not even
    // the form page is requested.
    EXPECT_EQ(submit({server.base()}, m), "Kontakt-E-Mail prüfen.");
    EXPECT_TRUE(server.requests().empty());
}

// --- redirects ---------------------------------------------------------------------------------

TEST(Catalog, PostAnsweredWith303IsFollowedAsGetWithoutBody) {
    CatalogDouble server(json{{FORM, form_page()},
                              {POST, page("", 303, {{"Location", "/eingereicht/42"}})},
                              {"GET /eingereicht/42", stored_page()}});
    EXPECT_EQ(submit({server.base()}), server.base() + LINK_PATH);
    const auto requests = server.requests();
    ASSERT_EQ(methods(server), (std::vector<std::string>{FORM, POST, "GET /eingereicht/42"}));
    // Following a 303 must turn the POST into a plain GET: no body and no content type, but still
    // the session cookie.
    EXPECT_EQ(requests[2]["length"], 0);
    EXPECT_TRUE(requests[2]["content_type"].is_null());
    EXPECT_EQ(requests[2]["cookie"], "session=s3cr3t");
}

// The double puts its own port in place of {port}, which the test cannot know before the server
// runs. The exact list of three requests shows that the target is fetched once.
TEST(Catalog, PostAnsweredWith303AbsoluteIsFollowedOnce) {
    CatalogDouble server(json{{FORM, form_page()},
                              {POST, page("", 303, {{"Location", "https://127.0.0.1:{port}/eingereicht/42"}})},
                              {"GET /eingereicht/42", stored_page()}});
    EXPECT_EQ(submit({server.base()}), server.base() + LINK_PATH);
    EXPECT_EQ(methods(server), (std::vector<std::string>{FORM, POST, "GET /eingereicht/42"}));
}

TEST(Catalog, FormPageRedirectWithinTheCatalogIsFollowed) {
    CatalogDouble server(json{{FORM, page("", 302, {{"Location", "https://127.0.0.1:{port}/formular"}})},
                              {"GET /formular", form_page("umgeleitet")},
                              {POST, stored_page()}});
    EXPECT_EQ(submit({server.base()}), server.base() + LINK_PATH);
    const auto requests = server.requests();
    // Qt may fetch the redirected form page twice; a GET sends nothing of the author's.
    const auto sent = methods(server);
    // The expected requests are three, or more if the target is fetched twice. Comparing just the
    // last two accepts both, and this check keeps end() - 2 inside the vector.
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(sent.end() - 2, sent.end()), (std::vector<std::string>{"GET /formular", POST}));
    EXPECT_EQ(posted(server).size(), 1u);
    // The token has to come from the page that the redirect led to.
    EXPECT_EQ(field_value(requests.back(), "csrf"), "umgeleitet");
}

// A form redirect must stay within the catalog's scheme, host and port. A POST answered with 307
// or 308 would have to be sent again with its body, so it counts as a refusal even when the target
// lies within the catalog.
TEST(Catalog, RefusedRedirects) {
    const struct {
        const char* name;
        // The request whose answer is replaced by the redirect; the other route keeps its good
        // answer.
        std::string route;
        int status;
        std::string location;
        std::string expected;
        // The complete list of requests allowed. The refused target must not appear in it, nor a
        // second POST.
        std::vector<std::string> requests;
    } rows[] = {
        {"POST 307 is not sent again", POST, 307, "/register/widget?lang=de", pub::refused_message(307), {FORM, POST}},
        {"POST 308 is not sent again", POST, 308, "/anderswo", pub::refused_message(308), {FORM, POST}},
        {"form to plain HTTP",
         FORM,
         302,
         "http://127.0.0.1:{port}/register/widget?lang=de",
         std::string(pub::REDIRECT_REFUSED),
         {FORM}},
        {"form to another port",
         FORM,
         301,
         "https://127.0.0.1:1/register/widget?lang=de",
         std::string(pub::REDIRECT_REFUSED),
         {FORM}},
        {"form to another host",
         FORM,
         307,
         "https://localhost:{port}/register/widget?lang=de",
         std::string(pub::REDIRECT_REFUSED),
         {FORM}},
        {"POST 303 to another host",
         POST,
         303,
         "https://localhost:{port}/fertig",
         stored(pub::REDIRECT_REFUSED),
         {FORM, POST}},
        // Only 301, 302, 303, 307 and 308 redirect; any other 3xx is an HTTP error status.
        {"form 305", FORM, 305, "/register/widget?lang=de", std::string(pub::FORM_UNAVAILABLE), {FORM}},
        {"POST 305 is not sent again", POST, 305, "/register/widget?lang=de", pub::refused_message(305), {FORM, POST}},
        {"POST 300", POST, 300, "/anderswo", pub::refused_message(300), {FORM, POST}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts from a working exchange and changes one route, so a client that followed the
        // redirect would go on and show up in the result or the request list. The 307 row points
        // back at the POST's own path for that reason.
        json routes{{FORM, form_page()}, {POST, stored_page()}};
        routes[row.route] = page("", row.status, {{"Location", row.location}});
        CatalogDouble server(routes);
        EXPECT_EQ(submit({server.base()}), row.expected);
        EXPECT_EQ(methods(server), row.requests);
    }
}

// --- trust -------------------------------------------------------------------------------------

TEST(Catalog, UntrustedOrMisnamedCertificateEndsBeforeAnythingIsSent) {
    const auto& pki = test_support::test_pki();
    // The other cases leave certificate and key to the double's defaults. Here the handshake has
    // to fail, which the empty request list shows: not even the GET line was received.
    const std::pair<std::filesystem::path, std::filesystem::path> certs[] = {{pki.stranger_cert, pki.stranger_key},
                                                                             {pki.misnamed_cert, pki.misnamed_key}};
    for (const auto& [cert, key] : certs) {
        SCOPED_TRACE(cert.filename().string());
        CatalogDouble server(json{{FORM, form_page()}, {POST, stored_page()}}, cert, key);
        EXPECT_EQ(submit({server.base()}), pub::FORM_UNAVAILABLE);
        EXPECT_TRUE(server.requests().empty());
    }
}

// --- time-outs, losses and refusals -----------------------------------------------------------

TEST(Catalog, LossesBeforeAndAfterThePost) {
    const std::string no_answer = stored(pub::NO_CLEAR_ANSWER);
    const std::string no_form(pub::FORM_UNAVAILABLE);
    json stalled = form_page();
    // Has to outlast the 1000 ms time-outs that this test passes to submit().
    stalled["stall"] = 4;
    json stalled_post = stored_page();
    stalled_post["stall"] = 4;
    json cut_form = form_page();
    // The form markup is 85 characters long, less than the cut of 100. The padding makes the page
    // longer than the cut, so that something is really lost.
    cut_form["body"] = cut_form["body"].get<std::string>() + std::string(2000, ' ');
    cut_form["cut"] = 100;
    json cut_post = stored_page();
    cut_post["cut"] = 20;
    const struct {
        const char* name;
        json form;
        json post;
        std::string expected;
        // Number of POSTs the server must have seen: 0 when the form page already failed, 1 when
        // the trouble came afterwards.
        std::size_t posts;
    } rows[] = {
        {"form page stalls", stalled, stored_page(), no_form, 0},
        {"form page cut off", cut_form, stored_page(), no_form, 0},
        {"form page 500", page("kaputt", 500), stored_page(), no_form, 0},
        {"form page 404", page("weg", 404), stored_page(), no_form, 0},
        {"POST answer never comes", form_page(), stalled_post, no_answer, 1},
        {"POST answer cut off", form_page(), cut_post, no_answer, 1},
        {"POST refused 403", form_page(), page("verboten", 403), pub::refused_message(403), 1},
        {"POST answered 500", form_page(), page("Fehler", 500), pub::refused_message(500), 1},
    };
    // After the POST, a complete answer with an error status is a clear refusal and gets
    // refused_message(). Silence or a broken answer leaves the outcome open and gets the "may be
    // stored" text.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CatalogDouble server(json{{FORM, row.form}, {POST, row.post}});
        // The whole-request limit stays at its default of 30 seconds, so the short time-outs are
        // what ends a stalled wait.
        EXPECT_EQ(submit({server.base(), milliseconds(1000), milliseconds(1000)}), row.expected);
        EXPECT_EQ(posted(server).size(), row.posts);
    }
}

TEST(Catalog, AnswerThatIsNotHttp) {
    const json garbage{{"raw_hex", "534d54502072656164790d0a0d0a68616c6c6f"}};
    {
        // Before the POST: the client reads it as a lost connection; nothing sent.
        CatalogDouble server(json{{FORM, garbage}, {POST, stored_page()}});
        EXPECT_EQ(submit({server.base()}), pub::FORM_UNAVAILABLE);
        EXPECT_TRUE(posted(server).empty());
    }
    {
        // After it: the package may be stored, so it is neither sent again nor answered with a
        // message that invites a second try.
        CatalogDouble server(json{{FORM, form_page()}, {POST, garbage}});
        EXPECT_EQ(submit({server.base()}), stored(pub::NO_CLEAR_ANSWER));
        EXPECT_EQ(posted(server).size(), 1u);
    }
}

TEST(Catalog, PostWhoseConnectionClosesWithoutAnswerIsNotSentAgain) {
    CatalogDouble server(json{{FORM, form_page()}, {POST, {{"raw_hex", ""}}}});
    EXPECT_EQ(submit({server.base()}), stored(pub::NO_CLEAR_ANSWER));
    // A client that quietly tried again after the lost connection would leave two entries here and
    // could register the package twice.
    EXPECT_EQ(posted(server).size(), 1u);
}

// A catalog that closes a kept-alive connection when the next request arrives on it (its idle
// time ran out just then): the POST goes out on a new connection and gets its answer.
TEST(Catalog, PostNeverReusesTheFormPagesConnection) {
    CatalogDouble server(json{{FORM, form_page()}, {POST, stored_page()}}, {}, {}, 60, true);
    EXPECT_EQ(submit({server.base()}), server.base() + LINK_PATH);
    // Moving to a new connection must cost neither a second form page nor a second POST.
    EXPECT_EQ(methods(server), (std::vector<std::string>{FORM, POST}));
}

// A catalog that sends one byte now and then never lets a per-wait time-out fire; the bound on
// the whole request ends it.
TEST(Catalog, EachRequestIsBoundedAsAWhole) {
    // At one byte per 0.05 seconds the 85 bytes of the form need more than 4 seconds, well past
    // the limit of 1.5 seconds used below.
    json slow_form = form_page();
    slow_form["trickle"] = 0.05;
    json slow_answer = stored_page();
    slow_answer["trickle"] = 0.05;
    const struct {
        const char* name;
        json form;
        json post;
        std::string expected;
        std::size_t posts;
    } rows[] = {
        {"form page", slow_form, stored_page(), std::string(pub::FORM_UNAVAILABLE), 0},
        {"answer to the POST", form_page(), slow_answer, stored(pub::NO_CLEAR_ANSWER), 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CatalogDouble server(json{{FORM, row.form}, {POST, row.post}});
        // The waits are set to 5000 ms, longer than the whole-request limit of 1500 ms, so a
        // result that depends on the time-outs alone cannot pass for the bound tested here.
        EXPECT_EQ(submit({server.base(), milliseconds(5000), milliseconds(5000), milliseconds(1500)}), row.expected);
        EXPECT_EQ(posted(server).size(), row.posts);
    }
}

TEST(Catalog, NoServerAtAll) {
    std::string base;
    {
        // Started just to obtain an address. Leaving the scope stops the server, so base then
        // names a port where it no longer listens.
        CatalogDouble server(json{{FORM, form_page()}});
        base = server.base();
    }
    EXPECT_EQ(submit({base, milliseconds(1000), milliseconds(1000)}), pub::FORM_UNAVAILABLE);
}

// --- pages -------------------------------------------------------------------------------------

TEST(Catalog, TokenFromTheLastCsrfInput) {
    // The last csrf input decides even when its value is empty or missing; the client must not
    // fall back to an earlier one. The final row adds the spelling rules: names match in either
    // case, quotes are optional, and the entity in "b&amp;c" is decoded to "b&c".
    const struct {
        const char* name;
        std::string form;
        std::string sent;  // empty: the submission stops before the POST
    } rows[] = {
        {"second wins", R"(<input name="csrf" value="erster"><input name="csrf" value="zweiter">)", "zweiter"},
        {"empty last stops", R"(<input name="csrf" value="erster"><input name="csrf" value="">)", ""},
        {"no value stops", R"(<input name="csrf" value="erster"><input name="csrf">)", ""},
        {"none stops", R"(<form><input name="token" value="x"></form>)", ""},
        {"repeated value attribute: last counts", R"(<INPUT NAME=csrf value="a" Value="b&amp;c">)", "b&c"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CatalogDouble server(json{{FORM, page(row.form)}, {POST, stored_page()}});
        const std::string result = submit({server.base()});
        const auto requests = server.requests();
        if (row.sent.empty()) {
            // FORM_CHANGED, not FORM_UNAVAILABLE: the page did arrive, but it has no usable token.
            EXPECT_EQ(result, pub::FORM_CHANGED);
            EXPECT_TRUE(posted(server).empty());
        } else {
            EXPECT_EQ(result, server.base() + LINK_PATH);
            ASSERT_EQ(requests.size(), 2u);
            EXPECT_EQ(field_value(requests[1], "csrf"), row.sent);
        }
    }
}

TEST(Catalog, AnswersWithoutARecognisedLink) {
    // The right number of digits, so the address and query rows miss on that one point alone and
    // not on the length.
    const std::string hex(64, 'a');
    const std::string upper = "/manage/" + std::string(64, 'A');
    // The text column shows how a page becomes a message. A tag separates words, so "</p><a ...>x"
    // gives "Danke x"; runs of white space shrink to one blank; comments vanish, while the
    // contents of style and script stay.
    const struct {
        const char* name;
        std::string answer;
        std::string text;
    } rows[] = {
        {"upper-case digits", "<p>Danke</p><a href=\"" + upper + "\">x</a>", "Danke x"},
        {"full address", "<p>Danke</p><a href=\"https://127.0.0.1/manage/" + hex + "\">x</a>", "Danke x"},
        {"query", "<p>Danke</p><a href=\"/manage/" + hex + "?a=1\">x</a>", "Danke x"},
        {"script and style count, comments not",
         "<style>p{}</style><!-- still --><p>Fehler:\n\n  <b>E-Mail</b>\t fehlt</p><script>var a;</script>",
         "p{} Fehler: E-Mail fehlt var a;"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CatalogDouble server(json{{FORM, form_page()}, {POST, page(row.answer)}});
        EXPECT_EQ(submit({server.base()}), stored(std::string(pub::NOT_CONFIRMED) + row.text));
    }
}

TEST(Catalog, LongAnswerTextIsCutTo1200CharactersWithWhiteSpaceCollapsed) {
    // One repetition is 12 characters, 7 of text and 5 of white space, so the loop stops after 417
    // of them with 5004. Collapsed to 8 characters each, that is still far more than 1200.
    std::string text;
    while (contract::text::length(text) < 5000)
        text += "Fehler\u00e4  \n\t ";  // 7 characters, then a run of white space
    CatalogDouble server(json{{FORM, form_page()}, {POST, page("<p>" + text + "</p>")}});
    const std::string result = submit({server.base()});
    const std::string prefix = stored(pub::NOT_CONFIRMED);
    // Fatal, because the substr() below relies on the prefix being there.
    ASSERT_EQ(result.rfind(prefix, 0), 0u) << result;
    const std::string answer = result.substr(prefix.size());
    std::string expected;
    // 200 words of 8 characters make 1600, and the cut at 1200 falls after exactly 150 words. The
    // last character kept is therefore a blank, which the client must not trim. The count is in
    // characters: the same text takes 1350 bytes in UTF-8.
    for (int i = 0; i < 200; ++i) expected += "Fehler\u00e4 ";
    EXPECT_EQ(answer, pub::first_characters(expected, 1200));
    EXPECT_EQ(contract::text::length(answer), 1200u);
}

TEST(Catalog, AnswersAreReadOnlyTo500000BytesAndDecodedStrictly) {
    // With its paragraph tags the filler takes 499977 bytes and leaves 23. The csrf input that
    // follows is thus cut right after "value=", and the link is cut within its address.
    const std::string filler(500000 - 30, 'x');
    const std::string link = "<a href=\"" + LINK_PATH + "\">x</a>";
    // Byte 500000 falls inside the two bytes of "ä".
    const std::string split_form = "<input name=csrf value=t>" + std::string(500000 - 25 - 1, 'x') + "\u00e4 rest";
    const struct {
        const char* name;
        json form;
        json post;
        // The same unreadable page has two outcomes. As the form it raises a ShapeError, since
        // nothing was sent yet; as the answer to the POST it becomes the "may be stored" message.
        std::string expected;
        std::size_t posts;
    } rows[] = {
        {"token after the cut is not seen", page("<p>" + filler + "</p><input name=csrf value=spaet>"), stored_page(),
         std::string(pub::FORM_CHANGED), 0},
        {"form cut inside a character", page(split_form), stored_page(),
         "ShapeError: invalid UTF-8: byte 0xc3 at position 499999", 0},
        {"form not UTF-8",
         {{"body_hex", "3c696e707574206e616d653d63737266ff3e"}},
         stored_page(),
         "ShapeError: invalid UTF-8: byte 0xff at position 16",
         0},
        {"link after the cut is not seen", form_page(), page("<p>" + filler + "</p>" + link),
         stored(std::string(pub::NOT_CONFIRMED) + std::string(1200, 'x')), 1},
        // An answer that cannot be read may still follow a stored submission.
        {"POST answer not UTF-8",
         form_page(),
         {{"body_hex", "3c703e4f4bc0af3c2f703e"}},
         stored(pub::NO_CLEAR_ANSWER),
         1},
        {"POST answer cut inside a character", form_page(), page(split_form), stored(pub::NO_CLEAR_ANSWER), 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CatalogDouble server(json{{FORM, row.form}, {POST, row.post}});
        EXPECT_EQ(submit({server.base()}), row.expected);
        EXPECT_EQ(posted(server).size(), row.posts);
    }
}

}  // namespace
