#pragma once

// What the publish dialog's tests share: a fake gh (tests/support/fake_gh.py) on a search path of
// its own, an exported package and a real HTTPS catalog on 127.0.0.1 (tests/support/catalog_server.py).
// The paths in a scenario are host paths (test_support::host_path), as the fake opens them.
#include "packer/publish_gui/publish_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QImage>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScreen>
#include <QSettings>
#include <QSslCertificate>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "packer/packing/core.h"
#include "packer/gui/gui_fixtures.h"
#include "packer/gui/packer_window.h"
#include "packer/gui/wheel.h"
#include "packer/publishing/catalog.h"
#include "packer/publishing/package.h"
#include "packer/system/environment.h"
#include "support/packages.h"
#include "support/catalog_double.h"
#include "support/fake_gh.h"
#include "support/host_process.h"
#include "support/paths.h"
#include "support/widgets.h"
#include "support/temp_dir.h"
#include "support/trust.h"

namespace publish_dialog_fixture {

namespace fs = std::filesystem;
namespace pub = packer::publishing;
using namespace std::chrono_literals;
using nlohmann::json;
using packer::publish_gui::PublishDialog;
using packer::publish_gui::PublishSettings;
using test_support::CatalogDouble;
using test_support::DialogParts;
using test_support::TempDir;

// Routes are keyed by method and path including the query, so the form and its submission can be
// answered separately at the same address.
inline const std::string FORM = "GET /register/widget?lang=de";
inline const std::string POST = "POST /register/widget?lang=de";
// 64 hexadecimal digits after the folder name; stored_page() puts this path into its link.
inline const std::string LINK_PATH = "/manage/0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

inline json page(const std::string& html, int status = 200) { return {{"status", status}, {"body", html}}; }
inline json form_page() {
    return {{"status", 200},
            {"headers", {{"Set-Cookie", "session=s1; Path=/; Secure; HttpOnly"}}},
            {"body", "<form method=post><input type=hidden name=csrf value=\"tok-1\"></form>"}};
}
inline json stored_page() { return page("<p>Gespeichert.</p><a href=\"" + LINK_PATH + "\">Verwalten</a>"); }

// Three shapes of release: a published one, a draft, and one with nothing but a tag, so code that
// reads the list also meets absent keys.
inline const json RELEASES = json::array({
    {{"tag_name", "demo.widgets-v1.0.0"}, {"draft", false}, {"assets", json::array()}},
    {{"tag_name", "entwurf-v2"}, {"draft", true}},
    {{"tag_name", "v0.9.0"}},
});

// Whether the dialog holds a worker: from its start until just after its end is handled.
inline bool job_started(const PublishDialog& d) { return d.findChild<packer::publish_gui::Job*>() != nullptr; }

// Calls one of the dialog's private slots by name, as a worker's signal does.
template <typename... Args>
inline void deliver(PublishDialog& d, const char* slot, Args... args) {
    // The direct connection runs the slot before this returns. invokeMethod() gives false when no
    // slot has this name and these argument types, so a renamed slot fails the test instead of
    // being passed over.
    ASSERT_TRUE(QMetaObject::invokeMethod(&d, slot, Qt::DirectConnection, args...)) << slot;
}

// A fake gh in a folder of its own, an exported package and a catalog double per test.
class PublishDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings.clear();
        fs::create_directories(bin());
        test_support::install_fake_gh(bin());
        scenario({{"releases", {{"stdout", RELEASES.dump()}}}});
        test_support::write_source(source(), test_support::widget_manifest(2));
        fs::create_directories(exports());
        fs::create_directories(temp());
        package_path = exports() / "demo.widgets.wg";
        std::ofstream(package_path, std::ios::binary)
            << packer::packing::core::build_package(source(), packer::packing::core::WIDGET).body;
    }
    void TearDown() override { settings.clear(); }

    fs::path bin() const { return root / "bin"; }
    fs::path source() const { return root / "quelle"; }
    fs::path exports() const { return root / "export"; }
    fs::path temp() const { return root / "tmp"; }
    void scenario(const json& s) const { std::ofstream(bin() / "scenario.json") << s.dump(); }

    // Replaces an earlier double, whose address is then no longer valid for dialogs made before.
    void serve(const json& routes) { catalog = std::make_unique<CatalogDouble>(routes); }

    PublishSettings environment() const {
        PublishSettings env;
        env.github.search_path = bin().string();
        env.github.environment = packer::system::read_environment({}).variables;
        env.github.timeout = 20s;
        env.github.temp = temp();
        if (catalog) env.catalog.address = catalog->base();
        // The form's time-out is generous (under Wine on a busy machine a first TLS handshake has
        // taken over five seconds); a stalled answer outlasts the POST's, a trickle the limit.
        env.catalog.form_timeout = 15s;
        env.catalog.post_timeout = 6s;
        env.catalog.request_limit = 12s;
        env.catalog.extra_authorities = test_support::trusted_authorities();
        return env;
    }

    std::unique_ptr<PublishDialog> dialog() {
        return std::make_unique<PublishDialog>(package_path, settings, environment());
    }

    // Until the running worker's end is handled: only then can the dialog be closed again.
    static void wait_idle(PublishDialog& d) {
        // The button being enabled again is the sign of idleness. A timeout ends only this helper;
        // the calling test goes on.
        QPushButton* close = DialogParts(d).close_button;
        ASSERT_TRUE(QTest::qWaitFor([&] { return close->isEnabled(); }, 30000));
    }

    // A form that every registration rule accepts.
    static void fill(PublishDialog& d) {
        const DialogParts ui(d);
        ui.repository->setText(QStringLiteral("anna/raum-widgets"));
        ui.download->setText(
            QStringLiteral("https://github.com/anna/raum-widgets/releases/download/v1/demo.widgets.wg"));
        ui.license_url->setText(QStringLiteral("https://example.org/lizenz"));
        ui.minimum->setText(QStringLiteral("0.1.216"));
        ui.features->setCurrentIndex(1);
        ui.description->setPlainText(QStringLiteral("Zwei Uhren für Seiten"));
        ui.email->setText(QStringLiteral("anna@example.org"));
        ui.processing->setChecked(true);
        ui.rights->setChecked(true);
    }

    // Declared first and therefore destroyed last, after the catalog double and the other members.
    TempDir root;
    fs::path package_path;
    QSettings settings{QStringLiteral("Korvo"), QStringLiteral("Tavolin Packer")};
    std::unique_ptr<CatalogDouble> catalog;
    gui_test::Recorder boxes;
};

}  // namespace publish_dialog_fixture
