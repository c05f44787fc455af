#pragma once

#include <QDialog>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QVariant>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "contract/json.h"
#include "packer/publish_gui/job.h"
#include "packer/publishing/catalog.h"
#include "packer/publishing/config.h"
#include "packer/publishing/github.h"
#include "packer/publishing/package.h"
#include "packer/publishing/previous_version.h"

class QCheckBox;
class QCloseEvent;
class QComboBox;
class QFormLayout;
class QVBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSettings;
class QTextEdit;
class QWidget;

// Turns an exported package file into a GitHub release file and then a catalog submission, each
// step confirmed in its own question. The network work runs on one worker at a time; while it runs
// the form is disabled and the dialog cannot be closed. Each widget's object name is its member's
// name; tests and tools reach the widgets by it.
namespace packer::publish_gui {

// Height kept free above the dialog for its title bar when it is fitted to the screen.
inline constexpr int TITLE_BAR_ALLOWANCE = 40;

// Where the dialog's actions go and how long they may take. The product uses the defaults with the
// program's environment; tests point them at loopback doubles. Copied into each action on the UI
// thread.
struct PublishSettings {
    publishing::GitHubSettings github;
    publishing::CatalogSettings catalog;
};

class PublishDialog : public QDialog {
    Q_OBJECT

public:
    // Loads the package first; a failure of the load (contract::errors::UserError, IoError, ShapeError)
    // reaches the caller and nothing is built.
    PublishDialog(const std::filesystem::path& path, QSettings& settings, PublishSettings services = {},
                  QWidget* parent = nullptr);
    ~PublishDialog() override;

    // The registration data from the form, in the catalog's key order.
    publishing::Metadata metadata() const;

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void _load();
    void _publish();
    void _submit();
    void _features_changed();
    void _loaded(const contract::json::Json& releases);
    // Shows the comparison with the earlier version that the release load found; never blocks.
    void _previous_checked(const publishing::PreviousVersion& previous);
    void _published(const QString& link);
    void _submitted(const QString& link);
    // `submission_may_be_stored`: from a job whose catalog submission may have been stored; the
    // submit button then stays disabled for the life of the dialog.
    void _error(const QString& message, bool submission_may_be_stored = false);
    void _finished();
    // The line that says what reading the upload back found.
    void _show_upload_check(const QString& text);

private:
    // The form's rows, made once by the constructor.
    void _github_rows(QFormLayout* form);
    void _catalog_rows(QFormLayout* form);
    void _version_rows(QFormLayout* form);
    void _consent_rows(QFormLayout* form);
    void _footer(QVBoxLayout* root);

    // Starts `action` on a new worker unless one runs; `success` gets its value on the UI thread.
    void _start(Job::Action action, std::function<void(const QVariant&)> success);

    // Shared read-only with the worker.
    const std::shared_ptr<const publishing::Package> package;
    QSettings& settings;
    const PublishSettings services;
    Job* job = nullptr;
    bool submitted = false;

    QLabel* summary = nullptr;
    QWidget* controls = nullptr;
    QLineEdit* repository = nullptr;
    QComboBox* tag = nullptr;
    QCheckBox* create_release = nullptr;
    QPushButton* load_button = nullptr;
    QPushButton* github_button = nullptr;
    // Whether the Studio takes the package as an update of the newest earlier release; widget
    // packages only.
    QLabel* previous_version = nullptr;
    QLabel* cli_note = nullptr;
    QLineEdit* download = nullptr;
    QLabel* upload_check = nullptr;  // what reading the upload back from GitHub found
    QLineEdit* license_url = nullptr;
    QLineEdit* minimum = nullptr;
    QComboBox* features = nullptr;
    QCheckBox* unknown = nullptr;
    QTextEdit* feature_description = nullptr;
    QTextEdit* description = nullptr;
    QLineEdit* email = nullptr;
    QLabel* privacy_note = nullptr;
    QCheckBox* processing = nullptr;
    QCheckBox* rights = nullptr;
    QLabel* status = nullptr;
    QLineEdit* manage = nullptr;
    QPushButton* submit_button = nullptr;
    QPushButton* close_button = nullptr;
};

}  // namespace packer::publish_gui
