#include "host/program/PageTranslation.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTranslator>

namespace qv::host {

namespace {

QString& InstalledLanguage() {
  static QString language;
  return language;
}

// Loads the catalog for the locale from the first folder that has it and
// installs it; false when none has it.
bool InstallCatalog(const QLocale& locale, const QString& catalog, const QStringList& folders) {
  for (const QString& folder : folders) {
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(locale, catalog, QStringLiteral("_"), folder)) {
      QCoreApplication::installTranslator(translator);
      return true;
    }
    delete translator;
  }
  return false;
}

QString QtTranslationsFolder() {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
  return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#else
  return QLibraryInfo::location(QLibraryInfo::TranslationsPath);
#endif
}

}  // namespace

QStringList PageTranslation::searchFolders() {
  QStringList folders{QCoreApplication::applicationDirPath()};
#ifdef QV_INSTALLED_TRANSLATIONS_DIR
  // Installed, the translations lie in the kit's data folder.
  folders << QDir::cleanPath(QCoreApplication::applicationDirPath() +
                             QStringLiteral("/" QV_INSTALLED_TRANSLATIONS_DIR));
#endif
#ifdef QV_TRANSLATIONS_DIR
  folders << QStringLiteral(QV_TRANSLATIONS_DIR);
#endif
  return folders;
}

QString PageTranslation::language() { return InstalledLanguage(); }

bool PageTranslation::install(const QString& lang, QString& error) {
  // A language is a plain tag such as de, de_CH or de_AT.UTF-8, never a path.
  static const QRegularExpression tag(QStringLiteral(
      "^[A-Za-z]{1,8}([_-][A-Za-z0-9]{2,8})?(\\.[A-Za-z0-9-]{1,16})?(@[A-Za-z0-9]{1,16})?$"));
  if (!lang.isEmpty() && !tag.match(lang).hasMatch()) {
    error = QStringLiteral("not a language: \"%1\"").arg(lang);
    return false;
  }
  const QLocale locale = lang.isEmpty() ? QLocale::system() : QLocale(lang);
  const bool english = locale.language() == QLocale::English || lang == QLatin1String("C") ||
                       lang == QLatin1String("POSIX") ||
                       (lang.isEmpty() && locale.language() == QLocale::C);
  if (english) return true;
  if (!InstallCatalog(locale, QStringLiteral("qv_network_page"), searchFolders())) {
    if (lang.isEmpty()) return true;  // the environment's language: English then
    const QString wanted = lang.section(QRegularExpression(QStringLiteral("[_.@-]")), 0, 0);
    error = QStringLiteral("no translation of the page for \"%1\" (no qv_network_page_%2.qm in %3)")
                .arg(lang, wanted, searchFolders().join(QStringLiteral(", ")));
    return false;
  }
  InstallCatalog(locale, QStringLiteral("qv_dialog_host"), searchFolders());
  InstallCatalog(locale, QStringLiteral("qtbase"),
                 QStringList{QtTranslationsFolder()} + searchFolders());
  QLocale::setDefault(locale);
  InstalledLanguage() = locale.name().section(QLatin1Char('_'), 0, 0);
  return true;
}

}  // namespace qv::host
