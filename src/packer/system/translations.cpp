#include "packer/system/translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTranslator>

namespace packer::system::translations {

bool install_german() {
    auto* app = QCoreApplication::instance();
    if (!app) return false;
    const QString name = QStringLiteral("packer_german");
    if (app->findChild<QTranslator*>(name, Qt::FindDirectChildrenOnly)) return true;
    // Qt's own folder first; a deployed copy keeps them beside the program.
    const QStringList folders = {
        QLibraryInfo::path(QLibraryInfo::TranslationsPath),
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
    };
    const QLocale german(QLocale::German, QLocale::Germany);
    for (const QString& folder : folders) {
        // Parented to the application, so a later application object starts without it.
        auto* translator = new QTranslator(app);
        translator->setObjectName(name);
        if (translator->load(german, QStringLiteral("qt"), QStringLiteral("_"), folder) &&
            QCoreApplication::installTranslator(translator))
            return true;
        delete translator;
    }
    return false;
}

}  // namespace packer::system::translations
