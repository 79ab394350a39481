#include "host/program/PageTranslation.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QTranslator>

namespace qv::host {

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

QTranslator* PageTranslation::install(const QString& lang, QString& error) {
  // A language is a plain tag such as de or de_CH, never a path.
  static const QRegularExpression tag(QStringLiteral("^[A-Za-z]{2,3}(_[A-Za-z0-9]{2,8})?$"));
  if (!tag.match(lang).hasMatch()) {
    error = QStringLiteral("not a language: \"%1\"").arg(lang);
    return nullptr;
  }
  const QString file = QStringLiteral("qv_network_page_") + lang + QStringLiteral(".qm");
  for (const QString& folder : searchFolders()) {
    const QString path = QDir(folder).filePath(file);
    if (!QFile::exists(path)) continue;
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(path)) {
      delete translator;
      error = QStringLiteral("cannot load the translation %1").arg(path);
      return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    return translator;
  }
  error = QStringLiteral("no translation of the page for \"%1\" (%2 not found in %3)")
              .arg(lang, file, searchFolders().join(QStringLiteral(", ")));
  return nullptr;
}

}  // namespace qv::host
