// Shows the help topics bundled with the reference host in a window of its
// own, titled with the topic's title, in the dialog's language when the topic
// is bundled in it. A topic that is not bundled is not shown.
#pragma once

#include <QString>

#include <cstdint>

class QTextBrowser;
class QDialog;
class QWidget;

namespace qv::host {

// Statuses of HelpBrowser::show (0: shown).
constexpr std::int32_t kHelpShown = 0;
constexpr std::int32_t kHelpTopicMissing = 1;

class HelpBrowser {
 public:
  explicit HelpBrowser(QWidget* parent);
  HelpBrowser(const HelpBrowser&) = delete;
  HelpBrowser& operator=(const HelpBrowser&) = delete;

  // The bundled resource for a topic in the language ("de"; empty: English),
  // or in English when there is none in the language; empty text when the
  // topic is not bundled.
  static QString topicResource(const QString& topic, const QString& language = QString());

  // Shows the topic of the help file; answers kHelpShown or kHelpTopicMissing.
  std::int32_t show(const QString& topic, const QString& helpFile);
  // The window, once a topic was shown (owned by the parent).
  QDialog* window() const { return window_; }
  QTextBrowser* browser() const { return browser_; }

 private:
  QWidget* parent_;
  QDialog* window_ = nullptr;
  QTextBrowser* browser_ = nullptr;
};

}  // namespace qv::host
