// The language of the program's dialog: the page's texts, the host's own and
// Qt's (its standard buttons), always all of one language. The compiled
// translations lie next to the program (qv_network_page_<lang>.qm,
// qv_dialog_host_<lang>.qm, and on Windows Qt's qtbase_<lang>.qm), or in the
// build's translation folder; Qt's own come from where Qt keeps them.
#pragma once

#include <QString>
#include <QStringList>

namespace qv::host {

class PageTranslation {
 public:
  // The folders searched for the page's and the host's translations, in order.
  static QStringList searchFolders();
  // Installs the translations for lang, a tag such as de, de_DE or
  // de_AT.UTF-8, matched as Qt matches locales (de_AT falls back to de);
  // with an empty lang, for the environment's language (LC_ALL, LC_MESSAGES,
  // LANG), which falls back to English when the page has no translation for
  // it. English needs none. False, with a message, when an asked language
  // has no translation of the page.
  static bool install(const QString& lang, QString& error);
  // The language installed, such as "de"; empty for English.
  static QString language();
};

}  // namespace qv::host
