#include "host/program/HelpBrowser.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "host/program/PageTranslation.h"

namespace qv::host {

HelpBrowser::HelpBrowser(QWidget* parent) : parent_(parent) {}

QString HelpBrowser::topicResource(const QString& topic, const QString& language) {
  // Only a plain file name names a topic; anything with a path is refused.
  if (topic.isEmpty() || topic.contains('/') || topic.contains('\\') || topic.startsWith('.'))
    return QString();
  if (!language.isEmpty() && !language.contains('/') && !language.startsWith('.')) {
    const QString translated = QStringLiteral(":/help/") + language + QLatin1Char('/') + topic;
    if (QFile::exists(translated)) return translated;
  }
  const QString resource = QStringLiteral(":/help/") + topic;
  return QFile::exists(resource) ? resource : QString();
}

std::int32_t HelpBrowser::show(const QString& topic, const QString&) {
  const QString resource = topicResource(topic, PageTranslation::language());
  if (resource.isEmpty()) return kHelpTopicMissing;
  if (!window_) {
    window_ = new QDialog(parent_);
    browser_ = new QTextBrowser;
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    QObject::connect(buttons, &QDialogButtonBox::rejected, window_, &QDialog::close);
    auto* layout = new QVBoxLayout;
    layout->addWidget(browser_);
    layout->addWidget(buttons);
    window_->setLayout(layout);
    window_->resize(520, 420);
  }
  browser_->setSource(QUrl(QStringLiteral("qrc") + resource));
  // The window names the topic by its title.
  const QString title = browser_->documentTitle().isEmpty() ? topic : browser_->documentTitle();
  window_->setWindowTitle(QCoreApplication::translate("HelpBrowser", "Help: %1").arg(title));
  window_->show();
  window_->raise();
  return kHelpShown;
}

}  // namespace qv::host
