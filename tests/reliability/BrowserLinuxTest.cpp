// The event log as its readers see it: headless Chromium opens a log whose
// ring has wrapped, and the rendered page is checked from its DOM (the table's
// rows, exactly one gold row which holds the newest entry and is the target of
// the link at the top, texts with markup shown as text) and saved as a
// picture. Chromium is found through QV_CHROMIUM or on PATH (chromium,
// chromium-browser); without it the test is skipped. QV_EVENT_LOG_PICTURE
// names where the picture goes (default: the test's temporary folder).
#include "support/EventLogChecker.h"
#include "support/EventLogFiles.h"
#include "support/WrappedRingSample.h"

#include "platform/testing.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

std::string FindChromium() {
  if (const char* chosen = std::getenv("QV_CHROMIUM")) return chosen;
  const char* path = std::getenv("PATH");
  if (!path) return "";
  std::string folders(path);
  std::size_t start = 0;
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    for (const char* name : {"chromium", "chromium-browser"}) {
      const std::string candidate = folders.substr(start, end - start) + "/" + name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = end + 1;
  }
  return "";
}

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs Chromium headless on the file with the extra arguments, bounded in
// time; answers what it printed on standard output.
std::string RunChromium(const std::string& chromium, const std::string& profile, const std::string& extra,
                        const std::string& file) {
  std::string command = "timeout 120 " + Quoted(chromium) +
                        " --headless --disable-gpu --disable-quic --no-first-run"
                        " --disable-background-networking --disable-component-update --disable-sync"
                        " --user-data-dir=" + Quoted(profile);
  if (geteuid() == 0) command += " --no-sandbox";
  command += " " + extra + " " + Quoted("file://" + file) + " 2>/dev/null";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    pclose(pipe);
  }
  return out;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class Browser : public testing::Test {
 protected:
  void SetUp() override {
    chromium_ = FindChromium();
    if (chromium_.empty()) GTEST_SKIP() << "no chromium on PATH and QV_CHROMIUM unset";
    // A ring of 6 rows that has wrapped: entries 4 to 9, the newest in row 3.
    eventlog_sample::WriteWrappedRing(folder_.wide("wrapped.html"));
  }
  void TearDown() override { qv_platform_testing::ResetLocaleInfo(); }

  std::string chromium_;
  eventlog_test::TempFolder folder_;
};

TEST_F(Browser, RenderedLogShowsOneGoldRowForTheNewestEntry) {
  const std::string file = folder_.native("wrapped.html");
  const std::string dom = RunChromium(chromium_, folder_.native("profile-dom"), "--dump-dom", file);
  ASSERT_NE(dom.find("</table>"), std::string::npos) << "no table in what Chromium rendered:\n" << dom.substr(0, 500);

  // The rows as the browser parsed them: the heading and the 6 ring rows.
  std::vector<std::string> rows;
  const std::regex rowPattern("<tr[^>]*>[\\s\\S]*?</tr>");
  for (auto it = std::sregex_iterator(dom.begin(), dom.end(), rowPattern); it != std::sregex_iterator(); ++it)
    rows.push_back(it->str());
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_NE(rows[0].find("#006696"), std::string::npos) << "the heading row";
  for (const char* heading : {"Time", "Priority", "Module", "Line", "Description"})
    EXPECT_NE(rows[0].find(heading), std::string::npos) << heading;

  // Row k of the ring holds entry 6 + k for k <= 3 and entry k for k > 3.
  std::vector<std::size_t> gold;
  for (std::size_t k = 1; k < rows.size(); ++k) {
    const int entry = k <= 3 ? static_cast<int>(6 + k) : static_cast<int>(k);
    SCOPED_TRACE(testing::Message() << "row " << k);
    EXPECT_EQ(Count(rows[k], "<td"), 5u);
    EXPECT_NE(rows[k].find("entry " + std::to_string(entry)), std::string::npos) << rows[k];
    EXPECT_NE(rows[k].find(std::to_string(100 + entry)), std::string::npos);
    if (rows[k].find("#FFD700") != std::string::npos) gold.push_back(k);
  }
  ASSERT_EQ(gold.size(), 1u) << "exactly one gold row";
  EXPECT_EQ(gold.front(), 3u) << "the gold row is the newest entry's";
  EXPECT_NE(rows[3].find("<a name=\"X\"></a>"), std::string::npos) << "the gold row is the link's target";
  EXPECT_EQ(Count(dom, "name=\"X\""), 1u);

  // The link at the top, before the table, jumps to it.
  const std::size_t link = dom.find("<a href=\"#X\">");
  ASSERT_NE(link, std::string::npos);
  EXPECT_LT(link, dom.find("<table"));
  EXPECT_NE(dom.find("Click here to view the most recent Internal Event.", link), std::string::npos);

  // A text holding markup is shown as text: no element came of it.
  EXPECT_EQ(Count(dom, "<b>not bold</b>"), 0u);
  EXPECT_NE(dom.find("entry 5 &lt;b&gt;not bold&lt;/b&gt; &amp; \"quoted\""), std::string::npos) << rows[5];
}

TEST_F(Browser, PictureOfTheRenderedLog) {
  const char* chosen = std::getenv("QV_EVENT_LOG_PICTURE");
  const std::string picture = chosen ? chosen : folder_.native("event-log.png");
  std::filesystem::remove(picture);
  RunChromium(chromium_, folder_.native("profile-picture"),
              "--hide-scrollbars --window-size=1500,420 --screenshot=" + Quoted(picture),
              folder_.native("wrapped.html"));
  const std::string bytes = eventlog_test::ReadBytes(picture);
  ASSERT_GT(bytes.size(), 1000u) << "no picture at " << picture;
  EXPECT_EQ(bytes.substr(1, 3), "PNG");
  std::printf("[figures] browser: picture of the rendered log at %s (%zu bytes)\n", picture.c_str(), bytes.size());
}

}  // namespace
