// Installs the translation of the page's texts for a language. The compiled
// translations lie next to the program (qv_network_page_<lang>.qm), or in the
// build's translation folder.
#pragma once

#include <QString>
#include <QStringList>

class QTranslator;

namespace qv::host {

class PageTranslation {
 public:
  // The folders searched, in order.
  static QStringList searchFolders();
  // Loads and installs the translation for lang into the application; answers
  // the installed translator (owned by the application) or null, with a message.
  static QTranslator* install(const QString& lang, QString& error);
};

}  // namespace qv::host
