// The host's dialog around the built page: loading, the Variable page's
// events, Apply writing the file, help, and the page's release.
#include "PageFixture.h"
#include "support/UserInput.h"

#include "host/HostJournal.h"
#include "host/RuntimeHeap.h"
#include "host/program/HelpBrowser.h"
#include "host/program/VariableFile.h"
#include "host/program/VariablePage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QApplication>
#include <QStyle>
#include <QTest>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using qv::host::HostOperation;
using qv::host::VariableFile;
using qv::host::testing::DialogUnderTest;

std::string ReadData(const char* name) {
  QFile file(QStringLiteral(QV_HOST_TEST_DATA "/") + QString::fromUtf8(name));
  file.open(QIODevice::ReadOnly);
  return file.readAll().toStdString();
}

QCheckBox* SingleWriterBox(QWidget* pageWidget) {
  for (QCheckBox* box : pageWidget->findChildren<QCheckBox*>())
    if (!qobject_cast<QGroupBox*>(box->parentWidget())) return box;
  return nullptr;
}

QGroupBox* BufferingGroup(QWidget* pageWidget) {
  for (QGroupBox* group : pageWidget->findChildren<QGroupBox*>())
    if (group->isCheckable()) return group;
  return nullptr;
}

TEST(HostDialogTest, ShowsTheVariablePageThenTheNetworkPageUnderItsTitle) {
  DialogUnderTest under;
  ASSERT_NE(under.page, nullptr);
  QTabWidget* tabs = under.dialog->tabs();
  ASSERT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->tabText(0), QStringLiteral("Variable"));
  EXPECT_EQ(tabs->tabText(1), QStringLiteral("Network"));
  EXPECT_EQ(tabs->currentWidget(), under.dialog->pageWidget());
  // The page registered itself with the dialog's event source when it was built.
  EXPECT_EQ(under.site.referenceEventSource().listeners().size(), 1u);
}

TEST(HostDialogTest, LoadFreesTheTypeNameThroughTheProgramsRuntime) {
  DialogUnderTest under;
  VariableFile::loadSample(*under.configuration);
  const std::size_t live = qv::host::RuntimeLiveBlocks();
  const std::size_t disposed = qv::host::RuntimePointerDisposals();
  under.dialog->loadPage();
  EXPECT_EQ(qv::host::RuntimePointerDisposals(), disposed + 1);
  EXPECT_EQ(qv::host::RuntimeLiveBlocks(), live);
  EXPECT_EQ(qv::host::RuntimeForeignDisposals(), 0u);
}

TEST(HostDialogTest, ATypeChangeOnTheVariablePageReachesThePageAsKindOne) {
  DialogUnderTest under;
  VariableFile::loadSample(*under.configuration);
  under.dialog->loadPage();
  auto& journal = under.configuration->journal();
  journal.clear();
  auto* typeBox = under.dialog->variablePage()->findChild<QComboBox*>();
  ASSERT_NE(typeBox, nullptr);
  typeBox->setCurrentIndex(typeBox->findData(12));
  EXPECT_EQ(under.configuration->typeCode(), 12);
  EXPECT_TRUE(under.configuration->isArray());
  // The page read the event's configuration (the host's own, object 0) and,
  // as the pane changed, applied into it.
  EXPECT_EQ(journal.count(HostOperation::GetDefaultType), 1);
  EXPECT_EQ(journal.calls().front().object, under.configuration->objectNumber());
  EXPECT_EQ(journal.writes(under.configuration->objectNumber()),
            (std::vector<std::string>{"Network:SingleWriter=false", "Network:UseBuffering=true",
                                      "Network:BuffSize=8", "Network:ElemSize=16",
                                      "Network:PointsPerWaveform=1"}));
}

TEST(HostDialogTest, ApplyWritesTheEditedConfigurationToTheFile) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString path = folder.filePath(QStringLiteral("v.ini"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(QV_HOST_TEST_DATA "/numeric_array.ini"), path));
  QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
  DialogUnderTest under(path.toStdString());
  VariableFile::read(path.toStdString(), *under.configuration);
  under.dialog->loadPage();
  QCheckBox* singleWriter = SingleWriterBox(under.dialog->pageWidget());
  ASSERT_NE(singleWriter, nullptr);
  ASSERT_TRUE(singleWriter->isChecked());
  singleWriter->setChecked(false);
  BufferingGroup(under.dialog->pageWidget())->setChecked(false);
  under.dialog->applyPage();

  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const std::string written = file.readAll().toStdString();
  // The person's comment, spacing and key order stay; the two values changed.
  std::string expected = ReadData("numeric_array.ini");
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"UseBuffering = true", "UseBuffering = false"},
                                 {"SingleWriter = true", "SingleWriter = false"}})
    expected.replace(expected.find(from), from.size(), to);
  EXPECT_EQ(written, expected);
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(HostDialogTest, ApplyIntoAFolderThatIsGoneFailsAndWritesNothing) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString path = folder.filePath(QStringLiteral("gone/v.ini"));
  DialogUnderTest under(path.toStdString());
  VariableFile::loadSample(*under.configuration);
  under.dialog->loadPage();
  EXPECT_THROW(under.dialog->applyPage(), qv::host::VariableFileError);
  EXPECT_FALSE(QFile::exists(path));
}

