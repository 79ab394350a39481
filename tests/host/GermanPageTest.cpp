// With the German translation installed, the page shows its texts in German.
#include "PageFixture.h"

#include "host/program/PageTranslation.h"
#include "host/program/VariableFile.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QSet>
#include <QTabWidget>
#include <QTranslator>

#include <gtest/gtest.h>

namespace {

using qv::host::PageTranslation;
using qv::host::VariableFile;
using qv::host::testing::DialogUnderTest;

QSet<QString> Texts(QWidget* root) {
  QSet<QString> texts;
  for (QLabel* label : root->findChildren<QLabel*>()) texts.insert(label->text());
  for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) texts.insert(button->text());
  for (QGroupBox* group : root->findChildren<QGroupBox*>()) texts.insert(group->title());
  return texts;
}

TEST(GermanPageTest, EveryTextOfThePageIsGerman) {
  QString error;
  // Installed before the page's library makes its first text.
  ASSERT_NE(PageTranslation::install(QStringLiteral("de"), error), nullptr) << error.toStdString();

  DialogUnderTest under;
  ASSERT_NE(under.page, nullptr);
  VariableFile::loadSample(*under.configuration);
  under.dialog->loadPage();
  EXPECT_EQ(under.dialog->tabs()->tabText(1), QStringLiteral("Netzwerk"));

  const QSet<QString> texts = Texts(under.dialog->pageWidget());
  for (const char* german :
       {"Pufferung verwenden", "Einzelner Schreiber", "Anzahl der Arrays:",
        "Anzahl der Elemente (Typ: Int32):", "Anzahl der Elemente:", "Anzahl der Zeichenketten:",
        "Zeichen pro Zeichenkette:", "Anzahl der Signalverläufe:", "Punkte pro Signalverlauf:",
        "Puffergröße (Bytes):"})
    EXPECT_TRUE(texts.contains(QString::fromUtf8(german))) << german;
  for (const char* english :
       {"Use Buffering", "Single Writer", "Number of arrays:", "Number of elements:",
        "Number of strings:", "Characters per string:", "Number of waveforms:",
        "Points per waveform:", "Buffer size (bytes):"})
    EXPECT_FALSE(texts.contains(QString::fromUtf8(english))) << english;
}

TEST(GermanPageTest, AnUnknownLanguageIsReportedAndNothingInstalled) {
  QString error;
  EXPECT_EQ(PageTranslation::install(QStringLiteral("tlh"), error), nullptr);
  EXPECT_TRUE(error.contains(QStringLiteral("qv_network_page_tlh.qm"))) << error.toStdString();
}

}  // namespace
