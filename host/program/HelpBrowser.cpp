#include "host/program/HelpBrowser.h"

#include <QDialog>
#include <QFile>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace qv::host {

HelpBrowser::HelpBrowser(QWidget* parent) : parent_(parent) {}

QString HelpBrowser::topicResource(const QString& topic) {
  // Only a plain file name names a topic; anything with a path is refused.
  if (topic.isEmpty() || topic.contains('/') || topic.contains('\\') || topic.startsWith('.'))
    return QString();
  const QString resource = QStringLiteral(":/help/") + topic;
  return QFile::exists(resource) ? resource : QString();
}

std::int32_t HelpBrowser::show(const QString& topic, const QString& helpFile) {
  const QString resource = topicResource(topic);
  if (resource.isEmpty()) return kHelpTopicMissing;
  if (!window_) {
    window_ = new QDialog(parent_);
    browser_ = new QTextBrowser;
    auto* layout = new QVBoxLayout;
    layout->addWidget(browser_);
    window_->setLayout(layout);
    window_->resize(520, 420);
  }
  window_->setWindowTitle(QObject::tr("Help: %1").arg(helpFile));
  browser_->setSource(QUrl(QStringLiteral("qrc") + resource));
  window_->show();
  window_->raise();
  return kHelpShown;
}

}  // namespace qv::host