TEST(HostDialogTest, HelpShowsTheBundledTopic) {
  DialogUnderTest under;
  VariableFile::loadSample(*under.configuration);
  under.dialog->loadPage();
  EXPECT_TRUE(under.dialog->showPageHelp());
  ASSERT_EQ(under.site.helpRequests().size(), 1u);
  EXPECT_EQ(under.site.helpRequests()[0],
            (std::pair<std::string, std::string>{"network_page.html", "wbdialog.chm"}));
  QDialog* window = under.dialog->helpBrowser().window();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(under.dialog->helpBrowser().browser()->toPlainText().contains(QStringLiteral("Single Writer")));
}

struct HelpCase {
  const char* name;
  bool fleetview;
  std::string topic;
  std::string file;
};

// Both topics that the page may ask for are bundled; the window's title names
// the topic; F1 asks for help as the Help button does.
TEST(HostDialogTest, EachHelpSystemsTopicIsShownTitledWithItsName) {
  const std::vector<HelpCase> cases = {
      {"the dialog's own help", false, "network_page.html", "wbdialog.chm"},
      {"the other help system", true, "fv_network_page.html", "fleetview.chm"},
  };
  for (const HelpCase& c : cases) {
    for (bool byKey : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (byKey ? ", F1" : ", the page's showHelp"));
      DialogUnderTest under;
      under.site.referenceContext().setUsesFleetviewHelp(c.fleetview);
      VariableFile::loadSample(*under.configuration);
      under.dialog->loadPage();
      if (byKey) {
        under.dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(under.dialog.get()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
        // The key presses the Help button, which clicks when it is let go.
        for (int wait = 0; wait < 100 && under.site.helpRequests().empty(); ++wait) QTest::qWait(20);
      } else {
        EXPECT_TRUE(under.dialog->showPageHelp());
      }
      ASSERT_EQ(under.site.helpRequests().size(), 1u);
      EXPECT_EQ(under.site.helpRequests()[0], std::make_pair(c.topic, c.file));
      QDialog* window = under.dialog->helpBrowser().window();
      ASSERT_NE(window, nullptr);
      EXPECT_TRUE(window->isVisible());
      EXPECT_EQ(window->windowTitle(), QStringLiteral("Help: Network settings of a variable"));
    }
  }
}

TEST(HelpBrowserTest, OnlyPlainTopicNamesOfBundledPagesResolve) {
  using qv::host::HelpBrowser;
  struct TopicCase {
    const char* topic;
    const char* language;
    const char* resource;  // empty: none
  };
  const std::vector<TopicCase> cases = {
      {"network_page.html", "", ":/help/network_page.html"},
      {"fv_network_page.html", "", ":/help/fv_network_page.html"},
      {"network_page.html", "de", ":/help/de/network_page.html"},
      {"fv_network_page.html", "de", ":/help/de/fv_network_page.html"},
      {"network_page.html", "fr", ":/help/network_page.html"},
      {"network_page.html", "../de", ":/help/network_page.html"},
      {"", "", ""},
      {"missing.html", "", ""},
      {"../help/network_page.html", "", ""},
      {"/help/network_page.html", "", ""},
      {"sub\\network_page.html", "", ""},
      {".hidden", "", ""},
  };
  for (const TopicCase& c : cases) {
    EXPECT_EQ(HelpBrowser::topicResource(QString::fromUtf8(c.topic), QString::fromUtf8(c.language)),
              QString::fromUtf8(c.resource))
        << c.topic << " in " << c.language;
  }
}

TEST(HostDialogTest, ClosingTheDialogReleasesThePageAndItsWorkingCopy) {
  DialogUnderTest under;
  VariableFile::loadSample(*under.configuration);
  under.dialog->loadPage();
  // The page holds its working copy from load on.
  EXPECT_EQ(under.configuration->journal().liveObjects(), 2);
  under.dialog.reset();
  EXPECT_EQ(under.configuration->journal().liveObjects(), 1);
  EXPECT_EQ(under.configuration->referenceCount(), 1);
  EXPECT_TRUE(under.site.referenceEventSource().listeners().empty());
}

