// One language per dialog: with German installed, every text of the dialog is
// German (the page's, the host's, Qt's standard buttons, the help window),
// and the language is found from --lang as Qt matches locales (de_DE,
// de_AT.UTF-8) or, without it, from the environment.
#include "PageFixture.h"

#include "host/program/PageTranslation.h"
#include "host/program/VariableFile.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using qv::host::PageTranslation;
using qv::host::VariableFile;
using qv::host::testing::DialogUnderTest;

// Every text a user can read in the window, its tooltips included.
QSet<QString> Texts(QWidget* window) {
  QSet<QString> texts{window->windowTitle()};
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    if (!widget->toolTip().isEmpty()) texts.insert(widget->toolTip());
    if (auto* label = qobject_cast<QLabel*>(widget)) texts.insert(label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) texts.insert(button->text());
    if (auto* group = qobject_cast<QGroupBox*>(widget)) texts.insert(group->title());
    if (auto* tabs = qobject_cast<QTabWidget*>(widget))
      for (int i = 0; i < tabs->count(); ++i) texts.insert(tabs->tabText(i));
  }
  texts.remove(QString());
  return texts;
}

// What the dialog shows in English, in the words a German dialog never uses.
const char* const kEnglish[] = {
    "Use Buffering", "Single Writer", "Number of arrays:", "Number of elements:",
    "Number of strings:", "Characters per string:", "Number of waveforms:",
    "Points per waveform:", "Buffer size (bytes):", "Network", "Variable Properties",
    "Data type:", "Apply", "Cancel", "Help", "Close", "&Apply", "&Cancel", "&Help", "&Close"};

bool LooksEnglish(const QString& text) {
  for (const char* english : kEnglish)
    if (text == QString::fromUtf8(english)) return true;
  for (const char* word : {"Number", "Buffer", "Single", "Points", "whole number", "locked"})
    if (text.contains(QString::fromUtf8(word))) return true;
  return false;
}

// The process's language is fixed at its first text: a child process of this
// test checks a choice of language (see LanguageChoice below).
bool InChildProcess() { return std::getenv("QV_LANGUAGE_CHILD") != nullptr; }

TEST(GermanPageTest, EveryTextOfTheDialogAndItsHelpIsGerman) {
  if (InChildProcess()) GTEST_SKIP();
  QString error;
  // Installed before the page's library makes its first text.
  ASSERT_TRUE(PageTranslation::install(QStringLiteral("de"), error)) << error.toStdString();
  EXPECT_EQ(PageTranslation::language(), QStringLiteral("de"));

  DialogUnderTest under;
  ASSERT_NE(under.page, nullptr);
  VariableFile::parse("[Variable]\nType=3\nArray=true\nTypeName=Int32\nBufferingLocked=true\n"
                      "[Network]\nUseBuffering=true\nBuffSize=2\nElemSize=3\n",
                      "v.ini", *under.configuration);
  under.dialog->loadPage();
  EXPECT_EQ(under.dialog->tabs()->tabText(1), QStringLiteral("Netzwerk"));
  const QSet<QString> texts = Texts(under.dialog.get());
  for (const char* german :
       {"Eigenschaften der Variablen", "Datentyp:", "Pufferung verwenden", "Einzelner Schreiber",
        "Anzahl der Arrays:", "Anzahl der Elemente (Typ: Int32):", "Anzahl der Zeichenketten:",
        "Zeichen pro Zeichenkette:", "Anzahl der Signalverläufe:", "Punkte pro Signalverlauf:",
        "Puffergröße (Bytes):", "Anwenden", "Abbrechen", "Hilfe",
        "Die Pufferung dieser Variablen ist gesperrt: Sie kann hier nicht geändert werden."})
    EXPECT_TRUE(texts.contains(QString::fromUtf8(german))) << german;
  for (const QString& text : texts) EXPECT_FALSE(LooksEnglish(text)) << text.toStdString();

  // The help, in German, titled with its topic.
  EXPECT_TRUE(under.dialog->showPageHelp());
  QDialog* help = under.dialog->helpBrowser().window();
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->windowTitle(), QStringLiteral("Hilfe: Netzwerkeinstellungen einer Variablen"));
  EXPECT_TRUE(under.dialog->helpBrowser().browser()->toPlainText().contains(
      QStringLiteral("Einzelner Schreiber")));
  for (const QString& text : Texts(help)) EXPECT_FALSE(LooksEnglish(text)) << text.toStdString();
}

TEST(GermanPageTest, AnUnknownLanguageIsReportedAndNothingInstalled) {
  if (InChildProcess()) GTEST_SKIP();
  QString error;
  EXPECT_FALSE(PageTranslation::install(QStringLiteral("tlh"), error));
  EXPECT_TRUE(error.contains(QStringLiteral("qv_network_page_tlh.qm"))) << error.toStdString();
}

// Run in a child process: installs the language of QV_LANGUAGE_ARGUMENT (the
// environment's when empty) and prints what it got.
TEST(LanguageChoice, Child) {
  if (!InChildProcess()) GTEST_SKIP() << "run by LanguageChoice.FollowsTheTagOrTheEnvironment";
  QString error;
  const QString lang = QString::fromLocal8Bit(std::getenv("QV_LANGUAGE_ARGUMENT"));
  ASSERT_TRUE(PageTranslation::install(lang, error)) << error.toStdString();
  std::printf("language=[%s]\n", PageTranslation::language().toUtf8().constData());
}

struct ChoiceCase {
  const char* name;
  const char* argument;  // --lang; empty: none
  std::vector<const char*> environment;
  const char* language;  // installed; empty: English
};

TEST(LanguageChoice, FollowsTheTagOrTheEnvironment) {
  if (InChildProcess()) GTEST_SKIP();
  std::vector<ChoiceCase> cases = {
      {"German", "de", {}, "de"},
      {"German of Germany", "de_DE", {}, "de"},
      {"German of Austria in UTF-8", "de_AT.UTF-8", {}, "de"},
      {"English", "en_US", {}, ""},
  };
#if !defined(_WIN32)
  // On Windows the language is the user's setting, not the environment's.
  const std::vector<ChoiceCase> environment = {
      {"LANG", "", {"LANG=de_AT.UTF-8"}, "de"},
      {"LC_MESSAGES before LANG", "", {"LANG=C", "LC_MESSAGES=de_DE.UTF-8"}, "de"},
      {"LC_ALL before the others", "", {"LC_ALL=C", "LANG=de_DE.UTF-8"}, ""},
      {"a language without a translation", "", {"LANG=fr_FR.UTF-8"}, ""},
      {"the tag before the environment", "en", {"LANG=de_DE.UTF-8"}, ""},
  };
  cases.insert(cases.end(), environment.begin(), environment.end());
#endif
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE"}) env.remove(QString::fromUtf8(name));
    env.insert(QStringLiteral("QV_LANGUAGE_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("QV_LANGUAGE_ARGUMENT"), QString::fromUtf8(c.argument));
    for (const char* entry : c.environment) {
      const QString text = QString::fromUtf8(entry);
      env.insert(text.section('=', 0, 0), text.section('=', 1));
    }
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=LanguageChoice.Child")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const std::string out = child.readAllStandardOutput().toStdString();
    EXPECT_EQ(child.exitCode(), 0) << out;
    EXPECT_NE(out.find(std::string("language=[") + c.language + "]"), std::string::npos) << out;
  }
}

}  // namespace