// The page sits in its tab with the platform's margins, as the Variable page.
TEST(HostDialogTest, ThePageHasThePlatformsMarginsInItsTab) {
  DialogUnderTest under;
  QWidget* page = under.dialog->pageWidget();
  const QStyle* style = page->style();
  EXPECT_EQ(page->contentsMargins(), QMargins(style->pixelMetric(QStyle::PM_LayoutLeftMargin),
                                              style->pixelMetric(QStyle::PM_LayoutTopMargin),
                                              style->pixelMetric(QStyle::PM_LayoutRightMargin),
                                              style->pixelMetric(QStyle::PM_LayoutBottomMargin)));
  EXPECT_GT(page->contentsMargins().left(), 0);
}

// Ticking Use Buffering names the type in the elements' label; the dialog
// keeps its width.
TEST(HostDialogTest, TickingBufferingKeepsTheDialogsWidth) {
  DialogUnderTest under;
  VariableFile::parse("[Variable]\nType=3\nArray=true\nTypeName=Int32\n[Network]\nUseBuffering=false\n",
                      "v.ini", *under.configuration);
  under.dialog->loadPage();
  under.dialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(under.dialog.get()));
  const int width = under.dialog->width();
  QGroupBox* group = BufferingGroup(under.dialog->pageWidget());
  qv::page_test::UserToggles(group, qv::page_test::Toggle::MouseOnCheckBox);
  ASSERT_TRUE(group->isChecked());
  QCoreApplication::processEvents();
  EXPECT_EQ(under.dialog->width(), width);
  EXPECT_EQ(under.dialog->minimumSizeHint().width() <= width, true);
}

TEST(HostDialogTest, SwitchingLockedBufferingDoesNothing) {
  DialogUnderTest under;
  VariableFile::parse("[Variable]\nType=3\nBufferingLocked=true\n[Network]\nUseBuffering=true\n",
                      "locked.ini", *under.configuration);
  under.dialog->loadPage();
  QGroupBox* group = BufferingGroup(under.dialog->pageWidget());
  ASSERT_NE(group, nullptr);
  EXPECT_FALSE(group->isEnabled());
  under.dialog->setBuffering(false);
  EXPECT_TRUE(group->isChecked());
}

}  // namespace

namespace {

struct ButtonCase {
  const char* name;
  QDialogButtonBox::StandardButton button;
  bool writes;
  int result;  // the dialog's result afterwards
};

class HostDialogButtonTest : public testing::TestWithParam<ButtonCase> {};

TEST_P(HostDialogButtonTest, OkAndApplyWriteTheFileCancelDoesNot) {
  const ButtonCase& c = GetParam();
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString path = folder.filePath(QStringLiteral("v.ini"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(QV_HOST_TEST_DATA "/waveform.ini"), path));
  QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
  const std::string before = [&] {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll().toStdString();
  }();
  DialogUnderTest under(path.toStdString());
  VariableFile::read(path.toStdString(), *under.configuration);
  under.dialog->loadPage();
  under.dialog->setResult(-1);
  SingleWriterBox(under.dialog->pageWidget())->setChecked(true);
  auto* buttons = under.dialog->findChild<QDialogButtonBox*>();
  ASSERT_NE(buttons, nullptr);
  const int clones = under.configuration->journal().count(HostOperation::Clone);
  buttons->button(c.button)->click();

  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const std::string after = file.readAll().toStdString();
  if (c.writes) {
    // Only the changed value, and the element size that apply writes as 1.
    std::string expected = before;
    expected.replace(expected.find("SingleWriter=false"), 18, "SingleWriter=true\nElemSize=1");
    EXPECT_EQ(after, expected);
  } else {
    EXPECT_EQ(after, before);
  }
  EXPECT_EQ(under.dialog->result(), c.result);
  // Apply loads the page again, so that it keeps a working copy.
  EXPECT_EQ(under.configuration->journal().count(HostOperation::Clone),
            clones + (c.button == QDialogButtonBox::Apply ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, HostDialogButtonTest,
    testing::Values(ButtonCase{"Ok", QDialogButtonBox::Ok, true, QDialog::Accepted},
                    ButtonCase{"Apply", QDialogButtonBox::Apply, true, -1},
                    ButtonCase{"Cancel", QDialogButtonBox::Cancel, false, QDialog::Rejected}),
    [](const testing::TestParamInfo<ButtonCase>& info) { return std::string(info.param.name); });

}  // namespace
